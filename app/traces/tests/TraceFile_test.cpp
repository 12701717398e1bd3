// Headed ASCII trace files: the text the writers produce, the reader and the header parser, and the header
// record's value semantics.
#include <gtest/gtest.h>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "FileText.h"
#include "WriterRule.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

DeviceSampling UsbDevice() {
    DeviceSampling d;
    d.deviceNumber = 1;
    d.serialNumber = 4321;
    d.unitBufferK = 64;
    d.unitClass = 2;
    d.lineSize = 2048;
    d.setupFile = "c:\\vrn32\\default.stp";
    d.boardDegC = 31.5f;
    d.arrayDegC = -10.25f;
    d.teca = 1.5f;
    d.opticC = 2.5f;
    d.dacOffset = 12;
    d.intTime = 0.1f;
    d.amplitudeUnit = 2;
    d.triggerMode = 12;
    d.sampleAvg = 4;
    d.linearizeLive = 1;
    d.xValues = {400.0f, 450.0f, 500.0f, 550.0f};
    return d;
}

TraceSampling Sampling() {
    TraceSampling s;
    s.userName = "ann";
    s.computerName = "LAB7";
    s.softwareVersion = "1,0,0,0";
    s.dateText = "12/12/2026";
    s.processingOn = true;
    s.processingKind = 3;
    s.processingPoints = 9;
    s.observer = 2;
    s.refIllum = 4;
    s.criRefIllum = 1;
    s.criRefDegK = 2856;
    s.R_i = {90, 91, 92, 93, 94, 95, 96, 97, 98.5f};
    s.devices = {UsbDevice()};
    return s;
}

std::string NowTime() {
    plat::SYSTEMTIME t;
    plat::GetLocalTime(&t);
    return plat::CrtFormat("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

TEST(TraceFile, SamplingSectionIsWrittenAsTheProgramWritesIt) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    const std::string expected =
        "**Header1 Sampling Parameters**\n"
        "TraceFile\tc:\\d\\a.dat\n"
        "Comment\tfirst run\n"
        "Date\t12/12/2026\n"
        "Time\t" + NowTime() + "\n"
        "File Created By\tVRN Lumo32.exe\n"
        "Software Version\t1,0,0,0\n"
        "Username\tann\n"
        "Computername\tLAB7\n"
        "DeviceNum\t1\t\n"
        "SerialNo\tSNKT04321\t\n"
        "SetupFile\tc:\\vrn32\\default.stp\n"
        "BoardDegC\t31.5\t\n"
        "ArrayDegC\t-10.25\t\n"
        "TECA\t1.5\t\n"
        "ExtV\t2.5\t\n"
        "DacOffset\t12\t\n"
        "IntTime\t0.1\t\n"
        "Processing\tFirst Derivative, Degree 3 or 4, 9 points\t\n"
        "CalUnits\tPercent\t\n"
        "TrigMode\tTM_MultiMidAvg\t\n"
        "SampleAvg\t4\t\n"
        "Scans Averaged\t128\t\n"
        "WaveUnits\tnm\t\n"
        "WaveStart\t400\t\n"
        "WaveEnd\t550\t\n"
        "WaveStep\t37.5\t\n";
    EXPECT_EQ(SamplingSectionText(Sampling(), "c:\\d\\a.dat", "first run"), expected);
}

TEST(TraceFile, DeviceLinesFollowTheDeviceSettings) {
    struct Case {
        const char* what;
        void (*change)(DeviceSampling&);
        const char* present;
        const char* absent;
    } cases[] = {
        {"class 0", [](DeviceSampling& d) { d.unitClass = 0; }, "SerialNo\tSN04321\t\n", nullptr},
        {"class 3, 128 bytes a line", [](DeviceSampling& d) { d.unitClass = 3; d.lineSize = 128; },
         "SerialNo\tSNGN04321\t\n", nullptr},
        {"class 1, other line size", [](DeviceSampling& d) { d.unitClass = 1; }, "SerialNo\tSNQN04321\t\n", nullptr},
        {"class 5", [](DeviceSampling& d) { d.unitClass = 5; }, "SerialNo\tSNGM04321\t\n", nullptr},
        {"class 6", [](DeviceSampling& d) { d.unitClass = 6; }, "DeviceNum\t1\t\nSetupFile", "SerialNo"},
        {"trigger 31", [](DeviceSampling& d) { d.triggerMode = 31; }, "TrigMode\tUnknown\t\n", nullptr},
        {"no averaging buffer", [](DeviceSampling& d) { d.triggerMode = 0; }, "Scans Averaged\t4\t\n", nullptr},
        {"high-speed buffer", [](DeviceSampling& d) { d.usbHighSpeed = true; d.transferBufferSize = 10; },
         "Scans Averaged\t40\t\n", nullptr},
        {"no line size", [](DeviceSampling& d) { d.lineSize = 0; }, "Scans Averaged\t4\t\n", nullptr},
        {"regular grid", [](DeviceSampling& d) { d.linearizeLive = 0; d.gridStart = 200; d.gridEnd = 1100;
                                                 d.gridStep = 0.5f; },
         "WaveStart\t200\t\nWaveEnd\t1100\t\nWaveStep\t0.5\t\n", nullptr},
        {"other linearisation", [](DeviceSampling& d) { d.linearizeLive = 2; }, "WaveUnits\tnm\t\n", "WaveStart"},
        {"empty X array", [](DeviceSampling& d) { d.xValues.clear(); }, "WaveUnits\tnm\t\n", "WaveStart"},
        {"unit 7", [](DeviceSampling& d) { d.amplitudeUnit = 7; }, "CalUnits\tCounts\t\n", nullptr},
        {"unit 6 without its file", [](DeviceSampling& d) { d.amplitudeUnit = 6; }, "CalUnits\tCounts\t\n", nullptr},
        {"tiny value", [](DeviceSampling& d) { d.teca = 1e-5f; }, "TECA\t1e-005\t\n", nullptr},
    };
    for (const Case& c : cases) {
        TraceSampling s = Sampling();
        c.change(s.devices[0]);
        const std::string text = SamplingSectionText(s, "p", "c");
        EXPECT_NE(text.find(c.present), std::string::npos) << c.what << "\n" << text;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what;
        }
    }
}

