/*
 * Declares C entry points that all act on the shared state of one unit, so what a call does
 * depends on the calls before it. VRN_Init brings the unit up from a setup, VRN_Retrigger arms it,
 * and repeated VRN_Convert steps, made directly or by the timer, deliver processed spectra.
 * Captures and automatic adjustments need those steps too, as they move forward when results
 * complete. Callers look functions up by name and cast them to their own pointer types, so a
 * changed parameter list still compiles and breaks at run time.
 */
#pragma once
// The VRN_* interface of the driver library: what a program that binds a driver copy by name may call.
// Plain C functions; no export takes a device handle, one loaded copy serves one unit.
#include <cstdint>

extern "C" {

// Start-up, acquisition and timing.
int16_t VRN_Init(const char* setupFile, float* xOut, int* countOut, int16_t page, int16_t boardAddress);
// Takes one step and sets ready to 1 only when a result is complete: with averaging over 4, the
// first three samples report 0 and the fourth 1. pollOut gives the seconds to let pass before the
// next step, and temperatureOut may be null.
int16_t VRN_Convert(float* yOut, float* temperatureOut, char* status, float* pollOut, int* ready, float* xOut, int* countOut, int16_t noWait);
int VRN_32Timer(void* window, unsigned message, int wParam, int lParam);
// The timer steps the acquisition from window messages, so the enabling thread must keep pumping
// them; VRN_UpdateData then reads the stored trace.
int VRN_TimerEnable(int16_t enable, int unused1, int unused2);
void VRN_ChangeTriggerMode(int16_t* mode);
void VRN_GetTriggerMode(int16_t* mode);
void VRN_SetupBurstMode();
// bytes is the size of out, which takes packed float traces: 3 scans of 64 points need 3 * 64 * 4
// = 768 bytes, and scan k starts at float k * points. Returns the scans delivered.
int16_t VRN_TriggerBurst(void* out, int bytes, int16_t scans, int* scansDone, int* points);
// In an internally timed mode that is not free-running, call this again after each ready result,
// otherwise the next VRN_Convert finds no frame and reports ready 0. One call covers a whole
// average, not one frame.
int VRN_Retrigger();
int VRN_FreeRunningManual(int flag);
void VRN_ChangeIntTime(float* requested, float* pollOut);
void VRN_ResetIntTime(float* requested, float* pollOut);
void VRN_GetIntegrateTime(float* time, float* pollInterval);
void VRN_ReadData(float* y, float* x, int* points);
int VRN_UpdateData(float* x, float* y, float* temperature, int* points);
void VRN_GetNumPtsLive(int* points);
int16_t VRN_SetupDualbeam(int flag);
void VRN_GetDualbeamMode(int16_t* mode);
void VRN_InputPixelData(int* values, int* count);
void VRN_OutputPixelData(int* values, int* count);
int VRN_BufferFifoData(int flag);
int VRN_AvgBufferFifoData(int flag);
int VRN_GetBufferedSpectra(float* out);
intptr_t VRN_StartUSBThread();
void VRN_EndUSBThread();
int VRN_USB_Get_PDA_Data_AUTO();
void VRN_ChangeNoBoard(int flag);
void VRN_ChangeBoardAddr(int16_t* address, float* pollOut);
void VRN_GetBoardAddr(int16_t* address);
// Bound by the decorated name "_VRN_SA_ResetBoard@0".
void VRN_SA_ResetBoard_stdcall_0();
int VRN_SetNidaqDeviceNumber(int device);
int VRN_CheckMemory();

// Background, reference, compensation, working arrays.
void VRN_Rereference();
// Starts a capture that later VRN_Convert steps finish: two ready results pass for settling and
// the third is stored, so the stored flag in VRN_GetRefBgStatus stays 0 until then. VRN_Acqref
// works the same way.
void VRN_Acqbg();
void VRN_Acqref();
void VRN_GetRefBgStatus(float* refMean, float* refDeltaMean, int16_t* refStored, float* bgMean, float* bgDeltaMean, int16_t* bgStored);
void VRN_ChangeCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode, int16_t* refMode, char* refFile, char* binRefFile);
void VRN_GetCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode, int16_t* refMode, char* refFile, char* binRefFile);
void VRN_OnStoreCopylive(int background, int live);
void VRN_OnDFStoreCopylive(int, int, int, int, int, int);
int16_t VRN_SetShowoffFlag(int flag, float* offsetCountsOut);
void VRN_ChangeOffset(float* counts);
// The step, the last and the first x of the even grid travel as pointers to floats.
void VRN_LinearizeLive(int16_t mode, float* step, float* stop, float* start, int allTraces);
void VRN_GetLinearizeLive(char* status, float* xincr, float* xstop, float* xinit, int* points);
void VRN_LinearizeResponse(int flag);
void VRN_LoadLinearRef(char* fileName);
void VRN_OnSaveLinNorm(char* fileName);
// The int buffers carry 32-bit values bit for bit, so float arrays must be reinterpreted, not
// converted.
int VRN_GetInternalArray(int* out, int* countOut, int selector, int* extraOut);
int VRN_LoadInternalArray(int* in, int selector, int* extraIn);
int VRN_GetPixelIndexArray(int16_t* out, int* countOut);
void VRN_LoadPixelIndexArray(int16_t* in);

