#pragma once
// A progress dialog for the file tools' tests: logs what the tool shows and reports Cancel pressed once the
// tool has stepped a given number of times.
#include <string>
#include <vector>

#include "ToolProgress.h"

class FakeProgress : public ToolProgress {
  public:
    int cancelAfter = -1;  // steps before Cancel is seen pressed
    std::vector<std::string> log;
    void Start(int range, const std::string& status) override { log.push_back("start " + std::to_string(range) + " " + status); }
    void Step(const std::string& text) override {
        log.push_back("step " + text);
        ++steps_;
    }
    bool Cancelled() override { return cancelAfter >= 0 && steps_ >= cancelAfter; }
    void Finish(const std::string& status) override { log.push_back("finish " + status); }

  private:
    int steps_ = 0;
};