TEST(TraceFile, ProcessingLineByKind) {
    EXPECT_EQ(ProcessingText(false, 0, 5), "none");
    EXPECT_EQ(ProcessingText(true, 0, 5), "Smooth, Degree 2 or 3, 5 points");
    EXPECT_EQ(ProcessingText(true, 6, 7), "Second Derivative, Degree 4 or 5, 7 points");
    EXPECT_EQ(ProcessingText(true, 7, 7), "none");
}

TEST(TraceFile, AmplitudeUnitSixTakesItsNameFromTheCalibrationFile) {
    TempHome home;
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"**Header1\nUnits\tWatts/sq m\t\n", "Watts/sq m"},
        // A saved trace as the calibration file: its "CalUnits" and "WaveUnits" are other keys.
        {"**Header1 Sampling Parameters**\nCalUnits\tPercent\t\nWaveUnits\tnm\t\n", "Counts"},
        {"**Header1\nWaveUnits\tnm\t\nUnits\tlux\t\n", "lux"},
        // The peak section's comment is the user's words.
        {"**Header3 Peak Table Data**\nUnits Watts expected\nNumPeaks\t0\t\n", "Counts"},
    };
    for (const auto& c : cases) {
        WriteTextFile(home / "amp.cal", std::string(c.header) + "**HeaderEnd**\r\n400\t1\t\n");
        DeviceSampling d = UsbDevice();
        d.amplitudeUnit = 6;
        d.ampCalFile = home / "amp.cal";
        EXPECT_EQ(CalUnitsText(d), c.name) << c.header;
    }
}

