#include "AmplitudeLinearization.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "AmpCalSetFiles.h"
#include "AmpCalSynthetic.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"

namespace {

using amplin::CoefficientGroup;

// What the driver was handed.
struct Handed {
    int calls = 0;
    CoefficientGroup even{}, odd{};
    int evenModel = -1, oddModel = -1;
    std::string evenName, oddName;
} g_handed;

void CaptureAmpCalVars(double* even, int* evenModel, char* evenName, double* odd, int* oddModel,
                       char* oddName) {
    ++g_handed.calls;
    std::copy_n(even, amplin::kCoefficients, g_handed.even.begin());
    std::copy_n(odd, amplin::kCoefficients, g_handed.odd.begin());
    g_handed.evenModel = *evenModel;
    g_handed.oddModel = *oddModel;
    g_handed.evenName = evenName;
    g_handed.oddName = oddName;
}

class RecordingView : public AmpLinView {
  public:
    int unit = 0;
    int unitChanges = 0;
    int edits = 0;
    std::vector<double> reviewedX, reviewedY;  // the rows of the last review
    std::vector<std::vector<float>> traces;
    int AmplitudeUnit() override { return unit; }
    void SetAmplitudeUnit(int u) override {
        unit = u;
        ++unitChanges;
    }
    void EditLinearizationPoints(std::vector<double>& x, std::vector<double>& y) override {
        ++edits;
        reviewedX = x;
        reviewedY = y;
    }
    void CreateTrace(const std::vector<float>& x, const std::vector<float>& y) override {
        EXPECT_EQ(x.size(), y.size());
        traces.push_back(y);
    }
};

class AmplitudeLinearizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_handed = Handed{};
        driver_.VRN_SetAmpCalVars = &CaptureAmpCalVars;
    }
    // Worst relative error of P(response(e)) against e over the fitted range of the brightest point.
    static double WorstError(const AmplitudeLinearization::Set& s, double (*response)(double)) {
        double worst = 0.0;
        const double top = amptest::Rate(amptest::kPixels - 1) * amptest::kFullTime;
        for (double f = 0.1; f <= 0.9; f += 0.01) {
            const double e = f * top;
            worst =
                std::max(worst, std::fabs(amplin::EvaluateOrder(s.coeffs, s.order, response(e)) / e - 1.0));
        }
        return worst;
    }

    plat::testing::TempHome home_;
    AmpCalDriver driver_;
    RecordingView view_;
};

TEST_F(AmplitudeLinearizationTest, RecoversTheNonlinearityAndHandsItToTheDriver) {
    const std::string start = amptest::WriteSet(home_, 40, false);
    AmplitudeLinearization lin(driver_, view_);
    ASSERT_EQ(lin.Run(start, false), AmplitudeLinearization::Result::Done);

    const auto& even = lin.Even();
    EXPECT_GE(even.order, amplin::kMinOrder);
    EXPECT_LE(even.order, amplin::kMaxOrder);
    EXPECT_LT(WorstError(even, amptest::EvenResponse), 2e-3);
    // Without the separate flag the even set goes to both places.
    ASSERT_EQ(g_handed.calls, 1);
    EXPECT_EQ(g_handed.even, g_handed.odd);
    EXPECT_EQ(g_handed.evenModel, 0);
    EXPECT_EQ(g_handed.oddModel, 0);
    EXPECT_EQ(g_handed.evenName, "High Precision Polynomial Order " + std::to_string(even.order));
    EXPECT_EQ(g_handed.oddName, g_handed.evenName);
    for (int j = 0; j < amplin::kCoefficients; ++j)
        EXPECT_EQ(g_handed.even[size_t(j)], even.coeffs[size_t(j)]) << j;
    EXPECT_EQ(view_.edits, 1);

    // The view is switched to background-subtracted counts and shows a flat check trace at 100.
    EXPECT_EQ(view_.unit, 1);
    EXPECT_EQ(view_.unitChanges, 1);
    ASSERT_EQ(view_.traces.size(), 1u);
    ASSERT_EQ(view_.traces[0].size(), size_t(amptest::kPixels));
    for (float v : view_.traces[0]) EXPECT_NEAR(v, 100.0f, 0.3f);
}

