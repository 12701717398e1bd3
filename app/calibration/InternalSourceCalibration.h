#pragma once
// Calibration against the unit's internal source through the device's driver: the driver samples the source
// and corrects its wavelength table; the program reads back where the calibration peaks lay, reports the
// correction, verifies the peaks of the sampled spectrum and logs the run in the unit's calibration log.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "DriverTable.h"
#include "LineVerification.h"

namespace calibration {

constexpr int kCalPeakSlots = 10;
// Calibration peak wavelengths below this end the list.
constexpr float kCalPeakListEnd = 2.0f;

// The calibration peaks as the driver reports them after a run.
struct CalPeakResults {
    int count = 0;  // leading wavelengths of at least 2 nm, at most 10
    bool linear = false;
    float theory[kCalPeakSlots] = {};      // the lines' true wavelengths
    float calibrated[kCalPeakSlots] = {};  // where they lay at the last calibration
    float measured[kCalPeakSlots] = {};    // where they lie now, on the table before the correction
    float corrected[kCalPeakSlots] = {};   // where they lie on the corrected table
    float meanError = 0, minError = 0, maxError = 0;
    float totalShift = 0, averageShift = 0;
    double wtc_m = 0, wtc_b = 0;
    float storedShift = 0;  // the shift the driver keeps applied
};

// What the run takes from the view and the application's settings.
struct InternalSourceSettings {
    bool silent = false;  // the view's silent flag or the application's silent auto-calibration setting
    int calVersion = 0;   // 100 offers to reset the shift to zero
    bool restoreOpticSwitch = false;
    // The view's peak search for the calibration spectrum: baseline mode and the four levels.
    int peakMode = 0;
    float peakLevels[4] = {0.1f, 10.0f, 500.0f, 0.1f};
};

struct InternalSourceRun {
    int rc = 0;
    bool reset = false;
    std::string caption;  // by the result code
    std::string report;   // the correction per peak
    CalPeakResults results;
    std::vector<float> x, spectrum;  // the axis and the calibration spectrum afterwards
    std::vector<VerifyRow> rows;     // the calibration peaks verified on that spectrum
    bool cancelled = false;          // the threaded form was cancelled
};

// The direct form: optic switch off, the question (unless silent), one blocking calibration call, the
// results, the spectrum and its verification. False when the user cancelled before anything was changed.
// `wait` is told to show its wait dialog (true) before the blocking call and to close it (false) after.
bool RunInternalSourceCalibration(const DriverTable& driver, const InternalSourceSettings& settings,
                                  InternalSourceRun& run, const std::function<void(bool)>& wait = {});

// The progress dialog the threaded form polls behind.
class CalSourceProgress {
  public:
    virtual ~CalSourceProgress() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetPos(int position) = 0;
    // True when Cancel was pressed since the last check.
    virtual bool CheckCancelButton() = 0;
};

// Polls the driver's calibration thread every 500 ms until it reports 100; Cancel asks it to end. The
// status outputs and the result code come back; true when the run was cancelled.
bool PollCalSourceThread(const DriverTable& driver, bool showMessages, CalSourceProgress& progress, float out[5],
                         int& code);

// The threaded form: the driver's calibration thread, polled every 500 ms; Cancel asks the thread to end.
// False when it was not started (declined, or the driver could not start it).
bool RunInternalSourceCalibrationThreaded(const DriverTable& driver, const InternalSourceSettings& settings,
                                          bool showMessages, CalSourceProgress& progress,
                                          InternalSourceRun& run);
// The threaded form's "compute only": the correction from a stored spectrum, or with none (after asking)
// from the driver's last sampled data. False when the user declined.
bool ComputeInternalSourceCalibration(const DriverTable& driver, const InternalSourceSettings& settings,
                                      const std::vector<float>* spectrum, bool showMessages,
                                      InternalSourceRun& run);

// A peak whose half maximum lies above both its boundaries: a line, not a ripple on a continuum.
bool StandsAboveItsBoundaries(const PeakRecord& p);

// The peaks the driver finds in a spectrum (threshold -1) with the peak search of the settings; with
// `linesOnly`, only those that stand above their boundaries.
std::vector<LinePeak> FindSpectrumPeaks(const DriverTable& driver, const InternalSourceSettings& settings,
                                        const std::vector<float>& x, const std::vector<float>& y,
                                        bool linesOnly = false);

// Reads the calibration peaks back from the driver after a run whose outputs were these.
CalPeakResults ReadCalPeakResults(const DriverTable& driver, bool reset, float meanError, float minError,
                                  float maxError, float totalShift, float averageShift);

std::string InternalSourceReport(const CalPeakResults& r, bool reset);
std::string InternalSourceCaption(int rc);
// The words shared by the adjustment's and the initialization's results (`run` names which): 0 done, -1 to
// -5 why it could not be completed, -6 cancelled; empty for any other result.
std::string CalibrationRunCaption(const std::string& run, int rc);

// The unit's serial text in the log by its detector class and type code; empty for other classes.
std::string CalibrationSerialText(int detectorClass, int typeCode, int serialNumber);

// The calibration log "VRN_LogI.log" in `folder`: its header when new, then one row per run. False when the
// log cannot be written (the spectrum is then not saved either).
std::string CalibrationLogHeader(int peaks);
std::string CalibrationLogRow(const CalPeakResults& r, const std::string& serial, float boardC,
                              const std::tm& time);
bool AppendCalibrationLog(const std::string& folder, const CalPeakResults& r, const std::string& serial,
                          float boardC, const std::tm& time);

// "Log Cal Peaks": the calibration peaks of a new calibration-source spectrum (the view's current y on the
// driver's axis) verified and appended to the log named like the view's trace file with the extension "log".
// The rows verified come back; false when the log could not be written.
struct CalSourceLogEntry {
    std::string tracePath;
    std::string serial;
    float boardC = 0;
    std::tm time{};
};
bool LogCalibrationSource(const DriverTable& driver, const InternalSourceSettings& settings,
                          const std::vector<float>& y, const CalSourceLogEntry& entry,
                          std::vector<VerifyRow>& rows);
std::string CalSourceLogText(const std::vector<VerifyRow>& rows, const CalSourceLogEntry& entry,
                             bool newFile);

}  // namespace calibration
