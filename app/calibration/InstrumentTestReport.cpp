/*
 * Turns the measurements of the instrument tests into line fits, pass or fail flags, tab-separated
 * report text and result files. FitLine supplies the slopes and intercepts that LinearityFails and
 * UspReport judge, and UsedLines cuts the wavelength table to the rows the report prints.
 * UspReport works out its verdicts from the numbers it is given, apart from the diagnostic block,
 * which prints flags set by the caller. WriteNumberedResult takes its name from NextNumberedName,
 * and both signal failure with an empty string. Nothing here keeps state between calls.
 */
#include "InstrumentTestReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "FileText.h"
#include "NumberedFileName.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace calibration {

// Solves the normal equations from running sums. For x = {1, 0.5} and y = {1, 0.5} the sums give d
// = 2 * 1.25 - 1.5 * 1.5 = 0.25, slope 0.25 / 0.25 = 1 and intercept 0. Both vectors must have the
// same length, because n counts x while the sums stop at the shorter one.
LinearFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        sx += x[i];
        sxx += x[i] * x[i];
        sy += y[i];
        sxy += x[i] * y[i];
    }
    // Zero for empty input, a single point or equal set points, and both results are divided by
    // it.
    const double d = n * sxx - sx * sx;
    // Round-off of equal set points must count as no spread, as the exact sums would.
    if (d == 0 || std::abs(d) < 1e-12 * std::max(1.0, n * sxx)) return {};
    return {(n * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d};
}

// The limits themselves pass; one bad wavelength fails the check.
bool LinearityFails(const LinearFit& a, const LinearFit& b) {
    auto bad = [](const LinearFit& f) {
        return f.slope < 0.95 || f.slope > 1.05 || f.intercept < -0.05 || f.intercept > 0.05;
    };
    return bad(a) || bad(b);
}

// noiseMax is a second limit on the low flux average and matters only below the fixed 0.001. The
// four fixed limits are repeated in UspReport and have to be changed in both places.
bool NoiseFails(const NoiseResults& n, float noiseMax) {
    return n.lowAverage > noiseMax || n.highAverage > 0.0003f || n.highMax > 0.0008f || n.lowAverage > 0.001f ||
           n.lowMax > 0.002f;
}

std::vector<UspLine> UsedLines(const float* actual, const float* measured, int slots) {
    std::vector<UspLine> lines;
    // The first entry below 2.0 ends the list, even when larger ones follow: {1014, 1530, 0, 1700}
    // gives two lines.
    for (int i = 0; i < slots && actual[i] >= 2.0f; ++i) lines.push_back({actual[i], measured[i]});
    return lines;
}

namespace {

// Both limits are inclusive.
const char* Verdict(double value, double min, double max) {
    return value < min || value > max ? "FAIL" : "PASS";
}

}  // namespace