TEST(TraceFile, WholeFileRoundTripsThroughReaderAndParser) {
    TempHome home;
    TraceSampling s = Sampling();
    PeakBlock peaks;
    peaks.NumPeaks = 2;
    peaks.pkThresh = 0.25f;
    peaks.BaseType = 1;
    peaks.wCenter = 3;
    for (int i = 0; i < 2; ++i) {
        for (int v = 0; v < kPeakRecordFloats; ++v) peaks.peaks[i].values[v] = 100.0f * i + v + 0.5f;
    }
    ColorimetryBlock c;
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i) c.values[ColorimetryBlock::KeyedIndex(i)] = i + 0.125;
    c.lumens() = 880;
    c.c_i() = 0.3;
    PlsResults pls;
    pls.NumConstituents = 2;
    pls.CalFilename = "cal.pls";
    pls.TraceSelected = 3;
    pls.Constituent = {"water", "fat"};
    pls.PredValue = {1.5, 2.5};
    pls.Error = {"none", "high"};
    pls.ConstituentOrder = {7, 8};
    const std::vector<float> x = {400, 401.5f, 403}, y = {1, 2.25f, -3e-7f};
    const std::string path = home / "run.dat";

    ASSERT_EQ(WriteTraceFile(path, "note", x.data(), y.data(), 3, {true, true, true, true}, s, peaks, c, pls), 1);

    const std::string text = ReadTextFile(path);
    EXPECT_LT(text.find("**Header3 Peak Table Data**"), text.find("**Header2 Colorimery Data**"));
    EXPECT_NE(text.find("Peak No.\tWaveLength\t"), std::string::npos);
    EXPECT_NE(text.find("\n0\t0.5\t1.5\t"), std::string::npos);
    EXPECT_NE(text.find("CIE Observer\t1964 10 deg\t\nRef_Illum\tRI_D65\t\n"), std::string::npos);
    EXPECT_NE(text.find("ConcTest\tF_Ratio\tF_Test\tError\tSampleOrder\tCalibrationOrder\tConstituentOrder\n"),
              std::string::npos);
    EXPECT_NE(text.find("**HeaderEnd**\r\n400\t1\t\n401.5\t2.25\t\n403\t-3e-007\t\n"), std::string::npos);

    std::vector<float> rx, ry;
    int n = 0;
    std::string header;
    ASSERT_EQ(ReadTraceFile(rx, ry, path, n, &header), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, y);
    EXPECT_EQ(header, text.substr(0, text.find("**HeaderEnd**") + 15));

    TraceHeader h;
    ParseTraceHeader(h, header, "dat");
    EXPECT_EQ(h.identity.TraceFile, path);
    EXPECT_EQ(h.identity.Comment, "note");  // section 1's, not section 2's
    EXPECT_EQ(h.identity.Date, "12/12/2026");
    EXPECT_EQ(h.identity.FileCreatedBy, "VRN Lumo32.exe");
    EXPECT_EQ(h.identity.Computername, "LAB7");
    EXPECT_EQ(h.acquisition.DeviceNum, 1);
    EXPECT_EQ(h.acquisition.SerialNo, 4321);
    EXPECT_EQ(h.acquisition.ExtV, 2.5);
    EXPECT_FLOAT_EQ(h.acquisition.IntTime, 0.1f);
    EXPECT_EQ(h.acquisition.TrigMode, "TM_MultiMidAvg");
    EXPECT_EQ(h.acquisition.ScansAveraged, 128);
    EXPECT_EQ(h.acquisition.WaveStep, 37.5);
    EXPECT_EQ(h.peaks.NumPeaks, 2);
    EXPECT_EQ(h.peaks.wCenter, 3);
    EXPECT_EQ(h.peaks.peaks[1].PeakNumber, 1);
    EXPECT_EQ(h.peaks.peaks[1].values, peaks.peaks[1].values);
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i) {
        EXPECT_EQ(h.colorimetry.values[ColorimetryBlock::KeyedIndex(i)], i + 0.125) << ColorimetryBlock::KeyedName(i);
    }
    EXPECT_EQ(h.colorimetry.lumens(), 880);
    EXPECT_EQ(h.notes.CIEObserver, "1964 10 deg");
    EXPECT_EQ(h.notes.CRIRefIll, "RI_A");
    EXPECT_EQ(h.notes.CRIRefDegK, "2856");
    EXPECT_FLOAT_EQ(h.notes.R_i[8], 98.5f);
    EXPECT_EQ(h.pls.NumConstituents, 2);
    EXPECT_EQ(h.pls.CalFilename, "cal.pls");
    EXPECT_EQ(h.pls.TraceSelected, 3);
    EXPECT_EQ(h.pls.Constituent[1], "fat");
    EXPECT_EQ(h.pls.PredValue[1], 2.5);
    EXPECT_EQ(h.pls.Error[1], "high");
    EXPECT_EQ(h.pls.ConstituentOrder[1], 8);
}

