/*
 * Checks a record made of a 4-byte length, a text of Key=value lines and a 4-byte checksum.
 * SealImageRecord adds length and checksum around text already in the buffer, VerifyImageRecord
 * returns the length of an intact record or nothing, and FindKeyInImage looks up a value in such
 * text.
 */
#include "vrn32/ImageRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vrn32 {
namespace {

// The text goes in at offset 4, leaving room for the length in front, and pos must point behind
// the text when sealing. The 16 spare bytes cover the 8 that sealing adds; resize then drops the
// rest.
std::vector<uint8_t> SealedRecord(const std::string& body, uint32_t limit = 1024) {
    std::vector<uint8_t> buffer(body.size() + 16);
    ImageText image{buffer.data() + 4, buffer.data() + buffer.size()};
    std::memcpy(image.pos, body.data(), body.size());
    image.pos += body.size();
    uint32_t length = 0;
    EXPECT_EQ(SealImageRecord(image, buffer.data(), limit, &length), 1);
    buffer.resize(length);
    return buffer;
}

TEST(ImageRecord, SealStoresLengthAndAdditiveChecksum) {
    const auto record = SealedRecord("A=1\r\n");
    ASSERT_EQ(record.size(), 13u);
    // Length 13 (0x0D) counts in the sum: 13 + 'A' + '=' + '1' + CR + LF.
    const uint32_t expected = 13 + 'A' + '=' + '1' + '\r' + '\n';
    uint32_t stored;
    // Offset 9 is not aligned for a 32-bit read, hence memcpy.
    std::memcpy(&stored, &record[9], 4);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(VerifyImageRecord(record.data(), record.size(), 13), std::optional<uint32_t>(13));
}

// 20 bytes of text need 4 + 20 + 4 = 28. A refusal at 27 leaves both length and buffer untouched;
// a limit equal to the length is accepted.
TEST(ImageRecord, SealRefusesARecordOverTheLimit) {
    std::vector<uint8_t> buffer(64, 0xAA);
    ImageText image{buffer.data() + 4 + 20, buffer.data() + buffer.size()};
    uint32_t length = 7;
    EXPECT_EQ(SealImageRecord(image, buffer.data(), 27, &length), 0);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(SealImageRecord(image, buffer.data(), 28, &length), 1);
    EXPECT_EQ(length, 28u);
}

TEST(ImageRecord, DamagedRecordsAreRefused) {
    const auto good = SealedRecord("SerialNo=U12\r\nNumPix=1024\r\n");
    const uint32_t l = uint32_t(good.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t limit;
    };
    std::vector<Case> cases;
    cases.push_back({"limit one below the length", good, l - 1});
    auto sum = good;
    sum[l - 4] += 1;
    cases.push_back({"checksum off by one", sum, 1024});
    auto body = good;
    body[6] ^= 0x20;
    cases.push_back({"changed text", body, 1024});
    // Lengths below 8 cannot hold even the length and checksum; l + 1 runs past the data.
    for (uint32_t bad : {0u, 3u, 7u, l + 1, 0xFFFFFFFFu}) {
        auto length = good;
        std::memcpy(length.data(), &bad, 4);
        cases.push_back({"length field", length, 1024});
    }
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), 1024});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(VerifyImageRecord(c.bytes.data(), c.bytes.size(), c.limit));
    }
    EXPECT_TRUE(VerifyImageRecord(good.data(), good.size(), l));
}

struct LookupCase {
    const char* key;
    bool found;
    const char* value;
};

// Pix1 must not match Pix11, nor Mode the end of SAMode, and letter case counts. The last value
// ends with the text instead of a line break.
TEST(FindKeyInImage, MatchesWholeKeysAfterALineBreak) {
    const std::string text = "SerialNo=A77\r\nTitle=T\r\nPix11=5\r\nSAMode=4\r\nEmpty=\r\nLast=end";
    const LookupCase cases[] = {{"SerialNo", true, "A77"}, {"Pix11", true, "5"},  {"Pix1", false, ""},
                                {"Mode", false, ""},       {"SAMode", true, "4"}, {"Title", true, "T"},
                                {"Empty", true, ""},       {"Last", true, "end"}, {"serialno", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        char out[61] = "unchanged";
        EXPECT_EQ(FindKeyInImage(text.c_str(), c.key, out, sizeof out), c.found ? 1 : 0);
        if (c.found) {
            EXPECT_STREQ(out, c.value);
        }
    }
    // The first line has no line break in front: only SerialNo is found there.
    char out[61];
    EXPECT_EQ(FindKeyInImage("Title=first\r\n", "Title", out, sizeof out), 0);
}

TEST(FindKeyInImage, CopiesAtMostTheBuffer) {
    const std::string text = "\r\nKey=" + std::string(200, 'v') + "\r\n";
    char out[60];
    // A cut value still counts as found: 60 bytes hold 59 characters and the terminator.
    ASSERT_EQ(FindKeyInImage(text.c_str(), "Key", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), std::string(59, 'v'));
}

}  // namespace
}  // namespace vrn32
