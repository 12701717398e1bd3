#pragma once
// The unit's settings a test procedure changes (integration time, trigger mode, averaging, shutter), put back
// whatever way the procedure ends; a procedure that leaves the unit at a new setting on success says so.
#include <cstdint>

class CMainFrame;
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

  private:
    CMainFrame& frame_;
    const DriverTable& driver_;
    float time_ = 0, second_ = 0;
    int16_t trigger_ = 0, averages_ = 1;
    int shutter_ = 1, autoShutter_ = 0;
    bool keep_ = false;
};
