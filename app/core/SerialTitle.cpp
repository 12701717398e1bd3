/*
 * Turns unit serial numbers into text. UpdateSerialTitle walks the view's devices, takes for each
 * its serial or a note that it does not scan or answer, stores the joined text in the view and
 * hands the view's copy to the chart. The message for a silent device uses the same serial form,
 * so both name a unit alike.
 */
#include "SerialTitle.h"

#include <algorithm>

#include "DeviceState.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "plat/NumberText.h"

namespace {
constexpr size_t kTitleChars = 250;
constexpr int kNarrowArrayPixels = 128;
}  // namespace

std::string DeviceSerialText(const UnitInfo& unit) {
    switch (unit.unitClass) {
        case 0:
            return plat::CrtFormat("SN%04d", unit.serial);
        case 2:
        case 4:
            return plat::CrtFormat("SNKT%04d", unit.serial);
        case 5:
            return plat::CrtFormat("SNGM%04d", unit.serial);
        default:
            // The width pads but does not cut: with 128 pixels, serial 57 gives SNGN0057 and 12345
            // gives SNGN12345.
            return plat::CrtFormat(unit.lineSize == kNarrowArrayPixels ? "SNGN%04d" : "SNQN%04d",
                                   unit.serial);
    }
}

std::string NotRespondingMessage(const DeviceState& d) {
    return plat::CrtFormat("Device %d (%s) is not responding. The scan goes on when it answers.", d.DeviceNum,
                           DeviceSerialText(d.SetupInfo).c_str());
}

void UpdateSerialTitle(CLumo32View& view) {
    if (!view.GetDocument()) return;
    std::string text;
    const int count = view.ViewKind() == 1 ? std::min(view.ViewDeviceCount(), 1) : view.ViewDeviceCount();
    for (int k = 0; k < count; ++k) {
        const std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
        if (!e) continue;
        // The separator waits for text to be there, so an empty slot at the front leaves no
        // leading separator.
        if (!text.empty()) text += view.ViewKind() == 2 ? " , " : " + ";
        // A device that cannot run is not titled with the serial of a setup it does not run with.
        const DeviceState& d = e->device;
        // Tested first, so a device with both conditions is titled as not scanning.
        if (!d.NotRunning.empty()) {
            text += plat::CrtFormat("Device %d does not scan", e->index);
        } else if (d.NotResponding) {
            // The trace shown is the last one the unit gave, not a live one.
            text += plat::CrtFormat("Device %d is not responding", d.DeviceNum);
        } else {
            text += DeviceSerialText(d.SetupInfo);
        }
    }
    view.SetSerialText(text.substr(0, kTitleChars));
    if (view.Chart()) ChartSetString(view.Chart(), chartprop::Title, view.SerialText());
}