TEST_F(AmplitudeLinearizationTest, EvenAndOddPixelsAreFittedApartWhenAsked) {
    const std::string start = amptest::WriteSet(home_, 40, true);
    view_.unit = 1;
    AmplitudeLinearization lin(driver_, view_);
    ASSERT_EQ(lin.Run(start, true), AmplitudeLinearization::Result::Done);
    EXPECT_LT(WorstError(lin.Even(), amptest::EvenResponse), 2e-3);
    EXPECT_LT(WorstError(lin.Odd(), amptest::OddResponse), 2e-3);
    // The other pixels' polynomial would be plainly wrong: the two sets really differ.
    EXPECT_GT(WorstError(lin.Even(), amptest::OddResponse), 2e-2);
    ASSERT_EQ(g_handed.calls, 1);
    EXPECT_EQ(g_handed.oddName, "High Precision Polynomial Order " + std::to_string(lin.Odd().order));
    EXPECT_EQ(view_.edits, 2);
    EXPECT_EQ(view_.unitChanges, 0);  // already in the right unit
    ASSERT_EQ(view_.traces.size(), 1u);
    for (float v : view_.traces[0]) EXPECT_NEAR(v, 100.0f, 0.3f);
}

TEST_F(AmplitudeLinearizationTest, CoefficientLogListsTheRankedOrdersChosenFirst) {
    const std::string start = amptest::WriteSet(home_, 40, false);
    AmplitudeLinearization lin(driver_, view_);
    ASSERT_EQ(lin.Run(start, false), AmplitudeLinearization::Result::Done);
    const std::string log = plat::testing::ReadTextFile(home_ / "cal/set_coeff.log");
    const std::string eqn = "Eqn=High Precision Polynomial Order " + std::to_string(lin.Even().order) + "\n";
    EXPECT_EQ(log.rfind("[EvenCoeffs]\nFPScaler=1\n" + eqn, 0), 0u) << log.substr(0, 200);
    EXPECT_NE(log.find("[OddCoeffs]\nFPScaler=1\n" + eqn), std::string::npos);
    // One block pair per ranked order; without the separate flag both halves of a pair are identical.
    size_t blocks = 0;
    for (size_t at = log.find("[EvenCoeffs]"); at != std::string::npos;
         at = log.find("[EvenCoeffs]", at + 1)) {
        const size_t odd = log.find("[OddCoeffs]", at);
        const size_t end = log.find("\n\n\n", odd);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(log.substr(at + 12, odd - at - 12), log.substr(odd + 11, odd - at - 12));
        ++blocks;
    }
    EXPECT_EQ(blocks, lin.Even().ranked.size());
    EXPECT_NE(log.find(plat::CrtFormat("a=%.16g\n", lin.Even().coeffs[0])), std::string::npos);
    EXPECT_NE(log.find("\n\n\nAvgRes="), std::string::npos);
    EXPECT_NE(log.find("\nTrendRes="), std::string::npos);
}

// The coefficient log is the procedure's own file: replaced without a question, and one it cannot write is
// said naming it while the calibration still reaches the driver.
TEST_F(AmplitudeLinearizationTest, ACoefficientLogThatCannotBeWrittenIsSaid) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        const char* old;  // the log before the run (null: none)
        bool protectedLog;
    } cases[] = {
        {"no log yet", nullptr, false},
        {"an earlier log is replaced", "earlier log\n", false},
        {"a protected log is said", "earlier log\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        const std::string start = amptest::WriteSet(home, 40, false);
        const std::string log = plat::ResolvePath(AmpCalSetBase(start) + "_coeff.log");
        if (c.old) plat::testing::WriteTextFile(log, c.old);
        if (c.protectedLog) chmod(log.c_str(), 0444);
        g_handed = Handed{};
        RecordingView view;
        plat::testing::ScriptedPrompt prompts;
        if (c.protectedLog) prompts.ExpectMessage("Unable to save " + log + ": Permission denied.");
        AmplitudeLinearization::Result result;
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            AmplitudeLinearization lin(driver_, view);
            result = lin.Run(start, false);
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(result, AmplitudeLinearization::Result::Done);
        EXPECT_EQ(g_handed.calls, 1);
        const std::string now = plat::testing::ReadTextFile(log);
        if (c.protectedLog) {
            EXPECT_EQ(now, c.old);
            ASSERT_EQ(prompts.Seen().size(), 1u);
            EXPECT_EQ(prompts.Seen()[0].caption, "Save Linear Amplitude Cal Data");
        } else {
            EXPECT_EQ(now.rfind("[EvenCoeffs]\n", 0), 0u) << now.substr(0, 100);
            EXPECT_TRUE(prompts.Seen().empty());
        }
    }
}

