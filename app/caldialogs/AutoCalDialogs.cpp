#include "AutoCalDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

using ui::Named;

void AddButtons(ui::CDialog* dialog, QFormLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
}

// What the units can do: the boards' integration timers reach at most 65535 counts of 2.56 ms and the fastest
// units step in microseconds, their offset DACs span at most -10 V to 10 V, the driver counts averages in 16
// bits; a lamp warms up within ten minutes. A sample of no time or of no averages measures nothing, and an
// offset of 100 V is the unit's own "none set: take the present offset".
constexpr float kShortestTime = 0.000001f, kLongestTime = 167.77475f;
constexpr float kLowestOffset = -10.0f, kHighestOffset = 100.0f;
constexpr int kFewestAverages = 1, kMostAverages = 32767;
constexpr int kLongestWarmupMs = 600000;

}  // namespace

CAutocalSamplingDlg::CAutocalSamplingDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_StartEdit(Named(new QLineEdit(this), "1221")),
      m_WarmupEdit(Named(new QLineEdit(this), "1220")),
      m_OffsetEdit(Named(new QLineEdit(this), "1222")),
      m_AveragesEdit(Named(new QLineEdit(this), "1223")),
      m_StateText(Named(new QLabel(this), "1225")),
      m_UsedText(Named(new QLabel(this), "1226")),
      m_CounterText(Named(new QLabel(this), "1227")),
      m_AlwaysOnBox(Named(new QCheckBox("Always On", this), "1254")) {
    setWindowTitle("Autocal Sampling Settings");
    auto* layout = new QFormLayout(this);
    layout->addRow("Start Integration Time (sec)", m_StartEdit);
    layout->addRow("Lamp Warmup Time (msec)", m_WarmupEdit);
    layout->addRow("DAC Offset Volts", m_OffsetEdit);
    layout->addRow("Autocal Averages", m_AveragesEdit);
    layout->addRow("InitCalSource State", m_StateText);
    layout->addRow("IntTimeUsed", m_UsedText);
    layout->addRow("Average Counter State", m_CounterText);
    layout->addRow(m_AlwaysOnBox);
    AddButtons(this, layout);
}

void CAutocalSamplingDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_StartEdit, m_StartIntTime);
    ui::DDV_MinMaxFloat(pDX, m_StartIntTime, kShortestTime, kLongestTime, "Start Integration Time (sec)");
    ui::DDX_Text(pDX, m_WarmupEdit, m_WarmupMsec);
    ui::DDV_MinMaxInt(pDX, m_WarmupMsec, 0, kLongestWarmupMs, "Lamp Warmup Time (msec)");
    ui::DDX_Text(pDX, m_OffsetEdit, m_OffsetVolts);
    ui::DDV_MinMaxFloat(pDX, m_OffsetVolts, kLowestOffset, kHighestOffset, "DAC Offset Volts");
    ui::DDX_Text(pDX, m_AveragesEdit, m_Averages);
    ui::DDV_MinMaxInt(pDX, m_Averages, kFewestAverages, kMostAverages, "Autocal Averages");
    ui::DDX_Text(pDX, m_StateText, m_State);
    ui::DDX_Text(pDX, m_UsedText, m_IntTimeUsed);
    ui::DDX_Text(pDX, m_CounterText, m_Counter);
    ui::DDX_Check(pDX, m_AlwaysOnBox, m_AlwaysOn);
}

CAutoCalSettingsDlg::CAutoCalSettingsDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_StartEdit(Named(new QLineEdit(this), "1186")),
      m_WarmupEdit(Named(new QLineEdit(this), "1185")) {
    setWindowTitle("Auto-Cal Settings");
    auto* layout = new QFormLayout(this);
    layout->addRow("Start Integration Time:", m_StartEdit);
    layout->addRow("Warmup Time (milliseconds)", m_WarmupEdit);
    AddButtons(this, layout);
}

void CAutoCalSettingsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_StartEdit, m_StartIntTime);
    ui::DDV_MinMaxFloat(pDX, m_StartIntTime, kShortestTime, kLongestTime, "Start Integration Time");
    ui::DDX_Text(pDX, m_WarmupEdit, m_WarmupMsec);
    ui::DDV_MinMaxInt(pDX, m_WarmupMsec, 0, kLongestWarmupMs, "Warmup Time (milliseconds)");
}
