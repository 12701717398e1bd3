#pragma once
// Stand-ins for the spectrum view the calibration commands work on, shared by the dialog and command tests
// and run beside the program's own view in CalibrationViewContract_test. Each reads peak positions by the
// maximum, as the program does until the user picks another way.
#include <string>
#include <vector>

#include "SourceTraces.h"

namespace calibration::testing {

// A view with no trace and no peaks.
class NoView : public CalibrationView {
  public:
    bool OpenTrace(const std::string&) override { return false; }
    void UseLiveTrace() override {}
    PeakSearchSettings PeakSearch() const override { return {}; }
    void SetPeakSearch(const PeakSearchSettings&) override {}
    PeakTable BuildPeakTable() override { return PeakTable{}; }
    PeakTable CurrentPeakTable() const override { return PeakTable{}; }
    void SetPeakTable(const PeakTable&) override {}
    PeakPositionMode PositionMode() const override { return PeakPositionMode::Maximum; }
};

// A view whose peak search finds peaks at `positions` and that has no peak table until it searches.
class TableView : public CalibrationView {
  public:
    explicit TableView(std::vector<float> positions) {
        table_.setup.count = int(positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            PeakRecord& r = table_.peaks[i];
            r.xMax = r.centre = r.centroid = positions[i];
            r.yMax = 1000;
            r.xStart = positions[i] - 2, r.xEnd = positions[i] + 2;
        }
    }
    bool OpenTrace(const std::string&) override { return false; }
    void UseLiveTrace() override {}
    PeakSearchSettings PeakSearch() const override { return {}; }
    void SetPeakSearch(const PeakSearchSettings&) override {}
    PeakTable BuildPeakTable() override { return table_; }
    PeakTable CurrentPeakTable() const override { return PeakTable{}; }
    void SetPeakTable(const PeakTable&) override {}
    PeakPositionMode PositionMode() const override { return PeakPositionMode::Maximum; }

  private:
    PeakTable table_{};
};

// A view whose live trace and every opened trace file show different peaks; a path naming "bad" is not a
// trace. It keeps its peak settings and table as the view does, and records what was opened.
class FakeView : public CalibrationView {
  public:
    FakeView(const PeakTable& live, const PeakTable& file) : live_(live), file_(file) {}
    bool OpenTrace(const std::string& path) override {
        opened.push_back(path);
        if (path.find("bad") != std::string::npos) return false;
        onLive_ = false;
        return true;
    }
    void UseLiveTrace() override { onLive_ = true; }
    PeakSearchSettings PeakSearch() const override { return search; }
    void SetPeakSearch(const PeakSearchSettings& s) override { search = s; }
    PeakTable BuildPeakTable() override {
        builtWith.push_back(search);
        return table = onLive_ ? live_ : file_;
    }
    PeakTable CurrentPeakTable() const override { return table; }
    void SetPeakTable(const PeakTable& t) override { table = t; }
    PeakPositionMode PositionMode() const override { return PeakPositionMode::Maximum; }

    std::vector<std::string> opened;
    std::vector<PeakSearchSettings> builtWith;  // the peak search of each table built
    PeakSearchSettings search{3, 1, 2, 3, 4};
    PeakTable table{};

  private:
    PeakTable live_, file_;
    bool onLive_ = false;
};

// A view whose every trace shows the same peaks.
class OneTraceView : public CalibrationView {
  public:
    explicit OneTraceView(PeakTable t) : table_(t) {}
    bool OpenTrace(const std::string&) override { return true; }
    void UseLiveTrace() override { live = true; }
    PeakSearchSettings PeakSearch() const override { return {}; }
    void SetPeakSearch(const PeakSearchSettings&) override {}
    PeakTable BuildPeakTable() override { return table_; }
    PeakTable CurrentPeakTable() const override { return table_; }
    void SetPeakTable(const PeakTable&) override {}
    PeakPositionMode PositionMode() const override { return PeakPositionMode::Maximum; }
    bool live = false;

  private:
    PeakTable table_;
};

}  // namespace calibration::testing
