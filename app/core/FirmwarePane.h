#pragma once
// The status bar's firmware pane: the board or link a device is reached through.
#include <string>

#include "plat/Types.h"

constexpr int kFirmwarePane = 6;

// "Firmware: " and the board text of a registered InterfaceType ("DIO-24", "PCI-6503", "PCMCIA", a USB unit's
// speed); nothing more for a plug-in board.
std::string FirmwareText(plat::DWORD interfaceType, bool hiSpeed);
