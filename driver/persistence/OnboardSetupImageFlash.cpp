/*
 * Moves setup records between the unit state and the board's flash through the callbacks in
 * BoardLink. Saving formats the text into a zeroed buffer, seals it as a record with its length in
 * front and a checksum at the end, and writes it from a sector boundary; loading reads and
 * verifies a record before parsing it into the unit. Page addresses depend on the unit's identity,
 * so LoadEESetup reads the unit information block first and SaveEESetup does so when it has not
 * been read yet. The functions that return int give 0 on failure or refusal.
 */
#include "vrn32/OnboardSetupImageFlash.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "vrn32/DetectorMux.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/FlashGeometry.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/OnboardSetupImage.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/SetupFrontEnd.h"
#include "vrn32/UnitInfoBlock.h"

namespace vrn32 {

namespace {

// The extra byte and the zero fill leave a NUL after the last usable byte, and zeros wherever
// formatting writes nothing. Running out of memory shows a message and returns null, so callers
// just return 0.
std::unique_ptr<uint8_t[]> ImageBuffer(uint32_t limit) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(limit) + 1]);
    if (!buffer) {
        plat::MessageBox("Not enough memory available", "MainWndProc",
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return nullptr;
    }
    std::memset(buffer.get(), 0, size_t(limit) + 1);
    return buffer;
}

void SetDefaultsPath(UnitState& u) {
    SetText(u.DefaultsPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "default", "s$$").c_str());
}

// The flash as the board link reaches it; without a board there is none to read or write.
bool ReadFlash(UnitState& u, const BoardLink& board, uint32_t address, uint32_t count, uint8_t* out) {
    // Reading nothing succeeds even without a callback, so a record that starts on a sector
    // boundary needs no preceding bytes.
    if (count == 0) return true;
    return board.readFlash && board.readFlash(u, address, count, out);
}

void ResetFlash(UnitState& u, const BoardLink& board) {
    if (board.resetFlash) board.resetFlash(u);
}

// The address of a page and the limit of its record as the save and the load use them.
struct PagePlace {
    uint32_t address;
    uint32_t limit;
};

PagePlace LoadPlace(const FlashPageTable& t, int page) {
    return {t.PageAddress[size_t(page)], t.Limit(page)};
}

PagePlace SavePlace(const FlashPageTable& t, int page) {
    // Page 0 is saved from the unit block's address because SaveFactorySetupPage0 puts that block
    // in front of the setup. Loading goes straight to the page's own address.
    return {page == 0 ? t.UnitBlockAddress : t.PageAddress[size_t(page)], t.Limit(page)};
}

// Pages at or above page 4's address always carry the file reference.
int8_t FileReferenceFlag(const UnitState& u, uint32_t address) {
    // The -1 is the negative flag that ImageHasFileReference tests. SaveFactorySetup and
    // LoadOnboardSetup both derive it from the address, so a page is parsed by the same rule it
    // was formatted with.
    return address >= UnitPageTable(u).PageAddress[4] ? -1 : 0;
}

}  // namespace

FlashPageTable UnitPageTable(const UnitState& u) {
    // The layout follows the count in Identity, not the unit's own NewFIFOs, so the identity has
    // to be in place before an address is taken from the table.
    return MakeFlashPageTable(u.Identity.NewFIFOs);
}

int WriteOnboardSetupImage(UnitState& u, uint32_t address, uint32_t length, const uint8_t* bytes,
                           const BoardLink& board) {
    // The sum is taken in 64 bits because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass
    // the limit.
    if (!board.writeFlashBlock || !bytes || length == 0 || uint64_t(address) + length > kFlashBytes) return 0;
    // The erase takes whole sectors: what stands in front of the record in its first sector (the unit
    // information block of a small flash) is read first and written back with it.
    const uint32_t start = address / kFlashSectorBytes * kFlashSectorBytes;
    // If sectors were 0x1000 bytes, a record for address 0x2100 would give a start of 0x2000 and a
    // block of 0x100 old bytes followed by the record.
    std::vector<uint8_t> block(address - start + length);
    // A failed read returns before the erase, while the old bytes still stand in flash.
    if (!ReadFlash(u, board, start, address - start, block.data())) return 0;
    std::memcpy(block.data() + (address - start), bytes, length);
    return board.writeFlashBlock(u, start, block.data(), uint32_t(block.size()));
}

