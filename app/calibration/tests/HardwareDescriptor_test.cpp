/*
 * Checks how hardware descriptor files are read, validated, listed from a folder and chosen for a
 * part number, and how the ideal wavelength model uses their geometry. The file cases start from
 * one complete descriptor text, change a line or two and write it into a temporary home. Reading
 * fills a record and asks about a missing entry, while validation only reports the first missing
 * key. Listing a folder validates its candidates and takes each unit type from the file name. The
 * last two tests need no files: they work on a list and a record built in memory.
 */
#include "HardwareDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DescriptorFolder.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace calibration {
namespace {

// A descriptor with every required key; `patch` replaces whole lines to make the cases.
std::string DescriptorText(const std::string& calLines = "HgAr=253.652, 296.728 302.150\t313.160\r\n") {
    // The default HgAr list mixes comma, space and tab between its numbers, so the plain read also
    // covers the separators. A replacement for that line must bring its own line end, or the Xe
    // entry would join it.
    return "[Build]\r\nfirstPixel=1\r\nnumPix=2048\r\npitch=14\r\nfocal=100\r\ngrating=600\r\nangle=10\r\n"
           "order=1\r\noffAxis=20\r\ndisplacement=0\r\nslitSize=25\r\nassem=ASM-1\r\narray=a\r\noptic=o\r\n"
           "rtmirror=r\r\ncurvemirror=c\r\ngratingpn=g\r\nfiber=f\r\nfilter=f\r\nminWave=200\r\nmaxWave="
           "1100\r\n"
           "aveDisp=0.44\r\nfilterAssem=f\r\nfilterAssemFilters=f\r\nholder=h\r\nautocal=0\r\nPcbused=p\r\n"
           "productID=1\r\ndeviceID=2\r\n"
           "[Accept]\r\n2mmHigh=\r\n2mmLow=1\r\nstrayLightFilter=1\r\nhighDarkNoise=1\r\nhighLightNoise=1\r\n"
           "lowDarkNoise=1\r\nlowLightNoise=1\r\nhighGainLinLeft=1\r\nhighGainLinRight=1\r\nhighGainLinTop="
           "1\r\n"
           "highGainLinBottom=1\r\nlowGainLinLeft=1\r\nlowGainLinRight=1\r\nlowGainLinTop=1\r\n"
           "lowGainLinBottom=1\r\ndeltaT=1\r\ntecaMax=1\r\ntempSetPoint=1\r\n"
           "[CalLines]\r\nsources=HgAr, Xe\r\n" +
           calLines +
           "Xe=916.265 992.319\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
           "[CheckLines]\r\ncheckLines=HgAr\r\nHgAr=435.84 546.08 0 "
           "700\r\nXe=0\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
           "[Fwhm]\r\nfwhmCheck=1\r\nHgAr=1\r\nXe=1\r\nNe=1\r\nKr=1\r\nAr=1\r\nNa=1\r\n";
}

// Removes the first occurrence only, and a line that is not found leaves the text whole, so the
// argument must match exactly, line end included. "Na=0" stands in two sections; the one in
// CalLines goes.
std::string Without(std::string text, const std::string& line) {
    const size_t at = text.find(line);
    return at == std::string::npos ? text : text.erase(at, line.size());
}

// Like Without, it changes the first match and returns the text as it was when there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each test gets its own temporary home, so files and the folder setting do not carry over from
// one test to the next. Writing a name again replaces the file, which the tests with several cases
// rely on.
class DescriptorTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = home_ / ("hd/" + name);
        plat::testing::WriteTextFile(path, text);
        return path;
    }
    plat::testing::TempHome home_;
};

