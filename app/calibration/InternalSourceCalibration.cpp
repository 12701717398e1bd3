/*
 * Runs the wavelength calibration against the internal source through the driver, in a blocking, a
 * threaded and a compute-only form, and turns what the driver reports into a report, verified peak
 * rows and log text. The forms differ in how they start the driver and get its outputs, then share
 * one finishing step that reads the peaks back, builds the caption and report, fetches axis and
 * spectrum, and verifies the peaks on them. The result code and cancelled flag must be in the run
 * before that step, because they decide whether a peak table is shown. The state between calls
 * lives in the driver, so reads must follow the run they describe. Logging is left to the caller.
 */
#include "InternalSourceCalibration.h"

#include <algorithm>
#include <memory>

#include "DriverArrays.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace calibration {

namespace {

constexpr const char* kCaption = "Calibrate to Internal Source";
constexpr plat::DWORD kSwitchSettleMs = 500;
// Array indices handed to DriverArray: the wavelength axis and the spectrum of the calibration
// source.
constexpr int kAxisArray = 3, kCalSpectrumArray = 8;

// Asks what to do; -1 cancelled, else the reset flag.
int AskResetOrAdjust(const InternalSourceSettings& settings) {
    if (settings.silent) return 0;
    if (settings.calVersion == 100) {
        const int answer = plat::MessageBox(
            "Select YES to Reset Shift to Zero (initialize calibration)\r\nSelect NO to Adjust the "
            "Calibration\r\n"
            "Select CANCEL to abort.",
            kCaption, plat::MB_YESNOCANCEL);
        return answer == plat::IDCANCEL ? -1 : answer == plat::IDYES ? 1 : 0;
    }
    const int answer = plat::MessageBox(
        "Connect the input to dark, then\r\nPress OK to sample the internal source and adjust the wavelength "
        "calibration?",
        kCaption, plat::MB_OKCANCEL);
    return answer == plat::IDCANCEL ? -1 : 0;
}

std::vector<VerifyRow> VerifyCalPeaks(const DriverTable& driver, const InternalSourceSettings& settings,
                                      const CalPeakResults& results, const std::vector<float>& x,
                                      const std::vector<float>& y) {
    // The axis and the spectrum come from separate sources and may differ in length, so the
    // shorter one sets the range. Fewer than two points give no wavelength step, and an empty peak
    // list leaves nothing to verify; both return no rows.
    const int n = int(std::min(x.size(), y.size()));
    if (n < 2 || results.count == 0) return {};
    const std::vector<LinePeak> peaks = FindSpectrumPeaks(driver, settings, x, y);
    // Just the leading count entries are lines; the slots behind them are list padding and would
    // be looked for as wavelengths if passed on.
    const std::vector<float> lines(results.theory, results.theory + results.count);
    const double meanStep = (double(x[n - 1]) - x[0]) / n;
    return VerifyLines(lines, peaks, x[0], x[n - 1], meanStep);
}

// Whether the driver's run measured the calibration peaks: it completed, or ended at a limit the measured
// positions exceeded (the error limit, the linear fit).
bool PeaksMeasured(const InternalSourceRun& run) {
    return !run.cancelled && (run.rc == 0 || run.rc == -4 || run.rc == -5);
}

// Results, report, the spectrum and its verification: what every form does after the driver's run.
void FinishRun(const DriverTable& driver, const InternalSourceSettings& settings, bool showBox, float mean,
               float min, float max, float total, float average, InternalSourceRun& run) {
    run.results = ReadCalPeakResults(driver, run.reset, mean, min, max, total, average);
    run.caption = InternalSourceCaption(run.rc);
    // A run that was cancelled or found no source measured no peak: its table would show the zeros of an
    // empty result as positions and residuals.
    run.report = PeaksMeasured(run) ? InternalSourceReport(run.results, run.reset)
                                    : run.caption + "\r\nNo calibration peak was measured; the table of "
                                                    "peaks is not shown.";
    if (showBox) plat::MessageBox(run.report, run.caption, plat::MB_OK);
    run.x = DriverArray(driver, kAxisArray);
    run.spectrum = DriverArray(driver, kCalSpectrumArray);
    run.rows = VerifyCalPeaks(driver, settings, run.results, run.x, run.spectrum);
}

constexpr plat::DWORD kPollMs = 500;
// The position at which the driver's thread counts as finished; it also serves as the full
// position of the progress bar.
constexpr int kThreadDone = 100;

}  // namespace

