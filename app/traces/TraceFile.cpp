/*
 * Writes and reads trace text files: header sections of tab-separated key lines and tables, an end
 * marker line, then one x/y pair a line. WriteTraceFile joins the section texts, the marker and
 * the data for one save; without sections, WriteXYPairs writes bare pairs. ReadTraceFile goes the
 * other way, collecting the header as text and the pairs as floats, and ParseTraceHeader fills a
 * TraceHeader from such text by key lookup. The section writers and ParseTraceHeader must
 * therefore agree on key names and column order. The functions share no state.
 */
#include "TraceFile.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FileText.h"
#include "TextFields.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/SavePlan.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "plat/HeaderKeys.h"

namespace {

using plat::CrtFormat;

// Enough of the first line to tell whether a header starts; fgets is given one more, for the
// terminator.
constexpr int kFirstLineChars = 63;
constexpr int kLineChars = 255;
constexpr int kNumberChars = 128;
// Limits FindHeaderValue alone; FindHeaderKey searches the whole text it is given.
constexpr size_t kHeaderSearchChars = 4096;
constexpr size_t kHeaderValueChars = 255;
// Comma, tab and space are not in the set, so they separate numbers. The letters e and g are, so a
// word such as "Wavelength" holds number characters too, and NumberText has to turn it down.
constexpr const char* kNumberSet = "0123456789+-eEgG.";
constexpr const char* kEndMarker = "**HeaderEnd**";

using File = UniqueFile;

// An empty path gives null before it is resolved. The returned handle owns the file, so a caller's
// early return closes it.
File OpenForReading(const std::string& path) {
    if (path.empty()) return nullptr;
    return plat::OpenUserFile(plat::ResolvePath(path));
}

// A header starts with "**Header" or with an empty first line.
bool StartsHeader(const char* line) {
    // fgets keeps the line end, so an empty line arrives as LF or CR LF. Only the prefix is
    // compared, because any of the sections **Header1 to **Header4 can come first.
    return std::strcmp(line, "\r\n") == 0 || std::strcmp(line, "\n") == 0 ||
           std::strncmp(line, "**Header", 8) == 0;
}

bool InNumberSet(char c) {
    // strchr also finds the terminating null, so without the first test the end of a line would
    // count as a number character and ParseDataLine's loops would run past it.
    return c != '\0' && std::strchr(kNumberSet, c) != nullptr;
}

float NumberAt(const char* text) {
    char number[kNumberChars + 1];
    // strncpy adds no terminator when the source fills the buffer, hence the explicit one after
    // it.
    std::strncpy(number, text, kNumberChars);
    number[kNumberChars] = '\0';
    return static_cast<float>(plat::AtoF(number));
}

// The decimal number that starts at `text` ("400", "-1.5e-3", ".5"): false when no digit starts it or its
// value is no finite float.
bool NumberText(const char* text, float& value) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    // A digit must follow the optional sign, directly or after a point; this refuses a lone "-",
    // "e" or ".".
    if (!std::isdigit(static_cast<unsigned char>(*p)) &&
        !(*p == '.' && std::isdigit(static_cast<unsigned char>(p[1]))))
        return false;
    value = NumberAt(text);
    // A value too large for a float is infinite after NumberAt's cast and is refused here, as
    // "1e99" is.
    return std::isfinite(value);
}

// Whether the text between numbers holds "nan" or "inf" (any case): a value written that is no number.
bool HoldsNotANumber(const char* begin, const char* end) {
    for (const char* p = begin; p + 3 <= end; ++p)
        if (strncasecmp(p, "nan", 3) == 0 || strncasecmp(p, "inf", 3) == 0) return true;
    return false;
}

// x starts at the first number character; y follows the run of other characters after x's run. Both are
// numbers as written: a line whose pair is not two numbers - "nan" or "inf" where one belongs, a row short
// of its y, a line of words - is no data line, and no value is made up for it.
bool ParseDataLine(const char* line, float& x, float& y) {
    // For "400.5, 1.2e-3" x's run is "400.5", the comma and space are skipped, and y is read from
    // "1.2e-3". For "400-5" the whole text is one run, so no y is found and the line is refused.
    const char* p = line;
    while (*p && !InNumberSet(*p)) ++p;
    if (!*p || HoldsNotANumber(line, p) || !NumberText(p, x)) return false;
    while (InNumberSet(*p)) ++p;
    const char* separator = p;
    while (*p && !InNumberSet(*p)) ++p;
    // In "400, nan, 5" the scan for y passes over "nan" and stops at 5; checking the skipped text
    // keeps 5 from being taken as y.
    return !HoldsNotANumber(separator, p) && NumberText(p, y);
}

