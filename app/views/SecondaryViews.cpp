/*
 * Opens the secondary chart windows and gives their views a common base. Templates registered at
 * start pair a menu id with a view; a menu command goes through OpenView, which finds the
 * template, creates a frame on the active spectrum view's document, links the two views and runs
 * the initial update. The chart views share the rest: creating the chart, its common properties,
 * the waiting text laid over it, redrawing and the export to text. Templates have to be registered
 * before a command can open anything, as OpenView otherwise returns false.
 */
#include "SecondaryViews.h"

#include <QLabel>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "BufferStatsView.h"
#include "ChildFrame.h"
#include "ContourView.h"
#include "FileText.h"
#include "KineticView.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "RealTimeView.h"
#include "Resource.h"
#include "StatisticsSetUp.h"
#include "StatusPane.h"
#include "UnitStateSnapshot.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "ui/DocTemplate.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace {

// The program's template of that menu, null when it was assembled without it.
ui::CDocTemplate* TemplateOf(ui::UINT menuId) {
    const ui::CWinApp* app = ui::AfxGetApp();
    if (!app) return nullptr;
    for (const auto& t : app->DocTemplates())
        if (t->MenuId() == menuId) return t.get();
    return nullptr;
}

// A new frame of a secondary template on the active spectrum view's document; false when none stays open.
bool OpenView(CMainFrame& frame, ui::UINT menuId, bool tile) {
    // The new window borrows both the document and the spectrum view from the active frame, so
    // nothing opens while no spectrum view is active.
    CLumo32View* view = frame.GetActiveLumo32View();
    ui::CDocTemplate* docTemplate = TemplateOf(menuId);
    if (!view || !view->GetDocument() || !docTemplate) return false;
    ui::CMDIChildWnd* child = docTemplate->CreateNewFrame(view->GetDocument());
    if (child) {
        auto* opened = dynamic_cast<CChartView*>(child->View());
        // Has to come before InitialUpdateFrame: a view such as CRealTimeView reads m_SpectrumView
        // in its initial update and gives up when it is null.
        if (opened) opened->m_SpectrumView = view;
        docTemplate->InitialUpdateFrame(child, view->GetDocument());
        // A view whose settings dialog was cancelled has no chart to show, so its frame goes away
        // before any tiling could rearrange the other windows.
        if (opened && opened->m_Cancelled) {
            child->DestroyWindow();
            return false;
        }
    }
    if (tile) frame.MDITile(true);
    return child != nullptr;
}

// View Statistics sets the unit up for its window: the window's own settings cancelled, the unit goes back to
// what it ran with; the window open, it keeps them and says what they are.
void OnViewStatistics(CMainFrame& frame) {
    // Taken before SetUpStatistics changes the unit, so that both early ways out, a cancelled
    // setup and a window that did not open, leave without Keep and the old state comes back.
    UnitStateSnapshot unit(frame);
    if (!SetUpStatistics(frame) || !OpenView(frame, IDR_BUFFERTYPE, false)) return;
    unit.Keep(UnitStateSnapshot::kKeepReadMode | UnitStateSnapshot::kKeepTriggerMode |
              UnitStateSnapshot::kKeepAveraging | UnitStateSnapshot::kKeepLiveAxis);
    if (const std::string kept = unit.KeptChanges(); !kept.empty())
        SayInStatusBar("The Statistics window runs the unit with " + kept + ".");
}

}  // namespace

void CChartView::resizeEvent(QResizeEvent* event) {
    ui::CView::resizeEvent(event);
    if (m_Chart) ChartWidget(m_Chart)->setGeometry(0, 0, event->size().width(), event->size().height());
    PlaceWaiting();
}

std::string CChartView::WaitingFor() const {
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // window around it is not yet shown, and the text would seem to be missing.
    return m_Waiting && !m_Waiting->isHidden() ? m_Waiting->text().toStdString() : std::string();
}

