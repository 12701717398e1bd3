/*
 * Pairs reference lines with measured peaks and judges the calibration fitted through the pairs. A
 * line table, built in or parsed from typed text, goes with the peaks into a forward walk, or into
 * a nearest-neighbour match when positions are already wavelengths. The pairs can pass through
 * editor text and back. The refusal, residual and leave-one-out checks then expect positions in
 * pixel numbers and coefficients solved beforehand. Apart from the two constant tables no state is
 * kept between calls; the caller owns the pair list, and pairing appends to it.
 */
#include "ManualCalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "PointTable.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace calibration {

namespace {

// Share of a peak's amplitude at which the width test measures: an amplitude of 1000 gives a level
// of 800.
constexpr float kBalanceShare = 0.8f;
// How far a line may lie from where the pairs before it put its peak, as a line verification finds a line's
// peak.
constexpr double kPairToleranceNm = 5.0;

// Rows of flag 0 and the built-in width limit; `alwaysUsed` gets flag 1.
std::vector<LineRow> Rows(std::initializer_list<float> wavelengths, float alwaysUsed) {
    std::vector<LineRow> rows;
    // The comparison is exact, so `alwaysUsed` has to be the same float literal as its entry in
    // the list; otherwise no row gets flag 1.
    for (float w : wavelengths) rows.push_back({w == alwaysUsed ? 1 : 0, w, 10.0f});
    return rows;
}

// A non-zero flag decides alone, whatever the peak looks like. Flag 0 leaves it to the width test,
// and without both spectrum arrays such a line is still paired but marked unused.
bool IsUsed(const PairingInputs& in, const LineRow& row, const ManualPeak& peak) {
    if (row.flag != 0) return row.flag == 1;
    return in.x && in.y && PassesWidthTest(*in.x, *in.y, peak, row.widthLimit);
}

}  // namespace

const char* SourceKindText(LineSourceKind kind) {
    switch (kind) {
        case LineSourceKind::Xe:
            return "Xe";
        case LineSourceKind::Custom:
            return "Custom";
        // A value outside the enum reads as HgAr, the same fallback ParseManualLines takes for a
        // cell it does not recognise.
        default:
            return "HgAr";
    }
}

const std::vector<LineRow>& HgArLineTable() {
    // Built on the first call and kept for the rest of the program, so PairingInputs can point to
    // it. The entries must stay ascending, because the pairing walk only moves forward through
    // them.
    static const std::vector<LineRow> rows = Rows(
        {253.652f,  296.728f,  302.150f,  313.160f,  334.150f,  365.015f,  404.660f,  407.780f,  435.840f,
         546.080f,  576.960f,  579.070f,  696.540f,  706.720f,  727.290f,  738.400f,  750.390f,  763.510f,
         772.400f,  794.820f,  800.620f,  811.531f,  826.450f,  842.460f,  852.140f,  866.790f,  912.297f,
         922.450f,  935.420f,  965.780f,  1013.975f, 1047.005f, 1067.356f, 1128.740f, 1148.811f, 1166.871f,
         1211.233f, 1243.932f, 1295.666f, 1349.941f, 1409.364f, 1504.650f, 1651.986f},
        253.652f);
    return rows;
}

const std::vector<LineRow>& XenonLineTable() {
    static const std::vector<LineRow> rows =
        Rows({916.265f, 992.319f, 1083.837f, 1262.339f, 1365.705f, 1473.281f, 1541.839f, 1605.328f, 1672.815f,
              1732.577f, 2026.224f},
             2026.224f);
    return rows;
}

std::vector<LineRow> ParseCustomLineTable(const std::string& text) {
    std::vector<LineRow> rows;
    for (const auto& cells : SplitEditorRows(text)) {
        for (const std::string& cell : cells) {
            double value = 0;
            // SplitEditorRows pads short rows with "0.0", which must not become a line at 0 nm; a
            // typed "0.0" is dropped with them.
            if (cell == "0.0" || !ReadNumberCell(cell, value)) continue;
            // This leaves only the inner loop, but later rows stop at their first number too. The
            // cap comes before the sort, so the first 150 numbers in text order stay, not the 150
            // shortest wavelengths.
            if (rows.size() == size_t(kMaxCalPoints)) break;
            rows.push_back({0, float(value), 10.0f});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LineRow& a, const LineRow& b) { return a.wavelength < b.wavelength; });
    return rows;
}