std::string UspReport(const UspResults& r) {
    using plat::CrtFormat;
    std::string photometric = "Photometric Linearity Test\r\nParameter\tMin Limit\tMeasured\tMax Limit\tResult\r\n";
    photometric += CrtFormat("Slope (1200 nm)\t0.95\t%.4f\t1.05\t%s\r\n", r.at1200.slope,
                             Verdict(r.at1200.slope, 0.95, 1.05));
    photometric += CrtFormat("Intcpt (1200 nm)\t-0.05\t%.4f\t0.05\t%s\r\n", r.at1200.intercept,
                             Verdict(r.at1200.intercept, -0.05, 0.05));
    photometric += CrtFormat("Slope (1600 nm)\t0.95\t%.4f\t1.05\t%s\r\n", r.at1600.slope,
                             Verdict(r.at1600.slope, 0.95, 1.05));
    photometric += CrtFormat("Intcpt (1600 nm)\t-0.05\t%.4f\t0.05\t%s\r\n", r.at1600.intercept,
                             Verdict(r.at1600.intercept, -0.05, 0.05));
    photometric += "\r\n";

    // Noise has an upper limit only, so the lower one is set beyond reach and printed as N/A.
    const double inf = 1e300;
    std::string noise = "Spectrophotometric Noise Test\r\nParameter\tMin Limit\tMeasured\tMax Limit\tResult\r\n";
    // The printed limit is plain text; keep it equal to the number given to Verdict.
    noise += CrtFormat("High Flux Avg RMS\tN/A\t%.2g\t0.30e-3\t%s\r\n", double(r.noise.highAverage),
                       Verdict(r.noise.highAverage, -inf, 0.0003));
    noise += CrtFormat("High Flux Max RMS\tN/A\t%.2g\t0.8e-3\t%s\r\n", double(r.noise.highMax),
                       Verdict(r.noise.highMax, -inf, 0.0008));
    noise += CrtFormat("Low Flux Avg RMS\tN/A\t%.2g\t1.0e-3\t%s\r\n", double(r.noise.lowAverage),
                       Verdict(r.noise.lowAverage, -inf, 0.001));
    noise += CrtFormat("Low Flux Max RMS\tN/A\t%.2g\t2.0e-3\t%s\r\n", double(r.noise.lowMax),
                       Verdict(r.noise.lowMax, -inf, 0.002));
    noise += "\r\n";

    std::string wavelength =
        "Wavelength Uncertainty Test\r\nActual HgAr Peak\tMin Limit\tMeasured\tMax Limit\tResult\r\n";
    for (const UspLine& l : r.lines) {
        // A line at 1014.0 with a wavelengthMax of 1.5 passes from 1012.5 to 1015.5.
        const double min = l.actual - r.wavelengthMax, max = l.actual + r.wavelengthMax;
        wavelength += CrtFormat("%.4f\t%.4f\t%.4f\t%.4f\t%s\r\n", double(l.actual), min, double(l.measured), max,
                                Verdict(l.measured, min, max));
    }
    wavelength += "\r\n";

    auto line = [](const char* name, bool failed) { return std::string(name) + (failed ? "FAIL\r\n" : "PASS\r\n"); };
    std::string diagnostic = "Diagnostic Self-Tests\t\t\t\tResult\r\n";
    diagnostic += line("Lamp test:\t\t\t\t", r.lampFailed);
    diagnostic += line("Dark current range test:\t\t\t", r.darkRangeFailed);
    diagnostic += line("Reference range test:\t\t\t\t", r.referenceRangeFailed);
    diagnostic += line("Lamp intensity test:\t\t\t\t", r.lampIntensityFailed);
    diagnostic += "\r\n";
    return photometric + noise + wavelength + diagnostic;
}

std::string DatedLogFolder(const std::string& parent, const std::tm& local) {
    // The stamp ends in a backslash so that a file name can be appended directly. It resolves to
    // minutes, so two calls within one minute give the same folder.
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H%M\\", &local);
    return parent + stamp;
}

// The folder is joined without a separator and must end with its own.
std::string NextNumberedName(const std::string& folder, const std::string& baseName) {
    if (folder.empty()) return {};
    std::string path = folder + baseName;
    for (int tries = 0; tries < 100; ++tries) {
        // Code 0 accepts the name and -2 gives up at once; other codes try again with the path as
        // the call left it.
        const int rc = MakeNumberedFileName(path);
        if (rc == -2) return {};
        if (rc == 0) return path;
    }
    return {};
}

std::string WriteNumberedResult(const std::string& folder, const std::string& baseName, const std::string& text) {
    const std::string path = NextNumberedName(folder, baseName);
    if (path.empty()) return {};
    // Cleared so that the message does not carry an error left by an earlier call.
    errno = 0;
    if (plat::SavePlan::WriteOne(plat::ResolvePath(path), text)) return path;
    plat::MessageBox(NotWrittenMessage("The test report could not be written.", path, errno),
                     "file write error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return {};
}

}  // namespace calibration
