/*
 * Turns an amplitude calibration set into polynomials from measured to linear counts and hands
 * them to the driver. ProcessAmpCalSet picks the set, has its level tables made and calls Run.
 * Each pass of Run (a single one, or an even and then an odd one) loads a table, fits orders 4 to
 * 21, measures them on the numbered file pairs and keeps the best-ranked sound order. The pass
 * flags decide which rows of a pair are kept, and measures_ holds the latest pass only. Log,
 * driver call and check trace follow the last pass, so a refused pass leaves the driver untouched.
 */
#include "AmplitudeLinearization.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "AmpCalSetFiles.h"
#include "AmpCalSetOutputs.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace amplin {

// The order is clamped to 0..21 and only rows present in both vectors are used; empty input gives
// all zeros. Coefficients above the order stay 0, which lets EvaluatePolynomial find the degree.
CoefficientGroup FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int order) {
    CoefficientGroup c{};
    order = std::clamp(order, 0, kCoefficients - 1);
    const Eigen::Index n = static_cast<Eigen::Index>(std::min(x.size(), y.size()));
    if (n == 0) return c;
    Eigen::MatrixXd v(n, order + 1);
    Eigen::VectorXd rhs(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // A full-scale count of 65535 becomes 0.65535, so its 21st power is about 1e-4 instead of
        // 1e101.
        const double xs = x[size_t(i)] * kFitScale;
        double p = 1.0;
        for (int j = 0; j <= order; ++j, p *= xs) v(i, j) = p;
        rhs(i) = y[size_t(i)] * kFitScale;
    }
    // High orders are nearly collinear on the scaled data; the orthogonal decomposition still gives the
    // least-squares (minimum-norm) solution there instead of amplifying round-off.
    const Eigen::VectorXd s = v.completeOrthogonalDecomposition().solve(rhs);
    // Undoes both scalings: with S = kFitScale, y * S is the sum of s(j) * (x * S)^j, so c[j] =
    // s(j) * S^(j - 1). The constant term grows by 1e5, the linear one is unchanged and the
    // quadratic one shrinks by 1e5.
    for (int j = 0; j <= order; ++j) c[size_t(j)] = s(j) / kFitScale * std::pow(kFitScale, j);
    return c;
}

double EvaluateOrder(const CoefficientGroup& c, int order, double x) {
    order = std::clamp(order, 0, kCoefficients - 1);
    double r = c[size_t(order)];
    for (int j = order - 1; j >= 0; --j) r = r * x + c[size_t(j)];
    return r;
}

double EvaluatePolynomial(const CoefficientGroup& c, double x) {
    // The search stops at degree 0, so an all-zero group evaluates to 0 instead of running below
    // the first index.
    int degree = kCoefficients - 1;
    while (degree > 0 && c[size_t(degree)] == 0.0) --degree;
    return EvaluateOrder(c, degree, x);
}

namespace {

// The middle rows, 10 % to 90 %, where the measures that look for the worst point are taken.
std::pair<size_t, size_t> Window(size_t n) {
    // Half-open and rounded down: 25 rows give rows 2 to 21, and a single row gives an empty
    // window, for which the measures using it answer 0.
    return {n * 10 / 100, n * 90 / 100};
}

}  // namespace

// A row whose linearized second value is 0 has no ratio and is left out.
double MeanPercentDeviation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0.0) sum += std::fabs(100.0 * a[i] / b[i] - 100.0);
    }
    // The extra 1 keeps empty input at 0 instead of 0 / 0; four rows each 1 % off give 0.8.
    return sum / double(n + 1);
}

// Gives a fraction, not a percentage: 102 against 100 is 0.02. RankOrders compares a measure only
// with itself, so the different units do no harm.
double MaxRelativeDeviation(const std::vector<double>& a, const std::vector<double>& b) {
    const auto [from, to] = Window(std::min(a.size(), b.size()));
    double worst = 0.0;
    for (size_t i = from; i < to; ++i) {
        if (b[i] != 0.0) worst = std::max(worst, std::fabs(a[i] - b[i]) / b[i]);
    }
    return worst;
}

