// Traces written to and read from SPC files through the registered TDatrix object.
#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptedPrompt.h"
#include "SpcFixture.h"
#include "SpcTraceFile.h"
#include "TraceFile.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;

// These values come back translated in the tests: triggerMode 13 as TM_MultiEndAvg, sampleAvg 3
// times unitBufferK 2 as 6 scans, SN04321 as serial number 4321, amplitudeUnit 2 as ypercent and
// opticC as ExtTempDegC. Changing one means changing those expectations.
TraceSampling Sampling() {
    TraceSampling s;
    s.userName = "ann";
    s.computerName = "LAB7";
    s.softwareVersion = "1,0,0,0";
    s.serialText = "SN04321";
    DeviceSampling d;
    d.setupFile = "c:\\vrn32\\default.stp";
    d.intTime = 0.1f;
    d.triggerMode = 13;
    d.sampleAvg = 3;
    d.unitBufferK = 2;
    d.lineSize = 1024;
    d.amplitudeUnit = 2;
    d.xUnits = 0;
    d.opticC = 21.5f;
    s.devices = {d};
    return s;
}

using SpcTraceFile = SpcFixture;

TEST_F(SpcTraceFile, UnevenTraceRoundTripsWithItsHeader) {
    plat::ManualClock clock;
    // Installed before the write, so that the date in the file and the GetLocalTime below come
    // from the same clock.
    plat::ScopedClock scoped(clock);
    // The steps are 1, 2 and 3, so the x values must be stored with the points; that is file type
    // 1, and they read back exactly.
    const std::vector<float> x = {400, 401, 403, 406}, y = {1, 2, 3, 4.5f};
    const std::string path = File("t.spc");
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 4, path, "first", {}, {}, {}, {}), 1);

    std::vector<SpcSubfile> read;
    TraceHeader h;
    ASSERT_EQ(ReadSpcTrace(*datrix_, path, read, h), 1);
    EXPECT_EQ(datrix_->GetFileType(), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].x, x);
    EXPECT_EQ(read[0].y, y);
    EXPECT_EQ(h.name, path);
    EXPECT_EQ(h.identity.Comment, "first");
    EXPECT_EQ(h.identity.FileCreatedBy, "VRN Lumo32");
    EXPECT_EQ(h.identity.Username, "ann");
    plat::SYSTEMTIME now;
    plat::GetLocalTime(&now);
    EXPECT_EQ(h.identity.Date, plat::CrtFormat("%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear));
    EXPECT_FLOAT_EQ(h.acquisition.IntTime, 0.1f);
    EXPECT_EQ(h.acquisition.TrigMode, "TM_MultiEndAvg");
    EXPECT_EQ(h.acquisition.ScansAveraged, 6);
    EXPECT_EQ(h.acquisition.SerialNo, 4321);
    EXPECT_EQ(h.acquisition.CalUnits, "ypercent");
    EXPECT_EQ(h.acquisition.SetupFile, "c:\\vrn32\\default.stp");
}

TEST_F(SpcTraceFile, OnlyAnAxisEvenEverywhereIsWrittenAsEven) {
    // Uneven axes of several shapes keep their x values; even ones (also as float steps give them) are
    // written as even and read back on the same points.
    struct Case {
        const char* name;
        std::vector<float> x;
        int fileType;
    };
    // 0.1 has no exact float form, so neighbouring differences in floatSteps vary slightly and the
    // test for evenness needs a tolerance. The steps of growing are 0.01, 0.03, 0.05 and so on,
    // small but truly uneven.
    std::vector<float> floatSteps(50), growing(40), descending{500, 499, 497, 494, 490};
    for (int i = 0; i < 50; ++i) floatSteps[i] = 400.0f + 0.1f * static_cast<float>(i);
    for (int i = 0; i < 40; ++i) growing[i] = 400.0f + 0.01f * static_cast<float>(i * i);
    // The uneven axes are chosen to look even to a shortcut. In the first, both end steps are 1
    // and only the inner step of 8 differs. In the third, the steps 2, 2, 2.5, 1.5, 2 still
    // average (410-400)/5 = 2, so only a look at every point finds the one that is off.
    const std::vector<Case> cases{
        {"equal end steps, inner jump", {400, 401, 402, 410, 411, 412}, 1},
        {"equal end steps, inner steps differ", {400, 450, 460, 510}, 1},
        {"one step off in the middle", {400, 402, 404, 406.5f, 408, 410}, 1},
        {"growing steps", growing, 1},
        {"descending, uneven", descending, 1},
        {"even", {400, 402, 404, 406, 408}, 0},
        {"even in float steps", floatSteps, 0},
        {"even, descending", {500, 490, 480, 470}, 0},
        {"two points", {400, 450}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> y(c.x.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = 10.0f + static_cast<float>(i);
        ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), c.x.data(), y.data(), static_cast<int>(y.size()),
                               File("u.spc"), "c", {}, {}, {}, {}),
                  1);
        std::vector<float> rx, ry;
        ASSERT_EQ(ReadSpcPoints(*datrix_, File("u.spc"), rx, ry), static_cast<int>(y.size()));
        EXPECT_EQ(datrix_->GetFileType(), c.fileType);
        ASSERT_EQ(rx.size(), c.x.size());
        for (size_t i = 0; i < rx.size(); ++i) {
            // Stored x values must match bit for bit. Even axes are not stored point by point but
            // worked out again on reading, so they may be off by rounding; near 400 neighbouring
            // floats are about 0.00003 apart, which 0.0001 allows for.
            if (c.fileType == 1) {
                EXPECT_EQ(rx[i], c.x[i]) << i;
            } else {
                EXPECT_NEAR(rx[i], c.x[i], 1e-4) << i;
            }
        }
        EXPECT_EQ(ry, y);
    }

    // A single point has no step to judge, yet it must keep its x value.
    const float one = 5;
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), &one, &one, 1, File("one.spc"), "c", {}, {}, {}, {}), 1);
    std::vector<float> rx, ry;
    ASSERT_EQ(ReadSpcPoints(*datrix_, File("one.spc"), rx, ry), 1);
    EXPECT_EQ(rx, std::vector<float>{5});
    // With no points the write reports 0, the answer for nothing written.
    EXPECT_EQ(WriteSpcFile(*datrix_, Sampling(), &one, &one, 0, File("none.spc"), "c", {}, {}, {}, {}), 0);
}

