/*
 * Reads and writes SPC spectra through a CTDatrixDispatch object, which holds one current file
 * with one current subfile. Readers open a file, take its points subfile by subfile, and then ask
 * the same object for the log, comment and units, so those calls must come before another file is
 * opened or created. Writers check the data first, choose how the x axis is stored, create the
 * file in the object, fill in header, log and points, and save last. The text conversion reads in
 * the same way and writes one text file for each subfile that has points.
 */
#include "SpcTraceFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "FileText.h"
#include "NumberedFileName.h"
#include "TextFields.h"
#include "TraceFile.h"
#include "TraceFileNames.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

using plat::CrtFormat;

namespace {

// CheckSpcFile opens this fixed path; the user is not asked for a file.
constexpr const char* kTestSpcFile = "c:\\vrn32\\testspc.spc";

// Gives the axis code stored in the file. A unit other than 1 or 2 is stored as 3. XUnitName turns
// the codes back into words on reading, so a new code needs a case in both: unit 2 is stored as 13
// and read back as "raman shift(cm-1)".
int32_t SpcXType(int xUnits) {
    switch (xUnits) {
        case 1:
            return 1;  // wavenumbers
        case 2:
            return 13;  // Raman shift
        default:
            return 3;  // nanometers
    }
}

// Gives the amplitude code stored in the file; YUnitName is its counterpart on reading. Unit 3
// becomes 2 and reads back as "yabsrb". Unit 5 has no case of its own and, like an unknown unit,
// becomes 13, "yrelint". Unit 0 becomes 0, which YUnitName names through its default, "yarb".
int32_t SpcYType(int amplitudeUnit) {
    switch (amplitudeUnit) {
        case 0:
            return 0;
        case 1:
            return 4;
        case 2:
            return 11;
        case 3:
            return 2;
        case 4:
            return 16;
        case 6:
            return 12;
        default:
            return 13;
    }
}

// A file from elsewhere may carry other codes; every code but 1 and 13 is named nanometers, the 3
// of SpcXType included.
const char* XUnitName(int32_t xType) {
    switch (xType) {
        case 1:
            return "wavenumbers(cm-1)";
        case 13:
            return "raman shift(cm-1)";
        default:
            return "nanometers";
    }
}

const char* YUnitName(int32_t yType) {
    switch (yType) {
        case 2:
            return "yabsrb";
        case 4:
            return "ycount";
        case 11:
            return "ypercent";
        case 12:
            return "yintens";
        case 13:
            return "yrelint";
        case 16:
            return "ydecbl";
        default:
            return "yarb";
    }
}

// The single message for a file that could not be used; callers then return an empty result, so
// the user is told once.
void FileError() {
    plat::MessageBox("DATRIX.OpenFile failed.", "file error", plat::MB_OK);
}

// The current subfile's points with its own x values (none for a subfile of no points); false when the object
// gives another number of values than it counts.
bool ReadCurrentSubfile(CTDatrixDispatch& datrix, SpcSubfile& out) {
    const int n = datrix.GetNumPoints();
    out = SpcSubfile{};
    // A negative count is a failure. The result has been reset by now, so no points of an earlier
    // subfile stay in it.
    if (n < 0) return false;
    out.zStart = datrix.GetZStart();
    out.zEnd = datrix.GetZEnd();
    // The z values are read before this return, so an empty subfile keeps its place in the z order
    // and no points are asked for.
    if (n == 0) return true;
    out.y = datrix.GetYPoints(n);
    out.x = datrix.GetXPoints(n);
    // Both lists must have exactly n values, because later code walks x and y with one count.
    return static_cast<int>(out.x.size()) == n && static_cast<int>(out.y.size()) == n;
}

// Looking at x is enough: ReadCurrentSubfile accepts a subfile only when x and y have the same
// length.
bool HoldsNoPoint(const SpcSubfile& f) { return f.x.empty(); }

// Opens the file and takes the first `most` subfiles (all when -1). A subfile of no points is a valid part of a
// multifile and comes back empty. Nothing for a file without a single point, or one the object gives short.
std::vector<SpcSubfile> ReadSubfilesQuietly(CTDatrixDispatch& datrix, const std::string& path, int most) {
    // The file stays open in the object on return, which ReadSpcTrace and ReadSpcForSheet rely on
    // for the log and units.
    datrix.OpenFile(path);
    // A reported count below 1 is taken as one subfile, so the file's points are still tried.
    int count = std::max(datrix.GetNumSubfiles(), 1);
    if (most >= 0) count = std::min(count, most);
    std::vector<SpcSubfile> subfiles(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        // Subfile 0 is read without being selected: the loop counts on it being current after the
        // open.
        if (k > 0) datrix.SetSubFileIndex(k);
        // One subfile that comes back short rejects the whole file, so a caller does not get part
        // of it.
        if (!ReadCurrentSubfile(datrix, subfiles[static_cast<size_t>(k)])) return {};
    }
    if (std::all_of(subfiles.begin(), subfiles.end(), HoldsNoPoint)) return {};
    return subfiles;
}

// ReadSubfilesQuietly, with the message when nothing comes back.
std::vector<SpcSubfile> OpenAndReadSubfiles(CTDatrixDispatch& datrix, const std::string& path, int most) {
    std::vector<SpcSubfile> subfiles = ReadSubfilesQuietly(datrix, path, most);
    if (subfiles.empty()) FileError();
    return subfiles;
}

// "0" or "1, 4": the numbers of the subfiles of no points, counted from 0 as the converted files are.
std::string EmptySubfileNumbers(const std::vector<SpcSubfile>& subfiles) {
    // The numbers are positions in the vector, so this has to run before empty subfiles are
    // erased. With subfiles 1 and 4 empty the text is "1, 4".
    std::vector<std::string> numbers;
    for (size_t k = 0; k < subfiles.size(); ++k)
        if (HoldsNoPoint(subfiles[k])) numbers.push_back(std::to_string(k));
    return Joined(numbers, ", ");
}

// Takes only the first subfile and returns its number of points, 0 on failure. The vectors are
// cleared before the failure is returned, so old points are not mistaken for those of this file.
int OpenAndReadPoints(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x,
                      std::vector<float>& y) {
    std::vector<SpcSubfile> first = OpenAndReadSubfiles(datrix, path, 1);
    x.clear();
    y.clear();
    if (first.empty()) return 0;
    x = std::move(first[0].x);
    y = std::move(first[0].y);
    return static_cast<int>(x.size());
}

std::vector<std::string> LogLines(CTDatrixDispatch& datrix) {
    std::vector<std::string> lines;
    std::string line;
    // The limit is tested first and ends the loop even if the object never answers -1.
    for (int32_t i = 0; i < kMostLogLines && datrix.GetLogLine(i, line) != -1; ++i) lines.push_back(line);
    return lines;
}

}  // namespace