bool PassesWidthTest(const std::vector<float>& x, const std::vector<float>& y, const ManualPeak& peak,
                     float limit) {
    const int n = int(std::min(x.size(), y.size()));
    // One point has no width, so the test fails and a row of flag 0 stays unused.
    if (n < 2) return false;
    const float level = kBalanceShare * float(peak.amplitude);
    // Both marks move inward to where the curve reaches the level. With amplitude 100 and y of 10,
    // 50, 90, 100, 85, 20 at indices 0 to 5, `right` stops at 2 and `left` at 4; with x running
    // from 500 to 505 the width is 2, within a limit of 10.
    int right = std::clamp(peak.firstIndex, 1, n - 1);
    while (right < n - 1 && y[right] < level) ++right;
    int left = std::clamp(peak.lastIndex, 0, n - 1);
    while (left > 0 && y[left] < level) --left;
    return std::fabs(double(x[left]) - x[right]) <= limit;
}

namespace {

// Each line with the peak nearest it, kept when that line is the peak's nearest too and within the tolerance.
void PairByWavelength(const PairingInputs& in, std::vector<ManualLine>& lines) {
    const std::vector<LineRow>& table = *in.table;
    const std::vector<ManualPeak>& peaks = *in.peaks;
    // Index of the smallest distance, the lower index on a tie. It returns 0 even for a count of
    // 0, so the loop below must not run without peaks.
    auto nearest = [](size_t count, auto distance) {
        size_t best = 0;
        for (size_t i = 1; i < count; ++i)
            if (distance(i) < distance(best)) best = i;
        return best;
    };
    for (size_t line = 0; line < table.size() && !peaks.empty(); ++line) {
        const double nm = table[line].wavelength;
        const size_t peak =
            nearest(peaks.size(), [&](size_t i) { return std::fabs(peaks[i].position - nm); });
        const double position = peaks[peak].position;
        // The reverse search keeps one peak from serving two lines. A peak at 577.9 nm is the
        // nearest to both 576.960 and 579.070 when no other is close, but its own nearest line is
        // 576.960, so 579.070 gets no pair. Of two equal custom lines only the first can pair.
        if (std::fabs(position - nm) > kPairToleranceNm ||
            nearest(table.size(), [&](size_t i) { return std::fabs(table[i].wavelength - position); }) !=
                line)
            continue;
        // Pairs made so far stay in `lines`, and the caller still returns true.
        if (int(lines.size()) >= kMaxCalPoints) {
            plat::MessageBox("Use of more than 150 Peaks it not supported", "error", plat::MB_OK);
            return;
        }
        const ManualPeak& p = peaks[peak];
        lines.push_back({int(peak), table[line].wavelength, p.position, p.amplitude, in.kind,
                         IsUsed(in, table[line], p), 0});
    }
}

}  // namespace

