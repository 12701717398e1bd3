#pragma once
// The 64-byte command packets of USB and USB-over-Ethernet units and the transport that carries them.
#include <optional>
#include <array>
#include <cstddef>
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr size_t kPacketBytes = 64;
using DeviceCommandPacket = std::array<uint8_t, kPacketBytes>;

// Command codes the driver sends.
enum DeviceCommandCode : uint8_t {
    kCmdReadRegister = 2,
    kCmdCoolerSetPoint = 3,
    kCmdWriteRegister = 4,
    kCmdReadFrameWords = 5,
    kCmdReadDeviceMemory = 6,
    kCmdReadMuxAdc = 8,
    kCmdReadFrameBytePairs = 9,
    kCmdProgrammableGain = 13,
    kCmdKtDacWord = 14,
    kCmdSkipPacket = 16,
    kCmdReadCounters = 17,
    kCmdWriteDeviceBlock = 20,
    kCmdProbeCommand = 21,
    kCmdFanOnTemperature = 22,
    kCmdFanHysteresis = 23,
    kCmdFanConfiguration = 24,
    kCmdOpticSwitch2 = 25,
    kCmdProbeReference = 26,
    kCmdHighSpeedDacWord = 27,
    kCmdReadBootFlash = 28,
    kCmdSoftwareTrigger = 29,
    kCmdRetrigger = 30,
    kCmdWriteBootFlash = 31,
    kCmdStreamMode = 32,
    kCmdNetworkBenchmark = 128,
};

// Slots of ChannelHandles.
constexpr int kReplyChannel = 0;
constexpr int kCommandChannel = 1;
constexpr int kDataChannel = 2;

// A reply that does not arrive within this time (on the clock in force) fails the exchange on the network
// link, and the unit counts as lost.
constexpr int kNetworkReplyTimeoutMs = 2000;

// Packet header: USB little-endian, network big-endian for the address and count fields; shadows A, B, C.
DeviceCommandPacket BuildCommandPacket(uint8_t code, uint16_t address, uint16_t count, uint8_t shadowA,
                                       uint8_t shadowB, uint8_t shadowC, bool network);
// Bytes the unit answers a command with (0 for command 20).
uint32_t ReplyLength(uint8_t code, uint16_t count);

// Sends one packet and reads its reply into buffer (bufferBytes long). Returns the bytes received, or the
// bytes sent when no reply is read; 0 on failure (also when the reply would not fit the buffer).
// Command 20: buffer holds the 64-byte header area followed by count data bytes.
uint32_t SendDeviceCommand(UnitState& unit, uint8_t code, uint16_t address, uint16_t count, uint8_t* buffer,
                           size_t bufferBytes);
// 1 when something was sent, else 0.
int SendShortCommand(UnitState& unit, uint8_t code, uint16_t argument);
// Command 2; nothing when the exchange failed, which a register value of 0 cannot be told from.
std::optional<uint16_t> TryReadRegisterCommand(UnitState& unit, uint16_t port);
// Command 2; 0 on failure.
uint16_t ReadRegisterCommand(UnitState& unit, uint16_t port);
// Command 4; 1 sent, 0 failed.
int WriteRegisterCommand(UnitState& unit, uint16_t port, uint16_t value);
// Command 6 from a 17-bit address (bit 16 travels as bit 2 of the control B shadow, which keeps it).
uint32_t ReadDeviceBytes(UnitState& unit, int32_t address, uint16_t count, uint8_t* buffer, size_t bufferBytes);
// Command 20: length rounded up to 64; refuses blocks that do not fit the block buffer or the count field.
// Returns the bytes sent, 0 on failure.
int WriteDeviceBlock(UnitState& unit, int32_t address, uint32_t length, const uint8_t* data);
// Command 8 into a 64-byte buffer.
uint32_t ReadMuxAdcRemote(UnitState& unit, uint16_t address, uint16_t count, uint8_t* buffer64);
// Command 17: the two link counters (big-endian words). 1 ok, 0 failed.
int GetUsbCounters(UnitState& unit, uint32_t* out);
// Command 31 with 8 data bytes; bytes written or 0xFFFFFFFF.
uint32_t WriteBootFlash(UnitState& unit, const uint8_t* data8);
// Command 28 then a 64-byte read; 64 or 0.
uint32_t ReadBootFlash(UnitState& unit, uint8_t* buffer64);
// 2 x words bytes from the data channel; that count, or -1 when the read fails or is short.
int ReadDataPipe(UnitState& unit, uint32_t words, uint8_t* buffer, size_t bufferBytes);
// Reads one frame (or one block of frames) of a USB unit into the frame buffers; the frames handled, 0 on
// failure or with NoBoard.
uint32_t ReadUsbFrame(UnitState& unit);

// ReadUsbFrame in its two halves, for a reader whose wait may outlive the unit's arrays: the transfer goes into
// the reader's own buffer, and only the conversion touches the arrays.
struct UsbFrameRead {
    int frames = 0;
    uint32_t words = 0;
    uint8_t code = 0;
    uint16_t port = 0;
    bool highSpeed = false;
};
// False when nothing is to be read (no board, no usable frame size).
bool PlanUsbFrameRead(UnitState& unit, UsbFrameRead& read);
// True when exactly the planned 2 x words bytes arrived in `buffer`.
bool TransferUsbFrames(UnitState& unit, const UsbFrameRead& read, uint8_t* buffer, size_t bufferBytes);

}  // namespace vrn32
