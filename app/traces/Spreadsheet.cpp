/*
 * Builds the whole sheet as one string in memory and saves it in a single step at the end. The
 * input files are listed first, then read into columns; where the format has points their x axes
 * are compared, and only then are rows added to the string. Header values come from one of two
 * splitters, chosen by the file format, and each split overwrites the same key and value arrays.
 * The order matters: the header rows take their number from the first column, and the point rows
 * run along the axis kept by the comparison.
 */
#include "Spreadsheet.h"

#include <fnmatch.h>

#include <filesystem>

#include "FileText.h"
#include "IniReaders.h"
#include "NumberedFileName.h"
#include "SpcTraceFile.h"
#include "TraceAxis.h"
#include "TraceFile.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace {

constexpr const char* kWhite = " \t\r\n\v\f";

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(kWhite);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(kWhite) - b + 1);
}

std::string TrimRight(const std::string& s) {
    const size_t e = s.find_last_not_of(kWhite);
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Splits at every tab and keeps empty fields, so columns hold their positions: "a\t\tb" gives "a",
// "" and "b". An empty line still gives one empty field, which is why fields[0] can be read
// without a check.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        const size_t e = line.find('\t', b);
        out.push_back(Trim(line.substr(b, e == std::string::npos ? std::string::npos : e - b)));
        if (e == std::string::npos) return out;
        b = e + 1;
    }
}

// Each round looks for the end of a line from t and takes the pair from the line after it. t is
// then left on that pair's own line feed, which the next round finds at once. For
// "title\nA\t1\nB\t2" the result is A = 1 and B = 2.
int SplitTabForm(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& text) {
    size_t t = 0;
    while (t + 1 < text.size()) {
        size_t lineEnd = text.find('\n', t);
        if (lineEnd == std::string::npos) lineEnd = text.find('\r', t);
        if (lineEnd == std::string::npos) break;
        // The first line of the text is never used.
        const size_t start = lineEnd + 1;
        if (start >= text.size()) break;
        // The key ends at a tab of its own line.
        const size_t keyEnd = std::min(text.find_first_of("\t\r\n", start), text.size());
        const size_t valueStart = std::min(keyEnd + 1, text.size());
        size_t valueEnd = text.find('\n', valueStart);
        if (valueEnd == std::string::npos) valueEnd = text.size();
        std::string key = TrimRight(text.substr(start, keyEnd - start));
        std::string value = TrimRight(text.substr(valueStart, valueEnd - valueStart));
        // Empty cells become "na" here, while the block form keeps them empty.
        keys.push_back(key.empty() ? "na" : key);
        values.push_back(value.empty() ? "na" : value);
        t = valueEnd;
    }
    return static_cast<int>(keys.size());
}

// Lines of one or two fields are single pairs. Wider lines belong to a table, whose first column
// is skipped: the names "Ch\tGain\tTime" followed by "1\t2\t50" give Gain = 2 and Time = 50. A
// further row "2\t4\t60" adds Gain = 4 and Time = 60 under the same names.
int SplitBlockForm(std::vector<std::string>& keys, std::vector<std::string>& values,
                   const std::string& text) {
    // The search for the end marker starts at 8, the length of "**Header", so an end marker at the
    // very start of the text does not count as a complete block.
    if (text.find("**Header") == std::string::npos || text.size() < 8 ||
        text.find("**HeaderEnd**", 8) == std::string::npos) {
        return -1;
    }
    size_t at = 0;
    auto nextLine = [&](std::string& line) {
        if (at >= text.size()) return false;
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        line = Trim(text.substr(at, e - at));
        at = e + 1;
        return true;
    };
    std::vector<std::string> names;
    // Width of the table being read. A row of the same width is more data for the current names; a
    // row of another width starts a new table. Single pairs in between leave it unchanged.
    size_t tableFields = 0;
    std::string line;
    while (nextLine(line)) {
        if (line.find("**HeaderEnd**") != std::string::npos) break;
        if (line.find("**Header") != std::string::npos) continue;
        std::vector<std::string> fields = Fields(line);
        if (fields.size() <= 2) {
            keys.push_back(fields[0]);
            values.push_back(fields.size() > 1 ? fields[1] : std::string());
            continue;
        }
        if (fields.size() != tableFields) {
            // A column-name row; the line after it is the first data row.
            tableFields = fields.size();
            names = fields;
            if (!nextLine(line)) break;
            if (line.find("**HeaderEnd**") != std::string::npos) break;
            fields = Fields(line);
        }
        // Bounded by both rows, so a data row shorter than its names adds fewer pairs and surplus
        // data fields are dropped.
        for (size_t j = 1; j < fields.size() && j < names.size(); ++j) {
            keys.push_back(names[j]);
            values.push_back(fields[j]);
        }
    }
    return static_cast<int>(keys.size());
}