// The line as the message quotes it: without its line end, tabs shown as spaces, at most 40 characters.
std::string Quoted(const char* line) {
    std::string s(line, std::strcspn(line, "\r\n"));
    std::replace(s.begin(), s.end(), '\t', ' ');
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return "\"" + s + "\"";
}

std::string TrimLeft(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b);
}

// The value after one separator character, up to the first tab, CR or LF.
std::string ValueAfter(const std::string& text, size_t valueStart) {
    // A key that ends the text has no value, and substr would throw for a start beyond the end.
    if (valueStart >= text.size()) return {};
    size_t end = text.find_first_of("\t\r\n", valueStart);
    return text.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart);
}

// A missing key gives an empty string, so Int, Dbl and Flt cannot tell it from a key without a
// value; a caller that must know asks FindHeaderKey.
std::string Str(const std::string& text, const char* key) {
    std::string value;
    FindHeaderKey(text, key, value);
    return value;
}
int Int(const std::string& text, const char* key) {
    return plat::AtoI(Str(text, key).c_str());
}
double Dbl(const std::string& text, const char* key) {
    return plat::AtoF(Str(text, key).c_str());
}
float Flt(const std::string& text, const char* key) {
    return static_cast<float>(Dbl(text, key));
}

// Table rows follow the line holding the column-name row's last name; fields are tab-separated (comma-
// separated in an SPC file's log, whose rows hold no tab).
std::vector<std::vector<std::string>> TableRows(const std::string& text, const char* lastColumn, int rows) {
    std::vector<std::vector<std::string>> out;
    // The first occurrence of the name is taken, and the rows begin after the line end that
    // follows it. Without the name there are no rows.
    size_t at = text.find(lastColumn);
    if (at == std::string::npos) return out;
    at = text.find('\n', at);
    // Stops at the wanted number of rows or at the end of the text, so fewer rows than asked for
    // can come back.
    while (at != std::string::npos && static_cast<int>(out.size()) < rows) {
        size_t start = at + 1;
        if (start >= text.size()) break;
        at = text.find('\n', start);
        std::string line = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Chosen for each row by itself: a single tab in the row makes any commas part of the
        // fields.
        const char separator = line.find('\t') != std::string::npos ? '\t' : ',';
        std::vector<std::string> fields;
        size_t b = 0;
        // The comparison includes the line's size so that a trailing separator yields a last empty
        // field: a row of "a", tab, "b", tab gives "a", "b" and "". An empty line gives one empty
        // field.
        while (b <= line.size()) {
            size_t e = line.find(separator, b);
            if (e == std::string::npos) e = line.size();
            fields.push_back(line.substr(b, e - b));
            b = e + 1;
        }
        out.push_back(std::move(fields));
    }
    return out;
}

const std::string& Field(const std::vector<std::string>& fields, size_t i) {
    // Static because a reference to it is returned and must outlive the call. A row with too few
    // fields thus reads as empty texts instead of past its end.
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
}

// The writer puts a letter prefix before the number ("SNKT0123"); the number is what follows the letters.
int32_t SerialNumberOf(const std::string& value) {
    // For "SNKT0123" four letters are skipped and "0123" gives 123; a value without letters is
    // converted from its start.
    size_t b = 0;
    while (b < value.size() && std::isalpha(static_cast<unsigned char>(value[b]))) ++b;
    return plat::AtoI(value.c_str() + b);
}