// Sets the procedure must refuse, and how.
struct BadSet {
    const char* what;
    std::function<void(const std::string& base)> spoil;
    AmplitudeLinearization::Result result;
};

TEST_F(AmplitudeLinearizationTest, RefusesIncompleteOrMalformedSets) {
    namespace fs = std::filesystem;
    const BadSet cases[] = {
        {"no level table", [](const std::string& b) { fs::remove(b + ".evn"); },
         AmplitudeLinearization::Result::NoLevelTable},
        {"no numbered files",
         [](const std::string& b) {
             for (int i = 0; i < 80; ++i) fs::remove(b + plat::CrtFormat(".%03d", i));
         },
         AmplitudeLinearization::Result::NoData},
        {"first file without its time",
         [](const std::string& b) {
             plat::testing::WriteTextFile(b + ".000", amptest::SetFile(1.0, false, false));
         },
         AmplitudeLinearization::Result::NoData},
        {"pair of different lengths",
         [](const std::string& b) {
             plat::testing::WriteTextFile(b + ".001",
                                          amptest::SetFile(1.0, true, false, amptest::kPixels - 1));
         },
         AmplitudeLinearization::Result::NoData},
        {"level table that is not numbers",
         [](const std::string& b) { plat::testing::WriteTextFile(b + ".evn", "level\tcounts\nx\ty\n"); },
         AmplitudeLinearization::Result::NoData},
        {"level table of one row",
         [](const std::string& b) { plat::testing::WriteTextFile(b + ".evn", "1000\t1000\t\n"); },
         AmplitudeLinearization::Result::NoData},
    };
    for (const BadSet& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        const std::string start = amptest::WriteSet(home, 10, false);
        c.spoil(AmpCalSetBase(start));
        g_handed = Handed{};
        RecordingView view;
        plat::testing::ScriptedPrompt prompts;
        if (c.result == AmplitudeLinearization::Result::NoData)
            prompts.ExpectMessage("No data could be loaded, linearization cannot continue.");
        AmplitudeLinearization lin(driver_, view);
        EXPECT_EQ(lin.Run(start, false), c.result);
        prompts.VerifyAllShown();
        if (c.result == AmplitudeLinearization::Result::NoData) {
            ASSERT_EQ(prompts.Seen().size(), 1u);
            EXPECT_EQ(prompts.Seen()[0].caption, "error");
            EXPECT_EQ(prompts.Seen()[0].type & plat::MB_ICONMASK, plat::MB_ICONEXCLAMATION);
        }
        // The driver keeps what it had; nothing is logged or shown.
        EXPECT_EQ(g_handed.calls, 0);
        EXPECT_FALSE(fs::exists(AmpCalSetBase(start) + "_coeff.log"));
        EXPECT_TRUE(view.traces.empty());
    }
}

