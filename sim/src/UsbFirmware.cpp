/*
 * Turns command packets from a host into calls on a simulated board and its flash, and turns the
 * results into timed replies. HandleWrite cuts a transfer into packets and Run carries each one
 * out. Answers other than frame data go straight to QueueReply, while a frame read stays pending
 * in the session until Service has gathered its words; TakeReply hands replies out once they are
 * due. PullStream is a second way out for frames, and both ways pop the same board FIFO, so a
 * frame taken by one is not seen by the other.
 */
#include "sim/UsbFirmware.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kShadowA = 5, kShadowB = 6, kShadowC = 7;
constexpr uint32_t kAddressBit16 = 0x10000;
constexpr unsigned kFamily4DataPort = 7;

}  // namespace

UsbFirmware::UsbFirmware(const UnitConfig& unit, Board& board, Flash& flash, BoardClock& clock)
    : unit_(unit),
      board_(board),
      flash_(flash),
      clock_(clock),
      faults_(unit.faults),
      format_(UsbFormatFor(unit)) {}

// Returns false for an empty transfer, a cut-off packet or a memory write with a short payload.
// Packets ahead of the bad one have already been carried out by then.
bool UsbFirmware::HandleWrite(CommandSession& session, const uint8_t* data, size_t size, bool network) {
    size_t at = 0;
    if (size == 0) return false;
    while (at < size) {
        if (size - at < kPacketBytes) return false;
        const uint8_t* p = data + at;
        // The network module sends the 16-bit fields in network order.
        auto field = [&](size_t off) {
            // Bytes 0x12 0x34 give 0x1234 from the network and 0x3412 otherwise.
            return static_cast<uint16_t>(network ? (p[off] << 8 | p[off + 1]) : (p[off] | p[off + 1] << 8));
        };
        uint8_t code = p[0];
        uint16_t address = field(1);
        uint16_t count = field(3);
        at += kPacketBytes;
        const uint8_t* payload = nullptr;
        if (code == kCmdWriteMemory) {
            if (size - at < count) return false;
            payload = data + at;
            at += count;
        }
        // A new packet abandons a frame read that still waits for words; replies already queued
        // stay.
        session.pending.reset();
        ++packets_;
        Run(session, code, address, count, p, payload);
    }
    return true;
}

