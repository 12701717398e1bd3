#include <gtest/gtest.h>

#include <string>

#include "SimBoardFixture.h"
#include "vrn32/MuxReadings.h"

namespace vrn32::testing {
namespace {

// The simulated unit's detector sits at ambient (25 C, cooler off), its board 6 C above, the external
// sensor at 22 C; sensor model 3 with tsBeta 0.5 and tsOffset 60.
constexpr float kDetectorC = 25.0f, kBoardC = 31.0f, kExternalC = 22.0f, kNone = 9999.0f;

class MuxReadings : public SimBoardFixture {
  protected:
    void Bind(Path path, const char* epldRev, int family) {
        Attach(path, std::string("EPLDRev=") + epldRev + "\nDetectorType=" + std::to_string(family) + "\n");
        SetText(unit.EPLDRev, epldRev);
        unit.DetectorFamily = family;
        unit.TsVer = 3;
        unit.tsBeta = 0.5;
        unit.tsOffset = 60.0;
        unit.tsNumber = 1.0;
        unit.SAMode2 = 0;  // as the setups leave control B: the detector channel selected
    }
};

TEST_F(MuxReadings, EveryDetectorTypeReadsTheSimulatedTemperatures) {
    struct Case {
        Path path;
        const char* epldRev;
        int family;
        float array, board, r2, r3;
    };
    const Case cases[] = {
        {Path::Usb, "QZ20050614 SIPDA", 2, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Usb, "QZ2005 KTUSB1", 1, kDetectorC, kBoardC, 0.0f, kBoardC},
        {Path::Usb, "QZ2005 CHILLUSB2", 2, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Usb, "QZ2005 AREA512x64USB2", 5, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Usb, "QZ2005 AREA1024x64USB2", 5, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Usb, "QZ2005 AREA1024x64USB2", 1, kDetectorC, kNone, kNone, kNone},
        {Path::Port, "QZ2005 PDA", 0, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Port, "QZ2005 PDA", 2, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Port, "QZ2005 CCD", 3, kDetectorC, kBoardC, 0.0f, kExternalC},
        {Path::Port, "QZ2005 PDA", 4, kDetectorC, kBoardC, 0.0f, kExternalC},
    };
    for (const Case& c : cases) {
        Bind(c.path, c.epldRev, c.family);
        float array = -1, board = -1, r2 = -1, r3 = -1;
        Read8bitMuxAdc(unit, &array, &board, &r2, &r3);
        const std::string what = std::string(c.epldRev) + " family " + std::to_string(c.family);
        EXPECT_NEAR(array, c.array, 1.0f) << what;
        EXPECT_NEAR(board, c.board, 1.0f) << what;
        EXPECT_NEAR(r2, c.r2, 0.05f) << what;
        EXPECT_NEAR(r3, c.r3, 1.0f) << what;
        EXPECT_EQ(unit.ArrayDegC, array) << what;
        Read8bitMuxAdc(unit, nullptr, nullptr, nullptr, nullptr);  // every output may be null
    }
}

TEST_F(MuxReadings, CachedReadingTouchesNoHardwareAndAFailedBlockKeepsTheValues) {
    Bind(Path::Usb, "QZ20050614 SIPDA", 2);
    unit.ArrayDegC = 1.0f, unit.BoardDegC = 2.0f, unit.TECA = 3.0f, unit.ExtV = 4.0f, unit.VrefReading = 5.0f;
    CloseChannels();  // any hardware access would now fail and change nothing we could see: the values tell
    float v[5] = {};
    ReadMuxAll(unit, v, v + 1, v + 2, v + 3, v + 4, 1);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_EQ(v[4], 5.0f);
    ReadMuxAll(unit, v, v + 1, v + 2, v + 3, v + 4, 0);  // the block does not come: the stored values stay
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[3], 4.0f);
}

}  // namespace
}  // namespace vrn32::testing
