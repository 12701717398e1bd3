#pragma once
// One acquisition step of a device: VRN_Convert into the document's buffers, with the driver's status text,
// cycle time and ready flag kept in the device record.
struct DeviceState;
struct DriverTable;

// The driver's result; 0 when the device has no buffers yet, or cannot run (its status says why).
int Convert(DeviceState& d, const DriverTable& t);