std::string DeviceBlockText(const DeviceSampling& d) {
    std::string s;
    s += CrtFormat("DeviceNum\t%d\t\n", d.deviceNumber);
    // A unit class and line size without a known prefix leave the SerialNo line out altogether.
    if (auto prefix = SerialPrefix(d.unitClass, d.lineSize)) {
        s += "SerialNo\t" + *prefix + CrtFormat("%d\t\n", d.serialNumber);
    }
    s += "SetupFile\t" + d.setupFile + "\n";
    s += "BoardDegC\t" + G(d.boardDegC) + "\t\n";
    s += "ArrayDegC\t" + G(d.arrayDegC) + "\t\n";
    s += "TECA\t" + G(d.teca) + "\t\n";
    // The key ExtV carries opticC; ParseTraceHeader reads it back into the field ExtV.
    s += "ExtV\t" + G(d.opticC) + "\t\n";
    s += "DacOffset\t" + G(d.dacOffset) + "\t\n";
    s += "IntTime\t" + G(d.intTime) + "\t\n";
    return s;
}

std::string WavelengthLines(const DeviceSampling& d) {
    // With linearizeLive 1 the range comes from the ends of the axis, with 0 from the grid
    // settings; for other values no wavelength lines are written.
    float start = 0, end = 0;
    double step = 0;
    if (d.linearizeLive == 1) {
        // No axis, no wavelength range to state.
        if (d.xValues.empty()) return {};
        start = d.xValues.front();
        end = d.xValues.back();
        step = (static_cast<double>(end) - start) / static_cast<double>(d.xValues.size());
    } else if (d.linearizeLive == 0) {
        start = d.gridStart;
        end = d.gridEnd;
        step = d.gridStep;
    } else {
        return {};
    }
    return "WaveStart\t" + G(start) + "\t\nWaveEnd\t" + G(end) + "\t\nWaveStep\t" + G(step) + "\t\n";
}

std::string TimeText() {
    plat::SYSTEMTIME now;
    plat::GetLocalTime(&now);
    return CrtFormat("%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
}

// Seven significant digits: 0.123456789 is written as 0.1234568. The caller makes sure that x and
// y are not null and hold count values.
std::string DataLines(const float* x, const float* y, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += CrtFormat("%.7g\t%.7g\t\n", x[i], y[i]);
    return s;
}

}  // namespace

// Date is the text the sampling carries, while Time is the clock at the moment of writing. The
// block of keys from DeviceNum on repeats for each device, so a file of several devices holds
// these keys more than once.
std::string SamplingSectionText(const TraceSampling& sampling, const std::string& path,
                                const std::string& comment) {
    std::string s = "**Header1 Sampling Parameters**\n";
    s += "TraceFile\t" + path + "\n";
    s += "Comment\t" + comment + "\n";
    s += "Date\t" + sampling.dateText + "\n";
    s += "Time\t" + TimeText() + "\n";
    s += "File Created By\tVRN Lumo32.exe\n";
    s += "Software Version\t" + sampling.softwareVersion + "\n";
    s += "Username\t" + sampling.userName + "\n";
    s += "Computername\t" + sampling.computerName + "\n";
    for (const DeviceSampling& d : sampling.devices) {
        s += DeviceBlockText(d);
        // The processing settings belong to the sampling as a whole, so each device block states
        // the same ones.
        s += "Processing\t" +
             ProcessingText(sampling.processingOn, sampling.processingKind, sampling.processingPoints) +
             "\t\n";
        s += "CalUnits\t" + CalUnitsText(d) + "\t\n";
        s += "TrigMode\t" + TriggerModeName(d.triggerMode).value_or("Unknown") + "\t\n";
        s += CrtFormat("SampleAvg\t%i\t\n", d.sampleAvg);
        s += CrtFormat("Scans Averaged\t%d\t\n", ScansAveraged(d));
        s += "WaveUnits\t" + WaveUnitsText(d.xUnits) + "\t\n";
        s += WavelengthLines(d);
    }
    return s;
}

