/*
 * Reads a numbered set of spectrum files and turns it into the tables of an amplitude
 * linearisation. Files 2k and 2k+1 form pair k. The first file of a pair gives the measured level,
 * and the second corrects it for changes between pairs. Prepare reads the set and writes the
 * overview table, then a window is placed by the peak of the first file and averaged for each
 * pair. The levels are normalised, compared with those expected from the integration times, and
 * written as .evn, .odd and .lev files next to the set.
 */
#include "AmpCalSetFiles.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "FileText.h"
#include "TraceFile.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

using plat::CrtFormat;

namespace {

constexpr int kMaxSetFiles = 1000;
constexpr double kInversePi = 0.31830987;
// The line that ends a level table's rows.
const std::string kFPScalerKey = "FPScaler=";

// x is shared by the whole set, and y and intTime run in step, with one entry per file in file
// order.
struct AmpCalSet {
    std::vector<float> x;
    std::vector<std::vector<float>> y;  // per file
    std::vector<double> intTime;        // per file
};


bool ReadSet(int first, int count, const std::string& base, AmpCalSet& set) {
    // A count of zero or less means to count the files, starting at first and stopping at the
    // first gap. With .000, .001 and .003 present the count is 2.
    if (count <= 0) {
        count = 0;
        while (count < kMaxSetFiles && plat::FileExists(AmpCalSetFileName(base, static_cast<unsigned>(first + count)))) ++count;
    }
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
        const std::string path = AmpCalSetFileName(base, static_cast<unsigned>(first + i));
        std::optional<AmpCalTrace> trace = ReadAmpCalTrace(path, kTraceFileMaxPoints);
        const std::optional<double> intTime = SetFileIntTime(path);
        // One unreadable file or missing integration time fails the whole set, because leaving a
        // file out would shift the pairs after it. The set may be partly filled by then.
        if (!trace || !intTime) return false;
        // Every trace of the set is read at the same points.
        if (i > 0 && trace->x.size() != set.x.size()) return false;
        set.x = std::move(trace->x);
        set.y.push_back(std::move(trace->y));
        set.intTime.push_back(*intTime);
    }
    return true;
}

// Columns run from the last file to the first, after an x column whose heading is empty.
// Integration times 1, 2 and 4 give a first line of tab, 4, 2, 1. The rows must use the same
// reversed order to stay under their headings.
std::string TableText(const AmpCalSet& set) {
    std::string s = "\t";
    for (size_t f = set.y.size(); f-- > 0;) s += CrtFormat("%g\t", set.intTime[f]);
    s += "\n";
    for (size_t j = 0; j < set.x.size(); ++j) {
        s += CrtFormat("%g\t", set.x[j]);
        for (size_t f = set.y.size(); f-- > 0;) s += CrtFormat("%g\t", set.y[f][j]);
        s += "\n";
    }
    return s;
}

// Pairs from the last to the first, as the linearisation reads them.
std::string ReversedXYPairsText(const std::vector<double>& a, const std::vector<double>& b) {
    std::string s;
    // The loop is bounded by a, so b must have at least as many entries.
    for (size_t i = a.size(); i-- > 0;) s += CrtFormat("%.7g\t%.7g\t\r\n", a[i], b[i]);
    return s;
}

std::string FPScalerText(double value) {
    return kFPScalerKey + CrtFormat("%.7g\r\n", value);
}

std::string CalPixelsText(const std::vector<int>& pixels) {
    std::string s = CrtFormat("CalPixels %d\t\r\n", static_cast<int>(pixels.size()));
    for (int p : pixels) s += CrtFormat("%d\t\r\n", p);
    return s;
}

// Zero and negative pixel numbers are not odd, so they count with the even ones.
bool OddPixel(const std::vector<int16_t>& pixels, size_t l) {
    return pixels[l] > 0 && pixels[l] % 2 == 1;
}

// Mean over the window of positions start, start + 2, ... below start + 2W; with pixel numbers only the
// positions of the wanted parity count, a position of the other parity is skipped with the one after it.
// Positions past the data end the window.
double ParityMean(const std::vector<float>& y, size_t start, int width, const std::vector<int16_t>* pixels, bool odd) {
    double sum = 0;
    int counted = 0;
    // The window spans twice the width because alternate positions are taken. Start 10 and width 4
    // give positions 10, 12, 14 and 16.
    const size_t end = std::min(start + 2 * static_cast<size_t>(width), y.size());
    for (size_t l = start; l < end;) {
        if (pixels && OddPixel(*pixels, l) != odd) {
            // The odd step moves to the other set of alternate positions. If position 10 has the
            // wrong parity, reading goes on at 13, 15 and so on.
            l += 3;
            continue;
        }
        sum += y[l];
        ++counted;
        l += 2;
    }
    // The divisor is the number of values really added, as skips and the end of the data can leave
    // fewer than width. With none the mean is 0, which Normalise refuses for the second trace of a
    // pair.
    return counted ? sum / counted : 0;
}