// Worked example: with yMax 1000 the half maximum is 500, so boundaries of 300 and 450 pass, while
// 300 and 600 fail because the right side never falls to half height. A boundary exactly at half
// height still passes.
bool StandsAboveItsBoundaries(const PeakRecord& p) {
    return p.yMax / 2 >= p.yStart && p.yMax / 2 >= p.yEnd;
}

std::vector<LinePeak> FindSpectrumPeaks(const DriverTable& driver, const InternalSourceSettings& settings,
                                        const std::vector<float>& x, const std::vector<float>& y,
                                        bool linesOnly) {
    const int n = int(std::min(x.size(), y.size()));
    if (n < 2) return {};
    // The search settings are kept by the driver, so they must be set before the peaks are
    // computed, or the search would run with whatever was set last.
    driver.Call(&DriverTable::VRN_SetupPeakData, settings.peakMode, settings.peakLevels[0],
                settings.peakLevels[1], settings.peakLevels[2], settings.peakLevels[3], 0);
    auto table = std::make_unique<PeakTable>();
    // The driver's signature takes non-const pointers, hence the casts on the caller's vectors.
    // The count n is the shorter length, so neither array is read past its end.
    driver.Call(&DriverTable::VRN_ComputePeakData, table.get(), const_cast<float*>(y.data()),
                const_cast<float*>(x.data()), -1.0f, n);
    std::vector<LinePeak> peaks;
    for (const PeakRecord& p : PeaksOf(*table)) {
        if (linesOnly && !StandsAboveItsBoundaries(p)) continue;
        const double w = p.centre;
        // Each peak carries the axis step at its own position, since the spacing of the wavelength
        // axis need not be the same everywhere.
        peaks.push_back({w, p.fwhm, LocalWavelengthStep(x, w)});
    }
    return peaks;
}

// Each round reads the status, sleeps, and then looks at Cancel. The outputs and code are
// overwritten at each status call, so they are meaningful once the function returns. It blocks the
// caller until the thread reports 100 or a cancel ends the loop.
bool PollCalSourceThread(const DriverTable& driver, bool showMessages, CalSourceProgress& progress, float out[5],
                         int& code) {
    bool cancelled = false;
    int position = 0;
    progress.SetStatus("Sampling internal calibration source...");
    progress.SetPos(0);
    do {
        position = driver.Call(&DriverTable::VRN_CalSourceThreadStatus, &out[0], &out[1], &out[2], &out[3],
                               &out[4], &code);
        plat::CurrentClock().Sleep(kPollMs);
        // A Cancel pressed during the sleep after position 100 was read is ignored: the
        // calibration is already complete and is reported as such.
        if (position < kThreadDone && progress.CheckCancelButton()) {
            cancelled = true;
            // Zero or above and -2 leave the loop at once. After -1 the thread is still running,
            // so polling goes on with cancelled already true; the run then counts as cancelled
            // even if the thread reaches 100.
            const int ended = driver.Call(&DriverTable::VRN_EndCalSourceThread);
            const char* text = ended >= 0    ? "Operation Cancelled"
                               : ended == -1 ? "Cancel Failed - 1"
                                             : "Cancel Failed - 2";
            if (showMessages) plat::MessageBox(text, kCaption, plat::MB_OK);
            // -2: no thread runs any more, so none will ever report 100; only a thread that would not stop
            // in time (-1) is polled on.
            if (ended != -1) break;
        }
        progress.SetPos(position);
    } while (position < kThreadDone);
    // A cancelled thread that ended reports its result once more.
    if (position < kThreadDone)
        driver.Call(&DriverTable::VRN_CalSourceThreadStatus, &out[0], &out[1], &out[2], &out[3], &out[4],
                    &code);
    progress.SetPos(kThreadDone);
    return cancelled;
}

