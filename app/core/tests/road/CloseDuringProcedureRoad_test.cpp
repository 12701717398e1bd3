// The window manager's close request while a procedure shows its progress, in the real program on its default
// unit: the program asks whether to cancel the procedure. Answered No, the procedure runs to its end and the
// program goes on to the next one; answered Yes, the procedure ends and then the program closes and ends
// cleanly. The close used to free the view, the document and the drivers under the running procedure.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kRunTimeoutSeconds = 300;

struct Procedure {
    const char* menu;    // the menu path, quoted as the script quotes it
    const char* before;  // the answers to the procedure's own questions before its first progress
    const char* after;   // and to those after it
};

// The frame's procedures that show a progress dialog, in an order that needs no other set-up. (The internal
// source's sampling runs for half a minute of real frames; it waits for its end by the same guard.)
const Procedure kProcedures[] = {
    {"Acquire \"Acquire BG\"", "answer Setup OK\n", ""},
    {"Acquire \"Acquire Reference\"", "answer Setup OK\n", ""},
    {"Acquire \"Acquire Ref and BG\"", "answer Setup OK\n", "answer Setup OK\n"},
    {"Acquire \"Auto Integrate...\"", "answer \"Auto Configure Instrument\" OK\n", ""},
    {"Acquire \"Set DAC Baseline...\"", "answer \"Setup Analog Offset DAC\" OK\n", ""},
    {"Acquire Procedures \"Initialize Reference\"", "answer \"Initialize System\" OK\n",
     "answer \"Illegal Mode\" Yes\n"},
    {"Acquire Procedures \"Acquire Ref at RefIntTime\"", "", ""},
};

TEST(CloseDuringProcedureRoad, EveryProcedureRunsOnOrEndsCleanlyWhenTheWindowIsClosed) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    std::string script = "timeout 60\n";
    const size_t last = std::size(kProcedures) - 1;
    for (size_t i = 0; i < std::size(kProcedures); ++i) {
        const bool cancel = i == last;
        // The close after the cancelled one asks about the background and reference the others took: not
        // kept.
        script += std::string(kProcedures[i].before) + "close-during \"\"\n" +
                  (cancel ? "answer Lumo32 Yes\nanswer \"Close Configuration\" No\n" : "answer Lumo32 No\n") +
                  kProcedures[i].after + "menu " + kProcedures[i].menu + "\n";
        // The messages a procedure shows at its end are answered as they come; the close leaves none.
        if (!cancel) script += "expect-answered\n";
    }
    // The program closes once the cancelled procedure has ended.
    script += "sleep 5000\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kRunTimeoutSeconds);
    ASSERT_FALSE(run.timedOut) << "the program did not close:\n" << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    size_t closes = 0;
    for (size_t at = run.log.find("closed during"); at != std::string::npos;
         at = run.log.find("closed during", at + 1))
        ++closes;
    EXPECT_EQ(closes, std::size(kProcedures)) << run.log;
    EXPECT_NE(run.log.find("answered \"Lumo32\" Yes"), std::string::npos) << run.log;
}

}  // namespace