// Averaging, smoothing, peaks, colour.
void VRN_SetupAveraging(int16_t samples);
// Drops a partly filled average. Call it before changing the sample count and again after the
// first step of a new scan, so that frames of a stopped scan do not count towards the new average.
void VRN_ResetAverage();
int VRN_GetAvgSamples();
int VRN_GetAvgN();
int VRN_OnCalcSavGolay(int kind, int points, int enable);
int VRN_CalcSavGolayEx(int kind, int points, float* yIn, float* yOut, int count, float xStep);
void VRN_GetSavGolay(int* kind, int* points, int* enable);
int VRN_SetupPeakData(int mode, float a, float b, float threshold, float d, int online);
// Callers pass the x values and the x step (-1 for an axis that is not uniform) with the spectrum.
void VRN_ComputePeakData(void* tableOut, float* y, float* x, float xStep, int count);
int VRN_GetPeakData(float* out);
int VRN_GetPeakDataArray(float* out);
int VRN_SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate);
void VRN_SetupColorimetry(int16_t enable, int16_t observer, float* refL, float* refA, float* refB);
void VRN_SetupColorimetryEx(int16_t enable, int16_t observer, float* refL, float* refA, float* refB, int illuminant, float illuminantDegK, int16_t criEnable, int16_t criIlluminant, float criDegK, float* spectrum, int count, int computeColor, int computeCri);
void VRN_GetColorimetry(double* record);
void VRN_GetColorimetryEx(double* record, int16_t* colorOn, int16_t* observer, int16_t* criOn, int16_t* criIlluminant, float* criTemperature, float* renderingValues);

// Calibration, setup storage, identity, units, auto-calibration.
void VRN_SaveSetupFile(char* fileName);
// Returns 1 when the page is stored and 0 when the flash fails. A page whose programming failed no
// longer loads, even if it was good before. Page 1000 erases the whole flash once the user
// confirms.
int16_t VRN_SaveEESetup(int16_t page);
// Returns 1 when loaded; on 0 the settings in force stay. A load switches the lamp on even if the
// page was stored with it off.
int16_t VRN_LoadEESetup(int16_t page);
int VRN_ReadUnitSerNo(char* serial, char* revision, int* fifoSizeK, int* type);
int VRN_GetUnitInfo(int* serial, int* revision, int* fifoSizeK, int* detectorType, int* numPix);
void VRN_GetHWInfo(int* serial, int* revision, int* fifoSizeK, int* type, int* numPix);
int VRN_GetFlashVersion();
int VRN_GetPartNumber(char* out);
int VRN_SetPartNumber(char* in);
int VRN_ChangePixelCal(char* file, float* wavelengths, int16_t* pixels, int count, int descending);
void VRN_ChangeXunits(int units, float baseWavenumber);
void VRN_GetXunits(int* units, float* baseWavenumber);
int VRN_InitManualWavelengthShift(int unused);
float VRN_ShiftWavelengthCal(float shift, int enable);
void VRN_GetWavelengthShift(float* shift, int* enable);
void VRN_SaveDataFile(char* file, float* p2, int header1, int header2, int columns);
// Mode 3 starts a run; mode 2 returns 1 while it goes on and 0 once it has ended. Step VRN_Convert
// to a ready result between polls, or the run gets no new spectrum to work on.
int VRN_AutoConfigure(int mode);
// Mode 1 starts and mode 2 polls, with ready results in between. The run ends with the lamp on, so
// switch it off before measuring the dark level.
int VRN_AutoDacBaseline(int mode);
int VRN_CalSource(float* mean, float* min, float* max, int* correction, int* shift);
int VRN_CalSourceRESERVED(float* mean, float* min, float* max, int* correction, int* shift, int initialise);
int VRN_ComputeAutoCal(float* spectrum, int count);
void VRN_GetCalSourceSettings(int* warmupMsec, float* startIntTime);
int VRN_ChangeCalSourceSettings(int warmupMsec, float startIntTime);
void VRN_GetMiscSetupVars(int* bgWaitMsec, int* refWaitMsec);
int VRN_ChangeMiscSetupVars(int bgWaitMsec, int refWaitMsec);
void VRN_SetAutoCalConfig(int* btyp, float* bth, float* bpct, float* pkth, float* dydx, float* nzp, int* epix, int* mode);
void VRN_GetAutoCalConfig(int* btyp, float* bth, float* bpct, float* pkth, float* dydx, float* nzp, int* epix, float* nm10, float* pk10, int* mode);
void VRN_GetAutoCalResults(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*);
void VRN_GetAutoCalSettings(int*, float*, float*, int*, int*, int*, int*, int*);
void VRN_SetAutoCalSettings(int*, float*, float*, int*, int*);
int VRN_GetDetectorID();
void VRN_GetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs, int* oddMode, char* oddName);
void VRN_SetAmpCalVars(double* evenCoeffs, int* evenMode, char* evenName, double* oddCoeffs, int* oddMode, char* oddName);
int VRN_CalSourceThreaded();
int VRN_CalSourceThreadedRESERVED(int reserved);
int VRN_CalSourceThreadStatus(float* out1, float* out2, float* out3, float* out4, float* out5, int* code);
int VRN_InitCalSourceThreaded(int mode);
int VRN_EndCalSourceThread();

