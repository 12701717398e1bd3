// The calibration file and the line verification against a simulated unit's driver copy.
#if defined(LUMO_WITH_VRN32)
#include "SimulatedUnit.h"

#include <cmath>

#include "CalibrationFile.h"
#include "LineVerification.h"
#include "sim/Spectrum.h"

namespace calibration::testing {
namespace {

using SimulatedUnitCalibration = SimulatedUnit;

TEST_F(SimulatedUnitCalibration, TheDriverReadsTheWrittenCalibrationFileBack) {
    PixelList list;
    list.entries.resize(kUnitPixels);
    int count = 0;
    ASSERT_GT(driver_.VRN_GetPixelIndexArray(list.entries.data(), &count), -1);
    ASSERT_EQ(count, kUnitPixels);
    list.firstPixel = list.entries[0];
    CountPixelList(list, kUnitPixels);
    ASSERT_EQ(list.retained.size(), size_t(kUnitPixels));

    const CalCoefficients k{402.5, 0.391, 12.5, -3.75};
    const auto text = CalibrationFileText(list, k, {});
    ASSERT_TRUE(text);
    const std::string path = home_ / "unit.cal";
    ASSERT_TRUE(WriteCalibrationFile(path, *text));
    EXPECT_EQ(driver_.VRN_ChangePixelCal(const_cast<char*>(path.c_str()), nullptr, nullptr, 0, 0), kUnitPixels);

    const std::vector<float> axis = InternalArray(3);
    ASSERT_EQ(axis.size(), size_t(kUnitPixels));
    for (size_t i = 0; i < axis.size(); ++i) {
        ASSERT_NEAR(axis[i], EvalCalibration(list.retained[i], k), 6e-4) << i;
    }
}

// The unit's internal source as the simulator renders it, on the axis the driver built from the unit's
// calibration file, through the driver copy's own peak search.
TEST_F(SimulatedUnitCalibration, VerifiesTheCalibrationSourceLinesOnTheUnitsAxis) {
    // The unit the first run installs.
    sim::UnitConfig unit = sim::EmbeddedUnit();
    unit.spectrum.noise = false;
    // The source's lines alone, without the room light around the unit.
    unit.spectrum.sceneCountsPerSecond = unit.spectrum.sceneLineCountsPerSecond = 0;
    sim::SpectrumModel model(unit);
    std::vector<uint16_t> frame(unit.numPix + 1);
    sim::LightState light;
    light.calSource = true;
    light.seconds = 0.1;
    model.Render(light, frame.data());
    const int points = int(x_.size());
    std::vector<float> y(points), x = x_;
    for (int i = 0; i < points; ++i) y[i] = frame[i + 1];

    driver_.VRN_SetupPeakData(2, 20000.0f, 0.0f, 20000.0f, 10.0f, 0);
    PeakTable table{};
    driver_.VRN_ComputePeakData(&table, y.data(), x.data(), -1.0f, points);
    std::vector<LinePeak> peaks;
    const std::vector<float> axis(x.begin(), x.begin() + points);
    for (const PeakRecord& p : PeaksOf(table)) {
        const double w = PeakPosition(p, PeakPositionMode::FwhmCentre);
        peaks.push_back({w, p.fwhm, LocalWavelengthStep(axis, w)});
    }
    ASSERT_GE(peaks.size(), 3u);
    const double meanStep = (axis.back() - axis.front()) / points;
    // Its Hg-Ar source: four neighbouring lines of the mercury-argon table.
    const auto rows =
        VerifyLines(BuiltInLineTable(LineTableType::Hg), peaks, axis.front(), axis.back(), meanStep);
    ASSERT_EQ(rows.size(), unit.spectrum.calLinesNm.size());
    for (const VerifyRow& r : rows) {
        EXPECT_GE(r.peak, 0) << r.line;
        EXPECT_LT(std::fabs(r.errorNm), 0.2) << r.line;
        EXPECT_NEAR(r.fwhm, 2.5, 0.5) << r.line;
    }
}

}  // namespace
}  // namespace calibration::testing
#endif
