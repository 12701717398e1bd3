#pragma once
// The main frame's dialog bar: integration time and sample averages of the devices of the active spectrum
// view, the amplitude calibration, and single reading or one of the two fill-buffer display modes; and the
// frame commands that toggle the bars and add or remove the extended entries of the "Process" menu.
#include <QObject>

class CMainFrame;
class CLumo32View;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolBar;

// What the dialog bar shows of the current device.
struct DialogBarValues {
    float integrationTime = 0.1f;
    int averages = 1;
    int calSelection = 0;
    // 0 read single, 1 fill buffer and show the average, 2 fill buffer and show all.
    int fillMode = 0;
    int fillAll = 0;
    // The current device's trigger mode, and whether the unit triggers itself (see UpdateFrameSettings).
    int triggerMode = 0;
    int internalTrigger = 0;
};

class CDialogBar : public QObject {
    Q_OBJECT
  public:
    // Adds the controls to the frame's dialog bar and registers the frame commands.
    CDialogBar(CMainFrame& frame, QToolBar* bar);

    // Writes the frame values into the controls.
    void UpdateDialogBar();
    void OnAveragesFocusLost();
    void OnIntegrationTimeFocusLost();
    void OnEnter();
    // False when the unit's mode could not take the choice and the user declined the correction offered.
    bool OnReadSingle();
    bool OnFillBuffer(int fillMode);
    void OnCalSelection(int index);
    void ApplyIntegrationTime();
    void ApplyAverages();
    // Adds the extended entries to the "Process" menu once; a second request leaves them as they are.
    void ShowSubmenu();
    void HideSubmenu();
    // The controls that change the devices' settings, disabled while a worker owns a device.
    void EnableControls(bool enabled);

    QLineEdit* TimeEdit() const { return time_; }
    QLineEdit* AveragesEdit() const { return averages_; }
    QComboBox* CalCombo() const { return cal_; }
    QCheckBox* ReadSingleBox() const { return readSingle_; }
    QCheckBox* FillAvgBox() const { return fillAvg_; }
    QCheckBox* FillAllBox() const { return fillAll_; }

    DialogBarValues Shown() const;
    // Whether the bar is on the frame, and putting it there or taking it away.
    bool IsShown() const;
    void SetShown(bool shown);
    // Takes the values and writes them into the controls.
    void Show(const DialogBarValues& values);
    // The frame's second construction value, raised while the extended menu is shown.
    int SecondValue() const { return m_SecondValue; }
    // The light-source wait before a reference: the raised value while the extended menu is shown, else the
    // view's own.
    int ReferenceWait(int viewWaitMsec) const { return submenuShown_ ? m_SecondValue : viewWaitMsec; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DialogBarValues shown_;
    int m_EnterPendingTime = 0;
    int m_EnterPendingAverages = 0;
    int m_SecondValue = 5000;

    // The view whose devices the bar's values go to; none while a worker owns a device.
    CLumo32View* View() const;
    int DeviceCount() const;
    bool AskForEnter(int& pending, const char* text, const char* caption);
    bool ApplyFill(int fillMode, int fillAll);
    void ShowIntegrationTime();
    void ShowAverages();

    CMainFrame& frame_;
    bool submenuShown_ = false;
    QToolBar* bar_;
    QLineEdit* time_;
    QLineEdit* averages_;
    QComboBox* cal_;
    QPushButton* enter_;
    QCheckBox* readSingle_;
    QCheckBox* fillAvg_;
    QCheckBox* fillAll_;
    bool movingFocus_ = false;
};

// The dialog bar the frame carries, or null.
CDialogBar* FindDialogBar(const CMainFrame& frame);
