#include <gtest/gtest.h>

#include <chrono>

#include "BoardCopy.h"
#include "plat/Profile.h"

// A background taken dark and a reference taken lit, through VRN_Rereference, then the sample read against
// them in each compensation mode: with the sample the reference itself, each mode gives its neutral value.
namespace vrn32nt::testing {
namespace {

using StatusFn = void (*)(int*, int*, int16_t*, int*, int*, int16_t*);
using CompensationFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);

struct YModeRow {
    int16_t yMode;
    float expected, tolerance;
};

constexpr YModeRow kYModes[] = {
    {2, 100.0f, 0.5f},  // percent = 100 * sample / reference
    {3, 0.0f, 0.003f},  // absorbance = log(reference / sample)
    {4, 0.0f, 0.03f},   // dB = 10 log(sample / reference)
};

TEST_F(BoardCopy, RereferencedSampleReadsNeutralInEachCompensationMode) {
    Describe("[Unit0]\nSerialNo=SIM1001\nNoise=0\nReadNoise=0\n");
    WriteBoardSetup();
    // Any drift settles: the second spectrum after a request is stored.
    plat::WritePrivateProfileString("ReadOnly", "NoiseLimit", "1000000", kSetup);
    prompts_.AnswerAllMessages(plat::IDOK);
    ASSERT_EQ(BringUp({}, false), 0);

    Get<void (*)()>("VRN_Rereference")();
    int16_t refDone = 0, bgDone = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((refDone != 1 || bgDone != 1) && std::chrono::steady_clock::now() < bound) {
        ConvertUntilReady();
        Get<StatusFn>("VRN_GetRefBgStatus")(nullptr, nullptr, &refDone, nullptr, nullptr, &bgDone);
    }
    ASSERT_EQ(bgDone, 1);
    ASSERT_EQ(refDone, 1);

    for (const YModeRow& row : kYModes) {
        SCOPED_TRACE(row.yMode);
        float degK = 2856, multiplier = 1;
        int16_t yMode = row.yMode, offsetMode = 0, refSource = 0;
        char none[] = "";
        Get<CompensationFn>("VRN_ChangeCompensation")(&degK, &multiplier, &yMode, &offsetMode, &refSource, none,
                                                      none);
        int16_t kept = -1;
        Get<CompensationFn>("VRN_GetCompensation")(nullptr, nullptr, &kept, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(kept, row.yMode);
        ConvertUntilReady();
        const int count = ConvertUntilReady();
        ASSERT_GT(count, 20);
        for (int i = 10; i < count - 10; ++i) ASSERT_NEAR(y_[size_t(i)], row.expected, row.tolerance) << "point " << i;
    }
}

}  // namespace
}  // namespace vrn32nt::testing
