// Log key lines, axis labels and names, technique detection.
#include <gtest/gtest.h>

#include "datrix/AxisLabels.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// The null value makes the append write the text as it stands, so one call lays down several lines
// when the text holds its own CR LF pairs.
SpcEngine& WithLog(SpcEngine& e, const char* text) {
    e.CreateSpc(spcFileTypeEven);
    e.SpcAppendLog(text, nullptr);  // one call: the text and a final CR LF
    return e;
}

// A null key adds nothing. An empty value still writes the equals sign, a null one leaves it out.
// The lines take 5, 4 and 6 bytes with their CR LF, so the size of 15 leaves out the terminating
// NUL.
TEST(LogBlock, AppendKeepsOneTerminatingNul) {
    SpcEngine e;
    e.SpcAppendLog(nullptr, "x");
    EXPECT_FALSE(e.HasLogText());
    e.SpcAppendLog("A", "1");
    e.SpcAppendLog("B", "");
    e.SpcAppendLog("line", nullptr);
    EXPECT_EQ(e.LogText(false), "A=1\r\nB=\r\nline\r\n");
    EXPECT_EQ(e.LogTextSize(), 15u);
}

// An empty result means the key was found without a value, a missing one that no line has it. Keys
// match whole, so GAI does not find GAIN, and a value ends at a tab. The bound counts the
// terminating NUL, so 1 leaves room for no character.
TEST(LogBlock, KeyLookup) {
    SpcEngine e;
    WithLog(e, "GAIN=1\r\ngain = 2\r\nGAINS=3\r\nOFFSET\r\nTAB=a\tb\r\nX=");
    EXPECT_EQ(e.SpcGetLogKey("Gain", 1024), " 2");  // the last matching line wins
    EXPECT_EQ(e.SpcGetLogKey("OFFSET", 1024), "");  // a key alone on its line
    EXPECT_EQ(e.SpcGetLogKey("TAB", 1024), "a");
    EXPECT_EQ(e.SpcGetLogKey("GAINS", 1024), "3");
    EXPECT_EQ(e.SpcGetLogKey("GAINS", 1), "");
    EXPECT_EQ(e.SpcGetLogKey("X", 1024), "");
    EXPECT_FALSE(e.SpcGetLogKey("GAI", 1024));
    EXPECT_FALSE(e.SpcGetLogKey("NONE", 1024));
    EXPECT_FALSE(e.SpcGetLogKey("", 1024));
    const auto at = e.SpcFindLogKey("gain");
    ASSERT_TRUE(at);
    // The first line takes 8 bytes. In the second the key fills 8 to 11 and a blank is at 12, so
    // afterKey is the equals sign at 13, and the value behind it keeps its leading blank.
    EXPECT_EQ(at->lineStart, 8u);
    EXPECT_EQ(at->afterKey, 13u);
}

// The CR LF that ends the last line opens no empty one after it, so index 3 is already past the
// end. Unlike a key's value, a line keeps its tabs, and its bound counts characters without a NUL.
TEST(LogBlock, Lines) {
    SpcEngine e;
    WithLog(e, "first\r\nsecond\tcol\r\nthird");
    EXPECT_EQ(e.SpcGetLogLine(0, 1023), "first");
    EXPECT_EQ(e.SpcGetLogLine(1, 1023), "second\tcol");
    EXPECT_EQ(e.SpcGetLogLine(2, 1023), "third");
    EXPECT_FALSE(e.SpcGetLogLine(3, 1023));
    EXPECT_FALSE(e.SpcGetLogLine(5, 1023));
    EXPECT_EQ(e.SpcGetLogLine(1, 3), "sec");  // bounded by the caller's buffer
    SpcEngine none;
    EXPECT_FALSE(none.SpcGetLogLine(0, 10));
}

TEST(LogBlock, LongLineIsCutToTheBound) {
    SpcEngine e;
    const std::string longLine(5000, 'a');
    WithLog(e, longLine.c_str());
    EXPECT_EQ(e.SpcGetLogLine(0, 1023)->size(), 1023u);
}

// An LF CR pair counts as one line end, so the fixed text has no empty line between a and b.
TEST(LogBlock, FixedLineEnds) {
    SpcEngine e;
    WithLog(e, "a\n\rb");
    EXPECT_EQ(e.LogText(true), "a\r\nb\r\n");
    EXPECT_EQ(e.LogText(false), "a\n\rb\r\n");
}

