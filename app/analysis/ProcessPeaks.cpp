/*
 * Measures the peaks of chosen trace files against a fixed table of lamp lines and appends one
 * text row per file. OnProcessPeaks takes the axis of the view's trace 0, resamples each file onto
 * it, fills m_PeakBlock with the peaks and passes that block to MatchPeakLines. PeakMatchRowText
 * turns the matches and the file's header into the row. The peak search is set up once before the
 * loop, and m_PeakBlock and m_LineMatches keep the results of the last file that got that far.
 */
#include "ProcessPeaks.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "AnalysisBlocks.h"
#include "FileText.h"
#include "SpectrumResampling.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

// Starting distance of the nearest-peak search, large enough that the first peak inside a window
// replaces it.
constexpr double kNoDistance = 1000000.0;
constexpr int kLastLine = kProcessPeaksLineCount - 1;
constexpr const char* kHeaderKeys[] = {"TraceFile", "Date", "Time", "SerialNo", "BoardDegC", "ExtV"};

float Field(const PeakBlock& block, int peak, int field) {
    return block.peaks[static_cast<size_t>(peak)].values[static_cast<size_t>(field)];
}

int PeakCount(const PeakBlock& block) {
    // The count stored in the block is bounded at both ends, so a negative or too large value
    // cannot index outside the peak records.
    return std::clamp<int>(block.NumPeaks, 0, std::min<int>(kPeakRecords, vrn32::kMaxPeaks));
}

double Line(int i) {
    return kProcessPeaksLines[static_cast<size_t>(i)];
}

int StartLine(double firstLeftBase) {
    // Written as a negated comparison so that a NaN base also ends on the last line. Otherwise a
    // base of 1000 gives index 1, as 992.319 lies below it and 1083.837 above, and a base of 900,
    // below all lines, gives 0.
    if (!(firstLeftBase < Line(kLastLine))) return kLastLine;
    int start = 0;
    for (int i = 0; i < kProcessPeaksLineCount; ++i)
        if (Line(i) <= firstLeftBase) start = i;
    return start;
}

}  // namespace

const std::array<float, kProcessPeaksLineCount> kProcessPeaksLines = {
    916.265f,   992.319f,  1083.837f, 1262.339f, 1365.7054f, 1473.2806f,
    1541.8394f, 1605.328f, 1672.815f, 1732.577f, 2026.2242f};

std::vector<calibration::VerifyRow> MatchPeakLines(const PeakBlock& block, double axisFirst,
                                                   double axisLast) {
    std::vector<calibration::VerifyRow> rows;
    const int peaks = PeakCount(block);
    // Without a peak there is no first or last peak to place the lines by, and nothing to match.
    if (peaks == 0) return rows;
    const double lastRightBase = Field(block, peaks - 1, peakfield::BaseWav2);
    for (int i = StartLine(Field(block, 0, peakfield::BaseWav1)); i < kProcessPeaksLineCount; ++i) {
        const double line = Line(i);
        const double low = i == 0 ? axisFirst : 0.5 * (Line(i - 1) + line);
        const double high = i == kLastLine ? axisLast : 0.5 * (line + Line(i + 1));
        int best = -1;
        double distance = kNoDistance;
        for (int k = 0; k < peaks; ++k) {
            const double w = Field(block, k, peakfield::FWHMCtrWav);
            if (w < low || w > high) continue;
            // The strict comparison keeps the earlier peak when two are equally near, and a NaN
            // centre is not taken because comparing with it is false.
            if (std::fabs(w - line) < distance) {
                distance = std::fabs(w - line);
                best = k;
            }
        }
        if (best >= 0) {
            calibration::VerifyRow row;
            row.line = line;
            row.peak = best;
            row.measured = Field(block, best, peakfield::FWHMCtrWav);
            row.errorNm = row.measured - line;
            rows.push_back(row);
        }
        // Tested after the line has been matched, so the start line is tried in any case. With a
        // last right base of 1100 the loop ends after 1083.837, because 1262.339 lies above it.
        if (i < kLastLine && Line(i + 1) > lastRightBase) break;
    }
    return rows;
}