std::string BaseName(const std::string& path) {
    return plat::SplitPath(path).fname;
}

// One input file as the command holds it.
struct SheetFile {
    // For the two generic formats only the text is filled and x and y stay empty. The subfiles of
    // one SPC file share path and text but have their own points and title.
    std::string path;
    std::string text;
    std::vector<float> x, y;
    std::string title;  // the column's
};

// A filter takes every match and ignores maxFiles. Counting up from a base name stops at the first
// name that does not exist, at maxFiles, or when no further name can be made. Any other selection
// gives an empty list, which ends the command without a sheet.
std::vector<std::string> FileList(const SpreadsheetSettings& s) {
    std::vector<std::string> files;
    if (s.fileSelection == 1) {
        const plat::PathParts parts = plat::SplitPath(s.inputPath);
        return FindMatchingFiles(parts.drive + parts.dir, parts.fname + parts.ext);
    }
    if (s.fileSelection != 0) return files;
    std::string current = s.inputPath;
    while (!current.empty() && plat::FileExists(current)) {
        files.push_back(current);
        // A limit of zero or less still lets the first file through.
        if (static_cast<int>(files.size()) >= std::max(s.maxFiles, 1)) break;
        if (MakeNumberedFileName(current) != -1) break;
    }
    return files;
}

// Serves one command: files_ and out_ only grow, so Run is meant to be called once per object. The
// settings and the progress dialog are held by reference and must outlive it.
class SheetWriter {
  public:
    SheetWriter(CTDatrixDispatch& datrix, const SpreadsheetSettings& s, SheetProgress& progress)
        : datrix_(datrix), s_(s), progress_(progress) {}

    std::string Run() {
        if (s_.fileFormat < 0 || s_.fileFormat > 3) return {};
        std::vector<std::string> paths = FileList(s_);
        if (paths.empty()) return {};
        // Every input is read before anything is written: a file that cannot be read leaves no sheet, and
        // an earlier sheet under the output name stays as it was.
        if (!Read(paths)) return {};
        if (!OnOneAxis()) return {};
        Write();
        // The sheet replaces the output whole (through a temporary name); after a Cancel it holds what was
        // written so far. A name typed over an existing file (an input, even) is asked about; one chosen in
        // the file dialog was asked about there.
        plat::SavePlan plan("Create Spreadsheet Data File");
        plan.Add(plat::ResolvePath(s_.outputPath), out_, s_.outputChosen.When(s_.outputPath));
        // A declined overwrite returns an empty text, while a failed save returns a message naming
        // the output.
        if (!plan.Write()) {
            if (plan.Declined()) return {};
            return "Spreadsheet not written: " + s_.outputPath + " cannot be written.";
        }
        // Counts input files, not columns: one SPC file with three subfiles counts as one.
        return plat::CrtFormat("Spreadsheet of %zu files written to %s.", paths.size(),
                               s_.outputPath.c_str());
    }

  private:
    // Shows its message each time it finds the cancel flag set, so callers must return at once on
    // true and not ask again.
    bool Cancelled() {
        if (!progress_.Cancelled()) return false;
        plat::MessageBox("Operation Cancelled", kApplicationName, plat::MB_OK);
        return true;
    }

    // False here means no sheet at all, even on a Cancel after some files were read. A Cancel
    // while rows are being written is different: Run then saves the part already built.
    bool Read(const std::vector<std::string>& paths) {
        progress_.Start(static_cast<int>(paths.size()), "Reading Files...");
        for (const std::string& path : paths) {
            SheetFile f{path, {}, {}, {}, BaseName(path)};
            int count = 0;
            bool ok = false;
            if (s_.fileFormat == 0) {
                // A trace is taken whole or not at all: a cut line or a value that is no number is named.
                bool lastLineCut = false;
                std::string notRead;
                ok = ReadTraceFile(f.x, f.y, path, count, &f.text, false, nullptr, kTraceFileMaxPoints,
                                   &lastLineCut, &notRead) == 1;
                // A cut last line takes the place of any other reason, and the reason is tested
                // before ok so that the user sees why the file was refused.
                if (lastLineCut) notRead = "it ends in the middle of a line";
                if (!notRead.empty()) {
                    plat::MessageBox("Spreadsheet not written: " + path + ": " + notRead + ".",
                                     kApplicationName, plat::MB_OK);
                    return false;
                }
            } else if (s_.fileFormat == 3) {
                ok = ReadSpc(f);
            } else {
                int lines = 0;
                ok = lumo32ini::ReadTextLines(path, lines, f.text) == 1;
            }
            if (!ok) return false;
            // ReadSpc has already added its own columns, so f itself is stored only for the other
            // formats.
            if (s_.fileFormat != 3) files_.push_back(std::move(f));
            if (Cancelled()) return false;
            progress_.Step(path);
        }
        progress_.Finish("File input complete.");
        return true;
    }

