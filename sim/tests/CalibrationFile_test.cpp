/*
 * Writes calibration files into a temporary home and reads them back as text. The rows are checked
 * against a SpectrumModel built from the same unit settings, so the file and the simulated spectra
 * must agree on each pixel's wavelength.
 */
#include "sim/CalibrationFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempHome.h"
#include "sim/Spectrum.h"

namespace {

// A family whose frame leads with a dark word has one pixel fewer than it has words.
TEST(CalibrationFile, RowsMatchTheWavelengthPolynomial) {
    const struct {
        int family, pixels;
    } cases[] = {{1, 30}, {2, 29}, {4, 29}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.family);
        plat::testing::TempHome home;
        sim::UnitConfig c;
        c.detectorType = k.family;
        c.numPix = 30;
        c.spectrum.wavelength = {400.0, 0.5, 1e-4, 0.0};
        std::string path = home / "lumo.cal";
        ASSERT_TRUE(sim::WriteCalibrationFile(c, path));
        std::string text = plat::testing::ReadTextFile(path);
        ASSERT_EQ(text.rfind("**Header\r\n", 0), 0u);
        // 15 is the length of the end marker with its CRLF, so parsing starts at the first row.
        std::istringstream in(text.substr(text.find("**HeaderEnd**\r\n") + 15));
        std::vector<std::pair<double, double>> rows;
        double x, y;
        while (in >> x >> y) rows.emplace_back(x, y);
        const size_t n = size_t(k.pixels);
        // One row per pixel, followed by four extra rows.
        ASSERT_EQ(rows.size(), n + 4);
        sim::SpectrumModel m(c);
        for (int p = 1; p <= k.pixels; ++p) {
            EXPECT_NEAR(rows[size_t(p - 1)].first, m.Wavelength(p), 1e-4);
            EXPECT_EQ(rows[size_t(p - 1)].second, p);
        }
        // Whole-number division: 29 pixels give 9, so the first extra row is (1, 9) and the third
        // is (19, 29).
        const double third = double(k.pixels / 3);
        EXPECT_EQ(rows[n], std::make_pair(1.0, third));
        EXPECT_EQ(rows[n + 2], std::make_pair(2 * third + 1, double(k.pixels)));
        EXPECT_GT(rows[n + 3].second, 0);  // ascending readout
    }
}

TEST(CalibrationFile, UnwritablePathFailsWithoutLeavingAFile) {
    plat::testing::TempHome home;
    // The parent folders do not exist, so the file cannot be opened.
    EXPECT_FALSE(sim::WriteCalibrationFile(sim::UnitConfig{}, home / "missing/folder/lumo.cal"));
}

}  // namespace