// Builds the log as "Key: value" lines, the general ones first, then the sections asked for.
// ReadSpcForSheet splits a line at its first colon, so a key must not contain one. At least one
// device is required, since the first is read without a check; WriteSpcSubfiles makes sure of it.
std::vector<std::string> SpcLogLines(const TraceSampling& s, const SpcLogSections& sections,
                                     const ColorimetryBlock& c, const PeakBlock& peaks,
                                     const PlsResults& pls) {
    const DeviceSampling& d = s.devices.front();
    plat::SYSTEMTIME now;
    plat::GetLocalTime(&now);
    std::vector<std::string> l;
    l.push_back("File Created By VRN Lumo32");
    l.push_back("Software Version: " + s.softwareVersion);
    l.push_back(CrtFormat("Created: %02d/%02d/%04d %02d:%02d:%02d", now.wMonth, now.wDay, now.wYear,
                          now.wHour, now.wMinute, now.wSecond));
    l.push_back("Username: " + s.userName);
    l.push_back("Computername: " + s.computerName);
    l.push_back("TrigMode: " + TriggerModeName(static_cast<uint16_t>(d.triggerMode)).value_or("Unknown"));
    l.push_back(CrtFormat("SampleAvg: %i", static_cast<int16_t>(d.sampleAvg)));
    l.push_back(CrtFormat("Scans Averaged: %d", ScansAveraged(d)));
    l.push_back("IntTime: " + G(d.intTime));
    l.push_back("BoardDegC: " + G(d.boardDegC));
    l.push_back("ArrayDegC: " + G(d.arrayDegC));
    l.push_back("TECA: " + G(d.teca));
    l.push_back("DacOffset: " + G(d.dacOffset));
    l.push_back("SetupFile: " + d.setupFile);
    l.push_back("Processing: " + ProcessingText(s.processingOn, s.processingKind, s.processingPoints));
    l.push_back("ExtTempDegC: " + G(d.opticC));

    if (sections.peaks) {
        l.push_back(CrtFormat("NumPeaks: %i", peaks.NumPeaks));
        l.push_back("pkThresh: " + G(peaks.pkThresh));
        l.push_back(CrtFormat("BaseType: %i", peaks.BaseType));
        l.push_back("BaseThresh: " + G(peaks.BaseThresh));
        l.push_back("DyDxMin: " + G(peaks.DyDxMin));
        l.push_back("CentroidRes: " + G(peaks.CentroidRes));
        l.push_back(CrtFormat("wCenter: %i", peaks.wCenter));
        l.push_back(CrtFormat("smoothpts: %i", peaks.smoothpts));
        l.push_back(CrtFormat("SubBaseLine: %i", peaks.SubBaseLine));
        l.push_back(Joined({kPeakColumnNames.begin(), kPeakColumnNames.end()}, ","));
        // The NumPeaks line above shows the count as given, but the rows are held to 0 through
        // kMaxPeaks: a negative count writes none and a large one stops at the limit.
        const int rows = std::clamp(peaks.NumPeaks, 0, kMaxPeaks);
        for (int i = 0; i < rows; ++i) {
            std::string row = CrtFormat("%i", i);
            for (float v : peaks.peaks[i].values) {
                row += ',';
                row += G(v);
            }
            l.push_back(row);
        }
    }
    if (sections.colorimetry) {
        // KeyedIndex maps the position in the printed order to the slot in values, so name and
        // number must both be taken with the same i.
        for (int i = 0; i < kColorimetryKeyedDoubles; ++i) {
            l.push_back(std::string(ColorimetryBlock::KeyedName(i)) + ": " +
                        G(c.values[ColorimetryBlock::KeyedIndex(i)]));
        }
        l.push_back(s.observer == 0 ? "CIE Observer: 1931 2 deg" : "CIE Observer: 1964 10 deg");
        // An illuminant without a name is still logged, as RI_Other, so the line is present in
        // every colorimetry section.
        l.push_back("Ref_Illum: " + IlluminantName(s.refIllum).value_or("RI_Other"));
        l.push_back("ref_illum_degK: " + G(c.ref_illum_degK()));
        l.push_back("CRI_RefIll: " + IlluminantName(s.criRefIllum).value_or("RI_Other"));
        l.push_back("CRI_RefDegK: " + G(s.criRefDegK));
        l.push_back("c_i: " + G(c.c_i()));
        l.push_back("d_i: " + G(c.d_i()));
        l.push_back("lumens: " + G(c.lumens()));
        for (int i = 0; i < 9; ++i) l.push_back(CrtFormat("R_i[%d]: ", i) + G(s.R_i[i]));
    }
    if (sections.pls) {
        l.push_back(CrtFormat("NumConstituents: %i", pls.NumConstituents));
        l.push_back("CalFilename: " + pls.CalFilename);
        l.push_back("VEVFilename: " + pls.VEVFilename);
        l.push_back(CrtFormat("TraceSelected: %i", pls.TraceSelected));
        l.push_back(Joined({kPlsColumnNames.begin(), kPlsColumnNames.end()}, ","));
        const int rows = std::clamp(pls.NumConstituents, 0, kMaxConstituents);
        for (int k = 0; k < rows; ++k) {
            // The twenty conversions pair with the twenty arguments by position and type. A column
            // added or moved here must change in kPlsColumnNames too, or the header line no longer
            // fits the rows.
            l.push_back(CrtFormat(
                "%s,%g,%g,%s,%s,%s,%g,%g,%g,%s,%s,%s,%s,%s,%g,%g,%s,%i,%i,%i", pls.Constituent[k].c_str(),
                pls.PredValue[k], pls.Residual[k], pls.Match[k].c_str(), pls.SampleFile[k].c_str(),
                pls.Calibration[k].c_str(), pls.ActualValue[k], pls.PercentDiff[k], pls.M_Distance[k],
                pls.LimitTests[k].c_str(), pls.ScoresTest[k].c_str(), pls.ResidualTest[k].c_str(),
                pls.M_DistTest[k].c_str(), pls.ConcTest[k].c_str(), pls.F_Ratio[k], pls.F_Test[k],
                pls.Error[k].c_str(), pls.SampleOrder[k], pls.CalibrationOrder[k], pls.ConstituentOrder[k]));
        }
    }
    return l;
}

