#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "AcquisitionModes.h"
#include "DetectorTypes.h"
#include "DeviceBringUp.h"

// The detector table drives the board words: for every family row, a requested time is clamped to the row's
// limits, counted on the clock the threshold selects with the row's overheads taken off, and reported as the
// time the board really integrates.
namespace vrn32nt {
namespace {

struct TimingCase {
    int row, family;
    const char* epldRev;
    const char* serial;
    int numPix, triggerMode;
    float requested;
    int counts, lowClock;
    float reported;
};

const TimingCase kTimingCases[] = {
        {1, 5, "AREA1024x256", "SIM25", 1024, 0, 1.00000001e-07f, 1, 1, 0.0171258003f},
        {1, 5, "AREA1024x256", "SIM25", 1024, 0, 0.100000001f, 8288, 1, 0.0999957994f},
        {1, 5, "AREA1024x256", "SIM25", 1024, 0, 1000.0f, 65535, 0, 167.786713f},
        {2, 1, "HPDA2000", "SIM1", 512, 4, 1.00000001e-07f, 1, 1, 9.99999997e-07f},
        {2, 1, "HPDA2000", "SIM1", 512, 4, 0.100000001f, 391, 0, 0.100096002f},
        {2, 1, "HPDA2000", "SIM1", 512, 4, 1000.0f, 65535, 0, 16.7769604f},
        {3, 1, "NIRMUX1", "SIM1", 256, 0, 1.00000001e-07f, 4, 1, 9.99999884e-07f},
        {3, 1, "NIRMUX1", "SIM1", 256, 0, 0.100000001f, 391, 0, 0.100093f},
        {3, 1, "NIRMUX1", "SIM1", 256, 0, 1000.0f, 65535, 0, 16.7769566f},
        {4, 1, "QZ1", "SIM100", 256, 4, 1.00000001e-07f, 1, 1, 9.99999975e-06f},
        {4, 1, "QZ1", "SIM100", 256, 4, 0.100000001f, 10000, 1, 0.099999994f},
        {4, 1, "QZ1", "SIM100", 256, 4, 1000.0f, 65535, 0, 167.769592f},
        {5, 3, "QZ1", "SIM1", 256, 0, 1.00000001e-07f, 1, 1, 9.99999975e-06f},
        {5, 3, "QZ1", "SIM1", 256, 0, 0.100000001f, 10000, 1, 0.099999994f},
        {5, 3, "QZ1", "SIM1", 256, 0, 1000.0f, 65535, 0, 167.769592f},
        {6, 0, "Sensor_320", "SIM1", 320, 4, 1.00000001e-07f, 1754, 0, 0.000876999984f},
        {6, 0, "Sensor_320", "SIM1", 320, 4, 0.100000001f, 98, 1, 0.100351997f},
        {6, 0, "Sensor_320", "SIM1", 320, 4, 1000.0f, 65535, 1, 67.1078415f},
        {7, 2, "QZ39990514", "SIM1", 2069, 0, 1.00000001e-07f, 1, 1, 0.00627799984f},
        {7, 2, "QZ39990514", "SIM1", 2069, 0, 0.100000001f, 31242, 1, 0.100001f},
        {7, 2, "QZ39990514", "SIM1", 2069, 0, 1000.0f, 65535, 0, 50.3371582f},
        {8, 2, "QZ39971218", "SIM1", 3032, 4, 1.00000001e-07f, 1, 1, 0.000149300002f},
        {8, 2, "QZ39971218", "SIM1", 3032, 4, 0.100000001f, 9986, 1, 0.0999993011f},
        {8, 2, "QZ39971218", "SIM1", 3032, 4, 1000.0f, 65535, 0, 167.76973f},
        {9, 2, "QZ20050614 SIPDA", "SIM1", 2048, 0, 1.00000001e-07f, 1, 1, 0.00618000003f},
        {9, 2, "QZ20050614 SIPDA", "SIM1", 2048, 0, 0.100000001f, 9383, 1, 0.100000001f},
        {9, 2, "QZ20050614 SIPDA", "SIM1", 2048, 0, 1000.0f, 65535, 0, 167.775772f},
        {10, 0, "QZ1", "SIM42", 2048, 4, 1.00000001e-07f, 1754, 0, 0.000876999984f},
        {10, 0, "QZ1", "SIM42", 2048, 4, 0.100000001f, 98, 1, 0.100351997f},
        {10, 0, "QZ1", "SIM42", 2048, 4, 1000.0f, 65535, 1, 67.1078415f},
        {11, 4, "QZ29971029", "SIM1", 1024, 0, 1.00000001e-07f, 1, 1, 0.0164640006f},
        {11, 4, "QZ29971029", "SIM1", 1024, 0, 0.100000001f, 5222, 1, 0.100000001f},
        {11, 4, "QZ29971029", "SIM1", 1024, 0, 1000.0f, 65535, 0, 268.447815f},
        {12, 4, "QZ39971218", "SIM1", 1024, 4, 1.00000001e-07f, 2, 1, 0.000345000008f},
        {12, 4, "QZ39971218", "SIM1", 1024, 4, 0.100000001f, 9968, 1, 0.100005001f},
        {12, 4, "QZ39971218", "SIM1", 1024, 4, 1000.0f, 65535, 0, 167.769928f},
        {13, 4, "QZ1", "SIM1", 1024, 0, 1.00000001e-07f, 1315, 1, 0.0131599996f},
        {13, 4, "QZ1", "SIM1", 1024, 0, 0.100000001f, 9999, 1, 0.099999994f},
        {13, 4, "QZ1", "SIM1", 1024, 0, 1000.0f, 65535, 0, 167.769608f},
        {14, 7, "QZ1", "SIM1", 2048, 4, 1.00000001e-07f, 1, 1, 0.001024f},
        {14, 7, "QZ1", "SIM1", 2048, 4, 0.100000001f, 98, 1, 0.100351997f},
        {14, 7, "QZ1", "SIM1", 2048, 4, 1000.0f, 65535, 1, 67.1078415f},
};

class DetectorTiming : public ::testing::Test {
  protected:
    void SetUp() override {
        unit_ = std::make_unique<vrn32::UnitState>();
        vrn32::AllocateUnitArrays(*unit_);
    }
    void TearDown() override { vrn32::ReleaseUnitArrays(*unit_); }
    // A unit of this family, configured and put into the trigger mode (0: buffered timing, 4: single frames).
    void Configure(const TimingCase& c) {
        unit_->DetectorFamily = c.family;
        unit_->NumPix = c.numPix;
        vrn32::SetText(unit_->EPLDRev, c.epldRev);
        vrn32::SetText(unit_->SerialNo, c.serial);
        unit_->SAMode = 0, unit_->SAMode2 = 0, unit_->SAMode3 = 1;
        ASSERT_EQ(ConfigureForDetectorType(board_, *unit_), c.row);
        SetAcquisitionMode(board_, *unit_, c.triggerMode);
    }
    std::unique_ptr<vrn32::UnitState> unit_;
    BoardState board_;
    // The functions under test run under the device lock, as the exports and the thread call them.
    std::lock_guard<DeviceMutex> held_{board_.ctx.lock};
};

TEST_F(DetectorTiming, EveryRowGivesTheBoardWordsAndTheReportedTime) {
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " requested " << c.requested);
        Configure(c);
        EXPECT_FLOAT_EQ(SettleIntegrationTime(board_, *unit_, c.requested), c.reported);
        EXPECT_EQ(board_.ctx.Guarded().integrationCounts, static_cast<uint32_t>(c.counts));
        // Family 0 sets the range bit for its long range, the others for the short one.
        EXPECT_EQ(board_.ctx.Guarded().clockRange, c.lowClock);
    }
}

