/*
 * Turns a calibration, read from a text file or handed over as arrays, into a layout of pixel
 * windows, point counts, wavelengths and pixel numbers, and checks it before anything in the unit
 * changes. The two Judge functions only read the unit and return a layout with an optional fault;
 * ApplyCalibrationLayout writes a layout into the unit without checking it again, so it must be
 * given only one judged without a fault. An empty pixel list marks the window form, where the
 * pixel index is generated from the windows. SetupDualbeamLayout recounts the points from the
 * windows already in the unit when the reference channel is switched.
 */
#include "CalibrationLayout.h"

#include <algorithm>
#include <cmath>

#include "HeadedTextReader.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/PixelSegments.h"

namespace vrn32 {

namespace {

// The last four rows of a file are not table points: three hold the pixel windows and the final
// one the order. At least one table row must come before them.
constexpr int kWindowAndOrderRows = 4;
constexpr int kFewestCalibrationRows = kWindowAndOrderRows + 1;

// Drops the fraction, so 511.9 gives 511. The negated comparison also catches NaN, and together
// with the limit it keeps the cast within the range of int.
int TruncatedPixel(float v) {
    if (!(std::fabs(v) < 2.0e9f)) return -1;
    return static_cast<int>(v);
}

// The result is itself a permitted pixel, so NumPix counts as on the detector unless the arrays
// end earlier.
int HighestDetectorPixel(const UnitState& unit) {
    return std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
}

// Gives at least 1 even when MAX_DATA is zero or negative, so the upper limit never falls below
// the lower limit of one used point.
int MostCalibrationPoints(const UnitState& unit) {
    return std::clamp<int>(unit.MAX_DATA, 1, kMaxDataAtLoad);
}

// An empty window touches nothing, but its pixel numbers still enter the offsets a saved setup is checked by.
bool WindowOnDetector(const CalibrationLayout::Window& w, int highest) {
    if (SegmentCount(w.first, w.last) == 0) return NearTheArrays(w.first) && NearTheArrays(w.last);
    return SegmentWithin(w.first, w.last, highest);
}

// Every wavelength must be finite, but only the first `ordered` points must run in one direction.
// The first pair sets that direction; equal neighbours fail either way, so 500, 500 is refused at
// point 2. The caller must keep `ordered` within the size of x.
std::optional<std::string> CalibrationAxisFault(const std::vector<float>& x, size_t ordered) {
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i])) return plat::CrtFormat("holds a wavelength that is not a number at point %zu", i + 1);
    }
    if (ordered < 2) return std::nullopt;
    const bool rising = x[1] > x[0];
    for (size_t i = 1; i < ordered; ++i) {
        if (rising ? !(x[i] > x[i - 1]) : !(x[i] < x[i - 1]))
            return plat::CrtFormat("holds wavelengths that do not rise or fall steadily at point %zu", i + 1);
    }
    return std::nullopt;
}

// What every form must hold once its counts are known.
std::optional<std::string> LayoutFault(const UnitState& unit, const CalibrationLayout& l) {
    const int highest = HighestDetectorPixel(unit);
    int64_t delivered = 0;
    for (const CalibrationLayout::Window& w : l.windows) {
        if (!WindowOnDetector(w, highest))
            return plat::CrtFormat("has the pixel window %d..%d, outside the detector's pixels 0..%d", w.first,
                                   w.last, highest);
        delivered += SegmentCount(w.first, w.last);
    }
    // Tested on the uncapped 64-bit sum, because the file form has already cut numPtsUsed to the
    // array size.
    if (delivered > MostCalibrationPoints(unit))
        return plat::CrtFormat("has pixel windows of %lld points, more than the %d the unit holds",
                               static_cast<long long>(delivered), MostCalibrationPoints(unit));
    if (l.numPtsUsed < 1 || l.numPtsUsed > MostCalibrationPoints(unit))
        return plat::CrtFormat("gives %d points, where 1 to %d can be used", l.numPtsUsed, MostCalibrationPoints(unit));
    // In window form the windows deliver the sample channel's points: as many as it has, unless a second
    // channel takes the later windows. A table shorter than its windows would leave points without a
    // wavelength and a setup saved with it that no bring-up takes.
    if (l.pixels.empty() && (l.numPtsLive > l.numPtsUsed || (!unit.DualBeamMode && l.numPtsLive < l.numPtsUsed)))
        return plat::CrtFormat("gives the sample channel %d points where its pixel windows deliver %d",
                               l.numPtsLive, l.numPtsUsed);
    // Must come before the axis check below, which reads numPtsLive entries of the wavelengths.
    if (l.numPtsLive > int(l.wavelengths.size()))
        return plat::CrtFormat("gives the sample channel %d points but holds %zu wavelengths", l.numPtsLive,
                               l.wavelengths.size());
    for (size_t i = 0; i < l.pixels.size(); ++i) {
        if (l.pixels[i] < 0 || l.pixels[i] > highest)
            return plat::CrtFormat("names pixel %d at point %zu, outside the detector's pixels 0..%d",
                                   int(l.pixels[i]), i + 1, highest);
    }
    return CalibrationAxisFault(l.wavelengths, size_t(std::max(l.numPtsLive, 0)));
}

}  // namespace

