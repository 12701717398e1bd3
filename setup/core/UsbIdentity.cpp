/*
 * Talks to the attached units over a pair of USB pipes: 64-byte command packets go out on one,
 * answers come back on the other. ScanUsbUnits opens unit after unit, reads and checks the
 * information block, keeps the serial number under the unit's index and, for a model DeviceCode
 * knows, rewrites two bytes of the identity record. The setup image is read only when DeviceCode
 * asks for it through its callback. A unit whose block fails the check is passed over and the scan
 * goes on.
 */
#include "UsbIdentity.h"

#include <cstdlib>
#include <cstring>

#include "KeyValueText.h"
#include "chanlink.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

constexpr uint8_t kCmdReadMemory = 6;
constexpr uint8_t kCmdReadIdentity = 28;
constexpr uint8_t kCmdWriteIdentity = 31;
constexpr size_t kPacketBytes = 64;
constexpr size_t kIdentityBytes = 8;

constexpr uint16_t kInformationAddress = 0;
constexpr uint16_t kInformationBytes = 256;
constexpr uint16_t kSetupImageAddress = 256;

// Length and checksum words.
constexpr uint32_t kBlockOverhead = 8;

// Each byte is widened before its shift; promoted to int instead, a top byte of 0x80 or more would
// reach the sign bit. The bytes 10 01 00 00 (hex) give 0x110, or 272.
uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Address and count go out low byte first: address 256 becomes bytes 0 and 1. Bytes not set here
// stay zero.
std::array<uint8_t, 64> Packet(uint8_t code, uint16_t address, uint16_t count) {
    std::array<uint8_t, 64> packet{};
    packet[0] = code;
    packet[1] = static_cast<uint8_t>(address);
    packet[2] = static_cast<uint8_t>(address >> 8);
    packet[3] = static_cast<uint8_t>(count);
    packet[4] = static_cast<uint8_t>(count >> 8);
    if (code == kCmdReadMemory) {
        // The control-register shadows a memory read runs with.
        packet[5] = 7;
        packet[6] = 8;
        packet[7] = 1;
    }
    return packet;
}

int IntValue(const std::string& text) {
    return plat::AtoI(text.c_str());
}

}  // namespace

std::optional<std::string> ChecksummedBlockText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const uint32_t length = LittleEndian32(bytes.data());
    // The block must at least hold its length and its checksum.
    if (length < kBlockOverhead || length > bytes.size()) return std::nullopt;
    uint32_t sum = 0;
    // A block of length 20 has its sum taken over bytes 0 to 15, its text in bytes 4 to 15 and its
    // checksum in bytes 16 to 19.
    for (uint32_t i = 0; i < length - 4; ++i) sum += bytes[i];
    if (sum != LittleEndian32(bytes.data() + length - 4)) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes.data()) + 4, length - kBlockOverhead);
    // Cuts the text at its first NUL, so that padding before the checksum does not reach the key
    // search.
    text.resize(std::strlen(text.c_str()));
    return text;
}

UnitInformation ParseUnitInformation(const std::string& text) {
    UnitInformation unit;
    const auto serial = FindLineValue(text, "SerialNo", true);
    if (!serial) return unit;
    unit.serialNo = *serial;
    const auto epld = FindLineValue(text, "EPLDRev", false);
    if (!epld) return unit;
    unit.epldRev = *epld;
    int* numbers[] = {&unit.fifoSizeK, &unit.detectorType, &unit.numPix, &unit.newFifos};
    const char* keys[] = {"FifoSizeK", "DetectorType", "NumPix", "NewFIFOs"};
    // Without DetectorType, for example, NumPix and NewFIFOs stay 0 even if the block has them.
    for (size_t i = 0; i < 4; ++i) {
        const auto value = FindLineValue(text, keys[i], false);
        if (!value) break;
        *numbers[i] = IntValue(*value);
    }
    return unit;
}

uint16_t SetupImageBytes(int newFifos) {
    switch (newFifos) {
        case 5:
            return 32512;
        case 4:
            return 16128;
        case 3:
            return 65000;
        case 2:
            return 32767;
        default:
            return 16384;
    }
}

std::optional<uint16_t> DeviceCode(const UnitInformation& unit, const std::function<int()>& xdetTyp) {
    // Rounds down: 1024 pixels give 8 and 1000 give 7. A KTUSB1 unit with detector type 1 and 1024
    // pixels gets 0x408.
    const uint16_t blocks = static_cast<uint16_t>(static_cast<uint16_t>(unit.numPix) / 128);
    if (unit.epldRev.find("KTUSB1") != std::string::npos) {
        if (unit.detectorType == 1) return static_cast<uint16_t>(0x400 + blocks);
        // Only the low byte is added, which keeps the result within 0x300 to 0x3FF.
        return static_cast<uint16_t>(0x300 + (blocks & 0xFF));
    }
    if (unit.epldRev.find("CHILLUSB2") != std::string::npos) {
        return static_cast<uint16_t>((xdetTyp() == 1 ? 0x200 : 0x100) + blocks);
    }
    return std::nullopt;
}

