/*
 * Finds the spectrometer geometry under which the measured peaks fall on the descriptor's
 * calibration lines. SearchGeometry tries a grid of displacement, focal and angle around the read
 * values, turns the peak positions into wavelengths for each trial and keeps the trial that
 * matches the most lines. It then matches once more with that geometry to collect the points and
 * name the missed lines. The result counts as found when no line is missing, and MatchSourceLines
 * passes on such a result or shows why there is none.
 */
#include "GeometrySearch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <utility>

#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace calibration {

namespace {

constexpr int kDisplacementSteps = 80;  // -4 .. +4 in tenths
constexpr double kLowFactor = 0.96, kHighFactor = 1.04;

// An index of -1 means there were no peaks to choose from; the wavelength is then 0 and must not
// be taken for a match.
struct Nearest {
    int index = -1;
    double wavelength = 0;
};

// The peaks' wavelengths in ascending order with their indices, so each line finds its nearest peak by
// bisection: the search tries some hundred thousand geometries.
struct SortedPeaks {
    std::vector<std::pair<double, int>> byWavelength;

    explicit SortedPeaks(const std::vector<double>& wavelengths) {
        for (size_t k = 0; k < wavelengths.size(); ++k) byWavelength.emplace_back(wavelengths[k], int(k));
        std::sort(byWavelength.begin(), byWavelength.end());
    }

    // The peak whose wavelength lies closest to the line, the first one in peak order on ties.
    Nearest Find(double line) const {
        Nearest n;
        if (byWavelength.empty()) return n;
        // The index -1 sorts before every real one, so the search lands on the first peak at or
        // above the line, also when a peak equals it.
        auto at = std::lower_bound(byWavelength.begin(), byWavelength.end(), std::make_pair(line, -1));
        double distance = 0;
        const auto consider = [&](const std::pair<double, int>& p) {
            const double d = std::fabs(p.first - line);
            if (n.index < 0 || d < distance || (d == distance && p.second < n.index)) {
                n = {p.second, p.first};
                distance = d;
            }
        };
        // Equal wavelengths sit together: walk each run next to the line so ties go to the first peak.
        for (auto it = at; it != byWavelength.end() && it->first == at->first; ++it) consider(*it);
        if (at != byWavelength.begin()) {
            // This run is walked downwards and meets its lowest index last, which is why
            // `consider` compares indices at equal distance.
            const double below = std::prev(at)->first;
            for (auto it = std::prev(at);; --it) {
                if (it->first != below) break;
                consider(*it);
                if (it == byWavelength.begin()) break;
            }
        }
        return n;
    }
};

std::vector<double> IdealWavelengths(const HardwareDescriptor& r, const std::vector<double>& positions) {
    std::vector<double> w(positions.size());
    for (size_t k = 0; k < positions.size(); ++k) w[k] = IdealWavelength(r, positions[k]);
    return w;
}

}  // namespace

std::string ElementKey(const std::string& sourceName) {
    std::string lower = sourceName;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The first key in this order wins, wherever it stands in the name: "ArHg lamp" gives "hg".
    for (const char* key : {"hg", "xe", "ne", "kr", "na", "ar"}) {
        if (lower.find(key) != std::string::npos) return key;
    }
    return {};
}