// The table's column-name line must stay directly above its rows, because TableRows starts at the
// line after it.
std::string PeakSectionText(const PeakBlock& peaks, const std::string& comment) {
    std::string s = "**Header3 Peak Table Data**\n";
    // This section's comment stands on its own line without a "Comment" key, unlike in the other
    // sections.
    s += comment + "\n";
    s += CrtFormat("NumPeaks\t%i\t\n", peaks.NumPeaks);
    s += "pkThresh\t" + G(peaks.pkThresh) + "\t\n";
    s += CrtFormat("BaseType\t%i\t\n", peaks.BaseType);
    s += "BaseThresh\t" + G(peaks.BaseThresh) + "\t\n";
    s += "DyDxMin\t" + G(peaks.DyDxMin) + "\t\n";
    s += "CentroidRes\t" + G(peaks.CentroidRes) + "\t\n";
    s += CrtFormat("wCenter\t%i\t\n", peaks.wCenter);
    s += CrtFormat("smoothpts\t%i\t\n", peaks.smoothpts);
    s += CrtFormat("SubBaseLine\t%i\t\n", peaks.SubBaseLine);
    for (const char* name : kPeakColumnNames) s += std::string(name) + "\t";
    s += "\n";
    // Keeps the loop inside the peaks array; the NumPeaks line above states the count unclamped,
    // and ParseTraceHeader clamps it on reading.
    const int rows = std::clamp(peaks.NumPeaks, 0, kMaxPeaks);
    for (int i = 0; i < rows; ++i) {
        // The first column is the row's index from 0, not the record's PeakNumber; on reading it
        // becomes PeakNumber.
        s += CrtFormat("%i\t", i);
        for (float v : peaks.peaks[i].values) s += G(v) + "\t";
        s += "\n";
    }
    return s;
}

std::string ColorimetrySectionText(const ColorimetryBlock& c, const TraceSampling& sampling,
                                   const std::string& comment) {
    std::string s = "**Header2 Colorimery Data**\n";
    s += "Comment\t" + comment + "\t\n";
    // KeyedName and KeyedIndex pair each key with its place in values; ParseTraceHeader walks the
    // same pairs, so both sides follow a change there.
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i) {
        s += std::string(ColorimetryBlock::KeyedName(i)) + "\t" +
             G(c.values[ColorimetryBlock::KeyedIndex(i)]) + "\t\n";
    }
    s += sampling.observer ? "CIE Observer\t1964 10 deg\t\n" : "CIE Observer\t1931 2 deg\t\n";
    s += "Ref_Illum\t" + IlluminantName(sampling.refIllum).value_or("RI_Other") + "\t\n";
    s += "ref_illum_degK\t" + G(c.ref_illum_degK()) + "\t\n";
    s += "CRI_RefIll\t" + IlluminantName(sampling.criRefIllum).value_or("RI_Other") + "\t\n";
    s += "CRI_RefDegK\t" + G(sampling.criRefDegK) + "\t\n";
    s += "c_i\t" + G(c.c_i()) + "\t\n";
    s += "d_i\t" + G(c.d_i()) + "\t\n";
    s += "lumens\t" + G(c.lumens()) + "\t\n";
    for (int i = 0; i < 9; ++i) s += CrtFormat("R_i[%d]\t", i) + G(sampling.R_i[i]) + "\t\n";
    return s;
}

// Prints twenty tab-separated fields, which ParseTraceHeader reads by position 0 to 19; a column
// moved here must move there too. k must be below kMaxConstituents.
std::string PlsRowText(const PlsResults& p, int k) {
    return CrtFormat("%s\t%g\t%g\t%s\t%s\t%s\t%g\t%g\t%g\t%s\t%s\t%s\t%s\t%s\t%g\t%g\t%s\t%i\t%i\t%i\n",
                     p.Constituent[k].c_str(), p.PredValue[k], p.Residual[k], p.Match[k].c_str(),
                     p.SampleFile[k].c_str(), p.Calibration[k].c_str(), p.ActualValue[k], p.PercentDiff[k],
                     p.M_Distance[k], p.LimitTests[k].c_str(), p.ScoresTest[k].c_str(),
                     p.ResidualTest[k].c_str(), p.M_DistTest[k].c_str(), p.ConcTest[k].c_str(), p.F_Ratio[k],
                     p.F_Test[k], p.Error[k].c_str(), p.SampleOrder[k], p.CalibrationOrder[k],
                     p.ConstituentOrder[k]);
}

