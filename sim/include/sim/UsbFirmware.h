#pragma once
// The firmware of a USB unit (and of the USB-over-Ethernet module in front of one): it takes 64-byte
// command packets, updates the control registers from the shadows in bytes 5-7, runs the command and
// queues a reply only for the commands that reply, so the stream stays in step. Frame reads wait for their
// frames; the high-speed data pipe streams frames in the unit's byte order.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/Board.h"
#include "sim/Flash.h"
#include "sim/UnitConfig.h"

namespace sim {

enum DeviceCommand : uint8_t {
    kCmdReadRegister = 2,
    kCmdCoolerSetPoint = 3,
    kCmdWriteRegister = 4,
    kCmdReadFrameWords = 5,
    kCmdReadMemory = 6,
    kCmdReadHousekeeping = 8,
    kCmdReadFrameBytePairs = 9,
    kCmdProgrammableGain = 13,
    kCmdDacWord = 14,
    kCmdSkipPacket = 16,
    kCmdReadCounters = 17,
    kCmdWriteMemory = 20,
    kCmdProbeCommand = 21,
    kCmdFanOnTemperature = 22,
    kCmdFanHysteresis = 23,
    kCmdFanConfig = 24,
    kCmdOpticSwitch2 = 25,
    kCmdProbeReference = 26,
    kCmdDacWordUsb2 = 27,
    kCmdReadBootFlash = 28,
    kCmdSoftwareTrigger = 29,
    kCmdRearm = 30,
    kCmdWriteBootFlash = 31,
    kCmdStreamMode = 32,
    kCmdNetworkBenchmark = 128,
};

constexpr size_t kPacketBytes = 64;

// One channel's conversation with the firmware: its queued replies and a frame read waiting for frames.
struct CommandSession {
    struct Reply {
        std::vector<uint8_t> bytes;
        uint64_t readyUs = 0;
    };
    struct PendingFrameRead {
        size_t pixelWords = 0;
        size_t replyBytes = 0;
        bool records4 = false;
        size_t wordsDone = 0;        // pixel words already taken from the FIFO
        std::vector<uint8_t> bytes;  // the reply as it fills
    };
    std::deque<Reply> replies;
    std::optional<PendingFrameRead> pending;
};

class UsbFirmware {
  public:
    UsbFirmware(const UnitConfig& unit, Board& board, Flash& flash, BoardClock& clock);

    void SetFaults(const Faults& faults) { faults_ = faults; }

    // One write on the command channel: packets back to back, command 20 followed by its data. A command
    // arriving while a frame read still waits cancels that read. False when the transfer is malformed.
    bool HandleWrite(CommandSession& session, const uint8_t* data, size_t size, bool network);
    // Moves frames into a waiting frame read as the board makes them; queues the reply once it is full.
    void Service(CommandSession& session);
    // The next reply that is ready to be read.
    bool TakeReply(CommandSession& session, std::vector<uint8_t>& out);
    bool Idle(const CommandSession& session) const { return !session.pending && session.replies.empty(); }
    // The host gave up waiting: the reply on its way and the waiting read are discarded.
    void CancelTransfer(CommandSession& session);

    // High-speed data pipe: moves up to `count` bytes of whole frames into `out`.
    size_t PullStream(uint8_t* out, size_t count);
    // Counts the skip-packet commands, so a data-pipe read in progress can see it was aborted.
    uint64_t AbortCount() const { return aborts_; }
    // Command packets taken so far: what a host's exchanges with the unit cost.
    uint64_t PacketCount() const { return packets_; }
    // Frames that left the unit in replies and on the stream.
    uint64_t FramesSent() const { return framesSent_; }

  private:
    void Run(CommandSession& session, uint8_t code, uint16_t address, uint16_t count, const uint8_t* packet,
             const uint8_t* data);
    void QueueReply(CommandSession& session, std::vector<uint8_t> bytes);
    // The unit's firmware drives its own board: the register is the port's low four bits, whatever base the
    // PC was told (the installer gives every USB unit the same default base, which the user cannot change).
    static unsigned RegisterOffset(uint16_t port) { return port & 0x0Fu; }

    UnitConfig unit_;
    Board& board_;
    Flash& flash_;
    BoardClock& clock_;
    Faults faults_;
    UsbWordFormat format_;
    std::vector<uint8_t> stream_;
    size_t streamAt_ = 0;
    std::vector<FifoWord> frame_;
    uint64_t aborts_ = 0;
    uint64_t packets_ = 0;
    uint64_t framesSent_ = 0;
};

}  // namespace sim
