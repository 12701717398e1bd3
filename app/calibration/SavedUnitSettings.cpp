/*
 * Remembers a unit's settings on construction and writes them back on destruction. The time,
 * trigger mode and average count come from the driver, a second average count from the device's
 * record, and the shutter states from the frame. Keep skips the write-back, except that automatic
 * shutter switching is restored either way.
 */
#include "SavedUnitSettings.h"

#include <algorithm>

#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "plat/Clock.h"

SavedUnitSettings::SavedUnitSettings(CMainFrame& frame, const DriverTable& driver) : frame_(frame), driver_(driver) {
    driver_.Call(&DriverTable::VRN_GetIntegrateTime, &time_, &second_);
    driver_.Call(&DriverTable::VRN_GetTriggerMode, &trigger_);
    averages_ = static_cast<int16_t>(driver_.Call(&DriverTable::VRN_GetAvgSamples));
    // The pointer is used again in the destructor, so the device must outlive this object. Without
    // an active view it stays null and the record is left alone.
    if (CLumo32View* view = frame_.GetActiveLumo32View()) device_ = view->ViewDevice(0);
    if (device_) recordAverages_ = device_->AvgSamples;
    shutter_ = frame_.ShutterState();
    autoShutter_ = frame_.AutoShutter();
    frame_.SetAutoShutter(1);
}

SavedUnitSettings::~SavedUnitSettings() {
    if (!keep_) {
        float time = time_, second = second_;
        driver_.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        plat::Sleep(100);
        int16_t trigger = trigger_;
        driver_.Call(&DriverTable::VRN_ChangeTriggerMode, &trigger);
        driver_.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(20);
        // A count below 1 read from the driver is put back as 1.
        driver_.Call(&DriverTable::VRN_SetupAveraging, std::max<int16_t>(averages_, 1));
        if (device_) device_->AvgSamples = recordAverages_;
        plat::Sleep(20);
        driver_.Call(&DriverTable::VRN_ProbeReference, 0);
        frame_.SetShutter(shutter_);
    }
    frame_.SetAutoShutter(autoShutter_);
}

void SavedUnitSettings::Averaging(int16_t samples) {
    driver_.Call(&DriverTable::VRN_SetupAveraging, samples);
    if (device_) device_->AvgSamples = samples;
}