TEST_F(DescriptorTest, ReadsTheRecordAndSplitsSourcesAndLines) {
    const std::string path = Write("QZ1234_rev2.hd", DescriptorText());
    HardwareDescriptor r;
    ASSERT_TRUE(ReadHardwareDescriptor(r, path));
    EXPECT_TRUE(r.firstPixel);
    EXPECT_EQ(r.assem, "ASM-1");
    EXPECT_EQ(r.calSourceNames, (std::vector<std::string>{"HgAr", "Xe"}));
    // There is one line list per name in "sources", in that order. Ne, Kr, Ar and Na have entries
    // in the file but are not named there, so they add none.
    ASSERT_EQ(r.calLines.size(), 2u);
    EXPECT_EQ(r.calLines[0], (std::vector<float>{253.652f, 296.728f, 302.150f, 313.160f}));
    EXPECT_EQ(r.calLines[1], (std::vector<float>{916.265f, 992.319f}));
    EXPECT_EQ(r.checkSourceNames, (std::vector<std::string>{"HgAr"}));
    EXPECT_DOUBLE_EQ(r.numPix, 2048);
    EXPECT_DOUBLE_EQ(r.aveDisp, 0.44);
}

TEST_F(DescriptorTest, KeepsAtMost150WavelengthsOfAListLongerThanTheIniReadersBuffer) {
    std::string list = "HgAr=";
    // Writes 151 values, 300.125 to 450.125, in about 1,200 characters. Index 149 is then 449.125,
    // and the last value is dropped. The fraction .125 is exact in binary, so rounding cannot blur
    // the comparison.
    for (int i = 0; i < 151; ++i) list += std::to_string(300 + i) + ".125 ";
    HardwareDescriptor r;
    ASSERT_TRUE(ReadHardwareDescriptor(r, Write("QZ1_a.hd", DescriptorText(list + "\r\n"))));
    ASSERT_EQ(r.calLines[0].size(), 150u);
    EXPECT_FLOAT_EQ(r.calLines[0][149], 449.125f);
}

TEST_F(DescriptorTest, FirstPixelTwoSetsTheFlagAndZeroClearsIt) {
    HardwareDescriptor r;
    ASSERT_TRUE(ReadHardwareDescriptor(
        r, Write("QZ1_a.hd", Replace(DescriptorText(), "firstPixel=1", "firstPixel=2"))));
    EXPECT_TRUE(r.firstPixel);
    ASSERT_TRUE(ReadHardwareDescriptor(
        r, Write("QZ1_a.hd", Replace(DescriptorText(), "firstPixel=1", "firstPixel=0"))));
    EXPECT_FALSE(r.firstPixel);
}

TEST_F(DescriptorTest, DecliningAMissingEntryFailsTheRead) {
    plat::testing::ScriptedPrompt prompts;
    // The user is asked whether to go on without the entry, and answering No is what makes the
    // read fail.
    prompts.ExpectMessage(
        "File: " + (home_ / "hd/QZ1_a.hd") + "\nSection: CalLines\nEntry: Xe\nNot found\n Continue ?",
        plat::IDNO);
    HardwareDescriptor r;
    EXPECT_FALSE(
        ReadHardwareDescriptor(r, Write("QZ1_a.hd", Without(DescriptorText(), "Xe=916.265 992.319\r\n"))));
    // A failed read still leaves the fields read before the refusal in the record, so callers must
    // go by the return value and not by whether the record looks filled.
    EXPECT_EQ(r.assem, "ASM-1");
}

TEST_F(DescriptorTest, ValidationNamesTheFirstMissingKey) {
    // The third case keeps its key, but the value BADERROR is reported as if the key were missing.
    // The last lacks both Na in CalLines and angle in Build, and Build is named because it is
    // checked first.
    const struct {
        std::string text;
        const char* section;
        const char* key;
    } cases[] = {
        {Without(DescriptorText(), "gratingpn=g\r\n"), "Build", "gratingpn"},
        {Without(DescriptorText(), "tempSetPoint=1\r\n"), "Accept", "tempSetPoint"},
        {Replace(DescriptorText(), "fwhmCheck=1", "fwhmCheck=BADERROR"), "Fwhm", "fwhmCheck"},
        {Without(Without(DescriptorText(), "Na=0\r\n"), "angle=10\r\n"), "Build", "angle"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("QZ9_bad.hd", c.text);
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Failed to validate as a Hardware descriptor file.\nFile:" + path +
                              "\nSection:" + c.section + "\nKey:" + c.key);
        EXPECT_FALSE(ValidateHardwareDescriptor(path)) << c.key;
        // Checked inside the loop, so a message that never came is charged to its own case.
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen().at(0).caption, "error");
    }
    // Only presence counts: an empty [Accept] value passes.
    EXPECT_TRUE(ValidateHardwareDescriptor(Write("QZ9_good.hd", DescriptorText())));
}

