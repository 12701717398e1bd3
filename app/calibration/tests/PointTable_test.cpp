/*
 * Checks the table text in both directions: points written as tab-separated CRLF lines under a
 * heading, and text parsed back, including rows a user has edited badly. Parsing repairs some
 * fields, drops some rows and caps the count.
 */
#include "PointTable.h"

#include <gtest/gtest.h>

namespace calibration {
namespace {

TEST(PointTable, TextRoundTripsAndEditedRowsFollowTheRules) {
    const std::vector<CalPoint> points{{512.25, 546.08, 1.5}, {700, 763.51, 1}};
    const std::string text = PointTableText(points);
    EXPECT_EQ(text,
              "Pixel\tTheory\tStd. Deviation\r\n512.250\t546.080\t1.500\r\n700.000\t763.510\t1.000\r\n");
    const auto back = ParsePointTable(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_DOUBLE_EQ(back[0].weight, 1.5);

    const auto edited =
        ParsePointTable("Pixel\tTheory\tStd. Deviation\n100,404.66\nx\t1\t1\n200\t435.84\t-2\n300\tabc\t4\n");
    // The row whose pixel is x gives no point, so index 1 is pixel 200 and index 2 is pixel 300.
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_DOUBLE_EQ(edited[0].wavelength, 404.66);
    EXPECT_DOUBLE_EQ(edited[0].weight, 1);  // padded "0.0" weight
    EXPECT_DOUBLE_EQ(edited[1].weight, 1);  // negative weight
    // An unreadable wavelength becomes 1 and the row stays.
    EXPECT_DOUBLE_EQ(edited[2].wavelength, 1);
    EXPECT_DOUBLE_EQ(edited[2].weight, 4);

    // A pixel and a wavelength alone, comma-separated, give weight 1.
    const auto pair = ParsePointTable("100,404.66");
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_DOUBLE_EQ(pair[0].weight, 1);
}

TEST(PointTable, KeepsAtMost150Points) {
    std::string text;
    for (int i = 0; i < 160; ++i) text += std::to_string(i) + "\t" + std::to_string(400 + i) + "\t1\r\n";
    // Ten rows over the limit are dropped without failing the parse.
    EXPECT_EQ(ParsePointTable(text).size(), 150u);
}

}  // namespace
}  // namespace calibration
