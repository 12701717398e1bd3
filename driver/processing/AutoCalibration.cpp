/*
 * Measures the lines of the internal calibration source and corrects the unit's wavelength table
 * from where they are found. Each acquiring routine takes a UnitCopy, lets a CalRun save and
 * change the settings, collects averaged frames, and leaves through Finish, which puts the
 * settings back. FindLines turns a net spectrum into one position per line or nothing, and the
 * differences to the recorded positions become a shift or a straight-line correction of the base
 * table. Recorded positions, start time, stored background and offset live in the unit, so one
 * routine's results feed the next. ComputeAutoCal does the same arithmetic on a spectrum the
 * caller supplies, without touching the hardware.
 */
#include "AutoCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "AnalysisProfile.h"
#include "WavelengthCalibration.h"
#include "plat/Clock.h"
#include "vrn32/OutputArgument.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr float kOffsetRaiseCounts = 5000.0f;  // first offset of the calibration frames
constexpr float kLowFrameRaiseCounts = 10000.0f;
constexpr float kKtUsb1SourceGain = 6.0f;
// Progress runs through bands: the dark frame climbs to 12, the source stage starts at 13, the
// warm-up climbs to 87, the source frame runs from 88 to 98, and 99 means the frame is taken. Only
// Finish writes 100.
constexpr int kDarkProgressCap = 12;
constexpr int kSourceProgressStart = 13;
constexpr int kWarmupProgressCap = 87;
constexpr int kFrameProgressStart = 88;
constexpr int kSourceProgressCap = 98;
constexpr int kFrameTakenProgress = 99;
constexpr int kFinishedProgress = 100;
constexpr uint32_t kSwitchSettleMs = 50;
constexpr uint32_t kWarmupStepMs = 50;
// One progress step for each 500 ms of warm-up: the 74 steps from 13 to 87 last 37 s, and a longer
// warm-up stays at 87.
constexpr uint32_t kWarmupProgressEveryMs = 500;
constexpr uint32_t kOffsetSettleMs = 20;
constexpr uint32_t kAdjustSettleMs = 3000;
constexpr uint32_t kCalibrateSettleMs = 500;
// Acquisition steps allowed for each averaged frame asked for: 10 averages give up after 120
// steps, which bounds the wait when no frame completes.
constexpr int kBudgetCallsPerAverage = 12;
constexpr float kShortestIntTime = 0.01f, kIntTimeStep = 0.02f;
// After a changed integration time first shows the lines, one more pass at 1.5 times that time has
// to show them too.
constexpr float kConfirmFactor = 1.5f;
// The calibrate routine changes its time once at most: to a tenth when saturated, or to five times
// when the lines are not found.
constexpr float kSaturatedFactor = 0.1f, kTooWeakFactor = 5.0f;
// Saturated and unmatched passes could alternate around one integration time; the search gives up instead.
constexpr int kMaxAdjustPasses = 512;
// A board that never reports pixel data ends the wait after the frame plus this long.
constexpr uint32_t kPixelDataWaitMs = 1000;
const char* const kChillUsb2 = "CHILLUSB2";
const char* const kKtUsb1 = "KTUSB1";

// Clamped to the array capacity, since every copy and table loop below runs to this count.
int PointsUsed(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
}
int PointsLive(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsLive, 0, PointsUsed(unit));
}

// A value the exports may change while a routine runs, read between frames.
template <typename Read>
auto BetweenFramesRead(AutoCalUnit& hw, Read read) {
    // The result is returned by value, so nothing read this way still refers to the unit after the
    // frames are released.
    BetweenFrames hold(hw);
    return read();
}

// What a routine reads of the unit, taken once between frames as it starts: the layout (the points in use
// and live, the base wavelength table), the probe mode, the board's kind and names, and the peak search of
// the lines, the averaging and the warm-up. It works on this copy. While it lives the layout and the
// compensation are held (LayoutHeldByAutoCal), so what the routine writes back fits the unit it took them
// from.
class UnitCopy {
  public:
    // The hold is counted inside the same scope as the reads, so no layout change can slip in
    // between. It is a count because the worker holds one of its own around the whole routine.
    UnitCopy(UnitState& unit, AutoCalUnit& hw) : unit_(unit), hw_(hw) {
        BetweenFrames hold(hw);
        ++unit.AutoCalHolds;
        used = PointsUsed(unit);
        live = PointsLive(unit);
        base.assign(unit.Arrays.BaseWavelengthTable.get(), unit.Arrays.BaseWavelengthTable.get() + used);
        probeMode = unit.ProbeMode;
        detectorFamily = unit.DetectorFamily;
        xdetTyp = unit.XdetTyp;
        highSpeed = unit.HasHighSpeedPipe != 0;
        boardTimed = unit.BoardTimed != 0;
        ktUsb1 = EpldNames(unit, kKtUsb1);
        chillUsb2 = EpldNames(unit, kChillUsb2);
        // The peak settings are taken once here, so the searches before and after a correction use
        // the same rules.
        SetupAutoCalPeaks(peaks, unit);
        centroid = {unit.CentroidInterp, unit.CentroidRatio, unit.CentroidNumPix};
        averages = unit.wtc_Averages;
        warmupMs = unit.wtc_WarmupMsec;
    }
    // Declared before the CalRun in each routine, the copy is destroyed after it, so the layout
    // stays held until Finish has given everything back.
    ~UnitCopy() {
        BetweenFrames hold(hw_);
        --unit_.AutoCalHolds;
    }
    UnitCopy(const UnitCopy&) = delete;
    UnitCopy& operator=(const UnitCopy&) = delete;

    int used = 0, live = 0;
    // The factory side of every correction: tables are always computed from this copy, never from
    // an already corrected table.
    std::vector<float> base;
    int32_t probeMode = 0, detectorFamily = 0, xdetTyp = 0;
    bool highSpeed = false, boardTimed = false, ktUsb1 = false, chillUsb2 = false;
    PeakTable peaks{};  // its setup: the search of the lines
    CentroidSettings centroid;
    int64_t averages = 0, warmupMs = 0;  // frames a calibration frame averages; the source's warm-up

  private:
    UnitState& unit_;
    AutoCalUnit& hw_;
};

bool Stopping(const UnitState& unit) {
    return unit.AutoCalStop.load() != 0;
}

// Above or at the cap nothing changes, so a stage that takes long waits at the end of its own band
// instead of entering the next.
void RaiseProgress(UnitState& unit, int cap) {
    const int now = unit.AutoCalProgress.load();
    if (now < cap) unit.AutoCalProgress.store(now + 1);
}