// Codes without a name give an empty text. The way back ignores case and searches the names of its
// own axis; an empty name finds nothing, although code 15 has an empty one.
TEST(AxisLabels, NamesAndLookups) {
    EXPECT_EQ(SpcXTypeName(3), "Nanometers");
    EXPECT_EQ(SpcXTypeName(31), "Angstroms");
    EXPECT_EQ(SpcXTypeName(255), "Double Igram");
    EXPECT_EQ(SpcXTypeName(15), "");
    EXPECT_EQ(SpcXTypeName(32), "");
    EXPECT_EQ(SpcYTypeName(30), "Specific Rotation");
    EXPECT_EQ(SpcYTypeName(131), "Emission");
    EXPECT_EQ(SpcYTypeName(132), "");
    EXPECT_EQ(SpcYTypeName(-1), "");
    EXPECT_EQ(SpcTechniqueName(7, true), "UV/VIS/NIR");
    EXPECT_EQ(SpcTechniqueName(23, false), "APT NMR Spectrum");
    EXPECT_EQ(SpcTechniqueName(18, false), "");
    EXPECT_EQ(SpcXTypeFromName("nanometers"), 3);
    EXPECT_EQ(SpcXTypeFromName("DOUBLE IGRAM"), 255);
    EXPECT_EQ(SpcYTypeFromName("transmission"), 128);
    EXPECT_FALSE(SpcXTypeFromName(""));
    EXPECT_FALSE(SpcYTypeFromName("Nanometers"));
}

TEST(AxisLabels, CustomLabelsArePackedIntoTheCatalogText) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    e.Header().SetText(hdr::fcmnt, 159, std::string(159, 'c'));
    e.SpcSetCustomLabels(1, "");
    EXPECT_FALSE(e.Header().U8(hdr::ftflgs) & kFlagCustomLabels);  // nothing set, nothing changed
    EXPECT_EQ(e.Header().U8(217), 'c');

    e.SpcSetCustomLabels(0, std::string(19, 'x'));
    e.SpcSetCustomLabels(1, std::string(12, 'y'));
    e.SpcSetCustomLabels(2, std::string(5, 'z'));
    EXPECT_EQ(e.Header().U8(217), 0);  // the comment now ends inside its own field
    // The three labels share 30 bytes, with a NUL after each. The first takes 19 + 1 and leaves
    // 10; the third needs one for its NUL, so the second keeps 8 characters and its own NUL.
    EXPECT_EQ(e.CustomLabels(), (std::array<std::string, 3>{std::string(19, 'x'), std::string(8, 'y'), ""}));
    EXPECT_EQ(e.SpcAxisLabel(2, true), "");
    EXPECT_EQ(e.SpcAxisLabel(2, false), "Arbitrary");

    e.SpcSetCustomLabels(0, std::string(25, 'q'));  // longer than 20: cut to 19
    EXPECT_EQ(e.CustomLabels()[0], std::string(19, 'q'));
    // The z text was lost in the packing, so emptying these two leaves all three empty, which
    // clears the flag.
    e.SpcSetCustomLabels(0, "");
    e.SpcSetCustomLabels(1, "");
    EXPECT_FALSE(e.Header().U8(hdr::ftflgs) & kFlagCustomLabels);
    e.SpcSetCustomLabels(5, "ignored");
    EXPECT_FALSE(e.Header().U8(hdr::ftflgs) & kFlagCustomLabels);
}

TEST(AxisLabels, UnitNamesWithoutCustomLabels) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    e.Header().SetU8(hdr::fxtype, 1);
    e.Header().SetU8(hdr::fytype, 15);
    e.Header().SetU8(hdr::fwtype, 4);
    EXPECT_EQ(e.SpcAxisLabel(0, false), "Wavenumber (cm-1)");
    EXPECT_EQ(e.SpcAxisLabel(1, false), "Arbitrary");
    EXPECT_EQ(e.SpcAxisLabel(3, false), "Seconds");
    EXPECT_EQ(e.SpcTechniqueLabel(), "Unknown");
}

struct TechniqueCase {
    const char* name;
    uint8_t version, stored, x, y, z;
    double first, last;
    uint32_t subfiles;
    const char* log;
    int expected;
};

