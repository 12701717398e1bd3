/*
 * Reads and writes setup values as text, either in INI files or in key=value images in memory. The
 * public readers pass to StringRead, IntRead, NumberRead or QuietRead, which look in the file or
 * image first and then in the defaults file. The state shared by a run of reads is IniReads: once
 * its stop is set, later reads return at once. File writers all end in the WriteToIniFile that
 * takes text, and IniFileSave limits its messages during a whole-file save. The append functions
 * build the image that is sealed afterwards.
 */
#include "vrn32/IniHelpers.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/SavePlan.h"
#include "plat/Prompt.h"
#include "vrn32/ImageRecord.h"

namespace vrn32 {

namespace {

// 59 characters and the terminator.
using ValueBuffer = char[kIniValueChars + 1];

// Without a file name the fallback is copied unchecked, so it must fit the buffer of
// kIniValueChars + 1 bytes. The result is the text length, which lets callers pass an empty
// fallback and take 0 as missing.
plat::DWORD ReadEntry(const char* file, const char* section, const char* key, const char* fallback,
                      char* buffer) {
    buffer[0] = '\0';
    if (!file || !*file) {
        std::strcpy(buffer, fallback);
        return plat::DWORD(std::strlen(buffer));
    }
    return plat::GetPrivateProfileString(section, key, fallback, buffer, kIniValueChars + 1, file);
}

// Asks whether the read sequence goes on; "No" stops it.
void AskNotFound(IniReads& reads, const char* caption, const char* file, const char* section,
                 const char* key) {
    // A quiet sequence only counts the miss and goes on; ReadGraphRange compares this count before
    // and after its reads.
    if (reads.quiet) {
        ++reads.missing;
        return;
    }
    plat::MessageBeep(0);
    // The file where it really is, not the Windows name the setup keeps.
    const std::string text = plat::CrtFormat("File: %s\nSection: %s\nEntry: %s\nNot found\n Continue ?",
                                             plat::ResolvePath(file ? file : "").c_str(), section, key);
    if (plat::MessageBox(text, caption, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_TASKMODAL) ==
        plat::IDNO)
        reads.stop = 1;
}

// A stored value that equals the marker, in whatever case, is therefore treated as missing.
bool IsReadError(const char* text) {
    return strcasecmp(text, kReadErrorMarker) == 0;
}

// The numeric readers share the search; `caption` names the reader in its prompt. False after the prompt.
bool FindNumberText(IniReads& reads, const char* caption, const char* file, const char* section,
                    const char* key, const char* image, char* buffer) {
    bool found = false;
    // In an image a key with nothing after the equals sign counts as found, while an empty entry
    // in a file counts as missing and sends the search on to the defaults.
    if (image) {
        found = FindKeyInImage(image, key, buffer, kIniValueChars + 1) == 1;
    } else {
        found = ReadEntry(file, section, key, "", buffer) > 0;
    }
    // The defaults file is searched under the same section and key, whether the first search was
    // in a file or an image.
    if (!found) found = ReadEntry(reads.defaultsPath.c_str(), section, key, "", buffer) > 0;
    if (!found) AskNotFound(reads, caption, file, section, key);
    return found;
}

void StringRead(IniReads& reads, const char* file, const char* section, const char* key, char* out,
                const char* image) {
    // After a stop, out is left untouched, so callers must not take it as freshly read.
    if (reads.stop) return;
    ValueBuffer buffer;
    bool found = false;
    if (image) {
        found = FindKeyInImage(image, key, buffer, sizeof buffer) == 1;
    } else {
        // The marker as fallback tells a missing entry from an empty one, so an empty string in
        // the file is a valid result and does not lead to the defaults.
        ReadEntry(file, section, key, kReadErrorMarker, buffer);
        found = !IsReadError(buffer);
    }
    if (!found) {
        ReadEntry(reads.defaultsPath.c_str(), section, key, kReadErrorMarker, buffer);
        found = !IsReadError(buffer);
    }
    if (!found) {
        AskNotFound(reads, "GetStringFromINI", file, section, key);
        // A quiet miss keeps what out held before; after the prompt it is emptied, whichever
        // answer was given.
        if (!reads.quiet) out[0] = '\0';
        return;
    }
    // Up to 59 characters and the terminator are copied, so out needs room for kIniValueChars + 1
    // bytes.
    std::memcpy(out, buffer, std::strlen(buffer) + 1);
}

double NumberRead(IniReads& reads, const char* caption, const char* file, const char* section,
                  const char* key, const char* image) {
    // A stop and a missing entry both give 0.0, the same as a stored zero; only the state in reads
    // tells them apart.
    if (reads.stop) return 0.0;
    ValueBuffer buffer;
    if (!FindNumberText(reads, caption, file, section, key, image, buffer)) return 0.0;
    return plat::AtoF(buffer);
}

int32_t IntRead(IniReads& reads, const char* file, const char* section, const char* key, const char* image) {
    if (reads.stop) return 0;
    ValueBuffer buffer;
    if (!FindNumberText(reads, "GetIntFromINI", file, section, key, image, buffer)) return 0;
    return plat::AtoI(buffer);
}

// Neither prompts nor counts a miss. On a result of 0, out keeps its value, so a caller can preset
// it.
int QuietRead(IniReads& reads, const char* file, const char* section, const char* key, float* out,
              const char* fallbackSection, const char* image) {
    if (reads.stop) return 0;
    ValueBuffer buffer;
    bool found = image ? FindKeyInImage(image, key, buffer, sizeof buffer) == 1
                       : ReadEntry(file, section, key, "", buffer) > 0;
    if (!found) {
        // The defaults are consulted only under the section the caller names for them; a null or
        // empty name turns that step off.
        if (!fallbackSection || !*fallbackSection) return 0;
        if (ReadEntry(reads.defaultsPath.c_str(), fallbackSection, key, "", buffer) == 0) return 0;
    }
    *out = static_cast<float>(plat::AtoF(buffer));
    return 1;
}

// A line goes in whole or not at all. One that does not fit sets full, after which even shorter
// lines are refused and SealImageRecord rejects the image: with 10 bytes left, a line of 12 ends
// the writing.
void Append(ImageText& image, const std::string& line, bool withNul = false) {
    const size_t size = line.size() + (withNul ? 1 : 0);
    if (image.full || !image.pos || size_t(image.end - image.pos) < size) {
        image.full = true;
        return;
    }
    std::memcpy(image.pos, line.data(), line.size());
    if (withNul) image.pos[line.size()] = 0;
    image.pos += size;
}

// Longer text is cut without notice, and target must hold kIniValueChars + 1 bytes.
void CopyCut(char* target, const std::string& text) {
    const size_t n = std::min(text.size(), kIniValueChars);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

}  // namespace

void GetStringFromINI(IniReads& reads, const char* file, const char* section, const char* key, char* out) {
    StringRead(reads, file, section, key, out, nullptr);
}
int32_t GetIntFromINI(IniReads& reads, const char* file, const char* section, const char* key) {
    return IntRead(reads, file, section, key, nullptr);
}
double GetRealFromINI(IniReads& reads, const char* file, const char* section, const char* key) {
    return NumberRead(reads, "GetRealFromINI", file, section, key, nullptr);
}
double GetDoubleFromINI(IniReads& reads, const char* file, const char* section, const char* key) {
    return NumberRead(reads, "GetDoubleFromINI", file, section, key, nullptr);
}
double GetFloatFromINI(IniReads& reads, const char* file, const char* section, const char* key) {
    return NumberRead(reads, "GetFloatFromINI", file, section, key, nullptr);
}
int ReadIniValueQuiet(IniReads& reads, const char* file, const char* section, const char* key, float* out,
                      const char* fallbackSection) {
    return QuietRead(reads, file, section, key, out, fallbackSection, nullptr);
}

// In the overloads that take an image, the label serves only to name the source in the prompt. A
// null image is passed on as empty text, since a null pointer would make the inner reader open the
// label as a file.
void GetStringFromINI(IniReads& reads, const char* label, const char* section, const char* key, char* out,
                      const char* image) {
    StringRead(reads, label, section, key, out, image ? image : "");
}
int32_t GetIntFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                      const char* image) {
    return IntRead(reads, label, section, key, image ? image : "");
}
double GetRealFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                      const char* image) {
    return NumberRead(reads, "GetRealFromINI", label, section, key, image ? image : "");
}
double GetDoubleFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                        const char* image) {
    return NumberRead(reads, "GetDoubleFromINI", label, section, key, image ? image : "");
}
double GetFloatFromINI(IniReads& reads, const char* label, const char* section, const char* key,
                       const char* image) {
    return NumberRead(reads, "GetFloatFromINI", label, section, key, image ? image : "");
}
int ReadIniValueQuiet(IniReads& reads, const char* label, const char* section, const char* key, float* out,
                      const char* fallbackSection, const char* image) {
    return QuietRead(reads, label, section, key, out, fallbackSection, image ? image : "");
}