// The offset voltage `counts` DAC counts above `volts`, within the unit's offset range.
float RaiseOffset(const UnitState& unit, float volts, float counts) {
    // Works in whole DAC counts. With a gain of 1000 counts per volt and an intercept of 0,
    // raising 1.0 V by 5000 counts gives 6000 counts, or 6.0 V, before the range is applied. A
    // zero or non-finite gain leaves the voltage as it is.
    double result = volts;
    if (unit.DA_GAIN != 0.0f && std::isfinite(unit.DA_GAIN)) {
        const double raised = std::trunc((double(volts) - unit.DA_INTCPT) * unit.DA_GAIN + counts);
        result = raised / unit.DA_GAIN + unit.DA_INTCPT;
    }
    // A range whose minimum lies above its maximum is ignored, because clamp requires ordered
    // bounds.
    if (unit.MIN_OFFSET_VOLTAGE <= unit.MAX_OFFSET_VOLTAGE) {
        result = std::clamp<double>(result, unit.MIN_OFFSET_VOLTAGE, unit.MAX_OFFSET_VOLTAGE);
    }
    return static_cast<float>(result);
}

// Lines of the run: the true wavelengths (initialise) or the recorded positions.
std::vector<float> ExpectedLines(const UnitState& unit, bool trueWavelengths) {
    // The count comes from the true wavelengths in both cases, so both lists have the same length
    // and index k means the same line. The caller holds the frames.
    const int lines = AutoCalLineCount(unit);
    const auto& source = trueWavelengths ? unit.wtc_nm : unit.wtc_pk;
    return std::vector<float>(source.begin(), source.begin() + lines);
}

// Peaks of y over x (n points) matched to the lines; empty when any line stays unmatched.
std::vector<float> FindLines(const UnitCopy& copy, PeakTable& peaks, const float* y, const float* x, int n,
                             const std::vector<float>& expected, float firstNm, float lastNm) {
    // The same table may be searched twice in a run, so its setup, including the count of the
    // previous search, is put back first.
    peaks.setup = copy.peaks.setup;
    // Fewer peaks than lines cannot give a full match, so the matching is skipped.
    if (n < 1 || FindPeaks(peaks, y, x, -1.0f, n, nullptr, copy.centroid) < int(expected.size())) return {};
    return MatchCalLines(peaks, expected.data(), int(expected.size()), firstNm, lastNm);
}

struct LineStats {
    double mean = 0.0, min = 0.0, max = 0.0;
};

// An empty list gives zeros, which also avoids dividing by a zero count.
LineStats Stats(const std::vector<double>& values) {
    LineStats s;
    if (values.empty()) return s;
    s.min = s.max = values[0];
    for (double v : values) {
        s.mean += v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
    }
    s.mean /= double(values.size());
    return s;
}

// d = m x + b through the points by least squares; false when the fit is singular.
bool FitLine(const std::vector<float>& x, const std::vector<double>& d, double& m, double& b) {
    // Solves the normal equations in double. For x = 1, 3 and d = 0.1, 0.3 the sums are 4, 10, 0.4
    // and 1.0, den is 2 * 10 - 16 = 4, m is (2.0 - 1.6) / 4 = 0.1 and b is 0.
    const double n = double(x.size());
    double sx = 0, sxx = 0, sd = 0, sxd = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        sx += x[k];
        sxx += double(x[k]) * x[k];
        sd += d[k];
        sxd += double(x[k]) * d[k];
    }
    const double den = n * sxx - sx * sx;
    // A single point, or none, gives 0 here; m and b are then left as the caller set them.
    if (den == 0.0) return false;
    m = (n * sxd - sx * sd) / den;
    b = (sd * sxx - sx * sxd) / den;
    return true;
}

// Lines that span less than this share of the table determine where they lie, not the axis's slope: a
// slope fitted to them would carry their few hundredths of a nanometre of error out to the table's ends
// many times over (three lines across 28 nm of a 900 nm table move its ends by half a nanometre).
constexpr double kSlopeSpanShare = 0.5;

// Whether the recorded lines spread far enough over the table to fit a straight line through their errors.
bool LinesDetermineSlope(const std::vector<float>& recorded, const float* table, int used) {
    // One line has no spread, and a table of one point has no span to compare with.
    if (recorded.size() < 2 || used < 2) return false;
    const auto [low, high] = std::minmax_element(recorded.begin(), recorded.end());
    // On a table from 200 to 1100 nm the lines must span at least 450 nm: 250 and 750 pass, 250
    // and 600 do not. The absolute value lets the table run in either direction.
    return double(*high) - *low >= kSlopeSpanShare * std::fabs(double(table[used - 1]) - table[0]);
}

// Working table from the base table by the line or the shift, then the trace axis. `table` is the routine's
// own copy of the working table, published with it.
void ApplyCorrection(UnitState& unit, AutoCalUnit& hw, const UnitCopy& copy, std::vector<float>& table,
                     bool linear, double m, double b, double meanDiff) {
    // One hold covers settings, table and axis, so the acquisition thread never processes a frame
    // with a new table and an old axis.
    BetweenFrames hold(hw);
    const float* base = copy.base.data();
    const int used = copy.used;
    table.resize(size_t(used));
    if (linear) {
        unit.wtc_m = m;
        unit.wtc_b = b;
        // The fit gives the error at a base wavelength, and the error is taken off: with m = 0.001
        // and b = -0.2 the error at 500 nm is 0.3, and the point becomes 499.7.
        for (int i = 0; i < used; ++i) table[i] = static_cast<float>(base[i] - (base[i] * m + b));
    } else {
        // The shift is the negative of the mean error: lines found 0.3 nm too high on average
        // store -0.3 and move 500 to 499.7. The line's coefficients are cleared so that only one
        // correction is on record.
        unit.wtc_ShiftNm = static_cast<float>(-meanDiff);
        unit.wtc_m = unit.wtc_b = 0.0;
        for (int i = 0; i < used; ++i) table[i] = base[i] + unit.wtc_ShiftNm;
    }
    std::copy(table.begin(), table.end(), unit.Arrays.WavelengthTable.get());
    // Both calls work from the table just copied into the unit, so they have to follow the copy.
    WavelengthTableChanged(unit);
    BuildWavelengthAxis(unit, 0);
}

// The lines found against the recorded ones, published between frames, with the correction's settings.
struct LineErrors {
    // Found minus recorded position for each line, in double; positive where the line now appears
    // too high.
    std::vector<double> diffs;
    std::vector<float> recorded;
    bool linear = false;
    bool slopeDetermined = false;  // the line mode corrects by a shift where its lines cannot tell a slope
    double largest = 0.0, smallest = 0.0;  // nm: the largest correction allowed, the smallest worth applying
};

