#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"

// Colour and colour-rendering values of caller spectra, through the exports of a copy brought up on the
// simulated unit, against the published values of the standard illuminants.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using SetupExFn = void (*)(int16_t, int16_t, float*, float*, float*, int, float, int16_t, int16_t, float,
                           float*, int, int, int);
using GetExFn = void (*)(double*, int16_t*, int16_t*, int16_t*, int16_t*, float*, float*);

constexpr const char* kColourSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kColourDefaults = "c:\\vrn32\\default.s$$";
// Slots of the colour record.
constexpr int kChrX = 18, kChrY = 19, kRenderingIndex = 28, kTemperature = 29;
constexpr int kLStar = 4, kAStar = 5, kBStar = 6, kCieX = 15, kCieY = 16, kCieZ = 17;
constexpr int kWhiteVp = 36, kWhiteUp = 37, kWhiteX = 38, kWhiteY = 39, kWhiteZ = 40;
// The visible range on an even 1 nm grid.
constexpr float kFirstNm = 380.0f, kLastNm = 780.0f;
constexpr int kPoints = 401;

class ColourExports : public LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        WriteUnitSetup(UnitSetup{}, kColourSetup, kColourDefaults);
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(kArrayElements);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kColourSetup, x.data(), &points, -1, 0x300), 0);
        float step = 1.0f, stop = kLastNm, start = kFirstNm;
        Get<void (*)(int16_t, float*, float*, float*, int)>("VRN_LinearizeLive")(0, &step, &stop, &start, 1);
    }
    // Rates `spectrum` (one value per nm from 380 nm) as a source, white point equal energy.
    void Rate(std::vector<float> spectrum, int16_t observer) { Rate(std::move(spectrum), observer, 0, 5500.0f); }
    // The same with the white point of reference illuminant `illuminant` (at `degK` for 17), and colour
    // rendering against CRI illuminant `criIlluminant` at `criDegK`.
    void Rate(std::vector<float> spectrum, int16_t observer, int illuminant, float degK, int16_t criIlluminant = 0,
              float criDegK = 5500.0f) {
        float l = 0.0f, a = 0.0f, b = 0.0f;
        Get<SetupExFn>("VRN_SetupColorimetryEx")(1, observer, &l, &a, &b, illuminant, degK, 1, criIlluminant,
                                                 criDegK, spectrum.data(), kPoints, 1, 1);
        int16_t colorOn = 0, observerOut = 0, criOn = 0, criIll = 0;
        float criK = 0.0f;
        Get<GetExFn>("VRN_GetColorimetryEx")(record.data(), &colorOn, &observerOut, &criOn, &criIll, &criK,
                                             rendering.data());
    }
    std::vector<double> record = std::vector<double>(46, -1.0);
    std::vector<float> rendering = std::vector<float>(9, -1.0f);
};

std::vector<float> Planck(double kelvin, double firstNm = kFirstNm) {
    std::vector<float> s(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double nm = firstNm + i;
        s[static_cast<size_t>(i)] =
            static_cast<float>(1e15 * std::pow(nm, -5.0) / std::expm1(1.438777e7 / (nm * kelvin)));
    }
    return s;
}

struct ColourCase {
    const char* name;
    std::vector<float> spectrum;
    int16_t observer;
    double x, y;    // chromaticity
    double kelvin;  // correlated colour temperature
    bool rendersLikeItsReference;
};

TEST_F(ColourExports, SourcesGiveThePublishedChromaticityTemperatureAndRendering) {
    const ColourCase cases[] = {
        {"illuminant A, 2 degrees", Planck(2856.0), 0, 0.44757, 0.40745, 2856.0, true},
        {"illuminant A, 10 degrees", Planck(2856.0), 1, 0.45117, 0.40594, 2856.0, true},
        {"equal energy", std::vector<float>(kPoints, 1.0f), 0, 1.0 / 3.0, 1.0 / 3.0, 5455.0, false},
        {"Planckian 6500 K", Planck(6500.0), 0, 0.31352, 0.32363, 6500.0, false},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rate(c.spectrum, c.observer);
        EXPECT_NEAR(record[kChrX], c.x, 0.001);
        EXPECT_NEAR(record[kChrY], c.y, 0.001);
        if (c.observer == 0) {
            EXPECT_NEAR(record[kTemperature], c.kelvin, 0.005 * c.kelvin);
        }
        if (c.rendersLikeItsReference) {
            for (float r : rendering) EXPECT_NEAR(r, 100.0f, 0.5f);
            EXPECT_NEAR(record[kRenderingIndex], 100.0, 0.5);
        }
    }
    // A dark source has no colour to render.
    Rate(std::vector<float>(kPoints, 0.0f), 0);
    for (float r : rendering) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(record[kRenderingIndex], 0.0);
}

// The colour tables are kept between ratings: a grid moved by as many points as it had must rate on its own
// wavelengths, not on those the tables were resampled for.
TEST_F(ColourExports, AGridMovedUnderTheKeptTablesRatesOnItsOwnWavelengths) {
    Rate(Planck(2856.0), 0);
    ASSERT_NEAR(record[kChrX], 0.44757, 0.001);
    const float firstNm = 410.0f;
    float step = 1.0f, stop = firstNm + kPoints - 1, start = firstNm;
    Get<void (*)(int16_t, float*, float*, float*, int)>("VRN_LinearizeLive")(0, &step, &stop, &start, 1);
    Rate(Planck(2856.0, firstNm), 0);
    // Below 410 nm illuminant A adds almost nothing to x, y and z.
    EXPECT_NEAR(record[kChrX], 0.44757, 0.002);
    EXPECT_NEAR(record[kChrY], 0.40745, 0.002);
    EXPECT_NEAR(record[kTemperature], 2856.0, 0.01 * 2856.0);
}