// Level tables no polynomial of order 4 to 21 can stand for: too few different levels to determine one, or
// rows whose fits turn back. The driver is handed nothing and nothing is logged or shown.
TEST_F(AmplitudeLinearizationTest, RefusesFitsTheTableCannotDetermineOrThatTurnBack) {
    auto rows = [](int count, const std::function<std::pair<double, double>(int)>& row) {
        std::string text;
        for (int i = 0; i < count; ++i) text += plat::CrtFormat("%.7g\t%.7g\t\n", row(i).first, row(i).second);
        return text + "0\t0\t\n";  // the last row, which is not used
    };
    const struct {
        const char* what;
        std::string table;
        const char* message;
    } cases[] = {
        // The origin row is a point of the fit, not a level: four levels and it make five points.
        {"four levels", amptest::LevelTable(4, amptest::EvenResponse),
         "The level table holds 4 different levels; a polynomial of order 4 needs at least 5."},
        {"forty rows of two levels and the origin",
         rows(40, [](int i) { return std::pair<double, double>{10000.0 * (i % 3), 10000.0 * (i % 3)}; }),
         "The level table holds 2 different levels; a polynomial of order 4 needs at least 5."},
        {"forty rows of three levels without the origin",
         rows(40, [](int i) { return std::pair<double, double>{10000.0 * (i % 3 + 1), 10000.0 * (i % 3 + 1)}; }),
         "The level table holds 3 different levels; a polynomial of order 4 needs at least 6."},
        {"counts that rise while the exposure falls",
         rows(40,
              [](int i) {
                  const double x = 1500.0 * i;
                  return std::pair<double, double>{x, x < 40000.0 ? x : 80000.0 - x};
              }),
         "No polynomial of order 4 to 21 fitted to the level table rises over the detector's whole range, 0 to "
         "65535 counts, and keeps to its levels' trend above the brightest (its brightest level reads 58500 "
         "counts)."},
        // Straight through its levels, which end at half the range, then bent back by the fit above them: the
        // top of the range would be corrected below the levels.
        {"a fit that turns back above the top level",
         rows(12,
              [](int i) {
                  const double x = 2500.0 * (i + 1);
                  return std::pair<double, double>{x, x * (1.0 + 1.5e-5 * x - 6e-10 * x * x)};
              }),
         "(its brightest level reads 30000 counts)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        const std::string start = amptest::WriteSet(home, 40, false);
        plat::testing::WriteTextFile(AmpCalSetBase(start) + ".evn", c.table);
        g_handed = Handed{};
        RecordingView view;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(c.message);
        AmplitudeLinearization lin(driver_, view);
        EXPECT_EQ(lin.Run(start, false), AmplitudeLinearization::Result::Refused);
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "error");
        EXPECT_EQ(g_handed.calls, 0);
        EXPECT_FALSE(std::filesystem::exists(AmpCalSetBase(start) + "_coeff.log"));
        EXPECT_TRUE(view.traces.empty());
    }
}

// The level table as its writer makes it: the origin row, the levels from the dimmest to the brightest, then
// the "FPScaler=" line. Every level and the origin are fitted; a table without that line loses its last row.
TEST_F(AmplitudeLinearizationTest, EveryLevelOfTheTableIsFittedTheBrightestToo) {
    const double brightest = amptest::Rate(amptest::kPixels - 1) * amptest::kFullTime;
    for (const bool trailer : {true, false}) {
        SCOPED_TRACE(trailer ? "with its FPScaler line" : "without it");
        plat::testing::TempHome home;
        const std::string start = amptest::WriteSet(home, 6, false);
        std::string table = amptest::LevelTable(6, amptest::EvenResponse);
        if (!trailer) table = table.substr(0, table.find("FPScaler=")) + "1\t1\t\n";
        plat::testing::WriteTextFile(AmpCalSetBase(start) + ".evn", table);
        RecordingView view;
        AmplitudeLinearization lin(driver_, view);
        ASSERT_EQ(lin.Run(start, false), AmplitudeLinearization::Result::Done);
        ASSERT_EQ(view.reviewedX.size(), 7u);
        EXPECT_EQ(view.reviewedX.front(), 0.0);
        EXPECT_FLOAT_EQ(float(view.reviewedY.back()), float(brightest));
        EXPECT_FLOAT_EQ(float(view.reviewedX.back()), float(amptest::EvenResponse(brightest)));
        EXPECT_NEAR(amplin::EvaluateOrder(lin.Even().coeffs, lin.Even().order, view.reviewedX.back()) / brightest,
                    1.0, 2e-3);
    }
}

