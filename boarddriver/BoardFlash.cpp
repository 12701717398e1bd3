/*
 * Loads and saves setups in the board's flash, either by address or by page number. An image is a
 * record that starts with its own length and ends with a checksum; ReadBoardImage verifies it
 * before LoadBoardSetup parses it into the unit. Saving runs the other way: the settings are
 * formatted under the device lock, sealed as a record, and written by WriteBoardImage while the
 * device is stopped. LoadEESetup and SaveEESetup turn a page number into an address and a limit
 * through the page table, which depends on the board's identity. Failures return 0.
 */
#include "BoardFlash.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "AcquisitionThread.h"
#include "BoardRequests.h"
#include "BoardSetupKeys.h"
#include "DetectorTypes.h"
#include "DeviceBringUp.h"
#include "TraceSlots.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "varneldrv.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/FlashPageTable.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/OnboardSetupImage.h"
#include "vrn32/SetupForms.h"
#include "vrn32/UnitInfoBlock.h"

namespace vrn32nt {

namespace {

// 128 KiB, which is eight sectors of 16384 bytes.
constexpr uint32_t kFlashBytes = 0x20000;
// The board erases its flash in sectors of this size.
constexpr uint32_t kSectorBytes = 16384;
// On page 0 the setup image starts this many bytes in, behind the information block.
constexpr uint32_t kInfoBlockBytes = 256;

// The extra byte keeps a zero behind an image that fills the whole limit. When memory runs out the
// user is told and the caller gets null, which it must check.
std::unique_ptr<uint8_t[]> ImageBuffer(uint32_t limit) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(limit) + 1]);
    if (!buffer) {
        plat::MessageBox("Not enough memory available", "MainWndProc", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return nullptr;
    }
    std::memset(buffer.get(), 0, size_t(limit) + 1);
    return buffer;
}

// Device memory in requests of at most 64 KiB.
bool ReadBytes(BoardState& board, uint32_t address, uint32_t count, uint8_t* out) {
    for (uint32_t done = 0; done < count;) {
        const uint32_t part = std::min<uint32_t>(count - done, varnel::kMemoryDataMax);
        if (!ReadDeviceMemory(board, address + done, part, out + done)) return false;
        done += part;
    }
    return true;
}

// Stops at the first failing part; the parts before it are already on the board.
bool WriteBytes(BoardState& board, uint32_t address, uint32_t count, const uint8_t* data) {
    for (uint32_t done = 0; done < count;) {
        const uint32_t part = std::min<uint32_t>(count - done, varnel::kMemoryDataMax);
        if (!WriteDeviceMemory(board, address + done, part, data + done)) return false;
        done += part;
    }
    return true;
}

// The pages follow the flash generation of the board's information block, not of the setup loaded.
vrn32::FlashPageTable Pages(const vrn32::UnitState& unit) {
    return vrn32::MakeFlashPageTable(unit.Identity.NewFIFOs);
}

// Pages at or above page 4's address always carry array D.
int8_t ArrayDFlag(const vrn32::UnitState& unit, uint32_t address) {
    return address >= Pages(unit).PageAddress[4] ? -1 : 0;
}

void SetDefaultsPath(vrn32::UnitState& unit) {
    vrn32::SetText(unit.DefaultsPath, plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "default", "s$$").c_str());
}

}  // namespace

int ReadBoardImage(BoardState& board, uint32_t address, uint32_t limit, uint8_t* buffer, uint32_t* lengthOut) {
    // Cleared first, so that a failed read leaves a length of 0.
    if (lengthOut) *lengthOut = 0;
    if (!buffer || limit < 8 || address >= kFlashBytes) return 0;
    // Without a board nothing is delivered: the zero length refuses the image.
    std::memset(buffer, 0, 4);
    if (!ReadBytes(board, address, 4, buffer)) return 0;
    uint32_t length = 0;
    std::memcpy(&length, buffer, 4);
    // Checked before the rest is read, because the length comes from the flash itself. Erased
    // flash reads as 0xFFFFFFFF and is refused as longer than the limit; a length below 4 would
    // make the subtraction in the next read wrap. The 64-bit sum cannot overflow.
    if (length < 8 || length > limit || uint64_t(address) + length > kFlashBytes) return 0;
    if (!ReadBytes(board, address + 4, length - 4, buffer + 4)) return 0;
    const auto verified = vrn32::VerifyImageRecord(buffer, length, limit);
    if (!verified) return 0;
    if (lengthOut) *lengthOut = *verified;
    return 1;
}

int WriteBoardImage(BoardState& board, uint32_t address, uint32_t length, const uint8_t* bytes) {
    if (!bytes || length == 0 || uint64_t(address) + length > kFlashBytes) return 0;
    // Writing begins at a sector start, so the bytes between there and the image are read back and
    // written again. For address 20480 and length 1000, start is 16384, 4096 bytes are kept and
    // the block is 5096 bytes.
    const uint32_t start = address / kSectorBytes * kSectorBytes;
    std::vector<uint8_t> block(address - start + length);
    // Nothing between this stop and the restart below returns early; a failure is only recorded in
    // `written`.
    StopDeviceAndWait(board);
    bool written = ReadBytes(board, start, address - start, block.data());
    if (written) {
        std::memcpy(block.data() + (address - start), bytes, length);
        written = WriteBytes(board, start, uint32_t(block.size()), block.data());
    }
    // The device runs again whatever the write gave.
    WaitFor([&] { return SetCommand(board, kCmdRestart) || !board.ctx.threadRunning.load(); }, 2000);
    return written ? 1 : 0;
}

