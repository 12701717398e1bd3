#pragma once
// An EZ-USB core (AN21xx or FX2) as a firmware loader meets it. It enumerates with the identity of its boot
// record, or with the chip's own when it has none; its 8051 sits in reset until the host lets it run through
// the CPU control register; request 0xA0 writes internal memory in silicon, whatever runs. The simulated 8051
// does not execute code: when it is let run it recognises the program by the header at the target of the
// reset vector's jump (see README), and the program decides what else the core answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class EzUsbKind { An21xx, Fx2 };

// One loader target, as `[EzUsb%d]` of units.ini describes it.
struct EzUsbConfig {
    EzUsbKind kind = EzUsbKind::Fx2;
    // Identity of the boot record; with none configured the chip's own vendor and product.
    std::optional<uint16_t> vendor;
    std::optional<uint16_t> product;
    uint16_t release = 0x0001;
    uint32_t arriveMs = 0;             // unit time after the bus came up at which it enumerates
    int loaderAnswer = 1;              // the loader program's answer to 0xAD; -1: it stalls the request
    uint32_t vanishAfterRequests = 0;  // unplugged after this many vendor requests; 0: never
};

enum class UsbResult { Ok, Stall, NoDevice };

using UsbDeviceDescriptor = std::array<uint8_t, 18>;

// The program header the simulated 8051 looks for at the reset vector's jump target.
constexpr uint8_t kLjmpOpcode = 0x02;
constexpr uint8_t kProgramLoader = 0x01;  // serves 0xA3 and answers 0xAD
constexpr uint8_t kProgramFirmware =
    0x02;  // followed by the address of its device descriptor, low byte first

class EzUsbCore {
  public:
    static constexpr uint16_t kInternalBytes = 0x1B40;  // 0x0000-0x1B3F; external memory above
    static constexpr uint16_t kAn21xxCpuCs = 0x7F92;
    static constexpr uint16_t kFx2CpuCs = 0xE600;
    static constexpr uint8_t kRequestInternal = 0xA0;
    static constexpr uint8_t kRequestExternal = 0xA3;
    static constexpr uint8_t kRequestAnswer = 0xAD;

    enum class State {
        Reset,     // 8051 held in reset (as it powers up with no firmware)
        Loader,    // the loader program runs
        Firmware,  // instrument firmware runs
        Lost,      // let run with no program it recognises: it answers nothing beyond silicon
    };

    // One vendor request as the core saw it, for tests that check the order of a download.
    struct Transfer {
        uint8_t request = 0;
        uint16_t value = 0;
        bool in = false;
        std::vector<uint8_t> data;  // bytes written, or answered
        UsbResult result = UsbResult::Ok;
    };

    explicit EzUsbCore(const EzUsbConfig& config);

    const EzUsbConfig& Config() const { return config_; }
    // The descriptor it enumerates with at power-up.
    UsbDeviceDescriptor BootDescriptor() const;

    UsbResult VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data);
    UsbResult VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got);

    // The descriptor the firmware just started asks to enumerate again with; taken once.
    std::optional<UsbDeviceDescriptor> TakeRenumeration();

    State state() const { return state_; }
    uint8_t Peek(uint16_t address) const { return memory_[address]; }
    const std::vector<Transfer>& Log() const { return log_; }

  private:
    UsbResult WriteInternal(uint16_t address, std::span<const uint8_t> data);
    void Run();
    uint16_t CpuCs() const { return config_.kind == EzUsbKind::Fx2 ? kFx2CpuCs : kAn21xxCpuCs; }
    uint16_t OtherCpuCs() const { return config_.kind == EzUsbKind::Fx2 ? kAn21xxCpuCs : kFx2CpuCs; }

    EzUsbConfig config_;
    State state_ = State::Reset;
    std::vector<uint8_t> memory_;  // the 64 KiB address space: internal memory, then external memory
    std::optional<UsbDeviceDescriptor> renumeration_;
    std::vector<Transfer> log_;
};

// Reads the `[EzUsb0]`, `[EzUsb1]` ... sections of the units description below `home` (until the first
// missing number). Bad numbers keep the default.
std::vector<EzUsbConfig> LoadEzUsbConfig(const std::string& home);

}  // namespace sim
