#pragma once
// The INI helper family: every value the driver keeps in a setup or document file, or in the key=value text
// of a setup image, passes through these readers and writers. A missing entry is looked up again in the
// unit's default setup file, then the user is asked once whether to continue; "No" sets the stop flag of the
// read sequence, after which every further read does nothing and yields zero. Values are at most 59
// characters.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vrn32/DocumentRecord.h"

namespace vrn32 {

// Characters of a value, without the terminator.
constexpr size_t kIniValueChars = 59;
// What a string read returns for a missing entry; compared without regard to case.
constexpr const char* kReadErrorMarker = "readerror";

// One sequence of reads: the stop flag the caller threads through it (0 = go on, 1 = stopped; only the
// "Not found" prompt sets it) and the default setup file that supplies missing entries.
struct IniReads {
    int32_t stop = 0;
    std::string defaultsPath;
    // A quiet sequence asks nothing: an entry missing from both files is counted in `missing`, the number
    // readers yield 0 and the string readers leave their target as it was; the caller tells the user once.
    bool quiet = false;
    int missing = 0;
};

// Plain-file readers. Numbers: an empty or missing entry counts as missing. Strings: `out` (at least
// kIniValueChars + 1 bytes) is left untouched when the sequence is stopped, becomes "" after the prompt.
void GetStringFromINI(IniReads& reads, const char* file, const char* section, const char* key, char* out);
int32_t GetIntFromINI(IniReads& reads, const char* file, const char* section, const char* key);
double GetRealFromINI(IniReads& reads, const char* file, const char* section, const char* key);
double GetDoubleFromINI(IniReads& reads, const char* file, const char* section, const char* key);
double GetFloatFromINI(IniReads& reads, const char* file, const char* section, const char* key);
// No prompt and never stops: 1 and the value through `out` when found in `file` or, failing that, in
// `fallbackSection` of the default setup file (none when empty); 0 otherwise, `out` untouched.
int ReadIniValueQuiet(IniReads& reads, const char* file, const char* section, const char* key, float* out,
                      const char* fallbackSection);

// Image-first readers: `image` (NUL-terminated key=value text) is searched first; `label` only names the
// file in the prompt; the second try is always the default setup file.
void GetStringFromINI(IniReads& reads, const char* label, const char* section, const char* key, char* out,
                      const char* image);
int32_t GetIntFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                      const char* image);
double GetRealFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                      const char* image);
double GetDoubleFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                        const char* image);
double GetFloatFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                       const char* image);
int ReadIniValueQuiet(IniReads& reads, const char* label, const char* section, const char* key, float* out,
                      const char* fallbackSection, const char* image);

// Writers: one entry each. A failed write says "Unable to save [section] (key) to INI file", with the file
// and the reason, and the caller goes on. The string form returns non-zero on success, else the answer of the
// message box.
int WriteToIniFile(const char* file, const char* section, const char* key, const char* value);
void WriteToIniFile(const char* file, const char* section, const char* key, int32_t value);
void WriteToIniFile(const char* file, const char* section, const char* key, float value);
void WriteToIniFile(const char* file, const char* section, const char* key, double value);
// "%.16Lg": the coefficient sections.
void WritePreciseToIniFile(const char* file, const char* section, const char* key, double value);

// While one lives on this thread, a file written entry by entry says its first failed entry and not the
// others: one message per save, not one per key.
class IniFileSave {
  public:
    IniFileSave();
    ~IniFileSave();
    IniFileSave(const IniFileSave&) = delete;
    IniFileSave& operator=(const IniFileSave&) = delete;
    // The writers' note of a failed entry; true when it is the first.
    static bool NoteFailure();
    bool Failed() const { return failed_; }

  private:
    IniFileSave* outer_;
    bool failed_ = false;
};

// A file that cannot be saved at all, said once with its native path and the reason; `more` (lines naming
// other files of the same save) follows in the same message.
void ReportUnsavedFile(const char* caption, const char* file, const std::string& reason,
                       const std::string& more = {});

// Runs `write`, whose entries for `file` are gathered in memory, and puts the whole file in place once through
// a save plan, so a save that stops half way leaves the old file whole. False, said once under `caption` with
// the user's file named, when it cannot be put in place.
bool WriteIniFileWhole(const char* caption, const char* file, const std::function<void()>& write);

// The general form with 10 significant digits that the writers and the text twins use ("7.4", "100.",
// "5.e-007").
std::string TenDigitText(double value);

// GraphRange, the axis ranges of a graph page, lives with the document record.
void ReadGraphRange(IniReads& reads, const char* file, const char* section, GraphRange& range);
void WriteGraphRange(const char* file, const char* section, GraphRange& range);

// Builds the key=value text of a setup image. Appends stop at `end`: a line that does not fit is not
// written and `full` is set, so the record is refused when it is sealed.
struct ImageText {
    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
    bool full = false;
};
void AppendImageString(ImageText& image, const char* key, const char* value);
void AppendImageInt(ImageText& image, const char* key, int32_t value);
void AppendImageLong(ImageText& image, const char* key, int32_t value);
void AppendImageFloat(ImageText& image, const char* key, float value);
void AppendImageDouble(ImageText& image, const char* key, double value);
void AppendImageFixed(ImageText& image, const char* key, double value);
void AppendImageFixed(ImageText& image, const char* key, float value);
// "Global_Arrays=Single_Prec_Bin" CR LF and a NUL that ends the text part; the binary arrays follow.
void AppendImageArraysMarker(ImageText& image);

}  // namespace vrn32