TEST_F(DetectorTiming, ASimulatedBoardKeepsATenthOfASecond) {
    const TimingCase sim{9, 2, "QZ20050614 SIPDA", "SIM1001", 2048, 0, 0.1f, 0, 0, 0.1f};
    Configure(sim);
    EXPECT_FLOAT_EQ(SettleIntegrationTime(board_, *unit_, 0.1f), 0.1f);
    // Low clock of 10 us, with the readout of the pixels and the buffered overhead taken off.
    EXPECT_EQ(board_.ctx.Guarded().integrationCounts, 9383u);
    // Settling the reported time again changes nothing.
    EXPECT_FLOAT_EQ(SettleIntegrationTime(board_, *unit_, unit_->IntegrationTime), 0.1f);
    EXPECT_EQ(board_.ctx.Guarded().integrationCounts, 9383u);
}

TEST_F(DetectorTiming, AreaBoardGenerationComesFromTheSerialNumber) {
    struct Case {
        const char* serial;
        int newFifos;
        double overhead;
    };
    // Serial 25 is a late board whatever its FIFO generation; serial 7 an early one.
    for (const Case& c : {Case{"SIM25", 0, 0.0095562}, Case{"SIM7", 5, 0.009633}}) {
        SCOPED_TRACE(c.serial);
        unit_->NewFIFOs = c.newFifos;
        const TimingCase area{1, 5, "AREA1024x256", c.serial, 1024, 15, 0, 0, 0, 0};
        Configure(area);
        EXPECT_DOUBLE_EQ(board_.Guarded().acq.t0, c.overhead);
    }
}

