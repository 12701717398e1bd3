// The hardware descriptors installed with the program for the simulated units: their ideal models against the
// units' axis, and the automatic wavelength calibration run from the menu on the unit of a first run with its
// descriptor, chosen where the chooser opens.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CalibrateDlg.h"
#include "CalibrationDialogs.h"
#include "CalibrationMenu.h"
#include "DescriptorFolder.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "HardwareDescriptor.h"
#include "PeakRecords.h"
#include "ProgramOnSimulatedUnit.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "ViewCalibration.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"
#include "sim/UnitConfig.h"

namespace {

using namespace calibration;

// The first run's unit (its internal source under the room light), and the same build with the simulator's
// mercury-argon lamp as its source.
constexpr const char* kFirstRunUnit = "QZSIM2048_usb.hd";
constexpr const char* kHgArUnit = "QZSIM2048HG_usb.hd";
constexpr int kPixels = 2047;

// Installed beside the program's setup files.
std::string InstalledFolder() {
    return BuiltSetupFolder() + "/descriptors/";
}

std::string Installed(const char* descriptor) {
    return InstalledFolder() + descriptor;
}

// Each descriptor's ideal wavelength of every pixel lies within half the unit's pixel width of the axis the
// simulated units have (their calibration file's): the geometry search starts where the unit is. Its lines lie
// on the axis.
TEST(InstalledDescriptor, DescribeTheSimulatedUnits) {
    const sim::UnitConfig unit = sim::EmbeddedUnit();
    for (const char* name : {kFirstRunUnit, kHgArUnit}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(Installed(name))) << Installed(name);
        HardwareDescriptor d;
        ASSERT_TRUE(ReadHardwareDescriptor(d, Installed(name)));
        ASSERT_EQ(int(d.numPix), kPixels);
        for (int p = 1; p <= kPixels; ++p) {
            const double axis = unit.spectrum.wavelength[0] + unit.spectrum.wavelength[1] * p;
            ASSERT_NEAR(IdealWavelength(d, p), axis, 0.2) << "pixel " << p;
        }
        ASSERT_FALSE(d.calLines.empty());
        for (float line : d.calLines[0]) {
            EXPECT_GT(line, d.minWave);
            EXPECT_LT(line, d.maxWave);
        }
    }
}

class InstalledDescriptorRun : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        ASSERT_TRUE(StartOnInstalledUnit());
        analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
        ASSERT_NE(analysis, nullptr);
    }
    CViewAnalysis* analysis = nullptr;
};

// A folder the user picks a file in that holds no descriptor is said, and the chooser comes again.
TEST_F(InstalledDescriptorRun, AFolderWithoutADescriptorIsSaid) {
    plat::testing::WriteTextFile(home / "empty/readme.txt", "no descriptor\r\n");
    prompts.ExpectFile(home / "empty/readme.txt")
        .ExpectMessage("The folder " + home / "empty/" + " holds no hardware descriptor (QZ*_*.hd).")
        .ExpectFile(std::nullopt)
        .ExpectMessage("You cannot continue without selecting a\nHardware Descriptor Path.\nAbort?", plat::IDYES);
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    prompts.VerifyAllShown();
}

// The road of a first calibration: Automatic from the menu offers the installed descriptors, the unit goes back
// to its pixels, a spectrum of the internal source under the room light is saved under the unit's name, and
// Automatic again calibrates from its lines: the axis is the unit's where they hold it.
TEST_F(InstalledDescriptorRun, TheAutomaticCalibrationRunsFromTheMenuWithTheInstalledDescriptor) {
    EXPECT_EQ(RevertToPixels(Installed(kFirstRunUnit), "QZSIM2048"), "SIM-USB2048");
    std::string remembered;
    ASSERT_TRUE(ReadHardwareFolderSetting(remembered));
    EXPECT_EQ(std::filesystem::path(remembered), std::filesystem::path(InstalledFolder()));
    ASSERT_EQ(DriverAxis().back(), float(kPixels));

    // The internal source on: its argon lines beside the room light's mercury ones.
    SaveInternalSourceTrace();

    // Lines from 404 to 764 nm hold no fit at the axis ends (200 and 1,100 nm): that is said before it is saved.
    CalibrateKept().lines = {};
    prompts.ExpectMessage("The fit may be off by more than a pixel where no line holds it:\n", plat::IDYES)
        .ExpectFile(home / "defaulta.cal")
        .ExpectFile(home / "defaulta.out");
    const size_t points = AutomaticCalibrationFromLines();
    prompts.VerifyAllShown();
    EXPECT_EQ(points, 7u);
    // Where the lines hold it (404 to 764 nm), the calibrated axis is the unit's within a pixel (0.44 nm).
    const std::vector<float> axis = DriverAxis();
    ASSERT_EQ(axis.size(), size_t(kPixels));
    const sim::UnitConfig unit = sim::EmbeddedUnit();
    for (int p : {466, 787, 1000, 1161, 1281})
        EXPECT_NEAR(axis[p - 1], unit.spectrum.wavelength[0] + unit.spectrum.wavelength[1] * p, 0.3) << "pixel " << p;
}

