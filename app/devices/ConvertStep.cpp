/*
 * Runs one conversion through the driver table and copies status, cycle time, readiness and point
 * count into the device state.
 */
#include "ConvertStep.h"

#include <algorithm>

#include "DeviceState.h"
#include "DriverTable.h"

int Convert(DeviceState& d, const DriverTable& t) {
    if (d.Spectrum().empty() || d.LiveSpectrum().empty()) return 0;
    // A device marked as not running shows that reason as its status, and the driver is not
    // called.
    if (!d.NotRunning.empty()) {
        d.StatusText = d.NotRunning;
        d.Ready = 0;
        return 0;
    }
    char status[kStatusTextChars + 1] = {};
    float cycle = d.CycleTime;
    int ready = 0;
    const int result =
        t.Call(&DriverTable::VRN_Convert, d.Spectrum().data(), static_cast<float*>(nullptr), status, &cycle,
               &ready, d.LiveSpectrum().data(), &d.NumPoints, static_cast<int16_t>(0));
    // Ends the text even if the driver filled the buffer.
    status[kStatusTextChars] = '\0';
    d.StatusText = status;
    d.NotResponding = d.StatusText == kUnitNotAnsweringStatus;
    d.CycleTime = cycle;
    d.Ready = ready;
    // Keeps the driver's count within the spectrum: -1 becomes 0.
    d.NumPoints = std::clamp(d.NumPoints, 0, static_cast<int>(kSpectrumPoints));
    return result;
}