bool PairLinesWithPeaks(const PairingInputs& in, std::vector<ManualLine>& lines) {
    const std::vector<LineRow>& table = *in.table;
    const std::vector<ManualPeak>& peaks = *in.peaks;
    if (table.size() < 2) {
        plat::MessageBox("You need at least 2 custom lines to do this operation", "error", plat::MB_OK);
        return false;
    }
    if (int(lines.size()) >= kMaxCalPoints) {
        plat::MessageBox("Cannot add any more lines for use in the fit. The max is 150", "error",
                         plat::MB_OK);
        return false;
    }
    if (in.wavelengthAxis) {
        PairByWavelength(in, lines);
        return true;
    }
    if (in.startPeak < 0 || in.startPeak >= int(peaks.size())) return false;

    size_t startLine = 0;
    // The last two lines cannot be the start line: of the 11 xenon lines only the first 9 are
    // candidates. A table of two or three lines starts at its first line, whatever
    // `startWavelength` says.
    if (table.size() > 3) {
        double distance = std::numeric_limits<double>::max();
        for (size_t i = 0; i + 2 < table.size(); ++i) {
            const double d = std::fabs(table[i].wavelength - in.startWavelength);
            if (d < distance) distance = d, startLine = i;
        }
    }
    auto store = [&](size_t line, int peak) {
        const ManualPeak& p = peaks[peak];
        lines.push_back(
            {peak, table[line].wavelength, p.position, p.amplitude, in.kind, IsUsed(in, table[line], p), 0});
    };
    // The start pair is taken as given, without a spread or tolerance test, and becomes the anchor
    // for the next spread.
    store(startLine, in.startPeak);

    size_t startL = startLine, l = startLine + 1;
    int startK = in.startPeak, k = in.startPeak + 1;
    const int last = int(peaks.size()) - 1;
    auto spread = [&](size_t line, int peak) {
        return (double(table[line].wavelength) - table[startL].wavelength) /
               (peaks[peak].position - peaks[startK].position);
    };
    // Once two pairs are known, their dispersion says where a further peak's line lies; a line farther than
    // the tolerance from there belongs to a peak the table lacks (another light's line), and is no pair.
    std::optional<double> dispersion;
    // With that anchor and a dispersion of 0.5, a peak at position 162 is expected at 577.08 nm:
    // 576.960 lies 0.12 nm below and fits, 696.540 lies 119.46 nm above and does not. Before the
    // second pair the offset is 0, so the spread window alone decides.
    auto offset = [&](size_t line, int peak) {
        if (!dispersion) return 0.0;
        const double predicted =
            table[startL].wavelength + *dispersion * (peaks[peak].position - peaks[startK].position);
        return double(table[line].wavelength) - predicted;
    };
    // The search for the strongest peak leaves out the window's limits, while the final test for a
    // pair accepts them.
    auto pairs = [&](size_t line, int peak, bool strictly) {
        const double s = spread(line, peak);
        const bool inWindow = strictly ? s > in.minSpread && s < in.maxSpread
                                       : s >= in.minSpread && s <= in.maxSpread;
        return inWindow && std::fabs(offset(line, peak)) <= kPairToleranceNm;
    };
    // Each pass moves `l` or `k` forward, so the loop ends and no line or peak is paired twice in
    // one walk. The steps rely on ascending lines and positions: the spread then grows with `l`
    // and shrinks with `k`.
    while (k <= last && l < table.size()) {
        if (k != last) {
            // Peak k stays the choice unless a later one fits line l and is stronger. Peaks jumped
            // over are not revisited, and the last peak is not scanned but only reached by
            // stepping.
            int strongest = k;
            for (int j = k; j < last; ++j) {
                if (pairs(l, j, true) && peaks[j].amplitude > peaks[strongest].amplitude) strongest = j;
            }
            k = strongest;
        }
        const double s = spread(l, k);
        if (pairs(l, k, false)) {
            if (int(lines.size()) >= kMaxCalPoints) {
                plat::MessageBox("Use of more than 150 Peaks it not supported", "error", plat::MB_OK);
                break;
            }
            store(l, k);
            // `s` was measured from the old anchor, before the next line moves it; calling
            // `spread` after that would divide zero by zero.
            dispersion = s;
            startL = l, startK = k;
            ++l, ++k;
        } else if (s < in.minSpread || (s <= in.maxSpread && offset(l, k) < 0)) {
            // The line is too short for this peak, by the spread or by the prediction, so a longer
            // one is tried.
            ++l;
        } else {
            // The line is too long for this peak, so a peak further from the anchor is tried. With
            // a window of 0.4 to 0.6, 30 nm over 40 positions is 0.75 and fails, while over 60
            // positions it is 0.5.
            ++k;
        }
    }
    return true;
}

std::string ManualFitRefusal(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                             double firstPixel, double lastPixel) {
    // Both loops run over all lines, so the order of the list does not matter. Equal wavelengths
    // at two different pixels are refused too, while two lines at the same pixel are not compared.
    for (const ManualLine& a : pixelLines) {
        for (const ManualLine& b : pixelLines) {
            if (a.used && b.used && a.position < b.position && a.wavelength >= b.wavelength)
                return plat::CrtFormat("Lines out of order: pixel %.3f is %.3f nm, pixel %.3f is %.3f nm.",
                                       a.position, a.wavelength, b.position, b.wavelength);
        }
    }
    const double low = EvalCalibration(firstPixel, k), high = EvalCalibration(lastPixel, k);
    // Written as a negation so that a NaN at either end is refused as well.
    if (!(low > 0 && high > 0))
        return plat::CrtFormat("The fit's axis runs from %.3f to %.3f nm: no wavelength is 0 nm or below.",
                               low, high);
    return {};
}