TEST_F(SpcTraceFile, LogLinesFollowTheSettings) {
    TraceSampling s = Sampling();
    s.observer = 2;
    s.processingOn = true;
    s.processingKind = 1;
    s.processingPoints = 7;
    PeakBlock peaks;
    // The result is a flat list of lines, so the checks below look for whole lines or count from a
    // known one.
    const auto lines = SpcLogLines(s, {true, true, false}, {}, peaks, {});
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_EQ(lines.front(), "File Created By VRN Lumo32");
    EXPECT_TRUE(has("TrigMode: TM_MultiEndAvg"));
    EXPECT_TRUE(has("Processing: Smooth, Degree 4 or 5, 7 points"));
    EXPECT_TRUE(has("ExtTempDegC: 21.5"));
    EXPECT_TRUE(has("CIE Observer: 1964 10 deg"));
    // With no peaks the section is the settings and the column names alone.
    const auto names =
        std::find(lines.begin(), lines.end(),
                  "Peak No.,WaveLength,PeakValue,BaseWav1,BaseAmp1,BaseWav2,BaseAmp2,FWHM,FWHMWav1,"
                  "FWHMAmp1,FWHMWav2,FWHMAmp2,FWHMCtrWav,FWHMCtrAmp,FWHMArea,Area,CentroidWav,"
                  "CentroidAmp,PolyFitCtrWav,PolyFitCtrAmp,PolyFitA20,PolyFitA21,PolyFitA22");
    ASSERT_NE(names, lines.end());
    // The line right after the column names is already the next section, so there is no peak row
    // between them.
    EXPECT_EQ(*(names + 1), "RefL_star: 0");
    // Eight setting lines stand between NumPeaks and the column names; adding or removing one
    // moves this offset.
    EXPECT_EQ(*(names - 9), "NumPeaks: 0");

    peaks.NumPeaks = 1;
    peaks.peaks[0].values[0] = 404.5f;
    // 31 is a mode without a name, which must still give a line, with Unknown as its value.
    s.devices[0].triggerMode = 31;
    const auto withPeak = SpcLogLines(s, {true, false, false}, {}, peaks, {});
    // The peak row is the last line with these flags. It starts with the peak's index, counted
    // from 0, then the 404.5 from values[0], and the values left unset print as 0.
    EXPECT_EQ(withPeak.back().rfind("0,404.5,0,", 0), 0u);
    EXPECT_EQ(withPeak[5], "TrigMode: Unknown");
}

