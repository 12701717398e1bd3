#pragma once
// The wavelength model of a calibrated unit, lambda(x) = a + b x + c sin(x/896) + d cos(x/896), its
// least-squares fit to calibration points and the plausibility checks made after a fit.
#include <optional>
#include <vector>

namespace calibration {

struct CalCoefficients {
    double a = 0, b = 0, c = 0, d = 0;
};

// One line found in a spectrum: where its peak lies (pixel), the line's wavelength (nm) and the peak's
// uncertainty, which weighs the point down in the fit as a standard deviation does.
struct CalPoint {
    double pixel = 0;
    double wavelength = 0;
    double weight = 1;
};

constexpr int kMinFitPoints = 4;
constexpr int kMaxCalPoints = 150;

double EvalCalibration(double x, const CalCoefficients& k);
// nm per pixel at x.
double FitDispersion(double x, const CalCoefficients& k);

// The least-squares coefficients; nothing when there are fewer than four points or they do not fix all four
// terms (points at too few distinct pixels). Weights (one per point, or empty) divide each point's residual.
std::optional<CalCoefficients> SolveCalibration(const std::vector<CalPoint>& points, bool weighted);

// The automatic calibration's fit over every point with its weight; its message when it cannot be made.
std::optional<CalCoefficients> FitAutomatic(const std::vector<CalPoint>& points);
// The manual calibration's fit over the points marked used, unweighted; its messages when it cannot be made.
std::optional<CalCoefficients> FitManual(const std::vector<CalPoint>& points, const std::vector<bool>& used);

// After an automatic fit: asks about the first contradiction in the points (a higher pixel with a wavelength
// not above a lower one's) and about a model that does not rise over the retained pixels. False when the
// user declines either.
bool CheckFit(const std::vector<CalPoint>& points, const CalCoefficients& k, const std::vector<int>& pixels);

}  // namespace calibration
