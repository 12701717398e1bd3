/*
 * Compares the generated CIE tables entry by entry with numbers parsed from the CSV files at test
 * time, so a table that drifts from the published text fails. Each test first asserts that the row
 * counts match and only then indexes both sides by the same row number, which needs both in the
 * same wavelength order. A few fixed values, such as column sums and entries at known wavelengths,
 * also catch a mistake shared by table and file.
 */
#include "CieTables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CieTablesCsv.h"

namespace vrn32 {
namespace {

using testing_cie::ReadCsv;

TEST(CieTables, ObserverTablesEqualThePublishedText) {
    struct Case {
        const char* file;
        const cie::ObserverFunctions* table;
        double sums[3];
    };
    const Case cases[] = {{"cmf_cie1931_2deg_5nm.csv", &cie::kCie1931, {21.3714, 21.3711, 21.3715}},
                          {"cmf_cie1964_10deg_5nm.csv", &cie::kCie1964, {23.3294, 23.3324, 23.3343}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto rows = ReadCsv(c.file);
        ASSERT_EQ(rows.size(), size_t(cie::kObserverRows));
        double sums[3] = {};
        for (int i = 0; i < cie::kObserverRows; ++i) {
            // The parsed double is narrowed to float before the exact comparison, since a decimal
            // such as 0.1 differs between the two types.
            EXPECT_EQ(cie::kObserverNm[i], float(rows[i][0]));
            EXPECT_EQ(c.table->x[i], float(rows[i][1]));
            EXPECT_EQ(c.table->y[i], float(rows[i][2]));
            EXPECT_EQ(c.table->z[i], float(rows[i][3]));
            sums[0] += c.table->x[i];
            sums[1] += c.table->y[i];
            sums[2] += c.table->z[i];
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sums[k], c.sums[k], 1e-4);
    }
    EXPECT_EQ(cie::kCie1931.y[35], 1.0f);  // 555 nm
}

TEST(CieTables, LuminousEfficiencyEqualsThePublishedText) {
    const auto rows = ReadCsv("vlambda_cie1924_10nm.csv");
    ASSERT_EQ(rows.size(), size_t(cie::kVLambdaRows));
    for (int i = 0; i < cie::kVLambdaRows; ++i) {
        EXPECT_EQ(cie::kVLambdaNm[i], float(rows[i][0]));
        EXPECT_EQ(cie::kVLambda[i], float(rows[i][1]));
    }
}

TEST(CieTables, IlluminantsHoldThePublishedValuesOverTheirRanges) {
    const auto rows = ReadCsv("illuminants_5nm.csv");
    ASSERT_EQ(rows.size(), size_t(cie::kIlluminantRows));
    for (int i = 0; i < cie::kIlluminantRows; ++i) {
        const double nm = rows[i][0];
        for (int c = 0; c < cie::kIlluminantColumns; ++c) {
            const bool bOrC = c == cie::kColumnB || c == cie::kColumnC;
            // An empty cell must be stored as 0, and columns B and C must also be 0 outside
            // 320..765 nm even where the file has a number: at 315 nm column B expects 0.0, at 320
            // nm whatever number the cell holds.
            const bool outside = std::isnan(rows[i][c]) || (bOrC && (nm < 320 || nm > 765));
            EXPECT_EQ(cie::kIlluminantTable[i][c], outside ? 0.0 : rows[i][c]) << nm << " nm, column " << c;
        }
    }
    EXPECT_EQ(cie::kIlluminantTable[52][cie::kColumnA], 100.0);  // 560 nm
    EXPECT_EQ(cie::kIlluminantTable[52][cie::kColumnD65], 100.0);
}

TEST(CieTables, TestColorSamplesEqualThePublishedText) {
    const auto rows = ReadCsv("tcs_cie13_3_5nm.csv");
    ASSERT_EQ(rows.size(), size_t(cie::kTestColorRows));
    for (int i = 0; i < cie::kTestColorRows; ++i) {
        for (int c = 0; c < cie::kTestColorColumns; ++c)
            EXPECT_EQ(cie::kTestColorSampleTable[i][c], rows[i][c]);
    }
}

}  // namespace
}  // namespace vrn32
