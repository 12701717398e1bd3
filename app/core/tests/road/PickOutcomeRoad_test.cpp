// Picks whose outcome the user could not see, walked in the real program: each now either acts where it can
// be seen or says why it does not.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "plat/Registry.h"

namespace {

using road::FreshHome;

constexpr int kPickOutcomeRunSeconds = 180;

// Show Timing Test Results before any test showed a table of zeros, Ethernet Benchmark on a USB unit "512
// packets ... in 0.000 s"; Save Setup ended without a word; after
// File > Close the toolbar's Scan, Single, Stop, BG and Ref and the dialog bar's Auto Configure and Enter
// stayed enabled and did nothing.
TEST(PickOutcomeRoad, NothingMeasuredOrNothingToActOnIsSaid) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));
    std::string closed;
    for (const char* name : {"Scan", "Single", "Stop", "BG", "Ref", "control393", "control392"})
        closed += std::string("expect-enabled ") + name + " 0\n";
    const road::ProgramRun run = road::RunLumo32(home.path(),
                                                 "timeout 30\n"
                                                 "answer \"Timing Test Results\" OK\n"
                                                 "menu Calibration \"Show Timing Test Results\"\n"
                                                 "expect-answered\n"
                                                 "answer \"Ethernet Benchmark\" OK\n"
                                                 "menu Calibration \"Ethernet Benchmark\"\n"
                                                 "expect-answered\n"
                                                 "menu Acquire \"Scan Single\"\n"
                                                 "wait-status \"Sample Complete\"\n"
                                                 "sleep 500\n"
                                                 "expect-enabled Scan 1\n"
                                                 "expect-enabled control392 1\n"
                                                 "answer-file \"\" " +
                                                     home / "mine.stp" +
                                                     "\n"
                                                     "menu Setup \"Save Setup...\"\n"
                                                     "expect-status \"Setup of device 0 saved to " +
                                                     home / "mine.stp" +
                                                     ".\"\n"
                                                     "answer \"Close Configuration\" No\n"
                                                     "menu File Close\n"
                                                     "sleep 1000\n" +
                                                     closed + "menu File Exit\n",
                                                 kPickOutcomeRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    EXPECT_NE(run.log.find("answered \"Timing Test Results\" OK: No timing test has been run yet"),
              std::string::npos)
        << run.log;
    // The USB unit has no network link: no packets and seconds are reported for it.
    EXPECT_NE(run.log.find("Device 0 is not connected over the network"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("packets"), std::string::npos) << run.log;
}

// Procedures that ended without a word, and dialogs whose OK closed on nothing chosen, walked in one run: each
// procedure's pick says in the status bar what it did and where it wrote (the autocal procedures and Create
// Spreadsheet among them); OK with nothing chosen asks for it and keeps the dialog.
TEST(PickOutcomeRoad, EachPickSaysWhatItDidOrAsksForWhatIsMissing) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    // Two spectra for the spreadsheet, chosen by a filter.
    for (const char* name : {"sheet1.txt", "sheet2.txt"}) road::WriteFile(home / name, "500\t1\n501\t2\n");
    const std::string spreadsheet = "answer \"Create Spreadsheet\" OK \"Input First\"=" + home / "sheet*.txt" +
                                    " \"Select All\"=1 \"Generic 2-Column\"=1 \"Output Spreadsheet\"=" +
                                    home / "sheet.asc" + "\n";
    const std::string wroteSheet = "Spreadsheet of 2 files written to " + home / "sheet.asc" + ".";
    const struct {
        std::string menu;     // quoted as the script quotes it
        std::string answers;  // the pick's own dialogs
        std::string said;     // in the status bar afterwards, or in the log of the answered boxes
        bool status;
    } picks[] = {
        {"Acquire \"Acquire BG\"", "answer Setup OK\n", "Background taken.", true},
        {"Acquire \"Acquire Reference\"", "answer Setup OK\n", "Reference taken.", true},
        {"Acquire \"Auto Integrate...\"", "answer \"Auto Configure Instrument\" OK\n",
         "Integration time set to ", true},
        {"Acquire \"Set DAC Baseline...\"", "answer \"Setup Analog Offset DAC\" OK\n",
         "Offset DAC baseline set.", true},
        {"File \"SPC Files\" \"Average Numbered Files...\"",
         "answer \"Average SPC Files\" OK\nanswer Lumo32 OK\nanswer \"Average SPC Files\" Cancel\n",
         "Please enter the start file name.", false},
        {"File \"SPC Files\" \"Create Spreadsheet...\"",
         "answer \"Create Spreadsheet\" OK\nanswer Lumo32 OK\nanswer \"Create Spreadsheet\" Cancel\n",
         "Please enter the first ASCII file's pathname.", false},
        {"Setup \"Store Reference / Background...\"",
         "answer \"Copy Live\" OK\nanswer Lumo32 OK\nanswer \"Copy Live\" Cancel\n",
         "Please choose the internal array to store the live trace in.", false},
        {"Acquire Procedures \"Acquire Ref at RefIntTime\"", "",
         "Reference taken at the reference integration time.", true},
        {"File \"SPC Files\" \"Create Spreadsheet...\"", spreadsheet, wroteSheet, true},
        {"Acquire Procedures \"Initialize Autocal\"",
         "answer \"Initialize AutoCal\" Yes\nanswer \"Calibration initialization\" OK\n",
         "Autocal initialized: the unit keeps the source's spectrum, shown as the trace Autocal.", true},
        {"Acquire Procedures \"Sample Autocal Background\"",
         "answer \"Update AutoCal Background\" OK\nanswer \"Calibration initialization\" OK\n",
         "Autocal background sampled: the unit keeps it, shown as the trace Autocal.", true},
        {"Acquire Procedures \"Auto-Cal Calibration\"", "answer \"Calibrate to Internal Source\" OK\nanswer \"\" OK\n",
         "Calibration adjustment completed successfully. Spectrum saved to " + home / "c/Vrn32/Log/LineSource0.dat" +
             ". Log written to " + home / "c/Vrn32/Log/WavelengthCalCheck0.log.",
         true},
        {"Acquire Procedures \"Compute Autocal Adjustment\"",
         "answer \"Calibration Source Spectrum\" Cancel\nanswer \"Compute AutoCal\" Yes\nanswer \"\" OK\n",
         "Calibration adjustment", true},
    };
    std::string script = "timeout 60\nmenu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n";
    for (const auto& p : picks) {
        script += p.answers + "menu " + p.menu + "\n";
        if (p.status) script += "expect-status \"" + p.said + "\"\n";
    }
    // Exit asks whether to save the setup that keeps the background and reference taken.
    script += "answer \"Close Configuration\" No\nmenu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kPickOutcomeRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    for (const auto& p : picks) {
        if (!p.status) {
            EXPECT_NE(run.log.find(p.said), std::string::npos) << p.menu << "\n" << run.log;
        }
    }
}

