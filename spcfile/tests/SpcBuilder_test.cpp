// Building spectra in the engine: subfiles, appended points, refusals, Z and W values, ranges.
#include <gtest/gtest.h>

#include "SpcFixtures.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

using testing::SubfileX;
using testing::SubfileY;

// Each TEST_P runs once per store, the parameter choosing the backing file (true) or the memory
// block (false), so an expectation has to hold for both unless it looks at GetParam().
class SpcBuilder : public ::testing::TestWithParam<bool> {
  protected:
    // Adds a subfile at the end: an index equal to the subfile count is one past the last, while a
    // smaller one would replace that subfile. The closing 4 is the size of one value in bytes;
    // calls with doubles pass 8.
    bool Add(const std::vector<float>* x, const std::vector<float>& y, float z0 = 0, float z1 = 0) {
        e_.SpcSetSubfileIndex(e_.SubfileCount(), 0);
        return e_.SpcPutSubfile(&z0, &z1, x ? x->data() : nullptr, y.data(), static_cast<uint32_t>(y.size()),
                                4);
    }
    SpcEngine e_{GetParam()};
};

// The first put fills the X array shared by the file. The second brings X of its own, so subfile 0
// has to keep the old X for itself and SharedX() ends empty. The header range then spans both,
// from 400 to 506.
TEST_P(SpcBuilder, SecondSubfileWithItsOwnXTurnsXyyIntoXyxy) {
    e_.CreateSpc(spcFileTypeXYY);
    const std::vector<float> x0{400, 401, 402}, y0{1, 2, 3}, x1{500, 502, 504, 506}, y1{4, 5, 6, 7};
    ASSERT_TRUE(Add(&x0, y0));
    EXPECT_EQ(e_.FileType(), spcFileTypeXYY);
    ASSERT_TRUE(Add(&x1, y1));
    EXPECT_EQ(e_.FileType(), spcFileTypeXYXY);
    EXPECT_EQ(e_.Header().U8(hdr::ftflgs) & (kFlagXyxy | kFlagXValues), kFlagXyxy | kFlagXValues);
    EXPECT_EQ(e_.SubfileCount(), 2u);
    EXPECT_TRUE(e_.SharedX().empty());
    EXPECT_EQ(SubfileX(e_, 0), x0);
    EXPECT_EQ(SubfileY(e_, 0), y0);
    EXPECT_EQ(SubfileX(e_, 1), x1);
    EXPECT_EQ(SubfileY(e_, 1), y1);
    EXPECT_DOUBLE_EQ(e_.Header().F64(hdr::ffirst), 400);
    EXPECT_DOUBLE_EQ(e_.Header().F64(hdr::flast), 506);
}

// The return value is the new point count of the subfile, not the number added: 3, then 6, then
// 1006. The first call also creates subfile 0.
TEST_P(SpcBuilder, AppendingPointsGrowsTheCurrentSubfile) {
    e_.CreateSpc(spcFileTypeEven);
    const float y[] = {1, 2, 3};
    EXPECT_EQ(e_.SpcAppendPoints(nullptr, y, 3, 4), 3u);
    EXPECT_EQ(e_.SpcAppendPoints(nullptr, y, 3, 4), 6u);
    EXPECT_EQ(e_.CurrentSubfile(), 0u);
    EXPECT_EQ(e_.SubfileCount(), 1u);
    EXPECT_EQ(e_.Header().U32(hdr::fnpts), 6u);
    EXPECT_EQ(SubfileY(e_, 0), (std::vector<float>{1, 2, 3, 1, 2, 3}));
    // Growing well past the first slot, in doubles.
    std::vector<double> more(1000, 7.0);
    e_.SpcSetSubfileIndex(0, 0);
    EXPECT_EQ(e_.SpcAppendPoints(nullptr, more.data(), 1000, 8), 1006u);
    EXPECT_EQ(SubfileY(e_, 0).back(), 7.0f);
}

