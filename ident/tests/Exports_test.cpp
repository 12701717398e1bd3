// The REXID_* exports as the main program reaches them: libRexid.so loaded by name, entry points bound by
// name. Each test loads a fresh copy, so each starts from the state of a newly loaded library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LeastSquaresResidual.h"
#include "Rexid.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr int kMaxPoints = 16384;
constexpr int kMaxTargets = 10;

std::string TraceText(const std::vector<float>& x, const std::vector<float>& y) {
    std::string text = "**Header\r\nTraceFile\tmade.dat\r\n**HeaderEnd**\r\n";
    for (size_t j = 0; j < y.size(); ++j) {
        text += plat::CrtFormat("%.7g\t%.7g\t\r\n", static_cast<double>(x[j]), static_cast<double>(y[j]));
    }
    return text;
}

std::vector<float> Axis(int points) {
    std::vector<float> x(points);
    for (int j = 0; j < points; ++j) x[j] = 400.0f + 0.25f * static_cast<float>(j);
    return x;
}

std::vector<float> Band(int points, double centre, double width) {
    std::vector<float> v(points);
    for (int j = 0; j < points; ++j) {
        double x = (j - centre) / width;
        v[j] = static_cast<float>(1000.0 * std::exp(-x * x));
    }
    return v;
}

class RexidExports : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = plat::LoadLibrary("REXID.DLL");
        ASSERT_NE(module_, nullptr) << plat::LastLoadError();
        Bind(SaveBasis, "REXID_SaveBasis");
        Bind(LoadBasis, "REXID_LoadBasis");
        Bind(FindMatch, "REXID_FindMatch");
        Bind(AddTraceToBasis, "REXID_AddTraceToBasis");
        Bind(DeleteTraceFromBasis, "REXID_DeleteTraceFromBasis");
        Bind(BasisSettings, "REXID_BasisSettings");
        Bind(GetBasisSettings, "REXID_GetBasisSettings");
        Bind(GetBasisTarget, "REXID_GetBasisTarget");
    }
    void TearDown() override {
        if (module_) plat::FreeLibrary(module_);
    }

    template <typename Fn>
    void Bind(Fn& fn, const char* name) {
        fn = plat::GetProc<Fn>(module_, name);
        ASSERT_NE(fn, nullptr) << name;
    }

    // Writes a trace file and adds it as a target.
    int Add(const std::string& file, const std::vector<float>& x, const std::vector<float>& y,
            const char* name) {
        WriteTextFile(file, TraceText(x, y));
        return AddTraceToBasis(file.c_str(), name);
    }

    std::string NameOf(int index) {
        char name[256] = {};
        GetBasisTarget(index, nullptr, name, nullptr);
        return name;
    }

    int TargetCount() { return GetBasisTarget(0, nullptr, nullptr, nullptr); }

    TempHome home_;
    plat::HMODULE module_ = nullptr;
    decltype(&REXID_SaveBasis) SaveBasis = nullptr;
    decltype(&REXID_LoadBasis) LoadBasis = nullptr;
    decltype(&REXID_FindMatch) FindMatch = nullptr;
    decltype(&REXID_AddTraceToBasis) AddTraceToBasis = nullptr;
    decltype(&REXID_DeleteTraceFromBasis) DeleteTraceFromBasis = nullptr;
    decltype(&REXID_BasisSettings) BasisSettings = nullptr;
    decltype(&REXID_GetBasisSettings) GetBasisSettings = nullptr;
    decltype(&REXID_GetBasisTarget) GetBasisTarget = nullptr;
};

