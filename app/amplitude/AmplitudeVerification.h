#pragma once
// "Verifiy Linear Amplitude Cal...": replays pairs of an amplitude calibration set through the driver, with
// the linearization it now holds, the reference file of each pair as reference and the level file as raw
// data, and shows the processed levels as chart subsets. A flat result at each level says the linearization
// holds.
#include <string>
#include <vector>

#include "AmpCalDriver.h"

// What the verification needs of the spectrum view and its current device.
class AmpVerifyView {
  public:
    virtual ~AmpVerifyView() = default;
    virtual int AmplitudeUnit() = 0;
    virtual void SetAmplitudeUnit(int unit) = 0;
    // Reads every setting of the device back from its driver into the device record.
    virtual void ReadDeviceSettings() = 0;
    virtual float DeviceIntTime() = 0;
    // The device record's copies of the background and reference arrays.
    virtual void SetBackgroundCopy(const std::vector<float>& background) = 0;
    virtual void SetReferenceCopy(const std::vector<float>& reference) = 0;
    // Puts one processed trace with its header (the set file it came from) into chart subset `subset`, shown.
    virtual void PutCalibrationSubset(int subset, const std::vector<float>& x, const std::vector<float>& y,
                                      const std::string& file) = 0;
    // Takes the chart's subset and point counts, lists the shown subsets, grows the trace-header list,
    // redraws.
    virtual void ShowCalibrationSubsets() = 0;
};

// Runs the command; the number of pairs shown (0 also when the file dialog was cancelled).
int VerifyLinearAmplitudeCal(const AmpCalDriver& driver, AmpVerifyView& view);
