/*
 * Feeds made-up frames to ProcessSpectrum and compares the traces, output arrays and stored
 * averages with values worked out by hand. A test builds a unit with MakeUnit, sets flags and
 * tables, loads the frame through FillFrame and calls ProcessSpectrum, whose last argument is 0
 * for a new frame and 1 for stored data. Raw frames count pixels from 1 while traces and live data
 * start at index 0, so pixel p lands at index p - 1 unless a step reorders it. Y-mode factors and
 * grid weights come from separate calls, made after the settings and before the frame. Smoothing,
 * trace arithmetic, min/max hold and band sums are also called directly.
 */
#include "ProcessingPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Compensation.h"
#include "Linearity.h"
#include "ProcessingFixture.h"
#include "Resample.h"
#include "TempHome.h"
#include "WavelengthCalibration.h"

namespace vrn32 {
namespace {

using testing::FillFrame;
using testing::MakeUnit;
using testing::TraceX;
using testing::TraceY;

class Pipeline : public ::testing::Test {
  protected:
    void SetUp() override { unit = MakeUnit(16); }
    UnitState& u() { return *unit; }
    DocumentRecord& doc() { return *u().Documents[0]; }
    // Runs one frame with the same value in every pixel and asks for no output arrays. With a flat
    // frame the expected result does not depend on pixel order, so a test can look at whichever
    // index it likes.
    void Frame(float value) {
        FillFrame(u(), [&](int) { return value; });
        ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    }
    std::unique_ptr<UnitState> unit;
};

// The outputs start at -1 so that an untouched value can be told from a written zero. A document
// with PageType 3 must leave the caller's x, y and count as well as the trace and the live data as
// they were, although a frame is waiting.
TEST_F(Pipeline, PassiveDocumentIsLeftAlone) {
    doc().PageType = 3;
    FillFrame(u(), [](int p) { return p; });
    float x = -1, y = -1;
    int count = -1;
    ProcessSpectrum(u(), &x, &y, &count, 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(TraceY(u(), 0)[0], 0.0f);
    EXPECT_EQ(u().Arrays.LiveData[0], 0.0f);
}

// The frame holds ten times the pixel number, so y[0] = 10 is pixel 1 and y[15] = 160 is pixel 16.
// x[1] = 400.5 shows that the axis is copied out along with the values.
TEST_F(Pipeline, NewFrameIsMappedAndCopiedOut) {
    FillFrame(u(), [](int p) { return 10 * p; });
    std::vector<float> x(16), y(16);
    int count = 0;
    ProcessSpectrum(u(), x.data(), y.data(), &count, 0);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(y[0], 10.0f);
    EXPECT_EQ(y[15], 160.0f);
    EXPECT_EQ(x[1], 400.5f);
}

// Averaging works on blocks of four frames, not on a running window. Frame n carries the value n,
// so the block that ends at frame 8 averages 5, 6, 7 and 8 to 6.5, which is 8 - 1.5.
TEST_F(Pipeline, AverageIsWrittenOnEveryFourthFrame) {
    u().LiveFlag = 0;
    u().AverageFlag = 1;
    u().AvgSamples = 4.0f;
    u().AvgN = 5.0f;
    for (int frame = 1; frame <= 12; ++frame) {
        // The marker is put back before each frame. If it is still there afterwards, the trace was
        // not written while the block was filling.
        TraceY(u(), 0)[3] = -1.0f;
        Frame(float(frame));
        const float shown = TraceY(u(), 0)[3];
        if (frame % 4 == 0) {
            EXPECT_FLOAT_EQ(shown, float(frame) - 1.5f) << "frame " << frame;
            EXPECT_FLOAT_EQ(u().Arrays.AveragedRawFrame[3], float(frame) - 1.5f);
            EXPECT_FLOAT_EQ(u().Arrays.AveragedLiveData[3], float(frame) - 1.5f);
        } else {
            EXPECT_EQ(shown, -1.0f) << "frame " << frame;
        }
    }
}

// Each frame goes to the next of the four traces and wraps after trace 3; the first one lands in
// trace 0, so the index moves on between frames and not before the first. Once paint mode is off,
// the next frame returns to trace 0 and FirstFrameDone is cleared, so a later start would begin
// the round afresh.
TEST_F(Pipeline, PaintModeRotatesThroughTheTraces) {
    u().PaintMode = 1;
    const int expectedTrace[] = {0, 1, 2, 3, 0, 1};
    for (int frame = 0; frame < 6; ++frame) {
        Frame(float(frame + 1));
        EXPECT_EQ(u().CurrentTraceIndex, expectedTrace[frame]);
        EXPECT_EQ(TraceY(u(), expectedTrace[frame])[0], float(frame + 1));
    }
    u().PaintMode = 0;
    Frame(9.0f);
    EXPECT_EQ(u().CurrentTraceIndex, 0);
    EXPECT_EQ(u().FirstFrameDone, 0);
}

// One sample and reference pair with the Y value it must give; the name becomes the suffix of the
// test.
struct YModeCase {
    const char* name;
    int mode;  // 0 percent, 1 absorbance, 2 dB
    float sample, reference, expected;
};

class YMode : public Pipeline, public ::testing::WithParamInterface<YModeCase> {};

// Sets one of the three mode flags, fills the reference with a constant and compares a single
// point, since a flat frame over a flat reference gives the same value at each pixel.
TEST_P(YMode, AgainstHandComputedValues) {
    const YModeCase c = GetParam();
    // Both flags have to be 0 for the Y-mode multiplier to take part; the offset and linearity
    // test sets NoCompFlag to 1 to keep it out.
    u().NoCompFlag = 0;
    u().NocompensationFlag = 0;
    u().NormMaxFlag = c.mode == 0;
    u().NormAUFlag = c.mode == 1;
    u().NormDBFlag = c.mode == 2;
    for (int i = 0; i < 16; ++i) u().Arrays.ReferenceData[i] = c.reference;
    // The factors are worked out from the reference and the mode flags, so this call follows both.
    // Without it the frame would be scaled by whatever factors the unit held before.
    RebuildYModeFactors(u());
    Frame(c.sample);
    EXPECT_NEAR(TraceY(u(), 0)[5], c.expected, 1e-4f);
    EXPECT_TRUE(std::isfinite(TraceY(u(), 0)[5]));
}

// Percent is 100 * 100 / 200 = 50, and a zero or negative reference gives 0. Absorbance is
// log10(200 / 20) = 1; a zero reference counts as 1, hence log10(1 / 20) = -1.30103. Decibel is 10
// * log10(2000 / 200) = 10 and takes the size of a negative sample, so -2000 gives 10 too. A
// sample of 0.5 is raised to 1 before the logarithm: 10 * log10(1 / 200) = -23.0103.
INSTANTIATE_TEST_SUITE_P(Modes, YMode,
                         ::testing::Values(YModeCase{"percent", 0, 100, 200, 50},
                                           YModeCase{"percentNoReference", 0, 100, 0, 0},
                                           YModeCase{"percentNegativeReference", 0, 100, -50, 0},
                                           YModeCase{"absorbance", 1, 20, 200, 1},
                                           YModeCase{"absorbanceAtTau", 1, 1, 200, 2.30103f},
                                           YModeCase{"absorbanceNoReference", 1, 20, 0, -1.30103f},
                                           YModeCase{"decibel", 2, 2000, 200, 10},
                                           YModeCase{"decibelNegativeSample", 2, -2000, 200, 10},
                                           YModeCase{"decibelBelowTau", 2, 0.5f, 200, -23.0103f},
                                           YModeCase{"decibelNoReference", 2, 2000, 0, 33.0103f}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a reference of 200, absorbance would turn 77 into about 0.41. ShowOffFlag must bypass that
// conversion and put the counts themselves in the trace, even though the factors have been built.
TEST_F(Pipeline, RawViewShowsTheMappedCountsWhateverTheMode) {
    u().NoCompFlag = 0;
    u().NocompensationFlag = 0;
    u().NormAUFlag = 1;
    for (int i = 0; i < 16; ++i) u().Arrays.ReferenceData[i] = 200;
    RebuildYModeFactors(u());
    u().ShowOffFlag = 1;
    Frame(77.0f);
    EXPECT_EQ(TraceY(u(), 0)[2], 77.0f);
}

// Each pixel goes through (20 - 5 - 6) = 9 and then the polynomial for its parity: 3 * 9 = 27 on
// odd pixels and 2 * 9 = 18 on even ones. Index 0 is pixel 1, so parity follows the pixel number
// and not the array index.
TEST_F(Pipeline, BackgroundOffsetAndLinearity) {
    // Background and offset subtracted, linearized, but no Y-mode multiplier.
    u().NoCompFlag = 1;
    u().NocompensationFlag = 0;
    u().TrackSensors = 1;
    u().SA_LinearizePixels = 1;
    u().EvenEqnMode = u().OddEqnMode = kLinearityPolynomial;
    // The coefficients start with the constant term, so {0, 2} means 0 + 2x. Different slopes for
    // even and odd make a swapped parity visible.
    u().EvenCoeffs = {0.0, 2.0};
    u().OddCoeffs = {0.0, 3.0};
    u().EvenCoeffCount = u().OddCoeffCount = 2;
    for (int i = 0; i < 16; ++i) u().Arrays.BackgroundData[i] = 5.0f;
    // The offset is taken from the average that precedes the frame, so it has to be in place
    // before Frame runs. Six dark pixels at 8 counts, times 0.125, give 6.
    for (int p = 1; p <= 16; ++p) u().Arrays.AveragedRawFrame[p] = 8.0f;  // previous average: offset 6
    Frame(20.0f);
    EXPECT_FLOAT_EQ(u().bias, 6.0f);
    EXPECT_FLOAT_EQ(TraceY(u(), 0)[0], 3.0f * 9.0f);  // pixel 1 is odd
    EXPECT_FLOAT_EQ(TraceY(u(), 0)[1], 2.0f * 9.0f);
    // This mean comes from the new frame, which holds 20 throughout, and not from the previous
    // average of 8 that produced the offset.
    EXPECT_FLOAT_EQ(u().DarkPairMean1, 20.0f);
}

// The pixel index comes from a calibration file in either form; the frame lands in that order.
TEST(PipelineCalibration, LiveDataFollowsTheCalibrationFile) {
    plat::testing::TempHome home;
    // In the segment form the second column of the wavelength rows is 0 and the pixels come from
    // the ranges below: 3..5 and 10..12 supply six pixels, and 13..12 is empty because its start
    // lies past its end. In the table form the second column names the pixel directly, so 500 nm
    // reads pixel 9, 501 nm pixel 2 and 502 nm pixel 7.
    struct Case {
        const char* name;
        std::string text;
        std::vector<float> expected;
    } cases[] = {
        {"segments",
         "500\t0\n501\t0\n502\t0\n503\t0\n504\t0\n505\t0\n3\t5\n10\t12\n13\t12\n0\t1\n",
         {103, 104, 105, 110, 111, 112}},
        {"table", "500\t9\n501\t2\n502\t7\n1\t12\n13\t12\n13\t12\n0\t1\n", {109, 102, 107}},
    };
    for (const Case& c : cases) {
        auto unit = MakeUnit(12);
        UnitState& u = *unit;
        const std::string file = home / (std::string(c.name) + ".cal");
        plat::testing::WriteTextFile(file, c.text);
        ASSERT_EQ(LoadWavelengthCalibration(u, file.c_str(), 0), 1) << c.name;
        // Pixel p holds 100 + p, so each expected value names the pixel it was read from: 103 is
        // pixel 3.
        FillFrame(u, [](int p) { return 100 + p; });
        std::vector<float> x(12), y(12);
        int count = 0;
        ProcessSpectrum(u, x.data(), y.data(), &count, 0);
        // The calibration uses fewer pixels than the detector has, and the returned count must
        // follow the calibration: six or three here, not twelve.
        const int n = int(c.expected.size());
        EXPECT_EQ(std::vector<float>(u.Arrays.LiveData.get(), u.Arrays.LiveData.get() + n), c.expected)
            << c.name;
        EXPECT_EQ(count, n) << c.name;
        EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + n), c.expected) << c.name;
        EXPECT_EQ(x[1], 501.0f) << c.name;
    }
}

// Two segments of four pixels: reversed one by one, or as a whole frame on detectors that read out so.
TEST(Reorder, BySegmentOrWholeFrame) {
    // Family 1 is decided by the detector type text: PDA1024 reverses within each segment,
    // HPDA2000 reverses the whole frame. Families 0 and 3 are run with an empty type, and give the
    // segment and the whole-frame order in turn.
    struct Case {
        int family;
        const char* type;
        std::vector<float> expected;
    } cases[] = {
        {0, "", {4, 3, 2, 1, 8, 7, 6, 5}},
        {1, "PDA1024", {4, 3, 2, 1, 8, 7, 6, 5}},
        {1, "HPDA2000", {8, 7, 6, 5, 4, 3, 2, 1}},
        {3, "", {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        auto unit = MakeUnit(8);
        UnitState& u = *unit;
        // The two segments are pixels 1..4 and 5..8, with both ends included.
        u.Pix11 = 1, u.Pix12 = 4, u.Pix21 = 5, u.Pix22 = 8;
        u.DetectorFamily = c.family;
        SetText(u.EPLDRev, c.type);
        u.SA_DescendingOrder = 1;
        // Each pixel holds its own number, so the expected list reads as the source pixel of each
        // position.
        FillFrame(u, [](int p) { return p; });
        ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(std::vector<float>(u.Arrays.LiveData.get(), u.Arrays.LiveData.get() + 8), c.expected)
            << "family " << c.family << " " << c.type;
    }
}

// One detector carries both channels: the reference channel behind the sample channel is the live reference.
TEST(DualBeam, PercentAgainstTheLiveReferenceChannel) {
    auto unit = MakeUnit(8);
    UnitState& u = *unit;
    // Sample pixels are 1..4 and reference pixels 5..8; the third segment starts past its end and
    // is therefore empty.
    u.Pix11 = 1, u.Pix12 = 4, u.Pix21 = 5, u.Pix22 = 8, u.Pix31 = 9, u.Pix32 = 8;
    u.NumPtsLive = 4;
    for (int i = 0; i < 4; ++i) {
        // The second half of the table repeats the first, so that point i of the reference channel
        // has the same wavelength as point i of the sample channel.
        u.Arrays.WavelengthTable[4 + i] = u.Arrays.WavelengthTable[i];
        u.Arrays.RefChannelRatio[i] = 2.0f;
    }
    u.DualBeamMode = 1;
    u.ShowRefTrace = 1;
    u.NoCompFlag = 0;
    u.NocompensationFlag = 0;
    u.NormMaxFlag = 1;
    // No RebuildYModeFactors call comes first, because in this mode the reference arrives with the
    // frame itself.
    FillFrame(u, [](int p) { return p <= 4 ? 50 : 100; });
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(u.Arrays.RefChannelData[2], 100.0f);
    EXPECT_FLOAT_EQ(u.Arrays.RefChannelCorrected[2], 200.0f);
    EXPECT_FLOAT_EQ(TraceY(u, 0)[2], 25.0f);
    EXPECT_FLOAT_EQ(TraceY(u, 1)[2], 100.0f);
}

// Settings from a damaged setup or document file: every step stays inside its arrays.
TEST(PipelineRobustness, HostileSettingsStayInsideTheArrays) {
    // Each entry spoils one setting or a small group that belongs together, so a failing row
    // points to the step that relies on it. The values go below zero, past the array sizes, or
    // contradict each other, such as a segment that ends before it starts.
    const std::function<void(UnitState&)> damage[] = {
        [](UnitState& u) { u.NumPix = 100000; },
        [](UnitState& u) { u.NumPix = -5; },
        [](UnitState& u) { u.NumPtsUsed = u.NumPtsLive = 40000; },
        [](UnitState& u) { u.NumPtsUsed = -1, u.NumPtsLive = -7; },
        [](UnitState& u) { u.Pix11 = -100, u.Pix12 = 50000, u.Pix21 = 70000, u.Pix22 = -3; },
        [](UnitState& u) {
            u.DarkGroup1 = {-9, 0, 99999, 40000}, u.DarkGroup2 = {5, 4, -2, 70000};
        },
        [](UnitState& u) {
            // Odd entries become negative and even ones become 32000, so the index leaves the
            // 64-pixel frame on both sides: entry 0 is 32000 and entry 1 is -299.
            for (int i = 0; i < 64; ++i)
                u.Arrays.PixelIndexArray[i] = static_cast<int16_t>(i % 2 ? -300 + i : 32000);
        },
        [](UnitState& u) { u.CurrentTraceIndex = 99, u.PaintMode = 1, u.FirstFrameDone = 1; },
        [](UnitState& u) { u.MathOnlineFlag = 1, u.ndx1 = 7, u.ndx2 = -3, u.ndx3 = 2, u.MathOper = 3; },
        [](UnitState& u) { u.Online_Area = 1, u.AreaTrace = 9; },
        [](UnitState& u) { u.Online_Area = 1, u.LeftAreaIndex = -5, u.RightAreaIndex = 1 << 30; },
        [](UnitState& u) { u.SmoothFlag = 1, u.GroupSizePix = 0x7fffffff; },
        [](UnitState& u) { u.SmoothFlag = 1, u.GroupSizePix = -4; },
        [](UnitState& u) { u.LinearizeLive = 1, u.reqPts = 1000000, u.Xstart = 390, u.Xincr = 0.01f; },
        [](UnitState& u) { u.LinearizeLive = 1, u.reqPts = 50, u.Xincr = -1.0f; },
        [](UnitState& u) {
            u.Documents[0]->XUnits = 9, u.Documents[0]->YUnits = 1, u.Documents[0]->YFuncIndx = 77;
        },
        [](UnitState& u) { u.Documents[0]->HighestTrace = 50, u.Documents[0]->Traces[0].Points = 1 << 30; },
        [](UnitState& u) { u.Documents[0]->Traces[0].Points = -8; },
        [](UnitState& u) { u.CurrentDocument = 12; },
        [](UnitState& u) { u.DualBeamMode = 1, u.ShowRefTrace = 1, u.Pix22 = 90000, u.Pix21 = -90000; },
        [](UnitState& u) {
            u.DualBeamMode = 1, u.DoubleFiberUnit = 1, u.ShowRefTrace = 1, u.LinearizeLive = 1;
        },
        [](UnitState& u) { u.SA_LinearizePixels = 1, u.EvenCoeffCount = 900, u.OddCoeffCount = -4; },
        [](UnitState& u) { u.AverageFlag = 1, u.LiveFlag = 0, u.AvgSamples = 0.0f, u.AvgN = 5.0f; },
        [](UnitState& u) { u.FifoAveraging = 1, u.Buffer_Cap = 0.0f, u.NormDBFlag = 1, u.NoCompFlag = 0; },
    };
    // The entries have no names, so a running number identifies them in the failure message.
    int row = 0;
    for (const auto& apply : damage) {
        auto unit = MakeUnit(64);
        UnitState& u = *unit;
        // Reordering, min/max hold and smoothing are switched on for each row, so the damaged
        // values also pass through these optional steps.
        u.SA_DescendingOrder = 1;
        u.ShowMinMax = 1;
        u.OnlineSmooth = 1;
        FillFrame(u, [](int p) { return p; });
        // The damage comes after MakeUnit and FillFrame, so that the fixture itself still works
        // with intact settings.
        apply(u);
        std::vector<float> x(kArrayElements), y(kArrayElements);
        int count = 0;
        ProcessSpectrum(u, x.data(), y.data(), &count, 0);
        // The second call takes the stored-data path with the same damaged settings. An access
        // outside an array would show as a crash or under a memory checker; the returned count is
        // the one value compared here.
        ProcessSpectrum(u, x.data(), y.data(), &count, 1);
        EXPECT_LE(count, int(kMaxDataAtLoad)) << "row " << row;
        ++row;
    }
}

// A window of five covers i - 2 .. i + 2, so index 2 becomes (1 + 2 + 3 + 4 + 5) / 5 = 3. The last
// point written is index 6; index 7 stays zero although its window would still fit. The sums must
// use the unsmoothed values although the array is changed in place. A window of 0 leaves the data
// as it is.
TEST(Smoothing, BoxcarOfFiveLeavesTwoAndThreePointsZero) {
    std::vector<float> y{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    BoxcarSmooth(y.data(), 10, 5);
    EXPECT_EQ(y, (std::vector<float>{0, 0, 3, 4, 5, 6, 7, 0, 0, 0}));
    std::vector<float> even{2, 4, 6, 8};
    BoxcarSmooth(even.data(), 4, 2);  // h = 1: window i .. i+1
    EXPECT_EQ(even, (std::vector<float>{3, 5, 7, 0}));
    BoxcarSmooth(even.data(), 4, 0);
    EXPECT_EQ(even, (std::vector<float>{3, 5, 7, 0}));
}

// A parabola passes through unchanged, so what remains visible is the impulse at index 10. Its
// height of 231 equals the divisor of the weights, so they show as whole numbers: 59 at the centre
// and -21 four points away, while index 5 lies outside the window. The four points at each end
// keep their input, whereas the boxcar sets its ends to zero.
TEST(Smoothing, NinePointKeepsQuadraticsAndTheEnds) {
    std::vector<float> y(20);
    for (int i = 0; i < 20; ++i) y[i] = float(i * i) + (i == 10 ? 231.0f : 0.0f);
    NinePointSmooth(y.data(), 20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], float(i * i));
    for (int i = 16; i < 20; ++i) EXPECT_EQ(y[i], float(i * i));
    // An impulse of 231 spreads by the weights.
    EXPECT_NEAR(y[10], 100.0f + 59.0f, 1e-3f);
    EXPECT_NEAR(y[6], 36.0f - 21.0f, 1e-3f);
    EXPECT_NEAR(y[5], 25.0f, 1e-3f);
}

// The impulse sits at pixel 8, which is index 7. The centre weight 59 must appear there and the
// neighbouring weight 54 at index 8, so a filter shifted by one point would be noticed.
TEST_F(Pipeline, OnlineSmoothingRunsOnTraceZero) {
    u().OnlineSmooth = 1;
    FillFrame(u(), [](int p) { return p == 8 ? 231 : 0; });
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    EXPECT_NEAR(TraceY(u(), 0)[7], 59.0f, 1e-4f);
    EXPECT_NEAR(TraceY(u(), 0)[8], 54.0f, 1e-4f);
}

TEST_F(Pipeline, TraceArithmetic) {
    // Operations 0 to 3 work on k1 * a and k2 * b: 10 + 21 = 31, 10 - 21 = -11, 10 * 21 = 210 and
    // 12 / 12 = 1. A zero in b gives 3000, as 12 / (4 * 0.001) does, while a zero constant k2
    // gives 0. Operation 9 does not exist and leaves the target at -1.
    struct Case {
        int oper;
        double k1, k2;
        float a, b, expected;
    } cases[] = {
        {0, 2, 3, 5, 7, 31},   {1, 2, 3, 5, 7, -11}, {2, 2, 3, 5, 7, 210}, {3, 2, 4, 6, 3, 1},
        {3, 2, 4, 6, 0, 3000}, {3, 2, 0, 6, 3, 0},   {9, 2, 3, 5, 7, -1},
    };
    u().ndx1 = 1;
    u().ndx2 = 2;
    u().ndx3 = 3;
    for (auto& t : doc().Traces) t.Points = 4;
    for (const Case& c : cases) {
        u().MathOper = c.oper;
        u().MC1 = c.k1;
        u().MC2 = c.k2;
        for (int i = 0; i < 4; ++i) {
            TraceY(u(), 1)[i] = c.a;
            TraceY(u(), 2)[i] = c.b;
            TraceY(u(), 3)[i] = -1;
        }
        ApplyTraceMath(u(), doc());
        EXPECT_FLOAT_EQ(TraceY(u(), 3)[2], c.expected) << "operation " << c.oper;
    }
    // There are no expectations after this call; it has to return without writing through an index
    // that has no trace.
    u().ndx3 = 7;  // no such trace
    ApplyTraceMath(u(), doc());
}

// Trace 2 keeps the highest value seen and trace 3 the lowest, both starting from 10. Pixel 1
// brings 1, so it lowers the minimum and leaves the maximum; pixel 15 brings 15 and does the
// opposite.
TEST_F(Pipeline, MinMaxHold) {
    u().ShowMinMax = 1;
    for (int i = 0; i < 16; ++i) {
        TraceY(u(), 2)[i] = 10.0f;
        TraceY(u(), 3)[i] = 10.0f;
    }
    FillFrame(u(), [](int p) { return p; });
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(TraceY(u(), 2)[0], 10.0f);
    EXPECT_EQ(TraceY(u(), 2)[14], 15.0f);
    EXPECT_EQ(TraceY(u(), 3)[0], 1.0f);
    EXPECT_EQ(TraceY(u(), 3)[14], 10.0f);
    // The same trace a second time moves neither limit, which the function reports by returning
    // false.
    EXPECT_FALSE(ApplyMinMaxHold(doc(), 0, 16));
}

// Without an x array the step is uniform: points 1 and 2 give (2 + 3) * 0.5 = 2.5, and the scaler
// of 10 makes it 25. Both band limits are included. BandSum over all four points gives 10 * 0.5 =
// 5.
TEST_F(Pipeline, BandArea) {
    const float y[] = {1, 2, 3, 4};
    EXPECT_FLOAT_EQ(AreaUnderBand(y, nullptr, 4, 0.5f, 1, 2, 10.0f), 25.0f);
    EXPECT_FLOAT_EQ(BandSum(y, 99.0f, 0.5f, 0, 3), 5.0f);
}

// The band area of the live trace is summed over the step of the axis it has: the grid's while it is
// resampled onto the grid, and once interpolation is turned off (the grid's step stays in the setup) the
// calibration's own uneven axis, each point covering half the way to its neighbours.
TEST_F(Pipeline, BandAreaIsSummedOverTheLiveAxisOwnStep) {
    // A calibration axis whose step grows from 0.44 nm.
    for (int i = 0; i < 16; ++i) u().Arrays.WavelengthTable[i] = 400.0f + 0.44f * i + 0.01f * i * i;
    u().Online_Area = 1;
    u().AreaTrace = 0;
    u().AreaScaler = 2.0f;
    u().LeftAreaIndex = 3;
    u().RightAreaIndex = 9;
    const auto value = [](int p) { return 10.0 + p * p; };

    // On a grid of 0.5 nm.
    u().LinearizeLive = 1;
    u().Xstart = 401.0f;
    u().Xincr = 0.5f;
    u().reqPts = 12;
    doc().Traces[0].Points = 12;
    // The weights depend on the table, the grid start, its step and its point count, so all four
    // are set before this call.
    ComputeResampleWeights(u());
    FillFrame(u(), value);
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    double onGrid = 0;
    // On the even grid each of the seven points 3..9 counts with the full 0.5 nm step, the two end
    // points included.
    for (int i = 3; i <= 9; ++i) onGrid += 0.5 * TraceY(u(), 0)[i];
    EXPECT_NEAR(u().BandArea, 2.0 * onGrid, 1e-4 * onGrid);

    // Interpolation turned off: the trace is back on the calibration's axis with Xincr left at 0.5.
    u().LinearizeLive = 0;
    FillFrame(u(), value);
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    const float* x = TraceX(u(), 0);
    const float* y = TraceY(u(), 0);
    // Makes sure the trace is back on the calibration's axis, where the first step is 0.45, and
    // not still on the 0.5 nm grid. The expected area below is built from this axis and would
    // otherwise prove nothing.
    ASSERT_NEAR(x[1] - x[0], 0.45f, 1e-4f);
    // The trapezoids between the band's ends, and half a step beyond each end.
    double expected = 0.5 * (y[3] * (x[3] - x[2]) + y[9] * (x[10] - x[9]));
    for (int i = 3; i < 9; ++i) expected += 0.5 * (double(y[i]) + y[i + 1]) * (x[i + 1] - x[i]);
    EXPECT_NEAR(u().BandArea, 2.0 * expected, 1e-4 * expected);

    // A band to the ends of the trace: the end points cover half the step inside.
    u().LeftAreaIndex = -5;
    u().RightAreaIndex = 500;
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    expected = 0.5 * (y[0] * (x[1] - x[0]) + y[15] * (x[15] - x[14]));
    for (int i = 0; i < 15; ++i) expected += 0.5 * (double(y[i]) + y[i + 1]) * (x[i + 1] - x[i]);
    EXPECT_NEAR(u().BandArea, 2.0 * expected, 1e-4 * expected);
}

// No frame is loaded here. With the last argument at 1 the values must come from AveragedLiveData,
// so 44 can reach the trace by no other way.
TEST_F(Pipeline, StoredDataIsReprocessedFromTheAverage) {
    u().AverageFlag = 1;
    u().LiveFlag = 0;
    for (int i = 0; i < 16; ++i) u().Arrays.AveragedLiveData[i] = 44.0f;
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(TraceY(u(), 0)[9], 44.0f);
}

// The grid points 401..406 nm are shown as 1e7 / nm, so 401 nm becomes about 24937.66. The y
// values must still be those of the nm grid: interpolating on the converted axis, which is not
// linear in wavelength, would move them.
TEST_F(Pipeline, OutputGridInWavenumbersKeepsValuesOnTheirWavelengths) {
    // Table 400 .. 407.5 nm; y equals the wavelength, so each stored point shows where it came from.
    u().LinearizeLive = 1;
    u().Xstart = 401.0f;
    u().Xincr = 1.0f;
    u().reqPts = 6;
    doc().Traces[0].Points = 6;
    ComputeResampleWeights(u());
    doc().XUnits = 1;
    FillFrame(u(), [](int p) { return 400.0 + 0.5 * (p - 1); });
    ProcessSpectrum(u(), nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(doc().XFuncIndx, 0);
    for (int k = 0; k < 6; ++k) {
        const float nm = 401.0f + k;
        EXPECT_NEAR(TraceX(u(), 0)[k], 1.0e7f / nm, 1e-2f);
        EXPECT_NEAR(TraceY(u(), 0)[k], nm, 1e-4f);
    }
}

// One 1024-pixel frame through reordering, dark offset, background, linearity, averaging, percent and the
// output grid, against the same steps written out in double precision.
TEST(PipelineGolden, OneFrameOf1024Pixels) {
    constexpr int kPixels = 1024;
    auto unit = MakeUnit(kPixels, 350.0f, 0.4f);
    UnitState& u = *unit;
    u.SA_DescendingOrder = 1;
    u.DetectorFamily = 0;
    u.TrackSensors = 1;
    u.NoCompFlag = 0;
    u.NocompensationFlag = 0;
    u.NormMaxFlag = 1;
    u.SA_LinearizePixels = 1;
    u.EvenEqnMode = u.OddEqnMode = kLinearityPolynomial;
    // These polynomials are x + 2e-6 x² for even pixels and x - 1e-6 x² for odd ones. At 1000
    // counts they give 1002 and 999, a difference large enough to expose a swapped parity.
    u.EvenCoeffs = {0.0, 1.0, 2e-6};
    u.OddCoeffs = {0.0, 1.0, -1e-6};
    u.EvenCoeffCount = u.OddCoeffCount = 3;
    u.LiveFlag = 1;
    u.LinearizeLive = 1;
    u.Xstart = 360.0f;
    u.Xincr = 0.25f;
    u.reqPts = 1500;
    u.Documents[0]->Traces[0].Points = 1500;
    ComputeResampleWeights(u);

    // The slow sine gives the frame a shape and the remainder of 7 makes neighbouring pixels
    // differ, so a shift by one pixel or a wrong reversal changes the result.
    auto raw = [](int p) { return 1000.0 + 500.0 * std::sin(p / 50.0) + (p % 7); };
    std::vector<double> background(kPixels), reference(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        background[i] = 90.0 + i % 5;
        reference[i] = 800.0 + i;
        u.Arrays.BackgroundData[i] = float(background[i]);
        u.Arrays.ReferenceData[i] = float(reference[i]);
    }
    for (int p = 1; p <= kPixels; ++p) {
        u.Arrays.AveragedRawFrame[p] = 100.0f;
        u.Arrays.BackgroundRawFrame[p] = 96.0f;
    }
    RebuildYModeFactors(u);
    FillFrame(u, raw);
    std::vector<float> y(1500);
    int count = 0;
    ProcessSpectrum(u, nullptr, y.data(), &count, 0);
    ASSERT_EQ(count, 1500);

    // Dark groups 1..4 and 1023..1024 of the previous average: six pixels 4 counts above the background.
    const double bias = 0.125 * 6 * 4;
    EXPECT_FLOAT_EQ(u.bias, float(bias));
    std::vector<double> value(kPixels);
    // Pixel i + 1 after reordering holds raw pixel 1024 - i, while background, reference and
    // parity go by the position after reordering. Mixing the two numberings would pair a count
    // with another pixel's background.
    for (int i = 0; i < kPixels; ++i) {
        const int pixel = i + 1;
        const double counts = raw(kPixels + 1 - pixel) - background[i] - bias;  // read out reversed
        const double c2 = pixel % 2 ? -1e-6 : 2e-6;
        value[i] = (counts + c2 * counts * counts) * 100.0 / reference[i];
    }
    // Grid point 1 is 360.25 nm, so pos = 10.25 / 0.4 = 25.625 and the value lies 0.625 of the way
    // from index 25 to index 26.
    for (int k = 0; k < 1500; ++k) {
        const double nm = 360.0 + 0.25 * k;
        const double pos = (nm - 350.0) / 0.4;
        const int j = int(pos);
        double expected = 0.0;
        if (j + 1 < kPixels)
            expected = value[j] + (value[j + 1] - value[j]) * (pos - j);
        else if (pos <= kPixels - 1 + 1e-4)
            expected = value[kPixels - 1];
        // The pipeline works in float and this side in double, so the tolerance is relative, with
        // a floor of 0.002 for small values.
        ASSERT_NEAR(y[k], expected, 2e-3 * std::max(1.0, std::fabs(expected))) << "grid point " << k;
    }
}

// Four frames averaged on 1027 pixels (not a whole number of vector widths): the working values, the averaged
// live data and the shown percent values are, to the last bit, the frames' float sums divided by four.
TEST(PipelineAveraging, FourFramesGiveTheirFloatMeanToTheLastBit) {
    constexpr int kPixels = 1027;
    auto unit = MakeUnit(kPixels);
    UnitState& u = *unit;
    u.LiveFlag = 0;
    u.AverageFlag = 1;
    u.AvgSamples = 4.0f;
    u.AvgN = 5.0f;
    u.NoCompFlag = 0;
    u.NocompensationFlag = 0;
    u.NormMaxFlag = 1;
    for (int i = 0; i < kPixels; ++i) {
        u.Arrays.ReferenceData[i] = 700.0f + 3.0f * float(i);
        // Steps of 0.3 have no exact float form, so a different order of subtraction or summation
        // can change the last bit.
        u.Arrays.BackgroundData[i] = 50.0f + float(i % 4) * 0.3f;
    }
    RebuildYModeFactors(u);
    std::vector<float> working(kPixels), live(kPixels), y(kPixels);
    int count = 0;
    for (int f = 0; f < 4; ++f) {
        FillFrame(u, [&](int p) { return 900.0 + 13.0 * f + 40.0 * std::sin(p * 0.37 + f); });
        // Repeats the float arithmetic in order: the first frame starts the sums instead of being
        // added to zero, and background is subtracted before adding. The live sum takes the raw
        // counts without the background. Float addition is not associative, so regrouping these
        // lines could break the exact comparison.
        for (int i = 0; i < kPixels; ++i) {
            const float l = u.Arrays.RawFrame[i + 1];
            const float w = l - u.Arrays.BackgroundData[i] - 0.0f;
            working[i] = f == 0 ? w : working[i] + w;
            live[i] = f == 0 ? l : live[i] + l;
        }
        ProcessSpectrum(u, nullptr, y.data(), &count, 0);
    }
    ASSERT_EQ(count, kPixels);
    for (int i = 0; i < kPixels; ++i) {
        // The sum is divided first and multiplied by the factor afterwards; folding both into one
        // factor could round differently. y holds the output of the fourth call, the one that
        // completes the block.
        const float mean = working[i] / 4.0f;
        ASSERT_EQ(u.Arrays.AveragedLiveData[i], live[i] / 4.0f) << i;
        ASSERT_EQ(y[i], mean * u.Arrays.CompensationMultiplier[i]) << i;
    }
}

}  // namespace
}  // namespace vrn32
