#include "StatisticsSetUp.h"

#include <algorithm>
#include <cmath>

#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"

namespace {
// One buffer of averaged spectra spans about this many seconds.
constexpr double kBufferSeconds = 3.0;
constexpr int kFillMode = 1;
}  // namespace

bool SetUpStatistics(CMainFrame& frame) {
    CLumo32View* view = frame.GetActiveLumo32View();
    DeviceState* d = view ? view->CurrentDevice() : nullptr;
    const CLumo32App* app = Lumo32App();
    if (!d || !app) return false;
    // The buffer mode and averaging go to the devices as the dialog bar's edits send them.
    const ViewDeviceSettings& settings = app->Parts().deviceSettings;
    // A buffer mode the unit cannot run, refused at its question, changes nothing and opens nothing.
    if (!settings.applyTriggerSettings || !settings.applyTriggerSettings(*view, kFillMode, d->TriggerMode, 0))
        return false;
    CDialogBar* bar = FindDialogBar(frame);
    if (bar) {
        DialogBarValues shown = bar->Shown();
        shown.fillMode = kFillMode;
        shown.fillAll = 0;
        bar->Show(shown);
    }
    const int pixels = d->SetupInfo.lineSize;
    const int spectraPerBuffer = pixels > 0 ? std::max(d->SetupInfo.fifoSizeK, 0) * 1024 / pixels : 0;
    const double span = spectraPerBuffer * static_cast<double>(d->IntegrationTime);
    if (span > 0) {
        const int averages = std::clamp(static_cast<int>(kBufferSeconds / span + 0.5), 1, 32767);
        if (settings.setAveraging) settings.setAveraging(*view, averages);
        if (bar) {
            DialogBarValues shown = bar->Shown();
            shown.averages = averages;
            bar->Show(shown);
        }
    }
    if (const DriverTable* driver = view->ViewDriver(0)) {
        d->LinearizeStatus[0] = 0;
        driver->Call(&DriverTable::VRN_LinearizeLive, static_cast<int16_t>(0), &d->Xincr, &d->Xstop,
                     &d->Xinit, 1);
    }
    // The buffers start over.
    d->FillCount = d->FillPosition = 0;
    d->BufferFull[0] = 0;
    return true;
}