void CChartView::SayWaitingFor(const std::string& text) {
    if (text.empty()) {
        if (m_Waiting) m_Waiting->hide();
        return;
    }
    // Made at the first text, as a child of the view, so Qt deletes it along with the view. Its
    // filled background keeps the chart underneath from showing through the words.
    if (!m_Waiting) {
        m_Waiting = new QLabel(this);
        m_Waiting->setObjectName("waiting");
        m_Waiting->setAlignment(Qt::AlignCenter);
        m_Waiting->setWordWrap(true);
        m_Waiting->setAutoFillBackground(true);
    }
    m_Waiting->setText(QString::fromStdString(text));
    PlaceWaiting();
    m_Waiting->show();
    m_Waiting->raise();
}

void CChartView::PlaceWaiting() {
    // A band 60 pixels high across the full width, a third of the way down: in a view 600 high it
    // starts at 200.
    if (m_Waiting) m_Waiting->setGeometry(0, height() / 3, width(), 60);
}

// Destroys the previous chart, so a handle copied from m_Chart earlier is no longer valid; callers
// take their copy after this call. The new chart widget would lie above an existing waiting label,
// which is why the label is raised again.
void CChartView::NewChart(int controlId) {
    if (m_Chart) ChartDestroy(m_Chart);
    m_Chart = ChartCreate(304, rect(), this, controlId);
    if (m_Waiting) m_Waiting->raise();
}

FrameMemoryRecord TakeFrameMemory(const DeviceState& device) {
    // Widened to 64 bits before the multiplication, so a large size cannot wrap and slip through
    // the range check. A size of 4 gives 4096 values.
    const int64_t values = int64_t(device.SetupInfo.fifoSizeK) * 1024;
    // One value out of range or one empty buffer gives an empty record, never a partly filled one.
    // A memory size of 0 passes, while a point count of 0 does not.
    if (device.NumPoints <= 0 || device.NumPoints > int64_t(kSpectrumPoints) || values < 0 ||
        values > int64_t(kSpectrumPoints) || device.FillBuffer().empty() || device.LiveSpectrum().empty())
        return {};
    // The record holds the addresses of the device's own buffers, not copies, so it is good only
    // as long as those buffers stay where they are.
    return {device.SetupInfo.fifoSizeK, device.NumPoints, device.FillBuffer().data(), device.LiveSpectrum().data()};
}

DeviceState* SpectrumViewDevice(const CLumo32View* view) {
    return view ? view->CurrentDevice() : nullptr;
}

void SetChartStart(ChartHandle c) {
    for (auto [property, value] : {std::pair{chartprop::GridInFront, 0},
                                   {chartprop::GridLineControl, 0},
                                   {chartprop::AutoImageReset, 1},
                                   {chartprop::ImageAdjust, 1},
                                   {chartprop::AllowSubsetHotSpots, 0},
                                   {chartprop::DialogShown, 2320},
                                   {chartprop::BorderTypes, 0},
                                   {chartprop::AllowImageCache, 1}})
        ChartSetInt(c, property, value);
    // Tells the chart which value means no point, for x and y alike. Without it the cells
    // BuildChart fills with kChartNoValue would be plotted as real data.
    const double none = kChartNoValue;
    ChartSetArray(c, chartprop::NoValueX, &none, 1);
    ChartSetArray(c, chartprop::NoValueY, &none, 1);
    for (auto [property, value] : {std::pair{chartprop::PlotMethodMenu, 1},
                                   {chartprop::AllowStyleMenu, 0},
                                   {chartprop::DeskColour, 0xC0C0C0},
                                   {chartprop::PrintStyle, 0},
                                   {chartprop::GraphColour, 0xFFFFFF},
                                   {2435, 2}})
        ChartSetInt(c, property, value);
    ChartSetData(c, chartprop::SubsetColours, 0, kSubsetColourCount, kSubsetColours, nullptr);
    ChartSetInt(c, chartprop::PlottingStyle, 2);
}

