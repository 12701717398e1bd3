#include "DetectorTypes.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "BoardState.h"
#include "DeviceBringUp.h"
#include "DigitRun.h"
#include "TraceSlots.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/UnitKind.h"

namespace vrn32nt {

namespace {

constexpr float kDacVoltsPerCount = 0.000305175f;
constexpr float kIDacVoltsPerCount = 0.0000762939453f;

// A time limit: (N + nAdd) x perN + plus when perN is not 0, else plus; N is the detector's pixel count.
struct Limit {
    int32_t nAdd;
    float perN;
    float plus;
    double Of(int32_t n) const { return perN != 0 ? double(n + nAdd) * perN + plus : plus; }
};
constexpr Limit Fixed(float v) {
    return {0, 0.0f, v};
}

struct TimingRow {
    Limit aMin, aMax, bMin, bMax;
    float low, high;  // high 0: low x 256
    float threshold;
    float overhead, alternate;
    float rowTimeA, rowTimeB;
    int32_t extraPixels;
    float pixelTime;  // 0: unchanged
    float voltsPerCount, dacScale, dacZero;
    float offsetMin, offsetMax;
};

// Rows 2 to 14; every constant is the float nearest to the decimal value (row 1, the area detector, derives its limits from its model's overheads).
constexpr float kBigMax = 16.7769604f;
const TimingRow kRows[] = {
    /*2*/ {Fixed(0.000004f), Fixed(kBigMax), Fixed(0.000001f), Fixed(kBigMax), 0.000001f, 0.000256f, 0.065535f, 0,
           0, 0.0000128f, 0.0000128f, 2, 0, kDacVoltsPerCount, 16384, -2, -10, 10},
    /*3*/ {Fixed(0.000001f), Fixed(kBigMax), Fixed(0.000001f), Fixed(kBigMax), 0.000001f, 0, 0.065535f, -0.000003f,
           -0.000003f, 0.0000128f, 0.0000128f, 2, 0.00001f, kDacVoltsPerCount, 16384, -2, -10, 10},
    /*4*/ {Fixed(0.00001f), Fixed(167.769608f), Fixed(0.00001f), Fixed(167.769608f), 0.00001f, 0, 0.65536f,
           0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2, 0.0000128f, kDacVoltsPerCount, 16384, -2, -10, 10},
    /*5*/ {Fixed(0.00001f), Fixed(167.769608f), Fixed(0.00001f), Fixed(167.769608f), 0.00001f, 0, 0.65536f,
           0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2, 0.00001f, kDacVoltsPerCount, 16384, -2, -10, 10},
    /*6*/ {Fixed(0.001754f), Fixed(134.2f), Fixed(0.000877f), Fixed(67.1088f), 0.0000005f, 0.001024f, 0.032768f,
           0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2, 0.000001f, 0.0001525f, 8192, 7.34375f, 0, 10},
    /*7*/ {Fixed(0.006278f), Fixed(50.3371544f), Fixed(0.0013148f), {0, 0.0000024f, 50.3321894f}, 0.000003f, 0,
           0.20288f, 0.0013094f, 0.006275f, 0, 0.0000024f, 0, 0.000003f, kDacVoltsPerCount, 6553.6f, -4.5f, -10,
           10},
    /*8*/ {Fixed(0.009286f), Fixed(167.77887f), Fixed(0.0001523f), {0, 0.000003f, 167.7696f}, 0.00001f, 0,
           0.65536f, 0.0001393f, 0.009276f, 0, 0.000003f, 0, 0.000003f, kDacVoltsPerCount, 6553.6f, -4.5f, -10, 10},
    /*9*/ {{12, 0.000003f, 0}, {3, 0.00001f, 167.7696f}, Fixed(0.00003f), {3, 0.00001f, 167.7696f}, 0.00001f,
           0.00256f, 0.65536f, 0.00001f, 0.00002f, 0.000003f, 0.000003f, 2, 0.000003f, kDacVoltsPerCount, 6553.6f,
           -4.5f, -10, 10},
    /*10*/ {Fixed(0.001754f), Fixed(134.2f), Fixed(0.000877f), Fixed(67.1088f), 0.0000005f, 0.001024f, 0.032768f,
            0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2, 0.000001f, 0.0001525f, 8192, 7.34375f, 0, 10},
    /*11*/ {{5, 0.000016f, 0}, {16776964, 0.000016f, 0}, Fixed(0.000064f), {16776962, 0.000016f, 0}, 0.000016f,
            0.004096f, 1.048576f, 0.000064f, 0, 0.000016f, 0.000016f, 4, 0.0000128f, kDacVoltsPerCount, 6553.6f,
            -4.5f, -10, 10},
    /*12*/ {Fixed(0.03076f), Fixed(167.800354f), Fixed(0.000345f), {16776960, 0.00001f, 0.000325f}, 0.00001f,
            0.00256f, 0.65536f, 0.000325f, 0.03075f, 0, 0.00001f, 0, 0.0000128f, kDacVoltsPerCount, 6553.6f, -4.5f,
            -10, 10},
    /*13*/ {{4, 0.0000128f, 0}, {3, 0.00001f, 167.7696f}, Fixed(0.00003f), {3, 0.00001f, 167.7696f}, 0.00001f,
            0.00256f, 0.65536f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2, 0.0000128f, kDacVoltsPerCount,
            6553.6f, -4.5f, -10, 10},
    /*14*/ {Fixed(0.001754f), Fixed(134.2f), Fixed(0.000877f), Fixed(67.1088f), 0.0000005f, 0.001024f, 0, 0.00001f,
            0.00002f, 0.0000128f, 0.0000128f, 2, 0.000001f, 0.0001525f, 16384, 3.675f, -10, 10},
};

struct AreaModel {
    const char* keyword;
    AreaOverheads binned, plain, early;
};
// Searched in this order; the last row also serves any other keyword.
constexpr AreaModel kAreaModels[] = {
    {"AREA1024x256", {0.0045458, 0.0095618}, {0.0095562, 0.0171158}, {0.009633, 0.0242218}},
    {"AREA1024x128", {0.0029074, 0.0079234}, {0.0079178, 0.0154774}, {0.0079946, 0.0225834}},
    {"AREA64", {0.0020882, 0.0071042}, {0.0070986, 0.0146582}, {0.0071754, 0.0217642}},
    {"AREA512x256", {0.0039314, 0.0064898}, {0.0064842, 0.0103574}, {0.006561, 0.0139818}},
    {"AREA512x128", {0.002293, 0.0048514}, {0.0048458, 0.008719}, {0.0049226, 0.0123434}},
    {"AREA512x64", {0.0014738, 0.0040322}, {0.0040266, 0.0078998}, {0.0041034, 0.0115242}},
};
constexpr int32_t kFastAreaSerial = 19;

using vrn32::PixelLayout;
// The frame layout of rows 1 to 14 (row 4 reads its whole frame on later boards, see ConfigureForDetectorType).
constexpr PixelLayout kLayouts[] = {
    PixelLayout::Plain,     PixelLayout::Plain,  PixelLayout::Pixels256, PixelLayout::Pixels256,
    PixelLayout::Pixels256, PixelLayout::Sensor320, PixelLayout::Sony22, PixelLayout::Sony33,
    PixelLayout::Plain,     PixelLayout::Tchip,  PixelLayout::Plain,     PixelLayout::Sony33,
    PixelLayout::Plain,     PixelLayout::Tchip,
};
// Family-1 boards above this serial number without "HPDA" read all their pixels, not 256.
constexpr int32_t kWholeFrameSerial = 142;

int ChooseRow(vrn32::UnitState& unit, int32_t s) {
    const int type = unit.DetectorFamily;
    if (type == 5) return 1;
    if (type == 1 && vrn32::EpldNames(unit, "HPDA2000")) return 2;
    if (type == 1 && vrn32::EpldNames(unit, "NIRMUX1")) return 3;
    if (type == 1) return 4;
    if (type == 3) return 5;
    if (type == 0 && vrn32::EpldNames(unit, "Sensor_320")) return 6;
    if (type == 2 && vrn32::EpldNames(unit, "QZ39990514")) return 7;
    if (type == 2 && vrn32::EpldNames(unit, "QZ39971218")) return 8;
    if (type == 2) return 9;
    if (type == 0 && s < 68) return 10;
    if (type == 4 && vrn32::EpldNames(unit, "QZ29971029")) return 11;
    if (type == 4 && vrn32::EpldNames(unit, "QZ39971218")) return 12;
    if (type == 4) return 13;
    return 14;
}

// Row 9 lays a count out on the first of these not below it; larger counts stay.
int32_t RoundedUp(int32_t pixels) {
    for (int32_t size : {64, 128, 256, 512, 1024}) {
        if (pixels <= size) return size;
    }
    return pixels;
}

// The pixel number as the identity or the setup gave it. The table changes NumPix in place (a count of its
// own on rows 3-6, 10 and 14, rounded up on row 9): run again on its own layout (a load reads the identity
// and then the setup image), it starts from the number it was given, not from its own layout.
int32_t GivenPixels(const BoardState& board, const vrn32::UnitState& unit, int row) {
    const DetectorTiming& last = board.Guarded().detector;
    if (row == last.laidOutRow && unit.NumPix == last.laidOutPixels && unit.StoredPixels > 0)
        return unit.StoredPixels;
    return unit.NumPix;
}

// Pixel count fixes of rows 7 to 9: a missing count takes the sensor's, and row 9 rounds up to a power of two.
int32_t PixelCount(vrn32::UnitState& unit, int row, int32_t given) {
    if (row == 7 && unit.NumPix < 1) unit.NumPix = 2069;
    if (row == 8 && unit.NumPix < 1) unit.NumPix = 3032;
    if (row == 9) unit.NumPix = RoundedUp(given);
    return unit.NumPix;
}

}  // namespace

int32_t SerialNumberValue(const char* serial) {
    return FirstDigitRun(serial);
}

AreaOverheads AreaModelOverheads(const vrn32::UnitState& unit, int32_t serialValue, bool binning) {
    const AreaModel* model = &kAreaModels[std::size(kAreaModels) - 1];
    for (const AreaModel& m : kAreaModels) {
        if (vrn32::EpldNames(unit, m.keyword)) {
            model = &m;
            break;
        }
    }
    if (serialValue <= kFastAreaSerial) return model->early;
    return binning ? model->binned : model->plain;
}

int ConfigureForDetectorType(BoardState& board, vrn32::UnitState& unit) {
    DetectorTiming& t = board.Guarded().detector;
    unit.MAX_DATA = vrn32::kMaxDataAtLoad;
    // A size from a setup file is kept to the largest frame store, as the other driver keeps it.
    unit.FifoSizeK = vrn32::ClampFifoSizeK(unit.FifoSizeK);
    const int32_t s = SerialNumberValue(unit.SerialNo.data());
    unit.SerialNumberValue = s;
    const int row = ChooseRow(unit, s);
    if (row == 14) unit.DetectorFamily = 0;
    unit.NumPix = GivenPixels(board, unit, row);
    // Row 9's frame is the count as the unit gave it; its limits take the rounded one.
    const int32_t given = row == 9 && unit.NumPix < 1 ? 512 : unit.NumPix;
    const int32_t n = PixelCount(unit, row, given);
    unit.StoredPixels = row == 9 ? given : n;

    if (row == 1) {
        const bool binning = (unit.SAMode3 & 0x02) != 0;
        const AreaOverheads area = AreaModelOverheads(unit, s, binning);
        if (s > kFastAreaSerial) unit.FastReadout = binning ? 1 : 0;
        unit.SecPerCountLow = 0.00001f;
        unit.SecPerCountHigh = 0.00256f;
        t.overhead = area.overhead;
        t.alternate = area.alternate;
        t.limitsA = {area.alternate + unit.SecPerCountLow, unit.SecPerCountHigh * 65535.0 + area.alternate};
        t.limitsB = {area.overhead + unit.SecPerCountLow, unit.SecPerCountHigh * 65535.0 + area.overhead};
        t.threshold = std::min(area.overhead, area.alternate) + unit.SecPerCountLow * 65535.0;
        t.rowTimeA = 0.0000128f;
        t.rowTimeB = 0.0133938f;
        t.extraPixels = 2;
        unit.VoltsPerCount = kDacVoltsPerCount;
        unit.DA_GAIN = 16384;
        unit.DA_INTCPT = -2;
        unit.MIN_OFFSET_VOLTAGE = -10;
        unit.MAX_OFFSET_VOLTAGE = 10;
        unit.GroupAvgFlag = 0;
    } else {
        const TimingRow& r = kRows[row - 2];
        t.limitsA = {r.aMin.Of(n), r.aMax.Of(n)};
        t.limitsB = {r.bMin.Of(n), r.bMax.Of(n)};
        unit.SecPerCountLow = r.low;
        unit.SecPerCountHigh = r.high != 0 ? r.high : r.low * 256.0f;
        t.threshold = r.threshold;
        t.overhead = r.overhead;
        t.alternate = r.alternate;
        t.rowTimeA = r.rowTimeA;
        t.rowTimeB = r.rowTimeB;
        t.extraPixels = r.extraPixels;
        if (r.pixelTime != 0) t.pixelTime = r.pixelTime;
        unit.VoltsPerCount = r.voltsPerCount;
        unit.DA_GAIN = r.dacScale;
        unit.DA_INTCPT = r.dacZero;
        unit.MIN_OFFSET_VOLTAGE = r.offsetMin;
        unit.MAX_OFFSET_VOLTAGE = r.offsetMax;
        if (row == 2 || row == 3) unit.GroupAvgFlag = 0;
        if (row == 4) unit.GroupAvgFlag = vrn32::EpldNames(unit, "HPDA") ? 0 : 1;
    }
    if (unit.iDACmsb) {
        unit.DA_GAIN = -13107.2f, unit.DA_INTCPT = 1.675f, unit.VoltsPerCount = kIDacVoltsPerCount;
        unit.MIN_OFFSET_VOLTAGE = -2.5f, unit.MAX_OFFSET_VOLTAGE = 2.5f;
    }
    if (unit.iDACmsb2) {
        unit.DA_GAIN = 13107.2f, unit.DA_INTCPT = -2.5f, unit.VoltsPerCount = kIDacVoltsPerCount;
        unit.MIN_OFFSET_VOLTAGE = -2.5f, unit.MAX_OFFSET_VOLTAGE = 2.5f;
    }
    if (unit.XdetTyp == 1) t.alternate = 0.000005f;

    PixelLayout layout = kLayouts[row - 1];
    if (row == 4 && !vrn32::EpldNames(unit, "HPDA") && s > kWholeFrameSerial) layout = PixelLayout::Plain;
    vrn32::SetPixelLayout(unit, layout, n);
    // Row 9 lays out the rounded count, but its frames, in the FIFO and in a stored setup, are the count the
    // unit gave: a setup saved and opened again lays out the same frame.
    if (row == 9) unit.FrameWords = given;
    unit.DetectorPoints = row == 9 ? given : unit.NumPix;
    t.laidOutRow = row;
    t.laidOutPixels = unit.NumPix;
    // A setup may claim more FIFO than its board holds: a readout waits for no frame the board cannot keep.
    int frames = FramesPerFifoBuffer(unit, unit.FifoSizeK);
    if (board.ctx.boardFifoK > 0) frames = std::min(frames, FramesPerFifoBuffer(unit, board.ctx.boardFifoK));
    unit.FramesPerBuffer = static_cast<float>(frames);
    return row;
}

const vrn32::BoardLink& DetectorTableLink() {
    static const vrn32::BoardLink link = [] {
        vrn32::BoardLink l;
        l.configureDetector = [](vrn32::UnitState& unit) {
            ConfigureForDetectorType(Board(), unit);
            return std::string();
        };
        l.openPage = [](vrn32::UnitState& unit, const char* path, int page) {
            return OpenNamedPage(Board(), unit, path, page);
        };
        return l;
    }();
    return link;
}

}  // namespace vrn32nt