// Takes the worst mean of ten successive percent ratios, less 100, so scatter cancels while a
// lasting offset stays: ratios alternating between 101 and 99 give 0, ten at 101 give 1. Fewer
// than ten usable rows give 0.
double TrendDeviation(const std::vector<double>& a, const std::vector<double>& b) {
    constexpr int kRing = 10;
    const auto [from, to] = Window(std::min(a.size(), b.size()));
    double ring[kRing] = {};
    int held = 0, next = 0;
    double worst = 0.0;
    for (size_t i = from; i < to; ++i) {
        if (b[i] == 0.0) continue;
        ring[next] = 100.0 * a[i] / b[i];
        next = (next + 1) % kRing;
        held = std::min(held + 1, kRing);
        // The ring starts out as zeros, so no mean may be taken until ten real ratios have
        // replaced them.
        if (held < kRing) continue;
        double sum = 0.0;
        for (double v : ring) sum += v - 100.0;
        worst = std::max(worst, std::fabs(sum / kRing));
    }
    return worst;
}

// Each measure sorts the orders into a list, smallest value first, and the three lists are read
// together rank by rank. An order is accepted on its third vote, so without ties it enters at its
// worst rank: one ranked 0, 2 and 1 comes behind one ranked 1 in all three. Candidates index the
// tables and the votes, so they must lie within 0..21.
std::vector<int> RankOrders(const OrderMeasures& m, const std::vector<int>& candidates) {
    std::vector<int> orders = candidates;
    if (orders.empty()) {
        for (int order = kMinOrder; order <= kMaxOrder; ++order) orders.push_back(order);
    }
    const OrderTable* tables[3] = {&m.avgRes, &m.pctRes, &m.trendRes};
    std::array<std::vector<int>, 3> lists;
    for (int t = 0; t < 3; ++t) {
        lists[size_t(t)].assign(orders.size(), orders.front());
        const OrderTable& v = *tables[t];
        for (int order : orders) {
            size_t rank = 0;
            // The rank is the number of orders with a strictly smaller value. Tied orders
            // therefore share a slot, which the last of them keeps, and a slot nobody claims still
            // holds the first candidate.
            for (int other : orders) rank += v[size_t(other)] < v[size_t(order)];
            lists[size_t(t)][rank] = order;
        }
    }
    std::array<int, kCoefficients> votes{};
    std::vector<int> ranked;
    for (size_t rank = 0; rank < orders.size(); ++rank) {
        for (int t = 0; t < 3; ++t) {
            const int order = lists[size_t(t)][rank];
            if (++votes[size_t(order)] == 3) ranked.push_back(order);
        }
    }
    // Ties can leave every order short of three votes; then the best by the mean deviation stands.
    if (ranked.empty()) ranked.push_back(lists[0][0]);
    return ranked;
}

std::vector<double> DistinctLevels(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    // unique drops only equal neighbours, so the sort has to come first. JudgeFit also relies on
    // the ascending order when it takes the front and back as the range.
    x.erase(std::unique(x.begin(), x.end()), x.end());
    return x;
}

size_t LevelCount(const std::vector<double>& x) {
    const std::vector<double> distinct = DistinctLevels(x);
    return distinct.size() - size_t(std::count(distinct.begin(), distinct.end(), 0.0));
}

namespace {

// How far above its brightest level a fit may leave the levels' trend, besides how far the levels themselves
// stray from a straight line.
constexpr double kTrendTolerance = 0.01;

}  // namespace

// Rows reading 0 are left out, so the origin cannot shape the trend that OriginOnTrend later tests
// it against. A quadratic has three coefficients, hence the demand for three different levels.
LevelsTrend TrendOf(const std::vector<double>& x, const std::vector<double>& y) {
    LevelsTrend t;
    std::vector<double> lx, ly;
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (x[i] == 0.0) continue;
        lx.push_back(x[i]);
        ly.push_back(y[i]);
    }
    if (DistinctLevels(lx).size() < 3) return t;
    t.known = true;
    t.quadratic = FitPolynomial(lx, ly, 2);
    t.lowest = *std::min_element(lx.begin(), lx.end());
    t.top = *std::max_element(lx.begin(), lx.end());
    t.levels = DistinctLevels(lx).size();
    const CoefficientGroup line = FitPolynomial(lx, ly, 1);
    // The divisor of the straying share: with the line at 50000 here and the worst level 500 off
    // it, straying is 0.01. If it is 0 the loop is skipped and straying stays 0.
    const double atTop = std::fabs(EvaluateOrder(line, 1, t.top));
    for (size_t i = 0; i < lx.size() && atTop > 0.0; ++i)
        t.straying = std::max(t.straying, std::fabs(EvaluateOrder(line, 1, lx[i]) - ly[i]) / atTop);
    return t;
}

