/*
 * Turns a line-based calibration text into a CalibrationModel and applies that model to one
 * spectrum. ReadCalibrationModel checks lengths, order and scales once, after the last line, and
 * Predict relies on it: it maps the model's vectors by the axis length without testing them again.
 * Predict brings the spectrum onto the axis through Interpolate, gets one residual and one
 * distance for the whole spectrum, and then judges them by each constituent's own limits.
 */
#include "PlsModel.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace pls {

namespace {

constexpr const char* kMagic = "PLS calibration 1";
// Scores beyond this many spreads fail the scores test.
constexpr double kScoreSpreads = 3.0;

// Takes whatever is left of the line after the key. The count isn't judged here; callers compare
// it with what they need.
std::vector<double> Numbers(std::istringstream& in) {
    std::vector<double> out;
    std::string word;
    while (in >> word) out.push_back(plat::AtoF(word.c_str()));
    return out;
}

// Linear interpolation; x must be ascending, not empty and as long as y. A position outside x
// takes the nearest end value. With x {1, 2, 4}, y {10, 20, 40} and at 3, hi points at 4, j is 2,
// f is 0.5 and the result is 30.
double Interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
    const auto hi = std::lower_bound(x.begin(), x.end(), at);
    if (hi == x.begin()) return y.front();
    if (hi == x.end()) return y.back();
    const size_t j = static_cast<size_t>(hi - x.begin());
    const double x0 = x[j - 1], x1 = x[j];
    const double f = x1 == x0 ? 0.0 : (at - x0) / (x1 - x0);
    return y[j - 1] + f * (y[j] - y[j - 1]);
}

}  // namespace

std::optional<CalibrationModel> ReadCalibrationModel(const std::string& path, std::string& error) {
    const std::optional<std::string> text = plat::ReadUserFile(plat::ResolvePath(path));
    if (!text) {
        error = "cannot open the calibration file " + path;
        return std::nullopt;
    }
    std::istringstream file(*text);
    std::string line;
    std::getline(file, line);
    // getline removes only the line feed, so a file with CRLF endings would otherwise fail the
    // comparison with kMagic.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != kMagic) {
        error = path + " is no calibration model";
        return std::nullopt;
    }
    CalibrationModel m;
    int lineNumber = 1;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        // These keys write to the last constituent, and back() on an empty vector is undefined, so
        // the order of lines in the file matters here.
        const bool needsConstituent = key == "Intercept" || key == "Vector" || key == "Limits";
        if (needsConstituent && m.constituents.empty()) {
            error = plat::CrtFormat("%s line %d: %s before any Constituent", path.c_str(), lineNumber,
                                    key.c_str());
            return std::nullopt;
        }
        if (key == "Axis") {
            m.axis = Numbers(in);
        } else if (key == "Mean") {
            m.mean = Numbers(in);
        } else if (key == "Loading") {
            // The first number is the scale and the rest the direction: "Loading 2 0.1 0.3" gives
            // scale 2 and direction {0.1, 0.3}.
            std::vector<double> v = Numbers(in);
            if (v.empty()) continue;
            m.loadings.push_back({v.front(), std::vector<double>(v.begin() + 1, v.end())});
        } else if (key == "Constituent") {
            std::string name;
            // The name runs to the end of the line, so it may contain spaces.
            std::getline(in >> std::ws, name);
            m.constituents.push_back({});
            m.constituents.back().name = name;
        } else if (key == "Intercept") {
            in >> m.constituents.back().intercept;
        } else if (key == "Vector") {
            m.constituents.back().vector = Numbers(in);
        } else if (key == "Limits") {
            const std::vector<double> v = Numbers(in);
            if (v.size() != 4) {
                error = plat::CrtFormat("%s line %d: Limits needs four numbers", path.c_str(), lineNumber);
                return std::nullopt;
            }
            ConstituentModel& c = m.constituents.back();
            c.low = v[0], c.high = v[1], c.residualLimit = v[2], c.distanceLimit = v[3];
        } else {
            error = plat::CrtFormat("%s line %d: unknown key %s", path.c_str(), lineNumber, key.c_str());
            return std::nullopt;
        }
    }
    // Lengths are compared only now because Mean, Loading or Vector lines may come before the Axis
    // line.
    const size_t n = m.axis.size();
    bool ok = n >= 2 && std::is_sorted(m.axis.begin(), m.axis.end()) && !m.constituents.empty();
    // Without mean values the model gets zeros, which makes the centring in Predict change
    // nothing.
    if (m.mean.empty()) m.mean.assign(n, 0.0);
    ok = ok && m.mean.size() == n;
    // Predict divides by the scale, so zero and negative scales are refused.
    for (const LoadingModel& l : m.loadings) ok = ok && l.direction.size() == n && l.scale > 0;
    for (const ConstituentModel& c : m.constituents) ok = ok && c.vector.size() == n;
    if (!ok) {
        error = path +
                ": axis, mean, loadings and vectors must agree in length, with an ascending axis and "
                "at least one constituent";
        return std::nullopt;
    }
    return m;
}

