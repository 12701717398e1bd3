#include "vrn32/CommandPacket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "plat/Clock.h"
#include "plat/Handles.h"
#include "vrn32/FrameScaling.h"
#include "vrn32/UnitKind.h"
#include "vrn32/UsbFrameConversion.h"

namespace vrn32 {

namespace {

constexpr uint8_t kAddressBit16InB = 0x04;
// What a pipe of a unit that was unplugged answers every transfer with.
constexpr plat::DWORD kErrorDeviceNotConnected = 1167;

// Waits until the channel is ready for `events`, or fails once the reply time-out has passed on the clock in
// force. A clock that stands still still ends the wait after the same real time.
bool WaitForChannel(int socket, short events) {
    constexpr int kSliceMs = 10;
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    for (;;) {
        pollfd waitFor{socket, events, 0};
        const int ready = ::poll(&waitFor, 1, kSliceMs);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (clock.MonotonicMs() - start >= kNetworkReplyTimeoutMs ||
            std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(kNetworkReplyTimeoutMs))
            return false;
    }
}

// The channel may be non-blocking: a full send buffer is waited out, up to the time-out.
bool SendAll(int socket, const uint8_t* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitForChannel(socket, POLLOUT)) return false;
    }
    return true;
}

// Reads exactly length bytes; a peer that closes or stays silent past the time-out fails the read and sets
// `lost`: a reply that came later would be taken for the next command's, so the link is out of step for good.
bool ReceiveAll(int socket, uint8_t* data, size_t length, bool& lost) {
    size_t received = 0;
    while (received < length) {
        if (!WaitForChannel(socket, POLLIN)) {
            lost = true;
            return false;
        }
        const ssize_t n = ::recv(socket, data + received, length - received, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A peer that closes (0) or fails ends the exchange.
        lost = n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
        if (n <= 0) return false;
        received += static_cast<size_t>(n);
    }
    return true;
}

// A unit that is gone stays gone for this copy: its pipes are not asked again, so no step waits on it.
void NoteLostUnit(UnitState& unit) {
    if (plat::GetLastError() == kErrorDeviceNotConnected) unit.UnitLost = 1;
}

bool WriteChannel(UnitState& unit, const uint8_t* data, size_t length) {
    const plat::HANDLE channel = unit.ChannelHandles[kCommandChannel];
    if (channel == -1 || unit.UnitLost) return false;
    if (unit.IsNetworkUnit) {
        if (SendAll(static_cast<int>(channel), data, length)) return true;
        if (errno == EPIPE || errno == ECONNRESET) unit.UnitLost = 1;
        return false;
    }
    plat::DWORD done = 0;
    if (plat::WriteFile(channel, data, static_cast<plat::DWORD>(length), &done, nullptr))
        return done == length;
    NoteLostUnit(unit);
    return false;
}

// A short reply is a failure even when the read itself succeeded.
bool ReadChannel(UnitState& unit, int slot, uint8_t* data, size_t length) {
    const plat::HANDLE channel = unit.ChannelHandles[slot];
    if (channel == -1 || unit.UnitLost) return false;
    if (unit.IsNetworkUnit) {
        bool lost = false;
        if (ReceiveAll(static_cast<int>(channel), data, length, lost)) return true;
        if (lost) unit.UnitLost = 1;
        return false;
    }
    plat::DWORD done = 0;
    if (plat::ReadFile(channel, data, static_cast<plat::DWORD>(length), &done, nullptr))
        return done == length;
    NoteLostUnit(unit);
    return false;
}

void SetAddressBit16(UnitState& unit, int32_t address) {
    if (address & 0x10000) {
        unit.SAMode2 = static_cast<uint8_t>(unit.SAMode2 | kAddressBit16InB);
    } else {
        unit.SAMode2 = static_cast<uint8_t>(unit.SAMode2 & ~kAddressBit16InB);
    }
}

}  // namespace