int ReadOnboardSetupImage(UnitState& u, uint32_t address, uint32_t limit, uint8_t* buffer,
                          uint32_t* lengthOut, const BoardLink& board) {
    if (lengthOut) *lengthOut = 0;
    if (!buffer || limit < 8 || address >= kFlashBytes) return 0;
    uint32_t available = 0;
    // A USB unit reads the whole range at once, cut at the end of flash, and leaves the length to
    // VerifyImageRecord. Other units fetch the length word first and then just the rest of the
    // record.
    if (u.IsUsbUnit) {
        const uint32_t count = std::min<uint32_t>(limit, kFlashBytes - address);
        if (!ReadFlash(u, board, address, count, buffer)) return 0;
        available = count;
    } else {
        if (!ReadFlash(u, board, address, 4, buffer)) return 0;
        uint32_t length = 0;
        std::memcpy(&length, buffer, 4);
        // The length must be checked before it is used as a count: a value of 2 would make length
        // - 4 wrap to a huge number, and one above the limit would overrun the buffer.
        if (length < 8 || length > limit || uint64_t(address) + length > kFlashBytes) return 0;
        if (!ReadFlash(u, board, address + 4, length - 4, buffer + 4)) return 0;
        available = length;
    }
    const auto length = VerifyImageRecord(buffer, available, limit);
    if (!length) return 0;
    if (lengthOut) *lengthOut = *length;
    return 1;
}

int LoadFlashIdentity(UnitState& u, const BoardLink& board) {
    uint8_t block[2 * kUnitInfoBlockBytes + 1] = {};
    uint32_t length = 0;
    if (!ReadOnboardSetupImage(u, 0, kUnitInfoBlockBytes, block, &length, board)) return 0;
    if (!LoadOnboardIdentity(u, block, length, &length)) return 0;
    // Set only once both the read and the parse have succeeded; SaveEESetup tests it to avoid
    // reading the block again.
    u.IdentityRead = 1;
    return 1;
}

int SaveFactorySetup(UnitState& u, uint32_t address, uint32_t limit, uint32_t* lengthOut,
                     const BoardLink& board) {
    if (lengthOut) *lengthOut = 0;
    const int8_t always = FileReferenceFlag(u, address);
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    // The text starts 4 bytes in, leaving room for the length word that ReadOnboardSetupImage
    // reads back.
    ImageText image{buffer.get() + 4, buffer.get() + limit, false};
    FormatOnboardSetup(u, image, always);
    uint32_t length = 0;
    if (!SealImageRecord(image, buffer.get(), limit, &length)) return 0;
    if (!WriteOnboardSetupImage(u, address, length, buffer.get(), board)) return 0;
    if (lengthOut) *lengthOut = length;
    return 1;
}

// Builds two records in one buffer, the unit information block and then the setup, and writes them
// in one call. Both are sealed before flash is touched, so a text that does not fit leaves the old
// contents alone.
int SaveFactorySetupPage0(UnitState& u, uint32_t address, uint32_t limit, uint32_t* lengthOut,
                          const BoardLink& board) {
    if (lengthOut) *lengthOut = 0;
    if (limit <= kUnitInfoBlockBytes) return 0;
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    uint8_t* start = buffer.get();
    ImageText block{start, start + limit, false};
    uint32_t blockLength = 0;
    if (!FormatUnitInfoBlock(u, block) || !SealImageRecord(block, start, kUnitInfoBlockBytes, &blockLength))
        return 0;
    // The setup starts at the fixed block size however short the sealed block is; the gap stays
    // zero from ImageBuffer. The total length therefore counts the full block size, not
    // blockLength.
    uint8_t* imageStart = start + kUnitInfoBlockBytes;
    const uint32_t imageLimit = limit - kUnitInfoBlockBytes;
    ImageText image{imageStart + 4, imageStart + imageLimit, false};
    FormatOnboardSetup(u, image, 0);
    uint32_t imageLength = 0;
    if (!SealImageRecord(image, imageStart, imageLimit, &imageLength)) return 0;
    const uint32_t length = kUnitInfoBlockBytes + imageLength;
    if (!WriteOnboardSetupImage(u, address, length, start, board)) return 0;
    if (lengthOut) *lengthOut = length;
    return 1;
}

int LoadOnboardSetup(UnitState& u, uint32_t address, uint32_t limit, uint32_t* lengthOut, const BoardLink& board) {
    if (lengthOut) *lengthOut = 0;
    const int8_t always = FileReferenceFlag(u, address);
    SetDefaultsPath(u);
    auto buffer = ImageBuffer(limit);
    if (!buffer) return 0;
    uint32_t length = 0;
    if (!ReadOnboardSetupImage(u, address, limit, buffer.get(), &length, board)) return 0;
    // The top byte of the checksum becomes the NUL that ends every text search.
    buffer[length - 1] = 0;
    // The reads keep a pointer to DefaultsPath, which SetDefaultsPath has filled above.
    IniReads reads{0, u.DefaultsPath.data()};
    if (!ParseOnboardSetup(u, reads, buffer.get(), length, always, board)) return 0;

    // An empty page name leaves PageLoaded at 0. A missing default page only clears the name and
    // the load goes on, but a document that fails to load clears the name and returns 0, although
    // the setup has already been parsed into the unit.
    u.PageLoaded = 0;
    if (u.PageFileName[0] && DefaultPageMissing(u, u.PageFileName.data())) {
        u.PageFileName[0] = '\0';
    } else if (u.PageFileName[0]) {
        if (!LoadDocumentFile(u, u.PageFileName.data(), 0)) {
            u.PageFileName[0] = '\0';
            return 0;
        }
        u.PageLoaded = 1;
    }
    // ChooseReferenceFiles searches beside SetupPath, so after a load from flash that search looks
    // in the unit folder.
    SetText(u.SetupPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "UNTITLED", "STP").c_str());
    if (lengthOut) *lengthOut = length;
    return 1;
}

