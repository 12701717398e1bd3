/*
 * Compares measured peaks with known line wavelengths and prints the result. Peak records first
 * become LinePeak values in nm, either through a calibration fit or directly from a wavelength
 * axis; one of the two verify functions then pairs them with table lines into VerifyRow values,
 * and the report functions format those rows for the screen or for a file. Both the line tables
 * and the peaks must rise in wavelength, because the verify functions take the first and last peak
 * as the ends of the range and neighbouring lines as window limits.
 */
#include "LineVerification.h"

#include <cmath>
#include <cstdio>

#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/SavePlan.h"

namespace calibration {

namespace {

// The nearest peak to `line` inside low..high, not farther than 5 nm; -1 when none.
int NearestPeak(const std::vector<LinePeak>& peaks, double line, double low, double high) {
    // The whole list is scanned and a tie keeps the earlier peak. Window limits are inclusive, so
    // a peak exactly on the midpoint between two lines can be matched to both.
    int best = -1;
    double distance = 1000000.0;
    for (size_t k = 0; k < peaks.size(); ++k) {
        const double w = peaks[k].wavelength;
        if (w < low || w > high) continue;
        const double d = std::fabs(w - line);
        if (d <= kMaxLineDistanceNm && d < distance) {
            distance = d;
            best = int(k);
        }
    }
    return best;
}

// A negative k leaves every value but the line at its -1 default, and a negative peak index is
// what marks the line as not found.
VerifyRow RowFor(const std::vector<LinePeak>& peaks, double line, int k) {
    VerifyRow row;
    row.line = line;
    if (k < 0) return row;
    const LinePeak& p = peaks[k];
    row.peak = k;
    row.measured = p.wavelength;
    // Positive when the peak lies above its line: 546.20 against 546.08 gives +0.12 nm, which at
    // 0.4 nm per pixel is +0.3 pixel.
    row.errorNm = p.wavelength - line;
    // With no dispersion the error cannot be expressed in pixels, and 0 avoids the division.
    row.errorPix = p.nmPerPixel != 0 ? row.errorNm / p.nmPerPixel : 0.0;
    row.fwhm = p.fwhm;
    return row;
}

// The midpoint to the line below, so neighbouring windows meet: 576.96 and 579.07 share the limit
// 578.015. The first line has no neighbour and takes the outer limit.
double LowEnd(const std::vector<float>& lines, size_t i, double outer) {
    return i == 0 ? outer : 0.5 * (double(lines[i - 1]) + lines[i]);
}

// Mirrors LowEnd for the upper side; the last line of the table takes the outer limit.
double HighEnd(const std::vector<float>& lines, size_t i, double outer) {
    return i + 1 == lines.size() ? outer : 0.5 * (double(lines[i]) + lines[i + 1]);
}

// The formats used here, %x and %X, follow the C locale in force, so the look of date and time can
// differ between systems.
std::string ReportDate(const std::tm& time, const char* format) {
    char text[64] = {};
    std::strftime(text, sizeof text, format, &time);
    return text;
}

// Every type other than Xe is labelled Hg.
const char* TableName(LineTableType type) {
    return type == LineTableType::Xe ? "Xe" : "Hg";
}

}  // namespace

// The tables are static, so the returned reference stays valid for the whole run. Entries must be
// kept in rising order when a table is changed.
const std::vector<float>& BuiltInLineTable(LineTableType type) {
    static const std::vector<float> xe{916.265f,   992.319f,  1083.837f, 1262.3391f, 1365.7054f, 1473.2806f,
                                       1541.8394f, 1605.328f, 1672.815f, 1732.577f,  2026.2242f};
    static const std::vector<float> hg{
        253.652f,   296.728f,   302.15f,   313.16f,   334.15f, 365.015f,  404.66f,    407.78f,
        435.84f,    546.08f,    576.96f,   579.07f,   696.54f, 706.72f,   710.75f,    727.29f,
        738.4f,     750.39f,    763.51f,   772.4f,    794.82f, 800.62f,   811.531f,   826.45f,
        842.465f,   852.14f,    866.79f,   912.297f,  965.78f, 1013.975f, 1067.3564f, 1128.74f,
        1148.8109f, 1295.6659f, 1349.941f, 1409.364f, 1504.65f};
    static const std::vector<float> shortHg{1013.975f, 1128.74f, 1529.582f};
    // CalPeaks ends up here through the default case and gets an empty table.
    static const std::vector<float> none;
    switch (type) {
        case LineTableType::Xe:
            return xe;
        case LineTableType::Hg:
            return hg;
        case LineTableType::ShortHg:
            return shortHg;
        default:
            return none;
    }
}

std::vector<VerifyRow> VerifyLines(const std::vector<float>& lines, const std::vector<LinePeak>& peaks,
                                   double traceFirstX, double deviceLastX, double meanStep) {
    std::vector<VerifyRow> rows;
    if (peaks.empty()) {
        // Nothing was found: every line of the table is reported missing.
        for (size_t i = 0; i < lines.size() && rows.size() < kMaxVerifyRows; ++i)
            rows.push_back(VerifyRow{lines[i]});
        return rows;
    }
    // Keeps the last line at or below the first peak, or the first line when all lie above it.
    // With the Hg table and a first peak at 300 nm the rows start at 296.728, and 253.652 is not
    // reported.
    size_t start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] <= peaks.front().wavelength) start = i;
    }
    // The two steps of slack keep a line just beyond the last peak in the report. With the last
    // peak at 1013.9 and a step of 0.5 the limit is 1014.9, so 1013.975 is the last row and
    // 1067.3564 is left out.
    const double stopAbove = peaks.back().wavelength + 2.0 * meanStep;
    for (size_t i = start; i < lines.size() && rows.size() < kMaxVerifyRows; ++i) {
        const int k =
            NearestPeak(peaks, lines[i], LowEnd(lines, i, traceFirstX), HighEnd(lines, i, deviceLastX));
        rows.push_back(RowFor(peaks, lines[i], k));
        // The limit is tested on the next line after the current one has been stored, so the start
        // line gets a row even if it lies above the limit itself.
        if (i + 1 < lines.size() && lines[i + 1] > stopAbove) break;
    }
    return rows;
}

