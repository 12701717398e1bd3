/*
 * Lets the user edit the centroid settings held by the driver of device 0, and registers that
 * command with the view.
 */
#include "ProcessingCommands.h"

#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "ProcessingDlgs.h"
#include "plat/Prompt.h"

namespace {

// One driver entry serves both directions; this first argument selects whether the variables are
// filled or applied.
constexpr int kSetCentroid = 0, kReadCentroid = 1;

void OnCentroidParameters(CLumo32View& view) {
    const DriverTable& driver = DeviceDriver(view.GetDocument(), 0);
    float fraction = 0.0f;
    int pixels = 0, interpolated = 0;
    driver.Call(&DriverTable::VRN_SetupCentroid, kReadCentroid, &fraction, &pixels, &interpolated);
    CCentroidDlg dialog(&view);
    // The driver works with a fraction, the dialog with percent: 0.5 shows as 50 and goes back as
    // 0.5.
    dialog.m_Percent = fraction * 100.0f;
    dialog.m_Pixels = pixels;
    dialog.m_Interpolated = interpolated;
    if (dialog.DoModal() != plat::IDOK) return;
    fraction = dialog.m_Percent * 0.01f;
    pixels = dialog.m_Pixels;
    interpolated = dialog.m_Interpolated;
    driver.Call(&DriverTable::VRN_SetupCentroid, kSetCentroid, &fraction, &pixels, &interpolated);
}

}  // namespace

void AddProcessingCommands(CLumo32View& view) {
    CLumo32View* v = &view;
    view.OnCommand(ID_CENTROID_PARAMETERS, [v] { OnCentroidParameters(*v); });
}
