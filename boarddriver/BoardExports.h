/*
 * Declares the C-linkage entry points through which callers set up the board, take spectra, switch
 * its hardware and use the processing functions. C linkage leaves the argument types out of the
 * exported name, so a caller built against an older argument list can still link and would then
 * pass wrong arguments; signatures and integer widths are part of the contract. Results come back
 * through pointers or as plain integers, and no C++ class crosses the boundary. For the same
 * reason functions cannot be overloaded, and extended forms carry names of their own ending in Ex.
 */
#pragma once
// The VRN_* interface of the board library: the shared names with the other driver's argument lists, and the
// exports only this library has (time-stamped buffers, the acquisition thread, kinetic sampling).
#include <cstdint>

#include "plat/Clock.h"

extern "C" {

int16_t VRN_Init(const char* setupFile, float* x, int* points, int16_t flags, int16_t boardAddress);
int VRN_Convert(float* y, float* temperature, char* status, float* cycle, int* ready, float* x, int* points,
                int reserved);
// Adds a sequence-word array with its count to the arguments of VRN_Convert. No capacity is passed
// for y and x; the calibration unit hands in kArrayElements floats for each. It also passes null
// for the temperature, the unused pointer and the sequence words, with a count of 0, and takes a
// nonzero ready as a delivered spectrum.
int VRN_ConvertEx(float* y, float* temperature, char* unused, float* cycle, int* ready, float* x, int* points,
                  int reserved, int* sequenceWords, int count);
int VRN_UpdateData(float* x, float* y, float* temperature, int* points);
void VRN_ChangeIntTime(float* requested, float* cycle);
void VRN_ResetIntTime(float* requested, float* cycle);
void VRN_GetIntegrateTime(float* time, float* cycle);
// The 16-bit argument ends at 32767. The calibration unit does not come through here but passes
// its float straight to vrn32::SetupAveraging.
void VRN_SetupAveraging(int16_t samples);
void VRN_ResetAverage();
int VRN_GetAvgSamples();
int VRN_GetAvgN();
void VRN_Read8bitMuxADC(float* arrayC, float* boardC, float* tecA, float* opticC);

// The stamp and value arrays each have their own capacity argument, in contrast to
// VRN_GetBufferedSpectra, which receives only a pointer.
int VRN_GetBufferedSpectraAbsolute(plat::FILETIME* since, int frameCapacity, plat::FILETIME* stamps,
                                   int valueCapacity, float* values, int* points, int* newestIndex);
int VRN_GetBufferedSpectra(float* out);
int VRN_GetBufferedSpectraEx(float* out, int* sequenceWords, int count);
int VRN_GetTimeStamp(int* out, int count);
int VRN_Get64BitTimeStamp(plat::FILETIME* out, int count);
int VRN_GetTrigger(int* out, int count);
void VRN_InitLogTime();
void VRN_ChangeReadMode(int mode);
void VRN_SelectHalfFullFlag(int on);
int VRN_GetDriverStatus(int* running);
int VRN_InquaryDriverHardware();
int VRN_GetHWInfo(int* a, int* b, int* c, int* d, int* e);
int VRN_DriverThreadPause();
void VRN_DriverThreadResume();
void VRN_CommThreadIdle();
void VRN_CommThreadResume();
int VRN_StartAcqThread(int unused);
void VRN_EndAcqThread();
int VRN_GetTriggerInput();

// The pointer covers two bytes, so the caller needs a real int16_t variable, not an int behind a
// cast.
void VRN_ChangeTriggerMode(int16_t* mode);
void VRN_GetTriggerMode(int16_t* mode);
void VRN_SetupBurstMode();
int VRN_Retrigger();
int VRN_FreeRunningManual(int on);
int VRN_BufferFifoData(int on);
void VRN_Acqbg();
void VRN_Acqref();
void VRN_Rereference();
void VRN_GetRefBgStatus(int* refMean, int* refDrift, int16_t* refDone, int* bgMean, int* bgDrift, int16_t* bgDone);
void VRN_ChangeOffset(float* counts);
void VRN_SetCCDTemp(float* setPoint, int enable);
void VRN_GetCCDTempCommand(float* setPoint, int* enable);
void VRN_GetCCDTempRange(float* low, float* high);
int VRN_ChangeGain(int on);
void VRN_OpticSwitch(int on);
// The calibration unit waits after this call until the acquisition thread has taken the settings,
// so that its next spectrum is not made with the old ones.
void VRN_OpticSwitch2(int on);
void VRN_LampON();
void VRN_LampOFF();
void VRN_SetControlRegs(int packed);
void VRN_ChangeDetectorMuxSettings(int bits);
// No array size is passed; the calibration unit supplies eight floats and uses only the decode
// value.
void VRN_GetDetectorMuxDecode(float* values, int* decode);
int VRN_ShowMessages(int16_t on);
int VRN_InitPaddle(int port);
int VRN_OutputPaddle(int command);
int VRN_AutoConfigure(int mode);
int VRN_AutoDacBaseline(int mode);
void VRN_ReadData(float* y, float* x, int* points);
void VRN_ChangeCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode, int16_t* refMode,
                            char* refFile, char* binRefFile);
