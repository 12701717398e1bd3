// Exports of calibration settings, amplitude calibration, the manual wavelength shift and setup storage:
// thin, over the unit state and the shared writers.
#include <algorithm>
#include <array>
#include <cerrno>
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
#include "vrn32/AutoCalHold.h"
#include "vrn32/DataFile.h"
#include "vrn32/SetupForms.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;

using vrn32::UnitState;

// The base table is the auto-calibration's layout: it stays while a routine runs.
BOARD_EXPORT int VRN_InitManualWavelengthShift(int /*unused*/) {
    vrn32nt::LockedUnit unit;
    if (!vrn32::LayoutHeldByAutoCal(*unit)) vrn32::InitManualWavelengthShift(*unit);
    return 0;
}

BOARD_EXPORT float VRN_ShiftWavelengthCal(float shift, int enable) {
    vrn32nt::LockedUnit unit;
    return vrn32::ShiftWavelengthCal(*unit, shift, enable);
}

BOARD_EXPORT void VRN_GetWavelengthShift(float* shift, int* enable) {
    vrn32nt::LockedUnit unit;
    Put(shift, unit->wtc_ShiftNm);
    Put(enable, unit->wtc_Enable);
}

// The auto-calibration thread reads them.
BOARD_EXPORT void VRN_GetCalSourceSettings(int* warmupMsec, float* startIntTime) {
    vrn32nt::LockedUnit unit;
    Put(warmupMsec, unit->wtc_WarmupMsec);
    Put(startIntTime, unit->wtc_StartIntTime);
}

BOARD_EXPORT int VRN_ChangeCalSourceSettings(int warmupMsec, float startIntTime) {
    vrn32nt::LockedUnit unit;
    unit->wtc_WarmupMsec = warmupMsec;
    unit->wtc_StartIntTime = startIntTime;
    return warmupMsec;
}

BOARD_EXPORT int VRN_GetDetectorID() {
    return vrn32nt::LockedUnit()->XdetTyp;
}

BOARD_EXPORT void VRN_GetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                    int* oddMode, char* oddName) {
    vrn32nt::LockedUnit unit;
    vrn32::GetAmplitudeEquations(*unit, evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}

BOARD_EXPORT void VRN_SetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                    int* oddMode, char* oddName) {
    // The acquisition thread's processing reads the equations.
    vrn32nt::LockedUnit unit;
    vrn32::SetAmplitudeEquations(*unit, evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}

// The setup with this library's keys, the ones its setup load reads back; then trace 0 beside it as ".0",
// written with the companion files as one set.
BOARD_EXPORT void VRN_SaveSetupFile(char* fileName) {
    if (!fileName || !*fileName) return;
    // The acquisition thread's processing writes what the setup records.
    vrn32nt::LockedUnit unit;
    vrn32::SetupFileLayout layout;
    layout.alsoWrite = [&](plat::SavePlan& plan, const plat::PathParts& landing) {
        if (std::optional<std::string> text = vrn32::TraceDataFileText(*unit, 0, 0))
            plan.Add(plat::ResolvePath(vrn32::CompanionPath(landing, "0")), std::move(*text));
    };
    vrn32::WriteSetupFile(*unit, fileName, vrn32nt::BoardSetupKeys(), layout);
}

BOARD_EXPORT int16_t VRN_SaveEESetup(int16_t page) {
    // Not under the device lock: the write stops the acquisition thread, which takes it.
    return static_cast<int16_t>(vrn32nt::SaveEESetup(vrn32nt::Board(), page));
}

// A page taken from the flash is applied to the board as VRN_Init applies a setup.
BOARD_EXPORT int16_t VRN_LoadEESetup(int16_t page) {
    vrn32nt::BoardState& board = vrn32nt::Board();
    vrn32nt::StopAutoCal();
    // A setup load, as VRN_Init's: under the device lock, with the acquisition thread held off the frames.
    vrn32nt::LockedUnit unit;
    vrn32nt::SetupLoadHold hold(board);
    if (!vrn32nt::LoadEESetup(board, *unit, page)) return 0;
    vrn32nt::ApplySetupToBoard(board, *unit, nullptr, nullptr);
    return 1;
}

// The second argument is no comment text: the headers get an empty comment.
BOARD_EXPORT void VRN_SaveDataFile(char* file, float* /*p2*/, int header1, int header2, int columns) {
    if (!file) return;
    errno = 0;
    int written = 0;
    {
        vrn32nt::LockedUnit unit;
        written = vrn32::WriteDocumentDataFile(*unit, file, header1, header2, columns, "");
    }
    // Said with the device lock let go.
    if (!written) vrn32::ReportUnsavedDataFile("VRN_SaveDataFile", file, errno);
}
