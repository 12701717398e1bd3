/*
 * Checks the conversion of x values between nanometres, wavenumbers and Raman shift, and of y
 * values to and from decibels, singly and in arrays. The conversions take their references,
 * BaseCm1 and BaseYDb, from the unit's document, so the fixture sets both before each test.
 * GetXUnitConversion turns a pair of unit codes into a routine index, and ChangeXunits stores that
 * index along with the new unit.
 */
#include "UnitConversion.h"

#include <gtest/gtest.h>

#include "ProcessingFixture.h"

namespace vrn32 {
namespace {

class UnitConversion : public ::testing::Test {
protected:
    void SetUp() override {
        unit = testing::MakeUnit(4);
        doc().BaseCm1 = 20000.0f;
        doc().BaseYDb = 2.0f;
    }
    DocumentRecord& doc() { return *unit->Documents[0]; }
    std::unique_ptr<UnitState> unit;
};

TEST_F(UnitConversion, XRoutines) {
    // With the base at 20000, routine 1 turns 400 nm into 20000 - 1e7 / 400 = -5000, and routine 4
    // turns 5000 into 1e7 / (20000 - 5000) = 666.6667. A zero divisor, as in routine 4 at 20000,
    // gives 0, and the indices 6 and -1 return x unchanged.
    struct Case {
        int index;
        float x, expected;
    } cases[] = {
        {0, 500.0f, 20000.0f},  {0, 0.0f, 0.0f},     {1, 500.0f, 0.0f},   {1, 400.0f, -5000.0f},
        {2, 20000.0f, 500.0f},  {2, 0.0f, 0.0f},     {3, 15000.0f, 5000.0f}, {4, 20000.0f, 0.0f},
        {4, 5000.0f, 666.6667f}, {5, 5000.0f, 15000.0f}, {6, 123.0f, 123.0f}, {-1, 123.0f, 123.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ConvertXUnit(*unit, c.index, c.x), c.expected, 1e-3f) << "routine " << c.index << " of " << c.x;
    }
}

TEST_F(UnitConversion, XRoundTrips) {
    for (float nm : {250.0f, 532.0f, 785.0f, 1064.0f}) {
        const float cm1 = ConvertXUnit(*unit, GetXUnitConversion(0, 1), nm);
        EXPECT_NEAR(ConvertXUnit(*unit, GetXUnitConversion(1, 0), cm1), nm, 1e-3f);
        const float raman = ConvertXUnit(*unit, GetXUnitConversion(0, 2), nm);
        EXPECT_NEAR(ConvertXUnit(*unit, GetXUnitConversion(2, 0), raman), nm, 1e-3f);
        // The limit is wider here because 250 nm is 40000 cm-1, where neighbouring floats are
        // already about 0.004 apart.
        EXPECT_NEAR(ConvertXUnit(*unit, GetXUnitConversion(1, 2), cm1), raman, 1e-2f);
        EXPECT_NEAR(ConvertXUnit(*unit, GetXUnitConversion(2, 1), raman), cm1, 1e-2f);
    }
}

TEST_F(UnitConversion, YRoutines) {
    // Routine 2 is 10 * log10(y / BaseYDb), so 20 over the base of 2 gives 10. Zero and negative y
    // have no logarithm and give 0, as does a zero base further down.
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, 2.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, 20.0f, 0), 10.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, 0.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, -3.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 0, 10.0f, 0), 20.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 0, ConvertYUnit(*unit, 2, 7.0f, 0), 0), 7.0f);
    for (int index : {1, 3, 4, 5, 6, -1}) EXPECT_FLOAT_EQ(ConvertYUnit(*unit, index, 7.0f, 0), 7.0f);
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, 7.0f, 5), 7.0f);  // no such document
    doc().BaseYDb = 0.0f;
    EXPECT_FLOAT_EQ(ConvertYUnit(*unit, 2, 7.0f, 0), 0.0f);
}

TEST_F(UnitConversion, RoutineChoice) {
    // Rows are the unit converted from, columns the unit converted to; -1 on the diagonal means
    // nothing to convert.
    const int expected[3][3] = {{-1, 0, 1}, {2, -1, 3}, {4, 5, -1}};
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) EXPECT_EQ(GetXUnitConversion(from, to), expected[from][to]);
    }
    EXPECT_EQ(GetXUnitConversion(0, 3), -1);
    EXPECT_EQ(GetXUnitConversion(-1, 1), -1);
}

TEST_F(UnitConversion, ArraysConvertOnlyThroughAValidRoutine) {
    float x[] = {500.0f, 400.0f};
    ConvertXUnits(*unit, -1, x, 2);
    ConvertXUnits(*unit, 6, x, 2);
    EXPECT_EQ(x[0], 500.0f);
    ConvertXUnits(*unit, 0, x, 2);
    EXPECT_FLOAT_EQ(x[1], 25000.0f);
    float y[] = {20.0f};
    ConvertYUnits(*unit, 7, y, 1, 0);
    EXPECT_EQ(y[0], 20.0f);
    ConvertYUnits(*unit, 2, y, 1, 0);
    EXPECT_FLOAT_EQ(y[0], 10.0f);
}

TEST_F(UnitConversion, ChangeXunits) {
    ChangeXunits(*unit, 2, 18000.0f);
    EXPECT_EQ(doc().XUnits, 2);
    EXPECT_EQ(unit->Xunits, 2);
    EXPECT_EQ(doc().BaseCm1, 18000.0f);
    EXPECT_EQ(unit->BaseCm1, 18000.0f);
    EXPECT_EQ(doc().XFuncIndx, 1);

    ChangeXunits(*unit, 0, 5.0f);  // back to nanometres: the base stays
    EXPECT_EQ(doc().BaseCm1, 18000.0f);
    EXPECT_EQ(doc().XFuncIndx, 4);
    ChangeXunits(*unit, 1, 5.0f);
    ChangeXunits(*unit, 0, 5.0f);
    EXPECT_EQ(doc().XFuncIndx, 2);
    // The unit is already 0, so no routine is left to run.
    ChangeXunits(*unit, 0, 5.0f);
    EXPECT_EQ(doc().XFuncIndx, -1);
}

}  // namespace
}  // namespace vrn32