TEST(TraceFile, PlainFileLeavesOutEmptyPointsAndEndsLinesInCrLf) {
    TempHome home;
    const float x[] = {400, kNoValueMarker, 402}, y[] = {1, 2, 3};
    ASSERT_EQ(WriteXYPairs(x, y, 3, home / "p.dat"), 1);
    EXPECT_EQ(ReadTextFile(home / "p.dat"), "400\t1\t\r\n402\t3\t\r\n");
}

TEST(TraceFile, FailedWriteIsReportedAndLeavesNoFile) {
    TempHome home;
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Error. Could not write header.");
    const float x[] = {1, 2}, y[] = {3, 4};
    WriteTextFile(home / "blocker", "a file where the folder should be");
    const std::string path = home / "blocker/x.dat";
    EXPECT_EQ(WriteTraceFile(path, "c", x, y, 2, {true}, Sampling(), {}, {}, {}), 0);
    prompts.ExpectMessage("Error. Could not write trace data.");
    EXPECT_EQ(WriteTraceFile(path, "c", x, y, 2, {}, Sampling(), {}, {}, {}), 0);
    EXPECT_FALSE(plat::FileExists(path));
}

TEST(TraceFile, WritersKeepTheUsersFileRule) {
    ScriptedPrompt prompts;
    // Each refused write of a whole trace file is reported: a read-only file, a link to one, a new file in a
    // read-only folder and a folder.
    for (int refused = 0; refused < 4; ++refused) prompts.ExpectMessage("Error. Could not write header.");
    const float x[] = {400, 401, 402}, y[] = {1, 2, 3};
    PeakBlock peaks;
    peaks.NumPeaks = 1;
    plat::testing::ExpectWriterRule("WriteXYPairs", [&](const std::string& path) {
        return WriteXYPairs(x, y, 3, path) == 1;
    });
    plat::testing::ExpectWriterRule("WriteTraceFile", [&](const std::string& path) {
        return WriteTraceFile(path, "c", x, y, 3, {false, true}, Sampling(), peaks, {}, {}) == 1;
    });
    plat::testing::ExpectWriterRule("ReplaceFileText", [](const std::string& path) {
        return ReplaceFileText(path, "text\r\n");
    });
    prompts.VerifyAllShown();
}