// Messages where the user meets them: a refused spectrum file said "Not valid spc data format." without the
// file's name; numbers in messages and fields came with the runtime's three exponent digits ("1e-007").
TEST(PickOutcomeRoad, MessagesNameTheFileAndWriteNumbersAsPeopleDo) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    road::WriteFile(home / "words.spc", "just some words\r\n");
    const struct {
        std::string steps;  // the pick with its answers
        std::string said;   // in the step log, which writes a message's line ends as \n
    } cases[] = {
        {"answer-file \"\" " + home / "words.spc" + "\nanswer Lumo32 OK\nmenu File \"Open Trace...\"\n",
         "Not valid spc data format.\n'" + home / "words.spc" + "' is not an SPC file."},
        {"answer \"Integration Time\" OK \"Integration Time (sec)\"=1e-7\nanswer \"Integration Time\" OK\n"
         "menu Setup \"Integration Time...\"\n",
         ": 1e-07 s is outside the unit's integration time range."},
    };
    std::string script = "timeout 30\n";
    for (const auto& c : cases) script += c.steps + "expect-answered\n";
    script += "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kPickOutcomeRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    for (const auto& c : cases)
        EXPECT_NE(run.log.find(c.said), std::string::npos) << c.said << "\n" << run.log;
    EXPECT_EQ(run.log.find("e-00"), std::string::npos) << run.log;
}

// Basis and Calversion set together: the calibration edition's menu took the Rexid menu's place without a
// word, while the basis was loaded and matched. The start says why the menu is missing.
TEST(PickOutcomeRoad, TheCalibrationEditionSaysWhereTheRexidMenuWent) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));
    setenv("LUMO_HOME", home.path().c_str(), 1);
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\VRN Lumo32\\Lumo32\\Settings", 0,
                                   plat::KEY_ALL_ACCESS, &key, nullptr),
              plat::ERROR_SUCCESS);
    const std::string basis = home / "first.bas";
    EXPECT_EQ(plat::RegSetValueEx(key, "Basis", plat::REG_SZ, basis.c_str(),
                                  static_cast<plat::DWORD>(basis.size() + 1)),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(key);
    unsetenv("LUMO_HOME");

    const road::ProgramRun run = road::RunLumo32(home.path(),
                                                 "timeout 30\n"
                                                 "expect-status \"No Rexid menu: the calibration edition\"\n"
                                                 "menu File Exit\n",
                                                 kPickOutcomeRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

}  // namespace
