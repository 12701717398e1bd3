// Calibration, setup storage, unit identity, units and auto-calibration exports.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "AutoCalThread.h"
#include "AutoCalUnit.h"
#include "ExportSupport.h"
#include "UnitConversion.h"
#include "WavelengthCalibration.h"
#include "vrn32/FlashIdentity.h"
#include "vrn32/LibraryBoardLink.h"
#include "vrn32/SetupFile.h"
#include "vrn32/WorkingArrays.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/AutoConfigure.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AcquisitionStep.h"
#include "vrn32/AmplitudeEquations.h"
#include "vrn32/BoardControls.h"
#include "vrn32/DataFile.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/OnboardSetupImageFlash.h"
#include "vrn32/ReferenceFile.h"

using namespace vrn32;

namespace {

// The number formed by the first run of decimal digits in a text (0 when there is none).
int FirstDigitRun(const char* text) {
    while (*text && (*text < '0' || *text > '9')) ++text;
    // Needs a terminated, non-null text. "A012-7" gives 12: the run ends at the dash and the 7 is
    // not read.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so value is at most INT32_MAX before the next multiplication
        // and the 64-bit sum cannot overflow. A longer number saturates.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

// The setup, then trace 0 of document 0 beside it with the extension "0", written with the companion files
// as one set.
PLAT_EXPORT void VRN_SaveSetupFile(char* fileName) {
    // A null or empty name writes nothing.
    if (!fileName || !*fileName) return;
    UnitState& unit = Unit();
    WriteSetupFile(unit, fileName, [&](plat::SavePlan& plan, const plat::PathParts& landing) {
        // Without a trace 0 there is nothing to write and nothing to say.
        if (std::optional<std::string> text = TraceDataFileText(unit, 0, 0))
            plan.Add(plat::ResolvePath(CompanionPath(landing, "0")), std::move(*text));
    });
}
PLAT_EXPORT int16_t VRN_SaveEESetup(int16_t page) {
    return static_cast<int16_t>(SaveEESetup(Unit(), page, LibraryBoardLink()));
}

PLAT_EXPORT int16_t VRN_LoadEESetup(int16_t page) {
    UnitState& unit = Unit();
    // A setup load brings another layout and compensation: a running auto-calibration ends first.
    StopAutoCalThread(unit);
    // The identity is read before the page is checked, so a call refused for its page has already
    // stopped the auto-calibration and read the flash. A page past the last is refused here,
    // whereas VRN_Init given page 7 loads page 0.
    if (!LoadFlashIdentity(unit, LibraryBoardLink()) || page < 0 || page >= kFlashPages) return 0;
    float poll = 0.0f;
    // The call needs somewhere to put the poll interval; the value is not used here.
    ChangeIntegrationTime(unit, unit.IntegrationTime, &poll);
    if (!LoadFlashSetupPage(unit, page, LibraryBoardLink())) return 0;
    // ApplyCompensation takes the reference file names from the unit, so the files are chosen
    // first. InitDevice keeps the same order.
    ChooseReferenceFiles(unit);
    ApplyCompensation(unit, unit.DegK, unit.Multiplier, unit.CalMode, unit.BgndMode, unit.RefMode,
                      unit.RefFileName.data(), unit.BinRefFileName.data(), IntegrationCounterOf);
    // Cleared before the trigger mode is configured, so frame buffering switched on for the
    // previous setup does not carry over into the loaded one.
    unit.DisplayBufferLoad = unit.DisplayBufferAvg = 0;
    ConfigureAcquisitionMode(unit, unit.TriggerMode);
    RestoreBoardState(unit);
    unit.RearmPending = 1;
    StartMuxConversion(unit);
    if (unit.DetectorFamily == 3) WaitTriggerStatus(unit);
    ReadDetectorTemperature(unit);
    ChangeProgrammableGain(unit, unit.PgaGain);
    ApplyIntegrationTime(unit);
    // The lamp state the captures restore is the one switched on here.
    SwitchLamp(unit, 1);
    return 1;
}

PLAT_EXPORT int VRN_ReadUnitSerNo(char* serial, char* revision, int* fifoSizeK, int* type) {
    return ReadFlashIdentity(Unit(), serial, revision, fifoSizeK, type);
}

PLAT_EXPORT int VRN_GetUnitInfo(int* serial, int* revision, int* fifoSizeK, int* detectorType, int* numPix) {
    const UnitState& unit = Unit();
    // The first digits of the revision text, 0 when it has none. The number is both stored through
    // the pointer and returned, so a return of 0 need not mean failure.
    const int revisionNumber = FirstDigitRun(unit.EPLDRev.data());
    Put(serial, unit.SerialNumberValue);
    Put(revision, revisionNumber);
    Put(fifoSizeK, unit.FifoSizeK);
    Put(detectorType, unit.DetectorFamily);
    Put(numPix, unit.NumPix);
    return revisionNumber;
}

PLAT_EXPORT void VRN_GetHWInfo(int* serial, int* revision, int* fifoSizeK, int* type, int* numPix) {
    // Needs the five pointers and otherwise writes nothing.
    if (!serial || !revision || !fifoSizeK || !type || !numPix) return;
    // Reads the separate Identity copy, while VRN_GetUnitInfo reads the unit's working fields, so
    // the two can disagree once those fields change.
    const UnitIdentityCopy& identity = Unit().Identity;
    *serial = FirstDigitRun(identity.SerialNo.data());
    *revision = FirstDigitRun(identity.EPLDRev.data());
    *fifoSizeK = identity.FifoSizeK;
    *type = identity.DetectorFamily;
    *numPix = identity.NumPix;
}

PLAT_EXPORT int VRN_GetFlashVersion() { return Unit().NewFIFOs; }

PLAT_EXPORT int VRN_GetPartNumber(char* out) {
    if (!out) return 0;
    // The caller's buffer must hold kTextChars + 1 bytes. CopyOut ends the text within that size,
    // cutting it if need be.
    CopyOut(out, kTextChars + 1, Unit().partNumber);
    return 1;
}

PLAT_EXPORT int VRN_SetPartNumber(char* in) {
    if (!in) return 0;
    SetText(Unit().partNumber, in);
    return 1;
}

PLAT_EXPORT int VRN_ChangePixelCal(char* file, float* wavelengths, int16_t* pixels, int count, int descending) {
    const UnitBetweenFrames held;
    // The result is computed before held is destroyed, so the whole calibration change runs under
    // the hold.
    return ChangePixelCalibration(*held, file, wavelengths, pixels, count, descending);
}

PLAT_EXPORT void VRN_ChangeXunits(int units, float baseWavenumber) { ChangeXunits(Unit(), units, baseWavenumber); }

PLAT_EXPORT void VRN_GetXunits(int* units, float* baseWavenumber) {
    Put(units, Unit().Xunits);
    Put(baseWavenumber, Unit().BaseCm1);
}

// The base table is the auto-calibration's layout: it stays while a routine runs.
PLAT_EXPORT int VRN_InitManualWavelengthShift(int /*unused*/) {
    const UnitBetweenFrames held;
    // Returns 0 whether or not the table was set up, so the caller cannot tell from the result
    // that a running routine kept it.
    if (!LayoutHeldByAutoCal(*held)) InitManualWavelengthShift(*held);
    return 0;
}

PLAT_EXPORT float VRN_ShiftWavelengthCal(float shift, int enable) {
    const UnitBetweenFrames held;
    // As in VRN_ChangePixelCal, the hold outlasts the call that produces the result.
    return ShiftWavelengthCal(*held, shift, enable);
}

PLAT_EXPORT void VRN_GetWavelengthShift(float* shift, int* enable) {
    const UnitBetweenFrames held;
    // Shift and enable flag are read under one hold, so they form a matching pair.
    Put(shift, held->wtc_ShiftNm);
    Put(enable, held->wtc_Enable);
}

// The second argument, declared as a float pointer in the catalogue, is the comment text the headers carry.
PLAT_EXPORT void VRN_SaveDataFile(char* file, float* comment, int header1, int header2, int columns) {
    if (!file) return;
    // Cleared so that the code handed to ReportUnsavedDataFile comes from this write and not from
    // an earlier failure elsewhere.
    errno = 0;
    if (!WriteDocumentDataFile(Unit(), file, header1, header2, columns, reinterpret_cast<const char*>(comment)))
        ReportUnsavedDataFile("VRN_SaveDataFile", file, errno);
}

PLAT_EXPORT int VRN_AutoConfigure(int mode) { return StartAutoConfigure(Unit(), mode); }
PLAT_EXPORT int VRN_AutoDacBaseline(int mode) { return StartAutoDacBaseline(Unit(), mode); }

// The auto-calibration worker reads them.
PLAT_EXPORT void VRN_GetCalSourceSettings(int* warmupMsec, float* startIntTime) {
    const UnitBetweenFrames held;
    Put(warmupMsec, held->wtc_WarmupMsec);
    Put(startIntTime, held->wtc_StartIntTime);
}

PLAT_EXPORT int VRN_ChangeCalSourceSettings(int warmupMsec, float startIntTime) {
    const UnitBetweenFrames held;
    // Both settings change under one hold, so the worker does not meet a new warm-up time with the
    // old start time. The values are stored as given, and the return value just echoes the first.
    held->wtc_WarmupMsec = warmupMsec;
    held->wtc_StartIntTime = startIntTime;
    return warmupMsec;
}

PLAT_EXPORT void VRN_GetMiscSetupVars(int* bgWaitMsec, int* refWaitMsec) {
    Put(bgWaitMsec, Unit().m_BgWaitMsec);
    Put(refWaitMsec, Unit().m_RefWaitMsec);
}

PLAT_EXPORT int VRN_ChangeMiscSetupVars(int bgWaitMsec, int refWaitMsec) {
    // Takes effect at once for both waits. The return value repeats bgWaitMsec and says nothing
    // about refWaitMsec.
    Unit().m_BgWaitMsec = bgWaitMsec;
    Unit().m_RefWaitMsec = refWaitMsec;
    return bgWaitMsec;
}

PLAT_EXPORT int VRN_GetDetectorID() { return Unit().XdetTyp; }

PLAT_EXPORT void VRN_GetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                   int* oddMode, char* oddName) {
    GetAmplitudeEquations(Unit(), evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}

PLAT_EXPORT void VRN_SetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs,
                                   int* oddMode, char* oddName) {
    SetAmplitudeEquations(Unit(), evenCoeffs, evenMode, evenName, oddCoeffs, oddMode, oddName);
}
