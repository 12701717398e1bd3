/*
 * Models a USB microcontroller as its host sees it through vendor requests: hold the CPU in reset,
 * write code, release it. On release Run follows the jump at address 0 to a marker byte that
 * decides between loader, firmware and a lost program. A running loader opens external memory for
 * writes, while firmware provides a new device descriptor that the bus collects through
 * TakeRenumeration. Each request is logged with its result, stalled ones included. LoadEzUsbConfig
 * reads the units that the bus creates cores for.
 */
#include "sim/EzUsbCore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "plat/Profile.h"
#include "sim/UnitConfig.h"

namespace sim {

namespace {

constexpr size_t kAddressSpace = 0x10000;
constexpr uint8_t kCpuResetBit = 0x01;
constexpr uint8_t kDescriptorLength = 18;
constexpr uint8_t kDeviceDescriptorType = 1;

// The chips' own identities, used when no boot record names the unit.
constexpr uint16_t kFx2Vendor = 0x04B4, kFx2Product = 0x8613;
constexpr uint16_t kAn21xxVendor = 0x0547, kAn21xxProduct = 0x2131;

bool ValidDescriptor(const uint8_t* d) {
    // Checks only the two fixed leading bytes; the vendor, product and other fields pass with
    // whatever values they hold.
    return d[0] == kDescriptorLength && d[1] == kDeviceDescriptorType;
}

}  // namespace

EzUsbCore::EzUsbCore(const EzUsbConfig& config) : config_(config), memory_(kAddressSpace, 0) {}

UsbDeviceDescriptor EzUsbCore::BootDescriptor() const {
    const bool fx2 = config_.kind == EzUsbKind::Fx2;
    const uint16_t vendor = config_.vendor.value_or(fx2 ? kFx2Vendor : kAn21xxVendor);
    const uint16_t product = config_.product.value_or(fx2 ? kFx2Product : kAn21xxProduct);
    const uint16_t usb = fx2 ? 0x0200 : 0x0110;
    // Field order of the standard USB device descriptor, with 16-bit fields low byte first: 0x0110
    // is stored as 0x10, 0x01.
    return {kDescriptorLength,
            kDeviceDescriptorType,
            uint8_t(usb),
            uint8_t(usb >> 8),
            0xFF,
            0xFF,
            0xFF,
            64,
            uint8_t(vendor),
            uint8_t(vendor >> 8),
            uint8_t(product),
            uint8_t(product >> 8),
            uint8_t(config_.release),
            uint8_t(config_.release >> 8),
            0,
            0,
            0,
            1};
}

UsbResult EzUsbCore::VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) {
    // Stands unless a branch accepts the request, so unknown requests and external writes without
    // a running loader stall.
    UsbResult result = UsbResult::Stall;
    if (request == kRequestInternal) {
        result = WriteInternal(value, data);
    } else if (request == kRequestExternal && state_ == State::Loader) {
        // The loader program writes external memory only, and nothing past the end of the address space.
        if (value >= kInternalBytes && size_t(value) + data.size() <= kAddressSpace) {
            std::copy(data.begin(), data.end(), memory_.begin() + value);
            result = UsbResult::Ok;
        }
    }
    log_.push_back({request, value, false, {data.begin(), data.end()}, result});
    return result;
}

UsbResult EzUsbCore::WriteInternal(uint16_t address, std::span<const uint8_t> data) {
    // Only a one-byte write counts as register access; a longer one starting at this address falls
    // through to the memory rules below.
    if (address == CpuCs() && data.size() == 1) {
        // Setting the bit stops the CPU from any state. Clearing it starts a program only from
        // Reset, so a repeated release does not restart a running loader. Memory survives the
        // reset, so what a loader wrote externally is there for the firmware started next.
        const bool hold = data[0] & kCpuResetBit;
        if (hold)
            state_ = State::Reset;
        else if (state_ == State::Reset)
            Run();
        return UsbResult::Ok;
    }
    // The other core's control register is no register here; the silicon takes the byte and ignores it.
    if (address == OtherCpuCs() && data.size() == 1) return UsbResult::Ok;
    // Code is written only under a held CPU, and only inside internal memory.
    if (state_ != State::Reset || size_t(address) + data.size() > kInternalBytes) return UsbResult::Stall;
    std::copy(data.begin(), data.end(), memory_.begin() + address);
    return UsbResult::Ok;
}

