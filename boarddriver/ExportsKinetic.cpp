// Thin exports of kinetic sampling.
#include "BoardExports.h"
#include "KineticSampling.h"

// Runs a series on the state from Board(): set the mode, start, poll the status, then end.
#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

BOARD_EXPORT int VRN_SetKineticMode(const char* fileName, int durationSeconds, int preTriggerMs) {
    return vrn32nt::SetKineticMode(vrn32nt::Board(), fileName, durationSeconds, preTriggerMs);
}

BOARD_EXPORT int VRN_StartKineticSampling() {
    return vrn32nt::StartKineticSampling(vrn32nt::Board());
}

// Mode 1 asks for the file and mode 2 drops the series; otherwise only a full window is saved.
BOARD_EXPORT int VRN_EndKineticSampling(int mode) {
    return vrn32nt::EndKineticSampling(vrn32nt::Board(), mode);
}

BOARD_EXPORT int VRN_GetKineticStatus(int* limit, int* collected) {
    return vrn32nt::GetKineticStatus(vrn32nt::Board(), limit, collected);
}
