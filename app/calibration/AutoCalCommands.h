#pragma once
// The auto-calibration commands of the main frame: the quiet wavelength calibration adjustment of start-up,
// the internal-source calibration with its trace, report and log files, the calibration-source check and
// the logged test the scan loop runs. Each works on the active spectrum view's current device with the
// probe reference switched on around the sampling.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameExtension.h"
#include "LineVerification.h"

class CMainFrame;
class CLumo32View;
struct DriverTable;

namespace calibration {
struct InternalSourceRun;
struct InternalSourceSettings;
}  // namespace calibration

// Switches the probe reference on for the devices of a view while it lives, when it was off.
class ProbeReferenceBracket {
  public:
    explicit ProbeReferenceBracket(CLumo32View& view);
    ~ProbeReferenceBracket();
    bool SwitchedOn() const { return on_; }

  private:
    CLumo32View& view_;
    bool on_ = false;
};

class CAutoCalCommands : public CFrameExtension {
  public:
    explicit CAutoCalCommands(CMainFrame& frame);

    // "Autocal (quiet)": the one-call wavelength calibration adjustment the "AutoCal" setting asks for; the
    // result code, or 1 when nothing ran.
    int AutocalAdjustment(CLumo32View& view);
    // The internal-source calibration (threaded) with the probe reference on; the spectrum goes into the
    // view as a trace. False when it did not run.
    bool RunAutoCalCalibration(CLumo32View& view, bool showMessages, bool computeOnly,
                               calibration::InternalSourceRun& run);
    void OnAutoCalCalibration();
    void OnVerifyCalSource();
    // The line verification of the view's last calibration spectrum against a built-in table: the rows, the
    // report shown and (kind other than 3 and 4) saved where the user chooses.
    std::vector<calibration::VerifyRow> VerifyViewLines(CLumo32View& view, calibration::LineTableType type,
                                                        int kind);
    // The same over the view's current trace.
    std::vector<calibration::VerifyRow> VerifyTraceLines(CLumo32View& view, calibration::LineTableType type);
    void RunAutocalLog(CLumo32View& view) override;
    // "Log Cal Peaks": the view's new spectrum as a calibration-source trace, its calibration peaks verified
    // and appended to the log named like the view's trace file, and the spectrum saved beside it.
    void LogCalibrationSource(CLumo32View& view) override;
    // "Calibrate to Internal Source" (also the quiet run of "AutoCal Test and Log", from the scan loop): the
    // driver's calibration thread with the scan held, its trace, the unit's calibration log and spectrum.
    bool CalibrateToInternalSource(CLumo32View& view, bool fromScanLoop);
    // The driver's auto-calibration thread in one of its modes (0 clears always on, 1 initialises, 2 samples
    // the dark background, 3 one spectrum to accumulate), with the probe reference on around it; the sampled
    // spectrum goes into the view as a trace. False when it did not run; `mode` becomes the mode run (0 when
    // the user chose to clear always on).
    bool SampleInternalSource(CLumo32View& view, bool showMessages, int& mode);
    void OnGetAutocalSettings();
    // "Set Autocal Averages" (the driver's sampling settings) and "Auto-Cal Settings..." (the source's).
    void OnSetAutocalAverages();
    void OnAutoCalSettings();

    // The folder the calibration log and the calibration spectra go to.
    std::string LogFolder(const CLumo32View& view) const;
    // The auto-calibration trace last added: the driver's axis and the spectrum.
    std::vector<float> m_AutoCalX, m_AutoCalY;
    int m_AutoCalTrace = -1;

  private:
    std::vector<calibration::VerifyRow> VerifySpectrumLines(CLumo32View& view, calibration::LineTableType type,
                                                            int kind, const std::vector<float>& x,
                                                            const std::vector<float>& y);
    calibration::InternalSourceSettings Settings(const CLumo32View& view) const;
    // Adds the spectrum to the view as a trace; its index.
    int AddTrace(CLumo32View& view, const std::vector<float>& x, const std::vector<float>& y,
                 const std::string& name);
    // Keeps the run's spectrum and log row in the log folder; says where, "" when nothing was kept.
    std::string SaveCalibrationFiles(CLumo32View& view, int trace, const calibration::InternalSourceRun& run);
    // The unit's calibration log "VRN_LogI.log" and the spectrum named after the unit and the time.
    void SaveUnitLog(CLumo32View& view, int trace, const calibration::InternalSourceRun& run);
    // The calibration spectrum "%s_%s.dat" (serial text, time) in `folder`, titled "Calibration Source".
    void SaveCalibrationSpectrum(CLumo32View& view, int trace, const std::string& folder,
                                 const std::string& serial, const std::tm& time);
    // The modeless "Processing...Please Wait" dialog around the direct calibration's blocking call.
    std::function<void(bool)> WaitDialog();
    // The view's own peak annotation over the calibration trace.
    void AnnotateTracePeaks(CLumo32View& view, int trace);
    // Every line verification leaves its rows in the view's verification table.
    void KeepVerification(CLumo32View& view, std::vector<calibration::VerifyRow> rows);

    CMainFrame& frame_;
};

// The internal-source calibration on the driver's calibration thread, polled behind the frame's progress
// dialog whose Cancel ends it; false when it did not run.
bool RunCalibrationBehindProgress(CMainFrame& frame, const DriverTable& t,
                                  const calibration::InternalSourceSettings& settings, bool showMessages,
                                  calibration::InternalSourceRun& run);

// The same run started by the scan loop: its progress in the status bar, the window left to the user.
bool RunCalibrationInStatusBar(CMainFrame& frame, const DriverTable& t,
                               const calibration::InternalSourceSettings& settings,
                               calibration::InternalSourceRun& run);

// The auto-calibration commands on the main frame (the program's makeAutoCalCommands).
std::unique_ptr<CFrameExtension> MakeAutoCalCommands(CMainFrame& frame);
