// Fuzz target of the reply packets and frames a USB unit sends, as the driver parses them: a pipe object
// registered where the channel link's pipes stand answers every read from the input. The first four bytes
// choose the unit (detector family, pixel count, word or byte-pair transfers, frame averaging and
// interleaving, network link); then each read takes a control byte (fail, short reply, whole reply) and its
// bytes. Over a network link the replies come from a socket pair instead.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plat/Clock.h"
#include "plat/Handles.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/FlashIdentity.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/UnitSerial.h"
#include "vrn32/UnitState.h"

namespace {

class ReplyPipe : public plat::HandleObject {
  public:
    ReplyPipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Read(void* buffer, plat::DWORD count, plat::DWORD* done) override {
        if (done) *done = 0;
        if (at_ >= size_) return Fail();
        const uint8_t control = data_[at_++];
        if (control == 0xFF) return Fail();
        plat::DWORD n = count;
        if (control & 1) n = std::min<plat::DWORD>(count, at_ < size_ ? data_[at_++] : 0);
        n = std::min<plat::DWORD>(n, plat::DWORD(size_ - at_));
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        if (done) *done = n;
        return true;
    }
    bool Write(const void*, plat::DWORD count, plat::DWORD* done) override {
        if (done) *done = count;
        return true;
    }

  private:
    static bool Fail() {
        plat::SetLastError(plat::ERROR_TIMEOUT);
        return false;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Exchange(vrn32::UnitState& unit) {
    uint8_t reply[vrn32::kPacketBytes];
    vrn32::ReadRegisterCommand(unit, 0x300);
    vrn32::ReadDeviceBytes(unit, 0x10000, 64, reply, sizeof reply);
    vrn32::ReadMuxAdcRemote(unit, 0, 8, reply);
    uint32_t counters[2];
    vrn32::GetUsbCounters(unit, counters);
    vrn32::ReadBootFlash(unit, reply);
    vrn32::ReadUnitSerialForSearch(unit);
    char serial[61] = {}, revision[61] = {};
    int32_t fifo = 0, detector = 0;
    vrn32::ReadFlashIdentity(unit, serial, revision, &fifo, &detector);
    vrn32::ReadMuxTemperature(unit);
    for (int i = 0; i < 3; ++i) vrn32::ReadUsbFrame(unit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plat::ManualClock clock;
    static plat::ScopedClock useIt(clock);
    // The unit's arrays are large: allocated once, the settings the input chooses are set every time.
    static std::unique_ptr<vrn32::UnitState> unit = [] {
        auto u = std::make_unique<vrn32::UnitState>();
        if (!vrn32::AllocateUnitArrays(*u)) std::abort();
        return u;
    }();
    if (size < 4) return 0;
    const vrn32::UnitState fresh;
    unit->SAMode = fresh.SAMode, unit->SAMode2 = fresh.SAMode2, unit->SAMode3 = fresh.SAMode3;
    unit->ReadoutHeld = 0;
    static const int kPixels[] = {1, 64, 256, 1024, 2048, vrn32::kNumPixAtLoad};
    unit->IsUsbUnit = 1;
    unit->DetectorFamily = data[0] % 6;
    unit->NumPix = kPixels[(data[0] >> 3) % std::size(kPixels)];
    unit->io16 = data[1] & 1;
    unit->BoardTimed = (data[1] >> 1) & 1;
    unit->SingleFrameRead = (data[1] >> 2) & 1;
    unit->AverageFrames = (data[1] >> 3) & 1;
    unit->DisplayBufferLoad = (data[1] >> 4) & 1;
    unit->InterleaveOddEven = (data[1] >> 5) & 1;
    unit->Buffer_Cap = float(data[2] % 64);
    const bool network = data[3] & 1;
    data += 4;
    size -= 4;
    if (network) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        // Replies beyond what the socket buffers hold are not needed: the exchanges end long before.
        const size_t n = std::min<size_t>(size, 64 * 1024);
        if (n && write(pair[1], data, n) < 0) std::abort();
        shutdown(pair[1], SHUT_WR);
        unit->IsNetworkUnit = 1;
        unit->ChannelHandles = {pair[0], pair[0], -1};
        Exchange(*unit);
        close(pair[0]);
        close(pair[1]);
    } else {
        const plat::HANDLE pipe = plat::RegisterHandle(std::make_shared<ReplyPipe>(data, size));
        unit->ChannelHandles = {pipe, pipe, -1};
        Exchange(*unit);
        plat::CloseHandle(pipe);
    }
    unit->ChannelHandles = {-1, -1, -1};
    unit->IsNetworkUnit = 0;
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzDriver.h"
#include "FuzzMutator.h"

namespace {

// Whole replies of the lengths each command is answered with, and frames of a simulated-light pattern: a
// unit information block for the identity reads, then frames filling the frame reads.
plat::testing::FuzzInput Session(uint8_t unitByte, uint8_t modeByte, int numPix, int wordBytes) {
    plat::testing::FuzzInput d = {unitByte, modeByte, 1, 0};
    auto reply = [&d](const std::vector<uint8_t>& bytes) {
        d.push_back(0);
        d.insert(d.end(), bytes.begin(), bytes.end());
    };
    std::vector<uint8_t> packet(64, 0);
    packet[0] = 0x34, packet[1] = 0x12;
    reply(packet);                       // register
    reply(std::vector<uint8_t>(64, 7));  // device memory
    reply(std::vector<uint8_t>(64, 3));  // mux ADC
    reply(std::vector<uint8_t>(64, 0));  // counters
    reply(std::vector<uint8_t>(64, 0xA5));
    std::vector<uint8_t> block(256, 0);
    const std::string text = "SerialNo=U77\r\nEPLDRev=QZ39990514\r\nNewFIFOs=3\r\nFifoSizeK=32\r\nDetectorType=2\r\n";
    const uint32_t length = 256;
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, text.data(), text.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < 252; ++i) sum += block[i];
    std::memcpy(block.data() + 252, &sum, 4);
    for (int i = 0; i < 4; ++i) reply(std::vector<uint8_t>(block.begin() + 64 * i, block.begin() + 64 * (i + 1)));
    std::vector<uint8_t> frame(size_t(numPix) * wordBytes);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + 3);
    for (int f = 0; f < 3; ++f) reply(frame);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<plat::testing::FuzzInput> seeds = {
        Session(uint8_t(3 << 3 | 2), 0x05, 1024, 2),  // family 2, 1024 pixels, words, single frames
        Session(uint8_t(1 << 3 | 0), 0x04, 64, 4),    // family 0, 64 pixels, byte pairs
        Session(uint8_t(2 << 3 | 4), 0x05, 256, 4),   // family 4, records of 4 bytes
        Session(uint8_t(3 << 3 | 1), 0x29, 1024, 2),  // family 1, interleaved, averaged
    };
    plat::testing::FuzzInput network = seeds[0];
    network[3] = 1;
    seeds.push_back(network);
    return plat::testing::RunFuzzDriver(argc, argv, seeds, plat::testing::MakeMutator(), 4000, 20261212);
}
#endif