TEST_F(DetectorTiming, TheCorrectionSeesTheTimingInForce) {
    const TimingCase buffered{13, 4, "QZ1", "SIM1", 1024, 0, 0, 0, 0, 0};
    Configure(buffered);
    EXPECT_EQ(unit_->BoardTimed, 1);
    EXPECT_FLOAT_EQ(unit_->AutoIntTimeOffset, 0.00002f);
    const TimingCase single{13, 4, "QZ1", "SIM1", 1024, 4, 0, 0, 0, 0};
    Configure(single);
    EXPECT_EQ(unit_->BoardTimed, 0);
}

TEST_F(DetectorTiming, RowEdges) {
    // An unknown family is row 14 and reads back as family 0.
    const TimingCase unknown{14, 7, "QZ1", "SIM1", 2048, 4, 0, 0, 0, 0};
    Configure(unknown);
    EXPECT_EQ(unit_->DetectorFamily, 0);
    // Family 2 with 300 pixels rounds up to 512, but its FIFO frame stays the 300 it gave; a 64 K FIFO of
    // 1000-word frames holds 65.
    unit_->FifoSizeK = 64;
    const TimingCase rounded{9, 2, "QZ1", "SIM1", 300, 4, 0, 0, 0, 0};
    Configure(rounded);
    EXPECT_EQ(unit_->NumPix, 512);
    EXPECT_EQ(unit_->DetectorPoints, 300);
    EXPECT_EQ(unit_->PeakWindowEnd, 512);
    EXPECT_FLOAT_EQ(unit_->FramesPerBuffer, float(64 * 1024 / 300));
    // Run again on its own layout, as a load does after the identity, it keeps the 300.
    ASSERT_EQ(ConfigureForDetectorType(board_, *unit_), 9);
    EXPECT_EQ(unit_->NumPix, 512);
    EXPECT_EQ(unit_->DetectorPoints, 300);
    EXPECT_EQ(unit_->FrameWords, 300);
    const TimingCase fifo{13, 4, "QZ1", "SIM1", 1000, 4, 0, 0, 0, 0};
    Configure(fifo);
    EXPECT_FLOAT_EQ(unit_->FramesPerBuffer, 65.0f);
    // "HPDA2000" takes row 2 although it also holds "HPDA".
    const TimingCase hpda{2, 1, "HPDA2000", "SIM1", 512, 4, 0, 0, 0, 0};
    Configure(hpda);
}

// Each row's frame, written out from the board's table: points and FIFO frame, the two dark ranges, the
// active window, the three segments, the offset DAC's volts per count, scale and zero.
struct LayoutCase {
    int row, family;
    const char* epldRev;
    const char* serial;
    int numPix;
    int points, fifoFrame;
    std::array<int32_t, 4> dark1;
    int windowFirst, windowLast;
    std::array<int32_t, 4> dark2;
    std::array<int32_t, 6> segments;
    float voltsPerCount, dacScale, dacZero;
    int numPixAfter = 0;  // NumPix after the table, where it is not the point count
};