TEST_F(DescriptorTest, FolderListsValidDescriptorsWithTheirUnitTypes) {
    Write("QZ1234_rev2.hd", DescriptorText());
    Write("qz77_B.HD", DescriptorText());
    // This name fits the pattern but the file lacks a key, so it is left out with a message. The
    // two files after it are complete but left out for their names: one has no underscore, the
    // other does not begin with QZ.
    Write("QZ55_broken.hd", Without(DescriptorText(), "holder=h\r\n"));
    Write("QZ66.hd", DescriptorText());
    Write("AB12_x.hd", DescriptorText());
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Key:holder");
    const std::vector<DescriptorEntry> list = EnumerateHardwareDescriptors(home_ / "hd/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, home_ / "hd/QZ1234_rev2.hd");
    EXPECT_EQ(list[0].unitType, "QZ1234");
    // The unit type is the name up to the underscore with its case kept, although prefix and
    // extension match in either case.
    EXPECT_EQ(list[1].unitType, "qz77");
}

TEST_F(DescriptorTest, FolderSettingIsTrustedOnlyForAnExistingFolder) {
    std::string folder;
    EXPECT_FALSE(ReadHardwareFolderSetting(folder));
    // Writing the setting does not check the folder; reading does. The read therefore fails both
    // before anything is stored and while the stored folder does not exist.
    ASSERT_TRUE(WriteHardwareFolderSetting(home_ / "missing/"));
    EXPECT_FALSE(ReadHardwareFolderSetting(folder));
    Write("QZ1_a.hd", DescriptorText());
    ASSERT_TRUE(WriteHardwareFolderSetting(home_ / "hd/"));
    ASSERT_TRUE(ReadHardwareFolderSetting(folder));
    EXPECT_EQ(folder, home_ / "hd/");
}

TEST(DescriptorChoice, FirstListedUnitTypeInThePartNumberUnlessItIsBlank) {
    const std::vector<DescriptorEntry> list{{"a/QZ12_x.hd", "QZ12"}, {"a/QZ1234_y.hd", "QZ1234"}};
    // Both unit types occur in this part number, and the earlier entry wins over the longer match,
    // so the order of the list decides.
    EXPECT_EQ(DescriptorForPartNumber(list, "PN QZ1234-B"), 0);
    EXPECT_EQ(DescriptorForPartNumber(list, "QZ99"), -1);
    // A part number holding QZ000000 counts as blank and gets no descriptor, even though QZ12 also
    // occurs in it.
    EXPECT_EQ(DescriptorForPartNumber(list, "QZ000000 QZ12"), -1);
}

TEST(IdealModel, GratingEquationAtTheArrayCentreAndItsDispersion) {
    constexpr double kDeg = 0.017453292519943295;
    HardwareDescriptor r;
    // An odd pixel count puts the centre on a whole pixel: (1025 + 1) / 2 = 513. The other angle
    // is 10 + 20 = 30 degrees, and 600 grooves per mm are 0.6 per micrometre, which gives about
    // 1122.7 nm there.
    r.numPix = 1025, r.pitch = 25, r.focal = 100, r.grating = 600, r.angle = 10, r.order = 1, r.offAxis = 20;
    // At the centre pixel the diffracted angle is the grating angle itself.
    const double centre = 1000.0 * (std::sin(10 * kDeg) + std::sin(30 * kDeg)) / 0.6;
    EXPECT_NEAR(IdealWavelength(r, 513), centre, 1e-9);
    r.displacement = 10;
    // A displacement of 10 moves the centre wavelength ten pixels down, from 513 to 503.
    EXPECT_NEAR(IdealWavelength(r, 503), centre, 1e-9);
    const double step = IdealWavelength(r, 504) - IdealWavelength(r, 503);
    // The dispersion is in nm per pixel, so it must agree with the step between neighbouring
    // pixels; the tolerance covers the slight curve of the model.
    EXPECT_NEAR(IdealDispersion(r, 503), step, 1e-3);
    EXPECT_GT(IdealDispersion(r, 503), 0);
}

}  // namespace
}  // namespace calibration
