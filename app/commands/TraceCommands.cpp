#include "TraceCommands.h"

#include "DataTableDlg.h"
#include "LoggingDlg.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "SpcToolCommands.h"
#include "TraceDisplayDlg.h"
#include "TraceLegendDlg.h"
#include "plat/Prompt.h"

namespace {

void OnTraceDisplay(CLumo32View& view) {
    if (!view.Chart()) return;
    CTraceDisplayDlg dlg(&view, &view);
    dlg.DoModal();
}

void OnTraceLogging(CLumo32View& view) {
    CLoggingDlg dlg(&view);
    const TraceLoggingSettings& kept = view.Logger().settings;
    const std::string shownRoot = kept.rootPath;
    dlg.Load(kept);
    if (dlg.DoModal() != plat::IDOK) return;
    TraceLoggingSettings settings = view.Logger().settings;
    dlg.Store(settings);
    // Scans go on while the dialog is open and move the series on; the root it showed would name the files
    // logged meanwhile again. Only a root the user changed starts the series elsewhere.
    if (settings.rootPath == shownRoot) settings.rootPath = view.Logger().settings.rootPath;
    view.SetTraceLogging(settings);
}

}  // namespace

void AddTraceCommands(CLumo32View& view) {
    AddDataTableCommands(view);
    AddSpcToolCommands(view);
    CLumo32View* v = &view;
    view.OnCommand(ID_TRACE_LOGGING, [v] { OnTraceLogging(*v); });
    view.OnCommand(ID_TRACE_DISPLAY, [v] { OnTraceDisplay(*v); });
    view.OnCommand(ID_SAVE_TRACE, [v] { OnTraceDisplay(*v); });
    view.OnCommand(ID_SAVE_GRAPH, [v] { OnTraceDisplay(*v); });
    view.OnCommand(ID_TRACE_LEGEND, [v] {
        if (!v->Chart()) return;
        CTraceLegendDlg dlg(v, v);
        dlg.DoModal();
    });
}