std::string PredictionSectionText(const PlsResults& p, const std::string& comment) {
    std::string s = "**Header4 PLS Predict Data**\n";
    s += "Comment\t" + comment + "\t\n";
    s += CrtFormat("NumConstituents:\t%i\t\n", p.NumConstituents);
    s += "CalFilename:\t" + p.CalFilename + "\t\n";
    s += "VEVFilename:\t" + p.VEVFilename + "\t\n";
    s += CrtFormat("TraceSelected:\t%i\t\n", p.TraceSelected);
    // The tab goes before each name but the first, so the line has no trailing tab, just as the
    // rows of PlsRowText have none.
    for (size_t i = 0; i < kPlsColumnNames.size(); ++i) s += std::string(i ? "\t" : "") + kPlsColumnNames[i];
    s += "\n";
    const int rows = std::clamp(p.NumConstituents, 0, kMaxConstituents);
    for (int k = 0; k < rows; ++k) {
        s += PlsRowText(p, k);
    }
    return s;
}

// Returns 1 when the file is written and 0 after showing a message. The sections always follow in
// the order sampling, peaks, colorimetry, prediction, whichever of them are chosen.
int WriteTraceFile(const std::string& path, const std::string& comment, const float* x, const float* y,
                   int count, const TraceSections& sections, const TraceSampling& sampling,
                   const PeakBlock& peaks, const ColorimetryBlock& colorimetry, const PlsResults& pls) {
    if (!sections.any()) {
        // Cleared so that the message does not quote an error left by an earlier call.
        errno = 0;
        if (WriteXYPairs(x, y, count, path)) return 1;
        plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", path, errno),
                         "file write error", plat::MB_OK);
        return 0;
    }
    // Written in one step all the same; the part that failed names the message.
    std::vector<std::string> parts(3);
    if (sections.sampling) parts[0] += SamplingSectionText(sampling, path, comment);
    if (sections.peaks) parts[0] += PeakSectionText(peaks, comment);
    if (sections.colorimetry) parts[0] += ColorimetrySectionText(colorimetry, sampling, comment);
    if (sections.prediction) parts[0] += PredictionSectionText(pls, comment);
    parts[1] = std::string(kEndMarker) + "\r\n";
    // Without points or arrays this part stays empty and the file ends at the marker.
    if (count > 0 && x && y) parts[2] = DataLines(x, y, count);
    size_t failed = 0;
    errno = 0;
    // An empty path skips the save: failed stays 0, so the message is the one about the header,
    // with error 0.
    if (!path.empty() && plat::SavePlan::WriteOneInParts(plat::ResolvePath(path), parts, &failed)) return 1;
    // Taken at once, before building the message can change errno.
    const int error = errno;
    static constexpr const char* kMessages[] = {"Error. Could not write header.",
                                                "Error. Could not write header end marker.",
                                                "Error. Could not write trace data."};
    plat::MessageBox(NotWrittenMessage(kMessages[std::min<size_t>(failed, 2)], path, error),
                     "file write error", plat::MB_OK);
    return 0;
}

// Null arrays or a count of 0 write an empty file and still return 1 if that succeeds. Lines end
// in CR LF here, in LF alone in DataLines.
int WriteXYPairs(const float* x, const float* y, int count, const std::string& path) {
    std::string text;
    for (int i = 0; i < count && x && y; ++i) {
        // Points whose x is the marker hold no value and are left out, so the file can have fewer
        // lines than count.
        if (x[i] == kNoValueMarker) continue;
        text += CrtFormat("%.7g\t%.7g\t\r\n", x[i], y[i]);
    }
    return ReplaceFileText(path, text) ? 1 : 0;
}

// Reads raw floats in the machine's own byte order. A negative count or a file that does not open
// returns 0 with the destination empty.
int ReadBinaryFloats(std::vector<float>& destination, int count, const std::string& path) {
    destination.clear();
    File file = OpenForReading(path);
    if (!file || count < 0) return 0;
    destination.resize(static_cast<size_t>(count));
    size_t got = std::fread(destination.data(), sizeof(float), destination.size(), file.get());
    // A file shorter than count is no failure: with 10 floats asked for and 6 present, the
    // destination holds 6 and the result is 1.
    destination.resize(got);
    return std::ferror(file.get()) ? 0 : 1;
}

