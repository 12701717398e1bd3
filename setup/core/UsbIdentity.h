#pragma once
// The USB units attached to the PC: their information blocks give the serial numbers the device pages
// offer, and each known model gets its device code written into its identity record, the release number
// it then enumerates with and by which the firmware loader picks its firmware.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plat/Handles.h"

constexpr int kMaxUsbUnits = 16;
using UsbSerialNumbers = std::array<std::string, kMaxUsbUnits>;

// The values the installer reads from a unit's information block.
struct UnitInformation {
    std::string serialNo;
    std::string epldRev;
    int fifoSizeK = 0;
    int detectorType = 0;
    int numPix = 0;
    int newFifos = 0;
};

// The text of a checksummed block: a 32-bit length counting the whole block, text, and a 32-bit sum of all
// bytes before it. Nothing when the length does not fit the bytes read or the sum is wrong.
std::optional<std::string> ChecksummedBlockText(const std::vector<uint8_t>& bytes);
// Reads the keys in order and stops at the first one missing.
UnitInformation ParseUnitInformation(const std::string& text);
// Bytes of the setup image to read, by the unit's NewFIFOs.
uint16_t SetupImageBytes(int newFifos);
// The device code of a known model; `xdetTyp` is asked only for the models that need it.
std::optional<uint16_t> DeviceCode(const UnitInformation& unit, const std::function<int()>& xdetTyp);

// The two pipes of one unit.
class UsbUnitPipes {
  public:
    // Nothing when either pipe of the unit cannot be opened.
    static std::optional<UsbUnitPipes> Open(int unitIndex);
    UsbUnitPipes(UsbUnitPipes&& other) noexcept;
    UsbUnitPipes& operator=(UsbUnitPipes&&) = delete;
    ~UsbUnitPipes();

    // Command 6: exactly `count` bytes from unit memory, or nothing.
    std::optional<std::vector<uint8_t>> ReadMemory(uint16_t address, uint16_t count);
    // Command 28: the 8-byte identity record.
    std::optional<std::array<uint8_t, 8>> ReadIdentityRecord();
    // Command 31.
    bool WriteIdentityRecord(const std::array<uint8_t, 8>& record);
    // Writes the code into bytes 5 and 6 and reads the record back; true when all 8 bytes came back.
    bool WriteDeviceCode(uint16_t code);

  private:
    UsbUnitPipes(plat::HANDLE in, plat::HANDLE out) : in_(in), out_(out) {}
    bool Send(const std::array<uint8_t, 64>& packet);

    plat::HANDLE in_;
    plat::HANDLE out_;
};

// The scan at start-up: units from index 0 until the first whose pipes do not open. Fills the serial
// numbers, writes the device codes (a failure shows "Device ID Flash Write Failed.") and returns the number
// of units whose pipes opened.
int ScanUsbUnits(UsbSerialNumbers& serials);
