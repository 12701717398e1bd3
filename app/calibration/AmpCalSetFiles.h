#pragma once
// The files of an amplitude calibration set: numbered headed trace files (base.000, base.001, ...) and the
// level tables written from them, read as rows of two numbers; and the numbered names the sampling command
// saves under.
#include <optional>
#include <string>
#include <vector>

struct AmpCalTrace {
    std::vector<float> x, y;
};

// Rows of two numbers, after the header block when the file has one ("**HeaderEnd**"), up to the first line
// that is not a row or `maxRows` rows. Nothing when the file cannot be opened or read.
std::optional<AmpCalTrace> ReadAmpCalTrace(const std::string& path, int maxRows);

// The value of `key` in the file's header block ("key<TAB>value"); nothing when the file or key is absent.
std::optional<std::string> FindHeaderValue(const std::string& path, const std::string& key);

// The integration time of a set file: "IntTime", else "Integration Time"; nothing when neither is there.
std::optional<double> SetFileIntTime(const std::string& path);

// "<base>.%03u": the numbered file of a set.
std::string AmpCalSetFileName(const std::string& base, unsigned number);
// The start path without its extension ("c:\\cal\\$ampcal$.000" -> "c:\\cal\\$ampcal$").
std::string AmpCalSetBase(const std::string& startPath);

// Numbered data-file names of the sampling command: each request gives base.%03i and counts on; a new base
// starts again at 0. When the count reaches the limit (at most 1000), `saved` is cleared.
class NumberedDataFiles {
  public:
    static constexpr int kMaxLimit = 1000;
    void SetLimit(int limit);
    void ResetCount() { count_ = 0; }
    std::string Next(const std::string& base);
    int Count() const { return count_; }
    bool saved = false;

  private:
    std::string base_;
    int count_ = 0;
    int limit_ = kMaxLimit;
};