// Returns 1 when reading ended normally, even with no points, and 0 on a failure. The outputs are
// reset first, so nothing from an earlier file remains; headerText, cut, lastLineCut and notRead
// may be null.
int ReadTraceFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& count,
                  std::string* headerText, bool numericRowsOnly, bool* cut, int maxPoints,
                  bool* lastLineCut, std::string* notRead) {
    count = 0;
    if (notRead) notRead->clear();
    if (cut) *cut = false;
    if (lastLineCut) *lastLineCut = false;
    x.clear();
    y.clear();
    if (headerText) headerText->clear();
    File file = OpenForReading(path);
    if (!file) return 0;
    FILE* f = file.get();
    char line[kLineChars + 1];
    // An empty file is a trace of no points, not a failure; only a read error returns 0.
    if (!std::fgets(line, kFirstLineChars + 1, f)) return std::ferror(f) ? 0 : 1;
    int lineNumber = 1;
    bool titleAllowed = false;
    if (StartsHeader(line)) {
        if (headerText) *headerText = line;
        bool ended = false;
        while (!ended && std::fgets(line, sizeof line, f)) {
            if (headerText) *headerText += line;
            ended = std::strstr(line, kEndMarker) != nullptr;
            ++lineNumber;
        }
        // A header that never ends leaves no data to read: the result is 1 with count 0, and
        // headerText holds all that was read.
        if (!ended) return std::ferror(f) ? 0 : 1;
    } else {
        // The probe took only part of a possibly longer line, so the data is read again from the
        // start and the line count begins anew.
        std::rewind(f);
        lineNumber = 0;
        // A file from another program may start with a line of column titles ("Wavelength,Intensity"): a
        // title holds no digit and no value, and the numbers follow it.
        titleAllowed = true;
    }
    x.reserve(1024);
    y.reserve(1024);
    float px = 0, py = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNumber;
        // The length includes the line end, so a blank line, LF or CR LF, ends the data and
        // whatever follows is not read.
        if (std::strlen(line) <= 2) break;
        // In this mode a row that starts with anything but a digit, sign or point ends the data
        // quietly; otherwise such a row goes on to ParseDataLine and can fail the whole read.
        if (numericRowsOnly) {
            const char* first = line + std::strspn(line, " \t");
            if (!std::isdigit(static_cast<unsigned char>(*first)) && !std::strchr("+-.", *first)) break;
        }
        // A last line without its line end was cut with the file: its last number may have lost digits.
        if (line[std::strlen(line) - 1] != '\n' && std::feof(f)) {
            // The points before the cut line are kept and the result can still be 1, so only this
            // flag tells the caller.
            if (lastLineCut) *lastLineCut = true;
            break;
        }
        if (!ParseDataLine(line, px, py)) {
            // Only one title line, and only ahead of the first point, is passed over. A digit in
            // it makes it a failed data line instead.
            if (titleAllowed && x.empty() && !std::strpbrk(line, "0123456789")) {
                titleAllowed = false;
                continue;
            }
            // No value is made up for it, and the points before it are not the file's trace.
            if (notRead)
                *notRead = plat::CrtFormat("line %d holds %s where a pair of numbers belongs", lineNumber,
                                           Quoted(line).c_str());
            // count is still 0 here although x and y hold the points read so far; the caller goes
            // by the result.
            return 0;
        }
        titleAllowed = false;
        // A point past the most the caller takes: the trace is cut, and the caller can say so.
        if (static_cast<int>(x.size()) >= maxPoints) {
            if (cut) *cut = true;
            break;
        }
        x.push_back(px);
        y.push_back(py);
    }
    count = static_cast<int>(x.size());
    if (std::ferror(f)) return 0;
    // release gives up ownership first, so the handle does not close the file a second time; a
    // failing close counts as a failed read.
    return std::fclose(file.release()) == 0 ? 1 : 0;
}