TEST_F(SpcTraceFile, SheetTextTurnsTheFirstColonIntoATab) {
    const std::vector<float> x = {1, 2, 3}, y = {4, 5, 6};
    ASSERT_EQ(
        WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, File("s.spc"), "sheet", {}, {}, {}, {}), 1);
    std::vector<SpcSubfile> read;
    std::string text;
    ASSERT_EQ(ReadSpcForSheet(*datrix_, File("s.spc"), read, text), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].x.size(), 3u);
    // The blank after the tab is the one that followed the colon in the log line; only the colon
    // itself is replaced.
    EXPECT_NE(text.find("\nIntTime\t 0.1\n"), std::string::npos) << text;
    // The sheet shows the serial number as the text SN04321, where the trace header holds the
    // number 4321.
    EXPECT_NE(text.find("Comment\tsheet\nSerialNo\tSN04321\nWaveUnits\tnanometers\nCalUnits\typercent\n"),
              std::string::npos);
}

TEST_F(SpcTraceFile, ConversionWritesTwoColumnTextBesideTheFile) {
    const std::vector<float> x = {400, 450, 500}, y = {1, 2, 3};
    // Only the last extension is exchanged, so x.spc.spc must become x.spc.dat and not x.dat.
    ASSERT_EQ(
        WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, File("x.spc.spc"), "c", {}, {}, {}, {}), 1);
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, File("UP.SPC"), "c", {}, {}, {}, {}),
              1);
    // Kept from before the conversion, to show afterwards that the source with its upper-case
    // extension was not written over.
    const std::string upper = ReadTextFile(File("UP.SPC"));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Conversion complete.");
    // skip.txt does not exist; it is passed over by its extension, without an error or a message
    // of its own.
    ConvertSpcFilesToAscii(*datrix_, {File("x.spc.spc"), File("skip.txt"), File("UP.SPC")});
    // Every row ends with a tab before its CR LF, so each value is followed by a tab.
    EXPECT_EQ(ReadTextFile(File("x.spc.dat")), "400\t1\t\r\n450\t2\t\r\n500\t3\t\r\n");
    EXPECT_EQ(ReadTextFile(File("UP.dat")), "400\t1\t\r\n450\t2\t\r\n500\t3\t\r\n");
    EXPECT_EQ(ReadTextFile(File("UP.SPC")), upper);

    // A text file that cannot be written is named with the reason, and the conversion stops there.
    std::filesystem::create_directory(File("blocked"));
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, File("blocked/in.spc"), "c", {}, {},
                           {}, {}),
              1);
    // A directory where the text file should go makes the write fail whatever rights the test has.
    std::filesystem::create_directory(File("blocked/in.dat"));
    prompts.ExpectMessage("Error. Could not write trace data.")
        .ExpectMessage("DoConvertSpcToAscii error!")
        .ExpectMessage("Conversion stopped.\r\n0 text files written.");
    ConvertSpcFilesToAscii(*datrix_, {File("blocked/in.spc")});
    prompts.VerifyAllShown();
    // The same script has already shown the message of the first conversion, so the failure's
    // three messages are counted from the end; this is the first of them.
    EXPECT_EQ(prompts.Seen().at(prompts.Seen().size() - 3).text,
              "Error. Could not write trace data.\r\n" + File("blocked/in.dat") + ": Is a directory");
}

TEST_F(SpcTraceFile, AFileTheObjectCannotOpenEndsTheCommandWithItsText) {
    std::vector<float> x, y;
    // Caught by hand instead of with EXPECT_THROW because the text matters: it has to name the
    // file that could not be opened.
    try {
        ReadSpcPoints(*datrix_, File("absent.spc"), x, y);
        FAIL() << "no error";
    } catch (const DatrixDispatchError& e) {
        EXPECT_NE(std::string(e.what()).find("absent.spc"), std::string::npos) << e.what();
    }
}

TEST_F(SpcTraceFile, ImageOnlyBuildsTheFileInTheObjectWithoutSaving) {
    const std::vector<float> x = {1, 2, 3}, y = {4, 5, 6};
    // The fourth flag asks for the image only. The call still returns 1, so that result alone does
    // not prove that a file exists.
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, File("i.spc"), "c",
                           {false, false, false, true}, {}, {}, {}),
              1);
    EXPECT_FALSE(plat::FileExists(File("i.spc")));
    // The finished file image can be fetched from the object, which holds it after the call.
    EXPECT_FALSE(datrix_->SaveBlob(-1).empty());
}

