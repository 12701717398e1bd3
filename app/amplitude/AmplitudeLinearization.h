#pragma once
// Amplitude linearization of one device: from an amplitude calibration set, the polynomial that maps measured
// counts to counts proportional to exposure (even and odd pixels apart when asked), chosen among orders 4 to
// 21 by how well it makes the pairs of the set agree; handed to the driver, logged and checked.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "AmpCalDriver.h"

struct AmpCalTrace;

namespace amplin {

constexpr int kCoefficients = 22;
constexpr int kMinOrder = 4;
constexpr int kMaxOrder = 21;
constexpr int kOrders = kMaxOrder - kMinOrder + 1;
constexpr int kMaxTableRows = 500;
constexpr int kMaxSetFileRows = 4096;
// The fit works on data scaled by this, so the powers stay in range.
constexpr double kFitScale = 1e-5;

using CoefficientGroup = std::array<double, kCoefficients>;
using OrderTable = std::array<double, kCoefficients>;  // indexed by order; 4..21 used

// Least-squares polynomial of `order` through (x, y), on the scaled data, then rescaled to the data: the
// coefficient of x^j of y = P(x).
CoefficientGroup FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int order);

// The detector's counts run from 0 to this; a linearization serves every one of them, not only those
// between its levels.
constexpr double kFullScaleCounts = 65535.0;

// The trend of a table's levels (its rows of a sampled level, not the origin row): the least-squares
// quadratic through them, how far they stray from their own straight line (a share of that line at the
// brightest level) and the brightest level. Without three different levels there is none.
struct LevelsTrend {
    bool known = false;
    CoefficientGroup quadratic{};
    double straying = 0.0;
    double lowest = 0.0, top = 0.0;
    size_t levels = 0;
};
LevelsTrend TrendOf(const std::vector<double>& x, const std::vector<double>& y);
// Rows that continue the levels along their trend from the brightest level to full scale, about as far apart
// as the levels are, appended to (x, y). The fit takes them when no fit of the rows alone keeps to the trend
// there: above the brightest level no row holds it, and it swings off and over-corrects every bright scan.
void ContinueAlongTrend(const LevelsTrend& trend, std::vector<double>& x, std::vector<double>& y);
// Whether the table's origin row (0 counts for no light) lies on its levels' trend and is fitted with them.
// A unit whose pixels collect light a little past the timer gives every level an offset, and the origin
// would pull the fit off the levels.
bool OriginOnTrend(const LevelsTrend& trend);

// A fit as a calibration of the rows it was fitted through. It is determined only by more distinct rows
// than it has terms (fewer leave a family of polynomials through the rows, and the solver picks one that
// means nothing); it must rise from 0 to full scale, the rows' range included, or two counts would be
// corrected to one; above the brightest level, where no row holds it, it must keep to the levels' trend
// (within 1 % and how far the levels stray from a line) or a bright scan would be over-corrected; its
// residual is how far it misses the rows.
struct FitJudgement {
    bool determined = false;
    bool rising = false;
    bool followsTrend = false;
    double residual = 0.0;  // root mean square of P(x) - y over the rows
    bool Sound() const { return determined && rising && followsTrend && std::isfinite(residual); }
};
// The rows' measured values, each once, ascending.
std::vector<double> DistinctLevels(std::vector<double> x);
// The levels a table holds: its distinct measured values besides the origin row's 0.
size_t LevelCount(const std::vector<double>& x);
FitJudgement JudgeFit(const std::vector<double>& x, const std::vector<double>& y, const CoefficientGroup& c,
                      int order, const LevelsTrend& trend);

// Horner's rule up to the highest non-zero coefficient.
double EvaluatePolynomial(const CoefficientGroup& c, double x);
// Horner's rule up to exactly `order`.
double EvaluateOrder(const CoefficientGroup& c, int order, double x);

// The three measures of one pair (A the scaled first file, B the second, linearized).
double MeanPercentDeviation(const std::vector<double>& a, const std::vector<double>& b);
double MaxRelativeDeviation(const std::vector<double>& a, const std::vector<double>& b);
double TrendDeviation(const std::vector<double>& a, const std::vector<double>& b);

