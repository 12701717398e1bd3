#pragma once
// The spectrum view's commands that change the settings of its devices: integration time, averaging,
// trigger and buffer modes, temperature set-point, analog offset, setups on disk and in flash, NIR gain,
// free-running mode, the stored background/reference, plotting speed. Each acts on every device of the view
// through that device's driver table and keeps the values in the device's record.
#include <optional>
#include <string>
#include <vector>

class CLumo32View;
struct DeviceState;
struct DriverTable;

// Sets the integration time of every device; the time the last device reports back.
float SetIntegrationTime(CLumo32View& view, float seconds);
// A time the user typed, for the view's devices: one that is no number of seconds above 0 is refused with its
// message and nothing changes (nullopt); one the unit's range held is applied as held and said. Returns the
// time in force.
std::optional<float> ApplyTypedIntegrationTime(CLumo32View& view, std::optional<double> requested);
void SetAveraging(CLumo32View& view, int count);
// Only USB2 high-speed units have the sensor input.
void SetExtTriggerSensor(CLumo32View& view, int on);
// Trigger and buffer settings for every device as the dialog's OK applies them.
void ApplyTriggerToDevices(CLumo32View& view, int mode, int fillValue);
// The dialog bar's acquisition modes: fill value 0 single, 1 averaged, 2 all; fill display 1 shows all.
// The three go through the trigger dialog's computation first (which may ask about an illegal mode); false
// when it was refused and nothing changed.
bool ApplyTriggerSettings(CLumo32View& view, int fillValue, int triggerMode, int fillDisplay);
// Runs the raw spectrum each device last delivered through its driver again with the settings now in effect.
void ReprocessLastSpectrum(CLumo32View& view);
// Amplitude unit of every device, the y label, and (unless keepScale) the default zoom. With the view's
// convert-traces answer set, the stored traces are converted from the old unit first. Returns the unit in
// force: the old one when an external calibration file was asked for and not given.
int SetCalUnits(CLumo32View& view, int unit, bool keepScale);
// Puts in force, on every device of the view, the unit a graph's traces were saved in, converting nothing
// (the traces are in it already); a unit other than the setup's becomes one of its unsaved changes. False,
// with the unit in force kept, when a driver does not take it or a device runs on another unit than its setup
// file names (the load left that one on purpose).
bool TakeSavedUnit(CLumo32View& view, int unit);
// The y label of an amplitude unit; unit 6 takes the unit its external calibration file names.
const char* YAxisLabel(int unit);
std::string YAxisLabel(const DeviceState& device);

void AddDeviceSettingsCommands(CLumo32View& view);