int LoadBoardSetup(BoardState& board, vrn32::UnitState& unit, uint32_t address, uint32_t limit) {
    const int8_t arrayD = ArrayDFlag(unit, address);
    SetDefaultsPath(unit);
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    uint32_t length = 0;
    if (!ReadBoardImage(board, address, limit, buffer.get(), &length)) return 0;
    // The top byte of the checksum becomes the NUL that ends every text search.
    buffer[length - 1] = 0;
    vrn32::IniReads reads{0, unit.DefaultsPath.data()};
    if (!vrn32::ParseOnboardSetup(unit, reads, buffer.get(), length, arrayD, BoardSetupKeys(), DetectorTableLink()))
        return 0;
    unit.PageLoaded = 0;
    if (unit.PageFileName[0]) {
        // OpenSetupDocument also receives the unit that owns PageFileName, so the copy keeps its
        // path argument independent of changes there.
        const std::string page = unit.PageFileName.data();
        if (!OpenSetupDocument(board, unit, page.c_str(), 0, true)) {
            // The load fails although the setup has already been parsed into the unit. Clearing
            // the name leaves no reference to a page that did not open.
            unit.PageFileName[0] = '\0';
            return 0;
        }
        unit.PageLoaded = 1;
    }
    // The settings came from flash and not from a file, so the unit gets a placeholder setup path
    // in its own folder.
    vrn32::SetText(unit.SetupPath, plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "UNTITLED", "STP").c_str());
    return 1;
}

namespace {

// The image of the unit's setup at a page address, formatted under the device lock (the acquisition thread's
// processing writes settings it records); its length, 0 when it does not fit.
uint32_t FormatBoardSetup(uint8_t* buffer, uint32_t address, uint32_t limit) {
    // The first four bytes stay free for the record's length.
    vrn32::ImageText image{buffer + 4, buffer + limit, false};
    {
        LockedUnit unit;
        vrn32::FormatOnboardSetup(*unit, image, ArrayDFlag(*unit, address), BoardSetupKeys());
    }
    uint32_t length = 0;
    return vrn32::SealImageRecord(image, buffer, limit, &length) ? length : 0;
}

}  // namespace

// The device lock is held only while formatting and is released before WriteBoardImage stops the
// device, since the acquisition thread runs its frame steps under that lock.
int SaveBoardSetup(BoardState& board, uint32_t address, uint32_t limit) {
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    const uint32_t length = FormatBoardSetup(buffer.get(), address, limit);
    return length ? WriteBoardImage(board, address, length, buffer.get()) : 0;
}

int SaveBoardSetupPage0(BoardState& board, uint32_t limit) {
    if (limit <= kInfoBlockBytes) return 0;
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    uint8_t* start = buffer.get();
    vrn32::ImageText block{start, start + limit, false};
    uint32_t blockLength = 0;
    bool formatted;
    {
        LockedUnit unit;
        formatted = vrn32::FormatUnitInfoBlock(*unit, block) != 0;
    }
    // The block is sealed against its own 256 bytes, not the whole limit. The setup is formatted
    // afterwards, so block text cannot overwrite it.
    if (!formatted || !vrn32::SealImageRecord(block, start, kInfoBlockBytes, &blockLength)) return 0;
    const uint32_t imageLength = FormatBoardSetup(start + kInfoBlockBytes, 0, limit - kInfoBlockBytes);
    // Block and setup go out in one write, because they share the first sector. With a limit of
    // 8192 the setup may take 7936 bytes.
    return imageLength ? WriteBoardImage(board, 0, kInfoBlockBytes + imageLength, start) : 0;
}

int LoadEESetup(BoardState& board, vrn32::UnitState& unit, int page) {
    if (page < 0 || page >= vrn32::kFlashPages) return 0;
    // The identity must be read first, because Pages chooses the table from it.
    if (!ReadBoardIdentity(board, unit)) return 0;
    const vrn32::FlashPageTable t = Pages(unit);
    return LoadBoardSetup(board, unit, t.PageAddress[size_t(page)], t.Limit(page));
}

int SaveEESetup(BoardState& board, int page) {
    if (page < 0 || page >= vrn32::kFlashPages) return 0;
    vrn32::FlashPageTable t;
    {
        LockedUnit unit;
        t = Pages(*unit);
    }
    // Page 0 is saved from address 0 because the information block is written with it; LoadEESetup
    // reads the setup at PageAddress[0].
    const uint32_t address = page == 0 ? 0 : t.PageAddress[size_t(page)];
    if (address > t.SaveAddressLimit) return 0;
    // Pages 0 to 3 need a Yes; No and Cancel both leave the flash unchanged. The lock is no longer
    // held while the question is open.
    if (page <= 3 && plat::MessageBox("This operation will overwrite existing\nfactory calibration data in FLASH "
                                      "memory.\n\nProceed?",
                                      "Factory Calibration", plat::MB_YESNOCANCEL) != plat::IDYES)
        return 0;
    return page == 0 ? SaveBoardSetupPage0(board, t.Limit(0)) : SaveBoardSetup(board, address, t.Limit(page));
}

}  // namespace vrn32nt