void EzUsbCore::Run() {
    // Assumed first, so each failed check below leaves the core lost; a new reset gets it out
    // again.
    state_ = State::Lost;
    if (memory_[0] != kLjmpOpcode) return;
    const uint16_t entry = uint16_t(memory_[1] << 8 | memory_[2]);  // LJMP takes the high byte first
    // Three bytes are needed at the entry point: the marker and a two-byte descriptor address. The
    // loader is held to this as well, though it uses only the marker.
    if (entry + 3u > kInternalBytes) return;
    const uint8_t program = memory_[entry];
    if (program == kProgramLoader) {
        state_ = State::Loader;
    } else if (program == kProgramFirmware) {
        // Low byte first, unlike the jump target: bytes 0x00, 0x80 mean 0x8000. The descriptor may
        // lie in external memory, hence the check against the whole address space.
        const uint16_t at = uint16_t(memory_[entry + 1] | memory_[entry + 2] << 8);
        if (size_t(at) + kDescriptorLength > kAddressSpace || !ValidDescriptor(&memory_[at])) return;
        state_ = State::Firmware;
        UsbDeviceDescriptor d;
        std::copy_n(memory_.begin() + at, kDescriptorLength, d.begin());
        renumeration_ = d;
    }
}

UsbResult EzUsbCore::VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got) {
    got = 0;
    UsbResult result = UsbResult::Stall;
    // A negative loaderAnswer makes a loader that never answers: the request stalls as if no
    // loader ran.
    if (request == kRequestAnswer && state_ == State::Loader && config_.loaderAnswer >= 0 && !data.empty()) {
        data[0] = uint8_t(config_.loaderAnswer);
        got = 1;
        result = UsbResult::Ok;
    }
    log_.push_back({request, value, true, {data.begin(), data.begin() + got}, result});
    return result;
}

std::optional<UsbDeviceDescriptor> EzUsbCore::TakeRenumeration() {
    auto d = renumeration_;
    // Cleared on reading, so each start of the firmware causes one renumeration at most.
    renumeration_.reset();
    return d;
}

std::vector<EzUsbConfig> LoadEzUsbConfig(const std::string& home) {
    const std::string file = UnitsFilePath(home);
    // Leaves out untouched when the value is missing, has trailing characters or does not fit, so
    // the default stays. For an optional field the range is that of the uint16_t inside: 65535 is
    // taken, 65536 ignored. Base 0 also means that 010 reads as 8.
    auto number = [&](const std::string& section, const char* key, auto& out) {
        auto text = plat::ReadProfileValue(file, section, key);
        if (!text) return;
        char* end = nullptr;
        long long v = std::strtoll(text->c_str(), &end, 0);  // 0x3A6C and 14956 both read
        using T = std::remove_reference_t<decltype(out)>;
        using V = std::conditional_t<std::is_same_v<T, std::optional<uint16_t>>, uint16_t, T>;
        if (end == text->c_str() || *end != '\0') return;
        if (v < (long long)std::numeric_limits<V>::min() || v > (long long)std::numeric_limits<V>::max())
            return;
        out = V(v);
    };
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return t;
    };
    std::vector<std::string> sections;
    for (const std::string& name : plat::ProfileSectionNames(file)) sections.push_back(lower(name));
    std::vector<EzUsbConfig> units;
    for (int i = 0;; ++i) {
        const std::string section = "EzUsb" + std::to_string(i);
        // Sections must be numbered from 0 without a gap: with EzUsb0 and EzUsb2 only the first is
        // read. Case does not matter.
        if (std::find(sections.begin(), sections.end(), lower(section)) == sections.end()) break;
        EzUsbConfig c;
        if (auto core = plat::ReadProfileValue(file, section, "Core")) {
            // Other spellings, like a missing key, keep the default kind.
            if (lower(*core) == "an21xx") c.kind = EzUsbKind::An21xx;
        }
        number(section, "Vendor", c.vendor);
        number(section, "Product", c.product);
        number(section, "Release", c.release);
        number(section, "ArriveMs", c.arriveMs);
        number(section, "LoaderAnswer", c.loaderAnswer);
        number(section, "VanishAfter", c.vanishAfterRequests);
        // An answer must fit one byte, so larger values become 1; negative ones pass through and
        // mean no answer.
        if (c.loaderAnswer > 0xFF) c.loaderAnswer = 1;
        units.push_back(c);
    }
    return units;
}

}  // namespace sim
