#pragma once
// The calibration edition's commands on the main frame: each works on the active spectrum view's current
// device and hands over to the calibration procedures.
#include <cstdint>
#include <string>
#include <vector>

#include "DetectorSettingCommands.h"
#include "FrameExtension.h"

class SequenceFileNames;
class CInstrumentTests;

class CLumo32View;
class CViewAnalysis;

class CCalibrationCommands : public CFrameExtension {
  public:
    explicit CCalibrationCommands(CMainFrame& frame);
    ~CCalibrationCommands() override;

    void OnAutomaticCalibration();
    void OnLoadExtCalibration();
    void OnRemovePixel();
    void OnShiftWavelengthCal();
    void OnShiftFactoryWavelengthCal();
    void OnUnhideTraces();
    void OnPatchSetupFile();
    void OnLinearizeResponse();
    void OnSaveLinearAmpCal();
    void OnVerifyLinearAmpCal();
    void OnSmartSampleAmpCal();
    void OnSetUsbIdNumbers();
    void OnVerifyAllLines();
    void OnManualCalibration();
    CInstrumentTests& InstrumentTests() { return *tests_; }

  private:
    CMainFrame& frame_;
    CDetectorSettingCommands settings_;
    // Per configured device: response linearization switched on from the menu.
    int linearize_[16] = {};
    // The numbered files of the amplitude-calibration set, counted across runs.
    std::unique_ptr<SequenceFileNames> ampCalFiles_;
    // The validation procedures and their test log folder.
    std::unique_ptr<CInstrumentTests> tests_;
};

// The calibration edition's commands on the main frame (the program's makeFrameExtension).
std::unique_ptr<CFrameExtension> MakeCalibrationCommands(CMainFrame& frame);
// The hardware descriptors of the simulated units, installed beside the program's setup files ("" when the
// program cannot tell where it was installed).
std::string InstalledDescriptorFolder();

namespace calibration {

// The pixel index file: 16-bit signed pixel numbers, little-endian, the whole file.
std::vector<int16_t> PixelIndexFileEntries(const std::string& bytes);

// The automatic calibration's wavelengths: the fitted function at each pixel, rounded to three decimals the
// way "%.3f" prints it.
std::vector<float> CalibratedWavelengths(const std::vector<int16_t>& pixels, double a, double b, double c,
                                         double d);

// Index of the wavelength nearest `target` (the first of equals); -1 for an empty axis.
int NearestWavelengthIndex(const std::vector<float>& axis, float target);

}  // namespace calibration