// Combines two driver reads with the outputs passed in by the caller. The configuration supplies
// the lines, their stored positions and the mode; the results supply the measured positions, shift
// and linear coefficients. The corrected positions are computed here, not read.
CalPeakResults ReadCalPeakResults(const DriverTable& driver, bool reset, float meanError, float minError,
                                  float maxError, float totalShift, float averageShift) {
    CalPeakResults r;
    int mode = 0;
    driver.Call(&DriverTable::VRN_GetAutoCalConfig, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, r.theory, r.calibrated, &mode);
    r.linear = mode == 1;
    while (r.count < kCalPeakSlots && r.theory[r.count] >= kCalPeakListEnd) ++r.count;
    int differences[kCalPeakSlots] = {}, code = 0, lines = 0, samples = 0;
    float intTime = 0, shift = 0, slope = 0, intercept = 0;
    driver.Call(&DriverTable::VRN_GetAutoCalResults, r.measured, differences, nullptr, &code, &intTime,
                &lines, &samples, &shift, &slope, &intercept);
    r.storedShift = shift;
    r.wtc_m = slope;
    r.wtc_b = intercept;
    r.meanError = meanError, r.minError = minError, r.maxError = maxError;
    r.totalShift = totalShift, r.averageShift = averageShift;
    for (int k = 0; k < r.count; ++k) {
        const float m = r.measured[k];
        // A reset applies no correction, so the corrected position is the measured one. The linear
        // mode subtracts a fitted error: m = 500, wtc_m = 0.001 and wtc_b = 0.1 give 500 - 0.6 =
        // 499.4. Otherwise one shift is added to each peak: 500 with an averageShift of 0.25 gives
        // 500.25.
        if (reset) {
            r.corrected[k] = m;
        } else if (r.linear) {
            r.corrected[k] = float(m - (m * r.wtc_m + r.wtc_b));
        } else {
            r.corrected[k] = m + averageShift;
        }
    }
    return r;
}

bool RunInternalSourceCalibration(const DriverTable& driver, const InternalSourceSettings& settings,
                                  InternalSourceRun& run, const std::function<void(bool)>& wait) {
    driver.Call(&DriverTable::VRN_OpticSwitch, 0);
    plat::CurrentClock().Sleep(kSwitchSettleMs);
    const int reset = AskResetOrAdjust(settings);
    // A declined question returns before run is cleared, so the caller keeps the results of its
    // previous run.
    if (reset < 0) return false;

    float mean = 0, min = 0, max = 0;
    int total = 0, average = 0;
    run = InternalSourceRun{};
    run.reset = reset == 1;
    // The wait callback is optional, and calling an empty std::function throws, so both calls are
    // guarded.
    if (wait) wait(true);
    run.rc = driver.Call(&DriverTable::VRN_CalSourceRESERVED, &mean, &min, &max, &total, &average, reset);
    if (wait) wait(false);
    // This driver call delivers the two shifts through int variables; FloatBits turns them into
    // the floats the results hold. The threaded form receives floats directly and needs no such
    // step.
    FinishRun(driver, settings, !settings.silent, mean, min, max, FloatBits(total), FloatBits(average), run);
    if (settings.restoreOpticSwitch) driver.Call(&DriverTable::VRN_OpticSwitch, 1);
    plat::CurrentClock().Sleep(kSwitchSettleMs);
    return true;
}

bool RunInternalSourceCalibrationThreaded(const DriverTable& driver, const InternalSourceSettings& settings,
                                          bool showMessages, CalSourceProgress& progress,
                                          InternalSourceRun& run) {
    driver.Call(&DriverTable::VRN_OpticSwitch, 0);
    plat::CurrentClock().Sleep(kSwitchSettleMs);
    // The question must also stay away when messages are off, so a copy with silent raised is used
    // for asking. The caller's settings remain unchanged for the finishing step.
    InternalSourceSettings asking = settings;
    asking.silent = settings.silent || !showMessages;
    const int reset = AskResetOrAdjust(asking);
    if (reset < 0) return false;
    // A negative return means no thread was started. Leaving here avoids polling for a position of
    // 100 that would not come, and run is still untouched.
    if (driver.Call(&DriverTable::VRN_CalSourceThreadedRESERVED, reset) < 0) {
        if (showMessages)
            plat::MessageBox("VRN_CalSourceThreaded could not be started", "CalSource Error", plat::MB_OK);
        return false;
    }
    run = InternalSourceRun{};
    run.reset = reset == 1;
    float out[5] = {};
    int code = 0;
    run.cancelled = PollCalSourceThread(driver, showMessages, progress, out, code);
    // Only a run that completed is called complete; any other says how it ended.
    progress.SetStatus(run.cancelled ? std::string("Operation Cancelled")
                       : code == 0   ? std::string("Wavelength calibration complete.")
                                     : InternalSourceCaption(code));
    run.rc = code;
    FinishRun(driver, settings, showMessages && !settings.silent, out[0], out[1], out[2], out[3], out[4],
              run);
    return true;
}

