/*
 * Packs acquisition settings and device requests into fixed-layout byte blocks and passes them to
 * the board service through one DeviceIoControl wrapper. Start and update take the same path: the
 * block and its hand-over count are copied together under the context lock, the request goes out
 * after that hold is released, and on success the count is recorded under the lock again. The
 * other requests carry a device number, with an offset and length for device memory, or no input
 * at all. When the service handle is -1 nothing is sent, so outputs keep what they held.
 */
#include "BoardRequests.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "RingReadout.h"
#include "varneldrv.h"

namespace vrn32nt {

namespace {

// The type named at the call fixes how many bytes are written, so it must match the field's width
// in the layout. memcpy permits offsets that are not aligned for T.
template <typename T, size_t N>
void Put(std::array<uint8_t, N>& block, size_t offset, T v) {
    std::memcpy(block.data() + offset, &v, sizeof v);
}

// Handle 0, the context's starting value, fails without a call; -1 succeeds without one and leaves
// `out` untouched.
bool Ioctl(BoardState& board, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    const plat::HANDLE service = board.ctx.service;
    if (service == -1) return true;
    if (service == 0) return false;
    plat::DWORD returned = 0;
    return plat::DeviceIoControl(service, code, in, inSize, out, outSize, &returned, nullptr) != 0;
}

std::array<uint8_t, 2> DeviceWord(const BoardState& board) {
    std::array<uint8_t, 2> device{};
    std::memcpy(device.data(), &board.ctx.deviceNumber, 2);
    return device;
}

// A frame under way when the board took new settings was begun with the old ones: the one after it is the
// first taken wholly with them. Noted for the lamp switch the settings carry first.
void NoteSettingsTaken(BoardState& board, uint32_t pushed) {
    AcqContext& ctx = board.ctx;
    // The write index counts only once the header exists and its newest slot no longer holds the
    // no-frame mark.
    const bool anyFrame = ctx.ringHeader && HeaderWord(ctx, varnel::kRhNewestSlot) != varnel::kNoFrameYet;
    const uint32_t written = anyFrame ? HeaderWord(ctx, varnel::kRhWriteIndex) : 0;
    std::lock_guard lock(ctx.lock);
    ctx.Guarded().settingsSent = pushed;
    BoardState::GuardedPart& held = board.Guarded();
    // The signed difference keeps the order right when the counter wraps: pushed 1 against a
    // switch at 0xFFFFFFFF gives 2, so it counts as later. A frame already noted stays. With a
    // write index of 7 the frame noted is 9, since 8 may be under way.
    if (!held.lampFirstFrame && static_cast<int32_t>(pushed - held.lampSwitchSettings) >= 0)
        held.lampFirstFrame = anyFrame ? written + 2 : 0;
}

}  // namespace

// The caller must hold the context lock, as Guarded() stops the program otherwise.
std::array<uint8_t, 64> StartBlock(const AcqContext& ctx, uint32_t syncEvent) {
    const AcqContext::GuardedPart& g = ctx.Guarded();
    std::array<uint8_t, 64> b{};
    Put<uint16_t>(b, varnel::kSbRunFlag, static_cast<uint16_t>(g.runFlag));
    Put<uint16_t>(b, varnel::kSbDevice, ctx.deviceNumber);
    Put<uint16_t>(b, varnel::kSbChangeCode, g.changeCode);
    Put<uint32_t>(b, varnel::kSbIntegrationCounts, g.integrationCounts);
    Put<uint8_t>(b, varnel::kSbClockRange, g.clockRange);
    Put<uint16_t>(b, varnel::kSbTriggerMode, g.triggerMode);
    Put<uint16_t>(b, varnel::kSbFramesPerReadout, ctx.framesPerReadout);
    Put<uint8_t>(b, varnel::kSbSAMode, g.saMode);
    Put<uint8_t>(b, varnel::kSbSAMode2, g.saMode2);
    Put<uint8_t>(b, varnel::kSbSAMode3, g.saMode3);
    Put<uint16_t>(b, varnel::kSbOffsetDac, g.offsetDac);
    Put<uint32_t>(b, varnel::kSbTempDac, g.tempDac);
    Put<uint8_t>(b, varnel::kSbCoolerOn, g.coolerOn);
    Put<uint32_t>(b, varnel::kSbDivider, g.divider);
    Put<uint32_t>(b, varnel::kSbFramePeriod, g.framePeriod);
    Put<uint32_t>(b, varnel::kSbReadoutDelay, g.readoutDelay);
    Put<uint32_t>(b, varnel::kSbTickPeriod, g.tickPeriod);
    Put<uint32_t>(b, varnel::kSbPixelTime, g.pixelTime);
    Put<uint32_t>(b, varnel::kSbSpare, g.spare);
    Put<uint32_t>(b, varnel::kSbSyncEvent, syncEvent);
    return b;
}

// The 54 bytes land at 2 to 55 and fill the block exactly. The 0 given as sync event fills an
// argument this request has no use for.
std::array<uint8_t, 56> UpdateBlock(const AcqContext& ctx) {
    const std::array<uint8_t, 64> start = StartBlock(ctx, 0);
    std::array<uint8_t, 56> b{};
    Put<uint16_t>(b, 0, static_cast<uint16_t>(ctx.deviceIndex));
    std::memcpy(b.data() + 2, start.data() + varnel::kSbChangeCode, 54);
    return b;
}

bool SendStart(BoardState& board) {
    // The callers' threads change the settings under the context lock: the block is copied under it too.
    std::unique_lock lock(board.ctx.lock);
    const auto block = StartBlock(board.ctx, static_cast<uint32_t>(board.driverSyncHandle));
    // Read under the same hold as the block, so the count names exactly the settings that were
    // copied, even if another thread pushes new ones during the request.
    const uint32_t pushed = board.ctx.Guarded().settingsPushed;
    lock.unlock();
    std::vector<uint8_t> out(varnel::kStartOutBytes);
    if (!Ioctl(board, varnel::kStartDevice, block.data(), block.size(), out.data(), out.size())) return false;
    NoteSettingsTaken(board, pushed);
    return true;
}

bool SendStop(BoardState& board) {
    // The number fills the first two bytes; the other two stay 0.
    std::array<uint8_t, 4> block{};
    std::memcpy(block.data(), &board.ctx.deviceNumber, 2);
    std::vector<uint8_t> out(varnel::kStartOutBytes);
    return Ioctl(board, varnel::kStopDevice, block.data(), block.size(), out.data(), out.size());
}

bool SendUpdate(BoardState& board) {
    std::unique_lock lock(board.ctx.lock);
    const auto block = UpdateBlock(board.ctx);
    const uint32_t pushed = board.ctx.Guarded().settingsPushed;
    lock.unlock();
    std::vector<uint8_t> out(varnel::kUpdateOutBytes);
    if (!Ioctl(board, varnel::kUpdateParameters, block.data(), block.size(), out.data(), out.size()))
        return false;
    NoteSettingsTaken(board, pushed);
    return true;
}

int ReadDeviceStatus(BoardState& board) {
    const auto device = DeviceWord(board);
    std::array<uint8_t, 4> status{};
    // Checked before the request, because an unsent one also reports success and would replace the
    // kept status with zeros.
    if (board.ctx.service == -1) return 1;
    if (!Ioctl(board, varnel::kReadStatus, device.data(), device.size(), status.data(), status.size())) return 0;
    std::lock_guard lock(board.ctx.lock);
    board.ctx.Guarded().status = status;
    return 1;
}

int Retrigger(BoardState& board) {
    const auto device = DeviceWord(board);
    return Ioctl(board, varnel::kRetrigger, device.data(), device.size(), nullptr, 0) ? 1 : 0;
}

int ReadDeviceMemory(BoardState& board, uint32_t offset, uint32_t length, void* buffer) {
    if (!buffer || length > varnel::kMemoryDataMax) return 0;
    // Device number at 0, offset at 4, length at 8; bytes 2 and 3 stay 0.
    std::array<uint8_t, 12> block{};
    std::memcpy(block.data(), &board.ctx.deviceNumber, 2);
    std::memcpy(block.data() + 4, &offset, 4);
    std::memcpy(block.data() + 8, &length, 4);
    return Ioctl(board, varnel::kReadMemory, block.data(), block.size(), buffer, length) ? 1 : 0;
}

int WriteDeviceMemory(BoardState& board, uint32_t offset, uint32_t length, const void* data) {
    if (!data || length > varnel::kMemoryDataMax) return 0;
    // The request has the same full size for any length: header, data, then zeros up to the
    // maximum.
    std::vector<uint8_t> block(varnel::kMemoryRequestBytes + varnel::kMemoryDataMax, 0);
    std::memcpy(block.data(), &board.ctx.deviceNumber, 2);
    std::memcpy(block.data() + 4, &offset, 4);
    std::memcpy(block.data() + 8, &length, 4);
    std::memcpy(block.data() + varnel::kMemoryRequestBytes, data, length);
    return Ioctl(board, varnel::kWriteMemory, block.data(), block.size(), nullptr, 0) ? 1 : 0;
}

int ReadHardwareTable(BoardState& board, std::array<uint32_t, 32>& record) {
    std::vector<uint8_t> table(varnel::kHardwareTableBytes, 0);
    if (board.ctx.service == -1) return 1;
    if (!Ioctl(board, varnel::kReadHardwareTable, nullptr, 0, table.data(), table.size())) return 0;
    // Records are 128 bytes, 32 words each, so device 3 starts at byte 384. Numbers from 16 up
    // take record 0.
    const size_t device = board.ctx.deviceNumber < 16 ? board.ctx.deviceNumber : 0;
    std::memcpy(record.data(), table.data() + device * 128, 128);
    return 1;
}

}  // namespace vrn32nt