double RunMean(const std::vector<float>& y, size_t start, int width) {
    double sum = 0;
    int counted = 0;
    for (size_t l = start; l < std::min(start + static_cast<size_t>(width), y.size()); ++l, ++counted) sum += y[l];
    return counted ? sum / counted : 0;
}

// The window start by the mode, moved off odd pixels, kept inside the data.
long WindowStart(const AmpCalSet& set, const AmpCalWindowSettings& w, const std::vector<int16_t>* pixels) {
    const std::vector<float>& y0 = set.y[0];
    const long n = static_cast<long>(y0.size());
    // The window is placed by the highest point of the first file, the earliest one if several are
    // equal. The same start then serves every file of the set.
    const long p = static_cast<long>(std::max_element(y0.begin(), y0.end()) - y0.begin());
    // Mode 2 puts the window before the peak, mode 1 after it, and other modes around it. A peak
    // at 100 with width 20 gives starts of 80, 120 and 90.
    long s = w.mode == 2 ? p - w.width : w.mode == 1 ? p + w.width : p - w.width / 2;
    if (pixels) {
        while (s >= 0 && s < n - 2 && OddPixel(*pixels, static_cast<size_t>(s))) ++s;
    }
    if (s < 0) s = 0;
    const long reach = w.mode == 0 ? s + w.width / 2 : s + w.width;
    // A window reaching past the data is moved back. With 1000 points, width 20 and mode 1, a
    // start of 985 reaches 1005 and becomes 979. Data shorter than the window start at 0, and the
    // averages then use what there is.
    if (reach >= n) s = std::max(0L, n - w.width - 1);
    return s;
}

// The pair the expected levels are scaled from: the first k with 1 - k/m not above 0.8. A set of a single
// pair has none; its only pair serves.
size_t ReferencePair(size_t m) {
    // 5k >= m is the same condition in whole numbers, free of rounding. 10 pairs give k = 2, and 7
    // pairs also give 2, since 5 is below 7 and 10 is not. m must be at least 1, which Prepare
    // ensures.
    for (size_t k = 0; k < m; ++k) {
        if (5 * k >= m) return k;
    }
    return m - 1;
}

// E holds levels at even pixels and O at odd ones, 1 from the first trace of a pair and 2 from the
// second. X is the expected level. Index k is the pair in all five.
struct Levels {
    std::vector<double> E1, E2, O1, O2, X;
};

// Scales each first level by how far the second trace of its pair has moved from that of pair 0. A
// level of 40 whose second trace reads 80 against 100 in pair 0 becomes 50. Pair 0 keeps its
// value. After a false return the levels before the zero are already scaled.
bool Normalise(std::vector<double>& first, const std::vector<double>& second) {
    for (size_t k = 0; k < first.size(); ++k) {
        if (second[k] == 0) return false;
        first[k] = first[k] * second[0] / second[k];
    }
    return true;
}

// Expected levels grow in proportion to integration time from the reference pair. If that pair has
// time 10 and level 500, a pair with time 20 is expected at 1000. E1 has to be normalised before
// this call.
bool ExpectedLevels(const AmpCalSet& set, Levels& lv) {
    const size_t m = lv.E1.size();
    const size_t r = ReferencePair(m);
    if (set.intTime[2 * r] == 0) return false;
    lv.X.assign(m, 0);
    for (size_t k = 0; k < m; ++k) lv.X[k] = set.intTime[2 * k] / set.intTime[2 * r] * lv.E1[r];
    // Adds a zero level to every column. As the pairs are printed from last to first, it becomes
    // the first row of each file. Index 0 is untouched, so E1[0] and O1[0] still serve for the
    // scaler afterwards.
    for (auto* v : {&lv.E1, &lv.E2, &lv.O1, &lv.O2, &lv.X}) v->push_back(0);
    return true;
}

struct PreparedSet {
    AmpCalSet set;
    std::string base;
    size_t pairs = 0;
};

