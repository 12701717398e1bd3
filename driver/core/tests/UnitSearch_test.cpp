/*
 * Tests how a unit is picked by serial number among several network units, and how the serial
 * records and key texts behind that are parsed. The search tests swap the process-wide channel
 * link for two fake functions, which hand out prepared FakeNetworkUnit objects in order and log
 * each close. AddUnits must therefore run before SearchUnit. The parsing tests work on plain
 * buffers and need no link.
 */
#include "vrn32/UnitSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FakeNetworkUnit.h"
#include "vrn32/ChannelLink.h"
#include "vrn32/UnitSerial.h"

namespace vrn32 {
namespace {

using testing::FakeNetworkUnit;

// The units the fake channel link hands out, one per channel opened, in order.
std::vector<std::unique_ptr<FakeNetworkUnit>> gUnits;
// Also counts the opened channels, which lets tests check that the search opened no more than it
// needed.
size_t gNextUnit = 0;
std::vector<int> gClosed;

int OpenFakeChannel(const char* /*address*/, uint16_t /*port*/) {
    // Once the prepared units run out, opening fails with -1, the same value that marks an empty
    // channel handle.
    return gNextUnit < gUnits.size() ? gUnits[gNextUnit++]->DriverSide() : -1;
}

void CloseFakeChannel(int channel) {
    // Logged before the lookup, so a second close of the same channel would show up as well.
    gClosed.push_back(channel);
    for (auto& unit : gUnits) {
        if (unit->DriverSide() == channel) unit->CloseDriverSide();
    }
}

class UnitSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.IsUsbUnit = 1;
        unit.IsNetworkUnit = 1;
        SetText(unit.IPAddress, "127.0.0.1");
        // The link is shared by the whole process, so TearDown has to put it back before the fake
        // units are destroyed.
        saved = ChannelLink();
        ChannelLink() = {nullptr, &OpenFakeChannel, &CloseFakeChannel};
    }
    void TearDown() override {
        ChannelLink() = saved;
        gUnits.clear();
        gNextUnit = 0;
        gClosed.clear();
        ReleaseUnitArrays(unit);
    }
    void AddUnits(std::initializer_list<const char*> serials) {
        for (const char* serial : serials) gUnits.push_back(std::make_unique<FakeNetworkUnit>(serial));
    }
    UnitState unit;
    ChannelLinkApi saved;
};

TEST_F(UnitSearchTest, StoredSerialPicksItsUnitAndClosesTheOthers) {
    AddUnits({"1001", "1002"});
    const int first = gUnits[0]->DriverSide();
    const int second = gUnits[1]->DriverSide();
    SearchUnit(unit, 2, "1002");
    EXPECT_EQ(unit.ChannelHandles[0], second);
    // The first two handles share one network channel, so closing has to treat them as one.
    EXPECT_EQ(unit.ChannelHandles[1], second);
    EXPECT_EQ(unit.ChannelHandles[2], -1);
    EXPECT_EQ(gClosed, std::vector<int>{first});
    CloseUnitChannel(unit);
    EXPECT_EQ(gClosed, (std::vector<int>{first, second}));  // the shared channel is closed once
    EXPECT_EQ(IsUnitDisconnected(unit), 1);
}

TEST_F(UnitSearchTest, NoStoredSerialTakesTheFirstUnit) {
    AddUnits({"1001", "1002"});
    SearchUnit(unit, 2, "");
    EXPECT_EQ(unit.ChannelHandles[0], gUnits[0]->DriverSide());
    EXPECT_TRUE(gClosed.empty());
    // The second unit is never opened, since without a stored serial the first one ends the
    // search.
    EXPECT_EQ(gNextUnit, 1u);
}

TEST_F(UnitSearchTest, SerialThatMatchesNothingLeavesTheCopyDisconnected) {
    AddUnits({"1001", "1002"});
    SearchUnit(unit, 2, "9999");
    EXPECT_EQ(IsUnitDisconnected(unit), 1);
    // Every channel opened along the way is closed again, not just the last.
    EXPECT_EQ(gClosed.size(), 2u);
}

TEST_F(UnitSearchTest, NoAddressMeansNoNetworkConnect) {
    AddUnits({"1001"});
    unit.IPAddress[0] = '\0';
    SearchUnit(unit, 1, "");
    EXPECT_EQ(IsUnitDisconnected(unit), 1);
    EXPECT_EQ(gNextUnit, 0u);
}

TEST_F(UnitSearchTest, NoUnitsMeansNoChannel) {
    SearchUnit(unit, 0, "");
    EXPECT_EQ(IsUnitDisconnected(unit), 1);
}

// A record starts with its own total length and ends with a four-byte sum of all bytes before it.
// Here that is 16 + 65 + 66 = 147, and changing B to C makes the bytes add up to 148.
TEST(UnitSerial, RecordsAreCheckedByLengthAndChecksum) {
    std::array<uint8_t, 256> record{};
    const uint32_t length = 16;
    std::memcpy(record.data(), &length, 4);
    record[4] = 'A';
    record[5] = 'B';
    uint32_t sum = 0;
    for (int i = 0; i < 12; ++i) sum += record[i];
    std::memcpy(record.data() + 12, &sum, 4);
    EXPECT_EQ(ValidRecordLength(record.data(), 256, 256), 16u);
    EXPECT_FALSE(ValidRecordLength(record.data(), 256, 15));  // longer than the limit
    record[5] = 'C';
    EXPECT_FALSE(ValidRecordLength(record.data(), 256, 256));  // checksum off by one
    // Four bytes hold the length alone and leave no room for the checksum.
    const uint32_t tiny = 4;
    std::memcpy(record.data(), &tiny, 4);
    EXPECT_FALSE(ValidRecordLength(record.data(), 256, 256));
}

TEST(UnitSerial, KeysAreFoundAtLineStartsAndCutAtTheLineEnd) {
    const std::string text = "SerialNo=AB123\r\nXSerialNo=no\r\nEPLDRev=19990101 KTUSB1\r\n";
    EXPECT_EQ(FindKeyValue(text.data(), text.size(), "SerialNo"), "AB123");
    EXPECT_EQ(FindKeyValue(text.data(), text.size(), "EPLDRev"), "19990101 KTUSB1");
    EXPECT_FALSE(FindKeyValue(text.data(), text.size(), "NumPix"));
    // With no line end in the text, the value runs to the end of the buffer and is then cut to
    // kTextChars.
    const std::string longValue = "SerialNo=" + std::string(100, '7');
    EXPECT_EQ(FindKeyValue(longValue.data(), longValue.size(), "SerialNo")->size(), size_t(kTextChars));
}

}  // namespace
}  // namespace vrn32