    // Every subfile of an SPC file is a column of its own, named as the conversion to ASCII names its file
    // ("name.000", "name.001", ...), on its own axis.
    bool ReadSpc(SheetFile& f) {
        std::vector<SpcSubfile> subfiles;
        if (ReadSpcForSheet(datrix_, f.path, subfiles, f.text) != 1) return false;
        for (size_t k = 0; k < subfiles.size(); ++k) {
            // The points are moved because each subfile is used once; the text is copied because
            // every column needs it for its header values.
            SheetFile column{f.path, f.text, std::move(subfiles[k].x), std::move(subfiles[k].y), f.title};
            if (subfiles.size() > 1) column.title += plat::CrtFormat(".%03d", static_cast<int>(k));
            files_.push_back(std::move(column));
        }
        return true;
    }

    // The sheet has one x column: every file's points stand on the axis of the file with the most, or the
    // files are named and no sheet is written (their values would stand against another file's x).
    bool OnOneAxis() {
        // The generic formats are kept as text, so there are no axes to compare and x_ stays
        // empty.
        if (s_.fileFormat != 0 && s_.fileFormat != 3) return true;
        // Among axes of equal length the first is kept. A shorter file passes when its points
        // agree with the beginning of this axis, over its own length.
        const SheetFile* longest = nullptr;
        for (const SheetFile& f : files_)
            if (!longest || f.x.size() > longest->x.size()) longest = &f;
        for (const SheetFile& f : files_) {
            if (AxesAgreeOver(f.x, longest->x, f.x.size())) continue;
            // Two subfiles of one SPC file are named by their columns.
            const bool oneFile = f.path == longest->path;
            plat::MessageBox(
                oneFile ? plat::CrtFormat(
                              "Spreadsheet not written: the x axes of the subfiles %s and %s of %s differ, "
                              "so their values cannot share a row.",
                              longest->title.c_str(), f.title.c_str(), f.path.c_str())
                        : plat::CrtFormat("Spreadsheet not written: the x axes of %s and %s differ, so their "
                                          "values cannot share a row.",
                                          longest->path.c_str(), f.path.c_str()),
                kApplicationName, plat::MB_OK);
            return false;
        }
        if (longest) x_ = longest->x;
        return true;
    }

    // A generic two-column file consists of key and value lines, so its content is written as
    // header rows even when headerData is off.
    bool HeaderRowsWanted() const { return s_.fileFormat == 1 || s_.headerData; }

    void Write() {
        if (s_.transpose) {
            if (HeaderRowsWanted()) WriteTransposed();
            return;
        }
        if (s_.fileFormat != 2) out_ += "Filename\t";
        for (const SheetFile& f : files_) out_ += f.title + "\t";
        out_ += "\n";
        // A false result, from a Cancel or from a first file without header pairs, also leaves out
        // the points; the rows built so far stay in out_.
        if (HeaderRowsWanted() && !WriteHeaderRows()) return;
        if (s_.fileFormat == 2) {
            WriteLineTokens();
        } else if (s_.fileFormat == 0 || s_.fileFormat == 3) {
            WritePoints();
        }
    }

    void WriteTransposed() {
        // The first column's text fixes both the headings and the number of values per row. Values
        // of the other files are placed by position, not looked up by key, so they line up only if
        // the headers have the same layout.
        const int k = SplitHeaderPairs(keys_, values_, files_[0].text, s_.fileFormat, -1);
        if (k <= 0) return;
        progress_.Start(k, "Writing Header...");
        if (s_.fileFormat != 2) out_ += "Filename\t";
        for (const std::string& key : keys_) out_ += key + "\t";
        out_ += "\n";
        for (const SheetFile& f : files_) {
            out_ += f.title + "\t";
            // This overwrites keys_ too, which does no harm because the heading row is already in
            // out_.
            SplitHeaderPairs(keys_, values_, f.text, s_.fileFormat, k);
            for (int j = 0; j < k; ++j) out_ += values_[j] + "\t";
            out_ += "\n";
            if (Cancelled()) return;
            progress_.Step(f.path);
        }
        progress_.Finish("Header Write complete.");
    }