// X is implied in the image: 400 to 500 over 3 points is a step of 50. Points at 600 and 700 break
// that step, so 400, 450 and 500 must be written out as X values and the type becomes XYY.
TEST_P(SpcBuilder, AppendingPointsWithXToAReadSubfile) {
    ASSERT_EQ(testing::Read(e_, testing::EvenImage(3, 1, 1)), kSpcOk);
    const float x[] = {600, 700}, y[] = {8, 9};
    EXPECT_EQ(e_.SpcAppendPoints(x, y, 2, 4), 5u);
    EXPECT_EQ(e_.FileType(), spcFileTypeXYY);
    EXPECT_EQ(SubfileX(e_, 0), (std::vector<float>{400, 450, 500, 600, 700}));
    EXPECT_EQ(SubfileY(e_, 0), (std::vector<float>{0.5f, 1.5f, 2.5f, 8, 9}));
}

// Comparing whole blobs shows a partial change that a return value would hide. In the table an
// index equal to the subfiles built asks for a new subfile; a smaller one names an existing
// subfile.
TEST_P(SpcBuilder, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        int type;
        int subfiles;  // built first, 3 points each (XYXY/XYY with X)
        bool withX;
        uint32_t count;
        bool append;
        uint32_t index;
    };
    const Case cases[] = {
        {"XYXY new subfile without X", spcFileTypeXYXY, 1, false, 3, false, 1},
        {"XYXY replacement of another size without X", spcFileTypeXYXY, 1, false, 4, false, 0},
        {"even with two subfiles gets X", spcFileTypeEven, 2, true, 3, false, 2},
        {"even subfile of another size", spcFileTypeEven, 2, false, 4, false, 2},
        {"second subfile with X on an even one", spcFileTypeEven, 1, true, 3, false, 1},
        {"shared X keeps its length", spcFileTypeXYY, 1, false, 4, false, 0},
        {"append without X to X values", spcFileTypeXYY, 1, false, 2, true, 0},
        {"append to one of two even subfiles", spcFileTypeEven, 2, false, 2, true, 0},
        {"append with X to two even subfiles", spcFileTypeEven, 2, true, 2, true, 2},
        {"no values", spcFileTypeEven, 1, false, 0, false, 1},
    };
    for (const auto& c : cases) {
        SpcEngine e(GetParam());
        e.CreateSpc(c.type);
        const std::vector<float> x{1, 2, 3}, y{4, 5, 6};
        for (int s = 0; s < c.subfiles; ++s) {
            e.SpcSetSubfileIndex(s, 0);
            const bool needsX = c.type != spcFileTypeEven;
            ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, needsX ? x.data() : nullptr, y.data(), 3, 4))
                << c.name;
        }
        const auto before = e.SpcMakeBlob(-1);
        e.SpcSetSubfileIndex(c.index, 0);
        // One element more than count keeps data() non-null when count is 0, so that refusal comes
        // from the count and not from a missing Y pointer.
        const std::vector<float> vx(c.count + 1, 9), vy(c.count + 1, 9);
        if (c.append) {
            EXPECT_EQ(e.SpcAppendPoints(c.withX ? vx.data() : nullptr, vy.data(), c.count, 4), 0u) << c.name;
        } else {
            EXPECT_FALSE(
                e.SpcPutSubfile(nullptr, nullptr, c.withX ? vx.data() : nullptr, vy.data(), c.count, 4))
                << c.name;
        }
        EXPECT_EQ(e.SpcMakeBlob(-1), before) << c.name;
    }
}