namespace {

// The innermost save under way on this thread, or null. Writes on another thread do not see it.
thread_local IniFileSave* t_save = nullptr;

}  // namespace

// Saves can nest: each one remembers the save around it and the destructor puts that back, so they
// must end in the reverse order of their creation, as local objects do.
IniFileSave::IniFileSave() : outer_(t_save) {
    t_save = this;
}

IniFileSave::~IniFileSave() {
    t_save = outer_;
}

// Tells whether the failure should be shown. Outside a save each failure is; inside one only the
// first is, and just the innermost save is marked as failed.
bool IniFileSave::NoteFailure() {
    if (!t_save) return true;
    const bool first = !t_save->failed_;
    t_save->failed_ = true;
    return first;
}

void ReportUnsavedFile(const char* caption, const char* file, const std::string& reason, const std::string& more) {
    plat::MessageBeep(0);
    std::string text =
        plat::CrtFormat("Unable to save %s: %s.", plat::ResolvePath(file ? file : "").c_str(), reason.c_str());
    if (!more.empty()) text += "\r\n" + more;
    plat::MessageBox(text, caption, plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}

// The callback must write through WriteToIniFile on the calling thread, because a failure reaches
// this save through the thread's own pointer.
bool WriteIniFileWhole(const char* caption, const char* file, const std::function<void()>& write) {
    plat::SavePlan plan(caption);
    {
        // The edit and the save live only in this block, so both have ended before the plan is
        // written. A failure leaves the function before the edit joins the plan, so the plan is
        // not written at all.
        plat::ProfileFileEdit edit(file);
        IniFileSave save;
        write();
        // A file that could not be read was named by its first entry already.
        if (save.Failed()) return false;
        edit.AddTo(plan);
    }
    return plan.Write();
}

// Returns the nonzero result of a successful write, IDOK for a failure already reported in this
// save, or else the answer to the message box. Inside a save, the failed state is what tells
// whether the entries were written.
int WriteToIniFile(const char* file, const char* section, const char* key, const char* value) {
    char cut[kIniValueChars + 1];
    CopyCut(cut, value ? value : "");
    // Cleared so that an error left by an earlier call is not named as the reason.
    errno = 0;
    const int result = plat::WritePrivateProfileString(section, key, cut, file);
    if (result) return result;
    // Kept at once, because the calls that build the message could change errno.
    const int error = errno;
    if (!IniFileSave::NoteFailure()) return plat::IDOK;
    plat::MessageBeep(0);
    std::string text = plat::CrtFormat("Unable to save [%s] (%s) to INI file", section, key);
    text += plat::CrtFormat("\r\n%s: %s", plat::ResolvePath(file ? file : "").c_str(),
                            error ? std::strerror(error) : "it could not be written");
    return plat::MessageBox(text, "WriteToIniFile",
                            plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}
void WriteToIniFile(const char* file, const char* section, const char* key, int32_t value) {
    WriteToIniFile(file, section, key, std::to_string(value).c_str());
}
void WriteToIniFile(const char* file, const char* section, const char* key, float value) {
    WriteToIniFile(file, section, key, TenDigitText(value).c_str());
}
void WriteToIniFile(const char* file, const char* section, const char* key, double value) {
    WriteToIniFile(file, section, key, TenDigitText(value).c_str());
}
// Keeps 16 significant digits where the plain double overload keeps ten.
void WritePreciseToIniFile(const char* file, const char* section, const char* key, double value) {
    WriteToIniFile(file, section, key, plat::CrtFormat("%.16g", value).c_str());
}

std::string TenDigitText(double value) {
    return plat::GcvtText(value, 10);
}

namespace {
// The order is a contract with the three accessors below: 0 to 7 are floats, 8 to 11 integers.
constexpr const char* kRangeKeys[12] = {"RangeXMin",   "RangeXMax",   "RangeYMin",  "RangeYMax",
                                        "XIntercept",  "YIntercept",  "XTickSpace", "YTickSpace",
                                        "XSmallTicks", "YSmallTicks", "XLabelPrec", "YLabelPrec"};

// Takes 0 to 7 without a check, matching the first eight keys.
float* RangeFloats(GraphRange& r, int i) {
    float* values[8] = {&r.RangeXMin,  &r.RangeXMax,  &r.RangeYMin,  &r.RangeYMax,
                        &r.XIntercept, &r.YIntercept, &r.XTickSpace, &r.YTickSpace};
    return values[i];
}
// Here i runs from 0 to 3 and belongs to key 8 + i, so 2 is XLabelPrec.
int32_t* RangeInts(GraphRange& r, int i) {
    int32_t* values[4] = {&r.XSmallTicks, &r.YSmallTicks, &r.XLabelPrec, &r.YLabelPrec};
    return values[i];
}
// Takes the key index itself: the first ten texts lie in Text, and 10 and 11 in PrecText.
char* RangeText(GraphRange& r, int i) {
    return i < 10 ? r.Text[i] : r.PrecText[i - 10];
}
}  // namespace

// The numbers are zeroed before the texts are read, so a stopped or incomplete quiet read leaves
// zeros and no stale range. The integers pass through 16 unsigned bits, so a stored -1 comes back
// as 65535.
void ReadGraphRange(IniReads& reads, const char* file, const char* section, GraphRange& range) {
    if (reads.stop) return;
    for (int i = 0; i < 8; ++i) *RangeFloats(range, i) = 0;
    for (int i = 0; i < 4; ++i) *RangeInts(range, i) = 0;
    // The count may already be above zero from earlier reads, so only a rise during this range
    // matters.
    const int missing = reads.missing;
    for (int i = 0; i < 12; ++i) GetStringFromINI(reads, file, section, kRangeKeys[i], RangeText(range, i));
    // One quiet miss leaves all twelve numbers at zero, though the texts that were found stay
    // filled in. When the user chose to continue, the count does not rise and the conversion goes
    // ahead.
    if (reads.stop || reads.missing != missing) return;
    for (int i = 0; i < 8; ++i) *RangeFloats(range, i) = static_cast<float>(plat::AtoF(RangeText(range, i)));
    // The document keeps tick counts and label precisions in 16 bits.
    for (int i = 0; i < 4; ++i) *RangeInts(range, i) = int32_t(uint16_t(plat::AtoI(RangeText(range, 8 + i))));
}

// The numbers are the source: the texts in range are overwritten from them first and then written,
// which is why range is not const.
void WriteGraphRange(const char* file, const char* section, GraphRange& range) {
    for (int i = 0; i < 8; ++i) CopyCut(RangeText(range, i), TenDigitText(*RangeFloats(range, i)));
    for (int i = 0; i < 4; ++i) CopyCut(RangeText(range, 8 + i), std::to_string(*RangeInts(range, i)));
    for (int i = 0; i < 12; ++i) WriteToIniFile(file, section, kRangeKeys[i], RangeText(range, i));
}

void AppendImageString(ImageText& image, const char* key, const char* value) {
    Append(image, std::string(key) + "=" + value + "\r\n");
}
void AppendImageInt(ImageText& image, const char* key, int32_t value) {
    Append(image, std::string(key) + "=" + std::to_string(value) + "\r\n");
}
// The suffix marks a long, so 70 is written as 70L.
void AppendImageLong(ImageText& image, const char* key, int32_t value) {
    Append(image, std::string(key) + "=" + std::to_string(value) + "L\r\n");
}
// Ten significant digits, in exponent form for very large or small values.
void AppendImageFloat(ImageText& image, const char* key, float value) {
    Append(image, plat::CrtFormat("%s=%.10g\r\n", key, double(value)));
}
void AppendImageDouble(ImageText& image, const char* key, double value) {
    Append(image, plat::CrtFormat("%s=%.16g\r\n", key, value));
}
// Ten digits after the point and no exponent: 0.5 becomes 0.5000000000.
void AppendImageFixed(ImageText& image, const char* key, double value) {
    Append(image, plat::CrtFormat("%s=%.10f\r\n", key, value));
}
void AppendImageFixed(ImageText& image, const char* key, float value) {
    AppendImageFixed(image, key, double(value));
}
// The terminating zero ends the text for string searches, so a key appended after this marker
// would not be found by FindKeyInImage.
void AppendImageArraysMarker(ImageText& image) {
    Append(image, "Global_Arrays=Single_Prec_Bin\r\n", true);
}

}  // namespace vrn32