// Hardware controls and accessories.
void VRN_LampON();
void VRN_LampOFF();
void VRN_OpticSwitch(int flag);
// Bit 0x02 of the probe command register is clear for on and set for off, even on units that get
// no command. The Lamp2ActvLo setting inverts the level sent, not this bit.
void VRN_OpticSwitch2(int flag);
// Flag 0 silences the capture prompts once a setup is loaded, which lets VRN_Rereference run
// unattended.
int VRN_ShowMessages(int16_t flag);
int VRN_ChangeGain(int flag);
int VRN_ChangeProgrammableGain(float gain);
int VRN_GetProgrammableGain(float* gain);
int VRN_SetDacCounts(int counts);
int VRN_GetControlRegs(int unused);
void VRN_SetControlRegs(int packed);
void VRN_ChangeDetectorMuxSettings(int bits);
void VRN_GetDetectorMuxDecode(float* values, int* decode);
int VRN_GetTriggerInput();
void VRN_SetCCDTemp(float* setPoint, int enable);
void VRN_GetCCDTempCommand(float* setPoint, int* enable);
// The set points the unit's cooler can hold (degrees Celsius; infinite where the unit sets no limit).
void VRN_GetCCDTempRange(float* low, float* high);
void VRN_ReadMuxAll(float* array, float* board, float* teca, float* ext, float* vref, int cached);
void VRN_Read8bitMuxADC(float* array, float* board, float* r2, float* r3);
int VRN_GetMiscFlags(int* a, int* b, int* c, int* d, int* e, int* f, int* g, int* h);
void VRN_VRefEnable(int flag);
int VRN_GetVRefEn();
int VRN_ProbeReference(int flag);
int VRN_Ref_ON();
int VRN_Ref_OFF();
int VRN_EnableProbeRef(int flag);
int VRN_ProbeLamp1(int flag);
int VRN_ProbeLamp2(int flag);
int VRN_ProbeCalsource(int flag);
void VRN_ChangeProbeMode(int mode);
int VRN_GetProbeMode();
int VRN_GetProbeCmndReg();
void VRN_ProbeExtSource(int flag);
void VRN_ProbeExtSource_ON();
void VRN_ProbeExtSource_OFF();
int VRN_InitPaddle(int port);
int VRN_OutputPaddle(int value);
// The fraction is dropped toward zero: -126.7 reaches the fan controller as -126.
int VRN_Set_FanCtl_Toti(float temperature);
int VRN_Set_FanCtl_Thyst(float hysteresis);
int VRN_Set_FanCtl_Config(int configuration);
// Forces the fan on through its thresholds, on-temperature -126 and hysteresis -127, and
// VRN_Set_FanSwitch_OFF uses 127 and 126. Both overwrite the values set earlier, which must be
// sent again to return to temperature control.
int VRN_Set_FanSwitch_ON();
int VRN_Set_FanSwitch_OFF();
void VRN_AreaBinning(int flag);
int VRN_GetAreaBinning();
void VRN_AreaBinAllRows(int flag);
int VRN_GetAreaBinAllRows();
void VRN_AreaClamp(int flag);
int VRN_GetAreaClamp();
int VRN_USB2_IsHiSpeed();
int VRN_USB2_SkipPacket();
int VRN_USB2_ModeCtl(int16_t mode);
int VRN_USB2_GetCounters(int* out);
int VRN_USB2_EndThread();
int VRN_SetBufferSize(int frames);
int VRN_USB2_WriteBootFlash(void* image);
int VRN_USB2_ReadBootFlash(void* buffer);
int VRN_EthernetBenchmark(int16_t n);

}  // extern "C"