void UsbFirmware::Run(CommandSession& session, uint8_t code, uint16_t address, uint16_t count,
                      const uint8_t* p, const uint8_t* data) {
    // Command 17 is built without shadows; every other packet carries the control registers.
    if (code != kCmdReadCounters) board_.ApplyControl(p[kShadowA], p[kShadowB], p[kShadowC]);
    // Memory addresses need 17 bits: address 0x2000 becomes 0x12000 when the control B shadow
    // carries kBAddress16.
    uint32_t memoryAddress = address | ((p[kShadowB] & kBAddress16) ? kAddressBit16 : 0);
    switch (code) {
        case kCmdReadRegister: {
            unsigned off = RegisterOffset(address);
            // The DAC strobe offset is read 16 bits wide, the others fill only the low byte, and
            // an offset past 15 answers 0xFFFF.
            uint16_t v = off < 16 ? (off == kRegDacStrobe ? board_.Read16(off) : board_.Read(off)) : 0xFFFF;
            std::vector<uint8_t> reply(kPacketBytes, 0);
            reply[0] = static_cast<uint8_t>(v);
            reply[1] = static_cast<uint8_t>(v >> 8);
            QueueReply(session, std::move(reply));
            break;
        }
        case kCmdCoolerSetPoint:
            board_.SetUsbCoolerCode(address);
            break;
        case kCmdWriteRegister:
            if (RegisterOffset(address) < 16)
                board_.Write(RegisterOffset(address), static_cast<uint8_t>(count));
            break;
        case kCmdReadFrameWords:
        case kCmdReadFrameBytePairs: {
            CommandSession::PendingFrameRead read;
            read.replyBytes = size_t{count} * 2;
            // Family 4 sends four-byte records from the +7 port; command 9's count is twice the words.
            read.records4 = code == kCmdReadFrameWords && RegisterOffset(address) == kFamily4DataPort;
            // A four-byte record uses up two of the counted units: on the +7 port a count of 512
            // means 1024 reply bytes and 256 pixel words.
            read.pixelWords = (code == kCmdReadFrameBytePairs || read.records4) ? count / 2 : count;
            session.pending = read;
            // Tried at once, so that frames already in the FIFO are answered within this call.
            Service(session);
            break;
        }
        case kCmdReadMemory: {
            std::vector<uint8_t> reply(count);
            flash_.ReadBlock(memoryAddress, reply.data(), reply.size());
            QueueReply(session, std::move(reply));
            break;
        }
        case kCmdReadHousekeeping: {
            board_.Advance();
            std::vector<uint8_t> reply(kPacketBytes);
            board_.housekeeping().FillUsbBlock(reply.data());
            QueueReply(session, std::move(reply));
            break;
        }
        case kCmdProgrammableGain:
            board_.SetPgaCode(address);
            break;
        case kCmdDacWord:
        case kCmdDacWordUsb2:
            board_.SetDacWord(address);
            break;
        case kCmdSkipPacket:
            ++aborts_;
            // Drops only the encoded rest of a streamed frame; the session's queued replies are
            // left alone.
            stream_.clear();
            streamAt_ = 0;
            break;
        case kCmdReadCounters: {
            std::vector<uint8_t> reply(kPacketBytes, 0);
            uint16_t sent = static_cast<uint16_t>(framesSent_);
            uint16_t dropped = static_cast<uint16_t>(board_.FramesDropped());
            // High byte first, unlike the register reply. Each counter keeps its low 16 bits, so
            // 65537 frames read as 1.
            reply[0] = static_cast<uint8_t>(sent >> 8);
            reply[1] = static_cast<uint8_t>(sent);
            reply[2] = static_cast<uint8_t>(dropped >> 8);
            reply[3] = static_cast<uint8_t>(dropped);
            QueueReply(session, std::move(reply));
            break;
        }
        case kCmdWriteMemory:
            flash_.WriteBlock(memoryAddress, data, count);
            break;
        case kCmdProbeCommand:
            board_.SetProbeCommand(address);
            break;
        case kCmdOpticSwitch2:
            board_.SetOpticSwitch2(address != 0);
            break;
        case kCmdFanOnTemperature:
            // The low byte is signed: 0xFB means -5.
            board_.Fan().onDegC = static_cast<int8_t>(address & 0xFF);
            break;
        case kCmdFanHysteresis:
            board_.Fan().hysteresis = static_cast<int8_t>(address & 0xFF);
            break;
        case kCmdFanConfig:
            board_.Fan().config = address;
            break;
        case kCmdProbeReference:
            board_.SetProbeReference(address != 0);
            break;
        case kCmdReadBootFlash: {
            const auto& boot = flash_.BootBlock();
            QueueReply(session, std::vector<uint8_t>(boot.begin(), boot.end()));
            break;
        }
        case kCmdSoftwareTrigger:
            board_.SoftwareTrigger();
            break;
        case kCmdRearm:
            // The retrigger of a high-speed unit: what the host writes to a board on the registers, control A
            // and the timer load strobe, which (re)starts an integration under internal start.
            board_.Write(kRegControlA, p[kShadowA]);
            board_.Write(kRegTimerLoad, kTimerLoadStrobe);
            break;
        case kCmdWriteBootFlash:
            flash_.WriteBootIdentity(p + 8);
            break;
        // Fan settings, stream mode and the link benchmark are taken without a visible effect.
        default:
            break;
    }
}