// Tells whether the axis can be rebuilt from its first value, last value and count. For 400, 500,
// 600 the step is 100 and the middle value fits. For 400, 500, 601 the step is 100.5, so 500.5 is
// expected; the miss of 0.5 is far above the tolerance of about 0.00014, and the axis is uneven.
bool IsEvenAxis(const float* x, int count) {
    // With fewer than three points there is nothing between the ends to test; this also keeps the
    // division below away from a count of 1.
    if (count < 3) return true;
    const double first = x[0], last = x[count - 1];
    const double step = (last - first) / (count - 1);
    // Twice the rounding of a float at the axis' largest magnitude: what storing each value may cost.
    const double tolerance =
        2.0 * std::numeric_limits<float>::epsilon() * std::max(std::fabs(first), std::fabs(last));
    // The two ends define the line, so only the points between them are tested.
    for (int i = 1; i < count - 1; ++i) {
        // Written as a negated "within tolerance" so that a NaN, for which the comparison is
        // false, makes the axis uneven.
        if (!(std::fabs(x[i] - (first + step * i)) <= tolerance)) return false;
    }
    // An infinite last value makes the tolerance infinite as well, and finite points then pass the
    // loop; the infinite step is turned down here.
    return std::isfinite(step);
}

// Writes one or more subfiles as a single SPC file and returns 1. The returns of 0 all come before
// CreateSpc, so a refused call leaves the object's current file as it was.
int WriteSpcSubfiles(CTDatrixDispatch& datrix, const TraceSampling& s,
                     const std::vector<SpcSubfile>& subfiles, const std::string& path,
                     const std::string& comment, const SpcLogSections& sections,
                     const ColorimetryBlock& colorimetry, const PeakBlock& peaks, const PlsResults& pls) {
    if (!datrix.Available() || s.devices.empty() || subfiles.empty()) return 0;
    for (const SpcSubfile& f : subfiles) {
        // The add calls below pass the y count along with a bare x pointer, so unequal lengths
        // would let x be read past its end.
        if (f.y.empty() || f.x.size() != f.y.size()) return 0;
    }
    const DeviceSampling& d = s.devices.front();
    const std::vector<float>& axis = subfiles.front().x;
    // The axes are compared value for value, without tolerance. A NaN equals nothing, so an axis
    // containing one does not count as shared, even with a single subfile.
    const bool shared =
        std::all_of(subfiles.begin(), subfiles.end(), [&](const SpcSubfile& f) { return f.x == axis; });
    const bool even = shared && IsEvenAxis(axis.data(), static_cast<int>(axis.size()));
    // Type 0 stores no x values, type 1 one axis for all subfiles, type 2 an axis for each. Two
    // subfiles both at 400, 500, 600 give 0, both at 400, 500, 601 give 1, and one of each gives
    // 2.
    const int32_t fileType = !shared ? 2 : even ? 0 : 1;
    datrix.CreateSpc(fileType);
    if (!sections.imageOnly) datrix.SetIntegrityKeyEmpty();
    // The ends come from the first subfile. For type 0 they are all that is passed of the axis, so
    // they must be its exact first and last values.
    datrix.SetFirstPoint(axis.front());
    datrix.SetLastPoint(axis.back());
    datrix.SetSource(s.serialText);
    datrix.SetXType(SpcXType(d.xUnits));
    datrix.SetYType(SpcYType(d.amplitudeUnit));
    datrix.SetTechniqueType(0);
    datrix.SetComment(comment);
    plat::SYSTEMTIME now;
    plat::GetLocalTime(&now);
    plat::DATE date = 0;
    plat::SystemTimeToVariantTime(&now, &date);
    datrix.SetDate(date);
    datrix.AppendLogKey("USER", s.userName);
    for (const std::string& line : SpcLogLines(s, sections, colorimetry, peaks, pls))
        datrix.AppendLogLine(line);
    const SpcSubfile& one = subfiles.front();
    // A lone trace without z values goes in as plain points. A lone one with a z value takes the
    // other branch, because only AddSubFile carries zStart and zEnd.
    if (subfiles.size() == 1 && one.zStart == 0 && one.zEnd == 0) {
        datrix.AddPoints(one.y.data(), static_cast<int>(one.y.size()), even ? nullptr : one.x.data());
    } else {
        for (size_t k = 0; k < subfiles.size(); ++k) {
            const SpcSubfile& f = subfiles[k];
            // A shared stored axis goes with the first subfile; XYXY subfiles each carry their own.
            const bool withX = fileType == 2 || (fileType == 1 && k == 0);
            datrix.AddSubFile(f.y.data(), static_cast<int>(f.y.size()), withX ? f.x.data() : nullptr,
                              f.zStart, f.zEnd);
        }
    }
    // With imageOnly the finished file stays in the object: nothing is saved and path is not used.
    if (!sections.imageOnly) {
        datrix.SetIntegrityKeyEmpty();
        datrix.SaveFile(path, -1);
    }
    return 1;
}