std::string ManualLinesText(const std::vector<ManualLine>& lines) {
    // ParseManualLines reads the columns in this order and skips the heading because "Pixel" is no
    // number. Peak index, amplitude and fitted value are not written, so they come back as
    // defaults.
    std::string text = "Pixel\tWavelength\tUsed?\tSource Type\r\n";
    for (const ManualLine& l : lines) {
        text += plat::CrtFormat("%.6f\t%.6f\t%s\t%s\r\n", l.position, l.wavelength,
                                l.used ? "Used" : "Not Used", SourceKindText(l.kind));
    }
    return text;
}

std::vector<ManualLine> ParseManualLines(const std::string& text) {
    std::vector<ManualLine> lines;
    const auto rows = SplitEditorRows(text);
    // Rows are padded to one width, so the first row's size holds for all of them and makes
    // `row[0]` and `row[1]` valid below.
    if (rows.empty() || rows.front().size() < 2) return lines;
    for (const auto& row : rows) {
        if (int(lines.size()) == kMaxCalPoints) break;
        ManualLine line;
        if (!ReadNumberCell(row[0], line.position) || !ReadNumberCell(row[1], line.wavelength)) continue;
        if (row.size() > 2) {
            // Whichever group of letters comes first decides. "Used" has no letter of the second
            // group and is used; in "Not Used" the N at 0 precedes the U at 4, so it is not. A
            // cell with neither, such as the padding "0.0", counts as used.
            const size_t yes = row[2].find_first_of("UuYy"), no = row[2].find_first_of("NnOoTt");
            line.used = no == std::string::npos || (yes != std::string::npos && yes < no);
        }
        if (row.size() > 3) {
            const size_t at = row[3].find_first_of("HhCcXx");
            const char c = at == std::string::npos ? 'h' : char(std::tolower(row[3][at]));
            line.kind = c == 'c'   ? LineSourceKind::Custom
                        : c == 'x' ? LineSourceKind::Xe
                                   : LineSourceKind::HgAr;
        }
        lines.push_back(line);
    }
    return lines;
}

double PixelAtPosition(const std::vector<float>& axis, const std::vector<int16_t>& pixels, double position) {
    const size_t n = std::min(axis.size(), pixels.size());
    if (n < 2) return position;
    const auto first = axis.begin(), last = axis.begin() + std::ptrdiff_t(n);
    // Finds the segment around the position; the clamp picks the first or last segment for
    // positions outside. With axis 400, 400.5, 401 and pixels 10, 11, 12, position 400.75 gives 11
    // + 0.25 / 0.5 = 11.5, and 401.5 extends the last segment to 13.
    size_t i = size_t(std::upper_bound(first, last, float(position)) - first);
    i = std::clamp<size_t>(i, 1, n - 1) - 1;
    const double step = double(axis[i + 1]) - axis[i];
    // Two equal axis values would divide by zero; the segment's left pixel is returned.
    if (step == 0) return pixels[i];
    return pixels[i] + (position - axis[i]) / step * (double(pixels[i + 1]) - pixels[i]);
}

double PositionAtPixel(const std::vector<float>& axis, const std::vector<int16_t>& pixels, double pixel) {
    const size_t n = std::min(axis.size(), pixels.size());
    if (n < 2) return pixel;
    const auto first = pixels.begin(), last = pixels.begin() + std::ptrdiff_t(n);
    // The pixel numbers must ascend for this search. The comparison is made in double, so a
    // fraction is not cut off: with the arrays above, pixel 11.5 falls between 11 and 12 and gives
    // 400.75 again.
    size_t i =
        size_t(std::upper_bound(first, last, pixel, [](double p, int16_t e) { return p < e; }) - first);
    i = std::clamp<size_t>(i, 1, n - 1) - 1;
    const double step = double(pixels[i + 1]) - pixels[i];
    if (step == 0) return axis[i];
    return axis[i] + (pixel - pixels[i]) / step * (double(axis[i + 1]) - axis[i]);
}

