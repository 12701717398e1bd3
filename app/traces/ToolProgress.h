#pragma once
// The progress dialog a long file tool reports to: a bar over the files, a status line, and Cancel.
#include <string>

class ToolProgress {
  public:
    virtual ~ToolProgress() = default;
    virtual void Start(int range, const std::string& status) = 0;
    virtual void Step(const std::string& text) = 0;
    virtual bool Cancelled() = 0;
    virtual void Finish(const std::string& status) = 0;
};
