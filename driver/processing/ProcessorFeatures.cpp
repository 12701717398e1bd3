/*
 * Asks the processor once for AVX2 and FMA and keeps the answer; other architectures report false.
 */
#include "ProcessorFeatures.h"

namespace vrn32 {

bool HasAvx2Fma() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

}  // namespace vrn32