// Subfile 1 grows from 3 points to 10, more than its old place holds, so kEntryInMemory marks it
// in either store. Its neighbours must keep their values through the move, the range write and the
// repack.
TEST_P(SpcBuilder, LargerReplacementMovesAndIsRepacked) {
    e_.CreateSpc(spcFileTypeXYXY);
    for (int s = 0; s < 3; ++s) {
        const std::vector<float> x{1.0f + s, 2.0f + s, 3.0f + s}, y{10.0f * s, 11, 12};
        ASSERT_TRUE(Add(&x, y, float(s)));
    }
    std::vector<float> bigX(10), bigY(10);
    for (int i = 0; i < 10; ++i) {
        bigX[i] = 50.0f + i;
        bigY[i] = -1.0f * i;
    }
    e_.SpcSetSubfileIndex(1, 0);
    ASSERT_TRUE(e_.SpcPutSubfile(nullptr, nullptr, bigX.data(), bigY.data(), 10, 4));
    EXPECT_TRUE(e_.Subfile(1)->flags & kEntryInMemory);
    EXPECT_EQ(SubfileX(e_, 1), bigX);
    // A point-range write re-lays the store out first; every subfile keeps its values.
    const float one = 99;
    ASSERT_TRUE(e_.SpcSetPointRange(nullptr, &one, 0, 1, 4));
    EXPECT_EQ(SubfileY(e_, 0), (std::vector<float>{99, 11, 12}));
    EXPECT_EQ(SubfileY(e_, 1), bigY);
    EXPECT_EQ(SubfileY(e_, 2), (std::vector<float>{20, 11, 12}));
    EXPECT_EQ(SubfileX(e_, 2), (std::vector<float>{3, 4, 5}));
    // A repack lays every subfile out anew in the store the engine has.
    const auto before = e_.SpcMakeBlob(-1);
    ASSERT_TRUE(e_.SpcRepack());
    // The flag depends on the store, but the blob compared next does not: where values lie while
    // the engine works must not show in the file.
    EXPECT_EQ(e_.Subfile(1)->flags & kEntryInMemory, GetParam() ? 0u : kEntryInMemory);
    EXPECT_EQ(e_.SpcMakeBlob(-1), before);
}

// Points are numbered through the whole file: with 3 per subfile, start 2 is the last point of
// subfile 0, and points 3 and 4 open subfile 1. Start 5 with 3 values would need 8 points where
// there are 6.
TEST_P(SpcBuilder, PointRangeRunsAcrossSubfiles) {
    e_.CreateSpc(spcFileTypeEven);
    ASSERT_TRUE(Add(nullptr, {1, 2, 3}));
    ASSERT_TRUE(Add(nullptr, {4, 5, 6}));
    const double values[] = {20, 30, 40};
    ASSERT_TRUE(e_.SpcSetPointRange(nullptr, values, 2, 3, 8));
    EXPECT_EQ(SubfileY(e_, 0), (std::vector<float>{1, 2, 20}));
    EXPECT_EQ(SubfileY(e_, 1), (std::vector<float>{30, 40, 6}));
    EXPECT_FALSE(e_.SpcSetPointRange(nullptr, values, 5, 3, 8));  // runs past the last point
}