namespace {

std::vector<CalPoint> UsedPoints(const std::vector<ManualLine>& pixelLines) {
    std::vector<CalPoint> points;
    // Each used line gets weight 1, whatever its amplitude.
    for (const ManualLine& l : pixelLines)
        if (l.used) points.push_back({l.position, l.wavelength, 1});
    return points;
}

}  // namespace

std::vector<ManualResidual> ManualResidualsOver(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                                                double limitPixels) {
    return ResidualsOver(UsedPoints(pixelLines), k, limitPixels);
}

std::vector<ManualResidual> ResidualsOver(const std::vector<CalPoint>& points, const CalCoefficients& k,
                                          double limitPixels) {
    std::vector<ManualResidual> over;
    for (const CalPoint& p : points) {
        const double error = EvalCalibration(p.pixel, k) - p.wavelength;
        const double dispersion = std::fabs(FitDispersion(p.pixel, k));
        // The limit in pixels becomes nm through the local dispersion: at 0.5 nm per pixel and a
        // limit of 1, an error of 0.6 nm is listed. The negated test also lists a NaN error.
        if (!(std::fabs(error) <= limitPixels * dispersion)) over.push_back({p.wavelength, error});
    }
    return over;
}

ManualFitTrust AssessManualFit(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                               double firstPixel, double lastPixel) {
    return AssessFit(UsedPoints(pixelLines), k, firstPixel, lastPixel);
}

ManualFitTrust AssessFit(const std::vector<CalPoint>& points, const CalCoefficients& k, double firstPixel,
                         double lastPixel) {
    ManualFitTrust t;
    t.used = int(points.size());
    t.axisLow = EvalCalibration(firstPixel, k);
    t.axisHigh = EvalCalibration(lastPixel, k);
    t.pixelLow = std::fabs(FitDispersion(firstPixel, k));
    t.pixelHigh = std::fabs(FitDispersion(lastPixel, k));
    if (points.empty()) return t;
    t.linesLow = t.linesHigh = points.front().wavelength;
    for (const CalPoint& p : points) {
        t.linesLow = std::min(t.linesLow, p.wavelength);
        t.linesHigh = std::max(t.linesHigh, p.wavelength);
    }
    // With so few points, leaving one out would leave too few to solve for. The axis ends and line
    // span are already filled in, and `known` stays false.
    if (t.used <= kMinFitPoints) return t;
    // The leave-one-out figures gather in a copy, so a failed solve can return `t` without
    // half-made sums.
    ManualFitTrust left = t;
    double squares = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        std::vector<CalPoint> others = points;
        others.erase(others.begin() + std::ptrdiff_t(i));
        // The others at too few pixels fix no fit: nothing can be told then.
        const std::optional<CalCoefficients> without = SolveCalibration(others, false);
        if (!without) return t;
        const double error = EvalCalibration(points[i].pixel, *without) - points[i].wavelength;
        squares += error * error;
        // The sign of the largest error is kept for the text. The nm per pixel beside it comes
        // from the full fit `k`, not from the fit without the line.
        if (std::fabs(error) > std::fabs(left.largest)) {
            left.largest = error;
            left.largestAt = points[i].wavelength;
            left.pixelAtLargest = std::fabs(FitDispersion(points[i].pixel, k));
        }
        left.movesLow = std::max(left.movesLow, std::fabs(EvalCalibration(firstPixel, *without) - t.axisLow));
        left.movesHigh = std::max(left.movesHigh, std::fabs(EvalCalibration(lastPixel, *without) - t.axisHigh));
    }
    left.rms = std::sqrt(squares / double(points.size()));
    left.known = true;
    return left;
}