bool ComputeInternalSourceCalibration(const DriverTable& driver, const InternalSourceSettings& settings,
                                      const std::vector<float>* spectrum, bool showMessages,
                                      InternalSourceRun& run) {
    if (!spectrum && plat::MessageBox("Compute AutoCal using most recent sampled data?", "Compute AutoCal",
                                      plat::MB_YESNO) != plat::IDYES)
        return false;
    run = InternalSourceRun{};
    // The driver takes a non-const pointer, so it gets a copy that lives until the call returns.
    // Without a stored spectrum it gets a null pointer and a count of 0, which selects its last
    // sampled data.
    std::vector<float> values = spectrum ? *spectrum : std::vector<float>{};
    run.rc =
        driver.Call(&DriverTable::VRN_ComputeAutoCal, spectrum ? values.data() : nullptr, int(values.size()));
    // No run outputs here: the shift is the one the driver now keeps.
    const float shift = ReadCalPeakResults(driver, false, 0, 0, 0, 0, 0).storedShift;
    FinishRun(driver, settings, showMessages && !settings.silent, 0, 0, 0, shift, shift, run);
    return true;
}

// After a reset the table compares stored positions with the true lines. Otherwise it shows two
// differences: with theory 500.00, stored 500.02 and corrected 500.05, the residual against the
// stored position is 0.03 and the absolute error 0.05. The totalShift heads the table, labelled by
// the mode.
std::string InternalSourceReport(const CalPeakResults& r, bool reset) {
    std::string text;
    if (reset) {
        text = "Theory\t\twtc_Pks Stored\tDifference\r\n";
        for (int k = 0; k < r.count; ++k) {
            text += plat::CrtFormat("%.4f\t%.4f\t%.4f\r\n", r.theory[k], r.calibrated[k],
                                    double(r.calibrated[k]) - r.theory[k]);
        }
        return text;
    }
    text = plat::ShownFormat(r.linear ? "Max Lin Shift = %g\r\n" : "wtc_Shift = %g\r\n", r.totalShift) +
           "wtc_Pks\t\tCorrected\tCal Resid\tAbsolute Error\r\n";
    for (int k = 0; k < r.count; ++k) {
        text +=
            plat::CrtFormat("%.4f\t%.4f\t%.4f\t%.4f\r\n", r.calibrated[k], r.corrected[k],
                            double(r.corrected[k]) - r.calibrated[k], double(r.corrected[k]) - r.theory[k]);
    }
    return text;
}

std::string CalibrationRunCaption(const std::string& run, int rc) {
    const std::string notCompleted = "Calibration " + run + " could not be completed.  ";
    switch (rc) {
        case 0:
            return "Calibration " + run + " completed successfully.";
        case -1:
            return notCompleted + "Check light source.";
        case -2:
            return notCompleted + "Memory allocation error.";
        case -3:
            return notCompleted + "Hardware not responding.";
        case -4:
            return notCompleted + "Wavelength error exceeds limit of 5 pixels. Hardware may need repair.";
        case -5:
            return notCompleted + "An error occurred while computing the linear fit coefficients.";
        case -6:
            return "Calibration " + run + " cancelled.";
        default:
            return {};
    }
}

// Codes outside -6 to 0 must be caught before the shared captions, which return an empty text for
// them. So -7 reads as saturated low, while -8 or 3 reads as saturated high.
std::string InternalSourceCaption(int rc) {
    // The driver's saturation results have no caption of their own: say what happened.
    if (rc == -7) return "Calibration adjustment could not be completed.  Calibration spectrum saturated low.";
    if (rc < -7 || rc > 0)
        return "Calibration adjustment could not be completed.  Calibration spectrum saturated high.";
    return CalibrationRunCaption("adjustment", rc);
}