// Wraps one trace as a single subfile for WriteSpcSubfiles. Both arrays must hold at least count
// values; they are copied, so the caller's data is not changed.
int WriteSpcFile(CTDatrixDispatch& datrix, const TraceSampling& s, const float* x, const float* y, int count,
                 const std::string& path, const std::string& comment, const SpcLogSections& sections,
                 const ColorimetryBlock& colorimetry, const PeakBlock& peaks, const PlsResults& pls) {
    if (count < 1 || !x || !y) return 0;
    const std::vector<SpcSubfile> one{{std::vector<float>(x, x + count), std::vector<float>(y, y + count)}};
    return WriteSpcSubfiles(datrix, s, one, path, comment, sections, colorimetry, peaks, pls);
}

// All or nothing: one empty subfile refuses the whole file, where ReadSpcTrace drops it and keeps
// the rest. An empty result means failure, and if the object was available the user has been told.
std::vector<SpcSubfile> ReadSpcSubfiles(CTDatrixDispatch& datrix, const std::string& path) {
    if (!datrix.Available()) return {};
    std::vector<SpcSubfile> subfiles = OpenAndReadSubfiles(datrix, path, -1);
    // The tools combine the files point by point: a subfile of no points has nothing to add or resample.
    if (std::any_of(subfiles.begin(), subfiles.end(), HoldsNoPoint)) {
        // When the read itself failed the vector is empty and any_of is false, so its message is
        // not shown a second time.
        FileError();
        return {};
    }
    return subfiles;
}

