/*
 * Keeps the edited values in plain members beside the widgets, so a caller can fill them with
 * Load, run the dialog and collect them with Store.
 */
#pragma once
// Save / Display Options: the settings of automatic trace logging. Only collects values; the view keeps
// them in its trace logger.
#include <string>

#include "TraceLogging.h"
#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CLoggingDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CLoggingDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnBrowse();

    void Load(const TraceLoggingSettings& s);
    void Store(TraceLoggingSettings& s) const;

    int m_RedrawEverySample = 0;
    int m_LoggingEnabled = 0;
    std::string m_RootPathname;
    int m_MaxFiles = 0;
    int m_SkipCounter = 0;
    int m_InstrumentHeader = 0;
    unsigned m_TimeInterval = 0;
    // 0 takes the interval from the skip counter, 1 from the system clock, following the order of
    // the radio buttons in DoDataExchange.
    int m_IntervalSource = 0;
    int m_ColorimetryHeader = 0;
    int m_PeakHeader = 0;
    std::string m_Comment;
    int m_SaveAllBuffered = 0;

    QLineEdit* m_RootPath;
    QLineEdit* m_SkipEdit;
    QPushButton* m_BrowseButton;

  private:
    // Child widgets of the dialog; Qt deletes them with it.
    QCheckBox *redraw_, *enabled_, *instrument_, *colorimetry_, *peak_, *buffered_;
    QLineEdit *maxFiles_, *interval_, *comment_;
    QRadioButton *bySkip_, *byClock_;
};