// FindLines returns either one position per line or nothing, so found has the length of the
// recorded list and index k pairs them directly.
LineErrors RecordLineErrors(UnitState& unit, AutoCalUnit& hw, const UnitCopy& copy, const std::vector<float>& found,
                            double step) {
    BetweenFrames hold(hw);
    LineErrors e;
    for (size_t k = 0; k < found.size(); ++k) {
        unit.AutoCalMeasured[k] = found[k];
        unit.AutoCalDiff[k] = found[k] - unit.wtc_pk[k];
        e.diffs.push_back(double(found[k]) - unit.wtc_pk[k]);
    }
    e.recorded.assign(unit.wtc_pk.begin(), unit.wtc_pk.begin() + found.size());
    e.linear = unit.wtc_mode == 1;
    e.slopeDetermined = LinesDetermineSlope(e.recorded, copy.base.data(), copy.used);
    // The limits are kept in table steps and turned into nanometres here: with 0.5 nm between the
    // first two points, a wtc_epix of 4 allows a correction of 2 nm.
    e.largest = unit.wtc_epix * step;
    e.smallest = unit.wtc_nzp * step;
    return e;
}

// One run of a routine: what it changed and must give back, the work arrays and the frame procedure.
class CalRun {
  public:
    // Saturated means a point above full scale, Low a point that is not above zero, Missing that
    // the step budget ran out before an averaged frame completed, and Stopped that the caller
    // asked for the end.
    enum class Frame { Good, Saturated, Low, Missing, Stopped };

    // Only keeps references; the unit stays unchanged until Prepare, so a routine may still return
    // directly before that call.
    CalRun(UnitState& unit, AutoCalUnit& hw, const UnitCopy& copy) : unit_(unit), hw_(hw), copy_(copy) {}

    // Saves what the routine changes and sets the calibration gains, mode and averaging.
    void Prepare(float samples) {
        // Everything is saved before the first change, because the calls further down overwrite
        // some of the saved fields.
        unit_.AutoCalProgress.store(0);
        {
            // The acquisition thread writes some of these itself (the alternating switch, the auto steps).
            BetweenFrames hold(hw_);
            saved_.displayLoad = unit_.DisplayBufferLoad;
            saved_.displayAvg = unit_.DisplayBufferAvg;
            saved_.intTime = unit_.IntegrationTime;
            saved_.avgSamples = unit_.AvgSamples;
            saved_.triggerMode = unit_.TriggerMode;
            saved_.saMode = unit_.SAMode;
            saved_.saMode2 = unit_.SAMode2;
            saved_.saMode3 = unit_.SAMode3;
            saved_.offset = unit_.OffsetVoltage;
            intTime = unit_.wtc_StartIntTime;
        }
        // Read outside the hold, since calls into the hardware may wait for the thread that needs
        // the frames.
        saved_.muxDecode = hw_.DetectorMuxDecode();
        saved_.gain = hw_.ProgrammableGain();
        // Set before the first setting changes, so that Finish restores from here on.
        prepared_ = true;
        if (KtUsb1()) {
            hw_.ChangeProgrammableGain(kKtUsb1SourceGain);
        } else if (copy_.detectorFamily == 1) {
            // Family 1 has two ways to the calibration gain: a detector with a type set goes
            // through the multiplexer, the others through the gain switch.
            if (copy_.xdetTyp) {
                hw_.ChangeDetectorMuxSettings(0);
            } else {
                hw_.ChangeGain(1);
            }
        }
        {
            BetweenFrames hold(hw_);
            unit_.DisplayBufferLoad = 0;
            unit_.DisplayBufferAvg = 0;
        }
        // The averaging is set up after the mode, so the run starts from the plain mode 0 with its
        // own number of samples.
        hw_.ConfigureAcquisitionMode(0);
        hw_.SetupAveraging(samples);
    }

    // The first offset of the calibration frames; `raise` false takes the present offset when none is known.
    void InitialOffset(bool raise) {
        float offset;
        {
            BetweenFrames hold(hw_);
            // A stored offset above 99 V stands for not yet determined. The value worked out here
            // is kept in the unit, so later runs begin with it and skip this step.
            if (unit_.wtc_OffsetVolts > 99.0f) {
                unit_.wtc_OffsetVolts =
                    raise ? RaiseOffset(unit_, unit_.OffsetVoltage, kOffsetRaiseCounts) : unit_.OffsetVoltage;
            }
            offset = unit_.wtc_OffsetVolts;
        }
        // Programmed after the scope ends, because ProgramOffset takes the hold itself and then
        // calls the hardware.
        ProgramOffset(offset);
    }

    // A low frame raises the offset, once per run; false when that was done already.
    bool CorrectOffset() {
        // The flag lives as long as the run, so a second low frame makes the routine give up
        // rather than climb to the end of the offset range.
        if (offsetCorrected_) return false;
        offsetCorrected_ = true;
        const float offset =
            BetweenFramesRead(hw_, [&] { return RaiseOffset(unit_, unit_.OffsetVoltage, kLowFrameRaiseCounts); });
        ProgramOffset(offset);
        // Kept for the next run, whose InitialOffset then starts from the corrected voltage.
        BetweenFramesRead(hw_, [&] { return unit_.wtc_OffsetVolts = offset; });
        plat::Sleep(kOffsetSettleMs);
        return true;
    }

    // Drops the frame the detector is making.
    void DiscardFrame() {
        // High-speed units skip a packet instead of flushing, and need no wait for pixel data.
        if (copy_.highSpeed) {
            hw_.Usb2SkipPacket();
            return;
        }
        WaitForPixelData();
        hw_.FlushDetector();
    }

    // One averaged calibration frame into `out` (the points in use), checked for range.
    Frame Acquire(std::vector<float>& out, int progressCap) {
        // A frame taken with one integration time must not contain parts of another, so the time
        // is set first, then the averaging is cleared, and then the frame in progress is dropped.
        // When the result is Missing or Stopped, out keeps what it held before.
        const int pause = CalFramePauseMs(intTime);
        const int64_t budget = copy_.averages * kBudgetCallsPerAverage;
        hw_.ResetIntTime(intTime);
        BetweenFramesRead(hw_, [&] { return unit_.AutoCalIntTime = intTime; });
        hw_.ResetAveraging();
        DiscardFrame();
        if (Stopping(unit_)) return Frame::Stopped;
        plat::Sleep(pause);
        // The first step after the change is made for its effect only: its result is not looked at
        // and it does not count towards the budget.
        hw_.Convert();
        bool complete = false;
        // The stop flag is read before each pause, so a cancelled routine leaves after about one
        // pause and one step.
        for (int64_t count = 0; count < budget && !complete;) {
            if (Stopping(unit_)) return Frame::Stopped;
            plat::Sleep(pause);
            complete = hw_.Convert();
            // Progress rises on every second step: 20 steps add 10, as long as the cap is not
            // reached.
            if (++count % 2 == 0) RaiseProgress(unit_, progressCap);
        }
        if (!complete) return Frame::Missing;
        {
            BetweenFrames hold(hw_);
            const float* frame = unit_.Arrays.AveragedLiveData.get();
            // The array is written by the acquisition side, so the frame is copied under the hold
            // and checked afterwards on the copy.
            std::copy(frame, frame + out.size(), out.begin());
        }
        // Tested before the low check: a frame with both kinds of points counts as saturated, and
        // the routine reacts to the light rather than to the offset.
        if (std::any_of(out.begin(), out.end(), [](float v) { return v > kAutoCalFullScale; })) {
            return Frame::Saturated;
        }
        // Written as not above zero so that a NaN is caught as well.
        if (std::any_of(out.begin(), out.end(), [](float v) { return !(v > 0.0f); })) return Frame::Low;
        return Frame::Good;
    }

