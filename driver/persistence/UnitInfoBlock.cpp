/*
 * Writes and reads the block of key text that identifies a unit and its detector. A read first
 * verifies the record, then copies it into a local buffer that is ended with a NUL, and searches
 * the text that starts four bytes in. From there one path stores the values in the unit and
 * configures it for the detector type, while the other hands a few of them to the caller. Both set
 * the defaults path first, since the key reads use it.
 */
#include "vrn32/UnitInfoBlock.h"

#include <cstring>
#include <optional>

#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/UnitSerial.h"

namespace vrn32 {

namespace {

// The block read from flash, with room to end its text: the top byte of the checksum becomes the NUL that
// stops every key search.
constexpr size_t kBlockBufferBytes = 2 * kUnitInfoBlockBytes + 1;

void SetDefaultsPath(UnitState& u) {
    SetText(u.DefaultsPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "default", "s$$").c_str());
}

// The record's text, ended at its last byte; nothing when the record is not valid.
std::optional<uint32_t> TerminatedBlock(const uint8_t* record, size_t available,
                                        uint8_t (&buffer)[kBlockBufferBytes]) {
    // The record is verified as it was read, because ending the text below overwrites a byte of
    // its checksum.
    const auto length = VerifyImageRecord(record, available, kUnitInfoBlockBytes);
    if (!length) return std::nullopt;
    // Clearing the whole buffer leaves zeros behind a record that is shorter than the buffer.
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, record, *length);
    buffer[*length - 1] = 0;
    return length;
}

}  // namespace

// Needs room for a whole block at image.pos. On failure the position stays where it was, so the
// caller can tell that no block was added. The first four bytes and those from the checksum offset
// on are not written here.
int FormatUnitInfoBlock(const UnitState& u, ImageText& image) {
    if (!image.pos || image.full || image.end - image.pos < std::ptrdiff_t(kUnitInfoBlockBytes)) return 0;
    uint8_t* start = image.pos;
    // The keys go through a text window of their own that ends at the checksum, so an overflow
    // marks this window and not the caller's image.
    ImageText text{start + 4, start + kUnitInfoChecksumOffset, false};
    AppendImageString(text, "SerialNo", u.SerialNo.data());
    AppendImageString(text, "EPLDRev", u.EPLDRev.data());
    AppendImageInt(text, "NewFIFOs", u.NewFIFOs);
    AppendImageInt(text, "FifoSizeK", u.FifoSizeK);
    AppendImageInt(text, "DetectorType", u.DetectorFamily);
    // The pixel number as the unit gave it, not the count a detector table laid out in its place.
    AppendImageInt(text, "NumPix", u.StoredPixels > 0 ? u.StoredPixels : u.NumPix);
    AppendImageInt(text, "NumInputs", u.NumInputs);
    if (text.full) return 0;
    // Clears the space between the last key and the checksum, so no leftover bytes of the buffer
    // get into the block.
    std::memset(text.pos, 0, size_t(start + kUnitInfoChecksumOffset - text.pos));
    image.pos = start + kUnitInfoChecksumOffset;
    return 1;
}