// Looks one key up without reading the data. It returns 0 with an empty value if the file does not
// open, has no header, has a header that does not end, or lacks the key.
int FindHeaderValue(const std::string& path, const std::string& key, std::string& value) {
    value.clear();
    File file = OpenForReading(path);
    if (!file || key.empty()) return 0;
    char line[kLineChars + 1];
    if (!std::fgets(line, kFirstLineChars + 1, file.get()) || !StartsHeader(line)) return 0;
    // Only the first 4096 characters are searched, but the block must still end.
    std::string text = line;
    bool ended = false;
    while (!ended && std::fgets(line, sizeof line, file.get())) {
        // Lines are added until the limit is reached, so the last one may overshoot it; the resize
        // below trims the text to exactly 4096 characters. Reading goes on regardless, to find the
        // end marker.
        if (text.size() < kHeaderSearchChars) text += line;
        ended = std::strstr(line, kEndMarker) != nullptr;
    }
    if (!ended) return 0;
    text.resize(std::min(text.size(), kHeaderSearchChars));
    const size_t at = plat::FindKeyInHeader(text, key);
    if (at == std::string::npos) return 0;
    // Skips the key and one separator and keeps at most 255 characters. Leading spaces stay,
    // unlike in FindHeaderKey.
    value = ValueAfter(text, at + key.size() + 1).substr(0, kHeaderValueChars);
    return 1;
}

// Returns whether the key is present, even with an empty value. position, if given, is set only on
// success and points at the key, not at its value.
bool FindHeaderKey(const std::string& text, const std::string& key, std::string& value, size_t* position) {
    value.clear();
    if (key.empty()) return false;
    const size_t at = plat::FindKeyInHeader(text, key);
    if (at == std::string::npos) return false;
    // For key "TECA" at 0 in "TECA", tab, "1.5", tab, the value starts at 0 + 4 + 1 = 5 and ends
    // at the next tab, giving "1.5".
    value = TrimLeft(ValueAfter(text, at + key.size() + 1));
    if (position) *position = at;
    return true;
}