std::vector<VerifyRow> VerifySourceLines(const std::vector<float>& allLines,
                                         const std::vector<LinePeak>& peaks, double axisLow,
                                         double axisHigh) {
    std::vector<VerifyRow> rows;
    // The windows are built from this shortened copy, so the last real line gets the axis end as
    // its upper limit. With the 0 left in, the midpoint above 546.08 would be 273.04, below the
    // line itself, and no peak could match.
    std::vector<float> lines;
    for (float l : allLines) {
        if (l == 0.0f) break;
        lines.push_back(l);
    }
    // Unlike VerifyLines, a spectrum without peaks gives no rows at all here.
    if (lines.empty() || peaks.empty()) return rows;
    const double from = peaks.front().wavelength - 2.0, to = peaks.back().wavelength + 2.0;
    // The same start search as in VerifyLines, but against the lowered limit: with a first peak at
    // 406 nm, 404.66 is still above 404, so an Hg table would start at 365.015.
    size_t start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] <= from) start = i;
    }
    // The upper limit is tested before a row is made, so the result can be empty when the start
    // line already lies above it.
    for (size_t i = start; i < lines.size() && lines[i] <= to && rows.size() < kMaxVerifyRows; ++i) {
        const int k = NearestPeak(peaks, lines[i], LowEnd(lines, i, axisLow), HighEnd(lines, i, axisHigh));
        rows.push_back(RowFor(peaks, lines[i], k));
    }
    return rows;
}

double LocalWavelengthStep(const std::vector<float>& axis, double w) {
    // One point has no spacing; 1.0 keeps the value usable as a divisor.
    if (axis.size() < 2) return 1.0;
    if (w > axis[0]) {
        for (size_t i = 1; i < axis.size(); ++i) {
            // On an axis of 500, 500.4 and 500.9, w = 500.6 stops at 500.9 and gives 0.5.
            if (axis[i] >= w) return double(axis[i]) - axis[i - 1];
        }
    }
    // Reached for w at or below the first value and also for w beyond the last one; both take the
    // first step of the axis.
    return double(axis[1]) - axis[0];
}

std::vector<LinePeak> LinePeaksThroughFit(const std::vector<PeakRecord>& peaks, PeakPositionMode mode,
                                          const CalCoefficients& k, const std::function<double(double)>& toPixel) {
    // The order of the records is kept, so they must already run towards higher wavelengths for
    // the verify functions.
    std::vector<LinePeak> out;
    for (const PeakRecord& p : peaks) {
        const double at = PeakPosition(p, mode);
        const double position = toPixel ? toPixel(at) : at;
        // Both edges of the peak are converted, not the width alone, because a conversion with an
        // offset or a changing slope would give a wrong width. Without toPixel the width is
        // already in pixels.
        const double fwhm = toPixel ? toPixel(at + p.fwhm / 2) - toPixel(at - p.fwhm / 2) : p.fwhm;
        // The slope at the peak's position also turns the pixel width into nm: 3 pixels at 0.4 nm
        // per pixel give 1.2 nm. RowFor later divides by the same value to express the error in
        // pixels.
        const double dispersion = FitDispersion(position, k);
        out.push_back({EvalCalibration(position, k), fwhm * dispersion, dispersion});
    }
    return out;
}

