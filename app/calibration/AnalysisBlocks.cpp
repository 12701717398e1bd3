/*
 * Reads and orders the driver's peak records, makes the text of peak labels, and writes the peak
 * and colorimetry sections of a trace file. PeakBlock reinterprets single words of one float array
 * as ints where the header needs them, and the label and section functions reach the records
 * through its accessors. Both section writers send their lines through SectionWriter, which
 * refuses further lines after the first error, so a section counts as written only when each line
 * and the final close succeeded.
 */
#include "AnalysisBlocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/NumberText.h"
#include "plat/Paths.h"

// The order is the storage order of a record: WritePeakSection uses one index for the heading and
// for Peak(p, f). Index 6 is "FWHM" here and in peakfield, and index 14 is "Area". The record's
// remaining seven values have no name and are not written.
const char* const kPeakRecordNames[kPeakRecordNamed] = {
    "WaveLength", "PeakValue", "BaseWav1",   "BaseAmp1", "BaseWav2",    "BaseAmp2",    "FWHM",         "FWHMWav1",
    "FWHMAmp1",   "FWHMWav2",  "FWHMAmp2",   "FWHMCtrWav", "FWHMCtrAmp", "FWHMArea",   "Area",         "CentroidWav",
    "CentroidAmp", "GaussPeakWav", "GaussPeakAmp", "GaussFwhm", "GaussStdDev", "GaussReserved"};

namespace {

constexpr int kLabelChars = 48;

// The position is the illuminant index held in the settings and in the colorimetry block, so 4 is
// "D65" and 17 is "Other".
const char* const kIlluminantNames[kIlluminants] = {"None", "A",  "B",  "C",  "D65", "F1",  "F2",  "F3",  "F4",
                                                    "F5",   "F6", "F7", "F8", "F9",  "F10", "F11", "F12", "Other"};

// Keys of the colorimetry section with the block value each carries; the three unused doubles are left out.
struct SectionKey {
    const char* key;
    int index;
};
// The order here is the order of lines in the file, and the index picks the value, so the two can
// differ. After 32 the indices jump to 36, and "chr_vp_n" (36) comes before "chr_up_n" (37)
// although "chr_up" (21) comes before "chr_vp" (22). Values 41 to 44 are written separately, under
// their own keys.
constexpr SectionKey kColorimetryKeys[] = {
    {"RefL_star", 0},   {"Refa_star", 1},  {"Refb_star", 2},  {"delEstarab", 3}, {"L_star", 4},     {"a_star", 5},
    {"b_star", 6},      {"u_star", 7},     {"v_star", 8},     {"h_ab", 9},       {"C_ab_star", 10},  {"h_uv_star", 11},
    {"C_uv_star", 12},  {"h_uv", 13},      {"s_uv", 14},      {"cie_X", 15},     {"cie_Y", 16},      {"cie_Z", 17},
    {"chr_x", 18},      {"chr_y", 19},     {"chr_z", 20},     {"chr_up", 21},    {"chr_vp", 22},     {"chr_u", 23},
    {"chr_v", 24},      {"cie_W_star", 25}, {"cie_U_star", 26}, {"cie_V_star", 27}, {"c_r_i", 28},   {"Temp_c", 29},
    {"DIll_temp", 30},  {"chr_u_n", 31},   {"chr_v_n", 32},   {"chr_vp_n", 36},  {"chr_up_n", 37},   {"cie_X_n", 38},
    {"cie_Y_n", 39},    {"cie_Z_n", 40}};

// Index 4 gives "RI_D65". An index out of range gives an empty string, and the section then still
// has its line, with an empty value.
std::string SectionIlluminant(int index) {
    return index >= 0 && index < kIlluminants ? std::string("RI_") + kIlluminantNames[index] : std::string();
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes the lines of a section; any error closes the file and gives 0.
class SectionWriter {
  public:
    // Binary mode keeps each "\n" as a single byte on platforms that would otherwise translate it.
    // "wb" discards what the file held, while "ab" adds the section after it.
    SectionWriter(const std::string& fileName, bool newFile)
        : file_(std::fopen(plat::ResolvePath(fileName).c_str(), newFile ? "wb" : "ab")) {}
    bool Open() const { return file_ != nullptr; }
    // Output is buffered, so true means only that no error has shown yet. After an error the file
    // is gone, which makes later calls return false and Close return 0.
    bool Line(const std::string& text) {
        if (!file_) return false;
        std::fputs(text.c_str(), file_.get());
        if (std::ferror(file_.get())) {
            file_.reset();
            return false;
        }
        return true;
    }
    // fclose flushes the buffer, so a full disk may show only here, and its result therefore
    // decides success. release() gives up ownership first, since the deleter would otherwise close
    // the file a second time.
    int Close() {
        if (!file_) return 0;
        return std::fclose(file_.release()) == 0 ? 1 : 0;
    }

  private:
    File file_;
};

}  // namespace

// Copies the bits instead of converting the number: a stored int 1 seen through Float() would be
// about 1.4e-45. memcpy also avoids reading a float object through an int pointer, which the
// language does not allow.
int PeakBlock::Int(int field) const {
    int32_t value = 0;
    std::memcpy(&value, &values_[field], sizeof value);
    return value;
}

void PeakBlock::SetInt(int field, int value) {
    const int32_t word = value;
    std::memcpy(&values_[field], &word, sizeof word);
}

// Callers use the result as a vector size and a loop bound, so the clamp matters on both sides: a
// stored -1 would turn into a huge size in OrderPeaks, and 200 would run past the table.
int PeakBlock::PeakCount() const {
    return std::clamp(Int(3), 0, kMaxPeaks);
}

// Sorts indices and leaves the records where they are. The sort is stable, so equal peaks keep
// their stored order: values 5, 9, 5 give 1, 0, 2.
std::vector<int> OrderPeaks(const PeakBlock& block) {
    std::vector<int> order(block.PeakCount());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return block.Peak(a, peakfield::PeakValue) > block.Peak(b, peakfield::PeakValue);
    });
    return order;
}