TEST(TraceFile, ReaderCases) {
    struct Case {
        const char* what;
        std::string text;
        int points;
        float lastX, lastY;
        const char* headerEnd;  // last text of the header, or null for none
    } cases[] = {
        {"plain CR LF", "1\t2\t\r\n3\t4\t\r\n", 2, 3, 4, nullptr},
        {"plain LF", "1\t2\t\n3\t4\t\n", 2, 3, 4, nullptr},
        {"empty first line opens a header", "\r\nkey\tv\n**HeaderEnd**\r\n5 6\n", 1, 5, 6, "**HeaderEnd**\r\n"},
        {"empty first line, LF", "\nkey\tv\n**HeaderEnd**\n5 6\n", 1, 5, 6, "**HeaderEnd**\n"},
        {"header without its end", "**Header1\nkey\tv\n1\t2\t\n", 0, 0, 0, "1\t2\t\n"},
        {"short line ends the data", "1\t2\t\r\n\r\n3\t4\t\r\n", 1, 1, 2, nullptr},
        {"text around the numbers", "x=1.5e2, y=-2\n", 1, 150, -2, nullptr},
        {"a title line before the numbers", "Wavelength,Intensity\r\n400.5,12\r\n", 1, 400.5f, 12, nullptr},
    };
    TempHome home;
    // A line that is no pair of numbers is not passed over, nor read as 0: the file is refused, and the
    // caller is told which line.
    const struct {
        const char* text;
        const char* said;
    } refused[] = {
        {"1\t2\t\r\nabc xyz\r\n3\t4\t\r\n", "line 2 holds \"abc xyz\" where a pair of numbers belongs"},
        {"7\t\n", "line 1 holds \"7 \" where a pair of numbers belongs"},
        {"1\t2\t\n3\tNaN\t\n", "line 2 holds \"3 NaN \" where a pair of numbers belongs"},
        {"**Header1\n**HeaderEnd**\r\n1\t2\t\n3\tInf\t\n", "line 4 holds \"3 Inf \" where a pair of numbers belongs"},
        {"Wavelength\r\nTitle\r\n1\t2\t\n", "line 2 holds \"Title\" where a pair of numbers belongs"},
    };
    for (const auto& r : refused) {
        WriteTextFile(home / "t.dat", r.text);
        std::vector<float> x, y;
        int n = -1;
        std::string said;
        EXPECT_EQ(ReadTraceFile(x, y, home / "t.dat", n, nullptr, false, nullptr, kTraceFileMaxPoints, nullptr, &said),
                  0)
            << r.text;
        EXPECT_EQ(said, r.said);
    }
    for (const Case& c : cases) {
        WriteTextFile(home / "t.dat", c.text);
        std::vector<float> x, y;
        int n = -1;
        std::string header;
        ASSERT_EQ(ReadTraceFile(x, y, home / "t.dat", n, &header), 1) << c.what;
        EXPECT_EQ(n, c.points) << c.what;
        ASSERT_EQ(x.size(), static_cast<size_t>(n)) << c.what;
        if (n > 0) {
            EXPECT_EQ(x.back(), c.lastX) << c.what;
            EXPECT_EQ(y.back(), c.lastY) << c.what;
        }
        if (c.headerEnd) {
            EXPECT_TRUE(header.ends_with(c.headerEnd)) << c.what << ": " << header;
        } else {
            EXPECT_TRUE(header.empty()) << c.what;
        }
    }
    std::vector<float> x, y;
    int n = 0;
    EXPECT_EQ(ReadTraceFile(x, y, home / "absent.dat", n, nullptr), 0);
}

TEST(TraceFile, ReaderTakesWhatTheChartHoldsAndSaysWhatItLeftOut) {
    TempHome home;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "\t1\t\n";
    WriteTextFile(home / "big.dat", text);
    std::vector<float> x, y;
    int n = 0;
    bool cut = true;
    ASSERT_EQ(ReadTraceFile(x, y, home / "big.dat", n, nullptr, false, &cut), 1);
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(x.back(), 19999);
    EXPECT_FALSE(cut);
    // A caller that takes fewer points learns that the file held more.
    ASSERT_EQ(ReadTraceFile(x, y, home / "big.dat", n, nullptr, false, &cut, 16384), 1);
    EXPECT_EQ(n, 16384);
    EXPECT_EQ(x.back(), 16383);
    EXPECT_TRUE(cut);
    // Exactly as many as it takes is no cut, and neither is a short line after them.
    WriteTextFile(home / "fits.dat", "1\t2\t\n3\t4\t\n\n5\t6\t\n");
    ASSERT_EQ(ReadTraceFile(x, y, home / "fits.dat", n, nullptr, false, &cut, 2), 1);
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(cut);
}

// A file cut in its last number ("14480" cut to "1448") ends without a line end: that point is left out and
// the caller told; the points before it stay.
TEST(TraceFile, ACutLastLineIsLeftOutAndSaid) {
    TempHome home;
    std::vector<float> x, y;
    int n = 0;
    bool lastLineCut = false;
    for (const char* end : {"500\t1448", "500\t1448\t"}) {
        WriteTextFile(home / "cut.dat", std::string("400\t100\t\n450\t14480\t\n") + end);
        ASSERT_EQ(ReadTraceFile(x, y, home / "cut.dat", n, nullptr, false, nullptr, kTraceFileMaxPoints,
                                &lastLineCut),
                  1);
        EXPECT_TRUE(lastLineCut) << end;
        EXPECT_EQ(y, (std::vector<float>{100, 14480})) << end;
    }
    WriteTextFile(home / "whole.dat", "400\t100\t\n500\t14480\t\n");
    ASSERT_EQ(ReadTraceFile(x, y, home / "whole.dat", n, nullptr, false, nullptr, kTraceFileMaxPoints,
                            &lastLineCut),
              1);
    EXPECT_FALSE(lastLineCut);
    EXPECT_EQ(n, 2);
}