void UsbFirmware::QueueReply(CommandSession& session, std::vector<uint8_t> bytes) {
    if (faults_.missingReplies) return;
    // Cuts the reply in half but never below one byte: 64 bytes become 32.
    if (faults_.shortReplies) bytes.resize(std::max<size_t>(1, bytes.size() / 2));
    session.replies.push_back({std::move(bytes), clock_.NowUs() + uint64_t{faults_.slowReplyMs} * 1000});
}

// Can be called repeatedly: an unfinished read keeps its bytes and wordsDone in the session and
// goes on where it stopped. The reply is queued only when the last word is in.
void UsbFirmware::Service(CommandSession& session) {
    if (!session.pending) return;
    CommandSession::PendingFrameRead& read = *session.pending;
    // Four-byte records belong to the +7 port read alone, so other frame reads on a Records4 unit
    // fall back to big-endian inverted words.
    UsbWordFormat format = read.records4                        ? UsbWordFormat::Records4
                           : format_ == UsbWordFormat::Records4 ? UsbWordFormat::BigEndianInverted
                                                                : format_;
    size_t bytesPerWord = static_cast<size_t>(UsbBytesPerWord(format));
    // Keeps the encoder inside the reply buffer when the request names more words than its bytes
    // can hold.
    size_t words = std::min(read.pixelWords, read.replyBytes / bytesPerWord);
    if (read.bytes.empty()) read.bytes.assign(read.replyBytes, 0);
    board_.Advance();
    // Frames leave the FIFO as they come, so a read may ask for more frames than the FIFO holds.
    int skips = 0;
    while (read.wordsDone < words) {
        frame_.clear();
        if (!board_.PopFrame(frame_)) {
            // Where the clock can skip, waiting is replaced by jumping to the end of a frame, at
            // most twice in a row without getting one. Otherwise the read stays pending for a
            // later call.
            if (!BoardClock::CanSkip() || ++skips > 2 || !board_.SkipToFrameEnd()) return;
            continue;
        }
        skips = 0;
        ++framesSent_;
        uint8_t* out = read.bytes.data() + read.wordsDone * bytesPerWord;
        // Frames are popped whole: a read of 100 words from 64-word frames uses 36 words of the
        // second, and its other 28 do not go to a later read.
        for (size_t i = 0; i < frame_.size() && read.wordsDone < words; ++i, ++read.wordsDone)
            out += EncodeUsbWord(format, frame_[i].word, out);
    }
    std::vector<uint8_t> reply = std::move(read.bytes);
    session.pending.reset();
    QueueReply(session, std::move(reply));
}

// Replies leave in the order they were queued, so a front reply that is not yet due holds back
// those behind it.
bool UsbFirmware::TakeReply(CommandSession& session, std::vector<uint8_t>& out) {
    if (session.replies.empty() || session.replies.front().readyUs > clock_.NowUs()) return false;
    out = std::move(session.replies.front().bytes);
    session.replies.pop_front();
    return true;
}

void UsbFirmware::CancelTransfer(CommandSession& session) {
    session.replies.clear();
    session.pending.reset();
}

// Returns fewer bytes than asked when no frame is ready. The rest of a partly sent frame stays in
// stream_ and opens the next call, so the caller may read in pieces that do not match the frame
// size.
size_t UsbFirmware::PullStream(uint8_t* out, size_t count) {
    size_t given = 0;
    while (given < count) {
        if (streamAt_ == stream_.size()) {
            stream_.clear();
            streamAt_ = 0;
            board_.Advance();
            frame_.clear();
            if (!board_.PopFrame(frame_)) break;
            ++framesSent_;
            stream_.resize(frame_.size() * static_cast<size_t>(UsbBytesPerWord(format_)));
            uint8_t* at = stream_.data();
            for (const FifoWord& w : frame_) at += EncodeUsbWord(format_, w.word, at);
        }
        size_t n = std::min(count - given, stream_.size() - streamAt_);
        std::memcpy(out + given, stream_.data() + streamAt_, n);
        streamAt_ += n;
        given += n;
    }
    return given;
}

}  // namespace sim
