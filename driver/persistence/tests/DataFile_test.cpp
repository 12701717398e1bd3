/*
 * Checks the text data files a unit writes and the routines that read them back. WriteDataFile is
 * run for all sixteen mixes of three header blocks and the data flag, and each result is compared
 * both with a stored golden file and with text that ExpectedFile builds independently from the
 * same fixed values. GoldenUnit, the fixed clock and the UTC zone make the output repeatable, so a
 * change to one of its values must be carried into ExpectedFile and the golden files together. The
 * remaining tests cover single line forms, a failed write, reading columns, header lookup and the
 * CRI texts.
 */
#include "vrn32/DataFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Colorimetry.h"
#include "HeadedTextReader.h"
#include "PeakFinder.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Paths.h"

namespace vrn32 {
namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Set to write the golden files anew from the current code instead of comparing with them.
constexpr const char* kRewriteGolden = "LUMO_REWRITE_GOLDEN";

std::filesystem::path GoldenDir() {
    return std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "tests" / "golden";
}

// Binary mode keeps CR and LF apart, which the comparisons depend on. A missing file reads as an
// empty string instead of raising an error, so a lost golden file shows up as a mismatch.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Local time is taken in UTC so the Date and Time lines do not depend on the machine.
class UtcZone {
  public:
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. tzset makes the C library take up the new zone. Both act on the whole process, so
    // no other thread may be using local time meanwhile.
    UtcZone() {
        const char* tz = std::getenv("TZ");
        if (tz) previous_ = tz, hadZone_ = true;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // An unset TZ and an empty one can mean different things, hence the separate flag that chooses
    // between restoring and removing.
    ~UtcZone() {
        if (hadZone_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string previous_;
    bool hadZone_ = false;
};

constexpr int kPoints = 5;

// A unit with a fixed identity, temperatures, modes, colour and peak results and a five-point trace 0.
std::unique_ptr<UnitState> GoldenUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->RunModulePath = "c:\\vrn32\\Device1\\VRN32.DLL";
    u->RunFileVersion = "5,1,0,12";
    u->RunComputerName = "LABPC";
    u->RunUserName = "operator";
    u->DeviceNumber = 1;
    SetText(u->SerialNo, "SIM1001");
    SetText(u->SetupPath, "c:\\vrn32\\Device1\\lamp.stp");
    u->BoardDegC = 31.5f, u->ArrayDegC = -10.25f, u->TECA = 0.75f, u->ExtV = 12.0f;
    u->OffsetVoltage = 7.4f, u->DA_INTCPT = 0.5f, u->DA_GAIN = 100.0f;
    u->IntegrationTime = 0.0001f;
    u->SavGolayEnabled = 1, u->SavGolayKind = 3, u->SavGolayPoints = 7;
    u->CalMode = 3;
    u->TriggerMode = 12, u->Buffer_Cap = 9.6f, u->AvgSamples = 3.0f;
    u->NumPtsLive = kPoints;
    SetText(u->Documents[0]->Layout.XTitle.Str, "Wavelength (nm)");
    SetText(u->Documents[0]->Layout.Fields[DBgndFile].Str, "Bgnd: dark.bg");
    TraceData& t = u->Documents[0]->Traces[0];
    // The last x jumps to 911.5, so the points lie on no even grid; the step in the header is then
    // (911.5 - 400) / 5 = 102.3.
    const float x[kPoints] = {400.0f, 400.5f, 401.0f, 401.5f, 911.5f};
    const float y[kPoints] = {1234.5678f, -0.000012345678f, 1.5e-12f, 2.0e20f, 0.0f};
    for (int i = 0; i < kPoints; ++i) t.x[i] = x[i], t.y[i] = y[i];
    t.Points = kPoints;
    // Set beforehand so that a write which clears the flag can be told from one that leaves it.
    u->Documents[0]->Modified = 1;

    ColorimetryRecord& c = u->Colour.live;
    c = InitialColorimetryRecord();
    c.cie_X = 1.5e-7, c.L_star = 95.25, c.Temp_c = 2856.0, c.lumens = 12345678.0;
    u->CIE_Observer = 1;

    PeakTable& p = u->Peaks;
    p = PeakTable{};
    p.setup.mode = 1, p.setup.level = 120.5f, p.setup.count = 2, p.setup.reserved = 3,
    p.setup.minHeight = 50.0f;
    p.setup.slope = 0.25f, p.setup.smoothWidth = 5, p.setup.resolution = 0.1f, p.setup.reserved2 = 1;
    for (int i = 0; i < 2; ++i) {
        // The start of the peak record is filled as a run of 29 floats, so this relies on those
        // fields being floats without gaps and on their order. Value v of peak i is i x 100 + v +
        // 0.5, for instance 103.5 for value 3 of peak 1, so a column taken from the wrong field
        // shows at once.
        float* values = reinterpret_cast<float*>(&p.peaks[i]);
        for (int v = 0; v < 29; ++v) values[v] = float(i * 100 + v) + 0.5f;
    }
    return u;
}

struct FlagCase {
    int h1, h2, h3, data;
    // Names both the written file and its golden file: all flags on gives h111d1. Changing this
    // form means renaming the golden files.
    std::string Name() const {
        return "h" + std::to_string(h1) + std::to_string(h2) + std::to_string(h3) + "d" +
               std::to_string(data);
    }
};

// Counts from 0 to 15 and takes one flag from each bit, h1 lowest and data highest: 13, binary
// 1101, becomes h101d1.
std::vector<FlagCase> AllFlagCombinations() {
    std::vector<FlagCase> cases;
    for (int bits = 0; bits < 16; ++bits)
        cases.push_back({bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, bits >> 3});
    return cases;
}

// Every flag combination against a golden file, byte for byte.
TEST(DataFile, EveryFlagCombinationMatchesItsGoldenFile) {
    TempHome home;
    UtcZone utc;
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    std::filesystem::create_directories(home / "c/golden");
    // Only the presence of the variable counts, not its value; a rewrite run compares nothing.
    const bool rewrite = std::getenv(kRewriteGolden) != nullptr;
    for (const FlagCase& c : AllFlagCombinations()) {
        auto u = GoldenUnit();
        const std::string file = "c:\\golden\\" + c.Name() + ".dat";
        ASSERT_EQ(WriteDataFile(*u, file.c_str(), 0, c.h1, c.h2, c.h3, c.data, "Lamp 2856 K"), 1) << c.Name();
        const std::string written = ReadAll(plat::ResolvePath(file));
        const std::filesystem::path golden = GoldenDir() / (c.Name() + ".dat");
        if (rewrite) {
            std::ofstream(golden, std::ios::binary | std::ios::trunc) << written;
            continue;
        }
        EXPECT_EQ(written, ReadAll(golden.string())) << c.Name();
        // The data goes through the document's modified flag only as a plain file.
        EXPECT_EQ(u->Documents[0]->Modified, c.h1 || c.h2 || c.h3 ? 1 : 0) << c.Name();
    }
}

// The same files written out here from the line forms of each block and the fixed unit's values, so that the
// golden files are tied to the rules and not only to what the code once wrote.
std::string ExpectedFile(const FlagCase& c, const std::string& file, const std::string& comment) {
    // The manual clock's start, 133e15 file-time units, in UTC.
    const time_t start = time_t(133'000'000'000'000'000ULL / 10'000'000ULL - 11'644'473'600ULL);
    // 133,000,000,000,000,000 units of 100 ns are 13,300,000,000 s; less the 11,644,473,600 s
    // between 1601 and 1970 that leaves 1,655,526,400 s of Unix time, whose time of day is
    // 04:26:40.
    struct tm t {};
    gmtime_r(&start, &t);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &t);
    std::strftime(time, sizeof time, "%H:%M:%S", &t);
    // Value lines end in a tab before the line feed, except for TraceFile, Comment, Date, Time and
    // SetupFile; the byte-for-byte comparison makes that difference part of the format.
    const std::string h1 =
        "**Header1 Sampling Parameters**\nTraceFile\t" + file + "\nComment\t" + comment + "\nDate\t" + date +
        "\nTime\t" + time +
        "\nFile Created By\tc:\\vrn32\\Device1\\VRN32.DLL\t\nSoftware Version\t5,1,0,12\t\n"
        "Computername\tLABPC\t\nUsername\toperator\t\nDeviceNum\t1\t\nSerialNo\tSIM1001\t\n"
        "SetupFile\tc:\\vrn32\\Device1\\lamp.stp\nBoardDegC\t31.5\t\nArrayDegC\t-10.25\t\n"
        "TECA\t0.75\t\nExtV\t12\t\n"
        // (7.4 - 0.5) x 100
        "DacOffset\t690\t\nIntTime\t0.0001\t\n"
        // Kind 3 over 7 points; CalMode 3; trigger mode 12.
        "Processing\tFirst Derivative, Degree 3 or 4, 7 points\t\n"
        "CalUnits\tAbsorbance Units (AU)\t\nTrigMode\tTM_MultiMidAvg\t\nSampleAvg\t3\t\n"
        // An averaged multi-shot mode: Buffer_Cap 9.6 rounds to 10, times 3 samples.
        "Scans Averaged\t30\t\nWaveUnits\tWavelength (nm)\t\n"
        // Not on a grid: first and last x of the five points, the span over the count.
        "WaveStart\t400\t\nWaveEnd\t911.5\t\nWaveStep\t102.3\t\n";
    std::string h2 = "**Header2 Colorimery Data**\n" + comment + "\n";
    const char* colourNames[] = {
        "RefL_star", "Refa_star",  "Refb_star",  "delEstarab", "L_star",    "a_star",  "b_star",    "u_star",
        "v_star",    "h_ab",       "C_ab_star",  "h_uv_star",  "C_uv_star", "h_uv",    "s_uv",      "cie_X",
        "cie_Y",     "cie_Z",      "chr_x",      "chr_y",      "chr_z",     "chr_up",  "chr_vp",    "chr_u",
        "chr_v",     "cie_W_star", "cie_U_star", "cie_V_star", "c_r_i",     "Temp_c",  "DIll_temp", "chr_u_n",
        "chr_v_n",   "chr_vp_n",   "chr_up_n",   "cie_X_n",    "cie_Y_n",   "cie_Z_n", "lumens"};
    // The record starts at 1 everywhere; the unit set four values.
    const std::map<std::string, std::string> set = {
        {"L_star", "95.25"}, {"cie_X", "1.5e-007"}, {"Temp_c", "2856"}, {"lumens", "1.23457e+007"}};
    // Numbers have six significant digits and exponents of at least three digits: 12345678 becomes
    // 1.23457e+007 and 1.5e-7 becomes 1.5e-007.
    for (const char* name : colourNames)
        h2 += std::string(name) + "\t" + (set.count(name) ? set.at(name) : "1") + "\t\n";
    h2 += "CIE Observer\t1964 10 deg\t\n";
    // The settings come out under other names and in another order than in the setup record:
    // minHeight 50 is pkThresh, mode 1 BaseType, level 120.5 BaseThresh, slope DyDxMin, resolution
    // CentroidRes, reserved 3 wCenter, smoothWidth 5 smoothpts and reserved2 SubBaseLine.
    std::string h3 = "**Header3 Peak Table Data**\n" + comment +
                     "\nNumPeaks\t2\t\npkThresh\t50\t\nBaseType\t1\t\nBaseThresh\t120.5\t\nDyDxMin\t0.25\t\n"
                     "CentroidRes\t0.1\t\nwCenter\t3\t\nsmoothpts\t5\t\nSubBaseLine\t1\t\n";
    for (const char* column :
         {"Peak No.",      "WaveLength",    "PeakValue",  "BaseWav1",   "BaseAmp1",    "BaseWav2",
          "BaseAmp2",      "FWHM",          "FWHMWav1",   "FWHMAmp1",   "FWHMWav2",    "FWHMAmp2",
          "FWHMCtrWav",    "FWHMCtrAmp",    "FWHMArea",   "Area",       "CentroidWav", "CentroidAmp",
          "PolyFitCtrWav", "PolyFitCtrAmp", "PolyFitA20", "PolyFitA21", "PolyFitA22"})
        h3 += std::string(column) + "\t";
    h3 += "\n";
    // Peak i's values are i x 100 + v + 0.5.
    for (int i = 0; i < 2; ++i) {
        h3 += std::to_string(i) + "\t";
        // Twenty-two values follow the peak number, to match the 23 column titles; the other seven
        // of the 29 filled in are not written.
        for (int v = 0; v < 22; ++v) h3 += std::to_string(i * 100 + v) + ".5\t";
        h3 += "\n";
    }
    h3 += "Bgnd: dark.bg\t\n";
    const char* points[] = {"400\t1234.568\t", "400.5\t-1.234568e-005\t", "401\t1.5e-012\t",
                            "401.5\t2e+020\t", "911.5\t0\t"};
    std::string data, plain;
    // Data after a header ends its lines with LF alone, a plain file with CR LF.
    for (const char* p : points) data += std::string(p) + "\n", plain += std::string(p) + "\r\n";

    // Without any header block the data flag has no effect: h000d0 and h000d1 both hold the five
    // points.
    if (!c.h1 && !c.h2 && !c.h3) return plain;
    return (c.h1 ? h1 : "") + (c.h2 ? h2 : "") + (c.h3 ? h3 : "") + "**HeaderEnd**\r\n" +
           (c.data ? data : "");
}

TEST(DataFile, EveryFlagCombinationIsMadeOfItsBlocksLineForms) {
    TempHome home;
    UtcZone utc;
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    std::filesystem::create_directories(home / "c/golden");
    for (const FlagCase& c : AllFlagCombinations()) {
        auto u = GoldenUnit();
        const std::string file = "c:\\golden\\" + c.Name() + ".dat";
        ASSERT_EQ(WriteDataFile(*u, file.c_str(), 0, c.h1, c.h2, c.h3, c.data, "Lamp 2856 K"), 1) << c.Name();
        EXPECT_EQ(ReadAll(plat::ResolvePath(file)), ExpectedFile(c, file, "Lamp 2856 K")) << c.Name();
    }
}

TEST(DataFile, LineFormsAndWaveStep) {
    TempHome home;
    UtcZone utc;
    auto u = GoldenUnit();
    // No header: a plain XY file with CR LF lines and no end-of-header line.
    const std::string plain =
        XYColumnsText(u->Documents[0]->Traces[0].x.get(), u->Documents[0]->Traces[0].y.get(), 2, true);
    EXPECT_EQ(plain, "400\t1234.568\t\r\n400.5\t-1.234568e-005\t\r\n");
    // Trace of 1024 points from 400 to 911.5: the step divides by the count.
    u->NumPtsLive = 1024;
    // Points is still 5 here, so the step shows that the count comes from NumPtsLive: 511.5 / 1024
    // = 0.499512, where dividing by the 1023 gaps would give 0.5.
    TraceData& t = u->Documents[0]->Traces[0];
    t.x[0] = 400.0f, t.x[1023] = 911.5f;
    const std::string header = Header1Text(*u, "x.dat", "");
    EXPECT_NE(header.find("WaveStart\t400\t\nWaveEnd\t911.5\t\nWaveStep\t0.499512\t\n"), std::string::npos)
        << header;
    // With linearizing on, start, end and step are taken from the grid settings and not from the
    // trace's x values.
    u->LinearizeLive = 1, u->Xstart = 500, u->Xstop = 600, u->Xincr = 0.25f;
    EXPECT_NE(Header1Text(*u, "x.dat", "").find("WaveStart\t500\t\nWaveEnd\t600\t\nWaveStep\t0.25\t\n"),
              std::string::npos);

    struct Mode {
        int calMode;
        const char* line;
    } modes[] = {{0, "CalUnits\tRaw A/D Counts\t\n"}, {1, "CalUnits\tA/D Counts (Subtract Background)\t\n"},
                 {2, "CalUnits\tPercent\t\n"},        {4, "CalUnits\tDecibels (dB)\t\n"},
                 {5, "CalUnits\tCounts\t\n"},         {6, "CalUnits\tmW/cm2/nm\t\n"},
                 {9, "CalUnits\tCounts\t\n"}};
    // Mode 6 has no fixed unit name: it shows the Units value in the header of the reference file.
    // Mode 9 has no name of its own and comes out as Counts.
    WriteTextFile(home / "ext.dat", "**Header1\nUnits\tmW/cm2/nm\t\n**HeaderEnd**\r\n1\t2\t\n");
    SetText(u->RefFileName, (home / "ext.dat").c_str());
    for (const Mode& m : modes) {
        u->CalMode = m.calMode;
        EXPECT_NE(Header1Text(*u, "x.dat", "").find(m.line), std::string::npos) << m.calMode;
    }
    // An unknown trigger mode leaves Buffer_Cap out of the scan count: 3 samples stay 3, where
    // mode 12 gave 10 x 3 = 30.
    u->TriggerMode = 31;
    EXPECT_NE(Header1Text(*u, "x.dat", "").find("TrigMode\tUnknown\t\nSampleAvg\t3\t\nScans Averaged\t3\t\n"),
              std::string::npos);
    // Smoothing is still enabled, but a kind with no text is reported as none.
    u->SavGolayKind = 7;
    EXPECT_NE(Header1Text(*u, "x.dat", "").find("Processing\tnone\t\n"), std::string::npos);
    // A peak count past the table's records writes the records there are.
    u->Peaks.setup.count = 500;
    const std::string peaks = Header3Text(*u, u->Peaks, "");
    // Peaks are numbered from 0, so 149 is the last of 150 records although 500 are asked for.
    EXPECT_NE(peaks.find("\n149\t"), std::string::npos);
    EXPECT_EQ(peaks.find("\n150\t"), std::string::npos);
}

TEST(DataFile, FailedWriteKeepsThePreviousFile) {
    TempHome home;
    auto u = GoldenUnit();
    const std::string file = home / "keep.dat";
    WriteTextFile(file, "previous");
    // A folder in the file's place cannot be written: the previous name is untouched and no temporary is
    // left.
    const std::string blocked = home / "blocked.dat";
    std::filesystem::create_directories(blocked);
    EXPECT_EQ(WriteDataFile(*u, blocked.c_str(), 0, 1, 0, 0, 1, ""), 0);
    EXPECT_EQ(ReadAll(file), "previous");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        entries += e.path().filename() != "";
    EXPECT_EQ(entries, 2u);  // keep.dat and the folder
    // With every flag at 0 the write still produces a plain file, and it replaces the old
    // contents.
    EXPECT_EQ(WriteDataFile(*u, file.c_str(), 0, 0, 0, 0, 0, ""), 1);
    EXPECT_NE(ReadAll(file), "previous");
}

// Our files and those of the original layout read back as two columns.
TEST(DataFile, HeadedFilesReadBack) {
    TempHome home;
    UtcZone utc;
    std::filesystem::create_directories(home / "c/golden");
    // A blank first line still opens a header, and a blank line or a line without a number after
    // the data adds no point.
    struct Case {
        const char* name;
        std::string text;
        int points;
        float lastX, lastY;
    } cases[] = {
        {"ours", ReadAll((GoldenDir() / "h111d1.dat").string()), kPoints, 911.5f, 0.0f},
        {"oursPlain", ReadAll((GoldenDir() / "h000d0.dat").string()), kPoints, 911.5f, 0.0f},
        {"original",
         "**Header1 Sampling Parameters**\r\nTraceFile\tC:\\VRN32\\LAMP.DAT\r\nIntTime\t0.1\t\r\n"
         "WaveUnits\tnm\t\r\n**HeaderEnd**\r\n  546.07\t1234\t\r\n  547.00\t1.5e+003\t\r\n",
         2, 547.0f, 1500.0f},
        {"emptyFirstLine", "\r\nUnits\tcounts\r\n**HeaderEnd**\r\n1\t2\t\r\n\r\n", 1, 1.0f, 2.0f},
        {"noNumberEndsTheData", "1\t2\r\nend of data\r\n", 1, 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        const std::string path = home / (std::string(c.name) + ".dat");
        WriteTextFile(path, c.text);
        // The reader is given no capacity, so both buffers must hold the most points it can
        // return.
        std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
        // Starts at -1 so that a count the reader never sets cannot pass; the assert below also
        // guards the index count - 1.
        int count = -1;
        ASSERT_EQ(ReadHeaderedTextFile(x.data(), y.data(), path.c_str(), &count), 1) << c.name;
        ASSERT_EQ(count, c.points) << c.name;
        EXPECT_FLOAT_EQ(x[size_t(count - 1)], c.lastX) << c.name;
        EXPECT_FLOAT_EQ(y[size_t(count - 1)], c.lastY) << c.name;
    }
}

TEST(DataFile, HeaderValueLookup) {
    TempHome home;
    // Puts the key behind 5000 characters, past the part of the header the lookup searches, so it
    // must not be found.
    const std::string longHeader =
        "**Header1\n" + std::string(5000, 'x') + "\nLateKey\tlate\n**HeaderEnd**\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        int found;
        const char* value;
    } cases[] = {
        {"tabValue", "**Header1\nIntTime\t0.25\t\n**HeaderEnd**\r\n1\t2\n", "IntTime", 1, "0.25"},
        // A longer key that ends in the key's name is another key.
        {"insideLongerName", "**Header1\nCalUnits\tPercent\t\nUnits\tnm\t\n**HeaderEnd**\r\n", "Units", 1,
         "nm"},
        {"onlyInLongerNames", "**Header1\nCalUnits\tPercent\t\nWaveUnits\tnm\t\n**HeaderEnd**\r\n", "Units", 0,
         ""},
        {"keyPrefix", "**Header1\nUnitsX\tnm\t\n**HeaderEnd**\r\n", "Units", 0, ""},
        // The comment line of a peak or colorimetry section is the user's words.
        {"peakComment", "**Header3 Peak Table Data**\nUnits 5 expected\nNumPeaks\t0\t\nUnits\tlux\t\n**HeaderEnd**\r\n",
         "Units", 1, "lux"},
        {"colourComment", "**Header2 Colorimery Data**\r\nUnits\tdoubled\t\n**HeaderEnd**\r\n", "Units", 0, ""},
        {"emptyFirstLine", "\r\nUnits\tcounts\r\n**HeaderEnd**\r\n", "Units", 1, "counts"},
        {"caseSensitive", "**Header1\nunits\tnm\n**HeaderEnd**\r\n", "Units", 0, ""},
        {"noHeader", "Units\tnm\n", "Units", 0, ""},
        {"noHeaderEnd", "**Header1\nUnits\tnm\n", "Units", 0, ""},
        {"dataIsNotHeader", "**Header1\n**HeaderEnd**\r\nUnits\tnm\n", "Units", 0, ""},
        {"pastTheHeaderText", longHeader, "LateKey", 0, ""},
        {"keyAtTheEnd", "**Header1\nUnits", "Units", 0, ""},
        // Inside a value - a comment, a folder name - the name is no key.
        {"inAComment", "**Header1\nComment\tUnits doubled\t\nUnits\tnm\t\n**HeaderEnd**\r\n", "Units", 1, "nm"},
        {"inAFolderName", "**Header1\nSetupFile\tC:\\Units\\a.stp\nUnits\tnm\n**HeaderEnd**\r\n", "Units", 1,
         "nm"},
    };
    for (const Case& c : cases) {
        const std::string path = home / (std::string(c.name) + ".dat");
        WriteTextFile(path, c.text);
        // Compared only for keys that are found; what the buffer holds after a miss is not part of
        // the check.
        char value[61] = "unchanged";
        EXPECT_EQ(GetHeaderValue(path.c_str(), c.key, value, sizeof value), c.found) << c.name;
        if (c.found) {
            EXPECT_STREQ(value, c.value) << c.name;
        }
    }
    // The copy is bounded by the caller's buffer.
    WriteTextFile(home / "long.dat", "**Header1\nUnits\t" + std::string(300, 'u') + "\n**HeaderEnd**\r\n");
    // Seven characters and the terminating null fill the eight bytes; the call still reports
    // success when it cuts the value.
    char small[8];
    ASSERT_EQ(GetHeaderValue((home / "long.dat").c_str(), "Units", small, sizeof small), 1);
    EXPECT_STREQ(small, "uuuuuuu");
    EXPECT_EQ(GetHeaderValue((home / "absent.dat").c_str(), "Units", small, sizeof small), 0);
}

TEST(DataFile, CriTexts) {
    // Values are rounded to whole numbers, not cut: 91.4 gives 91 and 99.6 gives 100. The ninth
    // text is labelled CRI_a and not by number.
    const double values[9] = {91.4, 92.5, 80, 70, 60, 50, 40, 30, 99.6};
    std::array<std::array<char, 81>, 9> texts{};
    struct Case {
        int illuminant;
        const char* first;
        const char* last;
    } cases[] = {
        {0, "CRI_1(D_2856) = 91", "CRI_a(D_2856) = 100"},  {2, "CRI_1(B) = 91", "CRI_a(B) = 100"},
        {4, "CRI_1(D65) = 91", "CRI_a(D65) = 100"},        {16, "CRI_1(F12) = 91", "CRI_a(F12) = 100"},
        {17, "CRI_1(D_6500) = 91", "CRI_a(D_6500) = 100"}, {18, "CRI_1() = 91", "CRI_a() = 100"}};
    for (const Case& c : cases) {
        // Illuminants 0 and 17 build their name from the two temperatures passed in, 2856 and
        // 6500; 18 has no name and leaves the brackets empty.
        FormatCriText(values, texts, c.illuminant, 2856.0, 6500.0);
        EXPECT_STREQ(texts[0].data(), c.first) << c.illuminant;
        EXPECT_EQ(std::string(texts[1].data()).substr(0, 6), "CRI_2(") << c.illuminant;
        EXPECT_STREQ(texts[8].data(), c.last) << c.illuminant;
    }
}

}  // namespace
}  // namespace vrn32
