#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BoardCopy.h"

// Colour of a spectrum handed to VRN_SetupColorimetryEx on the unit's own axis, read back by
// VRN_GetColorimetry, against the published chromaticities and temperatures of equal-energy and Planckian
// sources.
namespace vrn32nt::testing {
namespace {

using SetupFn = void (*)(int16_t, int16_t, float*, float*, float*, int, float, int16_t, int16_t, float, float*, int,
                         int, int);

// Places in the colorimetry record (45 doubles, then two words).
constexpr int kRecordDoubles = 45;
constexpr int kDeltaE = 3, kLstar = 4, kAstar = 5, kBstar = 6, kY = 16, kx = 18, ky = 19, kCct = 29;

struct SourceRow {
    const char* name;
    double kelvin;  // 0: equal energy
    double x, y, cct;
};

constexpr SourceRow kSources[] = {
    {"equal energy", 0, 0.3333, 0.3333, 5455},
    {"Planck 2856 K", 2856, 0.4476, 0.4074, 2856},
    {"Planck 6500 K", 6500, 0.3135, 0.3236, 6500},
};

double Planck(double nm, double kelvin) {
    return 1e15 / (std::pow(nm, 5) * (std::exp(1.4388e7 / (nm * kelvin)) - 1));
}

TEST_F(BoardCopy, ColourOfKnownSourcesOnTheUnitsAxis) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(points_, 100);
    // A visible unit: 300 nm to beyond 900 nm.
    std::vector<float> waves(static_cast<size_t>(points_));
    std::vector<int16_t> numbers(static_cast<size_t>(points_));
    for (int i = 0; i < points_; ++i) waves[size_t(i)] = 300.0f + 0.3f * float(i), numbers[size_t(i)] = int16_t(i + 1);
    ASSERT_EQ(Get<int (*)(char*, float*, int16_t*, int, int)>("VRN_ChangePixelCal")(nullptr, waves.data(), numbers.data(),
                                                                                    points_, 0),
              points_);
    // The first spectrum may have been completed on the old axis.
    ConvertUntilReady();
    points_ = ConvertUntilReady();
    ASSERT_GT(points_, 100);
    const auto [low, high] = std::minmax_element(x_.begin(), x_.begin() + points_);
    ASSERT_LT(*low, 380.0f) << *high;
    ASSERT_GT(*high, 780.0f) << *low;
    for (const SourceRow& row : kSources) {
        SCOPED_TRACE(row.name);
        std::vector<float> s(static_cast<size_t>(points_), 100.0f);
        if (row.kelvin > 0)
            for (int i = 0; i < points_; ++i) s[size_t(i)] = float(Planck(x_[size_t(i)], row.kelvin));
        // Its own white as the reference colour: delta E is its distance from white. Colour stays off for the
        // live frames, whose own colour the acquisition thread would otherwise write over the record before it is
        // read.
        float refL = 100, refA = 0, refB = 0;
        Get<SetupFn>("VRN_SetupColorimetryEx")(0, 0, &refL, &refA, &refB, 0, 0, 0, 0, 0, s.data(), points_, 1, 0);
        std::vector<double> record(kRecordDoubles + 1, -1.0);
        Get<void (*)(double*)>("VRN_GetColorimetry")(record.data());
        EXPECT_NEAR(record[kx], row.x, 0.003);
        EXPECT_NEAR(record[ky], row.y, 0.003);
        EXPECT_NEAR(record[kCct], row.cct, 0.02 * row.cct);
        if (row.kelvin == 0) {
            // Equal energy is the white of unweighted colour-matching functions.
            EXPECT_NEAR(record[kY], 100.0, 1e-3);
            EXPECT_NEAR(record[kLstar], 100.0, 1e-3);
            EXPECT_NEAR(record[kAstar], 0.0, 1e-3);
            EXPECT_NEAR(record[kBstar], 0.0, 1e-3);
            EXPECT_NEAR(record[kDeltaE], 0.0, 1e-3);
        }
    }
}

}  // namespace
}  // namespace vrn32nt::testing