TEST_F(AmplitudeLinearizationTest, PairWithAMissingSecondFileEndsTheSetButKeepsTheDivisor) {
    namespace fs = std::filesystem;
    // Set A: only pair 0 exists. Set B: pair 0 and the first file of pair 1. Both have the same level table.
    const std::string a = amptest::WriteSet(home_, 10, false, "a");
    const std::string b = amptest::WriteSet(home_, 10, false, "b");
    for (int i = 2; i < 20; ++i) fs::remove(AmpCalSetBase(a) + plat::CrtFormat(".%03d", i));
    for (int i = 3; i < 20; ++i) fs::remove(AmpCalSetBase(b) + plat::CrtFormat(".%03d", i));
    AmplitudeLinearization linA(driver_, view_), linB(driver_, view_);
    ASSERT_EQ(linA.Run(a, false), AmplitudeLinearization::Result::Done);
    ASSERT_EQ(linB.Run(b, false), AmplitudeLinearization::Result::Done);
    EXPECT_EQ(linA.Measures().avgRes, linB.Measures().avgRes);
    EXPECT_EQ(linA.Measures().trendRes, linB.Measures().trendRes);
    EXPECT_EQ(linA.Even().order, linB.Even().order);
}

TEST(AmplitudeFit, RescaledCoefficientsReproduceTheData) {
    // y = 3 + 0.5 x + 2e-6 x^2 - 1e-11 x^3 + 4e-17 x^4 over detector counts.
    std::vector<double> x, y;
    for (int i = 0; i <= 50; ++i) {
        const double v = 1300.0 * i;
        x.push_back(v);
        y.push_back(3 + 0.5 * v + 2e-6 * v * v - 1e-11 * v * v * v + 4e-17 * v * v * v * v);
    }
    const CoefficientGroup c = amplin::FitPolynomial(x, y, 4);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(amplin::EvaluatePolynomial(c, x[i]), y[i], 1e-6 * y[i] + 1e-6);
    EXPECT_NEAR(c[1], 0.5, 1e-6);
    for (int j = 5; j < amplin::kCoefficients; ++j) EXPECT_EQ(c[size_t(j)], 0.0);
    // No rows: all zero.
    EXPECT_EQ(amplin::FitPolynomial({}, {}, 7), CoefficientGroup{});
}

TEST(AmplitudeMeasures, WindowAndRingFollowTheirDefinitions) {
    // Twenty rows; the window is rows 2..17. Row 0 is off by 10 % (outside the window), row 5 by 4 %.
    std::vector<double> a(20, 100.0), b(20, 100.0);
    a[0] = 110.0;
    a[5] = 104.0;
    EXPECT_DOUBLE_EQ(amplin::MeanPercentDeviation(a, b), 14.0 / 21.0);
    EXPECT_DOUBLE_EQ(amplin::MaxRelativeDeviation(a, b), 0.04);
    // The ring of ten holds row 5 from row 11 (the tenth value of the window) to row 14: 4 / 10.
    EXPECT_DOUBLE_EQ(amplin::TrendDeviation(a, b), 0.4);
    // A zero second value has no ratio and adds nothing.
    b[7] = 0.0;
    EXPECT_TRUE(std::isfinite(amplin::MeanPercentDeviation(a, b)));
    EXPECT_TRUE(std::isfinite(amplin::MaxRelativeDeviation(a, b)));
}

TEST(AmplitudeRanking, OrderBestOnAllThreeMeasuresComesFirst) {
    amplin::OrderMeasures m;
    for (int order = amplin::kMinOrder; order <= amplin::kMaxOrder; ++order) {
        m.avgRes[size_t(order)] = 10.0 + order;
        m.pctRes[size_t(order)] = 20.0 + order;
        m.trendRes[size_t(order)] = 30.0 + order;
    }
    m.avgRes[9] = m.pctRes[9] = m.trendRes[9] = 0.0;
    const std::vector<int> ranked = amplin::RankOrders(m);
    ASSERT_EQ(ranked.size(), size_t(amplin::kOrders));
    EXPECT_EQ(ranked[0], 9);
    EXPECT_EQ(ranked[1], 4);
    // Every measure equal: all orders share rank 0 and the last one holds the slot.
    const std::vector<int> tied = amplin::RankOrders(amplin::OrderMeasures{});
    ASSERT_FALSE(tied.empty());
    EXPECT_EQ(tied[0], amplin::kMaxOrder);
}

}  // namespace

