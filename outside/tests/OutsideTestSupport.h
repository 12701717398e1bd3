/*
 * Builds 64-byte command packets and exchanges them with a USB unit over two pipes, one carrying
 * commands out and the other bringing replies back. A test opens a client for a unit number,
 * checks that both pipes opened, then sends a packet and reads a reply of the size it expects. The
 * register helpers are short forms of that: a write puts its value in the packet's count field,
 * and a read takes the first two bytes of a 64-byte reply.
 */
#pragma once
// A test client of the stand-ins: a fresh home with a units description, and 64-byte command packets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../sim/tests/FrameReader.h"
#include "../../sim/tests/SimTestSupport.h"
#include "chanlink.h"
#include "plat/Handles.h"

namespace outside::testing {

// The address and count go low byte first, so address 0x0309 is sent as 09 03; with network set it
// goes as 03 09, and the count turns round with it.
inline std::vector<uint8_t> Packet(uint8_t code, uint16_t address, uint16_t count, uint8_t a = 0x80,
                                   uint8_t b = 0x03, uint8_t c = 0x01, bool network = false) {
    std::vector<uint8_t> p(64, 0);
    p[0] = code;
    uint8_t addr[2] = {uint8_t(address), uint8_t(address >> 8)};
    uint8_t cnt[2] = {uint8_t(count), uint8_t(count >> 8)};
    if (network) std::swap(addr[0], addr[1]), std::swap(cnt[0], cnt[1]);
    p[1] = addr[0], p[2] = addr[1], p[3] = cnt[0], p[4] = cnt[1];
    p[5] = a, p[6] = b, p[7] = c;
    return p;
}

// Talks to a USB unit through its chanlink pipes.
class UsbClient {
  public:
    explicit UsbClient(int unit = 0) {
        reply_ = OpenUsbPipe("PIPE00", unit, &kUsbInterfaceGuid);
        command_ = OpenUsbPipe("PIPE01", unit, &kUsbInterfaceGuid);
    }
    ~UsbClient() {
        plat::CloseHandle(reply_);
        plat::CloseHandle(command_);
    }
    bool Open() const {
        return reply_ != plat::INVALID_HANDLE_VALUE && command_ != plat::INVALID_HANDLE_VALUE;
    }
    bool Send(const std::vector<uint8_t>& p) {
        plat::DWORD done = 0;
        return plat::WriteFile(command_, p.data(), plat::DWORD(p.size()), &done, nullptr) && done == p.size();
    }
    std::optional<std::vector<uint8_t>> Read(size_t count) {
        std::vector<uint8_t> r(count);
        plat::DWORD done = 0;
        // A short reply counts as a failure, so a returned vector is full.
        if (!plat::ReadFile(reply_, r.data(), plat::DWORD(count), &done, nullptr) || done != count)
            return std::nullopt;
        return r;
    }
    std::optional<std::vector<uint8_t>> Exchange(const std::vector<uint8_t>& p, size_t reply) {
        if (!Send(p)) return std::nullopt;
        return Read(reply);
    }
    // Register access over commands 2 and 4, as the driver's USB register path does.
    void WriteRegister(uint16_t port, uint8_t v, uint8_t a = 0x80) { Send(Packet(4, port, v, a)); }
    // A failed exchange gives 0, the same as a register that holds 0.
    uint16_t ReadRegister(uint16_t port, uint8_t a = 0x80) {
        auto r = Exchange(Packet(2, port, 0, a), 64);
        return r ? uint16_t((*r)[0] | (*r)[1] << 8) : 0;
    }

    plat::HANDLE reply_;
    plat::HANDLE command_;
};

}  // namespace outside::testing