// The six Y values are cut into runs of pointsPerSubfile, and the Z increment comes out as 7 - 5 =
// 2. A descriptor left at its defaults gives kSpcNothing.
TEST_P(SpcBuilder, DescriptorWithZValues) {
    const float y[] = {1, 2, 3, 4, 5, 6}, z[] = {5, 7};
    SpectrumDescriptor d;
    d.totalPoints = 6;
    d.pointsPerSubfile = 3;
    d.subfileCount = 2;
    d.firstX = 1;
    d.lastX = 3;
    d.firstZ = 5;
    d.lastZ = 7;
    d.xType = 3;
    d.y = y;
    d.z = z;
    ASSERT_EQ(e_.SpcCreateFromDescriptor(d), kSpcOk);
    EXPECT_EQ(e_.Header().U8(hdr::ftflgs), kFlagMultifile | kFlagZOrdered);
    EXPECT_EQ(e_.Header().F32(hdr::fzinc), 2.0f);
    EXPECT_EQ(e_.SpcSubfileZStart(1), 7.0f);
    EXPECT_EQ(SubfileY(e_, 1), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(e_.SpcCreateFromDescriptor(SpectrumDescriptor{}), kSpcNothing);
}

TEST_P(SpcBuilder, ZOrderingAndIncrement) {
    e_.CreateSpc(spcFileTypeEven);
    ASSERT_TRUE(Add(nullptr, {1}, 2, 5));
    EXPECT_EQ(e_.SpcZIncrementType(), spcZIncTypeNotMulti);
    EXPECT_FALSE(e_.SpcSetZIncrementType(spcZIncTypeRandom));
    ASSERT_TRUE(Add(nullptr, {1}, 9, 9.5f));  // default ordering: ordered
    ASSERT_TRUE(Add(nullptr, {1}, 20, 21));
    EXPECT_EQ(e_.SpcZIncrementType(), spcZIncTypeOrdered);
    EXPECT_EQ(e_.SpcSubfileZStart(2), 20.0f);
    // Even spacing hides the stored Z values: subfile 2 starts at 2 + 2 * 3 = 8, not at its stored
    // 20. Leaving even spacing writes the computed values into the entries, so the 20 does not
    // come back.
    ASSERT_TRUE(e_.SpcSetZIncrementType(spcZIncTypeEven));
    EXPECT_EQ(e_.SpcZIncrement(), 3.0f);  // subfile 0's Z end - Z start
    EXPECT_EQ(e_.SpcSubfileZStart(2), 8.0f);
    EXPECT_EQ(e_.SpcSubfileZEnd(2), 11.0f);
    ASSERT_TRUE(e_.SpcSetZIncrementType(spcZIncTypeRandom));
    EXPECT_EQ(e_.Subfile(2)->zStart, 8.0f);  // the computed values were stored
    EXPECT_EQ(e_.SpcZIncrementType(), spcZIncTypeRandom);
    EXPECT_FALSE(e_.SpcSetZIncrementType(3));
}

// Six subfiles over 3 planes give 2 subfiles per level, so subfile 5 has 1 + 0.5 * 2 = 2. Setting
// the increment to zero makes the stored levels count, so they must be filled in first or the
// answers would change.
TEST_P(SpcBuilder, WIncrementZeroStoresTheComputedLevels) {
    e_.CreateSpc(spcFileTypeEven);
    for (int s = 0; s < 6; ++s) ASSERT_TRUE(Add(nullptr, {1}));
    e_.MutableSubfile(0)->wLevel = 1;
    e_.Header().SetU32(hdr::fwplanes, 3);
    e_.SpcSetWIncrement(0.5f);
    EXPECT_EQ(e_.SpcWLevel(5), 2.0f);
    e_.SpcSetWIncrement(0);
    const float expected[] = {1, 1, 1.5f, 1.5f, 2, 2};
    for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(e_.SpcWLevel(s), expected[s]) << s;
    // More planes than subfiles: one plane per level, no division by zero.
    e_.Header().SetU32(hdr::fwplanes, 100);
    e_.Header().SetF32(hdr::fwinc, 1);
    EXPECT_EQ(e_.SpcWLevel(5), 6.0f);
}

// The second argument picks the mode: 0 sets the index, 1 moves from the current one, 2 counts
// from the end, 3 looks up a Z value. The order of calls matters, since -2 in mode 1 starts from
// the 4 set just before.
TEST_P(SpcBuilder, SubfileIndexModes) {
    e_.CreateSpc(spcFileTypeEven);
    for (int s = 0; s < 4; ++s) ASSERT_TRUE(Add(nullptr, {1}, 10.0f * s, 10.0f * s + 1));
    EXPECT_EQ(e_.SpcSetSubfileIndex(7, 0), 4u);
    EXPECT_EQ(e_.SpcSetSubfileIndex(-2, 1), 2u);
    EXPECT_EQ(e_.SpcSetSubfileIndex(-10, 1), 0u);
    EXPECT_EQ(e_.SpcSetSubfileIndex(-1, 2), 3u);
    // Z 15 falls between subfile 1, which ends at 11, and subfile 2, which starts at 20, and gives
    // 2. A Z past the end stops at the last subfile, 3, while a plain index stops at the count, 4.
    EXPECT_EQ(e_.SpcSetSubfileIndex(15, 3), 2u);
    EXPECT_EQ(e_.SpcSetSubfileIndex(1e30, 3), 3u);
    EXPECT_EQ(e_.SpcSetSubfileIndex(1e30, 0), 4u);
}

// Limits 0 and 0 ask for the whole subfile, and that range is cached. The second call names the
// current subfile with -1 and takes X 3 to 4, with Y 7 and 6, so the cached 9 must not be
// returned.
TEST_P(SpcBuilder, YRangeOfXyxyIncludesZero) {
    e_.CreateSpc(spcFileTypeXYXY);
    const std::vector<float> x{1, 2, 3, 4}, y{5, 9, 7, 6};
    ASSERT_TRUE(Add(&x, y));
    float lo, hi;
    e_.SpcYMinMax(0, 0, 0, &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 9.0f);
    EXPECT_TRUE(e_.Subfile(0)->flags & kEntryYRangeCached);
    e_.SpcSetSubfileIndex(0, 0);
    e_.SpcYMinMax(-1, 3, 4, &lo, &hi);
    EXPECT_EQ(hi, 7.0f);
}

// The X step is 100 / 10 = 10, so 415 lies at 1.5 and gives index 2, and 450 gives 5. Limits may
// come in either order or lie outside the data. Y then runs from 4 to 25, with no zero added as
// for XYXY.
TEST_P(SpcBuilder, EvenXIndexRangeAndYRange) {
    e_.CreateSpc(spcFileTypeEven);
    e_.Header().SetF64(hdr::ffirst, 400);
    e_.Header().SetF64(hdr::flast, 500);
    std::vector<float> y(11);
    for (int i = 0; i < 11; ++i) y[i] = float(i * i);
    ASSERT_TRUE(Add(nullptr, y));
    e_.SpcSetSubfileIndex(0, 0);
    uint32_t a, b;
    e_.SpcXIndexRange(415, 450, &a, &b);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 5u);
    e_.SpcXIndexRange(450, 415, &a, &b);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 5u);
    e_.SpcXIndexRange(400, 500, &a, &b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 10u);
    e_.SpcXIndexRange(-1e300, 1e300, &a, &b);
    EXPECT_EQ(b, 10u);
    float lo, hi;
    e_.SpcYMinMax(0, 415, 450, &lo, &hi);
    EXPECT_EQ(lo, 4.0f);
    EXPECT_EQ(hi, 25.0f);
}