// Expects the extension in lower case and without its dot. Scalar fields are overwritten even when
// their keys are missing, but table entries beyond the rows found keep what h held before.
void ParseTraceHeader(TraceHeader& h, const std::string& text, const std::string& extension) {
    TraceIdentity& id = h.identity;
    id.TraceFile = Str(text, "TraceFile");
    id.Comment = Str(text, "Comment");
    if (extension == "dat") {
        id.Date = Str(text, "Date");
        id.Time = Str(text, "Time");
    } else {
        // Other files hold date and time in one value, split at its first space: the date is what
        // precedes it, and the time keeps the space in front. A value without a space goes to Time
        // whole.
        const std::string created = Str(text, "Created:");
        const size_t space = created.find(' ');
        id.Date = space == std::string::npos ? std::string() : created.substr(0, space);
        id.Time = space == std::string::npos ? created : created.substr(space);
    }
    id.FileCreatedBy = Str(text, "File Created By");
    id.SoftwareVersion = Str(text, "Software Version");
    id.Username = Str(text, "Username");
    id.Computername = Str(text, "Computername");

    TraceAcquisitionInfo& a = h.acquisition;
    a.DeviceNum = Int(text, "DeviceNum");
    a.SerialNo = SerialNumberOf(Str(text, "SerialNo"));
    a.SetupFile = Str(text, "SetupFile");
    std::string found;
    // Records whether the key exists, which the converted number alone does not tell.
    a.TemperaturesRead = FindHeaderKey(text, "BoardDegC", found);
    a.BoardDegC = Flt(text, "BoardDegC");
    a.ArrayDegC = Flt(text, "ArrayDegC");
    a.TECA = Flt(text, "TECA");
    // An SPC log names the fourth read-out ExtTempDegC.
    a.ExtV = FindHeaderKey(text, "ExtV", found) ? Dbl(text, "ExtV") : Dbl(text, "ExtTempDegC");
    a.DacOffset = Flt(text, "DacOffset");
    a.IntTime = Flt(text, "IntTime");
    a.Processing = Str(text, "Processing");
    a.CalUnits = Str(text, "CalUnits");
    a.TrigMode = Str(text, "TrigMode");
    a.SampleAvg = static_cast<int16_t>(Int(text, "SampleAvg"));
    a.ScansAveraged = Int(text, "Scans Averaged");
    a.WaveUnits = WaveUnitsCode(Str(text, "WaveUnits"));
    a.WaveStart = Flt(text, "WaveStart");
    a.WaveEnd = Flt(text, "WaveEnd");
    a.WaveStep = Dbl(text, "WaveStep");

    PeakBlock& p = h.peaks;
    // The clamped count limits the rows TableRows returns, which keeps the index into peaks below
    // in range whatever number the text states.
    p.NumPeaks = std::clamp(Int(text, "NumPeaks"), 0, kMaxPeaks);
    p.BaseType = Int(text, "BaseType");
    p.wCenter = Int(text, "wCenter");
    p.smoothpts = Int(text, "smoothpts");
    p.SubBaseLine = Int(text, "SubBaseLine");
    p.pkThresh = Flt(text, "pkThresh");
    p.BaseThresh = Flt(text, "BaseThresh");
    p.DyDxMin = Flt(text, "DyDxMin");
    p.CentroidRes = Flt(text, "CentroidRes");
    if (p.NumPeaks != 0) {
        const auto rows = TableRows(text, "PolyFitA22", p.NumPeaks);
        for (size_t r = 0; r < rows.size(); ++r) {
            PeakRecord& record = p.peaks[r];
            record.PeakNumber = plat::AtoI(Field(rows[r], 0).c_str());
            for (int v = 0; v < kPeakRecordFloats; ++v) {
                // Field 0 is the peak number, so value v stands in field v + 1; missing fields
                // convert as empty text.
                record.values[v] = static_cast<float>(plat::AtoF(Field(rows[r], v + 1).c_str()));
            }
        }
    }

    PlsResults& pls = h.pls;
    pls.NumConstituents = std::clamp(Int(text, "NumConstituents:"), 0, kMaxConstituents);
    pls.TraceSelected = Int(text, "TraceSelected:");
    pls.CalFilename = Str(text, "CalFilename:");
    pls.VEVFilename = Str(text, "VEVFilename:");
    if (pls.NumConstituents != 0) {
        const auto rows = TableRows(text, "ConstituentOrder", pls.NumConstituents);
        for (size_t k = 0; k < rows.size(); ++k) {
            const auto& f = rows[k];
            // Converts field i of this row through Field, so a short row cannot be read past its
            // end.
            auto d = [&](size_t i) { return plat::AtoF(Field(f, i).c_str()); };
            pls.Constituent[k] = Field(f, 0);
            pls.PredValue[k] = d(1);
            pls.Residual[k] = d(2);
            pls.Match[k] = Field(f, 3);
            pls.SampleFile[k] = Field(f, 4);
            pls.Calibration[k] = Field(f, 5);
            pls.ActualValue[k] = d(6);
            pls.PercentDiff[k] = d(7);
            pls.M_Distance[k] = d(8);
            pls.LimitTests[k] = Field(f, 9);
            pls.ScoresTest[k] = Field(f, 10);
            pls.ResidualTest[k] = Field(f, 11);
            pls.M_DistTest[k] = Field(f, 12);
            pls.ConcTest[k] = Field(f, 13);
            pls.F_Ratio[k] = d(14);
            pls.F_Test[k] = d(15);
            pls.Error[k] = Field(f, 16);
            pls.SampleOrder[k] = plat::AtoI(Field(f, 17).c_str());
            pls.CalibrationOrder[k] = plat::AtoI(Field(f, 18).c_str());
            pls.ConstituentOrder[k] = plat::AtoI(Field(f, 19).c_str());
        }
    }

    ColorimetryBlock& c = h.colorimetry;
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i) {
        c.values[ColorimetryBlock::KeyedIndex(i)] = Dbl(text, ColorimetryBlock::KeyedName(i));
    }
    c.ref_illum_degK() = Dbl(text, "ref_illum_degK");
    c.c_i() = Dbl(text, "c_i");
    c.d_i() = Dbl(text, "d_i");
    c.lumens() = Dbl(text, "lumens");
    // The observer and illuminant entries are kept as the written texts, not turned back into the
    // codes they were made from.
    h.notes.CIEObserver = Str(text, "CIE Observer");
    h.notes.RefIllum = Str(text, "Ref_Illum");
    h.notes.CRIRefIll = Str(text, "CRI_RefIll");
    h.notes.CRIRefDegK = Str(text, "CRI_RefDegK");
    // Builds the keys R_i[0] to R_i[8] just as ColorimetrySectionText writes them.
    for (int i = 0; i < 9; ++i) h.notes.R_i[i] = Flt(text, CrtFormat("R_i[%d]", i).c_str());
}
