/*
 * Turns stored raw frames into processed spectra in scratch arrays. UnpackBufferedSpectra places
 * each buffered frame in the raw array and hands it to ProcessStoredSpectrum, which maps the
 * pixels, corrects them, puts them on trace 0's axis and smooths them. The steps depend on that
 * order, as each works on what the one before left. The arrays are reused from frame to frame, so
 * a result must be copied out before the next frame is processed.
 */
#include "StoredSpectrum.h"

#include <algorithm>
#include <cmath>

#include "AcquisitionThread.h"
#include "Linearity.h"
#include "OnlineAnalysis.h"
#include "ProcessingPipeline.h"
#include "Resample.h"
#include "WavelengthCalibration.h"

namespace vrn32nt {

// While averaging with AvgSamples 4 the threshold is 0.25, and summing 5 frames a readout brings
// it to 0.05. An AvgSamples below 1 counts as 1, so the division cannot raise the threshold or
// fail.
float CountThreshold(const BoardState& board, const vrn32::UnitState& unit) {
    const float samples = unit.AvgSamples >= 1.0f ? unit.AvgSamples : 1.0f;
    float t = unit.AverageFlag ? 1.0f / samples : 1.0f;
    const int frames = board.ctx.framesPerReadout.load();
    if (board.Guarded().acq.summing && frames > 1) t /= static_cast<float>(frames);
    return t;
}

// Resizing to a size already reached keeps the contents, so the call inside ProcessStoredSpectrum
// does not lose the raw frame placed just before it.
void StoredScratch::Allocate() {
    for (std::vector<float>* a : {&raw, &mapped, &working, &y}) a->resize(vrn32::kArrayElements);
}

int ProcessStoredSpectrum(BoardState& board, vrn32::UnitState& unit, StoredScratch& scratch) {
    const int d = unit.CurrentDocument;
    if (d < 0 || d >= int(unit.Documents.size()) || !unit.Documents[d]) return 0;
    const vrn32::TraceData& trace0 = unit.Documents[d]->Traces[0];
    if (!trace0.x || !trace0.y) return 0;
    scratch.Allocate();
    const vrn32::UnitArrays& a = unit.Arrays;
    const int used = std::clamp<int>(unit.NumPtsUsed, 0, vrn32::kMaxDataAtLoad);
    const int live = std::clamp<int>(unit.NumPtsLive, 0, vrn32::kMaxDataAtLoad);
    float* mapped = scratch.mapped.data();
    float* w = scratch.working.data();
    float* y = scratch.y.data();

    vrn32::MapPixelIndex(unit, scratch.raw.data(), mapped, a.PixelIndexArray.get());
    // Background and the dark drift as the live pipeline last measured it; no new bias here.
    if (!unit.NoCompFlag || !unit.NocompensationFlag) {
        const float* background = a.BackgroundData.get();
        for (int i = 0; i < used; ++i) w[i] = mapped[i] - background[i] - unit.bias;
        if (unit.SA_LinearizePixels) vrn32::Linearizer(unit).Apply(w, a.PixelIndexArray.get(), used);
    } else {
        std::copy(mapped, mapped + used, w);
    }

    // Absorbance or the compensation multiplier only: the decibel mode is not applied to stored frames.
    const float t = CountThreshold(board, unit);
    // A magnitude at or below the threshold gives the log reference itself, which keeps log10 away
    // from zero. With a reference of 4, a value of 1000 gives 4 - 3 = 1.
    if (unit.NormAUFlag) {
        const float* logref = a.LogReference.get();
        for (int i = 0; i < live; ++i) {
            const float v = std::fabs(w[i]);
            w[i] = v > t ? static_cast<float>(logref[i] - std::log10(double(v))) : logref[i];
        }
    } else if (!unit.NoCompFlag) {
        const float* m = a.CompensationMultiplier.get();
        for (int i = 0; i < live; ++i) w[i] *= m[i];
    }

    const int points = std::clamp(trace0.Points, 0, vrn32::kArrayElements);
    if (unit.LinearizeLive)
        vrn32::ResampleOntoGrid(unit, w, trace0.x.get(), y, points);
    else
        std::copy(w, w + std::min(live, points), y);

    // The on-line trace math and band area write the live document and its result: a stored frame leaves
    // them to the live spectrum.
    if (unit.SmoothFlag) vrn32::BoxcarSmooth(y, points, unit.GroupSizePix);
    if (unit.OnlineSmooth) vrn32::NinePointSmooth(y, points);
    if (unit.SavGolayEnabled) vrn32::OnlineSavGolay(unit, y, points);
    return points;
}

// Spectra are packed by their point count, not by a fixed stride: at 1000 points each, the third
// starts at out + 2000. The caller's array must have room for them all, as no size is passed for
// it.
int UnpackBufferedSpectra(BoardState& board, vrn32::UnitState& unit, float* out, int* sequenceWords, int count) {
    if (unit.DetectorFamily == 3) return 0;
    AcqContext::GuardedPart& held = board.ctx.Guarded();
    const int words = std::clamp(unit.NumPix, 0, vrn32::kArrayElements - 2);
    // Only the frames the FIFO buffer really holds: a readout that was not buffered gives none.
    const int inBuffer = words > 0 ? static_cast<int>(held.fifoWords.size() / size_t(words)) : 0;
    // With 5 frames a readout but words for only 3 in the buffer, 3 are unpacked.
    const int frames = std::min<int>(board.ctx.framesPerReadout, inBuffer);
    StoredScratch& scratch = board.Guarded().stored;
    scratch.Allocate();
    float* position = out;
    for (int i = 0; i < frames; ++i) {
        ConvertFrameWords(unit, held.fifoWords.data() + size_t(i) * words, words, scratch.raw.data());
        const int points = ProcessStoredSpectrum(board, unit, scratch);
        std::copy_n(scratch.y.data(), points, position);
        position += points;
    }
    if (sequenceWords && count > 0) {
        const int n = std::min(count, kSequenceWordsOut);
        for (int i = 0; i < n; ++i) sequenceWords[i] = static_cast<int>(held.sequences[i]);
    }
    return frames;
}

}  // namespace vrn32nt
