#pragma once
// The arithmetic and texts of the instrument test procedures, apart from their acquisition: the photometric
// linearity fit, the noise and USP<1119> verdicts, the report blocks, the dated test log folder and the
// numbered result files (written through a temporary name, so a file is whole or absent).
#include <array>
#include <ctime>
#include <string>
#include <vector>

namespace calibration {

// Integration-time set points of the linearity series, as fractions of the auto-configured time.
constexpr std::array<double, 5> kLinearitySetPoints = {1.0, 0.8, 0.4, 0.2, 0.1};

struct LinearFit {
    double slope = 0;
    double intercept = 0;
};
// Least squares of y on x; all-equal x gives slope and intercept 0.
LinearFit FitLine(const std::vector<double>& x, const std::vector<double>& y);

// A slope outside 0.95..1.05 or an intercept outside -0.05..0.05.
bool LinearityFails(const LinearFit& at1200, const LinearFit& at1600);

struct NoiseResults {
    float highMax = 0, lowMax = 0, highAverage = 0, lowAverage = 0;
};
bool NoiseFails(const NoiseResults& n, float noiseMax);

struct UspLine {
    float actual = 0;
    float measured = 0;
};
struct UspResults {
    bool lampFailed = false, darkRangeFailed = false, referenceRangeFailed = false, lampIntensityFailed = false;
    LinearFit at1200, at1600;
    NoiseResults noise;
    std::vector<UspLine> lines;  // the used lines of the wavelength table
    float wavelengthMax = 1.5f;
};
// The leading lines whose actual wavelength is at least 2.0.
std::vector<UspLine> UsedLines(const float* actual, const float* measured, int slots);

// Photometric, noise, wavelength and diagnostic blocks, in that order.
std::string UspReport(const UspResults& r);

// The dated test log folder below the log parent: parent + "%Y_%m_%d_%H%M\".
std::string DatedLogFolder(const std::string& parent, const std::tm& local);

// The next free numbered name after `folder` + `baseName` (at most 100 tries); empty when none was free.
std::string NextNumberedName(const std::string& folder, const std::string& baseName);

// Writes `text` to the next free numbered name after `folder` + `baseName` (at most 100 tries), through a
// temporary name. The path written, or empty when no name was free or the write failed (which is said,
// naming the file).
std::string WriteNumberedResult(const std::string& folder, const std::string& baseName, const std::string& text);

}  // namespace calibration
