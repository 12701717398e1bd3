#pragma once
// The only way to a board register, whatever the path: command packets (USB and network units), the 8255
// adapter card, a NI-DAQ digital I/O device, or direct port I/O.
#include <optional>
#include <cstdint>

#include "nidaq.h"
#include "plat/Module.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// NI-DAQ device type codes the driver drives: register-level cards and the type that goes through the library.
constexpr int16_t kNidaqTypeDio24 = 35;
constexpr int16_t kNidaqTypePci6503 = 7;
constexpr int16_t kNidaqTypeDaqCard = 65;
constexpr int16_t kNidaqTypeLibraryPorts = 256;

// Strobe port bits (port C of the 8255, NI-DAQ port 2).
constexpr uint8_t kStrobeRead = 0x80;
constexpr uint8_t kStrobeWrite = 0x40;
constexpr uint8_t kStrobeReset = 0x20;
constexpr uint8_t kStrobeEnable = 0x10;

struct NidaqLink {
    plat::HMODULE Module = nullptr;
    GetNiDaqVersionFn Get_NI_DAQ_Version = nullptr;
    DigPrtConfigFn DIG_Prt_Config = nullptr;
    DigLineConfigFn DIG_Line_Config = nullptr;
    DigOutPortFn DIG_Out_Port = nullptr;
    DigOutLineFn DIG_Out_Line = nullptr;
    DigInPortFn DIG_In_Port = nullptr;
    GetDaqDeviceInfoFn Get_DAQ_Device_Info = nullptr;
    InitDaBrdsFn Init_DA_Brds = nullptr;
};

NidaqLink& Nidaq();

// The value written; on USB and network units the command's result (1 sent, 0 failed).
int WriteBoardRegister(UnitState& unit, uint16_t port, uint8_t value);
// The register value; callers use the low 8 bits (USB units: reply bytes 0-1). Bytes are unsigned.
uint16_t ReadBoardRegister(UnitState& unit, uint16_t port);
// The same, with nothing where a USB or network unit's exchange failed (the ports always give a value).
std::optional<uint16_t> TryReadBoardRegister(UnitState& unit, uint16_t port);

constexpr const char* kNidaqLibrary = "NIDAQ32.DLL";

// Device 1..16 on success; -1 a required function is missing, -2 Init_DA_Brds is missing, -3 the library
// cannot be loaded, -4 the device is not of a supported type. Device 0 searches 1..16.
int LoadNidaq(UnitState& unit, int device, const char* library = kNidaqLibrary);
// Whether "NIDAQ32.DLL" can be found at all.
bool NidaqLibraryPresent();

}  // namespace vrn32
