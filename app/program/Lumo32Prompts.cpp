#include "Lumo32Prompts.h"

#include <QApplication>

#include "TraceOpenDlg.h"

std::optional<plat::TraceOpenResult> CLumo32Prompts::ShowTraceOpenDialog(
    const plat::TraceOpenRequest& request) {
    return ::ShowTraceOpenDialog(request, QApplication::activeWindow());
}