void ContinueAlongTrend(const LevelsTrend& trend, std::vector<double>& x, std::vector<double>& y) {
    if (!trend.known || trend.top >= kFullScaleCounts) return;
    // A known trend has at least three different levels, so neither this divisor nor the resulting
    // spacing can be 0.
    const double spacing = (trend.top - trend.lowest) / double(trend.levels - 1);
    // Nine levels from 5000 to 45000 are 5000 apart; the 20535 counts left to full scale then take
    // 5 rows, the last one at 65535.
    const int rows = std::max(2, int(std::ceil((kFullScaleCounts - trend.top) / spacing)));
    for (int k = 1; k <= rows; ++k) {
        const double v = trend.top + (kFullScaleCounts - trend.top) * k / rows;
        x.push_back(v);
        y.push_back(EvaluateOrder(trend.quadratic, 2, v));
    }
}

// The quadratic of a bent response misses the origin by about as much as the levels stray from a line.
bool OriginOnTrend(const LevelsTrend& trend) {
    // Without a trend there is nothing to test the origin row against, so it stays in the fit.
    if (!trend.known) return true;
    // With straying at 0.01 and the quadratic at 50000 at the brightest level, it may miss the
    // origin by up to 0.02 * 50000 = 1000.
    return std::fabs(EvaluateOrder(trend.quadratic, 2, 0.0)) <=
           (kTrendTolerance + trend.straying) * std::fabs(EvaluateOrder(trend.quadratic, 2, trend.top));
}

FitJudgement JudgeFit(const std::vector<double>& x, const std::vector<double>& y, const CoefficientGroup& c,
                      int order, const LevelsTrend& trend) {
    FitJudgement j;
    const size_t n = std::min(x.size(), y.size());
    if (n == 0) return j;
    const std::vector<double> distinct = DistinctLevels(std::vector<double>(x.begin(), x.begin() + long(n)));
    // Order 4 has five terms, so it needs six different x values. With just five the curve could
    // pass through each of them, and the residual would say nothing about the fit.
    j.determined = distinct.size() > size_t(order) + 1;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = EvaluateOrder(c, order, x[i]) - y[i];
        sum += d * d;
    }
    j.residual = std::sqrt(sum / double(n));
    // Between the rows as well as at them, and past the brightest: a high order can turn back between two
    // rows it passes through, or above the top level where no row holds it.
    constexpr int kSteps = 4096;
    // The scan covers 0, full scale and any row outside them. For a table within 0 to 65535 the
    // steps are about 16 counts apart.
    const double low = std::min(distinct.front(), 0.0), high = std::max(distinct.back(), kFullScaleCounts);
    j.rising = distinct.back() > distinct.front();
    double last = EvaluateOrder(c, order, low);
    for (int k = 1; k <= kSteps && j.rising; ++k) {
        const double v = EvaluateOrder(c, order, low + (high - low) * k / kSteps);
        // Strictly greater, so a flat stretch fails, and so does a NaN, for which the comparison
        // is false.
        j.rising = v > last;
        last = v;
    }
    // Stays true when the trend is not known, as the loop below then does not run. Otherwise the
    // check starts at the brightest level itself and ends at the first step out of tolerance.
    j.followsTrend = true;
    const double tolerance = kTrendTolerance + trend.straying;
    for (int k = 0; k <= kSteps && trend.known && j.followsTrend; ++k) {
        const double v = trend.top + (kFullScaleCounts - trend.top) * k / kSteps;
        const double expected = EvaluateOrder(trend.quadratic, 2, v);
        j.followsTrend = std::fabs(EvaluateOrder(c, order, v) - expected) <= tolerance * std::fabs(expected);
    }
    return j;
}

}  // namespace amplin