    // Source off, settle, probe reference on when a probe is used, one frame.
    Frame DarkStage(std::vector<float>& dark) {
        // The settle time lets the source go dark before the frame that serves as background is
        // started.
        hw_.OpticSwitch2(0);
        plat::Sleep(kSwitchSettleMs);
        if (copy_.probeMode > 0) hw_.ProbeReference(1);
        return Acquire(dark, kDarkProgressCap);
    }

    // Source on; a warm-up until the run has adjusted the time, then the settle time; one frame.
    Frame SourceStage(std::vector<float>& source, bool adjusted, uint32_t settleMs) {
        // Written directly rather than raised, so progress stands at 13 however far the dark frame
        // got.
        unit_.AutoCalProgress.store(kSourceProgressStart);
        hw_.OpticSwitch2(1);
        // The warm-up depends on the integration time having been changed, not on the pass: a
        // repeat after an offset correction alone warms up again.
        if (!adjusted) {
            const int64_t warmup = copy_.warmupMs;
            // Slept in slices of 50 ms so that a stop is noticed early. The wait rounds up to
            // whole slices: 120 ms takes three, or 150 ms.
            for (int64_t waited = 0; waited < warmup; waited += kWarmupStepMs) {
                if (Stopping(unit_)) return Frame::Stopped;
                plat::Sleep(kWarmupStepMs);
                if ((waited + kWarmupStepMs) % kWarmupProgressEveryMs == 0)
                    RaiseProgress(unit_, kWarmupProgressCap);
            }
        } else {
            plat::Sleep(settleMs);
        }
        unit_.AutoCalProgress.store(kFrameProgressStart);
        const Frame frame = Acquire(source, kSourceProgressCap);
        // A stopped frame leaves the progress alone; Finish then sets it to 0.
        if (frame != Frame::Stopped) unit_.AutoCalProgress.store(kFrameTakenProgress);
        return frame;
    }

    // Gives back every setting, restarts live acquisition and reports the result.
    int Finish(int result, const std::vector<float>& last) {
        {
            // Keeps the spectrum the routine ended with for inspection, whatever the result. It is
            // a net spectrum if the background was already subtracted, and zeros if no frame was
            // taken.
            BetweenFrames hold(hw_);
            const int live = std::min<int>(copy_.live, int(last.size()));
            std::copy(last.begin(), last.begin() + live, unit_.Arrays.AutoCalLastSample.get());
        }
        // Without Prepare no setting was saved, and writing the defaults of Saved into the unit
        // would destroy the user's settings.
        if (!prepared_) {
            unit_.AutoCalProgress.store(result == kAutoCalStopped ? 0 : kFinishedProgress);
            return result;
        }
        if (copy_.probeMode > 0) hw_.ProbeReference(0);
        hw_.SetupAveraging(saved_.avgSamples);
        hw_.ResetAveraging();
        {
            BetweenFrames hold(hw_);
            // Written straight into the state here, before the acquisition mode is configured
            // again with these fields in place.
            unit_.IntegrationTime = saved_.intTime;
            unit_.SAMode = saved_.saMode;
            unit_.SAMode2 = saved_.saMode2;
            unit_.SAMode3 = saved_.saMode3;
        }
        // The same conditions as in Prepare, so only the settings that were changed there are
        // given back.
        if (copy_.detectorFamily == 1 && copy_.xdetTyp) hw_.ChangeDetectorMuxSettings(saved_.muxDecode);
        if (KtUsb1()) hw_.ChangeProgrammableGain(saved_.gain);
        {
            BetweenFrames hold(hw_);
            unit_.DisplayBufferLoad = saved_.displayLoad;
            unit_.DisplayBufferAvg = saved_.displayAvg;
        }
        // The trigger mode comes back through this call, since Prepare switched it to 0 the same
        // way.
        hw_.ConfigureAcquisitionMode(saved_.triggerMode);
        ProgramOffset(saved_.offset);
        hw_.ResetIntTime(saved_.intTime);
        // The timer quantises the time it is given; the live setting stays the one the user chose.
        {
            BetweenFrames hold(hw_);
            unit_.IntegrationTime = saved_.intTime;
        }
        // Live acquisition is started again according to how the unit makes its frames; in each
        // case a frame still exposed with calibration settings must not reach the user.
        if (copy_.highSpeed) {
            hw_.Usb2EndThread();
        } else if (copy_.boardTimed) {
            // A board-timed unit makes frames on its own: drop the one in progress.
            WaitForPixelData();
            hw_.FlushDetector();
        } else {
            // A tenth of the frame pause at the run's last integration time: 0.1 s gives a pause
            // of 25 ms and a sleep of 2 ms.
            plat::Sleep(CalFramePauseMs(intTime) / 10);
            hw_.Convert();
        }
        // Clears what the step or the flush above left in the average, so the user's averaging
        // begins with frames of the restored settings.
        hw_.ResetAveraging();
        // Set last, so a caller that polls sees 100 only after the settings are back. A stopped
        // run reports 0 instead.
        unit_.AutoCalProgress.store(result == kAutoCalStopped ? 0 : kFinishedProgress);
        return result;
    }

    // The integration time of the next frame. Prepare fills it from the unit, the routines change
    // it between passes, and Acquire puts it into the hardware.
    float intTime = 0.0f;

  private:
    bool KtUsb1() const { return copy_.detectorFamily == 2 && copy_.ktUsb1; }

    // The state is written under the hold and the DAC outside it, as the hardware call may wait
    // for the acquisition thread.
    void ProgramOffset(float volts) {
        {
            BetweenFrames hold(hw_);
            unit_.OffsetVoltage = volts;
        }
        hw_.SetOffsetDac(volts);
    }

    void WaitForPixelData() {
        plat::Clock& clock = plat::CurrentClock();
        const uint64_t start = clock.MonotonicMs();
        // With 0.5 s of integration the wait ends after 1500 ms at the latest. The clamp keeps the
        // conversion to an integer in range for absurd times.
        const uint64_t bound = kPixelDataWaitMs + uint64_t(std::clamp(intTime, 0.0f, 1.0e6f) * 1000.0f);
        while (hw_.NoPixelData() && clock.MonotonicMs() - start < bound) clock.Sleep(1);
    }