// Any mode other than 1, 2 or 3 falls back to the measured peak, so an unknown setting still
// places the label.
PeakPoint PeakLabelPoint(const PeakBlock& block, int peak, int positionMode) {
    using namespace peakfield;
    switch (positionMode) {
        case 1: return {block.Peak(peak, FWHMCtrWav), block.Peak(peak, FWHMCtrAmp)};
        case 2: return {block.Peak(peak, CentroidWav), block.Peak(peak, CentroidAmp)};
        case 3: return {block.Peak(peak, GaussPeakWav), block.Peak(peak, GaussPeakAmp)};
        default: return {block.Peak(peak, WaveLength), block.Peak(peak, PeakValue)};
    }
}

// The position mode moves x and y only; FWHM and area are the same record values in each mode. The
// amplitude unit matters only in the default content mode: x 546.075 with y 1234.56 gives
// "546.075, 1234.6" in unit 0, and y 0.75 gives "0.7500" in unit 4.
std::string PeakLabelText(const PeakBlock& block, int peak, int positionMode, int contentMode, int amplitudeUnit) {
    const PeakPoint p = PeakLabelPoint(block, peak, positionMode);
    const double x = p.x, y = p.y;
    std::string text;
    switch (contentMode) {
        case 1: text = plat::CrtFormat("%.3f", x); break;
        case 2: text = plat::CrtFormat("%.3f, %.4f", x, static_cast<double>(block.Peak(peak, peakfield::FWHM))); break;
        case 3: text = plat::CrtFormat("%.3f, %.6g", x, static_cast<double>(block.Peak(peak, peakfield::Area))); break;
        default:
            if (amplitudeUnit == 0 || amplitudeUnit == 1) {
                text = plat::CrtFormat("%.3f, %.1f", x, y);
            } else if (amplitudeUnit == 2 || amplitudeUnit == 4) {
                text = plat::CrtFormat("%.3f, %.4f", x, y);
            } else {
                text = plat::CrtFormat("%.3f, %.6g", x, y);
            }
    }
    return text.substr(0, kLabelChars);
}

std::string IlluminantName(int index) {
    return index >= 0 && index < kIlluminants ? kIlluminantNames[index] : std::string();
}