struct OrderMeasures {
    OrderTable avgRes{}, pctRes{}, trendRes{};
};
// The orders ranked by votes over the three measures; the first is the chosen one. With `candidates`, only
// those orders take part.
std::vector<int> RankOrders(const OrderMeasures& m, const std::vector<int>& candidates = {});

}  // namespace amplin

// What the procedure needs of the spectrum view that runs it.
class AmpLinView {
  public:
    virtual ~AmpLinView() = default;
    // Amplitude unit of the view's current device (1 = "A/D Counts (Subtract Background)").
    virtual int AmplitudeUnit() = 0;
    // Sets the unit of the view's devices and refreshes the view's settings.
    virtual void SetAmplitudeUnit(int unit) = 0;
    // Lets the user review (and edit) the level-table rows.
    virtual void EditLinearizationPoints(std::vector<double>& x, std::vector<double>& y) = 0;
    // Adds a trace to the view after its current traces.
    virtual void CreateTrace(const std::vector<float>& x, const std::vector<float>& y) = 0;
};

class AmplitudeLinearization {
  public:
    enum class Result {
        Done,
        NoLevelTable,  // level table missing or unreadable: the driver keeps its coefficients
        NoData,        // no numbered pair could be read
        Refused,       // no order's fit can serve: too few rows, or none rises over the rows' counts
    };

    struct Set {
        amplin::CoefficientGroup coeffs{};
        int order = amplin::kMinOrder;
        std::array<amplin::CoefficientGroup, amplin::kCoefficients> groups{};
        std::vector<int> ranked;
    };

    AmplitudeLinearization(const AmpCalDriver& driver, AmpLinView& view) : driver_(driver), view_(view) {}

    // SaveLinearAmplitudeCal: fits the set whose first file is `startPath` (base.000), logs the coefficients
    // to base_coeff.log, hands them to the driver and shows the check trace from base.180 / base.181.
    Result Run(const std::string& startPath, bool separate);

    const Set& Even() const { return even_; }
    const Set& Odd() const { return odd_; }
    const amplin::OrderMeasures& Measures() const { return measures_; }

  private:
    bool LoadPoints(const std::string& path, int maxRows, std::vector<double>& x, std::vector<double>& y) const;
    bool LoadLevelTable(const std::string& path, std::vector<double>& x, std::vector<double>& y) const;
    void KeepPassRows(const AmpCalTrace& rows, std::vector<double>& x, std::vector<double>& y) const;
    bool EvaluateOrders(const std::array<amplin::CoefficientGroup, amplin::kCoefficients>& groups,
                        const std::string& base, int levels);
    void WriteCoeffLog(const std::string& base) const;
    void ShowCheckTrace(const std::string& base);

    const AmpCalDriver& driver_;
    AmpLinView& view_;
    bool separate_ = false;
    bool oddPass_ = false;
    Set even_, odd_;
    amplin::OrderMeasures measures_;
};

// "Linearization Data Pixels" dialog's values: pixels averaged per level, odd and even files apart, and the
// window's position relative to the peak.
struct LinearizationDataPixels {
    int pixels = 3;
    bool oddEven = false;
    int position = 0;
};

// What "Save Linear Amplitude Cal Data..." needs besides the view: the pixel dialog and the preparation of
// the set's level tables (odd and even files from the device's pixel data, or one set).
class AmpCalProcessHost : public AmpLinView {
  public:
    virtual std::optional<LinearizationDataPixels> AskLinearizationDataPixels() = 0;
    // Writes base.evn, base.odd (and the level file) from the set: 1 written; 0 when the set gives none; -1
    // when one could not be written, which was said, naming it.
    virtual int PrepareAmpCalFiles(const std::string& startPath, const LinearizationDataPixels& settings) = 0;
};

// The command: picks the start file, asks for the pixel settings, prepares the tables and runs the
// linearization with the odd/even choice as its separate flag. "Processing complete" only when it ran to the
// end; true then.
bool ProcessAmpCalSet(const AmpCalDriver& driver, AmpCalProcessHost& host);
