/*
 * Exercises the parser of firmware images with records built in memory. A helper makes a record,
 * the loader's own encoder turns a list of records into bytes, and the parser must either give
 * back the data records or fail with an error that names the record and the cause. Encoder and
 * parser are thus tested as a pair.
 */
#include "loader/FirmwareImage.h"

#include <gtest/gtest.h>

namespace {

using vrnloadr::HexRecord;
using vrnloadr::kRecordEnd;

// The length is stored unchecked and the whole data array is filled whatever it says, so a 3-byte
// record still carries 0xA3 and up behind its valid bytes.
HexRecord Data(uint16_t address, uint8_t length, uint8_t type = vrnloadr::kRecordData) {
    HexRecord r;
    r.address = address;
    r.length = length;
    r.type = type;
    for (uint8_t i = 0; i < vrnloadr::kHexRecordData; ++i) r.data[i] = uint8_t(0xA0 + i);
    return r;
}

HexRecord End() {
    return Data(0, 0, kRecordEnd);
}

std::vector<uint8_t> Bytes(const std::vector<HexRecord>& records) {
    std::vector<uint8_t> out;
    for (const auto& r : records) {
        auto b = vrnloadr::EncodeRecord(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(FirmwareImage, ReadsDataRecordsUpToTheEndRecord) {
    std::string error;
    // Five records go in and four come out: the end record is consumed. 0x1B30 + 16 = 0x1B40 is
    // the last record still internal, and 0xFFF0 + 16 = 0x10000 just fits the address space.
    const auto image = vrnloadr::ParseFirmwareImage(
        Bytes({Data(0x0000, 16), Data(0x1B30, 16), Data(0x1B40, 3), Data(0xFFF0, 16), End()}), error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->size(), 4u);
    EXPECT_EQ((*image)[1].address, 0x1B30);
    EXPECT_TRUE((*image)[1].Internal());
    EXPECT_FALSE((*image)[2].Internal());
    ASSERT_EQ((*image)[2].Bytes().size(), 3u);
    EXPECT_EQ((*image)[2].Bytes()[2], 0xA2);
}

TEST(FirmwareImage, RefusesMalformedImagesWithTheReason) {
    // Takes the bytes by value, so each case corrupts its own copy of good; offset 0 is the first
    // record's length.
    auto withByte = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const auto good = Bytes({Data(0x0100, 16), End()});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a whole number"},
        {"cut record", std::vector<uint8_t>(good.begin(), good.end() - 1), "not a whole number"},
        {"no end record", Bytes({Data(0x0100, 16), Data(0x0110, 16)}), "no end record"},
        {"length over 16", withByte(good, 0, 17), "record 0: length 17 is over 16"},
        {"length 255", withByte(good, 0, 255), "record 0: length 255"},
        {"unknown type", Bytes({Data(0x0100, 4, 2), End()}), "record 0: unknown record type 2"},
        {"past the address space", Bytes({Data(0xFFF8, 9), End()}), "record 0: 9 bytes at 0xFFF8 run past"},
        {"across the boundary", Bytes({Data(0x1B38, 9), End()}),
         "record 0: 9 bytes at 0x1B38 run from internal"},
        {"end record with data", Bytes({Data(0x0100, 1), Data(0, 2, kRecordEnd)}), "record 1: end record"},
        {"end record with an address", Bytes({Data(0x0100, 1), Data(0x10, 0, kRecordEnd)}),
         "record 1: end record"},
        {"records after the end", Bytes({End(), Data(0x0100, 1)}), "record 0: 1 records follow"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(vrnloadr::ParseFirmwareImage(c.bytes, error)) << c.name;
        // Reasons are matched as substrings, and record numbers in them count from 0.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
