/*
 * Builds the main frame's toolbar from one button table and keeps it in step with the commands'
 * state. A click hands the button's command id to the frame's PickCommand. State comes back by
 * polling: a timer owned by the toolbar runs the update, which asks the frame about each command
 * and sets its button's enable and check state. The same pass rests the dialog bar's controls
 * while the devices are not free and clears the signal display when no configuration is open.
 */
#include "MainToolbar.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "DialogBar.h"
#include "MainFrame.h"
#include "Resource.h"
#include "ui/MenuResource.h"

namespace {

// A changed command state shows on its button within about a quarter of a second.
constexpr int kStateRefreshMs = 250;

// A separator entry has id 0 and null texts, so the id has to be tested before the texts are used.
struct ToolButton {
    plat::UINT id;
    const char* text;
    const char* tip;
};

// The toolbar's look is ours; the tips are the commands' menu texts.
const ToolButton kButtons[] = {
    {ID_FILE_OPEN_CONFIGURATION, "Open", "Open Configuration"},
    {ID_FILE_SAVE_CONFIGURATION, "Save", "Save"},
    {ID_PRINT_GRAPH, "Print", "Print Graph"},
    {ID_CHART_EXPORT, "Export", "Export the graph's picture or data"},
    {0, nullptr, nullptr},
    {ID_SCAN_CONTINUOUS, "Scan", "Scan Continuous"},
    {ID_SCAN_SINGLE, "Single", "Scan Single"},
    {ID_ABORT_SCAN, "Stop", "Abort Scan"},
    {ID_ACQUIRE_BG, "BG", "Acquire BG"},
    {ID_ACQUIRE_REFERENCE, "Ref", "Acquire Reference"},
    {ID_DUALBEAM_REF_AT_REFINTTIME, "DB Ref", "Dual-beam reference at the reference integration time"},
    {0, nullptr, nullptr},
    {ID_ZOOM_DEFAULT, "Default", "Zoom Default"},
    {ID_ZOOM_FIT_XY, "Fit XY", "Zoom Fit XY-axes"},
    {ID_ZOOM_AUTOSCALE_Y, "Auto Y", "Zoom Autoscale Y"},
    {ID_ZOOM_WINDOW, "Zoom", "Zoom Window"},
    {ID_PAN_XY, "Pan", "Pan XY"},
    {ID_ZOOM_UNDO, "Undo", "Zoom Undo"},
    {ID_ZOOM_REDO, "Redo", "Zoom Redo"},
    {0, nullptr, nullptr},
    {ID_DATA_CURSOR_ON, "Cursor", "Data Cursor On"},
    {ID_TRACE_DISPLAY, "Traces", "Trace Display"},
    {ID_CLOSE_LAST_TRACE, "Close Trace", "Close the last trace"},
};

}  // namespace

const std::vector<plat::UINT>& MainToolbarCommands() {
    static const std::vector<plat::UINT> ids = [] {
        std::vector<plat::UINT> list;
        for (const ToolButton& b : kButtons) list.push_back(b.id);
        return list;
    }();
    return ids;
}

QToolBar* CreateMainToolbar(CMainFrame& frame) {
    auto* toolbar = new QToolBar("Toolbar", &frame);
    toolbar->setObjectName(QString("toolbar%1").arg(IDR_MAINTOOLBAR));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton& b : kButtons) {
        if (b.id == 0) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = toolbar->addAction(b.text);
        action->setToolTip(b.tip);
        action->setStatusTip(b.tip);
        action->setData(QVariant::fromValue<uint>(b.id));
        const plat::UINT id = b.id;
        QObject::connect(action, &QAction::triggered, &frame, [&frame, id] { frame.PickCommand(id); });
    }
    frame.addToolBar(Qt::TopToolBarArea, toolbar);
    frame.addToolBarBreak(Qt::TopToolBarArea);

    frame.OnCommand(ID_VIEW_TOOLBAR, [toolbar] { toolbar->setVisible(!toolbar->isVisible()); });
    frame.OnUpdateCommandUI(ID_VIEW_TOOLBAR, [toolbar, &frame](ui::CCmdUI& ui) {
        ui.Enable();
        // isVisibleTo asks whether the toolbar would show along with the frame, so the check stays
        // right while the frame itself is hidden.
        ui.SetCheck(toolbar->isVisibleTo(&frame) ? 1 : 0);
    });
    auto* refresh = new QTimer(toolbar);
    QObject::connect(refresh, &QTimer::timeout, toolbar,
                     [&frame, toolbar] { UpdateMainToolbar(frame, *toolbar); });
    refresh->start(kStateRefreshMs);
    return toolbar;
}

void UpdateMainToolbar(CMainFrame& frame, QToolBar& toolbar) {
    for (QAction* action : toolbar.actions()) {
        const plat::UINT id = ui::ActionCommandId(action);
        if (id == 0) continue;
        const ui::CCmdUI state = frame.QueryCommandUI(id);
        action->setEnabled(state.enabled);
        // The button of a refused command takes the enable state above but keeps the check mark it
        // last had.
        if (state.refused) continue;
        // A button turns checkable the first time its command reports a check and stays so, which
        // lets a later 0 clear the mark. setChecked does not emit triggered, so the refresh sends
        // no command.
        action->setCheckable(state.checked != 0 || action->isCheckable());
        action->setChecked(state.checked != 0);
    }
    // Without a configuration nothing reaches a unit: the dialog bar's controls rest and no signal is shown.
    const bool configured = frame.GetActiveLumo32Doc() != nullptr;
    // A configuration with a device owned by a worker gives false, the same as no configuration.
    const bool free = configured && !frame.DevicesBusy();
    if (CDialogBar* bar = FindDialogBar(frame)) bar->EnableControls(free);
    if (auto* button = frame.findChild<QPushButton*>(QString("control%1").arg(IDC_AUTO_CONFIGURE)))
        button->setEnabled(free);
    // With a configuration open the signal bar belongs to the scan, so its last level is left
    // alone.
    if (configured) return;
    if (auto* signal = frame.findChild<QProgressBar*>(QString("control%1").arg(IDC_SIGNAL_BAR)))
        signal->setValue(0);
    if (auto* text = frame.findChild<QLabel*>(QString("control%1").arg(IDC_SIGNAL_TEXT)))
        text->setText("Signal Level:");
}
