/*
 * Builds the text of data files, made of up to three header blocks, an end line and two columns of
 * x and y, and looks up single values in such headers. The functions ending in Text only build
 * strings; the Write and Append functions pass them to plat::SavePlan and return 1 or 0. A file
 * can be made in one go through DataFileText, or block by block, in which case the headers come
 * first, then WriteHeaderEnd, then AppendXYColumns. Traces come from the documents held in
 * UnitState.
 */
#include "vrn32/DataFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "Colorimetry.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"
#include "plat/HeaderKeys.h"
#include "plat/SavePlan.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/LocalDateTime.h"
#include "vrn32/ModeNames.h"

namespace vrn32 {

namespace {

// Header lines collected by the lookup, and the longest line it reads at once.
constexpr size_t kHeaderTextChars = 4096;
// A longer line arrives from fgets in several pieces, which GetHeaderValue joins again as it
// collects them.
constexpr int kHeaderLineChars = 255;

// Passing a null pointer to %s is undefined, so optional texts go through here first.
const char* Text(const char* s) {
    return s ? s : "";
}

std::string TriggerModeName(int32_t mode) {
    const char* name = TriggerModeNameOf(mode);
    return name ? name : "Unknown";
}

std::string ProcessingLine(const UnitState& u) {
    // The kind is an index into kProcessingNames, so a value outside the table is written as
    // "none", like a filter that is switched off.
    if (!u.SavGolayEnabled || u.SavGolayKind < 0 || u.SavGolayKind >= kProcessingNameCount)
        return "Processing\tnone\t\n";
    return plat::CrtFormat("Processing\t%s, %i points\t\n", kProcessingNames[u.SavGolayKind], u.SavGolayPoints);
}

std::string CalUnitsLine(const UnitState& u) {
    switch (u.CalMode) {
        case 0:
            return "CalUnits\tRaw A/D Counts\t\n";
        case 1:
            return "CalUnits\tA/D Counts (Subtract Background)\t\n";
        case 2:
            return "CalUnits\tPercent\t\n";
        case 3:
            return "CalUnits\tAbsorbance Units (AU)\t\n";
        case 4:
            return "CalUnits\tDecibels (dB)\t\n";
        // In this mode the unit name is read from the header of the reference file, under the key
        // Units. If that file cannot be opened or has no such key, the line falls back to Counts.
        case 6: {
            char units[kTextChars + 1];
            if (GetHeaderValue(u.RefFileName.data(), "Units", units, sizeof units))
                return plat::CrtFormat("CalUnits\t%s\t\n", units);
            return "CalUnits\tCounts\t\n";
        }
        default:
            return "CalUnits\tCounts\t\n";
    }
}

// Gives null for an index outside the table as well as for an empty slot, so callers need a single
// test.
const DocumentRecord* Document(const UnitState& u, int index) {
    if (index < 0 || index >= int(u.Documents.size())) return nullptr;
    return u.Documents[size_t(index)].get();
}

const TraceData* Trace(const UnitState& u, int document, int trace) {
    const DocumentRecord* d = Document(u, document);
    if (!d || trace < 0 || trace >= kTracesPerDocument) return nullptr;
    const TraceData& t = d->Traces[size_t(trace)];
    // A trace counts as present only when both arrays exist, so a caller that gets a pointer may
    // read x and y without further tests.
    return t.x && t.y ? &t : nullptr;
}

// A document's trace holds at most the arrays' point count.
int TracePoints(const TraceData& t) {
    return std::clamp<int>(t.Points, 0, kMaxDataAtLoad);
}

void WaveRange(const UnitState& u, float& start, float& end, float& step) {
    // With live linearizing the configured start, stop and increment are reported as they are,
    // without looking at a trace.
    if (u.LinearizeLive) {
        start = u.Xstart, end = u.Xstop, step = u.Xincr;
        return;
    }
    // Zeros are set first, so all three outputs are defined even when there is no live trace or no
    // point. The range otherwise comes from the first trace of document 0, whichever document is
    // current.
    start = end = step = 0.0f;
    const TraceData* t = Trace(u, 0, 0);
    const int n = std::min<int>(u.NumPtsLive, kMaxDataAtLoad);
    if (!t || n <= 0) return;
    start = t->x[0];
    end = t->x[n - 1];
    // Divided by the count, not by the count less one.
    step = (end - start) / float(n);
}

bool WriteWhole(const char* file, const std::string& contents) {
    // A null or empty name is refused before the path is resolved, and the caller sees it as a
    // failed write.
    return file && *file && plat::SavePlan::WriteOne(plat::ResolvePath(file), contents);
}

bool Append(const char* file, const std::string& contents) {
    return file && *file && plat::SavePlan::AppendOne(plat::ResolvePath(file), contents);
}

// A nonzero create replaces the file and zero adds to its end. A file built in blocks therefore
// passes 1 for its first block and 0 for the later ones.
int WriteBlock(const char* file, const std::string& block, int create) {
    return (create ? WriteWhole(file, block) : Append(file, block)) ? 1 : 0;
}

}  // namespace

// Lines have the form key, TAB, value. GetHeaderValue reads them back by key and accepts a file by
// the "**Header" at its start, so changing a key or the first line breaks the lookup in files
// written afterwards.
std::string Header1Text(UnitState& u, const char* file, const char* comment) {
    const auto [date, time] = LocalDateTimeTexts();
    const bool buffered = u.TriggerMode == 1 || (u.TriggerMode >= 11 && u.TriggerMode <= 13);
    // In the buffered modes one sample stands for several scans. The + 0.5 rounds to the nearest
    // whole number: a Buffer_Cap of 4 with 10 averaged samples gives 40 under "Scans Averaged",
    // where the other modes give 10.
    const int factor = buffered ? int(u.Buffer_Cap + 0.5f) : 1;
    const DocumentRecord* current = Document(u, u.CurrentDocument);
    // The pointer refers to text inside the document, so it is valid only as long as that document
    // is kept.
    const char* waveUnits = current ? current->Layout.XTitle.Str.data() : "";
    float start, end, step;
    WaveRange(u, start, end, step);

    std::string s = "**Header1 Sampling Parameters**\n";
    s += plat::CrtFormat("TraceFile\t%s\n", Text(file));
    s += plat::CrtFormat("Comment\t%s\n", Text(comment));
    s += plat::CrtFormat("Date\t%s\n", date.c_str());
    s += plat::CrtFormat("Time\t%s\n", time.c_str());
    s += plat::CrtFormat("File Created By\t%s\t\n", u.RunModulePath.c_str());
    s += plat::CrtFormat("Software Version\t%s\t\n", u.RunFileVersion.c_str());
    s += plat::CrtFormat("Computername\t%s\t\n", u.RunComputerName.c_str());
    s += plat::CrtFormat("Username\t%s\t\n", u.RunUserName.c_str());
    s += plat::CrtFormat("DeviceNum\t%d\t\n", u.DeviceNumber);
    s += plat::CrtFormat("SerialNo\t%s\t\n", u.SerialNo.data());
    s += plat::CrtFormat("SetupFile\t%s\n", u.SetupPath.data());
    s += plat::CrtFormat("BoardDegC\t%g\t\n", double(u.BoardDegC));
    s += plat::CrtFormat("ArrayDegC\t%g\t\n", double(u.ArrayDegC));
    s += plat::CrtFormat("TECA\t%g\t\n", double(u.TECA));
    s += plat::CrtFormat("ExtV\t%g\t\n", double(u.ExtV));
    // The voltage is turned into converter units by taking off the intercept and then multiplying
    // by the gain: 3 with an intercept of 1 and a gain of 100 gives 200.
    s += plat::CrtFormat("DacOffset\t%g\t\n", double((u.OffsetVoltage - u.DA_INTCPT) * u.DA_GAIN));
    s += plat::CrtFormat("IntTime\t%g\t\n", double(u.IntegrationTime));
    s += ProcessingLine(u);
    s += CalUnitsLine(u);
    s += "TrigMode\t" + TriggerModeName(u.TriggerMode) + "\t\n";
    s += plat::CrtFormat("SampleAvg\t%g\t\n", double(u.AvgSamples));
    s += plat::CrtFormat("Scans Averaged\t%d\t\n", factor * int(u.AvgSamples + 0.5f));
    s += plat::CrtFormat("WaveUnits\t%s\t\n", waveUnits);
    s += plat::CrtFormat("WaveStart\t%g\t\n", double(start));
    s += plat::CrtFormat("WaveEnd\t%g\t\n", double(end));
    s += plat::CrtFormat("WaveStep\t%g\t\n", double(step));
    return s;
}

// Uses the live colour record, so these values belong to the latest live result and not to the
// trace whose columns may follow.
std::string Header2Text(const UnitState& u, const char* comment) {
    const ColorimetryRecord& c = u.Colour.live;
    // The names are the keys in the file and the order here is the order of the lines. A new value
    // needs just one more entry.
    const std::pair<const char*, double> values[] = {{"RefL_star", c.RefL_star},
                                                     {"Refa_star", c.Refa_star},
                                                     {"Refb_star", c.Refb_star},
                                                     {"delEstarab", c.delEstarab},
                                                     {"L_star", c.L_star},
                                                     {"a_star", c.a_star},
                                                     {"b_star", c.b_star},
                                                     {"u_star", c.u_star},
                                                     {"v_star", c.v_star},
                                                     {"h_ab", c.h_ab},
                                                     {"C_ab_star", c.C_ab_star},
                                                     {"h_uv_star", c.h_uv_star},
                                                     {"C_uv_star", c.C_uv_star},
                                                     {"h_uv", c.h_uv},
                                                     {"s_uv", c.s_uv},
                                                     {"cie_X", c.cie_X},
                                                     {"cie_Y", c.cie_Y},
                                                     {"cie_Z", c.cie_Z},
                                                     {"chr_x", c.chr_x},
                                                     {"chr_y", c.chr_y},
                                                     {"chr_z", c.chr_z},
                                                     {"chr_up", c.chr_up},
                                                     {"chr_vp", c.chr_vp},
                                                     {"chr_u", c.chr_u},
                                                     {"chr_v", c.chr_v},
                                                     {"cie_W_star", c.cie_W_star},
                                                     {"cie_U_star", c.cie_U_star},
                                                     {"cie_V_star", c.cie_V_star},
                                                     {"c_r_i", c.c_r_i},
                                                     {"Temp_c", c.Temp_c},
                                                     {"DIll_temp", c.DIll_temp},
                                                     {"chr_u_n", c.chr_u_n},
                                                     {"chr_v_n", c.chr_v_n},
                                                     {"chr_vp_n", c.chr_vp_n},
                                                     {"chr_up_n", c.chr_up_n},
                                                     {"cie_X_n", c.cie_X_n},
                                                     {"cie_Y_n", c.cie_Y_n},
                                                     {"cie_Z_n", c.cie_Z_n},
                                                     {"lumens", c.lumens}};
    std::string s = "**Header2 Colorimery Data**\n";
    // The comment stands on a line of its own without a key, unlike in the first header, so it
    // cannot be looked up by name.
    s += plat::CrtFormat("%s\n", Text(comment));
    for (const auto& [name, value] : values) s += plat::CrtFormat("%s\t%g\t\n", name, value);
    s += u.CIE_Observer ? "CIE Observer\t1964 10 deg\t\n" : "CIE Observer\t1931 2 deg\t\n";
    return s;
}

// Writes the search settings first, then a row of column names, then one row per peak.
std::string Header3Text(const UnitState& u, const PeakTable& peaks, const char* comment) {
    const PeakSetup& p = peaks.setup;
    std::string s = "**Header3 Peak Table Data**\n";
    s += plat::CrtFormat("%s\n", Text(comment));
    // This is the count as the search reported it. The rows below are limited to kMaxPeaks, so
    // there can be fewer rows than this number says.
    s += plat::CrtFormat("NumPeaks\t%i\t\n", p.count);
    s += plat::CrtFormat("pkThresh\t%g\t\n", double(p.minHeight));
    s += plat::CrtFormat("BaseType\t%i\t\n", p.mode);
    s += plat::CrtFormat("BaseThresh\t%g\t\n", double(p.level));
    s += plat::CrtFormat("DyDxMin\t%g\t\n", double(p.slope));
    s += plat::CrtFormat("CentroidRes\t%g\t\n", double(p.resolution));
    s += plat::CrtFormat("wCenter\t%i\t\n", p.reserved);
    s += plat::CrtFormat("smoothpts\t%i\t\n", p.smoothWidth);
    s += plat::CrtFormat("SubBaseLine\t%i\t\n", p.reserved2);
    for (const char* name :
         {"Peak No.",      "WaveLength",    "PeakValue",  "BaseWav1",   "BaseAmp1",    "BaseWav2",
          "BaseAmp2",      "FWHM",          "FWHMWav1",   "FWHMAmp1",   "FWHMWav2",    "FWHMAmp2",
          "FWHMCtrWav",    "FWHMCtrAmp",    "FWHMArea",   "Area",       "CentroidWav", "CentroidAmp",
          "PolyFitCtrWav", "PolyFitCtrAmp", "PolyFitA20", "PolyFitA21", "PolyFitA22"})
        s += std::string(name) + "\t";
    s += "\n";
    // The count comes from the search; the table holds no more than its records.
    const int count = std::clamp<int>(p.count, 0, kMaxPeaks);
    for (int i = 0; i < count; ++i) {
        // One float for each column name after "Peak No.", of which there are 22. Names and array
        // size must change together.
        float values[22];
        // The record is copied as raw memory, so it must begin with 22 floats (88 bytes) in the
        // order of the column names. Moving a field in the record would put values under the wrong
        // heading without any error.
        std::memcpy(values, &peaks.peaks[i], sizeof values);
        // Rows are numbered from 0, so the last of 5 peaks is number 4.
        s += plat::CrtFormat("%i\t", i);
        for (float v : values) s += plat::CrtFormat("%g\t", double(v));
        s += "\n";
    }
    // The table closes with the DBgndFile text of the current document, or with an empty line
    // entry when there is no such document.
    const DocumentRecord* current = Document(u, u.CurrentDocument);
    s += plat::CrtFormat("%s\t\n", current ? current->Layout.Fields[DBgndFile].Str.data() : "");
    return s;
}

// Plain columns, for a file without headers, end their lines in CR LF; columns that follow a
// header end in LF like the header lines. Null arrays or a count of 0 or less give an empty text.
std::string XYColumnsText(const float* x, const float* y, int count, bool plain) {
    std::string s;
    if (!x || !y) return s;
    const char* format = plain ? "%.7g\t%.7g\t\r\n" : "%.7g\t%.7g\t\n";
    // Seven significant digits are about what a float holds: 1234.5678 is written as 1234.568.
    for (int i = 0; i < count; ++i) s += plat::CrtFormat(format, double(x[i]), double(y[i]));
    return s;
}

// The name goes into the TraceFile line just as the caller gave it; only the write itself resolves
// it to a full path.
int WriteHeader1(UnitState& u, const char* file, const char* comment, int create) {
    return WriteBlock(file, Header1Text(u, file, comment), create);
}

int WriteHeader2(const UnitState& u, const char* file, const char* comment, int create) {
    return WriteBlock(file, Header2Text(u, comment), create);
}

int WriteHeader3(const UnitState& u, const PeakTable& peaks, const char* file, const char* comment,
                 int create) {
    return WriteBlock(file, Header3Text(u, peaks, comment), create);
}

// Call this after the last header block and before any columns. GetHeaderValue rejects a file in
// which it finds no end of the header.
int WriteHeaderEnd(const char* file) {
    return Append(file, kHeaderEndLine) ? 1 : 0;
}

// Adds to a file that already has its header, hence the LF line ends. A null count is refused like
// a null array.
int AppendXYColumns(const float* x, const float* y, const int* count, const char* file) {
    if (!x || !y || !count) return 0;
    return Append(file, XYColumnsText(x, y, *count, false)) ? 1 : 0;
}

// Replaces the whole file and writes no header, so the plain CR LF form is used.
int WriteXYFile(const float* x, const float* y, const int* count, const char* file) {
    if (!x || !y || !count) return 0;
    return WriteWhole(file, XYColumnsText(x, y, *count, true)) ? 1 : 0;
}

int WriteTraceDataFile(UnitState& u, const char* file, int document, int trace) {
    const std::optional<std::string> text = TraceDataFileText(u, document, trace);
    return text && WriteWhole(file, *text) ? 1 : 0;
}

// Returns no value when the document or either of the trace's arrays is missing, which lets the
// caller tell "no trace" from a trace with no points.
std::optional<std::string> TraceDataFileText(UnitState& u, int document, int trace) {
    const TraceData* t = Trace(u, document, trace);
    if (!t) return std::nullopt;
    // Making the text already clears the mark, which is why the unit is not const here. Trace has
    // checked the index and the slot, so the access is valid.
    u.Documents[size_t(document)]->Modified = 0;
    return XYColumnsText(t->x.get(), t->y.get(), TracePoints(*t), true);
}

// Gives no value only when columns alone are wanted and the trace is missing. With a header asked
// for, the header and end line are returned even if there is no trace to follow them.
std::optional<std::string> DataFileText(UnitState& u, const char* file, int trace, int header1, int header2,
                                        int header3, int data, const char* comment) {
    // A call with no part selected is taken as a request for the columns alone.
    if (!header1 && !header2 && !header3 && !data) data = 1;
    // Without a header there is no end line either: the file is nothing but the two columns, in
    // the plain form.
    if (!header1 && !header2 && !header3) {
        const TraceData* t = data ? Trace(u, u.CurrentDocument, trace) : nullptr;
        if (!t) return std::nullopt;
        u.Documents[size_t(u.CurrentDocument)]->Modified = 0;
        return XYColumnsText(t->x.get(), t->y.get(), TracePoints(*t), true);
    }
    std::string s;
    if (header1) s += Header1Text(u, file, comment);
    if (header2) s += Header2Text(u, comment);
    if (header3) s += Header3Text(u, u.Peaks, comment);
    s += kHeaderEndLine;
    if (data) {
        const TraceData* t = Trace(u, u.CurrentDocument, trace);
        if (t) s += XYColumnsText(t->x.get(), t->y.get(), TracePoints(*t), false);
    }
    return s;
}

// Lets a caller build the text first and write it later, as the second half of WriteDataFile.
int WriteMadeFile(const char* file, const std::string& contents) {
    return WriteWhole(file, contents) ? 1 : 0;
}

int WriteDataFile(UnitState& u, const char* file, int trace, int header1, int header2, int header3, int data,
                  const char* comment) {
    const std::optional<std::string> text = DataFileText(u, file, trace, header1, header2, header3, data, comment);
    return text ? WriteMadeFile(file, *text) : 0;
}

// Works on the first trace of document 0, whereas WriteDataFile uses the current document.
int WriteDocumentDataFile(UnitState& u, const char* file, int header1, int header2, int columns,
                          const char* comment) {
    // With no header selected the columns are written whatever the columns argument says.
    if (!header1 && !header2) return WriteTraceDataFile(u, file, 0, 0);
    std::string s;
    if (header1) s += Header1Text(u, file, comment);
    if (header2) s += Header2Text(u, comment);
    s += kHeaderEndLine;
    const TraceData* t = Trace(u, 0, 0);
    if (columns && t) s += XYColumnsText(t->x.get(), t->y.get(), TracePoints(*t), false);
    return WriteWhole(file, s) ? 1 : 0;
}

// Expects an errno value. Zero means the write was never tried for want of a trace, so the message
// says that instead of a system error.
void ReportUnsavedDataFile(const char* caption, const char* file, int error) {
    ReportUnsavedFile(caption, file, error ? std::strerror(error) : "there is no trace to write");
}

// Finds key in a file's header and copies its value, so a line of IntTime, TAB, 100 gives "100"
// for IntTime. Returns 0 and leaves value untouched when the file, its end line or the key is not
// found. A value too long for the buffer is cut.
int GetHeaderValue(const char* file, const char* key, char* value, size_t valueSize) {
    if (!file || !key || !*key || !value || valueSize == 0) return 0;
    plat::UniqueFile f = plat::OpenUserFile(plat::ResolvePath(file));
    if (!f) return 0;
    char line[kHeaderLineChars + 1];
    if (!std::fgets(line, sizeof line, f.get())) return 0;
    // A header may be preceded by one empty CR LF line. Any other first line marks a different
    // kind of file, which is dropped here without reading the rest.
    if (std::strcmp(line, "\r\n") != 0 && std::strncmp(line, "**Header", 8) != 0) return 0;
    std::string header;
    bool ended = false;
    do {
        // The collected text is bounded; lines past it are still read to find the end of the header.
        header.append(line, std::min(std::strlen(line), kHeaderTextChars - header.size()));
        if (std::strstr(line, "**HeaderEnd**")) {
            ended = true;
            break;
        }
    } while (std::fgets(line, sizeof line, f.get()));
    // Without an end line the loop has run through the whole file, and what was collected may be
    // data, so no value is taken from it.
    if (!ended) return 0;
    // In the key part of a line only: a comment or a folder name that holds the key's name is a value.
    const size_t at = plat::FindKeyInHeader(header, key);
    if (at == std::string::npos) return 0;
    size_t from = at + std::strlen(key);
    if (from < header.size()) ++from;  // the separator, normally a TAB
    // The value ends at the next TAB or line break, so a key followed by two TABs gives an empty
    // value and still returns 1. If none follows, find_first_of yields npos and min brings it back
    // to the end of the text.
    const size_t to = std::min(header.find_first_of("\t\r\n", from), header.size());
    // One place in the buffer is kept for the closing zero: with a valueSize of 4, "12345" becomes
    // "123".
    const size_t n = std::min(to - from, valueSize - 1);
    std::memcpy(value, header.data() + from, n);
    value[n] = '\0';
    return 1;
}

}  // namespace vrn32