// Puts the file's log and header values together as text and lets ParseTraceHeader fill the header
// from it. Returns 0 with no subfiles on failure.
int ReadSpcTrace(CTDatrixDispatch& datrix, const std::string& path, std::vector<SpcSubfile>& subfiles,
                 TraceHeader& header) {
    subfiles.clear();
    if (!datrix.Available()) return 0;
    subfiles = OpenAndReadSubfiles(datrix, path, -1);
    if (subfiles.empty()) return 0;
    // A subfile of no points would be a trace with nothing to show: the others are opened, and the user told.
    if (std::any_of(subfiles.begin(), subfiles.end(), HoldsNoPoint)) {
        // The message comes before the erase, while positions still match the subfile numbers in
        // the file.
        plat::MessageBox(CrtFormat("%s: subfile %s holds no points and was not opened.", path.c_str(),
                                   EmptySubfileNumbers(subfiles).c_str()),
                         "Open Trace", plat::MB_OK);
        // At least one subfile remains, because a file whose subfiles are all empty was already
        // turned down by ReadSubfilesQuietly.
        subfiles.erase(std::remove_if(subfiles.begin(), subfiles.end(), HoldsNoPoint), subfiles.end());
    }
    std::string text;
    for (const std::string& line : LogLines(datrix)) text += line + "\r\n";
    text += "Comment: " + datrix.GetComment() + "\r\n";
    text += "SerialNo: " + datrix.GetSource() + "\r\n";
    text += std::string("WaveUnits: ") + XUnitName(datrix.GetXType()) + "\r\n";
    text += std::string("CalUnits: ") + YUnitName(datrix.GetYType()) + "\r\n";
    ParseTraceHeader(header, text, "spc");
    // Set after the parse, so the name is the path opened whatever the text held.
    header.name = path;
    return 1;
}

