// Exports of calibration settings, amplitude calibration, the manual wavelength shift and setup storage:
// thin, over the unit state and the shared writers.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "BoardFlash.h"
#include "BoardSetupKeys.h"
#include "BoardState.h"
#include "DeviceBringUp.h"
#include "ExportOutputs.h"
#include "WavelengthCalibration.h"
#include "vrn32/AmplitudeEquations.h"
#include "vrn32/DataFile.h"
#include "vrn32/SetupForms.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;
using vrn32nt::DeviceLock;

using vrn32::UnitState;

BOARD_EXPORT int VRN_InitManualWavelengthShift(int /*unused*/) {
    std::lock_guard lock(DeviceLock());
    vrn32::InitManualWavelengthShift(vrn32::Unit());
    return 0;
}

BOARD_EXPORT float VRN_ShiftWavelengthCal(float shift, int enable) {
    std::lock_guard lock(DeviceLock());
    return vrn32::ShiftWavelengthCal(vrn32::Unit(), shift, enable);
}

BOARD_EXPORT void VRN_GetWavelengthShift(float* shift, int* enable) {
    std::lock_guard lock(DeviceLock());
    Put(shift, vrn32::Unit().wtc_ShiftNm);
    Put(enable, vrn32::Unit().wtc_Enable);
}

// The auto-calibration thread reads them.
BOARD_EXPORT void VRN_GetCalSourceSettings(int* warmupMsec, float* startIntTime) {
    std::lock_guard lock(DeviceLock());
    Put(warmupMsec, vrn32::Unit().wtc_WarmupMsec);
    Put(startIntTime, vrn32::Unit().wtc_StartIntTime);
}

BOARD_EXPORT int VRN_ChangeCalSourceSettings(int warmupMsec, float startIntTime) {
    std::lock_guard lock(DeviceLock());
    vrn32::Unit().wtc_WarmupMsec = warmupMsec;
    vrn32::Unit().wtc_StartIntTime = startIntTime;
    return warmupMsec;
}

BOARD_EXPORT int VRN_GetDetectorID() {
    return vrn32::Unit().XdetTyp;
}

BOARD_EXPORT void VRN_GetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                    int* oddMode, char* oddName) {
    vrn32::GetAmplitudeEquations(vrn32::Unit(), evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}

BOARD_EXPORT void VRN_SetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                    int* oddMode, char* oddName) {
    // The acquisition thread's processing reads the equations.
    std::lock_guard lock(DeviceLock());
    vrn32::SetAmplitudeEquations(vrn32::Unit(), evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}

// The setup with this library's keys, the ones its setup load reads back; then trace 0 beside it as ".0".
BOARD_EXPORT void VRN_SaveSetupFile(char* fileName) {
    if (!fileName || !*fileName) return;
    UnitState& unit = vrn32::Unit();
    {
        // The acquisition thread's processing writes what the setup records.
        std::lock_guard lock(DeviceLock());
        vrn32::WriteSetupFile(unit, fileName, vrn32nt::BoardSetupKeys());
    }
    std::string traceFile = fileName;
    const size_t slash = traceFile.find_last_of("/\\");
    const size_t dot = traceFile.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) traceFile.resize(dot);
    traceFile += ".0";
    std::lock_guard lock(DeviceLock());
    vrn32::WriteTraceDataFile(unit, traceFile.c_str(), 0, 0);
}

BOARD_EXPORT int16_t VRN_SaveEESetup(int16_t page) {
    return static_cast<int16_t>(vrn32nt::SaveEESetup(vrn32nt::Board(), vrn32::Unit(), page));
}

// A page taken from the flash is applied to the board as VRN_Init applies a setup.
BOARD_EXPORT int16_t VRN_LoadEESetup(int16_t page) {
    vrn32nt::BoardState& board = vrn32nt::Board();
    vrn32::UnitState& unit = vrn32::Unit();
    if (!vrn32nt::LoadEESetup(board, unit, page)) return 0;
    vrn32nt::ApplySetupToBoard(board, unit, nullptr, nullptr);
    return 1;
}

// The second argument is no comment text: the headers get an empty comment.
BOARD_EXPORT void VRN_SaveDataFile(char* file, float* /*p2*/, int header1, int header2, int columns) {
    if (!file) return;
    std::lock_guard lock(DeviceLock());
    vrn32::WriteDocumentDataFile(vrn32::Unit(), file, header1, header2, columns, "");
}