// Takes the same argument order as VRN_ChangeCompensation. The two texts have no length argument,
// so their buffer sizes are an agreement between caller and library.
void VRN_GetCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode, int16_t* refMode,
                         char* refFile, char* binRefFile);
void VRN_OnStoreCopylive(int background, int live);
int16_t VRN_SetShowoffFlag(int on, float* offsetCountsOut);

int VRN_OnCalcSavGolay(int kind, int points, int enable);
int VRN_CalcSavGolayEx(int kind, int points, float* yIn, float* yOut, int count, float xStep);
void VRN_GetSavGolay(int* kind, int* points, int* enable);
int VRN_SetupPeakData(int mode, float level, float percent, float minHeight, float slope, int online);
// The table is untyped, so the compiler cannot check that the caller's layout matches the
// library's.
void VRN_ComputePeakData(void* table, float* y, float* x, float xStep, int count);
int VRN_GetPeakData(float* out);
int VRN_SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate);
void VRN_SetupColorimetry(int16_t enable, int16_t observer, float* refL, float* refA, float* refB);
void VRN_SetupColorimetryEx(int16_t enable, int16_t observer, float* refL, float* refA, float* refB, int illuminant,
                            float illuminantDegK, int16_t criEnable, int16_t criIlluminant, float criDegK,
                            float* spectrum, int count, int computeColor, int computeCri);
void VRN_GetColorimetry(double* record);
void VRN_GetColorimetryEx(double* record, int16_t* colorOn, int16_t* observer, int16_t* criOn,
                          int16_t* criIlluminant, float* criTemperature, float* renderingValues);
void VRN_ChangeXunits(int units, float baseWavenumber);
void VRN_GetXunits(int* units, float* baseWavenumber);
void VRN_LinearizeLive(int16_t mode, float* step, float* stop, float* start, int allTraces);
void VRN_GetLinearizeLive(char* status, float* xincr, float* xstop, float* xinit, int* points);

int VRN_GetInternalArray(int* out, int* countOut, int selector, int* extraOut);
int VRN_LoadInternalArray(int* in, int selector, int* extraIn);
int VRN_GetPixelIndexArray(int16_t* out, int* countOut);
void VRN_LoadPixelIndexArray(int16_t* in);
void VRN_InputPixelData(int* values, int* count);
void VRN_OutputPixelData(int* values, int* count);
// In C++ a string literal does not convert to char*, so the file name must come from a writable
// array.
int VRN_ChangePixelCal(char* file, float* wavelengths, int16_t* pixels, int count, int descending);
void VRN_LoadLinearRef(char* fileName);
void VRN_OnSaveLinNorm(char* fileName);
int VRN_LinearizeResponse(int on);
int VRN_GetUnitInfo(int* serial, int* revision, int* fifoSizeK, int* detectorType, int* numPix);
int VRN_GetFlashVersion();
int VRN_GetPartNumber(char* out);
int VRN_SetPartNumber(char* in);
void VRN_ChangeNoBoard(int on);
void VRN_GetMiscSetupVars(int* bgWaitMsec, int* refWaitMsec);
int VRN_ChangeMiscSetupVars(int bgWaitMsec, int refWaitMsec);
int VRN_GetProbeMode();
int VRN_GetProbeCmndReg();

int VRN_SetKineticMode(const char* fileName, int durationSeconds, int preTriggerMs);
int VRN_StartKineticSampling();
int VRN_EndKineticSampling(int mode);
int VRN_GetKineticStatus(int* limit, int* collected);
}