DeviceCommandPacket BuildCommandPacket(uint8_t code, uint16_t address, uint16_t count, uint8_t shadowA,
                                       uint8_t shadowB, uint8_t shadowC, bool network) {
    DeviceCommandPacket packet{};
    packet[0] = code;
    // The network module takes its words in network order.
    auto put = [&](size_t offset, uint16_t value) {
        packet[offset + (network ? 1 : 0)] = static_cast<uint8_t>(value & 0xFF);
        packet[offset + (network ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
    };
    put(1, address);
    put(3, count);
    packet[5] = shadowA;
    packet[6] = shadowB;
    packet[7] = shadowC;
    return packet;
}

uint32_t ReplyLength(uint8_t code, uint16_t count) {
    switch (code) {
        case kCmdReadFrameWords:
        case kCmdReadFrameBytePairs:
            return 2u * count;
        case kCmdReadDeviceMemory:
            return count;
        case kCmdWriteDeviceBlock:
            return 0;
        default:
            return kPacketBytes;
    }
}

uint32_t SendDeviceCommand(UnitState& unit, uint8_t code, uint16_t address, uint16_t count, uint8_t* buffer,
                           size_t bufferBytes) {
    std::lock_guard exchange(unit.ChannelLock);
    const DeviceCommandPacket header =
        BuildCommandPacket(code, address, count, unit.SAMode, unit.SAMode2, unit.SAMode3, unit.IsNetworkUnit != 0);
    if (code == kCmdWriteDeviceBlock) {
        const size_t length = kPacketBytes + count;
        if (!buffer || bufferBytes < length) return 0;
        std::memcpy(buffer, header.data(), 8);
        return WriteChannel(unit, buffer, length) ? static_cast<uint32_t>(length) : 0;
    }
    if (!WriteChannel(unit, header.data(), header.size())) return 0;
    if (!buffer) return kPacketBytes;
    const uint32_t reply = ReplyLength(code, count);
    if (reply > bufferBytes) return 0;
    std::memset(buffer, 0, reply);
    return ReadChannel(unit, kReplyChannel, buffer, reply) ? reply : 0;
}

int SendShortCommand(UnitState& unit, uint8_t code, uint16_t argument) {
    return SendDeviceCommand(unit, code, argument, 0, nullptr, 0) != 0 ? 1 : 0;
}

std::optional<uint16_t> TryReadRegisterCommand(UnitState& unit, uint16_t port) {
    uint8_t reply[kPacketBytes];
    if (SendDeviceCommand(unit, kCmdReadRegister, port, 0, reply, sizeof reply) == 0) return std::nullopt;
    return static_cast<uint16_t>(reply[0] + 256 * reply[1]);
}

uint16_t ReadRegisterCommand(UnitState& unit, uint16_t port) {
    return TryReadRegisterCommand(unit, port).value_or(0);
}

int WriteRegisterCommand(UnitState& unit, uint16_t port, uint16_t value) {
    return SendDeviceCommand(unit, kCmdWriteRegister, port, value, nullptr, 0) != 0 ? 1 : 0;
}

uint32_t ReadDeviceBytes(UnitState& unit, int32_t address, uint16_t count, uint8_t* buffer, size_t bufferBytes) {
    // The address bit travels in the mode byte of this very packet: no other exchange may come between.
    std::lock_guard exchange(unit.ChannelLock);
    SetAddressBit16(unit, address);
    return SendDeviceCommand(unit, kCmdReadDeviceMemory, static_cast<uint16_t>(address & 0xFFFF), count, buffer,
                             bufferBytes);
}

int WriteDeviceBlock(UnitState& unit, int32_t address, uint32_t length, const uint8_t* data) {
    uint8_t* block = unit.Arrays.BlockTransferBuffer.get();
    const uint64_t rounded = (uint64_t(length) + 63) / 64 * 64;
    if (!block || !data || rounded > kBlockTransferBufferBytes - kPacketBytes || rounded > 0xFFFF) return 0;
    SetAddressBit16(unit, address);
    std::memcpy(block + kPacketBytes, data, length);
    // The rounding bytes come from beyond the caller's data: send zeros rather than read past it.
    std::memset(block + kPacketBytes + length, 0, rounded - length);
    return static_cast<int>(SendDeviceCommand(unit, kCmdWriteDeviceBlock, static_cast<uint16_t>(address & 0xFFFF),
                                              static_cast<uint16_t>(rounded), block, kPacketBytes + rounded));
}

uint32_t ReadMuxAdcRemote(UnitState& unit, uint16_t address, uint16_t count, uint8_t* buffer64) {
    return SendDeviceCommand(unit, kCmdReadMuxAdc, address, count, buffer64, buffer64 ? kPacketBytes : 0);
}

int GetUsbCounters(UnitState& unit, uint32_t* out) {
    DeviceCommandPacket packet{};
    packet[0] = kCmdReadCounters;
    std::lock_guard exchange(unit.ChannelLock);
    if (!WriteChannel(unit, packet.data(), packet.size())) return 0;
    uint8_t reply[kPacketBytes];
    if (!ReadChannel(unit, kReplyChannel, reply, sizeof reply)) return 0;
    if (out) {
        out[0] = reply[0] * 256u + reply[1];
        out[1] = reply[2] * 256u + reply[3];
    }
    return 1;
}

uint32_t WriteBootFlash(UnitState& unit, const uint8_t* data8) {
    if (!data8) return 0xFFFFFFFFu;
    DeviceCommandPacket packet{};
    packet[0] = kCmdWriteBootFlash;
    packet[5] = unit.SAMode;
    packet[6] = unit.SAMode2;
    packet[7] = unit.SAMode3;
    std::memcpy(packet.data() + 8, data8, 8);
    std::lock_guard exchange(unit.ChannelLock);
    return WriteChannel(unit, packet.data(), packet.size()) ? static_cast<uint32_t>(kPacketBytes) : 0xFFFFFFFFu;
}

uint32_t ReadBootFlash(UnitState& unit, uint8_t* buffer64) {
    if (!buffer64) return 0;
    std::lock_guard exchange(unit.ChannelLock);
    if (!SendShortCommand(unit, kCmdReadBootFlash, 0)) return 0;
    return ReadChannel(unit, kReplyChannel, buffer64, kPacketBytes) ? static_cast<uint32_t>(kPacketBytes) : 0;
}

int ReadDataPipe(UnitState& unit, uint32_t words, uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = 2ull * words;
    if (!buffer || bytes > bufferBytes || bytes > 0x7FFFFFFF) return -1;
    return ReadChannel(unit, kDataChannel, buffer, bytes) ? static_cast<int>(bytes) : -1;
}

bool PlanUsbFrameRead(UnitState& unit, UsbFrameRead& read) {
    const int numPix = unit.NumPix;
    if (unit.NoBoard || numPix <= 0 || numPix > kArrayElements - 2) return false;
    unit.ReadoutHeld = 0;

    read.highSpeed = IsHighSpeedUnit(unit);
    bool single;
    if (read.highSpeed) {
        single = !unit.DisplayBufferLoad && !unit.DisplayBufferAvg;
    } else {
        single = (unit.SingleFrameRead && !unit.MultiFrameRead) || !unit.BoardTimed;
    }
    int frames = single ? 1 : static_cast<uint16_t>(static_cast<int>(unit.Buffer_Cap + 0.05f));

    int replyBytesPerPixel = 2;
    if (unit.DetectorFamily == 4) {
        read.code = kCmdReadFrameWords;
        read.port = static_cast<uint16_t>(unit.BoardBase + 7);
        replyBytesPerPixel = 4;
    } else if (!unit.io16) {
        read.code = kCmdReadFrameBytePairs;
        read.port = static_cast<uint16_t>(unit.BoardBase + 8);
        // The byte-pair command pads its reply to twice the frame; the data pipe carries bare frames, and a
        // doubled read there would wait for a second frame that a software-triggered unit never makes.
        replyBytesPerPixel = read.highSpeed ? 2 : 4;
    } else {
        read.code = kCmdReadFrameWords;
        read.port = unit.BoardBase;
    }
    // Frames per read fit the transfer buffer, the 16-bit count field and the frame buffer.
    const int wordsPerFrame = WordsSentPerFrame(unit) * replyBytesPerPixel / 2;
    frames = std::min<int>(frames, kTransferBufferBytes / (size_t(wordsPerFrame) * 2));
    frames = std::min<int>(frames, 0xFFFF / wordsPerFrame);
    frames = std::min<int>(frames, static_cast<int>(kFifoBufferBytes / (size_t(numPix) * 2)));
    if (frames < 1) return false;
    read.frames = frames;
    read.words = static_cast<uint32_t>(wordsPerFrame) * frames;
    return true;
}

bool TransferUsbFrames(UnitState& unit, const UsbFrameRead& read, uint8_t* buffer, size_t bufferBytes) {
    uint32_t received;
    if (read.highSpeed) {
        const int n = ReadDataPipe(unit, read.words, buffer, bufferBytes);
        received = n < 0 ? 0 : static_cast<uint32_t>(n);
    } else {
        received =
            SendDeviceCommand(unit, read.code, read.port, static_cast<uint16_t>(read.words), buffer, bufferBytes);
    }
    return received == 2 * read.words;
}

uint32_t ReadUsbFrame(UnitState& unit) {
    UsbFrameRead read;
    if (!unit.Arrays.TransferBuffer || !PlanUsbFrameRead(unit, read)) return 0;
    uint8_t* transfer = unit.Arrays.TransferBuffer.get();
    if (!TransferUsbFrames(unit, read, transfer, kTransferBufferBytes)) return 0;
    return ConvertUsbTransfer(unit, read.frames, transfer);
}

}  // namespace vrn32