// The 0 in each format is a fixed character, not padding: class 0 with number 1234 gives SN01234.
// The type code matters just for classes 1 and 3.
std::string CalibrationSerialText(int detectorClass, int typeCode, int serialNumber) {
    switch (detectorClass) {
        case 0:
            return plat::CrtFormat("SN0%d", serialNumber);
        case 2:
        case 4:
            return plat::CrtFormat("SNKT0%d", serialNumber);
        case 5:
            return plat::CrtFormat("SNGM0%d", serialNumber);
        case 1:
        case 3:
            return plat::CrtFormat(typeCode == 128 ? "SNGN0%d" : "SNQN0%d", serialNumber);
        default:
            return {};
    }
}

// Nine fixed columns, then seven for each peak, so two peaks make 23. CalibrationLogRow writes its
// values in this same order; a column added or moved here must change there too.
std::string CalibrationLogHeader(int peaks) {
    std::string text = "Date\tSerialNo.\tBoardC\tMeanError\tMinError\tMaxError\tMaxShift\twtc_m\twtc_b";
    for (int i = 0; i < peaks; ++i) {
        text += plat::CrtFormat("\ttheory%i\tcal%i\tmeas%i\tcorrected%i\tlinshift%i\tcalerror%i\tabserror%i",
                                i, i, i, i, i, i, i);
    }
    return text + "\r\n";
}

std::string CalibrationLogRow(const CalPeakResults& r, const std::string& serial, float boardC,
                              const std::tm& time) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &time);
    std::string text = std::string(stamp) + "\t" +
                       plat::CrtFormat("%s\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%g\t%g", serial.c_str(), boardC,
                                       r.meanError, r.minError, r.maxError, r.totalShift, r.wtc_m, r.wtc_b);
    for (int k = 0; k < r.count; ++k) {
        const double cal = r.calibrated[k], corrected = r.corrected[k];
        // The linshift column evaluates the linear fit at the stored position, whereas the
        // corrected position of a linear run evaluates it at the measured one, so the two need not
        // differ by exactly this value.
        text += plat::CrtFormat("\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f", r.theory[k], cal, r.measured[k],
                                corrected, cal * r.wtc_m + r.wtc_b, corrected - cal, corrected - r.theory[k]);
    }
    return text + "\r\n";
}

bool AppendCalibrationLog(const std::string& folder, const CalPeakResults& r, const std::string& serial,
                          float boardC, const std::tm& time) {
    const std::string path = plat::MakePath("", folder, "VRN_LogI", "log");
    // The existence check must come before the append, which creates the file. The header has as
    // many peak columns as the run that started the log; later runs add rows only.
    std::string text = plat::FileExists(path) ? std::string() : CalibrationLogHeader(r.count);
    return AppendReportFile(path, text + CalibrationLogRow(r, serial, boardC, time));
}

}  // namespace calibration

namespace calibration {

// One line per verified peak, all with the same stamp, board value and serial. With no rows a new
// file still gets its header, and an existing one gets an empty text.
std::string CalSourceLogText(const std::vector<VerifyRow>& rows, const CalSourceLogEntry& entry,
                             bool newFile) {
    std::string text = newFile ? "Date\tOriginal\tMeasured\tChange\tFWHM(nm)\tBoardC\tSerialNo.\r\n" : "";
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &entry.time);
    for (const VerifyRow& r : rows) {
        text += std::string(stamp) + "\t" +
                plat::CrtFormat("%.3f\t%.3f\t%.4f\t%.4f\t%.2f\t%s\r\n", r.line, r.measured, r.errorNm, r.fwhm,
                                entry.boardC, entry.serial.c_str());
    }
    return text;
}

bool LogCalibrationSource(const DriverTable& driver, const InternalSourceSettings& settings,
                          const std::vector<float>& y, const CalSourceLogEntry& entry,
                          std::vector<VerifyRow>& rows) {
    const std::vector<float> x = DriverArray(driver, kAxisArray);
    // Zeros are enough for the run outputs, since the verification uses just the line list and its
    // count.
    const CalPeakResults results = ReadCalPeakResults(driver, false, 0, 0, 0, 0, 0);
    rows = VerifyCalPeaks(driver, settings, results, x, y);
    // Swapping the extension puts the log beside the trace file: a trace named run1.spc logs to
    // run1.log in the same folder.
    const plat::PathParts parts = plat::SplitPath(entry.tracePath);
    const std::string log = plat::MakePath(parts.drive, parts.dir, parts.fname, "log");
    return AppendReportFile(log, CalSourceLogText(rows, entry, !plat::FileExists(log)));
}

}  // namespace calibration
