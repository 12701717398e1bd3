/*
 * Simulates a flash chip with its command protocol, its timing and a file that keeps the contents.
 * Bus writes walk a state machine through the unlock cycles; Start then records an operation with
 * its end time, and the array changes only when a later bus access finds that time reached.
 * ReadBlock and WriteBlock go around the protocol and act at once. Changes set dirty_, and Persist
 * saves the image only while that is set; programmed bytes wait for a read reset, an erase, a
 * direct write or the destructor.
 */
#include "sim/Flash.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim {

namespace {

constexpr uint32_t kUnlockAddress1 = 0x5555;
constexpr uint32_t kUnlockAddress2 = 0x2AAA;
constexpr uint32_t kChecksumOffset = 252;

// Command cycles decode the low 16 address lines only; A16 is a don't-care, as on the part.
bool At(uint32_t address, uint32_t command) {
    return (address & 0xFFFF) == command;
}

}  // namespace

Flash::Flash(std::string path, const std::vector<uint8_t>& initialBlock)
    : path_(std::move(path)), data_(kFlashBytes, 0xFF) {
    bool loaded = false;
    if (!path_.empty()) {
        std::ifstream in(path_, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file or one of another length is ignored, and the image made from initialBlock
        // is saved in its place.
        if (file.size() == kFlashBytes + kBootBlockBytes) {
            std::copy(file.begin(), file.begin() + kFlashBytes, data_.begin());
            std::copy(file.begin() + kFlashBytes, file.end(), boot_.begin());
            loaded = true;
        }
    }
    if (!loaded) {
        // A longer block is cut at the end of the array; behind a shorter one the bytes stay 0xFF,
        // as erased.
        std::copy_n(initialBlock.begin(), std::min<size_t>(initialBlock.size(), kFlashBytes), data_.begin());
        dirty_ = true;
        Persist();
    }
}

Flash::~Flash() {
    Persist();
}

void Flash::SetFaults(bool programFail, bool eraseFail, bool corruptChecksum) {
    programFail_ = programFail;
    eraseFail_ = eraseFail;
    corruptChecksum_ = corruptChecksum;
}

uint8_t Flash::ArrayByte(uint32_t address) const {
    address &= kFlashAddressMask;
    uint8_t b = data_[address];
    // The fault shows a damaged checksum without changing what is stored.
    if (corruptChecksum_ && address == kChecksumOffset) b ^= 0x5A;
    return b;
}

// Only records the operation; FinishIfDone applies it. The state returns to Read, so the next
// command needs its full unlock sequence.
void Flash::Start(Op op, uint32_t address, uint8_t data, uint64_t durationUs, bool fail, BoardClock& clock) {
    op_ = op;
    opAddress_ = address & kFlashAddressMask;
    opData_ = data;
    opFails_ = fail;
    opEndUs_ = clock.NowUs() + durationUs;
    state_ = State::Read;
}

void Flash::FinishIfDone(BoardClock& clock) {
    // A failing operation never completes here: the array stays as it was and the part stays busy
    // until BusWrite gets 0xF0.
    if (op_ == Op::None || opFails_ || clock.NowUs() < opEndUs_) return;
    switch (op_) {
        case Op::Program:
            data_[opAddress_] &= opData_;
            break;
        case Op::SectorErase: {
            // Rounds down to the start of the sector, which works only while kFlashSectorBytes is
            // a power of two.
            uint32_t start = opAddress_ & ~(kFlashSectorBytes - 1);
            std::fill_n(data_.begin() + start, kFlashSectorBytes, 0xFF);
            break;
        }
        case Op::ChipErase:
            std::fill(data_.begin(), data_.end(), 0xFF);
            break;
        case Op::None:
            break;
    }
    // Erases are saved at once, single programmed bytes are not, because each save rewrites the
    // whole image.
    if (op_ != Op::Program) {
        op_ = Op::None;
        dirty_ = true;
        Persist();
        return;
    }
    op_ = Op::None;
    dirty_ = true;
}

uint8_t Flash::BusRead(uint32_t address, BoardClock& clock) {
    FinishIfDone(clock);
    if (op_ == Op::None) return ArrayByte(address);
    // Busy: a poll may skip the rest of the operation under a manual clock.
    if (BoardClock::CanSkip()) {
        // After the skip a working operation completes and this same read returns array data,
        // while a failing one stays busy and reports its time limit below.
        clock.SkipTo(opEndUs_);
        FinishIfDone(clock);
        if (op_ == Op::None) return ArrayByte(address);
    }
    // Bit 0x40 changes on each status read; polling software takes two equal reads as the end of
    // the operation.
    toggle_ = !toggle_;
    uint8_t status = toggle_ ? 0x40 : 0x00;
    // While programming, bit 7 shows the complement of the written bit: for 0x41 the reads
    // alternate between 0xC0 and 0x80.
    if (op_ == Op::Program)
        status |= static_cast<uint8_t>(~opData_ & 0x80);
    else
        status |= 0x08;  // DQ3: erase timer running; DQ7 reads 0 while erasing
    if (opFails_ && clock.NowUs() >= opEndUs_) status |= 0x20;  // DQ5: exceeded time limits
    return status;
}

void Flash::BusWrite(uint32_t address, uint8_t data, BoardClock& clock) {
    FinishIfDone(clock);
    if (op_ != Op::None) {
        // A failed operation leaves the part busy until a read reset.
        if (opFails_ && data == 0xF0) {
            op_ = Op::None;
            state_ = State::Read;
        }
        return;
    }
    address &= kFlashAddressMask;
    // A wrong byte or address at an unlock step falls back to Read, so the sequence starts over.
    // Programming takes 0xAA, 0x55, 0xA0 and then the data; erasing takes 0xAA, 0x55, 0x80, a
    // second 0xAA, 0x55, and then 0x30 at an address in the sector or 0x10 for the chip.
    switch (state_) {
        case State::Read:
            if (data == 0xF0) Persist();  // read reset closes a programming session
            if (data == 0xAA && At(address, kUnlockAddress1)) state_ = State::Unlock1;
            break;
        case State::Unlock1:
            state_ = (data == 0x55 && At(address, kUnlockAddress2)) ? State::Unlock2 : State::Read;
            break;
        case State::Unlock2:
            state_ = State::Read;
            if (!At(address, kUnlockAddress1)) break;
            if (data == 0xA0)
                state_ = State::ProgramData;
            else if (data == 0x80)
                state_ = State::EraseSetup;
            else if (data == 0xF0)
                Persist();
            break;
        case State::ProgramData: {
            // Programming cannot turn a 0 back into a 1: the part then never verifies and times out.
            bool fails = programFail_ || (data & ~data_[address]) != 0;
            // Old 0xF0 with new 0x30 only clears bits and works; new 0x3C would need the bits 0x0C
            // set again and fails.
            Start(Op::Program, address, data, kFlashProgramUs, fails, clock);
            break;
        }
        case State::EraseSetup:
            state_ = (data == 0xAA && At(address, kUnlockAddress1)) ? State::EraseUnlock1 : State::Read;
            break;
        case State::EraseUnlock1:
            state_ = (data == 0x55 && At(address, kUnlockAddress2)) ? State::EraseUnlock2 : State::Read;
            break;
        case State::EraseUnlock2:
            state_ = State::Read;
            if (data == 0x30)
                Start(Op::SectorErase, address, 0, kFlashSectorEraseUs, eraseFail_, clock);
            else if (data == 0x10 && At(address, kUnlockAddress1))
                Start(Op::ChipErase, address, 0, kFlashChipEraseUs, eraseFail_, clock);
            break;
    }
}

void Flash::ReadBlock(uint32_t address, uint8_t* out, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
        // The 64-bit sum cannot wrap, so addresses past the end read 0xFF. No clock is passed in,
        // so a bus operation still pending is not applied first.
        uint64_t a = uint64_t{address} + i;
        out[i] = a < kFlashBytes ? ArrayByte(static_cast<uint32_t>(a)) : 0xFF;
    }
}

