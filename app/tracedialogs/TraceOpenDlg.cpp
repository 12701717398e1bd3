/*
 * Lets the user pick files and the traces to take from them, with a small chart of the choice. A
 * standard file dialog embedded in this one reports its selection to OnSelectionChanged, which
 * stores the paths, counts the traces and sets the spin ranges from that count. The edit handlers
 * keep source plus number within the counted traces and redraw the preview if it is switched on.
 * Finish frees the preview before the dialog closes, while the selection and the control values
 * stay for Result, which ShowTraceOpenDialog reads after exec.
 */
#include "TraceOpenDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <new>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "GraphFile.h"
#include "TraceFileNames.h"
#include "chart/ChartProperties.h"
#include "plat/Paths.h"
#include "ui/QtPrompt.h"

namespace {

constexpr int kPreviewObjectType = 304;
constexpr int kPreviewControlId = 1002;
// The preview's scratch arrays: 256 traces of 16,384 points.
constexpr size_t kPreviewValues = 4194304;

enum class Kind { Trace, Graph, Other };

// ASCII and CSV files count as one trace and share a reader, so they fall into one kind. Files of
// kind Other add nothing to the count or the preview.
Kind KindOf(const std::string& path) {
    switch (KindOfPath(path)) {
        case TraceFileKind::Ascii:
        case TraceFileKind::Csv: return Kind::Trace;
        case TraceFileKind::Graph: return Kind::Graph;
        default: return Kind::Other;
    }
}

QSpinBox* Spin(QWidget* parent, const char* id) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(id);
    return spin;
}

}  // namespace

CCustomFileDialog::CCustomFileDialog(const plat::TraceOpenRequest& request, QWidget* parent)
    : QDialog(parent),
      m_Source(Spin(this, "1005")),
      m_Destination(Spin(this, "1002")),
      m_Number(Spin(this, "1003")),
      m_OpenAll(new QCheckBox("Open all traces", this)),
      m_ShowPreview(new QCheckBox("Show Preview", this)),
      m_List(new QListWidget(this)),
      m_Files(new QFileDialog(this)),
      previewArea_(new QFrame(this)) {
    setWindowTitle(QString::fromStdString(request.files.title.empty() ? "Open Trace" : request.files.title));
    m_OpenAll->setObjectName("1012");
    m_ShowPreview->setObjectName("1008");
    m_List->setObjectName("1007");
    previewArea_->setObjectName("1010");
    previewArea_->setFrameShape(QFrame::StyledPanel);
    previewArea_->setMinimumSize(240, 160);

    // The standard dialog, held as a part of this one.
    m_Files->setWindowFlags(Qt::Widget);
    // A native file dialog is a window of the system and cannot sit in this layout as a child
    // widget.
    m_Files->setOption(QFileDialog::DontUseNativeDialog);
    m_Files->setFileMode(QFileDialog::ExistingFiles);
    m_Files->setNameFilters(QString::fromStdString(ui::ConvertFileFilter(request.files.filter)).split(";;"));
    if (!request.files.initialDir.empty())
        m_Files->setDirectory(QString::fromStdString(plat::ResolvePath(request.files.initialDir)));

    auto* panel = new QVBoxLayout;
    panel->addWidget(new QLabel("List of Selections:", this));
    panel->addWidget(m_List, 1);
    auto* graph = new QGroupBox("Graph File", this);
    auto* form = new QFormLayout(graph);
    form->addRow(m_OpenAll);
    form->addRow("Source Trace", m_Source);
    form->addRow("Number of traces", m_Number);
    panel->addWidget(graph);
    auto* destination = new QFormLayout;
    destination->addRow("Destination Trace", m_Destination);
    panel->addLayout(destination);
    panel->addWidget(m_ShowPreview);
    panel->addWidget(previewArea_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_Files, 3);
    layout->addLayout(panel, 2);

    // Initialisation: source 0, number 1, destination at the highest offered slot.
    const int limit = std::max(request.destinationLimit, 1);
    // The range comes before the value, because a spin box clamps what it is given to the range it
    // has at that moment.
    m_Destination->setRange(1, limit);
    m_Destination->setValue(limit);
    m_Source->setRange(0, 0);
    m_Number->setRange(1, 1);
    m_Number->setValue(1);
    m_OpenAll->setChecked(true);

    // The signal carries just the current file, so the whole multiple selection is fetched from
    // the file dialog.
    connect(m_Files, &QFileDialog::currentChanged, this, [this](const QString&) {
        std::vector<std::string> paths;
        for (const QString& p : m_Files->selectedFiles()) paths.push_back(p.toStdString());
        OnSelectionChanged(paths);
    });
    // The accepted files replace the stored selection, since they are the final word on what was
    // chosen. The preview is freed before accept ends the dialog.
    connect(m_Files, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        std::vector<std::string> paths;
        for (const QString& p : files) paths.push_back(p.toStdString());
        OnSelectionChanged(paths);
        Finish();
        accept();
    });
    connect(m_Files, &QFileDialog::rejected, this, [this] {
        Finish();
        reject();
    });
    connect(m_OpenAll, &QCheckBox::toggled, this, [this](bool on) { OnOpenAllTraces(on); });
    connect(m_ShowPreview, &QCheckBox::toggled, this, [this](bool on) { OnShowPreview(on); });
    connect(m_Source, &QSpinBox::valueChanged, this, [this](int v) { OnSourceEdited(v); });
    connect(m_Number, &QSpinBox::valueChanged, this, [this](int v) { OnNumberEdited(v); });
    // setChecked ran before the connections were made, so the handler is called here once to
    // disable the source and number boxes.
    OnOpenAllTraces(true);
}