// A sample that reflects everything is the white itself under every reference illuminant: L* 100, no a* or b*,
// and tristimulus values those the illuminant's white point has in the published tables.
TEST_F(ColourExports, APerfectWhiteIsTheWhitePointOfEachReferenceIlluminant) {
    const struct {
        const char* name;
        int illuminant;
        float degK;
        int16_t observer;
        double xn, zn;
    } cases[] = {
        {"equal energy", 0, 5500.0f, 0, 100.0, 100.0},
        {"A", 1, 5500.0f, 0, 109.850, 35.585},
        {"C", 3, 5500.0f, 0, 98.074, 118.232},
        {"D65", 4, 5500.0f, 0, 95.047, 108.883},
        {"D65, 10 degrees", 4, 5500.0f, 1, 94.811, 107.304},
        {"daylight at 6504 K", 17, 6504.0f, 0, 95.047, 108.883},
        {"daylight at 5003 K", 17, 5003.0f, 0, 96.422, 82.521},
        // Planck's law: x 0.43693, y 0.40407 at 3000 K.
        {"Planckian 3000 K", 17, 3000.0f, 0, 108.132, 39.400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rate(std::vector<float>(kPoints, 100.0f), c.observer, c.illuminant, c.degK);
        EXPECT_NEAR(record[kWhiteX], c.xn, 0.15);
        EXPECT_DOUBLE_EQ(record[kWhiteY], 100.0);
        EXPECT_NEAR(record[kWhiteZ], c.zn, 0.15);
        EXPECT_NEAR(record[kCieX], record[kWhiteX], 1e-3);
        EXPECT_NEAR(record[kCieY], 100.0, 1e-3);
        EXPECT_NEAR(record[kCieZ], record[kWhiteZ], 1e-3);
        EXPECT_NEAR(record[kLStar], 100.0, 1e-3);
        EXPECT_NEAR(record[kAStar], 0.0, 1e-3);
        EXPECT_NEAR(record[kBStar], 0.0, 1e-3);
    }
    // The equal-energy white sits at u' 4/19, v' 9/19.
    Rate(std::vector<float>(kPoints, 100.0f), 0, 0, 5500.0f);
    EXPECT_NEAR(record[kWhiteUp], 4.0 / 19.0, 1e-3);
    EXPECT_NEAR(record[kWhiteVp], 9.0 / 19.0, 1e-3);
}

// Colour rendering against a computed reference above 25000 K has no reference to rate against: nine zeros.
TEST_F(ColourExports, RenderingAgainstNoReferenceGivesNineZeros) {
    Rate(Planck(2856.0), 0, 0, 5500.0f, 17, 30000.0f);
    for (float r : rendering) EXPECT_EQ(r, 0.0f);
    // The source is rated against its own kind at 25000 K, the last temperature computed.
    Rate(Planck(25000.0), 0, 0, 5500.0f, 17, 25000.0f);
    for (float r : rendering) EXPECT_GT(r, 0.0f);
}

// Colour on line: a live frame of an illuminant-A lamp, processed by the library onto the visible grid, gives
// the lamp's published chromaticity and temperature in the record the exports hand out.
TEST_F(ColourExports, ALiveFrameOfAnIlluminantALampRatesAsIlluminantA) {
    constexpr int kPixels = 2048;
    std::vector<float> table(kArrayElements), frame(kArrayElements);
    for (int i = 0; i < kPixels; ++i) {
        const double nm = 375.0 + 0.2 * i;
        table[size_t(i)] = float(nm);
        frame[size_t(i)] = float(1e15 * std::pow(nm, -5.0) / std::expm1(1.438777e7 / (nm * 2856.0)));
    }
    using LoadFn = int (*)(float*, int, int*);
    Get<void (*)(int)>("VRN_ChangeNoBoard")(1);
    ASSERT_EQ(Get<LoadFn>("VRN_LoadInternalArray")(table.data(), 3, nullptr), kPixels);
    ASSERT_EQ(Get<LoadFn>("VRN_LoadInternalArray")(frame.data(), 2, nullptr), kPixels);
    float l = 0.0f, a = 0.0f, b = 0.0f;
    Get<void (*)(int16_t, int16_t, float*, float*, float*)>("VRN_SetupColorimetry")(1, 0, &l, &a, &b);
    std::vector<float> x(kArrayElements), y(kArrayElements);
    int points = 0;
    Get<void (*)(float*, float*, int*)>("VRN_ReadData")(y.data(), x.data(), &points);
    ASSERT_EQ(points, kPoints);
    ASSERT_EQ(x[0], kFirstNm);
    Get<void (*)(double*)>("VRN_GetColorimetry")(record.data());
    EXPECT_NEAR(record[kChrX], 0.44757, 0.001);
    EXPECT_NEAR(record[kChrY], 0.40745, 0.001);
    EXPECT_NEAR(record[kTemperature], 2856.0, 0.005 * 2856.0);
}

}  // namespace
}  // namespace vrn32::testing