    // Filled by Prepare and read back by Finish; a setting newly changed by a run needs its place
    // in both.
    struct Saved {
        int32_t displayLoad = 0, displayAvg = 0, triggerMode = 0, muxDecode = 0;
        float intTime = 0, avgSamples = 1, offset = 0, gain = 1;
        uint8_t saMode = 0, saMode2 = 0, saMode3 = 0;
    };

    UnitState& unit_;
    AutoCalUnit& hw_;
    // A reference, so the copy has to outlive the run.
    const UnitCopy& copy_;
    Saved saved_;
    bool prepared_ = false;
    bool offsetCorrected_ = false;
};

using Frame = CalRun::Frame;

// Work arrays of the points in use; false when they cannot be had.
bool MakeWorkArrays(int used, std::vector<float>& a, std::vector<float>& b) {
    // Too few points is not a memory failure: the arrays come back empty with true, and the
    // routines answer that with a code of their own.
    if (used < 2) {
        a.clear();
        b.clear();
        return true;
    }
    try {
        a.assign(size_t(used), 0.0f);
        b.assign(size_t(used), 0.0f);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The second array must be at least as long as the first; MakeWorkArrays gives both the same size.
void Subtract(std::vector<float>& s, const std::vector<float>& d) {
    for (size_t i = 0; i < s.size(); ++i) s[i] -= d[i];
}

// Only the live points are stored, and never more than the source has.
void StoreLive(int live, const std::vector<float>& from, float* to) {
    std::copy(from.begin(), from.begin() + std::min<int>(live, int(from.size())), to);
}

}  // namespace

// Lines count up to the first entry below the limit, or to the end of the table; entries after
// such a gap are ignored even if they hold valid wavelengths. A NaN ends the count too.
int AutoCalLineCount(const UnitState& unit) {
    int lines = 0;
    while (lines < kAutoCalLines && unit.wtc_nm[lines] >= kAutoCalLastLineNm) ++lines;
    return lines;
}

int CalFramePauseMs(float integrationTime) {
    // A time that is no number gives the shortest pause (clamp passes NaN through to the cast).
    if (std::isnan(integrationTime)) integrationTime = 0.0f;
    // Limited before the cast so that huge or negative times stay within the range of int.
    const double ms = std::round(std::clamp<double>(integrationTime, 0.0, 1.0e6) * 1000.0);
    // A quarter of the integration time in whole milliseconds, at least 5: 0.1 s gives 25, 0.024 s
    // gives 6, and 0.01 s gives 2, which becomes 5.
    const int pause = static_cast<int>(ms) / 4;
    return pause < 6 ? 5 : pause;
}

// All or nothing: the result has one peak centre for each expected line, in the same order, or is
// empty. Lines and peaks have to be in ascending order, because the start and the end of the
// search look only at the first and last peak.
std::vector<float> MatchCalLines(const PeakTable& peaks, const float* expected, int lines, float firstNm,
                                 float lastNm) {
    const int count = std::clamp<int>(peaks.setup.count, 0, kMaxPeaks);
    if (lines < 1 || count < lines) return {};
    // Starts at the last line at or below the start of the first peak. With lines at 250, 310 and
    // 430 and a first peak starting at 320, it starts at 310; the skipped line leaves the result
    // short, so it comes back empty.
    int line = 0;
    for (int k = 0; k < lines; ++k) {
        if (expected[k] <= peaks.peaks[0].xStart) line = k;
    }
    std::vector<float> found;
    // A line above the end of the last peak cannot belong to any peak, so the loop ends and the
    // result stays short.
    for (; line < lines && expected[line] <= peaks.peaks[count - 1].xEnd; ++line) {
        // Each line owns the range to the midpoints with its neighbours, and the outer lines reach
        // to the given ends. For lines at 300, 400 and 500 the middle one takes peaks from 350 to
        // 450; of peaks at 380 and 410 it takes 410.
        const float low = line == 0 ? firstNm : (expected[line - 1] + expected[line]) / 2;
        const float high = line == lines - 1 ? lastNm : (expected[line] + expected[line + 1]) / 2;
        float best = 1.0e6f;
        int match = -1;
        for (int p = 0; p < count; ++p) {
            const float centre = peaks.peaks[p].centre;
            if (centre < low || centre > high) continue;
            const float distance = std::fabs(centre - expected[line]);
            // Strictly less, so of two peaks at equal distance the lower one is kept.
            if (distance < best) {
                best = distance;
                match = p;
            }
        }
        if (match >= 0) found.push_back(peaks.peaks[match].centre);
    }
    // A partial list would pair the wrong lines by index in the callers, so it is dropped.
    if (int(found.size()) < lines) return {};
    return found;
}

void SetupAutoCalPeaks(PeakTable& table, const UnitState& unit) {
    // Clears the fields not set below, among them the peak count that MatchCalLines reads.
    std::memset(&table.setup, 0, sizeof(table.setup));
    table.setup.mode = unit.wtc_btyp;
    table.setup.level = unit.wtc_bth;
    table.setup.percent = unit.wtc_bpct;
    table.setup.minHeight = unit.wtc_pkth;
    table.setup.slope = unit.wtc_dydx;
    table.setup.smoothWidth = 0;
    table.setup.resolution = 0.1f;
}

int SampleCalSourceBackground(UnitState& unit, AutoCalUnit& hw) {
    unit.AutoCalProgress.store(0);
    const UnitCopy copy(unit, hw);
    std::vector<float> frame, spare;
    // Returned without Finish, as nothing has been changed yet. The same holds for the early
    // returns of the other routines.
    if (!MakeWorkArrays(copy.used, frame, spare)) return kAutoCalNoMemory;
    if (frame.empty()) return kAutoCalNoFrame;
    CalRun run(unit, hw, copy);
    run.Prepare(BetweenFramesRead(hw, [&] { return float(unit.wtc_Averages); }));
    run.InitialOffset(true);
    const AnalysisProfile& rules = LibraryAnalysis();
    // The profile's time replaces the one Prepare took from the unit when it is above 0; the board
    // profile gives 0.01 s.
    if (rules.backgroundIntTime > 0.0f) run.intTime = rules.backgroundIntTime;
    // Only a low frame goes round again, and CorrectOffset agrees once, so at most two frames are
    // taken.
    for (;;) {
        const Frame f = run.Acquire(frame, rules.backgroundProgressCap);
        if (f == Frame::Stopped) return run.Finish(kAutoCalStopped, frame);
        if (f == Frame::Missing || f == Frame::Saturated) return run.Finish(kAutoCalNoFrame, frame);
        if (f == Frame::Low) {
            if (!run.CorrectOffset()) return run.Finish(kAutoCalNoFrame, frame);
            continue;
        }
        break;
    }
    unit.AutoCalProgress.store(kFrameTakenProgress);
    {
        BetweenFrames hold(hw);
        // All points in use are stored, not just the live ones, since the calibrate routine reads
        // back that many.
        std::copy(frame.begin(), frame.end(), unit.Arrays.AutoCalBackground.get());
    }
    return run.Finish(kAutoCalDone, frame);
}

int AdjustCalSourceIntegration(UnitState& unit, AutoCalUnit& hw) {
    unit.AutoCalProgress.store(0);
    // The search looks for the recorded positions, not the true wavelengths, as these are where
    // this unit shows the lines on its base table.
    const std::vector<float> expected = BetweenFramesRead(hw, [&] { return ExpectedLines(unit, false); });
    const UnitCopy copy(unit, hw);
    std::vector<float> dark, source;
    if (!MakeWorkArrays(copy.used, dark, source)) return kAutoCalNoMemory;
    if (expected.empty() || dark.empty()) return kAutoCalLinesNotFound;
    CalRun run(unit, hw, copy);
    run.Prepare(BetweenFramesRead(hw, [&] { return float(unit.wtc_Averages); }));
    run.InitialOffset(true);
    const float* base = copy.base.data();
    const int used = copy.used;
    const float longest = LibraryAnalysis().longestCalIntTime;
    // A start time that shows the lines at once is accepted as it is. Otherwise: lines missing at
    // 0.10 s, found at 0.12 s, so one more pass at 0.18 s; if they are found there, 0.18 s is
    // kept.
    bool adjusted = false, confirmed = false;
    for (int pass = 0;; ++pass) {
        if (pass == kMaxAdjustPasses) return run.Finish(kAutoCalLinesNotFound, source);
        Frame f = run.DarkStage(dark);
        if (f == Frame::Stopped) return run.Finish(kAutoCalStopped, source);
        if (f == Frame::Missing || f == Frame::Saturated) return run.Finish(kAutoCalNoFrame, source);
        if (f == Frame::Low) {
            if (!run.CorrectOffset()) return run.Finish(kAutoCalNoFrame, source);
            // Starts over with the dark frame, because the background must be taken at the same
            // offset as the source frame.
            continue;
        }
        f = run.SourceStage(source, adjusted, kAdjustSettleMs);
        if (f == Frame::Stopped) return run.Finish(kAutoCalStopped, source);
        if (f == Frame::Missing) return run.Finish(kAutoCalNoFrame, source);
        if (f == Frame::Saturated) {
            // At the shortest time nothing is left to reduce, so the run ends instead of repeating
            // the same pass.
            if (run.intTime <= kShortestIntTime) return run.Finish(kAutoCalNoFrame, source);
            // Goes down in steps of 0.02 s and stops at 0.01 s. The confirmation already given
            // stays valid, so the next pass that finds the lines ends the search.
            run.intTime = std::max(kShortestIntTime, run.intTime - kIntTimeStep);
            adjusted = true;
            continue;
        }
        if (f == Frame::Low) {
            if (!run.CorrectOffset()) return run.Finish(kAutoCalNoFrame, source);
            // The dark frame in hand belongs to the old offset and is taken again as well.
            continue;
        }
        Subtract(source, dark);
        PeakTable peaks;
        const auto found =
            FindLines(copy, peaks, source.data(), base, used, expected, base[0], base[used - 1]);
        if (!found.empty()) {
            if (confirmed || !adjusted) break;
            confirmed = true;
            // The confirming pass may not exceed the profile's longest time, so near that limit
            // the increase is smaller than half.
            run.intTime = std::min(longest, run.intTime * kConfirmFactor);
            continue;
        }
        // Tested before the increase, so the longest time itself still gets one pass.
        if (run.intTime >= longest) return run.Finish(kAutoCalLinesNotFound, source);
        run.intTime = std::min(longest, run.intTime + kIntTimeStep);
        adjusted = true;
    }
    {
        BetweenFrames hold(hw);
        // Background and start time are stored in one hold, because the background only fits
        // frames taken with that same time.
        std::copy(dark.begin(), dark.end(), unit.Arrays.AutoCalBackground.get());
        unit.wtc_StartIntTime = run.intTime;
        StoreLive(copy.live, source, unit.Arrays.AutoCalSpectrum.get());
    }
    return run.Finish(kAutoCalDone, source);
}

int CalibrateToInternalSource(UnitState& unit, AutoCalUnit& hw, float* meanOut, float* minOut, float* maxOut,
                              float* correctionOut, float* shiftOut, int initialise) {
    unit.AutoCalProgress.store(0);
    std::vector<float> expected;
    float averages = 0.0f;
    bool stored = false;
    {
        BetweenFrames hold(hw);
        expected = ExpectedLines(unit, initialise != 0);
        // A single line cannot give a slope, so the mode is set to the shift and stays so in the
        // unit.
        if (expected.size() == 1) unit.wtc_mode = 0;
        averages = float(unit.wtc_Averages);
        // With a stored background every problem ends the run.
        stored = unit.AutoCalInitialised != 0;
    }
    const int lines = int(expected.size());
    // The work arrays, the stored background and the tables all have the points this copy took.
    const UnitCopy copy(unit, hw);
    std::vector<float> dark, source;
    if (!MakeWorkArrays(copy.used, dark, source)) return kAutoCalNoMemory;
    if (lines == 0 || dark.empty()) return kAutoCalLinesNotFound;

    CalRun run(unit, hw, copy);
    run.Prepare(averages);
    // Switched on before the offset and the frames, because with a stored background no DarkStage
    // runs to do it.
    if (copy.probeMode > 0 && copy.probeMode != 8) hw.ProbeReference(1);
    // Only these two boards raise an offset that is not yet determined; the others begin with the
    // present one.
    run.InitialOffset(copy.chillUsb2 || copy.ktUsb1);

    const float* base = copy.base.data();
    const int used = copy.used;
    // Set by the first change of the integration time. A second problem of either kind then ends
    // the run, which bounds the loop.
    bool adjusted = false;
    PeakTable peaks;
    std::vector<float> found;
    for (;;) {
        Frame f;
        if (stored) {
            // The stored background stands for the dark frame; the lines still need the source lit.
            BetweenFramesRead(hw, [&] { return std::copy_n(unit.Arrays.AutoCalBackground.get(), used, dark.begin()); });
            hw.OpticSwitch2(1);
            plat::Sleep(kCalibrateSettleMs);
            unit.AutoCalProgress.store(kFrameProgressStart);
            f = run.Acquire(source, kSourceProgressCap);
            if (f != Frame::Stopped) unit.AutoCalProgress.store(kFrameTakenProgress);
            // Off again whatever the frame's result was, so each way out of the loop below leaves
            // the source dark.
            hw.OpticSwitch2(0);
            plat::Sleep(kSwitchSettleMs);
        } else {
            f = run.DarkStage(dark);
            if (f == Frame::Stopped) return run.Finish(kAutoCalStopped, source);
            if (f == Frame::Missing || f == Frame::Saturated) return run.Finish(kAutoCalNoFrame, source);
            if (f == Frame::Low) {
                if (!run.CorrectOffset()) return run.Finish(kAutoCalNoFrame, source);
                continue;
            }
            f = run.SourceStage(source, adjusted, kCalibrateSettleMs);
            hw.OpticSwitch2(0);
            plat::Sleep(kSwitchSettleMs);
        }
        if (f == Frame::Stopped) return run.Finish(kAutoCalStopped, source);
        if (f == Frame::Missing) return run.Finish(kAutoCalNoFrame, source);
        if (f == Frame::Saturated) {
            // The stored background fits only its own integration time, so with it the time cannot
            // be changed here.
            if (stored || adjusted) return run.Finish(kAutoCalNoFrame, source);
            // From 0.5 s to 0.05 s, followed by a new dark frame at the shorter time.
            run.intTime *= kSaturatedFactor;
            adjusted = true;
            continue;
        }
        if (f == Frame::Low) {
            if (stored || !run.CorrectOffset()) return run.Finish(kAutoCalNoFrame, source);
            continue;
        }
        Subtract(source, dark);
        found = FindLines(copy, peaks, source.data(), base, used, expected, base[0], base[used - 1]);
        if (!found.empty()) break;
        if (stored || adjusted) return run.Finish(kAutoCalLinesNotFound, source);
        // From 0.05 s to 0.25 s. The next pass uses the settle time instead of the warm-up, as the
        // source is already warm.
        run.intTime *= kTooWeakFactor;
        adjusted = true;
    }

    // The routine's copy of the working table it leaves in the unit.
    std::vector<float> table;
    const int live = copy.live;
    if (initialise) {
        // The new positions were found on the base table, so the working table goes back to it and
        // any earlier correction is dropped.
        table = copy.base;
        {
            BetweenFrames hold(hw);
            std::copy(table.begin(), table.end(), unit.Arrays.WavelengthTable.get());
            WavelengthTableChanged(unit);
            BuildWavelengthAxis(unit, 0);
        }
        std::vector<double> offsets;
        {
            BetweenFrames hold(hw);
            for (int k = 0; k < lines; ++k) {
                // The positions found become the reference for later runs, so measured and
                // verified agree and the difference is 0.
                unit.wtc_pk[k] = unit.AutoCalMeasured[k] = unit.AutoCalVerified[k] = found[k];
                unit.AutoCalDiff[k] = 0.0f;
                // How far each line lies from its true wavelength. The routine reports mean,
                // smallest and largest of these, and does not correct them.
                offsets.push_back(double(unit.wtc_pk[k]) - unit.wtc_nm[k]);
            }
            unit.wtc_Enable = 1;
            unit.wtc_ShiftNm = 0.0f;
            unit.wtc_m = unit.wtc_b = 0.0;
        }
        const LineStats s = Stats(offsets);
        Put(meanOut, s.mean);
        Put(minOut, s.min);
        Put(maxOut, s.max);
        Put(correctionOut, unit.wtc_ShiftNm);
        Put(shiftOut, 0.0);
        // Called without the hold, on the routine's own table and spectrum, since writing the file
        // may take a while.
        hw.WriteCalSourceFile(peaks, table.data(), source.data(), live);
        BetweenFramesRead(hw, [&] {
            StoreLive(live, source, unit.Arrays.AutoCalSpectrum.get());
            return 0;
        });
        return run.Finish(kAutoCalDone, source);
    }

    const double step = used > 1 ? double(base[1]) - base[0] : 0.0;
    const LineErrors errors = RecordLineErrors(unit, hw, copy, found, step);
    const std::vector<double>& diffs = errors.diffs;
    const std::vector<float>& recorded = errors.recorded;
    bool linear = errors.linear;
    const double largest = errors.largest, smallest = errors.smallest;
    double meanDiff = Stats(diffs).mean;
    double m = 0.0, b = 0.0;
    // The fit is tried even where the lines will not be used for a slope, so equal recorded
    // positions are reported in line mode either way.
    if (linear && !FitLine(recorded, diffs, m, b)) return run.Finish(kAutoCalSingularFit, source);
    linear = linear && errors.slopeDetermined;
    // A straight line is largest in magnitude at one of its ends, so the first and last live point
    // are enough. With m = 0.001 and b = -0.5 over 200 to 1000 nm the ends give -0.3 and 0.5, so
    // the size is 0.5.
    const double size =
        linear ? std::max(std::fabs(m * base[0] + b), std::fabs(m * base[std::max(live, 1) - 1] + b))
               : std::fabs(meanDiff);
    // Checked before anything is applied, so a refused correction leaves the working table as it
    // was.
    if (size > largest) return run.Finish(kAutoCalBeyondLimit, source);
    if (size >= smallest) {
        ApplyCorrection(unit, hw, copy, table, linear, m, b, meanDiff);
    } else {
        // Too small to apply: the working table stays, the reported shift is 0, and the check
        // below runs on the table in force.
        meanDiff = 0.0;
        BetweenFramesRead(hw, [&] {
            const float* working = unit.Arrays.WavelengthTable.get();
            table.assign(working, working + used);
            return 0;
        });
    }
    if (linear) {
        Put(correctionOut, size);
    } else {
        // The shift in force in the unit, which after a correction left out is the one of an
        // earlier run.
        Put(correctionOut, BetweenFramesRead(hw, [&] { return unit.wtc_ShiftNm; }));
        Put(shiftOut, -meanDiff);
    }

    // The lines once more on the corrected table: what is left of the error.
    const auto verified =
        FindLines(copy, peaks, source.data(), table.data(), used, recorded, table[0], table[used - 1]);
    // The table keeps the correction at this point; only the check of it has failed.
    if (verified.empty()) return run.Finish(kAutoCalLinesNotFound, source);
    std::vector<double> residuals;
    {
        BetweenFrames hold(hw);
        for (int k = 0; k < lines; ++k) {
            unit.AutoCalVerified[k] = verified[k];
            // Measured against the recorded positions, not the true wavelengths, so a perfect
            // correction gives 0 for each line.
            residuals.push_back(double(verified[k]) - recorded[k]);
        }
        StoreLive(live, source, unit.Arrays.AutoCalSpectrum.get());
    }
    const LineStats s = Stats(residuals);
    Put(meanOut, s.mean);
    Put(minOut, s.min);
    Put(maxOut, s.max);
    return run.Finish(kAutoCalDone, source);
}

int SampleAutoCalSpectrum(UnitState& unit, AutoCalUnit& hw) {
    // Refused before the progress or any setting is touched, since the stored background is needed
    // below.
    if (!BetweenFramesRead(hw, [&] { return unit.AutoCalInitialised != 0; })) return kAutoCalStopped;
    unit.AutoCalProgress.store(0);
    const std::vector<float> expected = BetweenFramesRead(hw, [&] { return ExpectedLines(unit, false); });
    const UnitCopy copy(unit, hw);
    std::vector<float> background, sample;
    if (!MakeWorkArrays(copy.used, background, sample)) return kAutoCalNoMemory;
    if (sample.empty()) return kAutoCalLinesNotFound;

    CalRun run(unit, hw, copy);
    // One sample for each call: the averaging over calls is done by the sum at the end, so the
    // caller sees every single spectrum.
    run.Prepare(1.0f);
    if (copy.probeMode > 0) hw.ProbeReference(1);
    run.InitialOffset(true);
    // The stored background was taken with this time, and subtracting it is only meaningful for a
    // frame of the same time.
    const float startIntTime = BetweenFramesRead(hw, [&] { return unit.wtc_StartIntTime; });
    hw.ResetIntTime(startIntTime);
    hw.ResetAveraging();
    BetweenFramesRead(hw, [&] {
        return std::copy_n(unit.Arrays.AutoCalBackground.get(), background.size(), background.begin());
    });
    unit.AutoCalProgress.store(kFrameProgressStart);

    const int pause = CalFramePauseMs(startIntTime);
    run.DiscardFrame();
    plat::Sleep(pause);
    hw.Convert();
    // The only place where this short routine looks for a stop: the second step follows and
    // completes the spectrum.
    if (Stopping(unit)) return run.Finish(kAutoCalStopped, sample);
    plat::Sleep(pause);
    hw.Convert();
    unit.AutoCalProgress.store(kFrameTakenProgress);

    const int live = copy.live;
    {
        BetweenFrames hold(hw);
        const float* frame = unit.Arrays.AveragedLiveData.get();
        std::copy(frame, frame + sample.size(), sample.begin());
    }
    // Only the live points are judged here, though all points in use are copied and reduced.
    if (std::any_of(sample.begin(), sample.begin() + live, [](float v) { return v > kAutoCalFullScale; })) {
        return run.Finish(kAutoCalSaturated, sample);
    }
    if (std::any_of(sample.begin(), sample.begin() + live, [](float v) { return !(v > 0.0f); })) {
        return run.Finish(kAutoCalNonPositive, sample);
    }
    Subtract(sample, background);
    const float* base = copy.base.data();
    PeakTable peaks;
    const int used = copy.used;
    // The search is limited to the live points, while the last line's range still reaches to the
    // end of the table in use.
    if (expected.empty() ||
        FindLines(copy, peaks, sample.data(), base, live, expected, base[0], base[std::max(used, 1) - 1])
            .empty()) {
        return run.Finish(kAutoCalLinesNotFound, sample);
    }
    {
        BetweenFrames hold(hw);
        float* sum = unit.Arrays.AutoCalSum.get();
        // A full count means the previous average is complete, so this sample starts a new sum.
        // With 3 averages: the first sample replaces the sum, the next two are added, the third
        // one writes the mean, and the fourth starts over.
        if (unit.AutoCalSampleCount == unit.wtc_Averages) {
            std::copy(sample.begin(), sample.end(), sum);
            unit.AutoCalSampleCount = 0;
        } else {
            for (size_t i = 0; i < sample.size(); ++i) sum[i] += sample[i];
        }
        // The spectrum is written only when a group is complete; between groups it keeps the
        // previous mean. The test for above 0 guards the division.
        if (++unit.AutoCalSampleCount == unit.wtc_Averages && unit.wtc_Averages > 0) {
            for (size_t i = 0; i < sample.size(); ++i)
                unit.Arrays.AutoCalSpectrum[i] = sum[i] / unit.wtc_Averages;
        }
    }
    return run.Finish(kAutoCalDone, sample);
}

int ComputeAutoCal(UnitState& unit, AutoCalUnit& hw, const float* y, int n) {
    if (!y) return kAutoCalLinesNotFound;
    std::vector<float> expected;
    {
        BetweenFrames hold(hw);
        expected = ExpectedLines(unit, false);
        if (expected.size() == 1) unit.wtc_mode = 0;
    }
    const int lines = int(expected.size());
    if (lines == 0) return kAutoCalLinesNotFound;
    const UnitCopy copy(unit, hw);
    const int used = copy.used;
    if (used < 2) return kAutoCalLinesNotFound;
    // The caller's count may not go beyond the base table that serves as the x axis.
    n = std::clamp(n, 0, used);
    const float* base = copy.base.data();
    PeakTable peaks;
    const auto found = FindLines(copy, peaks, y, base, n, expected, base[0], base[std::max(used, 1) - 1]);
    if (found.empty()) return kAutoCalLinesNotFound;
    const int live = copy.live;
    const double step = used > 1 ? double(base[1]) - base[0] : 0.0;
    const LineErrors errors = RecordLineErrors(unit, hw, copy, found, step);
    const std::vector<double>& diffs = errors.diffs;
    bool linear = errors.linear;
    const double largest = errors.largest, smallest = errors.smallest;
    const double meanDiff = Stats(diffs).mean;
    double m = 0.0, b = 0.0;
    // The expected list holds the recorded positions here, so this is the same fit as in the
    // calibrate routine.
    if (linear && !FitLine(expected, diffs, m, b)) return kAutoCalSingularFit;
    linear = linear && errors.slopeDetermined;
    double size = std::fabs(meanDiff);
    if (linear) {
        const double first = std::fabs(base[0] * m + b),
                     last = std::fabs(base[std::max(live, 1) - 1] * m + b);
        // Nothing has been applied so far, so the unit keeps its table and only the measured
        // positions and differences are updated.
        if (first > largest || last > largest) return kAutoCalBeyondLimit;
        size = std::max(first, last);
    } else if (size > largest) {
        return kAutoCalBeyondLimit;
    }
    std::vector<float> table;
    if (size >= smallest) {
        // ApplyCorrection leaves the stored shift alone in line mode, so an old one is cleared
        // first.
        if (linear) BetweenFramesRead(hw, [&] { return unit.wtc_ShiftNm = 0.0f; });
        ApplyCorrection(unit, hw, copy, table, linear, m, b, meanDiff);
    } else {
        BetweenFramesRead(hw, [&] {
            const float* working = unit.Arrays.WavelengthTable.get();
            table.assign(working, working + used);
            return 0;
        });
    }
    // The same spectrum is searched again with the corrected table as x, which shows where the
    // lines now lie.
    const auto verified =
        FindLines(copy, peaks, y, table.data(), n, expected, table[0], table[std::max(live, 1) - 1]);
    BetweenFrames hold(hw);
    // The list has one entry per line or none, so the verified positions are replaced together or
    // not at all.
    for (size_t k = 0; k < verified.size(); ++k) unit.AutoCalVerified[k] = verified[k];
    return kAutoCalDone;
}

}  // namespace vrn32
