#include "ChangeCalibration.h"

#include <algorithm>
#include <unordered_map>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "XAxisLabel.h"
#include "chart/Chart.h"
#include "chart/ChartProperties.h"
#include "plat/Prompt.h"

namespace calibration {

std::vector<float> CarryToNewPixelOrder(const std::vector<float>& values, const std::vector<int16_t>& oldIndex,
                                        const std::vector<int16_t>& newIndex) {
    std::unordered_map<int16_t, size_t> oldPosition;
    const size_t known = std::min(oldIndex.size(), values.size());
    for (size_t i = 0; i < known; ++i) oldPosition.emplace(oldIndex[i], i);
    std::vector<float> carried = values;
    const size_t count = std::min({newIndex.size(), oldIndex.size(), values.size()});
    for (size_t j = 0; j < count; ++j) {
        const auto at = oldPosition.find(newIndex[j]);
        if (at != oldPosition.end()) carried[j] = values[at->second];
    }
    return carried;
}

int ChangeCalibration(CLumo32View& view, const std::string* file, const float* wavelengths,
                      const int16_t* pixels, int count) {
    CLumo32Doc* doc = view.GetDocument();
    const std::optional<ViewDeviceRef> e = view.ViewDeviceAt(0);
    if (!doc || !e) return 0;
    const int index = e->index;
    DeviceState* device = &e->device;
    const DriverTable& driver = e->driver;
    const int16_t unit = device->AmplitudeUnit;
    doc->ReadDeviceSettings(index);

    driver.Call(&DriverTable::VRN_InitManualWavelengthShift, 0);
    const std::vector<int16_t> oldIndex = DriverPixelIndex(driver);
    // The driver takes a writable name and arrays but does not keep them.
    std::string name = file ? *file : std::string();
    std::vector<float> w(wavelengths, wavelengths + (file ? 0 : std::max(count, 0)));
    std::vector<int16_t> p(pixels, pixels + (file ? 0 : std::max(count, 0)));
    const int applied = file ? driver.Call(&DriverTable::VRN_ChangePixelCal, name.data(), nullptr, nullptr, 0, 0)
                             : driver.Call(&DriverTable::VRN_ChangePixelCal, nullptr, w.data(), p.data(), count, 0);
    if (applied <= 0) {
        // A refused file the driver has named, with why; the user hears of it once.
        if (!file) plat::MessageBox("Error in ChangeCalibration()", "error", plat::MB_OK);
        return 0;
    }
    // The setup file keeps the calibration: it is unsaved until the setup is saved.
    device->UnsavedSetup |= kSetupChangeCalibration;
    const std::vector<int16_t> newIndex = DriverPixelIndex(driver);
    for (int number : kCarriedArrays) {
        std::vector<float> values = DriverArray(driver, number);
        if (values.empty()) continue;
        values = CarryToNewPixelOrder(values, oldIndex, newIndex);
        driver.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(values.data()), number, nullptr);
    }
    view.Redraw();
    doc->ReadDeviceSettings(index);
    device->AmplitudeUnit = unit;
    // An axis put back on the pixels is labelled so, and a calibrated one by its unit again.
    if (view.Chart()) ChartSetString(view.Chart(), chartprop::XLabel, XAxisLabel(driver, device->Xunits));
    SetCalUnits(view, unit, true);
    doc->UpdateAllViews(nullptr);
    return 1;
}

}  // namespace calibration
