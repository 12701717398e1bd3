#pragma once
// What the four secondary views (real-time, buffer statistics, kinetic, contour) share: the spectrum view
// that opened them, the acquisition memory record the contour view shows, the first settings of their charts,
// and the templates, menus and frame commands that open them.
#include <QPointer>
#include <string>
#include <vector>

#include "ChartTransfer.h"
#include "ChildFrame.h"
#include "ValueStatistics.h"
#include "chart/Chart.h"
#include "ui/Document.h"
#include "ui/MenuResource.h"

class CLumo32View;
class CMainFrame;
class QLabel;
struct DeviceState;
namespace ui {
class CWinApp;
}

// The base of the four views: a chart child that fills the view and paints itself.
class CChartView : public ui::CView, public CCaptionedView {
    Q_OBJECT
  public:
    using ui::CView::CView;
    ChartHandle m_Chart = nullptr;
    // The caption of the child frame when the view names its data (the file it loaded).
    std::string m_WindowTitle;
    // What the view shows, the caption of its child frame until it names its data: the document's name
    // would give every window the same one.
    virtual const char* Shows() const = 0;
    std::string FrameCaption() const override { return m_WindowTitle.empty() ? Shows() : m_WindowTitle; }
    // What the view waits for before it can show what its name says, said over its graph; empty when nothing.
    std::string WaitingFor() const;
    // The spectrum view that opened this one, handed over before the first update. A guarded pointer: a view
    // that outlives its spectrum view goes inert instead of reading freed memory.
    QPointer<CLumo32View> m_SpectrumView;
    // Set when the user cancelled the view's opening dialog: the command ends without leaving a window.
    bool m_Cancelled = false;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // Destroys the chart and makes a new one over the whole view.
    void NewChart(int controlId);
    // Says over the graph what the view waits for: an empty frame looks like a broken window. An empty text
    // takes the word away.
    void SayWaitingFor(const std::string& text);

  private:
    void PlaceWaiting();
    QLabel* m_Waiting = nullptr;
};

// The acquisition memory: `sizeKB` x 1024 values, spectrum after spectrum, `pixels` values each, and one axis
// value per pixel. Taken from the spectrum view's device fill buffer when the 3D view opens and on every
// update.
struct FrameMemoryRecord {
    int sizeKB = 0;
    int pixels = 0;
    const float* values = nullptr;
    const float* axis = nullptr;
};
// A record of the device's fill buffer, sized by its on-board FIFO; an empty record when the device reports
// counts the buffers cannot hold.
FrameMemoryRecord TakeFrameMemory(const DeviceState& device);

// The spectrum view's current device record, or null when its index is out of the configuration.
DeviceState* SpectrumViewDevice(const CLumo32View* view);

// The first settings of every secondary chart: grid and colours, the subset colour table, no labels.
void SetChartStart(ChartHandle chart);
// The look every secondary view's graph shares, set after its titles.
void SetChartLook(ChartHandle chart);
void RedrawViewChart(ChartHandle chart);
// Saves the chart's data to a file the user names: one row per point, x and then every subset's y, under a
// row of the subset labels. False when cancelled or not written (after a message).
bool ExportChartData(ChartHandle chart);

void AddSecondaryViewTemplates(ui::CWinApp& app);
void AddSecondaryViewCommands(CMainFrame& frame);
// The frame commands that open the views, and the menu each view's template adds.
std::vector<ui::MenuEntry> SecondaryViewCommands();
std::vector<ui::MenuEntry> SecondaryViewMenus(plat::UINT templateMenu);