// When the object is not available x and y are left untouched; when the read fails they come back
// empty. Test the returned count, not the vectors.
int ReadSpcPoints(CTDatrixDispatch& datrix, const std::string& path, std::vector<float>& x,
                  std::vector<float>& y) {
    if (!datrix.Available()) return 0;
    return OpenAndReadPoints(datrix, path, x, y);
}

// Gives the log as rows of two tab-separated columns. Empty subfiles stay in the result without a
// message, unlike in ReadSpcTrace, so the caller must expect them.
int ReadSpcForSheet(CTDatrixDispatch& datrix, const std::string& path, std::vector<SpcSubfile>& subfiles,
                    std::string& text) {
    text.clear();
    subfiles.clear();
    if (!datrix.Available()) return 0;
    subfiles = OpenAndReadSubfiles(datrix, path, -1);
    if (subfiles.empty()) return 0;
    for (std::string line : LogLines(datrix)) {
        // Only the first colon becomes a tab, so the time in "Created: ..." keeps its own. The
        // space after the colon stays in the second column, and a line without a colon gets a tab
        // at its end to make an empty second cell.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            line += '\t';
        } else {
            line[colon] = '\t';
        }
        text += line + "\n";
    }
    text += "Comment\t" + datrix.GetComment() + "\n";
    text += "SerialNo\t" + datrix.GetSource() + "\n";
    text += std::string("WaveUnits\t") + XUnitName(datrix.GetXType()) + "\n";
    text += std::string("CalUnits\t") + YUnitName(datrix.GetYType()) + "\n";
    return 1;
}

std::string AsciiNameForSpc(const std::string& path) {
    // Only the file's own extension changes (whatever its case, so the input is never written over): a ".spc"
    // in a folder's name stays, and the text lands beside its input.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "run1.SPC" gives "run1.dat", while
    // "c:\data.spc\run1" has no extension and gives "c:\data.spc\run1.dat".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extension ? path.substr(0, dot) : path) + ".dat";
}

// One subfile keeps the ".dat" name; more are numbered from 0 in place of the extension. "run.spc"
// with three gives "run.000", "run.001" and "run.002". From 1000 on the number simply grows to
// four digits.
std::vector<std::string> AsciiNamesForSpc(const std::string& path, int subfiles) {
    const std::string name = AsciiNameForSpc(path);
    if (subfiles <= 1) return {name};
    // A dot is always found, since AsciiNameForSpc ends every name with ".dat".
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot);
    std::vector<std::string> names;
    for (int k = 0; k < subfiles; ++k) names.push_back(stem + CrtFormat(".%03d", k));
    return names;
}

