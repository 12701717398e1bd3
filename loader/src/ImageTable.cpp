/*
 * Supplies the firmware images as encoded records and picks the one a device gets. The first call
 * of FirmwareImageBytes builds all images: BuildImage sizes a program from the layout table,
 * ProgramBytes fills it, AppendRecords cuts it into records, and an end record closes it. The
 * spans handed out point into that static storage and stay valid until it is destroyed at exit.
 * SelectImage is separate: it maps a USB identity, and whether the loader program answered, to an
 * image number.
 */
#include "loader/ImageTable.h"

#include <algorithm>
#include <array>
#include <vector>

#include "loader/FirmwareImage.h"

namespace vrnloadr {

namespace {

constexpr uint16_t kVendor = 0x3A6C;
constexpr uint16_t kFx2Vendor = 0x04B4, kFx2Product = 0x8613;

// Record counts (end record included) and whether part of the image lives in external memory.
struct ImageLayout {
    int records;
    bool external;
};
// Indexed by image number, so the order of the rows matters.
constexpr std::array<ImageLayout, kImageCount> kLayouts{{
    {421, false},
    {549, true},
    {231, false},
    {559, true},
    {559, true},
    {559, true},
    {542, true},
    {551, true},
    {542, true},
    {552, true},
    {542, true},
    {60, false},
}};

// The program header that follows the reset vector's jump, as the units' boot code expects it: a program
// kind, then for instrument firmware the address of its USB device descriptor.
constexpr uint8_t kLjmp = 0x02;
constexpr uint8_t kReti = 0x32;
constexpr uint16_t kProgramEntry = 0x0043;  // first address past the interrupt vectors
constexpr uint8_t kProgramLoader = 0x01;
constexpr uint8_t kProgramFirmware = 0x02;
constexpr uint16_t kExternalStart = kLastInternalAddress + 1;
// Once running, an instrument enumerates as product 0x1000 plus its image number, so it is never taken for a
// device that still needs firmware.
constexpr uint16_t kWorkingProductBase = 0x1000;
constexpr uint16_t kWorkingRelease = 0x0100;

// Returns internal and external code in one buffer, internal part first; offsets in the external
// part are therefore not device addresses. The internal part must have room for the vectors, the
// header and, without external memory, the descriptor. The smallest layout, 59 data records of 16
// bytes, gives 944.
std::vector<uint8_t> ProgramBytes(int image, size_t internalBytes, size_t externalBytes) {
    std::vector<uint8_t> code(internalBytes + externalBytes);
    // Program body: a fixed pseudo-random stream per image, so two images never load alike.
    uint32_t state = 0x9E3779B9u ^ uint32_t(image + 1) * 0x85EBCA6Bu;
    // A xorshift generator whose top byte is used. The seed depends on the image number alone, so
    // an image has the same bytes in every run.
    for (auto& b : code) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        b = uint8_t(state >> 24);
    }
    code[0] = kLjmp;
    // The jump takes its target high byte first (02 00 43), while the header address further down
    // is stored low byte first.
    code[1] = uint8_t(kProgramEntry >> 8);
    code[2] = uint8_t(kProgramEntry);
    // Bytes 0x0003 to 0x0042 all hold a return from interrupt, so an interrupt taken through a
    // vector there goes straight back.
    std::fill(code.begin() + 3, code.begin() + kProgramEntry, kReti);
    if (image == kLoaderImage) {
        code[kProgramEntry] = kProgramLoader;
        return code;
    }
    // The descriptor sits in external memory when the image has some, so it shows that both passes landed.
    const size_t at = externalBytes ? internalBytes : kProgramEntry + 3;
    // The buffer offset and the device address differ for external code. Image 1 has 274 internal
    // records, so its descriptor is at offset 0x1120 of the buffer but at kExternalStart on the
    // device. Without external memory both are 0x0046.
    const uint16_t address = uint16_t(externalBytes ? kExternalStart : at);
    code[kProgramEntry] = kProgramFirmware;
    code[kProgramEntry + 1] = uint8_t(address);
    code[kProgramEntry + 2] = uint8_t(address >> 8);
    const uint16_t product = uint16_t(kWorkingProductBase + image);
    // Fields of two bytes go low byte first, as USB requires: product 0x1004 is stored as 04 10.
    const uint8_t descriptor[18] = {18,
                                    1,
                                    0x00,
                                    0x02,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    64,
                                    uint8_t(kVendor),
                                    uint8_t(kVendor >> 8),
                                    uint8_t(product),
                                    uint8_t(product >> 8),
                                    uint8_t(kWorkingRelease),
                                    uint8_t(kWorkingRelease >> 8),
                                    0,
                                    0,
                                    0,
                                    1};
    std::copy(std::begin(descriptor), std::end(descriptor), code.begin() + at);
    return code;
}

// Cuts count bytes of code, beginning at offset from, into records whose addresses rise from
// address. A count of 0 adds nothing, which is how an image without external memory passes
// through.
void AppendRecords(std::vector<uint8_t>& out, const std::vector<uint8_t>& code, size_t from, size_t count,
                   uint16_t address) {
    for (size_t i = 0; i < count; i += kHexRecordData) {
        HexRecord r;
        // A last piece shorter than a full record keeps its own length: 40 bytes would become 16,
        // 16 and 8.
        r.length = uint8_t(std::min(kHexRecordData, count - i));
        r.address = uint16_t(address + i);
        std::copy_n(code.begin() + from + i, r.length, r.data.begin());
        const auto b = EncodeRecord(r);
        out.insert(out.end(), b.begin(), b.end());
    }
}

std::vector<uint8_t> BuildImage(int image) {
    const ImageLayout layout = kLayouts[image];
    // The table counts the end record too, so 559 records leave 558 for data.
    const size_t dataRecords = size_t(layout.records) - 1;
    // With an odd number the external half gets the extra record: 541 data records split into 270
    // and 271.
    const size_t internalRecords = layout.external ? dataRecords / 2 : dataRecords;
    const size_t externalRecords = dataRecords - internalRecords;
    const size_t internalBytes = internalRecords * kHexRecordData;
    const size_t externalBytes = externalRecords * kHexRecordData;
    const std::vector<uint8_t> code = ProgramBytes(image, internalBytes, externalBytes);
    std::vector<uint8_t> out;
    out.reserve(size_t(layout.records) * kHexRecordBytes);
    AppendRecords(out, code, 0, internalBytes, 0);
    AppendRecords(out, code, internalBytes, externalBytes, kExternalStart);
    HexRecord end;
    end.type = kRecordEnd;
    const auto b = EncodeRecord(end);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

std::span<const uint8_t> FirmwareImageBytes(int image) {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::array<std::vector<uint8_t>, kImageCount> images = [] {
        std::array<std::vector<uint8_t>, kImageCount> all;
        for (int i = 0; i < kImageCount; ++i) all[i] = BuildImage(i);
        return all;
    }();
    // A number out of range gives an empty span, which ParseFirmwareImage refuses as an image of 0
    // bytes.
    if (image < 0 || image >= kImageCount) return {};
    return images[image];
}

int SelectImage(uint16_t vendor, uint16_t product, uint16_t release, bool answered) {
    if (vendor == kVendor && product == 0x0200) {
        // Silence from the loader program outweighs the release: 0x0304 gives image 4 with an
        // answer but image 1 without one.
        if (!answered || release == 0x0D7E) return 1;
        switch (release) {
            case 0x0401:
                return 3;
            case 0x0102:
            case 0x0201:
            case 0x0202:
            case 0x0302:
                return 5;
            case 0x0304:
                return 4;
            default:
                return 1;
        }
    }
    if (vendor == kVendor && product == 0x0240) {
        // Here the answer matters only for releases 0x0104 and 0x0108, which each have a pair of
        // images.
        switch (release) {
            case 0x0D7E:
                return 6;
            case 0x0104:
                return answered ? 7 : 8;
            case 0x0108:
                return answered ? 9 : 10;
            default:
                return 0;
        }
    }
    if (vendor == kFx2Vendor && product == kFx2Product) return 1;
    if (vendor == kVendor && product == 0x0300) return 2;
    // Any identity not matched above ends here, including 0x0547/0x2131 from the daemon's binding
    // table.
    return 0;
}

}  // namespace vrnloadr
