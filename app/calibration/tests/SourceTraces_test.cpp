#include "SourceTraces.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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

// The same peaks where the ideal axis puts them, in nm.
PeakTable NmTable(PeakTable t) {
    const HardwareDescriptor r = Build();
    for (int i = 0; i < t.setup.count; ++i) {
        PeakRecord& p = t.peaks[i];
        p.centre = p.xMax = float(IdealWavelength(r, p.xMax));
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
    std::unique_ptr<testing::FakeView> view_;
    SourceTraceNames names_;
    std::vector<float> pixelAxis_{1, 2, 3, 4};
    std::vector<int16_t> pixelIndex_{1, 2, 3, 4};
};

TEST_F(SourceTraces, LiveAndFileSourcesGiveEveryLineAndTheViewGetsItsSettingsBack) {
    plat::testing::WriteTextFile(home_ / "Unit7xe.0", "trace");
    LineCollection lines;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, pixelIndex_, lines));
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
        EXPECT_FALSE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, pixelIndex_, lines));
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
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, pixelIndex_, lines));
    EXPECT_EQ(lines.points.size(), 3u);
}

// A setup saved while a source was measured ("unit7hg") names the traces of the setup it came from: its own
// trace is the live one, the others' are "unit7xe.0"; a name that only ends like a key of no source is kept.
TEST_F(SourceTraces, ASetupSavedForASourceNamesTheSameTraces) {
    EXPECT_EQ(SourceBaseName("UNIT7HG", read_), "UNIT7");
    EXPECT_EQ(SourceBaseName("unit7xe", read_), "unit7");
    EXPECT_EQ(SourceBaseName("solar", read_), "solar");  // no Ar source
    EXPECT_EQ(SourceBaseName("hg", read_), "hg");
    plat::testing::WriteTextFile(home_ / "unit7xe.0", "trace");
    names_.baseName = "unit7hg";
    LineCollection lines;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, pixelIndex_, lines));
    EXPECT_EQ(lines.points.size(), 3u);
    ASSERT_EQ(view_->opened.size(), 1u);
    EXPECT_EQ(view_->opened[0], home_ / "unit7xe.0");
}

// A trace saved without a setup beside it keeps the view's peak search, and nothing asks about the entries
// such a setup would have held.
TEST_F(SourceTraces, ATraceWithoutItsSetupKeepsTheViewsPeakSearchSilently) {
    std::filesystem::remove(home_ / "Unit7xe.stp");
    plat::testing::WriteTextFile(home_ / "Unit7xe.0", "trace");
    const PeakSearchSettings before = view_->search;
    LineCollection lines;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, pixelAxis_, pixelIndex_, lines));
    ASSERT_EQ(view_->builtWith.size(), 2u);  // the live HgAr trace, then the Xe file
    EXPECT_EQ(view_->builtWith[1].baselineMode, before.baselineMode);
    EXPECT_EQ(view_->builtWith[1].peakThreshold, before.peakThreshold);
}

// On a calibrated unit the peaks stand on its axis in nm: they are matched as the pixels they lie at, so the
// lines are found without going back to the pixel axis first.
TEST_F(SourceTraces, ACalibratedUnitsLinesAreFoundOnItsPixels) {
    plat::testing::WriteTextFile(home_ / "Unit7xe.0", "trace");
    std::vector<float> axis;
    std::vector<int16_t> index;
    for (int p = 1; p <= 1024; ++p) {
        index.push_back(int16_t(p));
        axis.push_back(float(IdealWavelength(read_, p)));
    }
    // The view's peaks on the nm axis.
    view_ = std::make_unique<testing::FakeView>(NmTable(TableAt(read_, read_.calLines[0])),
                                                NmTable(TableAt(read_, read_.calLines[1])));
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("This unit appears to already be calibrated. Continue?", plat::IDYES);
    LineCollection lines;
    ASSERT_TRUE(GetLinesFromSource(*view_, names_, read_, axis, index, lines));
    ASSERT_EQ(lines.points.size(), 3u);
    for (const CalPoint& p : lines.points) EXPECT_NEAR(IdealWavelength(read_, p.pixel), p.wavelength, 0.01);
}

TEST_F(SourceTraces, ACalibratedUnitAsksBeforeAnything) {
    EXPECT_FALSE(AxisIsCalibrated({1, 2, 3}));
    EXPECT_TRUE(AxisIsCalibrated({400, 400.5f}));
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("This unit appears to already be calibrated. Continue?", plat::IDNO);
    LineCollection lines;
    EXPECT_FALSE(GetLinesFromSource(*view_, names_, read_, {400, 400.5f}, {1, 2}, lines));
    EXPECT_TRUE(view_->opened.empty());
}

}  // namespace
}  // namespace calibration