// Returns 0 at the first line that fails, and whatever was written before it stays in the file.
// Peaks are listed in stored order and numbered from 0, not by height as OrderPeaks would give
// them.
int WritePeakSection(const PeakBlock& block, const std::string& fileName, const std::string& comment, bool newFile) {
    SectionWriter w(fileName, newFile);
    if (!w.Open()) return 0;
    const int count = block.PeakCount();
    bool ok = w.Line("**Header3 Peak Table Data**\n") && w.Line(plat::CrtFormat("%s\n", comment.c_str())) &&
              w.Line(plat::CrtFormat("NumPeaks\t%i\t\n", count)) &&
              w.Line(plat::CrtFormat("pkThresh\t%g\t\n", static_cast<double>(block.PeakThreshold()))) &&
              w.Line(plat::CrtFormat("BaseType\t%i\t\n", block.BaselineMode())) &&
              w.Line(plat::CrtFormat("BaseThresh\t%g\t\n", static_cast<double>(block.BaselineThreshold()))) &&
              w.Line(plat::CrtFormat("DyDxMin\t%g\t\n", static_cast<double>(block.MinSlope()))) &&
              w.Line(plat::CrtFormat("CentroidRes\t%g\t\n", static_cast<double>(block.CentroidResolution()))) &&
              w.Line(plat::CrtFormat("wCenter\t%i\t\n", block.Center())) && w.Line(plat::CrtFormat("smoothpts\t%i\t\n", block.SmoothPoints())) &&
              w.Line(plat::CrtFormat("SubBaseLine\t%i\t\n", block.SubtractBaseline()));
    std::string columns = "Peak No.\t";
    for (const char* name : kPeakRecordNames) columns += std::string(name) + "\t";
    ok = ok && w.Line(plat::CrtFormat("%s\n", columns.c_str()));
    for (int p = 0; ok && p < count; ++p) {
        std::string line = plat::CrtFormat("%i\t", p);
        for (int f = 0; f < kPeakRecordNamed; ++f)
            line += plat::CrtFormat("%g\t", static_cast<double>(block.Peak(p, f)));
        ok = w.Line(plat::CrtFormat("%s\n", line.c_str()));
    }
    return ok ? w.Close() : 0;
}

// The illuminant names come from the settings passed in, not from the block's own words, so the
// caller must pass the settings that belong to the block.
int WriteColorimetrySection(const ColorimetryBlock& block, const ColorimetrySectionSettings& settings,
                            const std::string& fileName, const std::string& comment, bool newFile) {
    SectionWriter w(fileName, newFile);
    if (!w.Open()) return 0;
    bool ok = w.Line("**Header2 Colorimery Data**\n") && w.Line(plat::CrtFormat("Comment\t%s\t\n", comment.c_str()));
    for (const SectionKey& k : kColorimetryKeys) {
        if (!ok) break;
        ok = w.Line(plat::CrtFormat("%s\t%g\t\n", k.key, block.values[k.index]));
    }
    // Any nonzero observer is written as the 1964 one. Each && stops at the first failed line, so
    // nothing follows a gap in the section.
    ok = ok &&
         w.Line(settings.observer ? "CIE Observer\t1964 10 deg\t\n" : "CIE Observer\t1931 2 deg\t\n") &&
         w.Line(plat::CrtFormat("Ref_Illum\t%s\t\n", SectionIlluminant(settings.cieIlluminant).c_str())) &&
         w.Line(plat::CrtFormat("ref_illum_degK\t%g\t\n", block.values[colour::RefIllumTemp])) &&
         w.Line(plat::CrtFormat("CRI_RefIll\t%s\t\n", SectionIlluminant(settings.criIlluminant).c_str())) &&
         w.Line(plat::CrtFormat("CRI_RefDegK\t%g\t\n", static_cast<double>(settings.criTemperature))) &&
         w.Line(plat::CrtFormat("c_i\t%g\t\n", block.values[colour::Ci])) && w.Line(plat::CrtFormat("d_i\t%g\t\n", block.values[colour::Di])) &&
         w.Line(plat::CrtFormat("lumens\t%g\t\n", block.values[colour::Lumens]));
    for (int d = 0; ok && d < 9; ++d) ok = w.Line(plat::CrtFormat("R_i[%d]\t%g\t\n", d, static_cast<double>(settings.criValues[d])));
    return ok ? w.Close() : 0;
}
