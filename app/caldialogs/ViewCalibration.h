#pragma once
// The spectrum view as the calibration dialogs see it: its trace files, its peak search settings and peak
// table (kept by the view's analysis displays), on the view's current device.
#include "SourceTraces.h"
#include "TraceHeader.h"

class CLumo32View;
class CViewAnalysis;

class CViewCalibration : public calibration::CalibrationView {
  public:
    CViewCalibration(CLumo32View& view, CViewAnalysis& analysis) : view_(view), analysis_(analysis) {}

    bool OpenTrace(const std::string& path) override;
    void UseLiveTrace() override;
    calibration::PeakSearchSettings PeakSearch() const override;
    void SetPeakSearch(const calibration::PeakSearchSettings& settings) override;
    calibration::PeakTable BuildPeakTable() override;
    calibration::PeakTable CurrentPeakTable() const override;
    void SetPeakTable(const calibration::PeakTable& table) override;
    calibration::PeakPositionMode PositionMode() const override;

  private:
    CLumo32View& view_;
    CViewAnalysis& analysis_;
};

// The view's peak block (the trace header's layout, one record more) and the driver's table hold the same
// header and records.
calibration::PeakTable PeakTableOf(const PeakBlock& block);
void StorePeakTable(const calibration::PeakTable& table, PeakBlock& block);