std::vector<LinePeak> LinePeaksOnAxis(const std::vector<PeakRecord>& peaks, PeakPositionMode mode,
                                      const std::vector<float>& axis) {
    std::vector<LinePeak> out;
    for (const PeakRecord& p : peaks) {
        const double w = PeakPosition(p, mode);
        // The axis spacing serves only the error in pixels; position and width pass through
        // unchanged.
        out.push_back({w, p.fwhm, LocalWavelengthStep(axis, w)});
    }
    return out;
}

namespace {

// A row of a saved verification, measured first.
std::string NotFoundOrMeasured(const VerifyRow& r) {
    // The measured value comes before the line here, the reverse of the screen rows, and each row
    // ends with a tab. Both must stay in step with the headings in VerifyFileText and
    // SourceFileText.
    return r.peak < 0 ? plat::CrtFormat("---\t%.3f\t---\t---\tNot Found\t\n", r.line)
                      : plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.4f\t%.4f\t\n", r.measured, r.line, r.errorNm,
                                        r.errorPix, r.fwhm);
}

}  // namespace

std::string VerifyScreenReport(LineTableType type, const std::vector<VerifyRow>& rows) {
    std::string text;
    // The short table has four columns, without the error in pixels, so its heading and both row
    // formats differ from the rest.
    if (type == LineTableType::ShortHg) {
        text = "Hg Line\tMeasured\tError(nm)\tFWHM(nm)\r\n";
        // A line with no peak has no measurement: it is said, not shown as the -1 that marks it.
        for (const VerifyRow& r : rows) {
            text += r.peak < 0 ? plat::CrtFormat("%.3f\t---\t---\tNot Found\r\n", r.line)
                               : plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.4f\r\n", r.line, r.measured, r.errorNm, r.fwhm);
        }
        return text;
    }
    text = std::string(TableName(type)) + " Line\tMeasured\tError(nm)\tError(pix)\tFWHM(nm)\r\n";
    for (const VerifyRow& r : rows) {
        text += r.peak < 0 ? plat::CrtFormat("%.3f\t---\t---\t---\tNot Found\r\n", r.line)
                           : plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.4f\t%.4f\r\n", r.line, r.measured,
                                             r.errorNm, r.errorPix, r.fwhm);
    }
    return text;
}

std::string CalPeaksScreenReport(const std::vector<VerifyRow>& rows, const std::vector<float>& lastPositions,
                                 double averageShift, double totalShift) {
    std::string text = plat::CrtFormat("Average Shift = %.4f\r\n", averageShift) +
                       plat::CrtFormat("Total Shift = %.4f\r\n", totalShift) +
                       "Original\tMeasured\tChange\tAdjusted\tError(nm)\tError(pix)\tFWHM(nm)\r\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const VerifyRow& r = rows[i];
        // Paired with the rows by index, so lastPositions must begin at the same line as rows.
        // This value fills the Measured column, while the newly measured position appears under
        // Adjusted: for a line at 1013.975 last seen at 1014.100, Change is 0.125.
        const double last = i < lastPositions.size() ? lastPositions[i] : 0.0;
        text += plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.3f\t%.4f\t%.4f\t%.4f\r\n", r.line, last, last - r.line,
                                r.measured, r.errorNm, r.errorPix, r.fwhm);
    }
    return text;
}

std::string SourceScreenReport(const std::string& sourceName, const std::vector<VerifyRow>& rows) {
    std::string text = sourceName + " Line\tMeasured\tError(nm)\tError(pix)\tFWHM(nm)\r\n";
    for (const VerifyRow& r : rows) {
        text += r.peak < 0 ? plat::CrtFormat("%.3f\t---\t---\t---\tNot Found\r\n", r.line)
                           : plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.4f\t%.4f\r\n", r.line, r.measured,
                                             r.errorNm, r.errorPix, r.fwhm);
    }
    return text;
}

