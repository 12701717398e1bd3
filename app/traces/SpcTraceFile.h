#pragma once
// Traces as SPC files, through the view's TDatrix object: the writer with its log of the acquisition, the
// readers for the chart, the file-set tools and the spreadsheet, and the conversion to two-column text.
// Calls the object refuses throw DatrixDispatchError (the command then ends with the object's text).
#include <string>
#include <vector>

#include "TDatrixDispatch.h"
#include "TraceHeader.h"
#include "TraceSampling.h"

// What goes into the log besides the acquisition lines; imageOnly builds the file in the object without
// saving it (the caller takes the image with SaveBlob).
struct SpcLogSections {
    bool peaks = false;
    bool colorimetry = false;
    bool pls = false;
    bool imageOnly = false;
};

// One subfile of an SPC file: its own x values (computed for an evenly spaced file), y values and Z range.
struct SpcSubfile {
    std::vector<float> x, y;
    float zStart = 0, zEnd = 0;
    bool operator==(const SpcSubfile&) const = default;
};

// An axis is written as evenly spaced only when every point lies on the line from its first to its last
// point within float rounding; otherwise the file stores the x values.
bool IsEvenAxis(const float* x, int count);

// Writes one trace of `count` points (at least one) with the log of the view's current device (the first
// of sampling.devices). 1 built (and saved); 0 when there is no object, no device or no point.
int WriteSpcFile(CTDatrixDispatch& datrix, const TraceSampling& sampling, const float* x, const float* y,
                 int count, const std::string& path, const std::string& comment,
                 const SpcLogSections& sections, const ColorimetryBlock& colorimetry, const PeakBlock& peaks,
                 const PlsResults& pls);

// Writes several subfiles (each of at least one point, x and y of one length) into one file: evenly spaced
// when they share an even axis, one stored axis when they share another, each its own axis otherwise.
int WriteSpcSubfiles(CTDatrixDispatch& datrix, const TraceSampling& sampling,
                     const std::vector<SpcSubfile>& subfiles, const std::string& path,
                     const std::string& comment, const SpcLogSections& sections,
                     const ColorimetryBlock& colorimetry, const PeakBlock& peaks, const PlsResults& pls);

// The log lines WriteSpcFile appends after the "USER" key, in order.
std::vector<std::string> SpcLogLines(const TraceSampling& sampling, const SpcLogSections& sections,
                                     const ColorimetryBlock& colorimetry, const PeakBlock& peaks,
                                     const PlsResults& pls);

// Most lines the readers take from a file's log: the program's own files hold a few hundred, and a log of
// any length then costs no more than that.
constexpr int kMostLogLines = 4096;

// Every subfile of a file, each with its own x values; empty after "DATRIX.OpenFile failed." (or without
// the object).
std::vector<SpcSubfile> ReadSpcSubfiles(CTDatrixDispatch& datrix, const std::string& path);
// Reads every subfile of a file and fills the traces' header from its log; the header's name becomes the
// path. 1 read; 0 after "DATRIX.OpenFile failed." (or without the object).
int ReadSpcTrace(CTDatrixDispatch& datrix, const std::string& path, std::vector<SpcSubfile>& subfiles,
                 TraceHeader& header);
// The points of the file's first subfile; their number, 0 on failure.
int ReadSpcPoints(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x,
                  std::vector<float>& y);
// Every subfile's points and a tab-separated header text for the spreadsheet; 1/0.
int ReadSpcForSheet(CTDatrixDispatch& datrix, const std::string& path, std::vector<SpcSubfile>& subfiles,
                    std::string& text);

// Writes the file's points as a plain two-column ".dat" file beside it (a file of several subfiles: one file
// per subfile, named by AsciiNamesForSpc); an output that exists is asked about first (AskBeforeOverwriting).
// 1 converted (outputs the user chose to skip left out), 0 not, -1 cancelled at that question. `written`,
// when given, counts the text files written.
int DoConvertSpcToAscii(CTDatrixDispatch& datrix, const std::string& path, int* written = nullptr);
// "Convert SPC Files to ASCII...": every selected path with the extension "spc", then how it ended
// ("Conversion complete.", or cancelled or stopped at a file) and how many text files were written.
void ConvertSpcFilesToAscii(CTDatrixDispatch& datrix, const std::vector<std::string>& paths);
// The ".dat" name a converted file gets.
std::string AsciiNameForSpc(const std::string& path);
// The names of a converted file of `subfiles` subfiles: the ".dat" name for one; for several, that name with
// the subfile number as its extension (".000", ".001", ...), the way a run of saved traces is named.
std::vector<std::string> AsciiNamesForSpc(const std::string& path, int subfiles);

// "Check SPC FIle...": the integrity check of the fixed test file, with its message.
void CheckSpcFile(CTDatrixDispatch& datrix);
