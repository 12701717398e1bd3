#pragma once
// The per-frame processing pipeline: one raw frame (or the data already held) becomes the live trace of the
// current document.
#include "vrn32/UnitState.h"

namespace vrn32 {

// processStored 0: a new frame is in RawFrame; 1: reprocess the data already held. xOut, yOut (at least the
// trace's point count) and countOut may each be null.
void ProcessSpectrum(UnitState& unit, float* xOut, float* yOut, int* countOut, int processStored);

// Reverses the raw frame in place: segment by segment, or the whole frame on detectors that read out so.
void ReverseSegments(UnitState& unit);

// scale x the sum over y[first..last] of the step at i times y[i] (float): xStep on an even axis (xStep > 0),
// else half the way between the neighbours of x[i] on the count points of x (the step inside at its ends).
// first..last must lie inside y and x.
float AreaUnderBand(const float* y, const float* x, int count, float xStep, int first, int last, float scale);
// The same sum without scale; the second argument is not used.
float BandSum(const float* y, float unused, float xStep, int first, int last);

// Boxcar of `width` points in place; the h-1 points at the start and the h at the end (h = ceil(width/2))
// become 0.
void BoxcarSmooth(float* y, int count, int width);
// The fixed 9-point smoothing in place; the first and last four points keep their values.
void NinePointSmooth(float* y, int count);

// Trace arithmetic of the document: operands from traces ndx1 and ndx2 into trace ndx3 by MathOper.
void ApplyTraceMath(UnitState& unit, DocumentRecord& doc);
// Maximum into trace 2 and minimum into trace 3 of trace `source` over count points; true when any changed.
bool ApplyMinMaxHold(DocumentRecord& doc, int source, int count);

}  // namespace vrn32