// Covers a dialog destroyed without the file dialog having accepted or rejected. After an earlier
// Finish the pointers are null and this does nothing more.
CCustomFileDialog::~CCustomFileDialog() {
    Finish();
}

void CCustomFileDialog::OnSelectionChanged(const std::vector<std::string>& paths) {
    // An empty selection keeps the previous paths, list and count.
    if (paths.empty()) return;
    selection_ = paths;
    m_List->clear();
    for (const std::string& p : selection_) m_List->addItem(QString::fromStdString(p));
    CountTraces();
    if (m_ShowPreview->isChecked()) DrawPreview();
}

// Sets tracesInFile_ and fits the source and number boxes to it. The files are walked in selection
// order and each trace or graph file overwrites the count. A trace file followed by a graph file
// of 5 traces gives source 0 to 4 and number 1 to 5, while the reverse order gives a count of 1.
void CCustomFileDialog::CountTraces() {
    for (const std::string& path : selection_) {
        switch (KindOf(path)) {
            case Kind::Trace:
                tracesInFile_ = 1;
                break;
            case Kind::Graph:
                tracesInFile_ = CountGraphFileTraces(path);
                break;
            case Kind::Other:
                break;
        }
    }
    // The last counted file decides the ranges.
    updating_ = true;
    m_Source->setRange(0, std::max(tracesInFile_ - 1, 0));
    m_Source->setValue(0);
    m_Number->setRange(1, std::max(tracesInFile_, 1));
    m_Number->setValue(m_OpenAll->isChecked() ? std::max(tracesInFile_, 1) : 1);
    updating_ = false;
}

// CountTraces puts the source back to 0, and the number then becomes the full count whether the
// box was checked or cleared. Clearing it therefore starts the user from the whole file, with both
// boxes open for narrowing.
void CCustomFileDialog::OnOpenAllTraces(bool checked) {
    CountTraces();
    updating_ = true;
    m_Number->setValue(std::max(tracesInFile_, 1));
    updating_ = false;
    m_Source->setEnabled(!checked);
    m_Number->setEnabled(!checked);
    if (m_ShowPreview->isChecked()) DrawPreview();
}

void CCustomFileDialog::OnSourceEdited(int source) {
    // updating_ is set while the code itself moves the spin boxes. Without this test those changes
    // would come back here as if the user had made them and draw the preview again for each.
    if (updating_) return;
    source = std::min(source, std::max(tracesInFile_ - 1, 0));
    updating_ = true;
    // The source wins and the number gives way. With 5 traces, source 3 and number 4 reach 7, so
    // the number drops to 2.
    if (source + m_Number->value() > tracesInFile_) {
        m_Number->setValue(std::max(tracesInFile_ - source, 0));
    } else {
        m_Number->setRange(1, std::max(tracesInFile_, 1));
    }
    updating_ = false;
    if (m_ShowPreview->isChecked()) DrawPreview();
}

void CCustomFileDialog::OnNumberEdited(int number) {
    if (updating_) return;
    // Here the number itself is cut and the source stays. With 5 traces and source 2, a typed 4
    // reaches 6 and becomes 3.
    if (m_Source->value() + number > tracesInFile_) {
        updating_ = true;
        m_Number->setValue(std::max(tracesInFile_ - m_Source->value(), 0));
        updating_ = false;
    }
    if (m_ShowPreview->isChecked()) DrawPreview();
}

void CCustomFileDialog::OnShowPreview(bool checked) {
    if (checked) DrawPreview();
}