// Returns 1 when done, 0 on failure and -1 when the user cancels. Files written before a failure
// or cancel remain. The count is added to *written, not reset, so a caller can total several
// files; written may be null.
int DoConvertSpcToAscii(CTDatrixDispatch& datrix, const std::string& path, int* written) {
    if (!datrix.Available()) return 0;
    const std::vector<SpcSubfile> subfiles = ReadSubfilesQuietly(datrix, path, -1);
    if (subfiles.empty()) return 0;
    const int count = static_cast<int>(subfiles.size());
    const std::vector<std::string> names = AsciiNamesForSpc(path, count);
    // A subfile of no points gets no file; the others keep the names their numbers give them.
    if (std::any_of(subfiles.begin(), subfiles.end(), HoldsNoPoint))
        plat::MessageBox(CrtFormat("%s: subfile %s holds no points and was not converted.", path.c_str(),
                                   EmptySubfileNumbers(subfiles).c_str()),
                         kApplicationName, plat::MB_OK);
    for (int k = 0; k < count; ++k) {
        const SpcSubfile& f = subfiles[static_cast<size_t>(k)];
        if (HoldsNoPoint(f)) continue;
        // The names may be those of a run of traces the user saved: an existing file is asked about.
        std::string name = names[static_cast<size_t>(k)];
        const OverwriteChoice choice = AskBeforeOverwriting(name);
        if (choice == OverwriteChoice::Cancel) return -1;
        // A skipped file is not counted as written, but the conversion still ends with 1.
        if (choice == OverwriteChoice::Skip) continue;
        // Cleared so that the message below cannot report an error left by an earlier call.
        errno = 0;
        if (!WriteXYPairs(f.x.data(), f.y.data(), static_cast<int>(f.x.size()), name)) {
            plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", name, errno), "file write error",
                             plat::MB_OK);
            return 0;
        }
        if (written) ++*written;
    }
    return 1;
}

// Converts the SPC paths in the list and passes over others without a word. The first failure or
// cancel ends the run, and the closing message still gives the total written up to then.
void ConvertSpcFilesToAscii(CTDatrixDispatch& datrix, const std::vector<std::string>& paths) {
    int written = 0;
    const char* ending = "Conversion complete.";
    for (const std::string& path : paths) {
        if (!IsSpcPath(path)) continue;
        const int converted = DoConvertSpcToAscii(datrix, path, &written);
        // Cancelled at the question about an existing file: the rest is not converted.
        if (converted < 0) {
            ending = "Conversion cancelled.";
            break;
        }
        if (converted == 0) {
            plat::MessageBox("DoConvertSpcToAscii error!", kApplicationName, plat::MB_OK);
            ending = "Conversion stopped.";
            break;
        }
    }
    // What was done, not only that the loop ended: a cancelled only file converted nothing.
    plat::MessageBox(CrtFormat("%s\r\n%d text file%s written.", ending, written, written == 1 ? "" : "s"),
                     kApplicationName, plat::MB_OK);
}

void CheckSpcFile(CTDatrixDispatch& datrix) {
    if (!datrix.Available()) return;
    // The key has to be set before the open, because the open itself makes the check.
    datrix.SetIntegrityKeyEmpty();
    switch (datrix.OpenFileWithCheck(kTestSpcFile)) {
        case 0:
            plat::MessageBox("Failed Integrity Check.", kApplicationName, plat::MB_OK);
            break;
        case 1:
            plat::MessageBox("Passed Integrity Check with specified key.", kApplicationName, plat::MB_OK);
            break;
        case 2:
            plat::MessageBox("Passed Integrity Check without a key.", kApplicationName, plat::MB_OK);
            break;
        // Any other result is passed over without a message.
        default:
            break;
    }
}
