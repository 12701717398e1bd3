#pragma once
// Bringing an EZ-USB based instrument up: hold its 8051 in reset, download the loader program, let it run,
// ask it whether it is there, download the firmware image that fits the device and restart the core, which
// then enumerates again as the working instrument.
#include <span>
#include <string>

#include "loader/FirmwareImage.h"
#include "loader/UsbDevice.h"

namespace vrnloadr {

constexpr uint8_t kRequestInternal = 0xA0;  // internal memory and the CPU control register, in silicon
constexpr uint8_t kRequestExternal = 0xA3;  // external memory, served by the loader program
constexpr uint8_t kRequestAnswer = 0xAD;    // the loader program's one-byte answer
// CPU control registers of the AN21xx and the FX2 cores; both are written, the FX2 one last.
constexpr uint16_t kAn21xxCpuCs = 0x7F92;
constexpr uint16_t kFx2CpuCs = 0xE600;
// Pause after each step, for the core to settle.
constexpr uint32_t kStepWaitMs = 100;

struct DownloadResult {
    bool ok = false;
    std::string error;      // what failed, when not ok
    bool answered = false;  // the loader program answered 0xAD with 1
    int image = -1;         // the image chosen for the device (-1 before the choice)
};

// Writes the reset byte to both cores' control registers; the second write's status counts.
UsbStatus SetCpuReset(UsbDevice& device, bool hold);

// Checks the image, then sends its external records with 0xA3 (through the running loader program), holds
// the CPU in reset and sends its internal records with 0xA0. Nothing is sent when the image is malformed; the
// first failed request ends the download with the CPU held in reset, so a half-loaded program never runs.
DownloadResult DownloadImage(UsbDevice& device, std::span<const uint8_t> imageBytes);

// The whole sequence for a device with this descriptor.
DownloadResult DownloadFirmware(UsbDevice& device, const UsbDeviceDescriptor& descriptor);

}  // namespace vrnloadr
