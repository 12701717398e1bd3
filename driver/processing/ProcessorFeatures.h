#pragma once
// What the processor offers beyond the baseline instruction set: the hot loops of the processing have a
// version for the wide vector instructions and choose it at run time, keeping the portable one otherwise.

namespace vrn32 {

// AVX2 with fused multiply-add, and the operating system saving the wide registers.
bool HasAvx2Fma();

}  // namespace vrn32