std::optional<UsbUnitPipes> UsbUnitPipes::Open(int unitIndex) {
    const plat::HANDLE in = OpenUsbPipe("PIPE00", unitIndex, &kUsbInterfaceGuid);
    if (in == plat::INVALID_HANDLE_VALUE) return std::nullopt;
    const plat::HANDLE out = OpenUsbPipe("PIPE01", unitIndex, &kUsbInterfaceGuid);
    if (out == plat::INVALID_HANDLE_VALUE) {
        // No UsbUnitPipes owns this handle yet, so no destructor would close it.
        plat::CloseHandle(in);
        return std::nullopt;
    }
    return UsbUnitPipes(in, out);
}

UsbUnitPipes::UsbUnitPipes(UsbUnitPipes&& other) noexcept : in_(other.in_), out_(other.out_) {
    // Without this the moved-from object's destructor would close the pipes the new object uses.
    other.in_ = other.out_ = plat::INVALID_HANDLE_VALUE;
}

UsbUnitPipes::~UsbUnitPipes() {
    if (in_ != plat::INVALID_HANDLE_VALUE) plat::CloseHandle(in_);
    if (out_ != plat::INVALID_HANDLE_VALUE) plat::CloseHandle(out_);
}

bool UsbUnitPipes::Send(const std::array<uint8_t, 64>& packet) {
    plat::DWORD written = 0;
    return plat::WriteFile(out_, packet.data(), kPacketBytes, &written, nullptr) && written == kPacketBytes;
}

std::optional<std::vector<uint8_t>> UsbUnitPipes::ReadMemory(uint16_t address, uint16_t count) {
    if (!Send(Packet(kCmdReadMemory, address, count))) return std::nullopt;
    std::vector<uint8_t> bytes(count, 0);
    plat::DWORD read = 0;
    if (!plat::ReadFile(in_, bytes.data(), count, &read, nullptr) || read != count) return std::nullopt;
    return bytes;
}

std::optional<std::array<uint8_t, 8>> UsbUnitPipes::ReadIdentityRecord() {
    if (!Send(Packet(kCmdReadIdentity, 0, 0))) return std::nullopt;
    uint8_t answer[kPacketBytes] = {};
    plat::DWORD read = 0;
    // The answer is a full packet although only its first 8 bytes are kept; a shorter one counts
    // as a failure.
    if (!plat::ReadFile(in_, answer, kPacketBytes, &read, nullptr) || read != kPacketBytes)
        return std::nullopt;
    std::array<uint8_t, 8> record;
    std::memcpy(record.data(), answer, kIdentityBytes);
    return record;
}

bool UsbUnitPipes::WriteIdentityRecord(const std::array<uint8_t, 8>& record) {
    std::array<uint8_t, 64> packet = Packet(kCmdWriteIdentity, 0, 0);
    // The record starts at byte 8 of the packet, not directly after the count.
    std::memcpy(packet.data() + 8, record.data(), kIdentityBytes);
    return Send(packet);
}

bool UsbUnitPipes::WriteDeviceCode(uint16_t code) {
    // The record is read first so that the six bytes outside the code go back unchanged.
    std::optional<std::array<uint8_t, 8>> record = ReadIdentityRecord();
    if (!record) return false;
    (*record)[5] = static_cast<uint8_t>(code);
    (*record)[6] = static_cast<uint8_t>(code >> 8);
    if (!WriteIdentityRecord(*record)) return false;
    const std::optional<std::array<uint8_t, 8>> check = ReadIdentityRecord();
    return check && *check == *record;
}

int ScanUsbUnits(UsbSerialNumbers& serials) {
    int opened = 0;
    for (int i = 0; i < kMaxUsbUnits; ++i) {
        std::optional<UsbUnitPipes> pipes = UsbUnitPipes::Open(i);
        if (!pipes) break;
        ++opened;
        const std::optional<std::vector<uint8_t>> block =
            pipes->ReadMemory(kInformationAddress, kInformationBytes);
        const std::optional<std::string> text = block ? ChecksummedBlockText(*block) : std::nullopt;
        // The serial number at this index is not touched and the identity record is left as it is.
        if (!text) continue;
        const UnitInformation unit = ParseUnitInformation(*text);
        serials[i] = unit.serialNo;
        // Called inside DeviceCode, while `pipes` and `unit` still exist, so capturing by
        // reference holds. An image that cannot be read, fails its checksum or lacks XdetTyp
        // counts as 0, which leads to the 0x100 codes.
        const std::optional<uint16_t> code = DeviceCode(unit, [&] {
            const auto image = pipes->ReadMemory(kSetupImageAddress, SetupImageBytes(unit.newFifos));
            const auto setup = image ? ChecksummedBlockText(*image) : std::nullopt;
            const auto value = setup ? FindLineValue(*setup, "XdetTyp", false) : std::nullopt;
            return value ? IntValue(*value) : 0;
        });
        if (code && !pipes->WriteDeviceCode(*code)) {
            plat::MessageBox("Device ID Flash Write Failed.", "vrnsetup", plat::MB_OK);
        }
    }
    return opened;
}