// A stored code in a K file goes before the axes, and so does a log key. A stored 10 is refined by
// the width in ppm: 8000 Hz at 400 MHz is 20 ppm and gives 21, while 220 ppm gives 20. An expected
// 0 means nothing was recognised.
TEST(Technique, DetectedFromStoredCodeAxesAndLog) {
    const TechniqueCase cases[] = {
        {"wavenumber below -10 is Raman", 'K', 0, 1, 0, 0, -3000, 3500, 1, "", 11},
        {"wavenumber absorbance is IR", 'K', 0, 1, 2, 0, 400, 4000, 1, "", 4},
        {"wavenumber arbitrary is nothing", 'K', 0, 1, 0, 0, 400, 4000, 1, "", 0},
        {"microns UV-VIS", 'K', 0, 2, 2, 0, 0.4, 0.9, 1, "", 7},
        {"microns NIR", 'K', 0, 2, 2, 0, 1.1, 2.4, 1, "", 5},
        {"microns IR", 'K', 0, 2, 2, 0, 2.5, 25, 1, "", 4},
        {"nanometers across UV and NIR", 'K', 0, 3, 2, 0, 190, 1100, 1, "", 0},
        {"nanometers NIR", 'K', 0, 3, 2, 0, 900, 2500, 1, "", 5},
        {"nanometers circular dichroism", 'K', 0, 3, 6, 0, 190, 300, 1, "", 16},
        {"nanometers fluorescence series", 'K', 0, 3, 4, 3, 190, 300, 2, "", 12},
        {"nanometers diode array series", 'K', 0, 3, 4, 4, 190, 300, 2, "", 14},
        {"monochromator key", 'K', 0, 3, 4, 0, 190, 300, 1, "SLIT1=2", 7},
        {"Raman key before the axes", 'K', 0, 3, 2, 0, 190, 300, 1, "RAMANWL=785", 11},
        {"Raman frequency 0 is no key", 'K', 0, 16, 0, 0, 0, 1, 1, "RAMANFREQ=0", 0},
        {"interferometer key", 'K', 0, 1, 0, 0, 400, 4000, 1, "BSPLITTER=KBr", 4},
        {"double igram", 'K', 0, 255, 0, 0, 0, 1, 1, "", 4},
        {"minutes chromatogram", 'K', 0, 5, 4, 0, 0, 30, 1, "", 2},
        {"mass", 'K', 0, 9, 0, 0, 0, 1, 1, "", 9},
        {"degrees counts is X-ray", 'K', 0, 18, 4, 0, 0, 90, 1, "", 8},
        {"stored code wins", 'K', 12, 1, 2, 0, 400, 4000, 1, "", 12},
        {"stored code ignored outside K", 0, 12, 9, 0, 0, 0, 1, 1, "", 9},
        {"stored NMR with C13 width", 'K', 10, 0, 0, 0, 0, 1, 1, "NUCFREQ=100.6\r\nSW_PPM=220", 20},
        {"stored NMR with H1 width in Hz", 'K', 10, 0, 0, 0, 0, 1, 1, "NUCFREQ=400\r\nSW_HZ=8000", 21},
        {"stored NMR nucleus name", 'K', 10, 0, 0, 0, 0, 1, 1, "NUCFREQ=400\r\nNUCLEUS=1h", 20},
        {"stored NMR without keys", 'K', 10, 0, 0, 0, 0, 1, 1, "", 10},
    };
    for (const auto& c : cases) {
        SpcEngine e;
        e.CreateSpc(spcFileTypeEven);
        SpcHeader& h = e.Header();
        h.SetU8(hdr::fversn, c.version);
        h.SetU8(hdr::fexper, c.stored);
        h.SetU8(hdr::fxtype, c.x);
        h.SetU8(hdr::fytype, c.y);
        h.SetU8(hdr::fztype, c.z);
        h.SetF64(hdr::ffirst, c.first);
        h.SetF64(hdr::flast, c.last);
        h.SetU32(hdr::fnsub, c.subfiles);
        if (*c.log) e.SpcAppendLog(c.log, nullptr);
        EXPECT_EQ(e.SpcDetermineTechnique(), c.expected) << c.name;
    }
}

// The spare values are 4-byte floats, so offsets 4, 8 and 24 are the second, third and seventh:
// the marker, the frequency in Hz and the width in Hz.
TEST(Technique, NmrFromSpareValuesWithoutLog) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    SpcHeader& h = e.Header();
    h.SetU8(hdr::fversn, 'K');
    h.SetU8(hdr::fxtype, 6);
    h.SetF32(hdr::fspare + 4, 2048);
    EXPECT_EQ(e.SpcDetermineTechnique(), 10);  // marker only
    h.SetF32(hdr::fspare + 8, 100e6f);         // 100 MHz
    h.SetF32(hdr::fspare + 24, 1000);          // 1000 Hz wide: 10 ppm
    EXPECT_EQ(e.SpcDetermineTechnique(), 21);
    h.SetF32(hdr::fspare + 24, 0);  // no width stored: the Hertz axis gives it
    // From -1000 to 21000 the axis is 22000 Hz wide, at 100 MHz 220 ppm, which gives 20 instead of
    // 21.
    h.SetF64(hdr::ffirst, -1000);
    h.SetF64(hdr::flast, 21000);
    EXPECT_EQ(e.SpcDetermineTechnique(), 20);
}

}  // namespace
}  // namespace datrix