const LayoutCase kLayoutCases[] = {
    {1, 5, "AREA64", "SIM25", 900, 900, 900, {1, 2, 3, 4}, 1, 900, {899, 898, 897, 900}, {1, 300, 301, 600, 601, 900},
     0.000305175f, 16384, -2},
    {2, 1, "HPDA2000", "SN200", 600, 600, 600, {1, 2, 3, 4}, 1, 600, {599, 598, 597, 600},
     {1, 200, 201, 400, 401, 600}, 0.000305175f, 16384, -2},
    {3, 1, "NIRMUX1", "SN200", 512, 256, 256, {1, 2, 3, 4}, 1, 256, {253, 254, 255, 256}, {1, 256, 1, 256, 1, 256},
     0.000305175f, 16384, -2},
    // A later board without "HPDA" reads its whole frame; an early one, or an "HPDA" one, 256 pixels.
    {4, 1, "QZ19990101 NIR", "SN200", 512, 512, 512, {1, 2, 3, 4}, 1, 512, {511, 510, 509, 512},
     {1, 170, 171, 341, 342, 512}, 0.000305175f, 16384, -2},
    {4, 1, "QZ19990101 NIR", "SN142", 512, 256, 256, {1, 2, 3, 4}, 1, 256, {253, 254, 255, 256},
     {1, 256, 1, 256, 1, 256}, 0.000305175f, 16384, -2},
    {4, 1, "HPDA1", "SN200", 512, 256, 256, {1, 2, 3, 4}, 1, 256, {253, 254, 255, 256}, {1, 256, 1, 256, 1, 256},
     0.000305175f, 16384, -2},
    {5, 3, "QZ1", "SN200", 1024, 256, 256, {1, 2, 3, 4}, 1, 256, {253, 254, 255, 256}, {1, 256, 1, 256, 1, 256},
     0.000305175f, 16384, -2},
    {6, 0, "Sensor_320", "SN1", 2048, 320, 320, {9, 10, 11, 12}, 17, 320, {9, 10, 11, 12},
     {17, 593, 594, 1170, 1171, 1744}, 0.0001525f, 8192, 7.34375f},
    {7, 2, "QZ39990514", "SN1", 0, 2069, 2069, {1, 2, 3, 4}, 22, 2069, {5, 6, 7, 8}, {1, 689, 690, 1379, 1380, 2069},
     0.000305175f, 6553.6f, -4.5f},
    {8, 2, "QZ39971218", "SN1", 0, 3032, 3032, {1, 2, 3, 4}, 33, 3032, {5, 6, 7, 8},
     {1, 1010, 1011, 2021, 2022, 3032}, 0.000305175f, 6553.6f, -4.5f},
    // 300 pixels round NumPix up to 512 for the layout; the point count and the FIFO frame stay 300.
    {9, 2, "QZ20050614 SIPDA", "SN1", 300, 300, 300, {1, 2, 3, 4}, 1, 512, {511, 510, 509, 512},
     {1, 170, 171, 341, 342, 512}, 0.000305175f, 6553.6f, -4.5f, 512},
    {10, 0, "QZ1", "SN42", 2048, 1754, 1792, {9, 10, 11, 12}, 17, 1744, {1749, 1750, 1751, 1752},
     {17, 593, 594, 1170, 1171, 1744}, 0.0001525f, 8192, 7.34375f},
    {11, 4, "QZ29971029", "SN1", 1024, 1024, 1024, {1, 2, 3, 4}, 1, 1024, {1023, 1022, 1021, 1024},
     {1, 341, 342, 682, 683, 1024}, 0.000305175f, 6553.6f, -4.5f},
    {12, 4, "QZ39971218", "SN1", 1024, 1024, 1024, {1, 2, 3, 4}, 33, 1024, {5, 6, 7, 8},
     {1, 341, 342, 682, 683, 1024}, 0.000305175f, 6553.6f, -4.5f},
    {13, 4, "QZ1", "SN1", 1024, 1024, 1024, {1, 2, 3, 4}, 1, 1024, {1023, 1022, 1021, 1024},
     {1, 341, 342, 682, 683, 1024}, 0.000305175f, 6553.6f, -4.5f},
    {14, 0, "QZ1", "SN70", 2048, 1754, 1792, {9, 10, 11, 12}, 17, 1744, {1749, 1750, 1751, 1752},
     {17, 593, 594, 1170, 1171, 1744}, 0.0001525f, 16384, 3.675f},
};

TEST_F(DetectorTiming, EveryRowLaysOutItsOwnFrame) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " " << c.epldRev << " " << c.serial);
        vrn32::UnitState& u = *unit_;
        u.DetectorFamily = c.family;
        u.NumPix = c.numPix;
        vrn32::SetText(u.EPLDRev, c.epldRev);
        vrn32::SetText(u.SerialNo, c.serial);
        ASSERT_EQ(ConfigureForDetectorType(board_, u), c.row);
        EXPECT_EQ(u.DetectorPoints, c.points);
        EXPECT_EQ(u.NumPix, c.numPixAfter ? c.numPixAfter : c.points);
        EXPECT_EQ(u.FrameWords, c.fifoFrame);
        EXPECT_EQ(u.DarkGroup1, c.dark1);
        EXPECT_EQ(u.PeakWindowStart, c.windowFirst);
        EXPECT_EQ(u.PeakWindowEnd, c.windowLast);
        EXPECT_EQ(u.DarkGroup2, c.dark2);
        EXPECT_EQ((std::array<int32_t, 6>{u.Pix11, u.Pix12, u.Pix21, u.Pix22, u.Pix31, u.Pix32}), c.segments);
        EXPECT_FLOAT_EQ(u.VoltsPerCount, c.voltsPerCount);
        EXPECT_FLOAT_EQ(u.DA_GAIN, c.dacScale);
        EXPECT_FLOAT_EQ(u.DA_INTCPT, c.dacZero);
        // The pixel number as given stays for the information block; run again on its own layout (a load
        // reads the identity, then the setup image) the table starts from that number, not its layout.
        const int32_t stored = c.numPix > 0 ? c.numPix : c.points;
        EXPECT_EQ(u.StoredPixels, stored);
        const int32_t laidOut = u.NumPix;
        ASSERT_EQ(ConfigureForDetectorType(board_, u), c.row);
        EXPECT_EQ(u.StoredPixels, stored);
        EXPECT_EQ(u.DetectorPoints, c.points);
        EXPECT_EQ(u.NumPix, laidOut);
        EXPECT_EQ(u.FrameWords, c.fifoFrame);
    }
}

}  // namespace
}  // namespace vrn32nt