// Collects the values in locals and counts how many keys were read before a stop; only those are
// then stored. A stop at the third key leaves the count at 2, so both texts are taken and no
// number is. The result is 1 only when the seven keys were read.
int ParseUnitIdentity(UnitState& u, IniReads& reads, const char* text) {
    const char* label = u.DefaultsPath.data();
    char serial[kIniValueChars + 1] = "";
    char revision[kIniValueChars + 1] = "";
    int32_t numbers[5] = {};
    static const char* const kKeys[5] = {"NewFIFOs", "FifoSizeK", "DetectorType", "NumPix", "NumInputs"};
    static const char* const kSections[5] = {"NewFIFOs", "FifoSizeK", "DetectorType", "ReadOnly",
                                             "NumInputs"};
    int read = 0;  // keys read before a stop
    GetStringFromINI(reads, label, "Document", "SerialNo", serial, text);
    if (!reads.stop) ++read;
    if (!reads.stop) GetStringFromINI(reads, label, "Document", "EPLDRev", revision, text);
    if (!reads.stop) ++read;
    for (int i = 0; i < 5 && !reads.stop; ++i) {
        numbers[i] = GetIntFromINI(reads, label, kSections[i], kKeys[i], text);
        if (!reads.stop) ++read;
    }
    // A pixel count past the arrays would let every frame readout overrun them.
    if (read > 5 && (numbers[3] < 0 || numbers[3] > kMaxDataAtLoad)) return 0;

    if (read > 0) SetText(u.SerialNo, serial);
    if (read > 1) SetText(u.EPLDRev, revision);
    int32_t* fields[5] = {&u.NewFIFOs, &u.FifoSizeK, &u.DetectorFamily, &u.NumPix, &u.NumInputs};
    // Number i is key i + 3 of the sequence: with four keys read, only NewFIFOs and FifoSizeK are
    // stored.
    for (int i = 0; i < 5 && i + 2 < read; ++i) *fields[i] = numbers[i];
    // Applies also when the read stopped before this key, so the size the unit already had is
    // brought into range too.
    u.FifoSizeK = ClampFifoSizeK(u.FifoSizeK);
    if (read < 7) return 0;
    // The separate identity copy is refreshed only from a complete read, never from a partial one.
    u.Identity.SerialNo = u.SerialNo;
    u.Identity.EPLDRev = u.EPLDRev;
    u.Identity.NumPix = u.NumPix;
    u.Identity.NewFIFOs = u.NewFIFOs;
    u.Identity.FifoSizeK = u.FifoSizeK;
    u.Identity.DetectorFamily = u.DetectorFamily;
    return 1;
}

// The two numbers reach the caller only if no read was stopped. The texts are read straight into
// the caller's buffers.
int ParseUnitSerial(IniReads& reads, const char* text, char* serial, char* revision, int32_t* fifoSizeK,
                    int32_t* detectorType) {
    const char* label = reads.defaultsPath.c_str();
    GetStringFromINI(reads, label, "ReadOnly", "SerialNo", serial, text);
    GetStringFromINI(reads, label, "ReadOnly", "EPLDRev", revision, text);
    const int32_t fifo = GetIntFromINI(reads, label, "ReadOnly", "FifoSizeK", text);
    const int32_t type = GetIntFromINI(reads, label, "ReadOnly", "DetectorType", text);
    if (reads.stop) return 0;
    *fifoSizeK = ClampFifoSizeK(fifo);
    *detectorType = type;
    return 1;
}

// The result tells whether the record was valid, not whether each key in it could be read. The
// length is set to 0 first, so a refused record reports no length.
int LoadOnboardIdentity(UnitState& u, const uint8_t* record, size_t available, uint32_t* lengthOut,
                        const BoardLink& board) {
    if (lengthOut) *lengthOut = 0;
    SetDefaultsPath(u);
    uint8_t buffer[kBlockBufferBytes];
    const auto length = TerminatedBlock(record, available, buffer);
    if (!length) return 0;
    IniReads reads{0, u.DefaultsPath.data()};
    ParseUnitIdentity(u, reads, reinterpret_cast<const char*>(buffer + 4));
    // Follows the parse, so the detector type just stored is the one the unit is configured for.
    ConfigureForDetectorType(u, board);
    if (lengthOut) *lengthOut = *length;
    return 1;
}

// Answers the caller without taking the values into the unit, where only DefaultsPath is set.
int ReadUnitSerial(UnitState& u, const uint8_t* record, size_t available, char* serial, char* revision,
                   int32_t* fifoSizeK, int32_t* detectorType) {
    SetDefaultsPath(u);
    uint8_t buffer[kBlockBufferBytes];
    if (!TerminatedBlock(record, available, buffer)) return 0;
    IniReads reads{0, u.DefaultsPath.data()};
    ParseUnitSerial(reads, reinterpret_cast<const char*>(buffer + 4), serial, revision, fifoSizeK,
                    detectorType);
    return 1;
}

}  // namespace vrn32
