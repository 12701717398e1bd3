#pragma once
// The spectrum view's serial-number text: each device's serial number in the form its unit class gives it,
// joined for the views that show several devices. It is the chart's main title.
#include <string>

class CLumo32View;
struct DeviceState;
struct UnitInfo;

// "SN%04d" for class 0, "SNKT%04d" for 2 and 4, "SNGM%04d" for 5; other classes "SNGN%04d" with 128 pixels,
// else "SNQN%04d".
std::string DeviceSerialText(const UnitInfo& unit);
// Builds the view's text (" , " between devices in mode 2, " + " in mode 3, the first device only in mode 1)
// and sets it as the chart title, cut to 250 characters.
void UpdateSerialTitle(CLumo32View& view);
// What the scan says of a device whose unit does not answer: the device and its unit's serial.
std::string NotRespondingMessage(const DeviceState& device);