void CCustomFileDialog::DrawPreview() {
    // The arrays are made at the first preview and reused until Finish, so a dialog that shows no
    // preview does not pay for them. With 4-byte floats they take 16 MiB each.
    if (!previewX_ || !previewY_) {
        previewX_.reset(new (std::nothrow) float[kPreviewValues]);
        previewY_.reset(new (std::nothrow) float[kPreviewValues]);
        // Without room for the preview the dialog works on without one.
        if (!previewX_ || !previewY_) {
            // One array may have been allocated when the other was not. Both are dropped, so that
            // the next call tries again from the start.
            previewX_.reset();
            previewY_.reset();
            return;
        }
        std::fill_n(previewX_.get(), kPreviewValues, kNoValueMarker);
        std::fill_n(previewY_.get(), kPreviewValues, kNoValueMarker);
    }
    // The chart is rebuilt for each drawing, so no trace or setting of the previous selection
    // remains in it.
    if (preview_) {
        ChartDestroy(preview_);
        preview_ = nullptr;
    }
    preview_ = ChartCreate(kPreviewObjectType, previewArea_->rect(), previewArea_, kPreviewControlId);
    if (!preview_) return;
    const std::pair<int, int> look[] = {{chartprop::GridInFront, 0},
                                        {chartprop::GridLineControl, 0},
                                        {chartprop::AutoImageReset, 1},
                                        {chartprop::ImageAdjust, 0},
                                        {chartprop::AllowSubsetHotSpots, 0},
                                        {chartprop::DialogShown, 2320},
                                        {chartprop::GraphPlusTable, 3},
                                        {chartprop::XScaleMode, 0},
                                        {chartprop::YScaleMode, 0},
                                        {chartprop::TextShadows, 4},
                                        {chartprop::FontSize, 4},
                                        {chartprop::LegendLocation, 1},
                                        {chartprop::LineStyles, 1},
                                        {chartprop::BorderTypes, 0},
                                        {chartprop::AllowImageCache, 1},
                                        {chartprop::PointSize, 100}};
    for (auto [property, value] : look) ChartSetInt(preview_, property, value);
    for (int property : {chartprop::Title, chartprop::Subtitle, chartprop::XLabel, chartprop::YLabel})
        ChartSetString(preview_, property, "");
    // One subset of ten marker points gives the chart defined contents before any file is read,
    // and they remain if no file yields a trace.
    ChartSetInt(preview_, chartprop::Subsets, 1);
    ChartSetInt(preview_, chartprop::Points, 10);
    std::fill_n(previewX_.get(), 10, kNoValueMarker);
    std::fill_n(previewY_.get(), 10, kNoValueMarker);
    ChartSetData(preview_, chartprop::XData, 0, 10, previewX_.get(), nullptr);
    ChartSetData(preview_, chartprop::YData, 0, 10, previewY_.get(), nullptr);
    // subset is the next free place in the preview chart. A trace file moves it on by one if it
    // was read, a graph file by the number of traces the import returns, so files follow one
    // another without gaps.
    int subset = 0;
    bool first = true;
    for (const std::string& full : selection_) {
        const std::string path = full.substr(0, 256);
        if (KindOf(path) == Kind::Trace) {
            if (ReadAsciiFile(preview_, path, previewX_.get(), previewY_.get(), subset, previewHeaders_))
                ++subset;
        } else if (KindOf(path) == Kind::Graph) {
            // With all traces wanted, -1 is passed in place of a number.
            const int count = m_OpenAll->isChecked() ? -1 : m_Number->value();
            subset += ImportGraphFileTraces(preview_, path, previewX_.get(), previewY_.get(),
                                            m_Source->value(), count, subset, first);
            // Only the first graph file of the selection is imported with the flag set, even when
            // trace files come before it.
            first = false;
        }
    }
    // The data and properties are complete at this point, so the chart is rebuilt and drawn once
    // for the whole selection.
    ChartReinitialize(preview_);
    ChartResetImage(preview_, 0, 0);
}

void CCustomFileDialog::Finish() {
    previewX_.reset();
    previewY_.reset();
    if (preview_) {
        ChartDestroy(preview_);
        preview_ = nullptr;
    }
}

// Source and number are filled in even when allTraces is set, so a caller has to look at that flag
// first.
plat::TraceOpenResult CCustomFileDialog::Result() const {
    plat::TraceOpenResult r;
    r.paths = selection_;
    r.allTraces = m_OpenAll->isChecked();
    r.sourceTrace = m_Source->value();
    r.destinationTrace = m_Destination->value();
    r.numberOfTraces = m_Number->value();
    return r;
}

std::optional<plat::TraceOpenResult> ShowTraceOpenDialog(const plat::TraceOpenRequest& request,
                                                         QWidget* parent) {
    CCustomFileDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    plat::TraceOpenResult result = dialog.Result();
    // Accepting without any chosen file is reported to the caller in the same way as cancelling.
    if (result.paths.empty()) return std::nullopt;
    return result;
}