using namespace amplin;

namespace {

constexpr const char* kEquationFormat = "High Precision Polynomial Order %u";
constexpr const char* kCaption = "Save Linear Amplitude Cal Data";
// The driver takes a constant term of exactly 0 for an unset coefficient.
constexpr double kZeroConstant = 1e-9;

// Used for the logged and the sent coefficients alike, so the log shows what the driver is given.
// It works on a copy: the stored groups keep their 0.
CoefficientGroup AsSent(CoefficientGroup c) {
    if (c[0] == 0.0) c[0] = kZeroConstant;
    return c;
}

// Nothing is handed to the driver: it keeps the linearization it had. The origin row is a point of every
// fit but no level the user sampled.
void RefuseFit(bool anyDetermined, const std::vector<double>& x) {
    const size_t levels = LevelCount(x);
    // JudgeFit counts the origin as a distinct row while LevelCount leaves it out. Order 4 needs
    // six distinct rows, so the message asks for five sampled levels when the origin row is
    // present and six when it is not.
    const bool origin = std::count(x.begin(), x.end(), 0.0) > 0;
    const double brightest = x.empty() ? 0.0 : *std::max_element(x.begin(), x.end());
    const std::string text =
        anyDetermined ? plat::CrtFormat(
                            "No polynomial of order %d to %d fitted to the level table rises over the "
                            "detector's whole range, 0 to %.0f counts, and keeps to its levels' trend above "
                            "the brightest (its brightest level reads %.0f counts).\nThe linearization is "
                            "not changed.",
                            kMinOrder, kMaxOrder, kFullScaleCounts, brightest)
                      : plat::CrtFormat(
                            "The level table holds %u different levels; a polynomial of order %d needs at "
                            "least %d.\nSample more levels. The linearization is not changed.",
                            unsigned(levels), kMinOrder, kMinOrder + 2 - (origin ? 1 : 0));
    plat::MessageBox(text, "error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

}  // namespace

namespace {

std::array<CoefficientGroup, kCoefficients> FitOrders(const std::vector<double>& x,
                                                      const std::vector<double>& y) {
    // Indexed by order: entries 0 to 3 stay zero, and the loops over the groups start at
    // kMinOrder.
    std::array<CoefficientGroup, kCoefficients> groups{};
    for (int order = kMinOrder; order <= kMaxOrder; ++order)
        groups[size_t(order)] = FitPolynomial(x, y, order);
    return groups;
}

// Whether a fit of the rows alone can serve above the brightest level.
bool AnyKeepsToTrend(const std::vector<double>& x, const std::vector<double>& y,
                     const std::array<CoefficientGroup, kCoefficients>& groups, const LevelsTrend& trend) {
    for (int order = kMinOrder; order <= kMaxOrder; ++order) {
        const FitJudgement j = JudgeFit(x, y, groups[size_t(order)], order, trend);
        // One such order is enough to keep the fits of the rows alone; the residual is left to the
        // final judgement in Run.
        if (j.determined && j.rising && j.followsTrend) return true;
    }
    return false;
}

}  // namespace

// In a two-pass run the row's index decides its pass: rows 0, 2, 4 go to the even pass and rows 1,
// 3, 5 to the odd one. In a single pass every row is kept.
void AmplitudeLinearization::KeepPassRows(const AmpCalTrace& rows, std::vector<double>& x,
                                          std::vector<double>& y) const {
    x.clear();
    y.clear();
    for (size_t i = 0; i < rows.x.size(); ++i) {
        if (separate_ && (i % 2 == 1) != oddPass_) continue;
        x.push_back(rows.x[i]);
        y.push_back(rows.y[i]);
    }
}

// After a failed read x and y still hold their previous contents, so the answer must be tested
// before they are used.
bool AmplitudeLinearization::LoadPoints(const std::string& path, int maxRows, std::vector<double>& x,
                                        std::vector<double>& y) const {
    const auto trace = ReadAmpCalTrace(path, maxRows);
    if (trace) KeepPassRows(*trace, x, y);
    return trace.has_value();
}

// Each pass has a table of its own pixels (base.evn, base.odd): all its rows are the pass's.
bool AmplitudeLinearization::LoadLevelTable(const std::string& path, std::vector<double>& x,
                                            std::vector<double>& y) const {
    const auto table = ReadLevelTable(path, kMaxTableRows);
    if (!table) return false;
    x.assign(table->x.begin(), table->x.end());
    y.assign(table->y.begin(), table->y.end());
    return true;
}

// Pair k is made of files 2k and 2k + 1, so k = 3 reads files 6 and 7. The first pair that cannot
// be read, lacks a usable time or differs in length ends the reading; the pairs before it still
// count, and false means there was not even one.
bool AmplitudeLinearization::EvaluateOrders(const std::array<CoefficientGroup, kCoefficients>& groups,
                                            const std::string& base, int levels) {
    // The measures are summed up below, so each pass must start from zero.
    measures_ = OrderMeasures{};
    int read = 0;
    std::vector<double> xa, ya, xb, yb, a, b;
    for (int k = 0; k < levels; ++k) {
        const std::string first = AmpCalSetFileName(base, unsigned(2 * k));
        const std::string second = AmpCalSetFileName(base, unsigned(2 * k + 1));
        if (!LoadPoints(first, kMaxSetFileRows, xa, ya)) break;
        const auto ta = SetFileIntTime(first);
        // This time is the divisor of the ratio r, so it has to be above 0.
        if (!ta || *ta <= 0.0) break;
        if (!LoadPoints(second, kMaxSetFileRows, xb, yb)) break;
        const auto tb = SetFileIntTime(second);
        if (!tb || ya.size() != yb.size()) break;
        const double r = *tb / *ta;
        for (int order = kMinOrder; order <= kMaxOrder; ++order) {
            // A pair this far apart says little about the fine shape; it only weighs on the lowest order.
            if (r > 100.0 && order != kMinOrder) continue;
            a.resize(ya.size());
            b.resize(yb.size());
            for (size_t i = 0; i < ya.size(); ++i) {
                // Linear counts grow in proportion to the integration time. Times of 10 and 20
                // give r = 2, so a linearized 1000 in the first file becomes 2000, which the
                // second file should match.
                a[i] = EvaluatePolynomial(groups[size_t(order)], ya[i]) * r;
                b[i] = EvaluatePolynomial(groups[size_t(order)], yb[i]);
            }
            measures_.avgRes[size_t(order)] += MeanPercentDeviation(a, b);
            measures_.pctRes[size_t(order)] += MaxRelativeDeviation(a, b);
            measures_.trendRes[size_t(order)] += TrendDeviation(a, b);
        }
        ++read;
    }
    if (levels > 0) {
        for (int order = kMinOrder; order <= kMaxOrder; ++order) {
            // Every order is divided by the same number, so averaging does not alter the ranking.
            measures_.avgRes[size_t(order)] /= levels;
            measures_.pctRes[size_t(order)] /= levels;
            measures_.trendRes[size_t(order)] /= levels;
        }
    }
    return read > 0;
}

void AmplitudeLinearization::WriteCoeffLog(const std::string& base) const {
    std::string text;
    const auto block = [&text](const char* section, int order, const CoefficientGroup& c) {
        text += std::string("[") + section + "]\n";
        text += "FPScaler=1\n";
        text += "Eqn=" + plat::CrtFormat(kEquationFormat, unsigned(order)) + "\n";
        const CoefficientGroup sent = AsSent(c);
        // The letters run from a, the constant term, to v, the coefficient of x^21.
        for (int j = 0; j < kCoefficients; ++j)
            text += plat::CrtFormat("%c=%.16g\n", 'a' + j, sent[size_t(j)]);
    };
    // One entry per rank, best first, pairs the even and the odd order of that rank; the longer
    // list is cut to the length of the shorter.
    const size_t entries = std::min(even_.ranked.size(), odd_.ranked.size());
    for (size_t k = 0; k < entries; ++k) {
        const int evenOrder = even_.ranked[k], oddOrder = odd_.ranked[k];
        block("EvenCoeffs", evenOrder, even_.groups[size_t(evenOrder)]);
        block("OddCoeffs", oddOrder, odd_.groups[size_t(oddOrder)]);
        text += "\n\n";
        // measures_ belongs to the latest pass, which is the odd one, or the only one, where odd_
        // equals even_. That is why the odd order is the index here.
        text += plat::CrtFormat("AvgRes=%f\n", measures_.avgRes[size_t(oddOrder)]);
        text += plat::CrtFormat("PctRes=%f\n", measures_.pctRes[size_t(oddOrder)]);
        text += plat::CrtFormat("TrendRes=%f\n", measures_.trendRes[size_t(oddOrder)]);
        text += "\n\n\n";
    }
    // A log that cannot be written is said, naming it, and is no reason to lose the calibration.
    plat::SavePlan plan(kCaption);
    plan.Add(AmpCalCoeffLog(base), text);
    plan.Write();
}

void AmplitudeLinearization::ShowCheckTrace(const std::string& base) {
    const std::string name0 = AmpCalSetFileName(base, 180), name1 = AmpCalSetFileName(base, 181);
    const auto y1 = ReadAmpCalTrace(name1, kMaxSetFileRows);
    const auto t1 = SetFileIntTime(name1);
    const auto y0 = ReadAmpCalTrace(name0, kMaxSetFileRows);
    const auto t0 = SetFileIntTime(name0);
    // The driver already has its coefficients by now, so leaving early costs only the trace. The
    // time t0 is a divisor below and must not be 0.
    if (!y0 || !y1 || !t0 || !t1 || *t0 == 0.0) return;
    // The two files of a pair are read as they are; only the rows both have can be compared.
    const size_t n = std::min(y0->y.size(), y1->y.size());
    std::vector<float> x(y0->x.begin(), y0->x.begin() + long(n)), trace(n);
    for (size_t i = 0; i < n; ++i) {
        // The files are read whole here, not by pass, so the row's parity picks the set, matching
        // the split made in KeepPassRows.
        const Set& s = separate_ && (i & 1) ? odd_ : even_;
        const double l0 = EvaluateOrder(s.coeffs, s.order, y0->y[i]);
        const double l1 = EvaluateOrder(s.coeffs, s.order, y1->y[i]);
        // A good linearization draws a flat line at 100: 1000 at time 10 against 2000 at time 20
        // gives 100 * 0.5 * 2. A row whose divisor is 0 is drawn as 0.
        trace[i] = l1 != 0.0 ? static_cast<float>(100.0 * (l0 / l1) * (*t1 / *t0)) : 0.0f;
    }
    view_.CreateTrace(x, trace);
}

AmplitudeLinearization::Result AmplitudeLinearization::Run(const std::string& startPath, bool separate) {
    const std::string base = AmpCalSetBase(startPath);
    separate_ = separate;
    oddPass_ = false;
    std::string table = base + ".evn";
    for (;;) {
        std::vector<double> x, y;
        if (!LoadLevelTable(table, x, y)) return Result::NoLevelTable;
        view_.EditLinearizationPoints(x, y);
        // The edit may leave the two vectors with different lengths, while the steps below use one
        // index for both.
        const size_t n = std::min(x.size(), y.size());
        x.resize(n);
        y.resize(n);

        const LevelsTrend trend = TrendOf(x, y);
        if (!OriginOnTrend(trend)) {
            // Runs from the back so that an erased row does not shift the ones still to be
            // visited. Only rows with both values 0 are dropped.
            for (size_t i = x.size(); i-- > 0;)
                if (x[i] == 0.0 && y[i] == 0.0) x.erase(x.begin() + long(i)), y.erase(y.begin() + long(i));
        }
        std::array<CoefficientGroup, kCoefficients> groups = FitOrders(x, y);
        if (!AnyKeepsToTrend(x, y, groups, trend)) {
            // The continuation rows go into copies, because x and y must remain the table's own
            // rows for the judgement below. Without a known trend nothing is appended and the
            // second fit repeats the first.
            std::vector<double> fitX = x, fitY = y;
            ContinueAlongTrend(trend, fitX, fitY);
            groups = FitOrders(fitX, fitY);
        }
        if (!EvaluateOrders(groups, base, int(n))) {
            plat::MessageBox("No data could be loaded, linearization cannot continue.", "error",
                             plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return Result::NoData;
        }
        std::vector<int> sound;
        bool anyDetermined = false;
        for (int order = kMinOrder; order <= kMaxOrder; ++order) {
            // Judged on the table's rows alone, so appended rows cannot make an order count as
            // determined.
            const FitJudgement judged = JudgeFit(x, y, groups[size_t(order)], order, trend);
            anyDetermined = anyDetermined || judged.determined;
            if (judged.Sound()) sound.push_back(order);
        }
        // RankOrders takes an empty candidate list to mean all orders, so having no sound order
        // must end the run before it is called.
        if (sound.empty()) {
            RefuseFit(anyDetermined, x);
            return Result::Refused;
        }
        Set& set = oddPass_ ? odd_ : even_;
        set.groups = groups;
        set.ranked = RankOrders(measures_, sound);
        set.order = set.ranked.front();
        set.coeffs = groups[size_t(set.order)];
        if (!separate_) {
            // One fit serves both kinds of pixel; the log and the driver call read both sets in
            // either mode.
            odd_ = even_;
            break;
        }
        if (oddPass_) break;
        oddPass_ = true;
        table = base + ".odd";
    }

    WriteCoeffLog(base);
    // The adjusted constant term goes into local copies, so even_ and odd_ stay as fitted for the
    // check trace.
    CoefficientGroup evenSent = AsSent(even_.coeffs), oddSent = AsSent(odd_.coeffs);
    std::string evenName = plat::CrtFormat(kEquationFormat, unsigned(even_.order));
    std::string oddName = plat::CrtFormat(kEquationFormat, unsigned(odd_.order));
    int evenModel = 0, oddModel = 0;
    driver_.Call(&AmpCalDriver::VRN_SetAmpCalVars, evenSent.data(), &evenModel, evenName.data(),
                 oddSent.data(), &oddModel, oddName.data());

    if (view_.AmplitudeUnit() != 1) view_.SetAmplitudeUnit(1);
    ShowCheckTrace(base);
    return Result::Done;
}

// Returns true only after a complete run. The order of steps matters: the start file is checked
// before the user is asked for settings, and the write check comes before the preparation, which
// replaces the tables.
bool ProcessAmpCalSet(const AmpCalDriver& driver, AmpCalProcessHost& host) {
    plat::FileDialogRequest request;
    request.title = "Open Amp Cal Start";
    request.filter = "Amp Cal Start(*.000)|*.000;|All Files (*.*)|*.*||";
    request.fileName = "$ampcal$.000";
    const auto start = plat::Prompts().ChooseFile(request);
    if (!start) return false;
    if (const auto fault = AmpCalStartFault(*start)) {
        plat::MessageBox(plat::CrtFormat("%s is not the first file of an amplitude calibration set: it %s.\nThe "
                                         "linearization is not changed.",
                                         plat::ResolvePath(*start).c_str(), fault->c_str()),
                         kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    const auto settings = host.AskLinearizationDataPixels();
    if (!settings) return false;
    // The level tables are replaced together or not at all: one that may not be written keeps them all. (The
    // coefficient log is an aid the linearization goes on without.)
    if (!MayWriteAll(AmpCalTableFiles(AmpCalSetBase(*start)), "Unable to save ",
                     "\nThe linearization is not changed.", kCaption))
        return false;
    // Fitting tables left over from another set would calibrate the device against the wrong data.
    const int prepared = host.PrepareAmpCalFiles(*start, *settings);
    // The host has already told the user which file failed, so no second message is shown.
    if (prepared < 0) return false;
    if (prepared == 0) {
        plat::MessageBox(plat::CrtFormat("The level tables could not be made from the set of %s: its files "
                                         "differ in length or lack their integration time.\nThe linearization "
                                         "is not changed.",
                                         plat::ResolvePath(*start).c_str()),
                         kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    AmplitudeLinearization linearization(driver, host);
    // Run shows its own message when no pair can be read or no order is sound, so none is added
    // here.
    if (linearization.Run(*start, settings->oddEven) != AmplitudeLinearization::Result::Done) return false;
    plat::MessageBox("Processing complete", "Lumo32", plat::MB_OK);
    return true;
}
