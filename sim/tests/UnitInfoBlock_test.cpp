/*
 * Checks the 256-byte block that carries a unit's identity, by formatting a record, inspecting raw
 * bytes and parsing it back. The layout pinned here is a little-endian length, CRLF-ended
 * name=value text, zero fill up to byte 252 and a byte sum in the last four. The tests share no
 * state; each formats its own block.
 */
#include "sim/UnitInfoBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The top byte is widened to unsigned first, since shifting a promoted int of 128 or more by 24
// would reach the sign bit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

TEST(UnitInfoBlock, LaysOutLengthTextZerosAndChecksum) {
    sim::UnitInfo info{"SN 1234", "QZ20050614 SIPDA", 1, 64, 2, 2048, 1};
    auto block = sim::FormatUnitInfoBlock(info);
    EXPECT_EQ(Le32(block.data()), 256u);
    const char* expected =
        "SerialNo=SN 1234\r\nEPLDRev=QZ20050614 SIPDA\r\nNewFIFOs=1\r\nFifoSizeK=64\r\nDetectorType=2\r\n"
        "NumPix=2048\r\nNumInputs=1\r\n";
    ASSERT_EQ(std::memcmp(block.data() + 4, expected, std::strlen(expected)), 0);
    for (size_t i = 4 + std::strlen(expected); i < 252; ++i) ASSERT_EQ(block[i], 0) << i;
    uint32_t sum = 0;
    for (size_t i = 0; i < 252; ++i) sum += block[i];
    EXPECT_EQ(Le32(block.data() + 252), sum);
    auto back = sim::ParseUnitInfoBlock(block.data(), block.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialNo, "SN 1234");
    EXPECT_EQ(back->fifoSizeK, 64);
    EXPECT_EQ(back->numPix, 2048);
}

TEST(UnitInfoBlock, OverlongTextsAreCutToFit) {
    sim::UnitInfo info{std::string(300, 'S'), std::string(300, 'E'), 1, 64, 2, 2048, 1};
    auto block = sim::FormatUnitInfoBlock(info);
    auto back = sim::ParseUnitInfoBlock(block.data(), block.size());
    ASSERT_TRUE(back);
    // NumInputs is the last text line, so its survival shows that the long texts were cut, not the
    // tail.
    EXPECT_EQ(back->numInputs, 1);
    EXPECT_LT(back->serialNo.size() + back->epldRev.size(), 248u);
}

TEST(UnitInfoBlock, RejectsBadLengthChecksumAndShortBuffers) {
    auto block = sim::FormatUnitInfoBlock({"A", "B", 0, 1, 2, 3, 4});
    auto bad = block;
    // The text ends at byte 90 here, so this flips a padding bit; the checksum covers padding too.
    bad[100] ^= 1;
    EXPECT_FALSE(sim::ParseUnitInfoBlock(bad.data(), bad.size()));
    bad = block;
    // Length 256 is stored as 00 01 00 00, so this makes it read 511.
    bad[0] = 255;
    EXPECT_FALSE(sim::ParseUnitInfoBlock(bad.data(), bad.size()));
    EXPECT_FALSE(sim::ParseUnitInfoBlock(block.data(), 255));
}

}  // namespace
