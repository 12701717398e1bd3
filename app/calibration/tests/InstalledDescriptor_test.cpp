// The hardware descriptors installed with the program for the simulated units: their ideal models against the
// units' axis, and the automatic wavelength calibration run from the menu on the unit of a first run with its
// descriptor, chosen where the chooser opens.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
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

}  // namespace
#endif