bool Flash::WriteBlock(uint32_t address, const uint8_t* data, size_t count) {
    if (programFail_ || eraseFail_) return false;
    uint64_t end = std::min<uint64_t>(uint64_t{address} + count, kFlashBytes);
    for (uint64_t a = address; a < end; ++a) {
        // Only sectors whose first byte lies in the range are erased, and then whole: bytes behind
        // the block in its last sector become 0xFF, and a block starting inside a sector can only
        // clear bits there.
        if (a % kFlashSectorBytes == 0) std::fill_n(data_.begin() + a, kFlashSectorBytes, 0xFF);
    }
    for (uint64_t a = address; a < end; ++a) data_[a] &= data[a - address];
    dirty_ = true;
    Persist();
    return true;
}

void Flash::WriteBootIdentity(const uint8_t* eight) {
    std::copy_n(eight, 8, boot_.begin());
    dirty_ = true;
    Persist();
}

void Flash::Persist() {
    if (!dirty_ || path_.empty()) return;
    std::error_code ec;
    // The folder is made below an existing data root only: a unit outliving its (removed) home keeps quiet.
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!std::filesystem::is_directory(folder.parent_path().parent_path(), ec)) return;
    std::filesystem::create_directories(folder, ec);
    std::string temp = path_ + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
        out.write(reinterpret_cast<const char*>(boot_.data()), static_cast<std::streamsize>(boot_.size()));
        if (!out) {
            std::remove(temp.c_str());
            return;
        }
    }
    // The stream was closed at the end of the block above, and the old image stays in place up to
    // this rename. If it fails, dirty_ stays set and a later call tries again.
    std::filesystem::rename(temp, path_, ec);
    if (!ec) dirty_ = false;
}

}  // namespace sim