// Called after SetChartStart, which turns AllowSubsetHotSpots off; this turns it on again, so the
// reverse order would leave it off.
void SetChartLook(ChartHandle c) {
    for (auto [property, value] : {std::pair{chartprop::DataPrecision, 0},
                                   {chartprop::FixedFonts, 1},
                                   {chartprop::FocusRect, 1},
                                   {chartprop::ScrollingSubsets, 0},
                                   {chartprop::GraphPlusTable, 3},
                                   {chartprop::ZoomStyle, 3},
                                   {chartprop::AllowSubsetHotSpots, 1}})
        ChartSetInt(c, property, value);
}

void RedrawViewChart(ChartHandle chart) {
    if (!chart) return;
    ChartReinitialize(chart);
    ChartResetImage(chart, 0, 0);
    // update() queues a repaint for the event loop instead of painting at once, so several redraws
    // in a row may end in one paint.
    ChartWidget(chart)->update();
}

void AddSecondaryViewTemplates(ui::CWinApp& app) {
    // Gives no document, because these windows are opened on the document of a spectrum view that
    // is already there.
    auto noDocument = [] { return std::unique_ptr<ui::CDocument>(); };
    auto frame = [] { return new CChildFrame; };
    app.AddDocTemplate(
        std::make_unique<ui::CDocTemplate>(IDR_CONTOURTYPE, noDocument, frame, [] { return new CContourView; }));
    app.AddDocTemplate(
        std::make_unique<ui::CDocTemplate>(IDR_KINETICTYPE, noDocument, frame, [] { return new CKineticView; }));
    app.AddDocTemplate(
        std::make_unique<ui::CDocTemplate>(IDR_BUFFERTYPE, noDocument, frame, [] { return new CBufferView; }));
    app.AddDocTemplate(
        std::make_unique<ui::CDocTemplate>(IDR_REALTIMETYPE, noDocument, frame, [] { return new CRealTimeView; }));
}

void AddSecondaryViewCommands(CMainFrame& frame) {
    // The flag asks OpenView to tile: the 3D and kinetic windows are laid out beside the spectrum,
    // the statistics and realtime windows leave the layout alone.
    frame.OnCommand(ID_OPEN_3D_VIEW, [&frame] { OpenView(frame, IDR_CONTOURTYPE, true); });
    frame.OnCommand(ID_OPEN_KINETIC_DATA, [&frame] { OpenView(frame, IDR_KINETICTYPE, true); });
    frame.OnCommand(ID_VIEW_STATISTICS, [&frame] { OnViewStatistics(frame); });
    frame.OnCommand(ID_VIEW_REALTIME, [&frame] { OpenView(frame, IDR_REALTIMETYPE, false); });
}

std::vector<ui::MenuEntry> SecondaryViewCommands() {
    using ui::MenuEntry;
    // The ids are those AddSecondaryViewCommands gives handlers to; an entry added here needs one
    // there as well.
    return {MenuEntry::Command(ID_OPEN_3D_VIEW, "Open 3D View"),
            MenuEntry::Command(ID_OPEN_KINETIC_DATA, "Open Kinetic Data..."),
            MenuEntry::Command(ID_VIEW_STATISTICS, "View Statistics..."),
            MenuEntry::Command(ID_VIEW_REALTIME, "View Realtime...")};
}