// Searches the flash pages for a setup that linearizes pixels with the detector selection now in
// SAMode2 and SAMode3, and loads the coefficients of the first match. The rest of that page's
// setup is not parsed.
int LoadLinearizationSetup(UnitState& u, const BoardLink& board) {
    const int muxCode = DetectorMuxDecode(u.SAMode2, u.SAMode3);
    const FlashPageTable table = UnitPageTable(u);
    const auto& at = table.PageAddress;
    // Pages sharing an address hold one setup: only the distinct ones among pages 0-3 are searched.
    const int pages = at[1] == at[0] ? 1 : at[2] == at[1] ? 2 : at[2] == at[3] ? 3 : 4;
    SetDefaultsPath(u);
    IniReads reads{0, u.DefaultsPath.data()};
    for (int page = 0; page < pages; ++page) {
        const uint32_t limit = table.Limit(page);
        auto buffer = ImageBuffer(limit);
        if (!buffer) return 0;
        ResetFlash(u, board);
        uint32_t length = 0;
        // A page that cannot be read or verified ends the search with 0; later pages are not
        // tried.
        if (!ReadOnboardSetupImage(u, at[size_t(page)], limit, buffer.get(), &length, board)) return 0;
        buffer[length - 1] = 0;
        const char* text = reinterpret_cast<const char*>(buffer.get() + 4);
        const LinearizationSelector found = ReadLinearizationSelector(u, reads, text);
        if (found.linearizePixels == 1 && found.selector == muxCode)
            return LoadLinearizationCoefficients(u, reads, text);
    }
    return 0;
}

int SaveEESetup(UnitState& u, int page, const BoardLink& board) {
    // The erase code is handled before the range check and needs no identity, since it uses no
    // page address.
    if (page == kChipErasePage) {
        if (plat::MessageBox(
                "This operation will erase the entire existing\nfactory calibration data in FLASH "
                "memory.\n\nProceed?",
                "Erase Factory Calibration", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
            return 0;
        // A board without an erase callback counts as a failed erase and shows the error message.
        const int erased = board.eraseFlashChip ? board.eraseFlashChip(u) : 0;
        if (erased)
            plat::MessageBox("Flash memory erased successfully.", "Erase Factory Calibration", plat::MB_OK);
        else
            plat::MessageBox("An error occurred. Flash memory data status is unknown.", "Flash Erase Error",
                             plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return erased;
    }
    if (page < 0 || page >= kFlashPages) return 0;
    // The page table comes from the unit information block; a page is never placed without it.
    if (!u.IdentityRead && !LoadFlashIdentity(u, board)) return 0;
    const FlashPageTable table = UnitPageTable(u);
    const PagePlace place = SavePlace(table, page);
    if (place.address > table.SaveAddressLimit) return 0;
    // Pages above 3 are written without asking. No and Cancel both return 0, which a caller cannot
    // tell from a failed save.
    if (page <= 3 &&
        plat::MessageBox("This operation will overwrite existing\nfactory calibration data in FLASH "
                         "memory.\n\nProceed?",
                         "Factory Calibration", plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION) != plat::IDYES)
        return 0;
    uint32_t length = 0;
    return page == 0 ? SaveFactorySetupPage0(u, place.address, place.limit, &length, board)
                     : SaveFactorySetup(u, place.address, place.limit, &length, board);
}

// Takes the identity as it stands, so the caller has to have loaded it, as LoadEESetup does.
int LoadFlashSetupPage(UnitState& u, int page, const BoardLink& board) {
    if (page < 0 || page >= kFlashPages) return 0;
    const PagePlace place = LoadPlace(UnitPageTable(u), page);
    ResetFlash(u, board);
    uint32_t length = 0;
    return LoadOnboardSetup(u, place.address, place.limit, &length, board);
}

// The identity comes first because it decides where the page lies. Reference files are chosen only
// after a successful load, and the result stays 1 even if the user picks none in the file dialog.
int LoadEESetup(UnitState& u, int page, const BoardLink& board) {
    if (!LoadFlashIdentity(u, board) || !LoadFlashSetupPage(u, page, board)) return 0;
    ChooseReferenceFiles(u);
    return 1;
}

}  // namespace vrn32