// A table of the linearization: one it cannot write is said, naming it.
bool WriteTable(const std::string& path, const std::string& text) {
    // Cleared first so that the code in the message cannot be left over from an earlier call.
    errno = 0;
    if (ReplaceFileText(path, text)) return true;
    plat::MessageBox(NotWrittenMessage("The linearization tables could not be written.", path, errno),
                     "Save Linear Amplitude Cal Data", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

// 1 read and the table of every trace written; -1 when the table could not be written (said); 0 otherwise.
int Prepare(const std::string& setPath, const AmpCalWindowSettings& window, PreparedSet& out) {
    if (window.width < 1) return 0;
    const plat::PathParts parts = plat::SplitPath(setPath);
    out.base = plat::MakePath(parts.drive, parts.dir, parts.fname, "");
    // The set is read from number 0 whichever of its files was named, because the extension has
    // been dropped from the base.
    if (!ReadSet(0, 0, out.base, out.set)) return 0;
    // An odd file at the end stays out of the pairs but still gets a column in the .asc table: 5
    // files make 2 pairs.
    out.pairs = out.set.y.size() / 2;
    if (out.pairs == 0 || out.set.x.empty()) return 0;
    return WriteTable(out.base + ".asc", TableText(out.set)) ? 1 : -1;
}

}  // namespace

std::optional<AmpCalTrace> ReadAmpCalTrace(const std::string& path, int maxRows) {
    AmpCalTrace t;
    int count = 0;
    // A set file is taken whole: one whose last row its end cuts is not read as a shorter one.
    bool lastLineCut = false;
    if (!ReadTraceFile(t.x, t.y, path, count, nullptr, true, nullptr, kTraceFileMaxPoints, &lastLineCut) ||
        lastLineCut)
        return std::nullopt;
    // The file is read in full before the cut to maxRows, so a damaged end is noticed even beyond
    // the wanted rows. A negative maxRows gives no rows.
    const size_t rows = static_cast<size_t>(std::clamp(maxRows, 0, count));
    t.x.resize(rows);
    t.y.resize(rows);
    return t;
}

std::optional<AmpCalTrace> ReadLevelTable(const std::string& path, int maxRows) {
    std::optional<AmpCalTrace> table = ReadAmpCalTrace(path, maxRows);
    if (!table) return table;
    // The numeric reader does not report the scaler line, so the text is read a second time to
    // look for a line beginning with the key. Without one the end of the table may be missing, and
    // the last row is dropped.
    std::istringstream in(plat::ReadUserFile(plat::ResolvePath(path)).value_or(std::string()));
    std::string line;
    bool trailer = false;
    while (!trailer && std::getline(in, line)) trailer = line.rfind(kFPScalerKey, 0) == 0;
    if (!trailer && !table->x.empty()) {
        table->x.pop_back();
        table->y.pop_back();
    }
    return table;
}

std::optional<double> SetFileIntTime(const std::string& path) {
    std::string value;
    // The first key found wins, so IntTime goes before Integration Time when a file has both.
    for (const char* key : {"IntTime", "Integration Time"})
        if (FindHeaderValue(path, key, value)) return plat::AtoF(value.c_str());
    return std::nullopt;
}

// Returns the rest of a sentence that is to follow the file's name, or nothing when the set can be
// started. The pair's second file is looked for as number 1, whatever number startPath carries.
std::optional<std::string> AmpCalStartFault(const std::string& startPath) {
    const std::optional<AmpCalTrace> rows = ReadAmpCalTrace(startPath, kTraceFileMaxPoints);
    if (!rows || !plat::FileExists(startPath)) return "cannot be read";
    if (rows->x.empty()) return "holds no rows of a spectrum";
    if (!SetFileIntTime(startPath)) return "holds no integration time (\"IntTime\")";
    const std::string second = AmpCalSetFileName(AmpCalSetBase(startPath), 1);
    if (!plat::FileExists(second)) return "has no second file of its pair (" + plat::ResolvePath(second) + ")";
    return std::nullopt;
}

// Numbers are padded to at least three digits: 7 gives .007, and 1000 gives .1000.
std::string AmpCalSetFileName(const std::string& base, unsigned number) {
    return base + CrtFormat(".%03u", number);
}

std::string AmpCalSetBase(const std::string& startPath) {
    const size_t slash = startPath.find_last_of("/\\");
    const size_t dot = startPath.find_last_of('.');
    // A dot before the last slash belongs to a folder, so a.b/set stays whole while a.b/set.000
    // becomes a.b/set.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return startPath;
    return startPath.substr(0, dot);
}

int BuildAmpCalTable(int first, int count, const std::string& base, const std::string& tablePath, int& points,
                     int& pairs) {
    // Both results are zeroed first, so they read 0 after any failure.
    points = 0;
    pairs = 0;
    AmpCalSet set;
    if (!ReadSet(first, count, base, set)) return 0;
    if (!ReplaceFileText(tablePath, TableText(set))) return 0;
    points = static_cast<int>(set.x.size());
    pairs = static_cast<int>(set.y.size() / 2);
    return 1;
}

// Returns 1 when the tables are written, 0 when the set or the settings cannot be used, and -1
// when a write failed, which the user has already been told.
int WriteAmpCalFiles(const std::string& setPath, const std::vector<int16_t>& pixelIndex,
                     const AmpCalWindowSettings& window) {
    PreparedSet ps;
    if (const int prepared = Prepare(setPath, window, ps); prepared != 1) return prepared;
    const AmpCalSet& set = ps.set;
    // One pixel number per data point, or none.
    const std::vector<int16_t>* pixels = pixelIndex.size() >= set.x.size() ? &pixelIndex : nullptr;
    // A pixel list shorter than the data is refused. An empty one is accepted, and parity then
    // follows from the position relative to the window start.
    if (!pixelIndex.empty() && !pixels) return 0;
    const size_t s = static_cast<size_t>(WindowStart(set, window, pixels));
    Levels lv;
    for (size_t k = 0; k < ps.pairs; ++k) {
        lv.E1.push_back(ParityMean(set.y[2 * k], s, window.width, pixels, false));
        lv.E2.push_back(ParityMean(set.y[2 * k + 1], s, window.width, pixels, false));
        lv.O1.push_back(ParityMean(set.y[2 * k], s + 1, window.width, pixels, true));
        lv.O2.push_back(ParityMean(set.y[2 * k + 1], s + 1, window.width, pixels, true));
    }
    // The order matters. ExpectedLevels needs the normalised E1, and the zero it appends to E2 and
    // O2 would make a later Normalise fail.
    if (!Normalise(lv.E1, lv.E2) || !Normalise(lv.O1, lv.O2) || !ExpectedLevels(set, lv)) return 0;
    std::vector<int> calPixels;
    // Positions count from 0 and these pixel numbers from 1, in steps of two like the averaged
    // points. Start 9 and width 3 give 10, 12 and 14.
    for (int i = 0; i < window.width; ++i) calPixels.push_back(static_cast<int>(s) + 1 + 2 * i);
    // The first failed write stops the rest, and tables written before it remain on disk.
    return WriteTable(ps.base + ".evn",
                      ReversedXYPairsText(lv.E1, lv.X) + FPScalerText(lv.E1[0] * kInversePi)) &&
                   WriteTable(ps.base + ".odd",
                              ReversedXYPairsText(lv.O1, lv.X) + FPScalerText(lv.O1[0] * kInversePi)) &&
                   WriteTable(ps.base + ".lev", ReversedXYPairsText(lv.E2, lv.O2) + CalPixelsText(calPixels))
               ? 1
               : -1;
}

// The variant without pixel parity averages width neighbouring points, so the .evn and .odd files
// get the same contents.
int WriteAmpCalFilesAll(const std::string& setPath, const AmpCalWindowSettings& window) {
    PreparedSet ps;
    if (const int prepared = Prepare(setPath, window, ps); prepared != 1) return prepared;
    const AmpCalSet& set = ps.set;
    const size_t s = static_cast<size_t>(WindowStart(set, window, nullptr));
    Levels lv;
    for (size_t k = 0; k < ps.pairs; ++k) {
        lv.E1.push_back(RunMean(set.y[2 * k], s, window.width));
        lv.E2.push_back(RunMean(set.y[2 * k + 1], s, window.width));
    }
    if (!Normalise(lv.E1, lv.E2)) return 0;
    // Without parity the second trace of a pair has one level, which stands in both columns of the level file.
    lv.O1 = lv.E1;
    lv.O2 = lv.E2;
    if (!ExpectedLevels(set, lv)) return 0;
    std::vector<int> calPixels;
    for (int i = 0; i < window.width; ++i) calPixels.push_back(static_cast<int>(s) + i);
    const std::string response = ReversedXYPairsText(lv.E1, lv.X) + FPScalerText(lv.E1[0] * kInversePi);
    return WriteTable(ps.base + ".evn", response) && WriteTable(ps.base + ".odd", response) &&
                   WriteTable(ps.base + ".lev", ReversedXYPairsText(lv.E2, lv.O2) + CalPixelsText(calPixels))
               ? 1
               : -1;
}