std::vector<ui::MenuEntry> SecondaryViewMenus(plat::UINT templateMenu) {
    using ui::MenuEntry;
    // ID_SAVE_TRACE stands in three of the menus, and each view gives it its own meaning;
    // CRealTimeView binds it to ExportChartData. A template without an entry here gets no extra
    // menu.
    switch (templateMenu) {
    case IDR_BUFFERTYPE:
        return {MenuEntry::Popup(
            "&Statistics", {MenuEntry::Command(ID_RESET_STATS, "Reset Stats"),
                            MenuEntry::Command(ID_SAVE_TRACE, "Save Trace..."),
                            MenuEntry::Command(ID_STATS_OPEN_TRACE, "Open Trace..."),
                            MenuEntry::Command(ID_STATS_CLOSE_TRACE, "Close Trace"),
                            MenuEntry::Command(ID_CHANGE_POPULATION_SIZE, "Change Population Size...")})};
    case IDR_KINETICTYPE:
        return {MenuEntry::Popup("&Kinetic", {MenuEntry::Command(ID_SAVE_TRACE, "Save Trace..."),
                                              MenuEntry::Command(ID_DATA_CURSOR_ON, "Data Cursor On")})};
    case IDR_REALTIMETYPE:
        return {MenuEntry::Popup("&Realtime", {MenuEntry::Command(ID_SAVE_TRACE, "Save Trace...")})};
    case IDR_CONTOURTYPE:
        return {MenuEntry::Popup("&Contour", {MenuEntry::Command(ID_SAVE_SQUARE_MATRIX, "Save ASCII Square Matrix"),
                                              MenuEntry::Command(ID_OPEN_BANDWIDTH_SCAN, "Open Bandwidth Scan"),
                                              MenuEntry::Command(ID_SHOW_DIFFERENCE_MATRIX, "Show Difference Matrix"),
                                              MenuEntry::Command(ID_SHOW_CURSOR, "Show Cursor")})};
    default:
        return {};
    }
}

// Returns false for a missing chart, a cancelled dialog and a failed write; the last one also
// shows a message.
bool ExportChartData(ChartHandle chart) {
    if (!chart) return false;
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Trace";
    request.filter = "Text (*.txt)|*.txt|All Files (*.*)|*.*||";
    request.defaultExt = "txt";
    request.flags = 0x2;  // overwrite prompt
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return false;
    const int subsets = std::max(ChartGetInt(chart, chartprop::Subsets), 0);
    const int points = std::max(ChartGetInt(chart, chartprop::Points), 0);
    // The call with a null target returns the number of values, which sizes the buffer for the
    // second call. Negative results count as 0, as a cast to size_t would make them huge.
    std::vector<float> x(static_cast<size_t>(std::max(ChartGetArray(chart, chartprop::XData, nullptr), 0)));
    std::vector<float> y(static_cast<size_t>(std::max(ChartGetArray(chart, chartprop::YData, nullptr), 0)));
    ChartGetArray(chart, chartprop::XData, x.data());
    ChartGetArray(chart, chartprop::YData, y.data());
    std::string text = "x";
    for (int s = 0; s < subsets; ++s) text += "\t" + ChartGetIndexedString(chart, chartprop::SubsetLabel, s);
    text += "\r\n";
    // Both arrays have to hold subsets times points values, such as 8 * 100 = 800. If either is
    // shorter, no row is read and the file holds the heading line alone.
    const size_t need = static_cast<size_t>(subsets) * static_cast<size_t>(points);
    for (int j = 0; j < points && need <= x.size() && need <= y.size(); ++j) {
        // Points of a history not yet filled carry the no-value marker.
        if (x[static_cast<size_t>(j)] == kNoValueMarker) continue;
        // The x column comes from the first subset, whose values open the array. The y values lie
        // subset after subset: with 100 points, point 5 of subset 2 is y[205].
        text += plat::CrtFormat("%g", static_cast<double>(x[static_cast<size_t>(j)]));
        for (int s = 0; s < subsets; ++s)
            text += plat::CrtFormat("\t%g", static_cast<double>(y[static_cast<size_t>(s) * points + j]));
        text += "\r\n";
    }
    // Cleared first, so the message below cannot report an error left over from an earlier call.
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*chosen), text)) {
        plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", *chosen, errno), "file write error",
                         plat::MB_OK);
        return false;
    }
    return true;
}
