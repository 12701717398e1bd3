/*
 * Edits a TraceLoggingSettings through a copy held in plain members. Load fills the members,
 * DoDataExchange moves them to the widgets or reads them back with range checks, and Store writes
 * them out again. The widgets never touch the settings directly, so nothing reaches the caller's
 * object until Store runs. A new setting needs its own line in Load, DoDataExchange and Store, or
 * its value is lost on the way.
 */
#include "LoggingDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>

#include "plat/Prompt.h"

namespace {

constexpr int kMaxSkipCounter = 10000;
constexpr int kCommentChars = 128;

using ui::Named;

}  // namespace

// The widgets are created as children of the dialog, so Qt deletes them with it and the member
// pointers own nothing. The numbers passed to Named are control ids kept as text.
CLoggingDlg::CLoggingDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_RootPath(Named(new QLineEdit(this), "1059")),
      m_SkipEdit(Named(new QLineEdit(this), "1058")),
      m_BrowseButton(Named(new QPushButton("Browse...", this), "1060")),
      redraw_(
          Named(new QCheckBox("Automatically redraw the screen for every sample acquired", this), "1055")),
      enabled_(Named(new QCheckBox("Enable Automatic Trace Logging", this), "1054")),
      instrument_(Named(new QCheckBox("Save Instrument Parameter Header with specrtral data", this), "1082")),
      colorimetry_(Named(new QCheckBox("Save Colorimetry Header with spectral data", this), "1178")),
      peak_(Named(new QCheckBox("Save Peak Header with spectral data", this), "1177")),
      buffered_(Named(new QCheckBox("Save All Buffered Traces", this), "1268")),
      maxFiles_(Named(new QLineEdit(this), "1057")),
      interval_(Named(new QLineEdit(this), "1112")),
      comment_(Named(new QLineEdit(this), "1125")),
      bySkip_(Named(new QRadioButton(
                        "Use File Skip Counter N to Generate the Time Interval between logged files", this),
                    "1111")),
      byClock_(
          Named(new QRadioButton("Use System Clock to Generate the Time Interval between logged files", this),
                "198")) {
    setWindowTitle("Save / Display Options");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(redraw_);
    layout->addWidget(enabled_);
    layout->addWidget(new QLabel("Enter root pathname (including extension) for saved files:", this));
    layout->addWidget(m_RootPath);
    layout->addWidget(m_BrowseButton);
    layout->addWidget(new QLabel("Use extension *.SPC to save in Kaldor-Tessaron SPC format.", this));
    layout->addWidget(new QLabel("Maximum number of files to save:", this));
    layout->addWidget(maxFiles_);
    layout->addWidget(new QLabel("Enter Skip Counter \"N\"", this));
    layout->addWidget(m_SkipEdit);
    layout->addWidget(new QLabel("Enter Time Interval (seconds)", this));
    layout->addWidget(interval_);
    // Both radio buttons have the dialog as parent, so Qt makes them exclude one another without a
    // button group.
    layout->addWidget(bySkip_);
    layout->addWidget(byClock_);
    layout->addWidget(instrument_);
    layout->addWidget(colorimetry_);
    layout->addWidget(peak_);
    layout->addWidget(new QLabel("Comment embedded in each file saved:", this));
    layout->addWidget(comment_);
    layout->addWidget(buffered_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(m_BrowseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

// Serves both directions, members to widgets and widgets to members. A range check stands directly
// after the exchange of its value, so that it judges the number just read and not the one from the
// previous exchange.
void CLoggingDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, redraw_, m_RedrawEverySample);
    ui::DDX_Check(pDX, enabled_, m_LoggingEnabled);
    ui::DDX_Text(pDX, m_RootPath, m_RootPathname);
    ui::DDX_Text(pDX, maxFiles_, m_MaxFiles);
    ui::DDV_MinMaxInt(pDX, m_MaxFiles, 0, INT_MAX);  // 0: no limit
    ui::DDX_Text(pDX, m_SkipEdit, m_SkipCounter);
    ui::DDV_MinMaxInt(pDX, m_SkipCounter, 0, kMaxSkipCounter);
    ui::DDX_Check(pDX, instrument_, m_InstrumentHeader);
    ui::DDX_Text(pDX, interval_, m_TimeInterval);
    // The position in this list is the stored value: 0 for the skip counter, 1 for the system
    // clock. Swapping the two would reverse the meaning of interval modes already held in the
    // settings.
    ui::DDX_Radio(pDX, {bySkip_, byClock_}, m_IntervalSource);
    ui::DDX_Check(pDX, colorimetry_, m_ColorimetryHeader);
    ui::DDX_Check(pDX, peak_, m_PeakHeader);
    ui::DDX_Text(pDX, comment_, m_Comment);
    ui::DDV_MaxChars(pDX, m_Comment, kCommentChars);
    ui::DDX_Check(pDX, buffered_, m_SaveAllBuffered);
}

// Puts the chosen path into both the member and the edit, so the next read from the widgets brings
// back the same text.
void CLoggingDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Data Logging Root Pathname";
    request.defaultExt = "dat";
    request.filter = "ASCII Trace (*.dat)|*.dat|Kaldor-Tessaron Spectrum (*.spc)|*.spc|All Files (*.*)|*.*||";
    request.fileName = m_RootPathname;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    // No choice leaves the member and the edit as they were.
    if (!chosen) return;
    m_RootPathname = *chosen;
    m_RootPath->setText(QString::fromStdString(m_RootPathname));
}

// Fills members without touching a widget, so it has to run before the members are shown.
void CLoggingDlg::Load(const TraceLoggingSettings& s) {
    m_RedrawEverySample = s.redrawEverySample;
    m_LoggingEnabled = s.on;
    m_RootPathname = s.rootPath;
    m_MaxFiles = s.maxFiles;
    m_SkipCounter = s.skipCounter;
    m_InstrumentHeader = s.samplingSection;
    // Zero and negative intervals become 0: -5 gives 0 instead of being converted to unsigned,
    // while 30 stays 30.
    m_TimeInterval = s.intervalSeconds > 0 ? static_cast<unsigned>(s.intervalSeconds) : 0u;
    m_IntervalSource = s.intervalMode;
    m_ColorimetryHeader = s.colorimetrySection;
    m_PeakHeader = s.peakSection;
    m_Comment = s.comment;
    m_SaveAllBuffered = s.bufferedTraces;
}

// Copies what the members hold without checking it, so the ranges in DoDataExchange hold here only
// after a successful read from the widgets. The check box members are ints and become bool by
// comparison with 0.
void CLoggingDlg::Store(TraceLoggingSettings& s) const {
    s.redrawEverySample = m_RedrawEverySample != 0;
    s.on = m_LoggingEnabled != 0;
    s.rootPath = m_RootPathname;
    s.maxFiles = m_MaxFiles;
    s.skipCounter = m_SkipCounter;
    s.samplingSection = m_InstrumentHeader != 0;
    s.intervalSeconds = m_TimeInterval;
    s.intervalMode = m_IntervalSource;
    s.colorimetrySection = m_ColorimetryHeader != 0;
    s.peakSection = m_PeakHeader != 0;
    s.comment = m_Comment;
    s.bufferedTraces = m_SaveAllBuffered != 0;
}