    bool WriteHeaderRows() {
        const int k = SplitHeaderPairs(keys_, values_, files_[0].text, s_.fileFormat, -1);
        if (k <= 0) return false;
        // Kept aside because the splits below overwrite keys_.
        const std::string firstKey = keys_[0];
        // Each file is split once; the rows after the first are named by the keys of the file split last.
        std::vector<std::vector<std::string>> values;
        values.reserve(files_.size());
        for (const SheetFile& f : files_) {
            SplitHeaderPairs(keys_, values_, f.text, s_.fileFormat, k);
            values.push_back(values_);
        }
        progress_.Start(k, "Writing Header...");
        for (int j = 0; j < k; ++j) {
            const std::string key = j == 0 ? firstKey : keys_[j];
            out_ += key + "\t";
            for (const std::vector<std::string>& v : values) out_ += v[j] + "\t";
            out_ += "\n";
            if (Cancelled()) return false;
            progress_.Step(key);
        }
        progress_.Finish("Header Write complete.");
        return true;
    }

    void WriteLineTokens() {
        // The offset at which each file's next line starts; -1 marks a file that is used up.
        std::vector<int> position(files_.size(), 0);
        std::string token;
        do {
            bool wrote = false;
            for (size_t i = 0; i < files_.size(); ++i) {
                if (position[i] == -1) continue;
                const int next = GetNextLineToken(token, files_[i].text, position[i]);
                if (next < 1) {
                    position[i] = -1;
                    continue;
                }
                position[i] = next;
                out_ += token + "\t";
                wrote = true;
            }
            // Every file used up: no empty row after the last.
            if (!wrote) break;
            out_ += "\n";
        } while (position.back() > 0);
    }

    void WritePoints() {
        for (size_t k = 0; k < x_.size(); ++k) {
            // %g keeps six significant digits, so 632.8165 is written as 632.817.
            out_ += plat::CrtFormat("%g\t", x_[k]);
            // A file of fewer points leaves its cell empty.
            for (const SheetFile& f : files_) out_ += k < f.y.size() ? plat::CrtFormat("%g\t", f.y[k]) : "\t";
            out_ += "\n";
        }
    }

    CTDatrixDispatch& datrix_;
    const SpreadsheetSettings& s_;
    SheetProgress& progress_;
    std::vector<SheetFile> files_;
    std::vector<float> x_;
    // Hold the result of the latest split only; whatever is needed longer must be copied first.
    std::vector<std::string> keys_, values_;
    std::string out_;
};

}  // namespace

// The folder is put in front of each name as given, so it must end with its separator. An empty
// folder searches the current one and returns bare names. A folder that cannot be opened gives an
// empty list. Names come in the order the directory delivers them, which is not sorted.
std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string native = plat::ResolvePath(folder.empty() ? std::string(".") : folder);
    for (const auto& entry : std::filesystem::directory_iterator(native, ec)) {
        if (entry.is_directory(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) out.push_back(folder + name);
    }
    return out;
}

int SplitHeaderPairs(std::vector<std::string>& keys, std::vector<std::string>& values,
                     const std::string& text, int form, int wanted) {
    keys.clear();
    values.clear();
    // Form 0 is the headed trace and uses the block splitter; the other forms, SPC included, use
    // the tab splitter.
    const int found = form != 0 ? SplitTabForm(keys, values, text) : SplitBlockForm(keys, values, text);
    if (found < 0) return found;
    // With wanted = 5 and three pairs found, two empty pairs are added; with wanted = 2 the third
    // is dropped. The return value is still 3. A result of -1 returns earlier and leaves both
    // arrays empty.
    const size_t size = wanted < 0 ? static_cast<size_t>(found) : static_cast<size_t>(wanted);
    keys.resize(size);
    values.resize(size);
    return found;
}

// For "a\r\nb" from 0 this gives "a" and returns 2, the line feed. The next call steps over it,
// gives "b" and returns 4, the length of the text; the call after that returns -1. A line break at
// the end of the text therefore adds no extra token.
int GetNextLineToken(std::string& out, const std::string& text, int start) {
    size_t b = start < 0 ? text.size() : static_cast<size_t>(start);
    // The LF of a CR LF pair was ended by its CR.
    if (b < text.size() && b > 0 && text[b] == '\n' && text[b - 1] == '\r') ++b;
    if (b >= text.size()) {
        out = "na";
        return -1;
    }
    const size_t e = std::min(text.find_first_of("\r\n", b), text.size());
    const std::string token = Trim(text.substr(b, e - b));
    out = token.empty() ? "na" : token;
    return static_cast<int>(std::min(e + 1, text.size()));
}

std::string CreateSpreadsheet(CTDatrixDispatch& datrix, const SpreadsheetSettings& settings,
                              SheetProgress& progress) {
    return SheetWriter(datrix, settings, progress).Run();
}