std::string VerifyFileText(LineTableType type, const std::vector<VerifyRow>& rows, const std::tm& time) {
    const std::string date = ReportDate(time, "%x"), clock = ReportDate(time, "%X");
    // Here each row carries its own date and time, so rows from repeated appends can be told
    // apart; the longer form below states them once in its heading.
    if (type == LineTableType::ShortHg) {
        std::string text = "Date\tTime\tHg Line\tMeasured\tError(nm)\tFWHM(nm)\t\n";
        for (const VerifyRow& r : rows) {
            text += r.peak < 0 ? plat::CrtFormat("%s\t%.3f\t---\t---\tNot Found\t\n", (date + "\t" + clock).c_str(),
                                                 r.line)
                               : plat::CrtFormat("%s\t%.3f\t%.3f\t%.4f\t%.4f\t\n", (date + "\t" + clock).c_str(),
                                                 r.line, r.measured, r.errorNm, r.fwhm);
        }
        return text;
    }
    std::string text = "Line Verify\t\tDate: " + date + "\t\tTime: " + clock + "\t\n" + "Measured\t" +
                       TableName(type) + " Line\tError(nm)\tError(pix)\tFWHM(nm)\t\n";
    for (const VerifyRow& r : rows) {
        text += NotFoundOrMeasured(r);
    }
    return text;
}

std::string CalPeaksFileText(const std::vector<VerifyRow>& rows, const std::vector<float>& lastPositions,
                             double averageShift, double totalShift, double boardC, const std::tm& time) {
    std::string text =
        "Date\tTime\tOriginal\tMeasured\tChange\tAdjusted\tError(nm)\tFWHM(nm)\tDeltaShift\tShift\t"
        "BoardC\r\n";
    // Ends with a tab because the nine values follow it directly, making the eleven columns of the
    // heading.
    const std::string stamp = ReportDate(time, "%x") + "\t" + ReportDate(time, "%X") + "\t";
    for (size_t i = 0; i < rows.size(); ++i) {
        const VerifyRow& r = rows[i];
        const double last = i < lastPositions.size() ? lastPositions[i] : 0.0;
        // The two shifts and boardC are the same for the whole run and repeated in each row, so a
        // row is complete on its own. Rows end in CR LF, unlike the other file texts, which end in
        // LF.
        text += stamp + plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.3f\t%.4f\t%.4f\t%.4f\t%.4f\t%.2f\r\n", r.line,
                                        last, last - r.line, r.measured, r.errorNm, r.fwhm, averageShift,
                                        totalShift, boardC);
    }
    return text;
}

std::string SourceFileText(const std::string& sourceName, const std::vector<VerifyRow>& rows,
                           const std::tm& time) {
    std::string text = "Line Verify\t\tDate: " + ReportDate(time, "%x") +
                       "\t\tTime: " + ReportDate(time, "%X") + "\t\n" + "Measured\t" + sourceName +
                       "\tError(nm)\tError(pix)\tFWHM(nm)\t\n";
    for (const VerifyRow& r : rows) {
        text += NotFoundOrMeasured(r);
    }
    return text;
}

// CalPeaks and ShortHg share the default caption; VerifySaveTitle groups the types in the same
// way.
const char* VerifyCaption(LineTableType type) {
    switch (type) {
        case LineTableType::Xe:
            return "Verify Xe Peaks";
        case LineTableType::Hg:
            return "Verify Hg Peaks";
        default:
            return "Verify Cal Peaks";
    }
}

const char* VerifySaveTitle(LineTableType type) {
    switch (type) {
        case LineTableType::Xe:
            return "Save Xe Line Wavelength Check Data";
        case LineTableType::Hg:
            return "Save Hg Line Wavelength Check Data";
        default:
            return "Save Cal Peaks Wavelength Shift Data";
    }
}

// The text is added as it stands, heading included, so each call puts another heading into the
// file.
bool AppendReportFile(const std::string& path, const std::string& text) {
    return plat::SavePlan::AppendOne(plat::ResolvePath(path), text);
}

std::tm ReportTimeNow() {
    // File times count 100 ns from 1601; Unix time from 1970.
    constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;
    const uint64_t now = plat::CurrentClock().FileTimeNow();
    // The epoch is subtracted while still in 100 ns units, and the division then drops the
    // fraction: 15,000,000 units after the epoch give 1 second.
    const std::time_t seconds = std::time_t((now - kUnixEpochFileTime) / 10000000ULL);
    std::tm local{};
    // Fills the caller's own structure instead of the shared static one that localtime returns, so
    // calls from several threads do not overwrite each other.
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace calibration