// X falls here, yet the indexes still come back in rising order: between 3 and 7 lie 6 and 4, at
// indexes 2 and 3. Limits equal to the end values include both ends.
TEST_P(SpcBuilder, DescendingSharedXRangeByBisection) {
    e_.CreateSpc(spcFileTypeXYY);
    const std::vector<float> x{10, 8, 6, 4, 2}, y{1, 2, 3, 4, 5};
    ASSERT_TRUE(Add(&x, y));
    e_.SpcSetSubfileIndex(0, 0);
    uint32_t a, b;
    e_.SpcXIndexRange(3, 7, &a, &b);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    e_.SpcXIndexRange(10, 2, &a, &b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 4u);
}

// A result of 0 means X strictly rises or strictly falls; the equal neighbours in flat already
// give 1. The range comes from the values, not the ends: bumpy ends in 2, but hi is 3.
TEST(SpcXRange, MonotonicDetection) {
    double lo, hi;
    const float up[] = {1, 2, 3}, down[] = {3, 2, 1}, flat[] = {1, 1, 2}, bumpy[] = {1, 3, 2};
    EXPECT_EQ(SpcEngine::SpcXRange(up, 3, &lo, &hi, 4), 0);
    EXPECT_EQ(SpcEngine::SpcXRange(down, 3, &lo, &hi, 4), 0);
    EXPECT_EQ(SpcEngine::SpcXRange(flat, 3, &lo, &hi, 4), 1);
    EXPECT_EQ(SpcEngine::SpcXRange(bumpy, 3, &lo, &hi, 4), 1);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    const double one[] = {5};
    EXPECT_EQ(SpcEngine::SpcXRange(one, 1, &lo, &hi, 8), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, SpcBuilder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BackingFile" : "MemoryBlock"; });

}  // namespace
}  // namespace datrix
