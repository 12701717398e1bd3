// The stand-ins the dialog and command tests give the calibration code, beside the program's own view on the
// simulated unit: what those tests rely on of the view, each stand-in and the real view walked the same way.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>

#include "CalibrationViewStandIns.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "ProgramOnSimulatedUnit.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "ViewCalibration.h"

namespace {

using namespace calibration;

// What a walk through a view saw, in the order the line searches and dialogs call it.
struct Seen {
    PeakPositionMode mode{};
    size_t peaksBeforeSearch = 0;
    bool searchKept = false;
    size_t livePeaks = 0;
    bool currentIsBuilt = false;
    bool refusedNonTrace = false;
    bool refusalKeptLive = false;
    bool openedTrace = false;
    bool fileIsNotLive = false;
    bool liveAgain = false;
    bool tableGivenBack = false;
};

bool SamePeaks(const PeakTable& a, const PeakTable& b) {
    const std::vector<calibration::PeakRecord> pa = PeaksOf(a), pb = PeaksOf(b);
    if (pa.size() != pb.size()) return false;
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i].centre != pb[i].centre || pa[i].yMax != pb[i].yMax) return false;
    return true;
}

Seen Walk(CalibrationView& view, const std::string& nonTrace, const std::string& trace) {
    Seen s;
    s.mode = view.PositionMode();
    s.peaksBeforeSearch = PeaksOf(view.CurrentPeakTable()).size();
    const PeakSearchSettings search{0, 0.0f, 0.0f, 5000.0f, 2000.0f};
    view.SetPeakSearch(search);
    const PeakSearchSettings back = view.PeakSearch();
    s.searchKept = back.baselineMode == search.baselineMode && back.peakThreshold == search.peakThreshold &&
                   back.minSlope == search.minSlope;
    view.UseLiveTrace();
    const PeakTable live = view.BuildPeakTable();
    s.livePeaks = PeaksOf(live).size();
    s.currentIsBuilt = SamePeaks(view.CurrentPeakTable(), live);
    s.refusedNonTrace = !view.OpenTrace(nonTrace);
    s.refusalKeptLive = SamePeaks(view.BuildPeakTable(), live);
    s.openedTrace = view.OpenTrace(trace);
    s.fileIsNotLive = !SamePeaks(view.BuildPeakTable(), live);
    view.UseLiveTrace();
    s.liveAgain = SamePeaks(view.BuildPeakTable(), live);
    view.SetPeakTable(PeakTable{});
    s.tableGivenBack = PeaksOf(view.CurrentPeakTable()).empty();
    return s;
}

PeakTable TableAt(std::initializer_list<float> positions) {
    PeakTable t{};
    for (float p : positions) {
        calibration::PeakRecord& r = t.peaks[t.setup.count++];
        r.centre = r.xMax = p;
        r.yMax = 1000;
    }
    return t;
}

class CalibrationViewContract : public ScannedInstalledUnit {
  protected:
    // The room light saved as a trace file at the scan's time, then scanned again at half the time: the file
    // and the live trace show the same lines at different heights.
    Seen WalkRealView() {
        auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
        EXPECT_NE(analysis, nullptr);
        if (!analysis) return {};
        view->SaveTraceFile(home / "room.0", 0, 1, TraceSections{}, "room light", false);
        const DriverTable& t = *view->ViewDriver(0);
        float time = 0, second = 0;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        time *= 0.5f;
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        ScanSingle();
        plat::testing::WriteTextFile(home / "bad.0", "trace");
        prompts.AnswerAllMessages(plat::IDOK);
        CViewCalibration real(*view, *analysis);
        return Walk(real, home / "bad.0", home / "room.0");
    }
    plat::testing::ScriptedPrompt prompts;
};

TEST_F(CalibrationViewContract, StandInsAnswerAsTheProgramsViewDoes) {
    if (HasFatalFailure()) return;
    const Seen real = WalkRealView();
    ASSERT_GT(real.livePeaks, 0u) << "the room light shows no lines to search";

    // Every stand-in: the position mode of the program as installed.
    calibration::testing::NoView none;
    calibration::testing::TableView table({100.25f, 200.5f, 300.75f});
    calibration::testing::FakeView fake(TableAt({120.0f, 300.0f}), TableAt({500.0f}));
    calibration::testing::OneTraceView one(TableAt({436.0f, 546.0f}));
    for (CalibrationView* standIn : std::initializer_list<CalibrationView*>{&none, &table, &fake, &one})
        EXPECT_EQ(Walk(*standIn, "bad.0", "room.0").mode, real.mode);
    EXPECT_EQ(real.mode, PeakPositionMode::Maximum);

    // The manual calibration dialog: no table before a search, so the view searches its trace.
    const Seen tableSeen = Walk(table, "bad.0", "room.0");
    EXPECT_EQ(tableSeen.peaksBeforeSearch, real.peaksBeforeSearch);
    EXPECT_EQ(real.peaksBeforeSearch, 0u);
    EXPECT_GT(tableSeen.livePeaks, 0u);

    // The line searches: settings and table kept and given back, a file that is not a trace refused without
    // leaving the live trace, a trace file searched in place of the live one until the live one is asked for.
    const Seen fakeSeen = Walk(fake, "bad.0", "room.0");
    EXPECT_EQ(fakeSeen.peaksBeforeSearch, real.peaksBeforeSearch);
    for (const auto& [name, standIn, program] : std::initializer_list<std::tuple<const char*, bool, bool>>{
             {"settings kept", fakeSeen.searchKept, real.searchKept},
             {"current table is the built one", fakeSeen.currentIsBuilt, real.currentIsBuilt},
             {"non-trace refused", fakeSeen.refusedNonTrace, real.refusedNonTrace},
             {"refusal keeps the live trace", fakeSeen.refusalKeptLive, real.refusalKeptLive},
             {"trace file opened", fakeSeen.openedTrace, real.openedTrace},
             {"file searched, not live", fakeSeen.fileIsNotLive, real.fileIsNotLive},
             {"live again", fakeSeen.liveAgain, real.liveAgain},
             {"table given back", fakeSeen.tableGivenBack, real.tableGivenBack}}) {
        EXPECT_TRUE(program) << name;
        EXPECT_EQ(standIn, program) << name;
    }

    // The verification commands: the live trace searched, and a trace file opened.
    const Seen oneSeen = Walk(one, "bad.0", "room.0");
    EXPECT_EQ(oneSeen.openedTrace, real.openedTrace);
    EXPECT_GT(oneSeen.livePeaks, 0u);
}

}  // namespace
#endif
