/*
 * Lets the amplitude sampling drive the real frame and view through the AmpCalFrame interface, so
 * the sampling itself needs to know neither. The object keeps no sampling results; it holds only
 * references to its two targets and the procedure that owns the progress dialog.
 */
#pragma once
// The main frame and the active view's current device as the amplitude-calibration sampling sees them; the
// sampling is a procedure of the frame while this lives.
#include "AmplitudeSampling.h"
#include "ProcedureRun.h"

class CMainFrame;
class CLumo32View;

class CFrameAmpCal : public AmpCalFrame {
  public:
    CFrameAmpCal(CMainFrame& frame, CLumo32View& view);
    ~CFrameAmpCal() override;

    std::optional<AmpCalSamplingSettings> AskSamplingSettings() override;
    std::string ConfigurationFolder() override;
    float AutoConfiguredIntTime() override;
    void XRange(float& start, float& stop, float& increment) override;
    void UpdateAllViews() override;
    void StopScanTimer() override;
    void AbortScan() override;
    void SetShutter(int mode) override;
    void ClearLightSourceStable() override;
    bool AcquireBackground() override;
    bool AcquireReference() override;
    // Any nonzero value asks for progress to be shown; the result is false when the frame reports
    // 0.
    bool SampleSignalLevel(int showProgress) override;
    void SetCalUnits(int unit) override;
    std::vector<float> LiveSpectrum() override;
    std::vector<float> RawCounts() override;
    void SetBackgroundCopy(const std::vector<float>& background) override;
    void ProgressOpen(int lower, int upper, const std::string& status) override;
    void ProgressStatus(const std::string& status) override;
    void ProgressStep() override;
    void ProgressPos(int pos) override;
    bool ProgressCancelPressed() override;
    void ProgressClose() override;

  private:
    // The frame and view are borrowed, so both must outlive this object.
    CMainFrame& frame_;
    CLumo32View& view_;
    // Constructed with the object and released with it, which ties the procedure's lifetime to
    // this adapter's.
    CProcedureRun run_;
};