std::vector<ConstituentPrediction> Predict(const CalibrationModel& model, const std::vector<float>& xIn,
                                           const std::vector<float>& yIn) {
    std::vector<ConstituentPrediction> out(model.constituents.size());
    // Names are set before any check, so rows that carry only an error still tell their
    // constituent.
    for (size_t k = 0; k < out.size(); ++k) out[k].name = model.constituents[k].name;

    std::vector<double> x(xIn.begin(), xIn.end()), y(yIn.begin(), yIn.end());
    // Interpolate searches an ascending x. Both arrays are turned so that each y stays with its x.
    if (x.size() >= 2 && x.front() > x.back()) {
        std::reverse(x.begin(), x.end());
        std::reverse(y.begin(), y.end());
    }
    // The spectrum's x values were floats and may miss an axis end by rounding. An axis ending at
    // 2500 allows 0.0025; Interpolate then uses the end value for that small gap.
    const double tolerance = 1e-6 * std::max(1.0, std::abs(model.axis.back()));
    if (x.size() < 2 || x.size() != y.size() || !std::is_sorted(x.begin(), x.end()) ||
        x.front() > model.axis.front() + tolerance || x.back() < model.axis.back() - tolerance) {
        const std::string error =
            plat::CrtFormat("Spectrum does not cover the calibration's wavelength range %g to %g",
                            model.axis.front(), model.axis.back());
        for (ConstituentPrediction& p : out) p.error = error;
        return out;
    }

    const Eigen::Index n = static_cast<Eigen::Index>(model.axis.size());
    Eigen::VectorXd s(n);
    for (Eigen::Index i = 0; i < n; ++i) s[i] = Interpolate(x, y, model.axis[static_cast<size_t>(i)]);
    const Eigen::VectorXd centred = s - Eigen::Map<const Eigen::VectorXd>(model.mean.data(), n);

    // Scores on the calibration's directions, the part of the spectrum they leave, and its distance.
    Eigen::VectorXd rest = centred;
    double distance2 = 0;
    bool scoresOk = true;
    for (const LoadingModel& l : model.loadings) {
        const Eigen::Map<const Eigen::VectorXd> p(l.direction.data(), n);
        // Dividing by the squared length lets a direction have any length. Each score comes from
        // the centred spectrum, not from rest, so the order of the loadings doesn't affect the
        // scores.
        const double t = p.dot(centred) / p.squaredNorm();
        rest -= t * p;
        // Scores count in units of their spread: scores 4 and -3 with scales 2 and 1 add 4 and 9,
        // a distance of about 3.61. A ratio of exactly 3 still passes the scores test.
        distance2 += (t / l.scale) * (t / l.scale);
        scoresOk = scoresOk && std::abs(t / l.scale) <= kScoreSpreads;
    }
    const double residual = rest.norm(), distance = std::sqrt(distance2);

    for (size_t k = 0; k < out.size(); ++k) {
        const ConstituentModel& c = model.constituents[k];
        ConstituentPrediction& p = out[k];
        // The weights apply to the resampled spectrum before centring, so the intercept has to fit
        // uncentred values.
        p.value = c.intercept + Eigen::Map<const Eigen::VectorXd>(c.vector.data(), n).dot(s);
        p.residual = residual;
        p.distance = distance;
        // A limit of zero or less switches its test off: the ratio is 0 and the test passes.
        // Residual 0.02 against limit 0.04 gives 0.25. The range test below has no such switch.
        p.fRatio = c.residualLimit > 0 ? (residual * residual) / (c.residualLimit * c.residualLimit) : 0.0;
        p.concOk = p.value >= c.low && p.value <= c.high;
        p.residualOk = c.residualLimit <= 0 || residual <= c.residualLimit;
        p.distanceOk = c.distanceLimit <= 0 || distance <= c.distanceLimit;
        p.scoresOk = scoresOk;
    }
    return out;
}

}  // namespace pls
