#include "SourceTraces.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "CalibrationViewStandIns.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace calibration {
namespace {

HardwareDescriptor Build() {
    HardwareDescriptor r;
    r.firstPixel = true;
    r.numPix = 1024, r.pitch = 25, r.focal = 100, r.grating = 600, r.angle = 10, r.order = 1, r.offAxis = 20;
    r.aveDisp = 0.4;
    r.minWave = IdealWavelength(r, 1);
    r.maxWave = IdealWavelength(r, 1024);
    const double lo = r.minWave, span = r.maxWave - r.minWave;
    r.calSourceNames = {"HgAr", "Xe", "Sodium"};
    r.calLines = {{float(lo + 0.2 * span), float(lo + 0.5 * span)}, {float(lo + 0.8 * span)}, {}};
    return r;
}

PeakTable TableAt(const HardwareDescriptor& r, const std::vector<float>& lines) {
    PeakTable t{};
    for (float line : lines) {
        double lo = -100, hi = 1200;
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            (IdealWavelength(r, mid) < line ? lo : hi) = mid;
        }
        PeakRecord& p = t.peaks[t.setup.count++];
        p.centre = p.xMax = float(0.5 * (lo + hi));
    }
    return t;
}

// A view whose live trace is the HgAr spectrum and whose trace files hold the Xe spectrum.
// The live trace shows the HgAr lines, every trace file the Xe line.
class FakeView : public testing::FakeView {
  public:
    explicit FakeView(const HardwareDescriptor& r)
        : testing::FakeView(TableAt(r, r.calLines[0]), TableAt(r, r.calLines[1])) {}
};

class SourceTraces : public ::testing::Test {
  protected:
    SourceTraces() : read_(Build()), view_(std::make_unique<FakeView>(read_)) {
        names_.setupFolder = home_.path() + "/";
        // Traces are named after the setup in its own case; the setup in use is told without case.
        names_.baseName = "Unit7";
        names_.currentSetupPath = home_ / "UNIT7HG.STP";
        plat::testing::WriteTextFile(home_ / "Unit7xe.stp", "[Setup]\r\nBaseLevel=250\r\nBaselineType=2\r\n");
    }
    plat::testing::TempHome home_;
    HardwareDescriptor read_;
    std::unique_ptr<FakeView> view_;
    SourceTraceNames names_;
    std::vector<float> pixelAxis_{1, 2, 3, 4};
};

TEST_F(SourceTraces, LiveAndFileSourcesGiveEveryLineAndTheViewGetsItsSettingsBack) {
    plat::testing::WriteTextFile(home_ / "Unit7xe.0", "trace");
    LineCollection lines;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, lines));
    EXPECT_EQ(lines.points.size(), 3u);
    ASSERT_EQ(view_->opened.size(), 1u);
    EXPECT_EQ(view_->opened[0], home_ / "Unit7xe.0");
    EXPECT_TRUE(lines.storedTables[0] && lines.storedTables[1]);
    EXPECT_FALSE(lines.storedTables[2]);  // Sodium has no element key
    EXPECT_EQ(view_->search.baselineMode, 3);
    EXPECT_EQ(view_->table.setup.count, 0);
}

TEST_F(SourceTraces, AMissingTraceIsLocatedOrItsLinesAreMissed) {
    LineCollection lines;
    lines.points = {{1, 2, 3}};
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Would you like to erase the current line data before proceeding?", plat::IDNO);
        prompts.ExpectMessage(
            "File: \"" + (home_ / "Unit7xe.0") +
            "\" not found. \nPlease locate the trace containing the data for this source : \"xe\".");
        prompts.ExpectFile(std::nullopt);
        prompts.ExpectMessage("Lines from this source will not be available in the calibration");
        prompts.ExpectMessage("The following Xe lines were not found:\n");
        EXPECT_FALSE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, lines));
        EXPECT_EQ(lines.points.size(), 1u);
    }
    // Located elsewhere after an invalid file: the setup beside it gives the peak search.
    plat::testing::WriteTextFile(home_ / "Unit7xe.0", "trace");
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Would you like to erase the current line data before proceeding?", plat::IDYES);
    view_ = std::make_unique<FakeView>(read_);
    names_.baseName = "bad";
    plat::testing::WriteTextFile(home_ /
                                     "bad"
                                     "xe.0",
                                 "trace");
    prompts.ExpectMessage("This trace file does not appear to be valid.", plat::IDYES);
    prompts.ExpectMessage("not found");
    prompts.ExpectFile(home_ / "Unit7xe.0");
    names_.currentSetupPath = home_ / "badhg.stp";
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, lines));
    EXPECT_EQ(lines.points.size(), 3u);
}

TEST_F(SourceTraces, ACalibratedUnitAsksBeforeAnything) {
    EXPECT_FALSE(AxisIsCalibrated({1, 2, 3}));
    EXPECT_TRUE(AxisIsCalibrated({400, 400.5f}));
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("This unit appears to already be calibrated. Continue?", plat::IDNO);
    LineCollection lines;
    EXPECT_FALSE(GetLinesFromSource(*view_, names_, read_, {400, 400.5f}, lines));
    EXPECT_TRUE(view_->opened.empty());
}

}  // namespace
}  // namespace calibration