std::string PeakMatchRowText(const std::string& headerText, const std::vector<calibration::VerifyRow>& rows) {
    std::string text;
    for (const char* key : kHeaderKeys) {
        // A fresh value for each key keeps one file column from taking over the text of the one
        // before. The tab is written even for an empty value, so the six header columns stay in
        // place.
        std::string value;
        FindHeaderKey(headerText, key, value);
        text += value + "\t";
    }
    for (const calibration::VerifyRow& row : rows) text += plat::CrtFormat("%.3f\t", row.measured);
    return text + "\n";
}

bool IsProcessedTraceFile(const std::string& path) {
    std::string ext = plat::SplitPath(path).ext;
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (ext.empty()) return false;
    // The cast to unsigned char matters because tolower and isdigit are undefined for negative
    // char values. "RUN.DAT" and "run.001" pass, "run.txt" does not.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "dat" ||
           std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string ProcessPeaksOutputPath(const std::string& firstPath) {
    const plat::PathParts parts = plat::SplitPath(firstPath);
    return plat::MakePath(parts.drive, parts.dir, parts.fname, "xe");
}

// Each entry is a label and a pattern separated by "|", and the extra "|" at the end closes the
// list. The loops give *.0* to *.9* and *.g0* to *.g4*.
std::string ProcessPeaksFilter() {
    std::string filter = "Trace (*.dat)|*.dat|";
    for (int digit = 0; digit <= 9; ++digit) filter += plat::CrtFormat("Trace (*.%d*)|*.%d*|", digit, digit);
    for (int graph = 0; graph <= 4; ++graph)
        filter += plat::CrtFormat("Trace (*.g%d*)|*.g%d*|", graph, graph);
    return filter + "|";
}

void CViewAnalysis::OnProcessPeaks() {
    plat::TraceOpenRequest request;
    request.files.title = "Open Trace";
    request.files.defaultExt = "dat";
    request.files.filter = ProcessPeaksFilter();
    request.files.flags = plat::OFN_ALLOWMULTISELECT | plat::OFN_EXPLORER;
    const std::optional<plat::TraceOpenResult> chosen = plat::Prompts().ChooseTraceFiles(request);
    if (!chosen || chosen->paths.empty()) return;

    // Two points are the least that give the step axis[1] - axis[0] used below.
    const int points = m_View.CountTracePoints(0);
    const float* viewX = m_View.GetTraceX(0);
    if (!viewX || points < 2) return;
    // The axis is copied, so all files of the run are resampled onto the same points whatever
    // happens to the view's trace.
    const std::vector<float> axis(viewX, viewX + points);
    const std::string output = ProcessPeaksOutputPath(chosen->paths.front());
    // Appending nothing opens the output the way every row will: when that fails nothing is processed.
    if (!AppendFileText(output, std::string())) return;

    SetupPeakSearch(0);
    for (const std::string& path : chosen->paths) {
        if (!IsProcessedTraceFile(path)) continue;
        std::vector<float> x, y, resampledX, resampled;
        std::string header;
        int count = 0;
        // A file without two points is no trace; one whose axis does not ascend cannot be resampled.
        if (!ReadTraceFile(x, y, path, count, &header) || count < 2 ||
            !InterpolateSpectrum(x, y, axis, resampledX, resampled)) {
            // Answering No ends the run and keeps the rows already written. Any other answer goes
            // on with the next file.
            if (plat::MessageBox("ReadAsciiFile failed. Continue?", "file error", plat::MB_YESNO) ==
                plat::IDNO)
                return;
            continue;
        }
        if (!ComputePeaksOn(axis.data(), resampled.data(), points, axis[1] - axis[0], m_PeakBlock)) return;
        m_LineMatches = MatchPeakLines(m_PeakBlock, axis.front(), axis.back());
        // Each row goes to the file whole; a failed write leaves the rows before it and ends the run.
        if (!AppendFileText(output, PeakMatchRowText(header, m_LineMatches))) return;
    }
}
