#pragma once
// One acquisition step of a device: VRN_Convert into the document's buffers, with the driver's status text,
// cycle time and ready flag kept in the device record.
struct DeviceState;
struct DriverTable;

// The driver's fixed step status for a unit that does not answer: its connection was lost, or it was not there
// when the driver was loaded.
inline constexpr const char* kUnitNotAnsweringStatus = "No Hardware Connected.";

// The driver's result; 0 when the device has no buffers yet, or cannot run (its status says why).
int Convert(DeviceState& d, const DriverTable& t);