std::string ManualFitTrustText(const ManualFitTrust& t) {
    std::string text;
    if (t.known) {
        text += plat::CrtFormat("Error of each line left out of the fit: rms %.3f nm, largest %.3f nm at %.3f nm\r\n",
                                t.rms, t.largest, t.largestAt);
    } else {
        text += plat::CrtFormat("With %d lines the fit meets every one: its error cannot be told from them\r\n",
                                t.used);
    }
    text += plat::CrtFormat("The lines span %.3f to %.3f nm; the axis runs from %.3f to %.3f nm\r\n", t.linesLow,
                            t.linesHigh, t.axisLow, t.axisHigh);
    // Skipped when the lines reach both axis ends; if the axis passes them at one end only, both
    // ends are still printed.
    if (t.known && (t.axisLow < t.linesLow || t.axisHigh > t.linesHigh))
        text += plat::CrtFormat("Beyond the lines one line less moves the fit by up to %.3f nm at %.3f nm and %.3f nm at "
                                "%.3f nm\r\n",
                                t.movesLow, t.axisLow, t.movesHigh, t.axisHigh);
    return text;
}

bool ManualFitBendsOutside(const ManualFitTrust& t) {
    // An unknown error raises no question, so AcceptFitTrust lets a fit with too few lines pass.
    if (!t.known) return false;
    // An end counts only where the axis runs past the lines: with lines from 253.652 nm and an
    // axis from 200 nm, a move of 0.8 nm at 0.5 nm per pixel is too much.
    return std::fabs(t.largest) > t.pixelAtLargest || (t.axisLow < t.linesLow && t.movesLow > t.pixelLow) ||
           (t.axisHigh > t.linesHigh && t.movesHigh > t.pixelHigh);
}

bool AcceptResidualsOver(const std::vector<ManualResidual>& over) {
    if (over.empty()) return true;
    // The wording names one pixel, so it suits only a list made with a `limitPixels` of 1.
    std::string text = "These lines lie more than a pixel from the fit:\n";
    for (const ManualResidual& r : over) text += plat::CrtFormat("%.3f nm: error %.3f nm\n", r.wavelength, r.error);
    text += "Continue anyway?";
    // The second button, No, is the default, and any answer but Yes refuses.
    return plat::MessageBox(text, "error", plat::MB_YESNO | plat::MB_DEFBUTTON2) == plat::IDYES;
}

bool AcceptFitTrust(const ManualFitTrust& trust) {
    if (!ManualFitBendsOutside(trust)) return true;
    std::string text = "The fit may be off by more than a pixel where no line holds it:\n";
    // The assessment ends its lines with "\r\n", while the rest of this message uses "\n" alone.
    for (char c : ManualFitTrustText(trust)) {
        if (c != '\r') text += c;
    }
    text += "Continue anyway?";
    return plat::MessageBox(text, "error", plat::MB_YESNO | plat::MB_DEFBUTTON2) == plat::IDYES;
}

std::string ManualOutputText(const ManualOutputInputs& in) {
    std::string text = "pixel\ttheory\tfit\terror\tused\r\n";
    for (const ManualLine& l : *in.lines) {
        // Evaluated afresh from `in.k`, so the `fitted` field of the lines plays no part. Unused
        // lines are listed too.
        const double fit = EvalCalibration(l.position, in.k);
        text += plat::CrtFormat("%.6f\t%.6f\t%.6f\t%.6f\t%s\r\n", l.position, l.wavelength, fit,
                                fit - l.wavelength, l.used ? "Used" : "Not Used");
    }
    text += plat::CrtFormat("\r\nY = %.6f + %.6f*x + %.6f*sin(x/896) + %.6f*cos(x/896)\r\n", in.k.a, in.k.b,
                            in.k.c, in.k.d);
    text += plat::CrtFormat(
        "\r\nMaxSpread\t%.6f\r\nMinSpread\t%.6f\r\nStart Peak\t%.6f\r\nStart Wavelength\t%.6f\r\n",
        in.maxSpread, in.minSpread, in.startPeak, in.startWavelength);
    return text;
}

std::string ManualOutputBaseName(const std::string& setupFileName) {
    const plat::PathParts parts = plat::SplitPath(setupFileName);
    std::string name = parts.fname;
    // The second cut works on what the first left: "a_xe_hg1" becomes "a_xe_" and then "a_". The
    // search is case-sensitive, and a name that starts with "hg" leaves only the drive and folder.
    for (const char* cut : {"hg", "xe"}) {
        const size_t at = name.find(cut);
        if (at != std::string::npos) name.erase(at);
    }
    return parts.drive + parts.dir + name;
}

}  // namespace calibration