TEST_F(SpcTraceFile, AFileWithoutALogHasNoLogLines) {
    const float y[] = {1, 2};
    // Built with the object's own calls because WriteSpcFile would add log lines. Type 0 is an
    // even axis given by its first and last point, so AddPoints gets no x values.
    datrix_->CreateSpc(0);
    datrix_->SetFirstPoint(1);
    datrix_->SetLastPoint(2);
    datrix_->AddPoints(y, 2, nullptr);
    datrix_->SaveFile(File("bare.spc"), -1);
    // Opened again so that the log line is asked of the saved file and not of the object as it was
    // filled.
    datrix_->OpenFile(File("bare.spc"));
    // The old text must be cleared as well as -1 returned, or a caller could take it for a log
    // line.
    std::string line = "old";
    EXPECT_EQ(datrix_->GetLogLine(0, line), -1);
    EXPECT_EQ(line, "");
}

TEST_F(SpcTraceFile, IntegrityCheckOfTheTestFile) {
    // The path c:\vrn32 used below lies in c/vrn32 under the test's home, and that folder has to
    // exist before the write.
    std::filesystem::create_directories(File("c/vrn32"));
    const std::vector<float> x = {1, 2, 3}, y = {4, 5, 6};
    ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), 3, "c:\\vrn32\\testspc.spc", "c", {}, {},
                           {}, {}),
              1);
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Passed Integrity Check without a key.");
    // CheckSpcFile takes no path; it finds the file just written under its fixed name.
    CheckSpcFile(*datrix_);
}

TEST_F(SpcTraceFile, ClientAttachesToARunningObject) {
    plat::CLSID clsid;
    ASSERT_EQ(plat::CLSIDFromProgID(u"datrixlib.TDatrix", &clsid), plat::S_OK);
    plat::IUnknown* running = nullptr;
    ASSERT_EQ(plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_INPROC_SERVER, plat::IID_IUnknown,
                                     reinterpret_cast<void**>(&running)),
              plat::S_OK);
    plat::DWORD cookie = 0;
    // From here on Create finds this object as the running one and attaches to it, so the
    // registration must come before a and b are created.
    ASSERT_EQ(plat::RegisterActiveObject(running, clsid, plat::ACTIVEOBJECT_STRONG, &cookie), plat::S_OK);
    {
        // The inner scope lets a and b release the shared object before its registration is
        // withdrawn.
        CTDatrixDispatch a, b;
        ASSERT_TRUE(a.Create());
        ASSERT_TRUE(b.Create());
        a.CreateSpc(0);
        a.SetComment("shared");
        // Set through a and read through b: two separate objects would not share the comment.
        EXPECT_EQ(b.GetComment(), "shared");
    }
    // The strong registration holds a reference of its own, so both the revoke and the Release are
    // needed to free the object.
    plat::RevokeActiveObject(cookie, nullptr);
    running->Release();
}

// This does not use the fixture, so no library is registered in the new home and Create has to
// fail.
TEST(SpcClient, WithoutTheLibraryTheViewWorksOnAndSpcCommandsDoNothing) {
    TempHome home;
    ASSERT_EQ(plat::CoInitialize(nullptr), plat::S_OK);
    {
        ScriptedPrompt prompts;
        // The library's real file, and what to do here.
        prompts.ExpectMessage("Library " + plat::LibraryFile("DATRIXLIB.DLL") +
                              " could not be accessed - SPC file format unavailable. Reinstall Lumo32: it "
                              "registers the library when it starts.");
        // Lives in the inner scope so that it is gone before CoUninitialize.
        CTDatrixDispatch datrix;
        EXPECT_FALSE(datrix.Create());
        EXPECT_FALSE(datrix.Available());
        const float x[] = {1, 2}, y[] = {3, 4};
        TraceSampling s;
        s.devices = {DeviceSampling{}};
        // Without the object the write returns 0, as it does for a trace with no points, so
        // callers need no separate check.
        EXPECT_EQ(WriteSpcFile(datrix, s, x, y, 2, home / "n.spc", "c", {}, {}, {}, {}), 0);
        EXPECT_FALSE(plat::FileExists(home / "n.spc"));
        CheckSpcFile(datrix);
        std::string line;
        // The same -1 as for a file without a log.
        EXPECT_EQ(datrix.GetLogLine(0, line), -1);
    }
    plat::CoUninitialize();
}

}  // namespace