TEST_F(RexidExports, StartsEmptyOnTheLargestAxis) {
    std::vector<float> axis(kMaxPoints, -1.0f);
    int count = 0;
    EXPECT_EQ(GetBasisSettings(axis.data(), &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(count, kMaxPoints);
    const float trace[1] = {1.0f};
    EXPECT_EQ(FindMatch(trace, kMaxPoints, nullptr, nullptr, nullptr, nullptr), -1);
}

// A basis built from nothing has settings a match can pass: its limits were 0 % amplitude and 0 % error, and
// its Savitzky-Golay method 0 (a smoothing) over 0 points.
TEST_F(RexidExports, ANewBasisHasSettingsAMatchCanPass) {
    float wmin = -1, wmax = -1, signalMin = -1, spare = -1, noiseMax = -1;
    int gain = -1, criteria = -1, method = 0, points = 0;
    EXPECT_EQ(GetBasisSettings(nullptr, nullptr, &wmin, &wmax, &gain, &criteria, &signalMin, &spare,
                               &noiseMax, &method, &points),
              0);
    EXPECT_EQ(gain, 0);      // "Unity"
    EXPECT_EQ(criteria, 0);  // "Max SNR"
    EXPECT_EQ(signalMin, 50.0f);
    EXPECT_EQ(noiseMax, 10.0f);
    EXPECT_EQ(method, -1);  // "No Processing"
    EXPECT_EQ(points, 25);
    // The window spans the first target's axis; a match 0.6 of a target's amplitude with a small error is
    // accepted (by hand: y = 0.6 t + 1 fits with gain 0.6 and error 0).
    const std::vector<float> x = Axis(12);
    ASSERT_EQ(Add(home_ / "a.dat", x, Band(12, 3, 2), "A"), 1);
    ASSERT_EQ(Add(home_ / "b.dat", x, Band(12, 8, 2), "B"), 1);
    std::vector<float> y = Band(12, 8, 2);
    for (float& v : y) v = 0.6f * v + 1.0f;
    float amplitude = 0, error = -1;
    EXPECT_EQ(FindMatch(y.data(), 12, &amplitude, &error, nullptr, nullptr), 1);
    EXPECT_NEAR(amplitude, 0.6f, 1e-4);
    EXPECT_NEAR(error, 0.0f, 1e-2);
}

TEST_F(RexidExports, AddsGetsAndDeletesTargets) {
    const std::vector<float> x = Axis(8);
    for (int k = 0; k < kMaxTargets; ++k) {
        std::vector<float> y(8, static_cast<float>(k));
        ASSERT_EQ(Add(home_ / ("t" + std::to_string(k) + ".dat"), x, y, ("T" + std::to_string(k)).c_str()), 1);
    }
    EXPECT_EQ(Add(home_ / "eleventh.dat", x, std::vector<float>(8, 1.0f), "full"), 0);
    EXPECT_EQ(TargetCount(), kMaxTargets);

    float trace[8] = {};
    char name[256] = "untouched";
    char file[256] = "untouched";
    EXPECT_EQ(GetBasisTarget(3, trace, name, file), kMaxTargets);
    EXPECT_EQ(trace[7], 3.0f);
    EXPECT_STREQ(name, "T3");
    EXPECT_EQ(std::string(file), home_ / "t3.dat");

    EXPECT_EQ(DeleteTraceFromBasis(-1), 0);
    EXPECT_EQ(DeleteTraceFromBasis(kMaxTargets), 0);
    EXPECT_EQ(DeleteTraceFromBasis(3), 1);
    EXPECT_EQ(TargetCount(), kMaxTargets - 1);
    EXPECT_EQ(GetBasisTarget(3, trace, name, nullptr), kMaxTargets - 1);
    EXPECT_STREQ(name, "T4");
    EXPECT_EQ(trace[0], 4.0f);
    EXPECT_EQ(NameOf(8), "T9");

    // Indexes outside the targets copy nothing.
    std::strcpy(name, "untouched");
    EXPECT_EQ(GetBasisTarget(-1, trace, name, file), kMaxTargets - 1);
    EXPECT_EQ(GetBasisTarget(9, trace, name, file), kMaxTargets - 1);
    EXPECT_STREQ(name, "untouched");

    while (TargetCount() > 0) ASSERT_EQ(DeleteTraceFromBasis(0), 1);
    EXPECT_EQ(DeleteTraceFromBasis(0), 0);
}

TEST_F(RexidExports, RefusesTargetsThatDoNotFit) {
    const std::vector<float> x = Axis(8);
    ASSERT_EQ(Add(home_ / "a.dat", x, std::vector<float>(8, 1.0f), "A"), 1);
    EXPECT_EQ(Add(home_ / "short.dat", Axis(7), std::vector<float>(7, 1.0f), "short"), 0);
    EXPECT_EQ(AddTraceToBasis((home_ / "none.dat").c_str(), "none"), 0);
    EXPECT_EQ(AddTraceToBasis(nullptr, "none"), 0);
    WriteTextFile(home_ / "empty.dat", "");
    EXPECT_EQ(AddTraceToBasis((home_ / "empty.dat").c_str(), "empty"), 0);
    EXPECT_EQ(TargetCount(), 1);

    // A long name is cut to the caller's 256-character buffer; a path that would be cut is refused.
    const std::string longName(400, 'n');
    ASSERT_EQ(Add(home_ / "b.dat", x, std::vector<float>(8, 2.0f), longName.c_str()), 1);
    EXPECT_EQ(NameOf(1), std::string(255, 'n'));
    const std::string longPath = "/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                                 std::string(100, 'f') + ".dat";
    EXPECT_EQ(AddTraceToBasis(longPath.c_str(), "C"), 0);
    EXPECT_EQ(TargetCount(), 2);
}

TEST_F(RexidExports, FirstTargetSetsTheAxis) {
    const std::vector<float> x = Axis(12);
    ASSERT_EQ(Add(home_ / "a.dat", x, std::vector<float>(12, 1.0f), "A"), 1);
    std::vector<float> axis(kMaxPoints);
    int count = 0;
    GetBasisSettings(axis.data(), &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(axis[11], x[11]);
    // Later targets keep the axis: one of another length or on other wavelengths is refused, one on it taken.
    ASSERT_EQ(Add(home_ / "b.dat", Axis(24), std::vector<float>(24, 2.0f), "B"), 0);
    std::vector<float> other(x);
    for (float& v : other) v += 500.0f;
    ASSERT_EQ(Add(home_ / "c.dat", other, std::vector<float>(12, 2.0f), "C"), 0);
    other = x;
    other[11] = 900.0f;
    ASSERT_EQ(Add(home_ / "d.dat", other, std::vector<float>(12, 2.0f), "D"), 0);
    ASSERT_EQ(Add(home_ / "e.dat", x, std::vector<float>(12, 2.0f), "E"), 1);
    GetBasisSettings(axis.data(), &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(axis[0], 400.0f);
    EXPECT_EQ(TargetCount(), 2);
}

// A basis is loaded as its files hold it or not at all: a target file cut in its last row, holding a value
// that is no number or standing on another axis than the first target, and a setting that holds no number,
// refuse the load with "Basis Error" naming the file; the live basis stays. The whole basis beside them
// loads.
TEST_F(RexidExports, ALoadNamesTheFileItCannotTakeAsWritten) {
    const std::string settings =
        "[Basis]\r\nTitle=T\r\nWavelenMin=400\r\nWavelenMax=402\r\nGain=0\r\n"
        "Criteria=0\r\nSignalMin=0\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\n"
        "convNumPts=25\r\n";
    const std::string targets =
        "[Target0]\r\nFilename=a.dat\r\nName=A\r\n[Target1]\r\nFilename=b.dat\r\nName=B\r\n";
    const std::string whole = "400\t1\t\r\n401\t2\t\r\n402\t3\t\r\n";
    const struct {
        const char* what;
        std::string basis, second;
        std::string why;  // empty: loads
    } cases[] = {
        {"whole", settings + targets, whole, ""},
        {"second target cut in its last row", settings + targets, "400\t1\t\r\n401\t2\t\r\n402\t3",
         "/lab/b.dat ends in the middle of line 3: the file is cut"},
        {"second target a row short", settings + targets, "400\t1\t\r\n401\t\r\n402\t3\t\r\n",
         "/lab/b.dat holds no pair of numbers at line 2"},
        {"second target a value nan", settings + targets, "400\t1\t\r\n401\tnan\t\r\n402\t3\t\r\n",
         "/lab/b.dat holds no pair of numbers at line 2"},
        {"second target on another axis", settings + targets, "900\t1\t\r\n950\t2\t\r\n1000\t3\t\r\n",
         "/lab/b.dat stands on another axis than the basis: its point 1 is at 900, the basis's at 400."},
        {"a setting nan",
         settings.substr(0, settings.find("NoiseMax")) +
             "NoiseMax=nan\r\nSavitskyMethod=-1\r\n"
             "convNumPts=25\r\n" +
             targets,
         whole, "/lab/set.bas: [Basis] NoiseMax holds \"nan\", which is no number"},
        {"a setting a word",
         settings.substr(0, settings.find("Gain")) +
             "Gain=high\r\nCriteria=0\r\n"
             "SignalMin=0\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\nconvNumPts=25\r\n" +
             targets,
         whole, "/lab/set.bas: [Basis] Gain holds \"high\", which is no whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompt prompts;
        BasisSettings(nullptr, 0, 1, 2, 3, 0, 0, 0, 0, -1, 0);
        while (TargetCount() > 0) DeleteTraceFromBasis(0);
        WriteTextFile(home_ / "lab/set.bas", c.basis);
        WriteTextFile(home_ / "lab/a.dat", whole);
        WriteTextFile(home_ / "lab/b.dat", c.second);
        if (c.why.empty()) {
            EXPECT_EQ(LoadBasis((home_ / "lab/set.bas").c_str()), 1);
            EXPECT_EQ(TargetCount(), 2);
            continue;
        }
        // The file named in full, then why.
        const size_t named = c.why.find_first_of(" :");
        prompts.ExpectMessage("Basis Error\r\n" + plat::ResolvePath(home_ / c.why.substr(1, named - 1)) +
                              c.why.substr(named));
        EXPECT_EQ(LoadBasis((home_ / "lab/set.bas").c_str()), 0);
        prompts.VerifyAllShown();
        int gain = 0;
        GetBasisSettings(nullptr, nullptr, nullptr, nullptr, &gain, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        EXPECT_EQ(gain, 3) << "the live basis stays";
        EXPECT_EQ(TargetCount(), 0);
    }
}

// A basis built from its targets has no window until the user sets one: the first target's axis becomes the
// window unless the window set before holds a point of it. Later targets never change it.
TEST_F(RexidExports, FirstTargetOpensAWindowThatHoldsNoneOfItsAxis) {
    struct Case {
        const char* what;
        float setMin, setMax;  // both 0: never set
        float min, max;
    };
    const Case cases[] = {
        {"never set", 0.0f, 0.0f, 400.0f, 402.75f},
        {"set below the axis", 100.0f, 200.0f, 400.0f, 402.75f},
        {"set inside the axis", 401.0f, 402.0f, 401.0f, 402.0f},
        {"set around one point", 400.5f, 400.5f, 400.5f, 400.5f},
    };
    const std::vector<float> x = Axis(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (TargetCount() > 0) ASSERT_EQ(DeleteTraceFromBasis(0), 1);
        BasisSettings(nullptr, 0, c.setMin, c.setMax, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0);
        ASSERT_EQ(Add(home_ / "a.dat", x, Band(12, 3, 2), "A"), 1);
        ASSERT_EQ(Add(home_ / "b.dat", Axis(12), Band(12, 8, 2), "B"), 1);
        float wmin = -1, wmax = -1;
        GetBasisSettings(nullptr, nullptr, &wmin, &wmax, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
        EXPECT_EQ(wmin, c.min);
        EXPECT_EQ(wmax, c.max);
    }
    // Each target is told from the other over that window.
    BasisSettings(nullptr, 0, 0.0f, 0.0f, 0, 0, 0.0f, 0.0f, 1.0f, -1, 0);
    while (TargetCount() > 0) ASSERT_EQ(DeleteTraceFromBasis(0), 1);
    ASSERT_EQ(Add(home_ / "a.dat", x, Band(12, 3, 2), "A"), 1);
    ASSERT_EQ(Add(home_ / "b.dat", x, Band(12, 8, 2), "B"), 1);
    EXPECT_EQ(FindMatch(Band(12, 8, 2).data(), 12, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(RexidExports, SettingsAreStoredAndReturned) {
    ASSERT_EQ(Add(home_ / "a.dat", Axis(8), std::vector<float>(8, 5.0f), "A"), 1);
    EXPECT_EQ(BasisSettings(nullptr, 0, 410.0f, 420.0f, 2, 1, 50.0f, 7.5f, 10.0f, 3, 25), 1);
    float wmin = 0, wmax = 0, signalMin = 0, spare = 0, noiseMax = 0;
    int gain = 0, criteria = 0, method = 0, points = 0, count = -5;
    EXPECT_EQ(GetBasisSettings(nullptr, &count, &wmin, &wmax, &gain, &criteria, &signalMin, &spare, &noiseMax,
                               &method, &points),
              1);
    EXPECT_EQ(count, -5);  // written only with an axis
    EXPECT_EQ(wmin, 410.0f);
    EXPECT_EQ(wmax, 420.0f);
    EXPECT_EQ(gain, 2);
    EXPECT_EQ(criteria, 1);
    EXPECT_EQ(signalMin, 50.0f);
    EXPECT_EQ(spare, 7.5f);
    EXPECT_EQ(noiseMax, 10.0f);
    EXPECT_EQ(method, 3);
    EXPECT_EQ(points, 25);

    // A new axis resets every target trace to 0.001 and keeps the targets.
    const std::vector<float> axis = Axis(20);
    EXPECT_EQ(BasisSettings(axis.data(), 20, 1, 2, 0, 0, 0, 0, 0, -1, 0), 1);
    std::vector<float> trace(20);
    GetBasisTarget(0, trace.data(), nullptr, nullptr);
    EXPECT_EQ(trace[19], 0.001f);
    EXPECT_EQ(NameOf(0), "A");
    GetBasisSettings(nullptr, &count, &wmin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(wmin, 1.0f);

    // Point counts that do not fit the basis change nothing.
    std::vector<float> big(kMaxPoints + 1, 1.0f);
    for (int bad : {0, -1, kMaxPoints + 1}) {
        EXPECT_EQ(BasisSettings(big.data(), bad, 99, 99, 0, 0, 0, 0, 0, 0, 0), -1) << bad;
    }
    std::vector<float> back(kMaxPoints);
    GetBasisSettings(back.data(), &count, &wmin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(wmin, 1.0f);
    EXPECT_EQ(BasisSettings(big.data(), kMaxPoints, 0, 1, 0, 0, 0, 0, 0, 0, 0), 1);
}

TEST_F(RexidExports, MatchesAMixtureToItsTarget) {
    constexpr int kPoints = 4096;
    const std::vector<float> x = Axis(kPoints);
    std::vector<std::vector<float>> targets;
    for (int k = 0; k < 6; ++k) {
        targets.push_back(Band(kPoints, 300.0 + 600.0 * k, 60.0 + 10.0 * k));
        ASSERT_EQ(Add(home_ / ("t" + std::to_string(k) + ".dat"), x, targets.back(), "T"), 1);
    }
    ASSERT_EQ(BasisSettings(nullptr, 0, x.front(), x.back(), 0, 0, 50.0f, 0.0f, 1000.0f, -1, 0), 6);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    std::vector<float> measured(kPoints);
    for (int j = 0; j < kPoints; ++j) {
        measured[j] = 0.65f * targets[4][j] + 0.03f * targets[2][j] + noise(random);
    }
    float gain = 0, error = 0, ratio = 0, errorOfRatio = 0;
    EXPECT_EQ(FindMatch(measured.data(), kPoints, &gain, &error, &ratio, &errorOfRatio), 4);
    EXPECT_NEAR(gain, 0.65f, 0.01f);
    EXPECT_GT(error, 0.0f);
    EXPECT_FLOAT_EQ(ratio, gain / error);
    EXPECT_EQ(errorOfRatio, error);
    // Null outs are allowed.
    EXPECT_EQ(FindMatch(measured.data(), kPoints, nullptr, nullptr, nullptr, nullptr), 4);

    // Asking for more gain than the mixture has leaves no acceptable target.
    BasisSettings(nullptr, 0, x.front(), x.back(), 0, 0, 70.0f, 0.0f, 1000.0f, -1, 0);
    EXPECT_EQ(FindMatch(measured.data(), kPoints, &gain, nullptr, nullptr, nullptr), -1);
    EXPECT_NEAR(gain, 0.65f, 0.01f);

    // A trace of another length is no match and leaves the outs alone.
    gain = error = ratio = errorOfRatio = -7.0f;
    EXPECT_EQ(FindMatch(measured.data(), kPoints - 1, &gain, &error, &ratio, &errorOfRatio), -1);
    EXPECT_EQ(FindMatch(nullptr, kPoints, &gain, &error, &ratio, &errorOfRatio), -1);
    EXPECT_EQ(gain, -7.0f);
    EXPECT_EQ(error, -7.0f);
    EXPECT_EQ(ratio, -7.0f);
    EXPECT_EQ(errorOfRatio, -7.0f);

    // A stored target itself is a perfect match and wins under the default criterion.
    BasisSettings(nullptr, 0, x.front(), x.back(), 1, 0, 50.0f, 0.0f, 10.0f, -1, 0);
    std::vector<float> stored(kPoints);
    GetBasisTarget(2, stored.data(), nullptr, nullptr);
    EXPECT_EQ(FindMatch(stored.data(), kPoints, &gain, &error, &ratio, nullptr), 2);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(error, 0.0f);
    EXPECT_TRUE(std::isinf(ratio));
}

// A raw scan carries the detector's dark level: the fit's offset runs to hundreds of counts. The target
// chosen, and the error it reports, are those of an ordinary least-squares fit of the trace to each target.
TEST_F(RexidExports, RawCountsMatchTheTargetAnIndependentFitPrefers) {
    constexpr int kPoints = 2048;
    const std::vector<float> x = Axis(kPoints);
    const std::vector<float> wide = Band(kPoints, 900.0, 500.0);
    const std::vector<float> narrow = Band(kPoints, 1000.0, 120.0);
    // A weak trace: its fit of any bright trace needs a large gain.
    std::vector<float> faint = Band(kPoints, 1300.0, 300.0);
    for (float& v : faint) v *= 0.05f;
    ASSERT_EQ(Add(home_ / "wide.dat", x, wide, "wide"), 1);
    ASSERT_EQ(Add(home_ / "narrow.dat", x, narrow, "narrow"), 1);
    ASSERT_EQ(Add(home_ / "faint.dat", x, faint, "faint"), 1);
    auto residual = [](const std::vector<float>& y, const std::vector<float>& t) {
        return LeastSquaresResidual(y.data(), t.data(), kPoints);
    };
    struct Case {
        const char* what;
        float darkLevel;
        int criteria;
        const std::vector<float>& shape;
        int expected;
    };
    const Case cases[] = {
        {"narrow over a dark level, ratio", 1200.0f, 0, narrow, 1},
        {"narrow over a dark level, lower error", 1200.0f, 1, narrow, 1},
        {"wide over a dark level, ratio", 1200.0f, 0, wide, 0},
        {"wide over a dark level, lower error", 1200.0f, 1, wide, 0},
        {"narrow without a dark level", 0.0f, 1, narrow, 1},
    };
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(BasisSettings(nullptr, 0, x.front(), x.back(), 0, c.criteria, 10.0f, 0.0f, 1e6f, -1, 0), 3);
        std::vector<float> measured(kPoints);
        for (int j = 0; j < kPoints; ++j) measured[j] = c.darkLevel + 3.0f * c.shape[j] + noise(random);
        for (const std::vector<float>* other : {&wide, &narrow, static_cast<const std::vector<float>*>(&faint)}) {
            if (other != &c.shape) {
                ASSERT_LT(residual(measured, c.shape), residual(measured, *other));
            }
        }
        float gain = 0, error = 0;
        EXPECT_EQ(FindMatch(measured.data(), kPoints, &gain, &error, nullptr, nullptr), c.expected);
        EXPECT_NEAR(gain, 3.0f, 0.05f);
        EXPECT_NEAR(error, residual(measured, c.shape), 0.01 * residual(measured, c.shape));
    }
}

TEST_F(RexidExports, SaveLoadSaveRoundTrips) {
    ScriptedPrompt prompts;
    const std::vector<float> x = Axis(64);
    ASSERT_EQ(Add(home_ / "src/a.dat", x, Band(64, 10, 5), "Alpha"), 1);
    ASSERT_EQ(Add(home_ / "src/b.dat", x, Band(64, 40, 8), "Beta"), 1);
    BasisSettings(nullptr, 0, 401.0f, 410.0f, 1, 1, 40.0f, 3.0f, 8.0f, 2, 17);
    const std::string basisFile = home_ / "lab/set.bas";
    // A save makes no folder: the user's is there.
    std::filesystem::create_directories(home_ / "lab");
    EXPECT_EQ(SaveBasis(basisFile.c_str()), 2);
    const std::string firstTrace = ReadTextFile(home_ / "lab/b.dat");

    // Fewer than ten targets: the installed fallback beside the library answers for the others.
    while (TargetCount() > 0) DeleteTraceFromBasis(0);
    ASSERT_EQ(LoadBasis(basisFile.c_str()), 1);
    EXPECT_EQ(TargetCount(), 2);
    EXPECT_EQ(NameOf(1), "Beta");
    char file[256] = {};
    GetBasisTarget(0, nullptr, nullptr, file);
    EXPECT_EQ(std::string(file), home_ / "lab/a.dat");
    float wmax = 0, signalMin = 0, noiseMax = 0;
    int gain = 0, criteria = 0, method = 0, points = 0;
    GetBasisSettings(nullptr, nullptr, nullptr, &wmax, &gain, &criteria, &signalMin, nullptr, &noiseMax, &method,
                     &points);
    EXPECT_EQ(wmax, 410.0f);
    EXPECT_EQ(gain, 1);
    EXPECT_EQ(criteria, 1);
    EXPECT_EQ(signalMin, 40.0f);
    EXPECT_EQ(noiseMax, 8.0f);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(points, 17);

    prompts.ExpectMessage("Replace existing file", plat::IDYES).ExpectMessage("Replace existing file", plat::IDYES);
    EXPECT_EQ(SaveBasis(basisFile.c_str()), 2);
    prompts.VerifyAllShown();
    EXPECT_EQ(ReadTextFile(home_ / "lab/b.dat"), firstTrace);
}

// The REXID_* interface is for programs outside the suite: one started from any folder finds the fallback
// entries from the library, so the basis of two targets the library saved loads without asking about the
// targets it does not have (it asked "Section: Target2 Entry: Filename Not found Continue ?", and No failed
// the load). This test program, copied out of the suite's bin/ folder, runs the round trip above there.
TEST_F(RexidExports, AProgramElsewhereLoadsABasisOfFewTargetsWithoutAQuestion) {
    if (std::getenv("REXID_COPY_ELSEWHERE")) GTEST_SKIP() << "the copy runs the round trip only";
    namespace fs = std::filesystem;
    const std::string program = home_ / "elsewhere/program", log = home_ / "elsewhere/log";
    fs::create_directories(fs::path(program).parent_path());
    ASSERT_TRUE(fs::copy_file(fs::read_symlink("/proc/self/exe"), program));
    const std::string command = "REXID_COPY_ELSEWHERE=1 '" + program +
                                "' --gtest_filter=RexidExports.SaveLoadSaveRoundTrips > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadTextFile(log);
    EXPECT_NE(ReadTextFile(log).find("[  PASSED  ] 1 test"), std::string::npos) << ReadTextFile(log);
}

// Two targets added from files of one name in two folders, saved in every order into a third folder and
// beside either user's file, whatever the answer to a question: the user's files stay as they were and no
// question ever names one of them; each target's file named in the basis holds its data.
TEST_F(RexidExports, SavesInAnyOrderKeepTheFilesTheTargetsCameFrom) {
    constexpr int kPoints = 16;
    const std::vector<float> x = Axis(kPoints);
    auto yColumn = [](const std::string& file) {
        std::vector<float> y;
        std::istringstream lines(ReadTextFile(file));
        float a = 0, b = 0;
        for (std::string line; std::getline(lines, line);)
            if (std::sscanf(line.c_str(), "%f %f", &a, &b) == 2) y.push_back(b);
        return y;
    };
    const char* folders[] = {"lab", "b", "c"};
    int run = 0;
    for (int answer : {plat::IDYES, plat::IDNO}) {
        for (const char* first : folders) {
            for (const char* second : folders) {
                for (const char* third : folders) {
                    const std::string root = home_ / ("run" + std::to_string(run++));
                    SCOPED_TRACE(root + ": " + first + ", " + second + ", " + third +
                                 (answer == plat::IDYES ? ", Yes" : ", No"));
                    while (TargetCount() > 0) DeleteTraceFromBasis(0);
                    const std::string userC = root + "/c/sample.dat", userB = root + "/b/sample.dat";
                    std::filesystem::create_directories(root + "/lab");
                    ASSERT_EQ(Add(userC, x, Band(kPoints, 4, 2), "c"), 1);
                    ASSERT_EQ(Add(userB, x, Band(kPoints, 11, 3), "b"), 1);
                    const std::string keptC = ReadTextFile(userC), keptB = ReadTextFile(userB);
                    std::vector<std::vector<float>> data(2, std::vector<float>(kPoints));
                    for (int k = 0; k < 2; ++k) GetBasisTarget(k, data[k].data(), nullptr, nullptr);
                    for (const char* folder : {first, second, third}) {
                        ScriptedPrompt prompts;
                        prompts.AnswerAllMessages(answer);
                        const std::string basisFile = root + "/" + folder + "/set.bas";
                        ASSERT_EQ(SaveBasis(basisFile.c_str()), 2);
                        for (const auto& seen : prompts.Seen()) {
                            EXPECT_EQ(seen.text.find(userB), std::string::npos) << seen.text;
                            EXPECT_EQ(seen.text.find(userC), std::string::npos) << seen.text;
                        }
                        EXPECT_EQ(ReadTextFile(userC), keptC);
                        EXPECT_EQ(ReadTextFile(userB), keptB);
                        // Answered No, a file kept holds what an earlier save of the same target wrote.
                        for (int k = 0; k < 2; ++k) {
                            const std::string name =
                                std::filesystem::path(
                                    plat::ReadProfileValue(basisFile, "Target" + std::to_string(k), "Filename")
                                        .value_or(""))
                                    .filename()
                                    .string();
                            EXPECT_EQ(yColumn(root + "/" + folder + "/" + name), data[k]) << folder << " " << k;
                        }
                    }
                }
            }
        }
    }
}

// Save Basis walked through the rule of the user's files: the basis file, and a target's trace file written
// beside it under the name of the file the target came from. A file it cannot write is named to the user.
TEST_F(RexidExports, SaveBasisKeepsTheUsersFileRule) {
    const std::vector<float> x = Axis(16);
    ScriptedPrompt quiet;
    ASSERT_EQ(Add(home_ / "src/sample.dat", x, Band(16, 4, 2), "sample"), 1);
    // The save edits the basis it finds: the user's file holds an older basis.
    plat::testing::ExpectRewriterRule(
        "Save Basis, basis file",
        plat::testing::NamedIfNotWritten([&](const std::string& path) { SaveBasis(path.c_str()); }),
        "[Basis]\r\nTitle=an older basis\r\n", ".bas");
    // A target's name is as long as the library's texts: the target is added by its bare name.
    const std::filesystem::path start = std::filesystem::current_path();
    int sources = 0;
    plat::testing::ExpectWriterRule(
        "Save Basis, trace file", plat::testing::NamedIfNotWritten([&](const std::string& path) {
            while (TargetCount() > 0) DeleteTraceFromBasis(0);
            const std::string folder = home_ / ("src" + std::to_string(sources++));
            std::filesystem::create_directories(folder);
            std::filesystem::current_path(folder);
            const int added =
                Add(std::filesystem::path(path).filename().string(), x, Band(16, 11, 3), "trace");
            std::filesystem::current_path(start);
            ASSERT_EQ(added, 1);
            SaveBasis((std::filesystem::path(path).parent_path() / "set.bas").c_str());
        }));
}

// A basis and the trace files of its targets land as one set, through REXID_SaveBasis run as a user who may
// not write what the user protected: all of them, or none and one message naming the file that could not be
// written. A basis the user protected is refused before anything is asked. In a folder that takes no new file
// a writable basis is still written (the rule of the user's files), and the trace file it could not make
// there is named.
TEST_F(RexidExports, SaveBasisLandsWithItsTraceFilesAsOneSet) {
    namespace fs = std::filesystem;
    const std::vector<float> x = Axis(16);
    {
        ScriptedPrompt quiet;
        ASSERT_EQ(Add(home_ / "src/a.dat", x, Band(16, 4, 2), "a"), 1);
        ASSERT_EQ(Add(home_ / "src/b.dat", x, Band(16, 11, 3), "b"), 1);
    }
    const std::string old = "[Basis]\r\nTitle=the user's own\r\n";
    enum Expect { Written, Kept, BasisOnly };
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> make;  // the folder's files before the save
        Expect expect;
        const char* named;  // the file the one message names ("" = no message)
        bool asked;         // a question about a trace file comes before the outcome
    };
    const auto put = [&](const std::string& path, mode_t mode) {
        WriteTextFile(path, old);
        chmod(path.c_str(), mode);
    };
    const Case cases[] = {
        {"a protected basis with its trace files",
         [&](const std::string& d) {
             put(d + "/set.bas", 0444);
             put(d + "/a.dat", 0644);
             put(d + "/b.dat", 0644);
         },
         Kept, "set.bas", false},
        {"a protected basis whose trace files are new",
         [&](const std::string& d) { put(d + "/set.bas", 0444); }, Kept, "set.bas", false},
        {"a protected trace file beside a writable basis",
         [&](const std::string& d) {
             put(d + "/set.bas", 0644);
             put(d + "/a.dat", 0644);
             put(d + "/b.dat", 0444);
         },
         Kept, "b.dat", true},
        {"a writable basis and its trace files",
         [&](const std::string& d) {
             put(d + "/set.bas", 0644);
             put(d + "/a.dat", 0644);
             put(d + "/b.dat", 0644);
         },
         Written, "", true},
        {"a new basis and new trace files", [](const std::string&) {}, Written, "", false},
        {"a writable basis in a folder that takes no new file",
         [&](const std::string& d) {
             put(d + "/set.bas", 0644);
             chmod(d.c_str(), 0555);
         },
         BasisOnly, "a.dat", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = home_ / ("set" + std::to_string(index++));
        fs::create_directories(dir);
        c.make(dir);
        const std::string basis = dir + "/set.bas";
        std::map<std::string, std::string> before;
        for (const char* f : {"set.bas", "a.dat", "b.dat"})
            if (fs::exists(dir + "/" + f)) before[f] = ReadTextFile(dir + "/" + f);
        ScriptedPrompt said;
        said.AnswerAllMessages(plat::IDYES);
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            EXPECT_EQ(SaveBasis(basis.c_str()), 2);
        }
        chmod(dir.c_str(), 0755);
        std::vector<std::string> questions, failures;
        for (const auto& m : said.Seen())
            ((m.type & 0xF) == plat::MB_YESNO ? questions : failures).push_back(m.text);
        EXPECT_EQ(!questions.empty(), c.asked) << (questions.empty() ? "" : questions.front());
        if (*c.named) {
            ASSERT_EQ(failures.size(), 1u) << "not one message";
            EXPECT_NE(failures[0].find(dir + "/" + c.named + ": "), std::string::npos) << failures[0];
        } else {
            EXPECT_TRUE(failures.empty()) << failures.front();
        }
        for (const char* f : {"set.bas", "a.dat", "b.dat"}) {
            const std::string path = dir + "/" + f;
            const bool written =
                c.expect == Written || (c.expect == BasisOnly && std::string(f) == "set.bas");
            if (written) {
                ASSERT_TRUE(fs::exists(path)) << f;
                EXPECT_NE(ReadTextFile(path), old) << f << " was not written";
            } else if (before.count(f)) {
                EXPECT_EQ(ReadTextFile(path), before[f]) << f << " was written";
            } else {
                EXPECT_FALSE(fs::exists(path)) << f << " was made";
            }
        }
        // A set written whole loads as the basis it is, both targets from their own trace files.
        if (c.expect == Written) {
            ScriptedPrompt quiet;
            EXPECT_EQ(LoadBasis(basis.c_str()), 1);
            EXPECT_EQ(TargetCount(), 2);
        }
    }
}

TEST_F(RexidExports, FailedLoadLeavesTheLiveBasis) {
    ScriptedPrompt prompts;
    ASSERT_EQ(Add(home_ / "a.dat", Axis(8), std::vector<float>(8, 1.0f), "Live"), 1);
    EXPECT_EQ(LoadBasis((home_ / "none.bas").c_str()), 0);
    EXPECT_EQ(LoadBasis(nullptr), 0);
    WriteTextFile(home_ / "lab/set.bas", "[Basis]\r\nTitle=T\r\nWavelenMin=1\r\nWavelenMax=2\r\nGain=0\r\n"
                                         "Criteria=0\r\nSignalMin=0\r\nNoiseMax=0\r\nSavitskyMethod=0\r\n"
                                         "convNumPts=0\r\n[Target0]\r\nFilename=gone.dat\r\nName=Gone\r\n");
    prompts.ExpectMessage("gone.dat not found.");
    EXPECT_EQ(LoadBasis((home_ / "lab/set.bas").c_str()), 0);
    prompts.VerifyAllShown();
    EXPECT_EQ(TargetCount(), 1);
    EXPECT_EQ(NameOf(0), "Live");
}

TEST_F(RexidExports, MissingEntryIsAskedOnceForEachOfTheTwoLoads) {
    ScriptedPrompt prompts;
    WriteTextFile(home_ / "lab/set.bas", "[Basis]\r\nTitle=T\r\nWavelenMin=1\r\nWavelenMax=2\r\n"
                                         "Criteria=0\r\nSignalMin=0\r\nNoiseMax=0\r\nSavitskyMethod=0\r\n"
                                         "convNumPts=0\r\n");
    prompts.ExpectMessage("Entry: Gain", plat::IDYES).ExpectMessage("Entry: Gain", plat::IDYES);
    EXPECT_EQ(LoadBasis((home_ / "lab/set.bas").c_str()), 1);
    prompts.VerifyAllShown();

    // No on the first question stops before the live basis is touched.
    BasisSettings(nullptr, 0, 5, 6, 2, 0, 0, 0, 0, 0, 0);
    prompts.ExpectMessage("Entry: Gain", plat::IDNO);
    EXPECT_EQ(LoadBasis((home_ / "lab/set.bas").c_str()), 0);
    prompts.VerifyAllShown();
    int gain = 0;
    GetBasisSettings(nullptr, nullptr, nullptr, nullptr, &gain, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gain, 2);
}

}  // namespace