TEST(TraceFile, FindHeaderValueNeedsTheHeaderBlock) {
    TempHome home;
    WriteTextFile(home / "h.dat", "**Header1\nIntTime\t0.25\t\nUnits\tlux\r\n**HeaderEnd**\r\n1 2\n");
    WriteTextFile(home / "open.dat", "**Header1\nIntTime\t0.25\t\n1 2\n");
    WriteTextFile(home / "plain.dat", "IntTime\t0.25\t\n");
    std::string v;
    EXPECT_EQ(FindHeaderValue(home / "h.dat", "IntTime", v), 1);
    EXPECT_EQ(v, "0.25");
    EXPECT_EQ(FindHeaderValue(home / "h.dat", "Units", v), 1);
    EXPECT_EQ(v, "lux");
    EXPECT_EQ(FindHeaderValue(home / "h.dat", "Integration Time", v), 0);
    EXPECT_EQ(FindHeaderValue(home / "open.dat", "IntTime", v), 0);
    EXPECT_EQ(FindHeaderValue(home / "plain.dat", "IntTime", v), 0);
    EXPECT_EQ(FindHeaderValue(home / "absent.dat", "IntTime", v), 0);

    // A long peak table: keys near the start are found, keys past 4096 characters are not.
    std::string longHeader = "**Header1\nIntTime\t0.5\t\n";
    for (int i = 0; i < 100; ++i) longHeader += "0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t\n";
    WriteTextFile(home / "long.dat", longHeader + "Late\t1\t\n**HeaderEnd**\r\n1 2\n");
    EXPECT_EQ(FindHeaderValue(home / "long.dat", "IntTime", v), 1);
    EXPECT_EQ(v, "0.5");
    EXPECT_EQ(FindHeaderValue(home / "long.dat", "Late", v), 0);
}

TEST(TraceFile, BinaryFloatsFromTheStartOfAFile) {
    TempHome home;
    const float values[] = {400.5f, 401.5f, 402.5f};
    WriteTextFile(home / "axis.wc", std::string(reinterpret_cast<const char*>(values), sizeof values));
    std::vector<float> got;
    ASSERT_EQ(ReadBinaryFloats(got, 2, home / "axis.wc"), 1);
    EXPECT_EQ(got, (std::vector<float>{400.5f, 401.5f}));
    ASSERT_EQ(ReadBinaryFloats(got, 5, home / "axis.wc"), 1);  // a short file is read as far as it goes
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(ReadBinaryFloats(got, 5, home / "absent.wc"), 0);
}

