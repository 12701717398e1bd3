#pragma once
// A unit with its arrays allocated and a simple one-segment layout: pixels 1..n in processing order 0..n-1 on
// a linear wavelength table.
#include <gtest/gtest.h>

#include <memory>

#include "vrn32/UnitState.h"

namespace vrn32::testing {

inline std::unique_ptr<UnitState> MakeUnit(int pixels, float firstNm = 400.0f, float stepNm = 0.5f) {
    auto unit = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*unit), 1);
    UnitState& u = *unit;
    u.NumPix = pixels;
    u.Pix11 = 1;
    u.Pix12 = pixels;
    u.Pix21 = u.Pix31 = pixels + 1;
    u.Pix22 = u.Pix32 = pixels;
    u.iIndx1 = -1;
    u.iIndx2 = u.iIndx3 = pixels - u.Pix21;
    u.NumPtsUsed = u.NumPtsLive = pixels;
    for (int i = 0; i < pixels; ++i) {
        u.Arrays.PixelIndexArray[i] = static_cast<int16_t>(i + 1);
        u.Arrays.WavelengthTable[i] = firstNm + stepNm * i;
        u.Arrays.BaseWavelengthTable[i] = u.Arrays.WavelengthTable[i];
    }
    u.DarkGroup1 = {1, 2, 3, 4};
    u.DarkGroup2 = {pixels - 1, pixels - 2, pixels - 3, pixels};
    u.LiveFlag = 1;
    u.AvgSamples = 1.0f;
    u.AvgN = 2.0f;
    u.NoCompFlag = 1;
    u.NocompensationFlag = 1;
    u.Documents[0]->Traces[0].Points = pixels;
    return unit;
}

// Pixel p of the raw frame (1-based) gets value(p).
template <typename F>
void FillFrame(UnitState& unit, F value) {
    for (int p = 1; p <= unit.NumPix; ++p) unit.Arrays.RawFrame[p] = static_cast<float>(value(p));
}

inline float* TraceY(UnitState& unit, int t) {
    return unit.Documents[unit.CurrentDocument]->Traces[t].y.get();
}
inline float* TraceX(UnitState& unit, int t) {
    return unit.Documents[unit.CurrentDocument]->Traces[t].x.get();
}

}  // namespace vrn32::testing
