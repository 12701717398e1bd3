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

// Writes one trace of `count` points (at least one) with the log of the view's current device (the first
// of sampling.devices). 1 built (and saved); 0 when there is no object, no device or no point.
int WriteSpcFile(CTDatrixDispatch& datrix, const TraceSampling& sampling, const float* x, const float* y, int count,
                 const std::string& path, const std::string& comment, const SpcLogSections& sections,
                 const ColorimetryBlock& colorimetry, const PeakBlock& peaks, const PlsResults& pls);

// The log lines WriteSpcFile appends after the "USER" key, in order.
std::vector<std::string> SpcLogLines(const TraceSampling& sampling, const SpcLogSections& sections,
                                     const ColorimetryBlock& colorimetry, const PeakBlock& peaks,
                                     const PlsResults& pls);

// Reads a file's points and fills the trace's header from its log; the header's name becomes the path.
// 1 read; 0 after "DATRIX.OpenFile failed." (or without the object).
int ReadSpcTrace(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x, std::vector<float>& y,
                 TraceHeader& header);
// The file's points; their number, 0 on failure.
int ReadSpcPoints(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x, std::vector<float>& y);
// The points and a tab-separated header text for the spreadsheet; 1/0.
int ReadSpcForSheet(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x, std::vector<float>& y,
                    int& count, std::string& text);

// Writes the file's points as a plain two-column ".dat" file beside it; 1 converted, 0 not.
int DoConvertSpcToAscii(CTDatrixDispatch& datrix, const std::string& path);
// "Convert SPC Files to ASCII...": every selected path with the extension "spc", then "Conversion complete.".
void ConvertSpcFilesToAscii(CTDatrixDispatch& datrix, const std::vector<std::string>& paths);
// The ".dat" name a converted file gets.
std::string AsciiNameForSpc(const std::string& path);

// "Check SPC FIle...": the integrity check of the fixed test file, with its message.
void CheckSpcFile(CTDatrixDispatch& datrix);
