#pragma once
// What a procedure may change on the units of the active view - integration time, amplitude unit, lamp,
// averaging, probe mode and outputs, trigger mode and the view's read mode, response linearization, the
// wavelength table and the live axis - read from each
// driver when the
// procedure starts and given back when it ends, however it ends (done, cancelled, failed). The screen then
// shows what the drivers hold. Every procedure of the menus holds one for its whole run.
#include <cstdint>
#include <string>
#include <vector>

class CLumo32View;
class CMainFrame;
struct DeviceState;
struct DriverTable;

class UnitStateSnapshot {
  public:
    // What a procedure that exists to find a setting leaves in force when it ends normally.
    // A calibration to the internal source keeps the axis it corrected; a test that runs one in each pass
    // keeps it only when it was not cancelled.
    // A window that runs on the unit as its opening set it (the statistics of the fill buffer) keeps the
    // view's read mode, the averaging and the live axis while it is open.
    enum Kept : unsigned {
        kKeepIntegrationTime = 1,
        kKeepTriggerMode = 2,
        kKeepWavelengthTable = 4,
        kKeepReadMode = 8,
        kKeepAveraging = 16,
        kKeepLiveAxis = 32
    };

    // The active view's devices as their drivers hold them now. An unattended procedure's background and
    // reference steps switch the lamp themselves, without asking, until the snapshot ends.
    explicit UnitStateSnapshot(CMainFrame& frame, bool unattended = false);
    ~UnitStateSnapshot();
    UnitStateSnapshot(const UnitStateSnapshot&) = delete;
    UnitStateSnapshot& operator=(const UnitStateSnapshot&) = delete;

    void Keep(unsigned kept) { kept_ |= kept; }
    // What the run leaves changed of what it keeps, in the user's words ("integration time 0.0500 s (was
    // 0.1000 s), synchronous clocking (was asynchronous)"); empty when nothing kept differs. A procedure that
    // keeps a setting says this when it ends.
    std::string KeptChanges() const;
    // For a run that set the time by the timer reset, which reaches a register-timed unit only: the time is
    // given again at the end even where the driver records the one it started with, or a USB unit goes on
    // integrating for the run's last time.
    void ApplyTimeAgain() { applyTimeAgain_ = true; }
    // The first device's integration time when the snapshot was taken.
    float IntegrationTime() const;
    // Averaging for the run, in the first device's driver and record: the view puts the record's count back
    // into the driver whenever it reprocesses the last spectrum (a change of units does).
    void Averaging(int16_t samples);

  private:
    struct Device {
        int index = -1;  // the device's configuration index; the view may be gone when the snapshot ends
        float time = 0, second = 0;
        int16_t trigger = 0, averages = 1;
        float degK = 0, multiplier = 0;
        int16_t calMode = 0, bgndMode = 0, refMode = 0;
        std::string refFile, binRefFile;
        int lamp = 0, linearized = 0;
        // The live axis: the calibration's own (status 1) or resampled onto the grid start..stop by step.
        char liveStatus = 1;
        float step = 0, stop = 0, start = 0;
        int probeMode = 0, probeRegister = 0;
        unsigned unsavedUnit = 0;  // whether the unit in force then was already a change the setup has not saved
        // The calibration's wavelength table (the axis a correction to the internal source moves).
        std::vector<float> wavelengths;
    };
    void Restore(const Device& saved);
    void RestoreLiveAxis(const Device& saved, CLumo32View& view, DeviceState& d, const DriverTable& t);

    // The view's read mode ("Read Single", "Fill Buffer, Show Avg", "Fill Buffer, Show All") goes back with
    // the trigger mode it was set with.
    void RestoreReadMode();

    CMainFrame& frame_;
    std::vector<Device> devices_;
    int fillValue_ = -1, showAll_ = 0;
    int shutter_ = 1, autoShutter_ = 0;
    unsigned kept_ = 0;
    bool applyTimeAgain_ = false;
};

// The dialog bar (integration time, averages, amplitude units), the graph's axis labels and its notes as the
// view's current device's driver holds them, read back into the device's record first.
void ShowUnitState(CLumo32View& view);
