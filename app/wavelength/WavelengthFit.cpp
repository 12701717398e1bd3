/*
 * Evaluates the pixel-to-wavelength model and solves for its four coefficients, in which it is
 * linear. FitAutomatic and FitManual both go through SolveCalibration, differing in the points
 * they pass and in whether weights count, and turn an empty result into a message. CheckFit comes
 * after a fit and leaves doubtful results to the user. Solving and evaluating must use the same
 * angle scale, or the coefficients lose their meaning.
 */
#include "WavelengthFit.h"

#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <utility>

#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace calibration {

namespace {

constexpr double kAngleScale = 0.0011160714285714285;  // 1/896
// Singular values below this share of the largest leave a term undetermined.
constexpr double kRankTolerance = 1e-10;

// Tries each point against all others, so the list need not be sorted; "first" means in list
// order. Equal wavelengths at different pixels contradict, while two points at the same pixel are
// not compared.
std::optional<std::pair<CalPoint, CalPoint>> FirstContradiction(const std::vector<CalPoint>& points) {
    for (const CalPoint& i : points) {
        for (const CalPoint& j : points) {
            if (i.pixel < j.pixel && i.wavelength >= j.wavelength) return std::make_pair(i, j);
        }
    }
    return std::nullopt;
}

}  // namespace

double EvalCalibration(double x, const CalCoefficients& k) {
    const double angle = x * kAngleScale;
    return k.a + k.b * x + k.c * std::sin(angle) + k.d * std::cos(angle);
}

// A forward difference over 0.001 pixel, scaled back to one pixel: with b = 0.5 and c = d = 0 the
// step is 0.0005 nm, giving 0.5.
double FitDispersion(double x, const CalCoefficients& k) {
    return (EvalCalibration(x + 0.001, k) - EvalCalibration(x, k)) * 1000.0;
}

std::optional<CalCoefficients> SolveCalibration(const std::vector<CalPoint>& points, bool weighted) {
    const int n = int(points.size());
    if (n < kMinFitPoints) return std::nullopt;
    // Pixels are scaled to about 1 so the four columns are of one size and the rank test means something.
    double scale = 1.0;
    // Starting from 1 keeps the division below sound when every pixel is 0.
    for (const CalPoint& p : points) scale = std::max(scale, std::fabs(p.pixel));
    Eigen::MatrixXd design(n, 4);
    Eigen::VectorXd target(n);
    for (int i = 0; i < n; ++i) {
        const CalPoint& p = points[i];
        // One non-finite point rejects the whole fit instead of being left out.
        if (!std::isfinite(p.pixel) || !std::isfinite(p.wavelength)) return std::nullopt;
        // A weight of 2 halves the row and its target, so the squared residual counts a quarter.
        // Zero, negative or non-finite weights count as 1.
        const double w = weighted && p.weight > 0 && std::isfinite(p.weight) ? 1.0 / p.weight : 1.0;
        const double angle = p.pixel * kAngleScale;
        design.row(i) << w, w * p.pixel / scale, w * std::sin(angle), w * std::cos(angle);
        target(i) = w * p.wavelength;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(design, Eigen::ComputeThinU | Eigen::ComputeThinV);
    svd.setThreshold(kRankTolerance);
    // Four points at only three distinct pixels give rank 3 at most and end here.
    if (svd.rank() < 4) return std::nullopt;
    const Eigen::VectorXd c = svd.solve(target);
    if (!c.allFinite()) return std::nullopt;
    // The pixel column was divided by scale, so b is too: 1000 solved at scale 2000 means 0.5 nm
    // per pixel.
    return CalCoefficients{c(0), c(1) / scale, c(2), c(3)};
}

std::optional<CalCoefficients> FitAutomatic(const std::vector<CalPoint>& points) {
    std::optional<CalCoefficients> k = SolveCalibration(points, true);
    if (!k)
        plat::MessageBox("At least 4 peaks are required to be able to perform a fit.", "error", plat::MB_OK);
    return k;
}

std::optional<CalCoefficients> FitManual(const std::vector<CalPoint>& points, const std::vector<bool>& used) {
    std::vector<CalPoint> chosen;
    for (size_t i = 0; i < points.size(); ++i) {
        // Points beyond the end of `used` count as not used.
        if (i < used.size() && used[i]) chosen.push_back(points[i]);
    }
    if (int(chosen.size()) < kMinFitPoints) {
        plat::MessageBox("Cannot use less than 4 lines in a fit", "error", plat::MB_OK);
        return std::nullopt;
    }
    std::optional<CalCoefficients> k = SolveCalibration(chosen, false);
    if (!k) {
        plat::MessageBox(
            "Error performing calibration fit.\nThe problem is most likely that there are less than 4 "
            "peaks available.\nThat or the Labview DLL failed to load correctly.",
            "error", plat::MB_OK);
    }
    return k;
}

bool CheckFit(const std::vector<CalPoint>& points, const CalCoefficients& k, const std::vector<int>& pixels) {
    const plat::UINT question = plat::MB_YESNO | plat::MB_DEFBUTTON2;
    // Only the first contradiction is asked about.
    if (const auto pair = FirstContradiction(points)) {
        const CalPoint &i = pair->first, &j = pair->second;
        const std::string text = plat::CrtFormat(
            "Contradiction in line data:\nPixel %.6f -> Wavelength %.6fnm\nPixel %.6f -> Wavelength %.6f\n"
            "Continue anyway?",
            i.pixel, i.wavelength, j.pixel, j.wavelength);
        // Yes only passes this check; the slope question may still follow.
        if (plat::MessageBox(text, "error", question) == plat::IDNO) return false;
    }
    for (int p : pixels) {
        // Equal neighbours count as not rising. The first such pixel settles the answer, so this
        // is asked once at most.
        if (EvalCalibration(p - 1, k) >= EvalCalibration(p, k)) {
            return plat::MessageBox("Fit equation is not strictly increasing!\nContinue anyway?", "error",
                                    question) != plat::IDNO;
        }
    }
    return true;
}

}  // namespace calibration
