/*
 * Passes the provider's trace-open request to the free dialog function, with ui::DialogOwner() as
 * owner.
 */
#include "Lumo32Prompts.h"

#include "TraceOpenDlg.h"
#include "ui/DialogOwner.h"

std::optional<plat::TraceOpenResult> CLumo32Prompts::ShowTraceOpenDialog(
    const plat::TraceOpenRequest& request) {
    // Without the leading :: the name would find this member, which takes no owner.
    return ::ShowTraceOpenDialog(request, ui::DialogOwner());
}