GeometrySearchResult SearchGeometry(const HardwareDescriptor& read, const std::vector<SourcePeaks>& peaks) {
    GeometrySearchResult result;
    result.best = read;
    result.notFound = DescriptorGeometryFault(read);
    if (!result.notFound.empty()) return result;
    // A pitch of 25 and an average dispersion of 2 give a tolerance of 4, and 20 for the ends of
    // the range.
    const double tolerance = 50.0 / read.pitch * read.aveDisp;
    const double endTolerance = 5.0 * tolerance;
    const double factor = std::pow(1.5, 0.005);
    // The trials from 0.96 to 1.04 of the read value, counted so the loop ends whatever the value.
    const int factorSteps = int(std::ceil(std::log(kHighFactor / kLowFactor) / std::log(factor)));
    // Sources without a set of peaks are not searched, but their lines still count in totalLines,
    // so the result cannot be found while such lines exist.
    const int sources = std::min<int>(read.CalSourceCount(), int(peaks.size()));
    int totalLines = 0;
    for (const auto& lines : read.calLines) totalLines += int(lines.size());

    int bestCount = 0;
    double bestSum = 1000000.0;
    // Position of the first pixel. The last is x0 + numPix - 1: 512 pixels run from 1 to 512 or
    // from 0 to 511.
    const double x0 = read.firstPixel ? 1.0 : 0.0;
    HardwareDescriptor trial = read;
    for (int step = 0; step <= kDisplacementSteps; ++step) {
        // Step 40 is the read displacement itself. Computing it from the step number keeps
        // rounding errors from adding up.
        trial.displacement = read.displacement - 4.0 + step * 0.1;
        for (int f = 0; f < factorSteps; ++f) {
            trial.focal = kLowFactor * read.focal * std::pow(factor, f);
            for (int a = 0; a < factorSteps; ++a) {
                trial.angle = kLowFactor * read.angle * std::pow(factor, a);
                // Written so that a NaN end fails the trial.
                if (!(std::fabs(IdealWavelength(trial, x0) - read.minWave) <= endTolerance) ||
                    !(std::fabs(IdealWavelength(trial, x0 + read.numPix - 1) - read.maxWave) <= endTolerance))
                    continue;
                int count = 0;
                double sum = 0;
                for (int s = 0; s < sources; ++s) {
                    const SortedPeaks sorted(IdealWavelengths(trial, peaks[s].positions));
                    for (float line : read.calLines[s]) {
                        const Nearest n = sorted.Find(line);
                        const double d = n.wavelength - line;
                        // The negated comparison also drops a NaN distance.
                        if (n.index < 0 || !(std::fabs(d) <= tolerance)) continue;
                        ++count;
                        sum += d * d;
                    }
                }
                // More matched lines win, and an equal count is decided by the smaller sum of
                // squares. Without the test for 0 a trial that matches nothing would win with its
                // sum of 0 and replace the read geometry.
                if (count >= bestCount && count != 0 && (count > bestCount || sum < bestSum)) {
                    bestCount = count;
                    bestSum = sum;
                    result.best = trial;
                }
            }
        }
    }
    result.matched = bestCount;
    result.sumOfSquares = bestSum;

    for (int s = 0; s < sources; ++s) {
        const SortedPeaks sorted(IdealWavelengths(result.best, peaks[s].positions));
        std::string missed;
        for (float line : read.calLines[s]) {
            const Nearest n = sorted.Find(line);
            if (n.index >= 0 && std::fabs(n.wavelength - line) <= tolerance) {
                if (int(result.points.size()) < kMaxCalPoints) {
                    const double position = peaks[s].positions[n.index];
                    // The weight is 1 when peak position and maximum agree and grows with their
                    // distance: 0.5 apart gives about 1.65. A peak without a maximum uses its own
                    // position and so gets 1.
                    const double maximum =
                        n.index < int(peaks[s].maxima.size()) ? peaks[s].maxima[n.index] : position;
                    result.points.push_back({position, line, std::exp(std::fabs(maximum - position))});
                }
            } else {
                missed += plat::CrtFormat("%.3f, closest: %.3f\n", double(line), n.wavelength);
            }
        }
        if (!missed.empty())
            result.notFound +=
                "The following " + read.calSourceNames[s] + " lines were not found:\n" + missed;
    }
    // Decided by the matches of the search, not by the number of points, which kMaxCalPoints may
    // cut short.
    result.found = bestCount >= totalLines;
    if (!result.found) {
        // Which lines the trace does hold, and why they are not taken either.
        std::string held;
        for (const CalPoint& p : result.points)
            held += plat::CrtFormat("%s%.3f", held.empty() ? "" : ", ", p.wavelength);
        result.notFound +=
            plat::CrtFormat("Found %d of the %d lines", int(result.points.size()), totalLines) +
            (held.empty() ? std::string() : ": " + held) +
            ".\nA calibration takes every line the descriptor names for its sources, so no line "
            "was taken.\n";
        // Cleared only after the message has used them, so that a caller never gets a partial set
        // of points.
        result.points.clear();
    }
    return result;
}

bool MatchSourceLines(const HardwareDescriptor& read, const std::vector<SourcePeaks>& peaks,
                      GeometrySearchResult& result) {
    GeometrySearchResult search = SearchGeometry(read, peaks);
    if (!search.found) {
        plat::MessageBox(search.notFound, "error", plat::MB_OK);
        return false;
    }
    // `result` is written only here; after a failed search the caller keeps the earlier one.
    result = std::move(search);
    return true;
}

}  // namespace calibration
