#pragma once
// The unit's settings a test procedure changes (integration time, trigger mode, averaging, shutter), put back
// whatever way the procedure ends; a procedure that leaves the unit at a new setting on success says so.
#include <cstdint>

class CMainFrame;
struct DeviceState;
struct DriverTable;

class SavedUnitSettings {
  public:
    // Unattended from here on: the background and reference steps switch the shutter themselves.
    SavedUnitSettings(CMainFrame& frame, const DriverTable& driver);
    ~SavedUnitSettings();
    SavedUnitSettings(const SavedUnitSettings&) = delete;
    SavedUnitSettings& operator=(const SavedUnitSettings&) = delete;

    // The run ended normally and its settings stay: only the frame's own shutter switching comes back.
    void Keep() { keep_ = true; }
    float IntegrationTime() const { return time_; }
    // Averaging for the run, in the driver and in the device's record: the view puts the record's count back
    // into the driver whenever it reprocesses the last spectrum (a change of units does).
    void Averaging(int16_t samples);

  private:
    CMainFrame& frame_;
    const DriverTable& driver_;
    float time_ = 0, second_ = 0;
    DeviceState* device_ = nullptr;
    int16_t trigger_ = 0, averages_ = 1, recordAverages_ = 1;
    int shutter_ = 1, autoShutter_ = 0;
    bool keep_ = false;
};
