#pragma once
// A sliding weighted window over float data: the inner loop of the Savitzky-Golay filters, with the
// processor's wide vector instructions where it has them.

namespace vrn32 {

// out[i] = (sum over t = 0..width-1 of kernel[t] * in[i + t]) / divisor for i = 0..count-1, each sum taken
// in float from t = 0 upwards; no division when divisor is 0. in holds count + width - 1 values; out must
// not overlap in.
void ConvolveWindow(const float* kernel, int width, const float* in, float* out, int count, float divisor);

// The same with the portable loop whatever the processor has, for comparing the two.
void ConvolveWindowPortable(const float* kernel, int width, const float* in, float* out, int count,
                            float divisor);

}  // namespace vrn32
