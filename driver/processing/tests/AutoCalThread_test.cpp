#include "AutoCalThread.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AnalysisProfile.h"
#include "AutoCalSource.h"
#include "AutoCalibration.h"
#include "plat/Clock.h"

namespace vrn32 {
namespace {

using namespace std::chrono_literals;
using testing::AutoCalSource;
using testing::MakeAutoCalUnit;

// Lets the test hold the worker at a point of its routine and look at what the caller sees meanwhile.
class Checkpoint {
  public:
    // Worker side: announce the point and wait until the test lets go.
    void Reach() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        reached_ = released_ = false;
    }
    bool WaitReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return reached_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, released_ = false;
};

class AutoCalWorker : public ::testing::Test {
  protected:
    ~AutoCalWorker() override { StopAutoCalThread(*unit); }

    // Polls the status until the routine has ended; its code.
    int AwaitCode() {
        int code = 1;
        for (int i = 0; i < 10000; ++i) {
            if (CalSourceThreadStatus(*unit, nullptr, nullptr, nullptr, nullptr, nullptr, &code) ==
                kAutoCalFinished) {
                return code;
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the routine did not end";
        return 1;
    }

    // Holds the worker in its acquisition step until the caller asks it to stop.
    void ConvertUntilStopped() {
        source.onConvert = [&](int) {
            for (int i = 0; i < 10000 && !unit->AutoCalStop.load(); ++i) std::this_thread::sleep_for(1ms);
        };
    }

    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
    std::unique_ptr<UnitState> unit = MakeAutoCalUnit();
    AutoCalSource source{*unit};
};

TEST_F(AutoCalWorker, ProgressOfAnAutocalSpectrumComesInOrder) {
    unit->AutoCalInitialised = 1;
    source.OpticSwitch2(1);
    Checkpoint prepared, restarting;
    source.onPrepare = [&] { prepared.Reach(); };
    source.onConvert = [&](int n) {
        if (n == 3) restarting.Reach();  // the step that restarts live data
    };
    // The status names the lines the worker must not have written.
    float out[5] = {7, 7, 7, 7, 7};
    int code = 7;
    unit->AutoCalMode = kAutoCalSpectrum;
    ASSERT_EQ(StartAutoCalThread(*unit, source, kAutoCalSpectrum), 0);
    ASSERT_TRUE(prepared.WaitReached());
    EXPECT_EQ(CalSourceThreadStatus(*unit, &out[0], &out[1], &out[2], &out[3], &out[4], &code), 0);
    prepared.Release();
    ASSERT_TRUE(restarting.WaitReached());
    EXPECT_EQ(CalSourceThreadStatus(*unit, &out[0], &out[1], &out[2], &out[3], &out[4], &code), 99);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(out[0], 7.0f);
    restarting.Release();
    EXPECT_EQ(AwaitCode(), kAutoCalLinesNotFound);  // the lines were never recorded
    // Read once: the event is re-armed and the progress stands at 100.
    EXPECT_EQ(CalSourceThreadStatus(*unit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(EndCalSourceThread(*unit), 0);
}

TEST_F(AutoCalWorker, ProgressPassesEightyEightBetweenPrepareAndRestart) {
    unit->AutoCalInitialised = 1;
    Checkpoint first;
    source.onConvert = [&](int n) {
        if (n == 1) first.Reach();
    };
    ASSERT_EQ(StartAutoCalThread(*unit, source, kAutoCalSpectrum), 0);
    ASSERT_TRUE(first.WaitReached());
    EXPECT_EQ(CalSourceThreadStatus(*unit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 88);
    first.Release();
    AwaitCode();
}

TEST_F(AutoCalWorker, CalibrationResultsArriveWithTheEvent) {
    source.offsetNm = 0.25f;
    ASSERT_EQ(InitCalSourceThreaded(*unit, source, 0), 0);  // mode 0 starts nothing
    EXPECT_FALSE(unit->AutoCalThread.joinable());
    ASSERT_EQ(CalSourceThreaded(*unit, source, 1), 0);
    float mean = 0, min = 0, max = 0, correction = 9, shift = 9;
    int code = 9;
    for (int i = 0; i < 10000; ++i) {
        if (CalSourceThreadStatus(*unit, &mean, &min, &max, &correction, &shift, &code) == kAutoCalFinished)
            break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(code, kAutoCalDone);
    EXPECT_NEAR(mean, 0.25f, 0.05f);
    EXPECT_EQ(correction, 0.0f);
    EXPECT_EQ(source.calSourceFiles, 1);
    EXPECT_EQ(unit->AutoCalProgress.load(), 100);
}

TEST_F(AutoCalWorker, EndGivesMinusTwoWithoutAWorkerAndStopsARunningRoutine) {
    EXPECT_EQ(EndCalSourceThread(*unit), -2);
    ConvertUntilStopped();
    ASSERT_EQ(InitCalSourceThreaded(*unit, source, kAutoCalBackground), 0);
    EXPECT_EQ(unit->AutoCalMode, kAutoCalBackground);
    EXPECT_EQ(EndCalSourceThread(*unit), 0);
    EXPECT_FALSE(unit->AutoCalThread.joinable());
    EXPECT_EQ(unit->AutoCalStop.load(), 0);
    int code = 0;
    EXPECT_EQ(CalSourceThreadStatus(*unit, nullptr, nullptr, nullptr, nullptr, nullptr, &code), 100);
    EXPECT_EQ(code, kAutoCalStopped);
    EXPECT_EQ(EndCalSourceThread(*unit), -2);
}

// A routine that does not end within the wait: the driver library withdraws the stop request, so the routine
// goes on to its end; the board library keeps it asked until the routine ends, so nothing is changed after
// the caller was told -1.
TEST_F(AutoCalWorker, EndGivesMinusOneWhenTheRoutineDoesNotEndInTime) {
    struct Case {
        const char* library;
        AnalysisProfile profile;
        int32_t stopAfterTimeOut;
        int code;
    };
    const Case cases[] = {
        {"driver", kDriverAnalysis, 0, kAutoCalDone},
        {"board", kBoardAnalysis, 1, kAutoCalStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        SetLibraryAnalysis(c.profile);
        Checkpoint held;
        bool first = true;
        source.onConvert = [&](int) {
            if (std::exchange(first, false)) held.Reach();
        };
        ASSERT_EQ(StartAutoCalThread(*unit, source, kAutoCalBackground), 0);
        ASSERT_TRUE(held.WaitReached());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(EndCalSourceThread(*unit), -1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
        EXPECT_EQ(unit->AutoCalStop.load(), c.stopAfterTimeOut);
        EXPECT_TRUE(unit->AutoCalThread.joinable());
        held.Release();
        EXPECT_EQ(AwaitCode(), c.code);
        EXPECT_EQ(unit->AutoCalStop.load(), 0);
        EXPECT_EQ(EndCalSourceThread(*unit), 0);
        source.onConvert = nullptr;
    }
    SetLibraryAnalysis(kDriverAnalysis);
}

TEST_F(AutoCalWorker, ASecondStartWhileAWorkerRunsIsRefused) {
    Checkpoint held;
    source.onConvert = [&](int n) {
        if (n == 1) held.Reach();
    };
    ASSERT_EQ(StartAutoCalThread(*unit, source, kAutoCalBackground), 0);
    ASSERT_TRUE(held.WaitReached());
    EXPECT_EQ(StartAutoCalThread(*unit, source, kAutoCalBackground), -1);
    EXPECT_EQ(CalSourceThreaded(*unit, source, 0), -1);
    held.Release();
    EXPECT_EQ(AwaitCode(), kAutoCalDone);
    // An ended worker is joined by the next start.
    source.onConvert = nullptr;
    EXPECT_EQ(StartAutoCalThread(*unit, source, kAutoCalBackground), 0);
    EXPECT_EQ(AwaitCode(), kAutoCalDone);
}

TEST_F(AutoCalWorker, InitialiseModeMarksTheUnitAndOtherModesClearIt) {
    ConvertUntilStopped();
    ASSERT_EQ(InitCalSourceThreaded(*unit, source, kAutoCalInitialise), 0);
    EXPECT_EQ(unit->AutoCalInitialised, 1);
    EXPECT_EQ(unit->AutoCalMode, kAutoCalInitialise);
    EXPECT_EQ(EndCalSourceThread(*unit), 0);
    EXPECT_EQ(InitCalSourceThreaded(*unit, source, 7), 0);
    EXPECT_EQ(unit->AutoCalInitialised, 0);
    EXPECT_EQ(unit->AutoCalMode, kAutoCalCalibrate);
}

TEST_F(AutoCalWorker, StoppingTheWorkerBeforeTheStateGoesJoinsIt) {
    ConvertUntilStopped();
    ASSERT_EQ(StartAutoCalThread(*unit, source, kAutoCalCalibrate), 0);
    StopAutoCalThread(*unit);
    EXPECT_FALSE(unit->AutoCalThread.joinable());
    EXPECT_EQ(unit->AutoCalCode.load(), kAutoCalStopped);
    EXPECT_EQ(unit->AutoCalProgress.load(), 0);
}

// While an auto-calibration routine runs, the unit's layout and compensation change only through a command
// that asks the hold (LayoutHeldByAutoCal) or, a setup load, ends the worker first. Every place in both
// libraries that writes them (the point counts, the working wavelength table, the pixel index, the
// compensation) or loads the arrays a routine works against, and every call of a function in the table below,
// lies in a function of this table: one that asks, ends the worker or is the routine itself (no callers
// listed), or one reached only from the functions listed. A new command that goes around the hold fails here
// by name.
TEST(AutoCalHold, EveryChangeOfLayoutOrCompensationAsksTheHold) {
    const std::map<std::string, std::vector<std::string>> reachedFrom = {
        {"ApplyCalibrationLayout", {"LoadWavelengthCalibration", "ChangePixelCalibration"}},
        {"LoadWavelengthCalibration", {"InitDevice", "LoadWorkFolderCalibration"}},
        {"LoadWorkFolderCalibration", {"InitBoard"}},
        {"ReadSetupFile", {"LoadSetupFileFrontEnd"}},
        {"LoadSetupFileFrontEnd", {"InitDevice", "InitBoard"}},
        {"InitDevice", {"VRN_Init"}},
        {"InitBoard", {"VRN_Init"}},
        {"ApplySetupToBoard", {"InitBoard", "VRN_LoadEESetup"}},
        {"ChangePixelCalibration", {}},
        {"VRN_ChangeCompensation", {}},
        {"VRN_InitManualWavelengthShift", {}},
        {"VRN_LoadEESetup", {}},
        {"VRN_Init", {}},
        {"LoadInternalArray", {}},
        {"LoadPixelIndexArray", {}},
        {"ShiftWavelengthCal", {}},
        {"SetupDualbeamLayout", {}},
        {"VRN_SetupDualbeam", {}},
        // The working table and its weights.
        {"RefreshWeights",
         {"ShiftWavelengthCal", "InitManualWavelengthShift", "ApplyWavelengthSetup",
          "ApplyCalibrationLayout"}},
        {"InitManualWavelengthShift", {"VRN_InitManualWavelengthShift"}},
        {"ApplyWavelengthSetup", {"ApplyLoadedSetup"}},
        {"ApplyLoadedSetup", {"ReadSetupFile", "ParseOnboardSetup"}},
        {"LoadWavelengthTable", {"LoadSetupCompanionFiles"}},
        {"LoadSetupCompanionFiles", {"ReadSetupFile"}},
        // Setups from the unit's flash.
        {"TakeImageArrays", {"ParseOnboardSetup"}},
        {"ParseOnboardSetup", {"ParseOnboardSetup", "LoadOnboardSetup", "LoadBoardSetup"}},
        {"LoadOnboardSetup", {"LoadFlashSetupPage", "LoadSetupPage"}},
        {"LoadFlashSetupPage", {"LoadEESetup", "VRN_LoadEESetup"}},
        {"LoadSetupPage", {"InitDevice"}},
        {"LoadEESetup", {"VRN_LoadEESetup"}},
        {"LoadBoardSetup", {"LoadEESetup", "InitBoard"}},
        // The routines themselves, which hold the layout while they live (UnitCopy).
        {"ApplyCorrection", {}},
        {"CalibrateToInternalSource", {}},
    };
    std::vector<std::string> writes = {
        "ApplyCompensation(", "InitManualWavelengthShift(", "NumPtsUsed = ",   "NumPtsLive = ",
        "RefreshWeights(",    "WavelengthTableChanged(",    "PixelIndexArray["};
    for (const auto& [name, callers] : reachedFrom) {
        if (!callers.empty()) writes.push_back(name + "(");
    }
    // A write or call of one of them, not the tail of a longer name.
    const auto writesHere = [&](const std::string& line) {
        for (const std::string& w : writes) {
            for (size_t at = line.find(w); at != std::string::npos; at = line.find(w, at + 1)) {
                const char before = at > 0 ? line[at - 1] : ' ';
                if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_') return true;
            }
        }
        return false;
    };
    const std::regex header(R"(^[A-Za-z].*?\b(\w+)\()");
    struct Source {
        std::string path;
        std::vector<std::string> lines;
    };
    std::vector<Source> sources;
    const std::filesystem::path root = std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "../..";
    for (const char* part : {"driver", "boarddriver"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(root / part)) {
            const std::string path = e.path().lexically_relative(root).generic_string();
            if (e.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos) continue;
            std::ifstream in(e.path());
            Source s{path, {}};
            for (std::string line; std::getline(in, line);) s.lines.push_back(line);
            sources.push_back(std::move(s));
        }
    }
    ASSERT_GT(sources.size(), 50u);
    // The name a line at the start of a definition gives; empty for any other line.
    const auto defines = [&](const std::string& line) {
        std::smatch m;
        if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])) ||
            line.rfind("namespace", 0) == 0 || line.find('(') == std::string::npos ||
            !std::regex_search(line, m, header))
            return std::string();
        return m[1].str();
    };
    // The function a line lies in (a definition's own first line names itself), and the bodies of a name.
    const auto enclosing = [&](const Source& s, size_t at) {
        for (size_t j = at + 1; j-- > 0;) {
            if (std::string name = defines(s.lines[j]); !name.empty()) return name;
        }
        return std::string();
    };
    std::map<std::string, std::vector<std::string>> bodies;
    for (const Source& s : sources) {
        for (size_t i = 0; i < s.lines.size(); ++i) {
            const std::string name = defines(s.lines[i]);
            if (!reachedFrom.count(name)) continue;
            std::string body;
            for (size_t j = i; j < s.lines.size() && s.lines[j] != "}"; ++j) body += s.lines[j] + "\n";
            bodies[name].push_back(body);
        }
    }
    int writers = 0;
    for (const Source& s : sources) {
        for (size_t i = 0; i < s.lines.size(); ++i) {
            const std::string& line = s.lines[i];
            // Definitions and declarations start a line; a comment is no change.
            const size_t text = line.find_first_not_of(' ');
            if (text == 0 || text == std::string::npos || line.compare(text, 2, "//") == 0) continue;
            if (!writesHere(line)) continue;
            const std::string in = enclosing(s, i);
            ++writers;
            EXPECT_TRUE(reachedFrom.count(in))
                << s.path << ":" << i + 1 << " changes the layout or compensation in " << in
                << ", which neither asks the hold nor is reached from a command "
                << "that does";
        }
    }
    EXPECT_GT(writers, 20);
    for (const auto& [name, callers] : reachedFrom) {
        for (const std::string& caller : callers)
            EXPECT_TRUE(reachedFrom.count(caller)) << name << " <- " << caller;
        if (!callers.empty()) continue;
        ASSERT_TRUE(bodies.count(name)) << name;
        for (const std::string& body : bodies[name]) {
            EXPECT_TRUE(body.find("LayoutHeldByAutoCal(") != std::string::npos ||
                        body.find("StopAutoCal") != std::string::npos ||
                        body.find("UnitCopy") != std::string::npos)
                << name << " changes the layout or compensation without asking the hold:\n"
                << body;
        }
    }
}

}  // namespace
}  // namespace vrn32
