#pragma once
// Numbered file names: the run name.000, name001, name000001 ... that tests, logs and the file-set tools
// step through.
#include <string>

// Steps the number at the end of the file name (none counts as 0, printed in six digits; a field of two to
// five digits keeps its width). -2 for an empty path; 0 when no file of the new name exists; -1 when one does.
int MakeNumberedFileName(std::string& path);

// The name after `path` in a trace log: the number at the end of the name plus one, always six digits.
std::string NextLogFileName(const std::string& path);

// The numbered names of a sequence run (NextSequenceFileName): base.000, base.001, ... with the base's
// extension replaced by the counter. A base that differs from the last one, compared without regard to case,
// starts again at 0. After each name the counter is compared with the run's limit (at most 1000); when it
// reaches it, `running` is cleared.
class SequenceFileNames {
  public:
    static constexpr int kMaxLimit = 1000;
    void SetLimit(int limit);
    void ResetCount() { count_ = 0; }
    std::string Next(const std::string& base);
    int Count() const { return count_; }
    bool running = false;

  private:
    std::string base_;
    int count_ = 0;
    int limit_ = kMaxLimit;
};