TEST(TraceFile, FindHeaderKeyMatchesWholeKeysOnly) {
    struct Case {
        const char* text;
        bool found;
        const char* value;
    } cases[] = {
        {"IntTime\t0.5\t\n", true, "0.5"},
        {"XIntTime\t1\nIntTime\t2\t\n", true, "2"},
        {"IntTime2\t1\n_IntTime\t3\n", false, ""},
        {"IntTime_x\t1\nIntTime: 0.1\r\n", true, "0.1"},
        {"IntTime", false, ""},
        {"IntTime\t\t\n", true, ""},
        // Inside a value - a comment, a folder name - the name is no key.
        {"Comment\tIntTime doubled after lunch\nIntTime\t0.5\t\n", true, "0.5"},
        {"TraceFile\tC:\\IntTime series\\a.dat\nIntTime: 0.2\r\n", true, "0.2"},
        {"Comment\tIntTime doubled\n", false, ""},
        // Keys start their lines; a longer key holding the name is another key.
        {"  IntTime\t1\nWaveIntTime\t2\nIntTime\t3\t\n", true, "3"},
        // The comment line of a peak or colorimetry section is never a key; a colorimetry "Comment" line is.
        {"**Header3 Peak Table Data**\nIntTime 9 expected\nIntTime\t0.5\t\n", true, "0.5"},
        {"**Header2 Colorimery Data**\r\nIntTime\t9\t\n", false, ""},
        {"**Header2 Colorimery Data**\nComment\tx\t\nIntTime\t4\t\n", true, "4"},
    };
    for (const Case& c : cases) {
        std::string v = "old";
        EXPECT_EQ(FindHeaderKey(c.text, "IntTime", v), c.found) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(TraceFile, ParserFillsOnlyWhatTheTextHolds) {
    TraceHeader h;
    const std::string text =
        "**Header1 Sampling Parameters**\nDeviceNum\t0\t\nSerialNo\tSNGM0777\t\nExtV\t2.5\t\n"
        "DeviceNum\t5\t\nSerialNo\tSN0999\t\n"
        "**Header3 Peak Table Data**\n\nNumPeaks\t400\t\n"
        "Peak No.\tWaveLength\tPolyFitA22\t\n0\t500\t\n1\t510\t\n"
        "**HeaderEnd**\r\n";
    ParseTraceHeader(h, text, "dat");
    EXPECT_EQ(h.acquisition.DeviceNum, 0);  // the first device block
    EXPECT_EQ(h.acquisition.SerialNo, 777);
    EXPECT_EQ(h.acquisition.ExtV, 2.5);
    // A count beyond the table is cut to it; rows that are not there stay empty.
    EXPECT_EQ(h.peaks.NumPeaks, kMaxPeaks);
    EXPECT_EQ(h.peaks.peaks[1].values[0], 510);
    EXPECT_EQ(h.peaks.peaks[2].values[0], 0);
    EXPECT_EQ(h.colorimetry.lumens(), 0);
    EXPECT_TRUE(h.notes.CIEObserver.empty());
}

TEST(TraceFile, SpcLogTextGivesDateAndTimeFromCreated) {
    TraceHeader h;
    const std::string text =
        "File Created By VRN Lumo32.exe\r\nCreated: 03/04/2025 10:11:12\r\nIntTime: 0.1\r\n"
        "NumConstituents: 1\r\nConstituent,PredValue,ConstituentOrder\r\nwater,2.5,x,y,z,w,1,2,3,a,b,c,d,e,4,5,"
        "err,6,7,8\r\nSerialNo: 1234\r\n";
    ParseTraceHeader(h, text, "spc");
    EXPECT_EQ(h.identity.Date, "03/04/2025");
    EXPECT_EQ(h.identity.Time, " 10:11:12");
    EXPECT_EQ(h.identity.FileCreatedBy, "VRN Lumo32.exe");
    EXPECT_FLOAT_EQ(h.acquisition.IntTime, 0.1f);
    EXPECT_EQ(h.acquisition.SerialNo, 1234);
    EXPECT_EQ(h.pls.Constituent[0], "water");
    EXPECT_EQ(h.pls.PredValue[0], 2.5);
    EXPECT_EQ(h.pls.ConstituentOrder[0], 8);
}

TEST(TraceHeader, CopiesShareNothing) {
    TraceHeader a;
    a.identity.Comment = "first";
    a.pls.NumConstituents = 10;
    a.pls.reservedText2[9] = "kept";
    a.peaks.peaks[149].values[21] = 7;
    TraceHeader b(a);
    b.identity.Comment = "second";
    EXPECT_EQ(a.identity.Comment, "first");
    EXPECT_EQ(b.pls.reservedText2[9], "kept");
    EXPECT_EQ(b.peaks.peaks[149].values[21], 7);
    TraceHeader& self = b;
    b = self;
    EXPECT_EQ(b.identity.Comment, "second");

    TraceHeaderVector v;
    GrowTraceHeaders(v, 5);
    EXPECT_EQ(v.size(), 6u);
    GrowTraceHeaders(v, 2);
    EXPECT_EQ(v.size(), 6u);
}

}  // namespace