JudgedLayout JudgeCalibrationFile(const UnitState& unit, const char* fileName) {
    JudgedLayout judged;
    if (!fileName || !*fileName || !plat::FileExists(fileName)) {
        judged.fault = "is not found";
        return judged;
    }
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int n = 0;
    long inFile = 0;
    std::string notRead;
    if (!ReadHeaderedTextFile(x.data(), y.data(), fileName, &n, kHeadedFileMaxPoints, &inFile, &notRead)) {
        judged.fault = notRead;
        return judged;
    }
    // The layout rows are the file's last: a file cut at the reader's limit has lost them.
    if (inFile > n) {
        judged.fault = plat::CrtFormat("holds %ld rows, more than the %d a calibration can have", inFile,
                                       kHeadedFileMaxPoints);
        return judged;
    }
    if (n < kFewestCalibrationRows) {
        judged.fault = plat::CrtFormat("holds %d rows; a calibration has its table, three pixel windows and the "
                                       "order row (at least %d)",
                                       n, kFewestCalibrationRows);
        return judged;
    }
    judged.rows = n;
    CalibrationLayout& l = judged.layout;
    // With 1028 rows, indices 0 to 1023 are the table, 1024 to 1026 the windows (first pixel in x,
    // last in y) and 1027 the order row, of which only the sign of y counts.
    for (int k = 0; k < 3; ++k) l.windows[size_t(k)] = {TruncatedPixel(x[size_t(n - 4 + k)]), TruncatedPixel(y[size_t(n - 4 + k)])};
    l.descending = y[size_t(n - 1)] < 0.0f ? 1 : 0;
    const int tablePoints = n - kWindowAndOrderRows;
    l.wavelengths.assign(x.begin(), x.begin() + tablePoints);
    // Two leading rows with the same truncated pixel cannot be a pixel list, so the file is taken
    // as window form and its second column is ignored. A table of one row is always taken as pixel
    // form.
    const bool windowForm = tablePoints >= 2 && TruncatedPixel(y[0]) == TruncatedPixel(y[1]);
    if (windowForm) {
        int64_t delivered = 0;
        for (const auto& w : l.windows) delivered += std::max<int64_t>(SegmentCount(w.first, w.last), 0);
        l.numPtsUsed = int(std::min<int64_t>(delivered, kArrayElements));
        // With a second channel the sample has only the first window's points; otherwise the whole
        // table is the sample, and LayoutFault compares it with what the windows deliver.
        l.numPtsLive = unit.DualBeamMode ? int(std::clamp<int64_t>(SegmentCount(l.windows[0].first,
                                                                               l.windows[0].last),
                                                                  0, kArrayElements))
                                         : tablePoints;
    } else {
        l.numPtsUsed = l.numPtsLive = tablePoints;
        l.pixels.resize(size_t(tablePoints));
        // Clamped before narrowing to 16 bits: 70000 becomes 32767 instead of wrapping round to
        // 4464, and any negative pixel becomes -1, which LayoutFault refuses.
        for (int i = 0; i < tablePoints; ++i)
            l.pixels[size_t(i)] = static_cast<int16_t>(std::clamp(TruncatedPixel(y[size_t(i)]), -1, 32767));
    }
    judged.fault = LayoutFault(unit, l);
    return judged;
}

JudgedLayout JudgeCalibrationArrays(const UnitState& unit, const float* wavelengths, const int16_t* pixels,
                                    int count, int descending) {
    JudgedLayout judged;
    if (!wavelengths || !pixels) {
        judged.fault = "has no wavelengths or no pixels";
        return judged;
    }
    // Five points are the minimum here too, since the windows below read back to pixels[count -
    // 5].
    if (count < kFewestCalibrationRows || count > MostCalibrationPoints(unit)) {
        judged.fault = plat::CrtFormat("has %d points, where %d to %d can be used", count, kFewestCalibrationRows, MostCalibrationPoints(unit));
        return judged;
    }
    CalibrationLayout& l = judged.layout;
    // The arrays carry no window rows, so the windows come from the pixel list itself: with 100
    // points they span entries 0 to 95, 96 to 97 and 98 to 99. Those last entries remain ordinary
    // table points as well.
    l.windows = {{{pixels[0], pixels[count - 5]}, {pixels[count - 4], pixels[count - 3]},
                  {pixels[count - 2], pixels[count - 1]}}};
    l.descending = descending;
    l.numPtsUsed = l.numPtsLive = count;
    if (unit.DualBeamMode)
        l.numPtsLive = int(std::clamp<int64_t>(SegmentCount(l.windows[0].first, l.windows[0].last), 0, count));
    l.wavelengths.assign(wavelengths, wavelengths + count);
    l.pixels.assign(pixels, pixels + count);
    judged.fault = LayoutFault(unit, l);
    return judged;
}