namespace {

class ProcessHost : public AmpCalProcessHost {
  public:
    std::optional<LinearizationDataPixels> settings = LinearizationDataPixels{};
    int prepared = 1;
    std::vector<std::string> preparedPaths;
    int traces = 0;
    int asked = 0;
    std::optional<LinearizationDataPixels> AskLinearizationDataPixels() override {
        ++asked;
        return settings;
    }
    int PrepareAmpCalFiles(const std::string& path, const LinearizationDataPixels&) override {
        preparedPaths.push_back(path);
        return prepared;
    }
    int AmplitudeUnit() override { return 1; }
    void SetAmplitudeUnit(int) override {}
    void EditLinearizationPoints(std::vector<double>&, std::vector<double>&) override {}
    void CreateTrace(const std::vector<float>&, const std::vector<float>&) override { ++traces; }
};

TEST(ProcessAmpCalSet, PreparesThenLinearizesAndReportsOnlyARunThatFinished) {
    plat::testing::TempHome home;
    const std::string start = amptest::WriteSet(home, 40, true);
    g_handed = Handed{};
    AmpCalDriver driver;
    driver.VRN_SetAmpCalVars = &CaptureAmpCalVars;
    {
        ProcessHost host;
        host.settings->oddEven = true;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(start).ExpectMessage("Processing complete");
        EXPECT_TRUE(ProcessAmpCalSet(driver, host));
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen()[0].caption, "Open Amp Cal Start");
        EXPECT_EQ(prompts.Seen()[0].text, "Amp Cal Start(*.000)|*.000;|All Files (*.*)|*.*||");
        EXPECT_EQ(host.preparedPaths, std::vector<std::string>{start});
        EXPECT_EQ(g_handed.calls, 1);
        EXPECT_NE(g_handed.even, g_handed.odd);  // the odd/even choice fitted them apart
        EXPECT_EQ(host.traces, 1);
    }
    {
        // Tables that could not be prepared, or a cancelled pixel dialog: no fit, no "complete".
        ProcessHost host;
        host.prepared = 0;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(start).ExpectMessage("The level tables could not be made from the set of " + start);
        EXPECT_FALSE(ProcessAmpCalSet(driver, host));
        host.prepared = 1;
        host.settings.reset();
        prompts.ExpectFile(start);
        EXPECT_FALSE(ProcessAmpCalSet(driver, host));
        prompts.VerifyAllShown();
        EXPECT_EQ(host.preparedPaths.size(), 1u);
        EXPECT_EQ(g_handed.calls, 1);
    }
}

// A start file that cannot start a set is refused first, by name and why: before the pixel dialog, before any
// level table is written, and the driver keeps its linearization.
TEST(ProcessAmpCalSet, AFileThatIsNoSetIsRefusedFirstByName) {
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise += char((i * 7919 + 13) & 0xFF);
    const struct {
        const char* what;
        std::function<void(const std::string& start)> spoil;
        const char* fault;
    } cases[] = {
        {"random bytes", [&](const std::string& s) { plat::testing::WriteTextFile(s, noise); },
         "holds no rows of a spectrum"},
        {"no time", [](const std::string& s) { plat::testing::WriteTextFile(s, amptest::SetFile(1.0, false, false)); },
         "holds no integration time"},
        {"no pair", [](const std::string& s) { std::filesystem::remove(AmpCalSetBase(s) + ".001"); },
         "has no second file of its pair"},
        {"missing", [](const std::string& s) { std::filesystem::remove(s); }, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        const std::string start = amptest::WriteSet(home, 10, false);
        c.spoil(start);
        g_handed = Handed{};
        AmpCalDriver driver;
        driver.VRN_SetAmpCalVars = &CaptureAmpCalVars;
        ProcessHost host;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(start).ExpectMessage(start + " is not the first file of an amplitude calibration set: it " +
                                                c.fault);
        EXPECT_FALSE(ProcessAmpCalSet(driver, host));
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen().back().caption, "Save Linear Amplitude Cal Data");
        EXPECT_EQ(host.asked, 0);
        EXPECT_TRUE(host.preparedPaths.empty());
        EXPECT_EQ(g_handed.calls, 0);
    }
}

}  // namespace
