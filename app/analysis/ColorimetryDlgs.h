/*
 * Holds the settings of the colorimetry dialogs as plain members that the caller fills before the
 * dialog runs and reads after OK. The base class carries the table settings and the row boxes, and
 * each derived dialog adds its own fields and extends DoDataExchange to move them between controls
 * and members.
 */
#pragma once
// The colorimetry settings dialogs: CIE, colour rendering index and L*a*b*. They share the table's shown
// flag, text size (10 to 100) and colour.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <map>

#include "ViewAnalysis.h"
#include "ui/Dialog.h"

class CColorimetryDlgBase : public ui::CDialog {
    Q_OBJECT
  public:
    CColorimetryDlgBase(const char* title, QWidget* parent);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    // Indexed by ColourRow, with room for all rows, including those this dialog does not offer.
    std::array<int, kColourRows> m_RowFlags{};
    int m_TableShown = 0;
    int m_TextSize = 100;
    // Red is in the lowest byte, so this is a red of 250.
    int m_TableColour = 0x0000FA;
    int m_Online = 0;

    // Only the rows offered by this dialog, which limits what is stored back.
    std::map<ColourRow, QCheckBox*> m_RowBoxes;
    QCheckBox* m_OnlineBox;
    QCheckBox* m_TableBox;
    QLineEdit* m_TextSizeEdit;

  protected:
    void AddRow(ColourRow row, const char* text);
    void Finish();
    class QFormLayout* m_Form;
};

class CColorimetryDlg : public CColorimetryDlgBase {
    Q_OBJECT
  public:
    CColorimetryDlg(int traceCount, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    int m_Illuminant = 0;
    float m_Temperature = 0;
    int m_Observer = 0;
    int m_Trace = 0;
    QComboBox* m_IlluminantBox;
    QLineEdit* m_TemperatureEdit;
    std::vector<QRadioButton*> m_ObserverGroup;
    QLineEdit* m_TraceEdit;
    QSpinBox* m_TraceSpin;

  private:
    void OnTraceChanged();
    int traceCount_;
    // False until OnInitDialog is done, so that filling the controls does not count as a change of
    // trace.
    bool started_ = false;
};

class CCriDlg : public CColorimetryDlgBase {
    Q_OBJECT
  public:
    explicit CCriDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    int m_Illuminant = 0;
    float m_Temperature = 0;
    QComboBox* m_IlluminantBox;
    QLineEdit* m_TemperatureEdit;
};

class CLabDlg : public CColorimetryDlgBase {
    Q_OBJECT
  public:
    explicit CLabDlg(CViewAnalysis* analysis, QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    float m_RefL = 0, m_RefA = 0, m_RefB = 0;
    QLineEdit* m_RefLEdit;
    QLineEdit* m_RefAEdit;
    QLineEdit* m_RefBEdit;
    QPushButton* m_UseCurrent;

  private:
    // Not owned. It may be null, and the "Use Current" button then does nothing.
    CViewAnalysis* analysis_;
};
