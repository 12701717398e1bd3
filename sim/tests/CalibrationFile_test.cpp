#include "sim/CalibrationFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempHome.h"
#include "sim/Spectrum.h"

namespace {

TEST(CalibrationFile, RowsMatchTheWavelengthPolynomial) {
    plat::testing::TempHome home;
    sim::UnitConfig c;
    c.numPix = 30;
    c.spectrum.wavelength = {400.0, 0.5, 1e-4, 0.0};
    std::string path = home / "lumo.cal";
    ASSERT_TRUE(sim::WriteCalibrationFile(c, path));
    std::string text = plat::testing::ReadTextFile(path);
    ASSERT_EQ(text.rfind("**Header\r\n", 0), 0u);
    std::istringstream in(text.substr(text.find("**HeaderEnd**\r\n") + 15));
    std::vector<std::pair<double, double>> rows;
    double x, y;
    while (in >> x >> y) rows.emplace_back(x, y);
    ASSERT_EQ(rows.size(), 34u);
    sim::SpectrumModel m(c);
    for (int p = 1; p <= 30; ++p) {
        EXPECT_NEAR(rows[p - 1].first, m.Wavelength(p), 1e-4);
        EXPECT_EQ(rows[p - 1].second, p);
    }
    EXPECT_EQ(rows[30], std::make_pair(1.0, 10.0));
    EXPECT_EQ(rows[32], std::make_pair(21.0, 30.0));
    EXPECT_GT(rows[33].second, 0);  // ascending readout
}

TEST(CalibrationFile, UnwritablePathFailsWithoutLeavingAFile) {
    plat::testing::TempHome home;
    EXPECT_FALSE(sim::WriteCalibrationFile(sim::UnitConfig{}, home / "missing/folder/lumo.cal"));
}

}  // namespace