// Get Lines takes the lines of the descriptor's source from the trace saved under the unit's name. With the
// internal source on under the room light the trace holds all seven; the room light alone holds the mercury
// lines and 763.5 nm but not the source's argon lines (710.748, 727.294, 738.398): Get Lines says which lines
// the trace lacks and which it holds, and takes none, since a calibration takes every line the descriptor
// names. (It had named the missing lines with a noise maximum as the nearest peak, said nothing of the lines
// found, and Calibrate then found "0 usable lines".) One table: each trace searched as its setup beside it
// says (BaseLevel 2000), and with no setup beside it, by the view's search as it comes (no dead band, no
// threshold).
TEST_F(InstalledDescriptorRun, GetLinesTakesTheSourcesLinesFromTheSavedTrace) {
    CalibrateKept() = CalibrateDlgKept{};
    prompts.ExpectFile(Installed(kFirstRunUnit)).ExpectMessage(CCalibrateDlg::kRevertQuestion, plat::IDYES);
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        const int type = dlg->UnitTypes()->findText("QZSIM2048");
        ASSERT_GE(type, 0);
        dlg->UnitTypes()->setCurrentIndex(type);
        dlg->OnSelectUnitType(type);
        dlg->OnRevert();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    prompts.VerifyAllShown();
    ASSERT_EQ(DriverAxis().back(), float(kPixels));

    // The descriptor's lines the room light holds, by hand: those within the search's tolerance (50 / pitch x
    // aveDisp = 50 / 14 x 0.44 = 1.571 nm) of one of the room light's lines (the unit's description).
    HardwareDescriptor d;
    ASSERT_TRUE(ReadHardwareDescriptor(d, Installed(kFirstRunUnit)));
    const double roomLines[] = {404.656, 435.833, 487.7, 542.4, 546.074, 587.6, 611.6, 631.1, 707.0, 763.5};
    std::string held;
    int heldCount = 0;
    for (float line : d.calLines[0]) {
        if (std::none_of(std::begin(roomLines), std::end(roomLines),
                         [&](double r) { return std::fabs(r - line) <= 50.0 / 14 * 0.44; }))
            continue;
        held += plat::CrtFormat(heldCount++ == 0 ? "%.3f" : ", %.3f", double(line));
    }
    ASSERT_EQ(heldCount, 4) << held;

    const struct {
        const char* name;
        bool sourceOn, setupBeside;
    } cases[] = {{"room light, searched as its setup says", false, true},
                 {"room light, the view's search", false, false},
                 {"source on, searched as its setup says", true, true},
                 {"source on, the view's search", true, false}};
    bool sourceOn = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sourceOn != sourceOn) {
            ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_SOURCE_ON));
            sourceOn = c.sourceOn;
        }
        ScanSingle();
        analysis->m_PeakPositionMode = int(PeakPositionMode::FwhmCentre);
        view->SaveTraceFile(home / "defaulthg.0", 0, 1, TraceSections{}, "HgAr", false);
        std::filesystem::remove(home / "defaulthg.stp");
        if (c.setupBeside) {
            ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaseLevel", "2000",
                                                        (home / "defaulthg.stp").c_str()));
            ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaselineType", "0",
                                                        (home / "defaulthg.stp").c_str()));
        }
        CalibrateKept().lines = {};
        const size_t seen = prompts.Seen().size();
        if (!c.sourceOn) prompts.ExpectMessage("The following HgAr lines were not found:");
        const size_t points = AutomaticCalibrationFromLines(false);
        prompts.VerifyAllShown();
        EXPECT_EQ(points, c.sourceOn ? 7u : 0u);
        if (c.sourceOn) continue;
        ASSERT_GT(prompts.Seen().size(), seen);
        const std::string said = prompts.Seen()[seen].text;
        // Each missing line with the nearest peak the trace holds: one of the room light's lines, not a
        // wiggle of the noise (727.294 and 738.398 had been given a noise maximum at 745.4 nm).
        for (const char* line : {"710.748, closest: ", "727.294, closest: ", "738.398, closest: "}) {
            const size_t at = said.find(line);
            ASSERT_NE(at, std::string::npos) << line << said;
            const double closest = std::stod(said.substr(at + std::string(line).size()));
            EXPECT_TRUE(std::any_of(std::begin(roomLines), std::end(roomLines),
                                    [&](double r) { return std::fabs(r - closest) < 1.0; }))
                << line << closest;
        }
        EXPECT_EQ(said.find("404.656, closest"), std::string::npos) << said;
        EXPECT_NE(said.find("Found 4 of the 7 lines: " + held + "."), std::string::npos) << said;
    }
}

}  // namespace
#endif
