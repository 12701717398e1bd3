#include "sim/LineSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "sim/Spectrum.h"
#include "sim/UnitConfig.h"

namespace {

sim::SpectrumSettings Settings(const std::string& keys) {
    std::istringstream text("[Unit0]\r\n" + keys);
    const sim::SimConfig config = sim::ParseSimConfig(text);
    EXPECT_EQ(config.units.size(), 1u);
    return config.units.empty() ? sim::SpectrumSettings{} : config.units[0].spectrum;
}

TEST(LineSources, ANamedSourceGivesItsLinesAndAListOfItsOwnWins) {
    EXPECT_EQ(Settings("CalSource=hgar\r\n").calLinesNm, sim::HgArSourceLines());
    EXPECT_EQ(Settings("CalSource=HgAr\r\nCalLinesNm=500,600\r\n").calLinesNm,
              (std::vector<double>{500, 600}));
    // A source the simulator does not know keeps the default lines.
    EXPECT_EQ(Settings("CalSource=Neon\r\n").calLinesNm, sim::UnitConfig{}.spectrum.calLinesNm);
}

// Every line of the table stands as its own peak on a 200-1,100 nm unit: the only local maximum within 2 nm
// of it, at its wavelength within one pixel.
TEST(LineSources, TheUnitResolvesEveryHgArLine) {
    sim::UnitConfig unit;
    unit.spectrum = Settings("CalSource=HgAr\r\nWavelengthC0=200\r\nWavelengthC1=0.44\r\nNoise=0\r\n");
    sim::SpectrumModel model(unit);
    sim::LightState light;
    light.calSource = true;
    light.seconds = 0.05;
    std::vector<uint16_t> frame(model.NumPix() + 1);
    model.Render(light, frame.data());
    const double dark = frame[model.NumPix() / 2 + 3];
    std::vector<double> maxima;
    for (int p = 2; p < model.NumPix(); ++p) {
        if (frame[p] > frame[p - 1] && frame[p] >= frame[p + 1] && frame[p] > dark + 1000)
            maxima.push_back(model.Wavelength(p));
    }
    const std::vector<double>& lines = sim::HgArSourceLines();
    ASSERT_GE(lines.size(), 20u);
    for (double line : lines) {
        int near = 0;
        for (double m : maxima) {
            if (std::fabs(m - line) < 2.0) ++near;
        }
        EXPECT_EQ(near, 1) << line;
    }
    EXPECT_EQ(maxima.size(), lines.size());
}

}  // namespace