void ApplyCalibrationLayout(UnitState& unit, const CalibrationLayout& l) {
    const auto& w = l.windows;
    unit.Pix11 = w[0].first, unit.Pix12 = w[0].last;
    unit.Pix21 = w[1].first, unit.Pix22 = w[1].last;
    unit.Pix31 = w[2].first, unit.Pix32 = w[2].last;
    // Each offset turns a pixel number into its place in the packed points, window after window.
    // With windows 10..19 and 30..39 the offsets are -10 and 10 - 30 = -20, so pixel 30 lands at
    // index 10, right after pixel 19 at index 9.
    const int64_t first = SegmentCount(w[0].first, w[0].last), second = SegmentCount(w[1].first, w[1].last);
    unit.iIndx1 = -w[0].first;
    unit.iIndx2 = static_cast<int32_t>(first - w[1].first);
    unit.iIndx3 = static_cast<int32_t>(first + second - w[2].first);
    unit.SA_DescendingOrder = l.descending;
    unit.NumPtsUsed = l.numPtsUsed;
    unit.NumPtsLive = l.numPtsLive;

    UnitArrays& a = unit.Arrays;
    // Both tables start out equal, so any correction made earlier to the working table is
    // replaced.
    std::copy(l.wavelengths.begin(), l.wavelengths.end(), a.WavelengthTable.get());
    std::copy(l.wavelengths.begin(), l.wavelengths.end(), a.BaseWavelengthTable.get());
    int16_t* index = a.PixelIndexArray.get();
    if (l.pixels.empty()) {
        const int32_t offsets[3] = {unit.iIndx1, unit.iIndx2, unit.iIndx3};
        for (int k = 0; k < 3; ++k) {
            for (int32_t p = w[size_t(k)].first; p <= w[size_t(k)].last; ++p)
                index[offsets[k] + p] = static_cast<int16_t>(p);
        }
    } else {
        std::copy(l.pixels.begin(), l.pixels.end(), index);
    }
    RefreshWeights(unit);
}

// Returns false with nothing changed while an auto-calibration holds the layout. Otherwise it
// stores the mode, recounts the points, and then rebuilds the axis, the current document's first
// trace and the offset compensation.
bool SetupDualbeamLayout(UnitState& unit, int flag, IntegrationCounter counter) {
    if (LayoutHeldByAutoCal(unit)) return false;
    unit.DualBeamMode = flag;
    // Counts below zero are raised to zero so that one window cannot subtract from the others.
    // With windows of 1000, 24 and 0 points, a nonzero flag gives 1000 live of 1024 used, and a
    // zero flag gives 1024 for both.
    const int64_t sample = std::max<int64_t>(SegmentCount(unit.Pix11, unit.Pix12), 0);
    const int64_t used = sample + std::max<int64_t>(SegmentCount(unit.Pix21, unit.Pix22), 0) +
                         std::max<int64_t>(SegmentCount(unit.Pix31, unit.Pix32), 0);
    // The first window alone, with the reference channel off, would drop the rest of the detector from the
    // trace of a unit whose setup lays its points out over three windows.
    const int64_t live = flag ? sample : used;
    // Windows from a damaged setup never size the point counts past the arrays.
    const int64_t maxData = std::clamp<int64_t>(unit.MAX_DATA, 0, kMaxDataAtLoad);
    unit.NumPtsLive = int32_t(std::min(live, maxData));
    unit.NumPtsUsed = int32_t(std::min(used, maxData));
    BuildWavelengthAxis(unit, 0);
    // The document number is clamped to the eight slots, and the chosen slot may still be empty,
    // in which case no trace is rebuilt.
    DocumentRecord* doc = unit.Documents[size_t(std::clamp(unit.CurrentDocument, 0, 7))].get();
    if (doc && doc->Traces[0].x) {
        const int points = doc->Traces[0].Points;
        SetupDualbeamTrace(unit, doc->Traces[0].x.get(), &points, 0);
    }
    ComputeOffsetCompensation(unit, counter);
    return true;
}

// The fault is inserted straight after the file name, so every fault text has to be a predicate
// such as "is not found", without a closing full stop. A null file name is treated as empty.
void ReportRefusedCalibration(const char* fileName, const std::string& fault) {
    plat::MessageBox(plat::CrtFormat("Load Failed\nCalibration file %s %s.\nThe calibration in use is kept.",
                                     plat::ResolvePath(fileName ? fileName : "").c_str(), fault.c_str()),
                     "Calibrate", plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}

}  // namespace vrn32
