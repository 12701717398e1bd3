// Start-up, acquisition and timing exports.
#include <algorithm>

#include "AutoCalThread.h"
#include "AutoCalUnit.h"
#include "CalibrationLayout.h"
#include "Compensation.h"
#include "ExportSupport.h"
#include "ProcessingPipeline.h"
#include "WavelengthCalibration.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AcquisitionStep.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/BoardReset.h"
#include "vrn32/BurstAcquisition.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/DeviceBringUp.h"
#include "vrn32/GraphPageTexts.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/TimerWindow.h"
#include "vrn32/TriggerModes.h"

using namespace vrn32;

namespace {
constexpr int kBurstTriggerMode = 8;
}  // namespace

// A negative page skips the onboard setup and loads the setup file. The result is 1 for an onboard
// page, 0 for a setup file, 2 when that file leaves another serial number than the flash gave, and
// -1 when the flash identity could not be read. An address out of range gives -2; a damaged or
// unloadable setup file, or a card that was asked for and not found, gives -3.
PLAT_EXPORT int16_t VRN_Init(const char* setupFile, float* xOut, int* countOut, int16_t page,
                             int16_t boardAddress) {
    // A setup load brings another layout and compensation: a running auto-calibration ends first.
    StopAutoCalThread(Unit());
    // The auto-calibration has ended by now even if InitDevice refuses the address.
    return InitDevice(Unit(), setupFile, xOut, countOut, page, boardAddress);
}

PLAT_EXPORT int16_t VRN_Convert(float* yOut, float* temperatureOut, char* status, float* pollOut, int* ready,
                                float* xOut, int* countOut, int16_t noWait) {
    return ConvertStep(Unit(), yOut, temperatureOut, status, pollOut, ready, xOut, countOut, noWait);
}

PLAT_EXPORT int VRN_32Timer(void* window, unsigned message, int wParam, int lParam) {
    return static_cast<int>(TimerWindowProc(static_cast<plat::HWND>(window), message,
                                            static_cast<plat::WPARAM>(wParam),
                                            static_cast<plat::LPARAM>(lParam)));
}

PLAT_EXPORT int VRN_TimerEnable(int16_t enable, int /*unused1*/, int /*unused2*/) {
    return EnableAcquisitionTimer(Unit(), enable);
}

PLAT_EXPORT void VRN_ChangeTriggerMode(int16_t* mode) {
    // A null pointer leaves the mode as it is.
    if (mode) ConfigureAcquisitionMode(Unit(), *mode);
}

PLAT_EXPORT void VRN_GetTriggerMode(int16_t* mode) {
    Put(mode, Unit().TriggerMode);
}

PLAT_EXPORT void VRN_SetupBurstMode() {
    UnitState& unit = Unit();
    // The rearm is requested only on a change into burst mode, so the old mode is compared before
    // ConfigureAcquisitionMode gets the new one.
    if (unit.TriggerMode != kBurstTriggerMode) unit.RearmPending = 1;
    ConfigureAcquisitionMode(unit, kBurstTriggerMode);
}

PLAT_EXPORT int16_t VRN_TriggerBurst(void* out, int bytes, int16_t scans, int* scansDone, int* points) {
    return static_cast<int16_t>(TriggerBurst(Unit(), out, bytes, scans, scansDone, points));
}

PLAT_EXPORT int VRN_Retrigger() {
    return Retrigger(Unit());
}

PLAT_EXPORT int VRN_FreeRunningManual(int flag) {
    UnitState& unit = Unit();
    unit.FreeRunning = flag;
    // Leaving free running also ends the automatic sweep; entering it does not start one.
    if (flag == 0) unit.AutoSweep = 0;
    return flag;
}

// The auto-calibration worker sets the time for its frames and gives the unit's back.
PLAT_EXPORT void VRN_ChangeIntTime(float* requested, float* pollOut) {
    // The object lives until the function returns, so the whole change happens under the hold. An
    // unnamed temporary would be gone before the next line.
    const UnitBetweenFrames held;
    if (requested && pollOut) ChangeIntegrationTime(*held, *requested, pollOut);
}

PLAT_EXPORT void VRN_ResetIntTime(float* requested, float* pollOut) {
    const UnitBetweenFrames held;
    if (requested && pollOut) ResetIntegrationTime(*held, *requested, pollOut);
}

PLAT_EXPORT void VRN_GetIntegrateTime(float* time, float* pollInterval) {
    const UnitBetweenFrames held;
    // Both values are read under one hold and so belong to the same setting, not to one from
    // before and one from after a change by the worker.
    Put(time, held->IntegrationTime);
    Put(pollInterval, held->PollInterval);
}

// The raw data held (loaded with VRN_LoadInternalArray while NoBoard is on) processed as one scan.
PLAT_EXPORT void VRN_ReadData(float* y, float* x, int* points) {
    ProcessSpectrum(Unit(), x, y, points, 0);
    UpdateDataFields(Unit(), Unit().CurrentDocument, 0);
}

PLAT_EXPORT int VRN_UpdateData(float* x, float* y, float* temperature, int* points) {
    UnitState& unit = Unit();
    if (!x || !y || !temperature || !points || !unit.Documents[0]) return 0;
    const TraceData& trace = unit.Documents[0]->Traces[0];
    // The count is limited to kArrayElements, the most either copy can write. The caller's arrays
    // need room for that many floats, as their size is not passed in.
    const int n = std::clamp(trace.Points, 0, kArrayElements);
    std::copy_n(trace.x.get(), n, x);
    std::copy_n(trace.y.get(), n, y);
    *temperature = unit.CurrentCcdTemp;
    *points = n;
    return n;
}

PLAT_EXPORT void VRN_GetNumPtsLive(int* points) {
    const UnitBetweenFrames held;
    Put(points, held->NumPtsLive);
}

PLAT_EXPORT int16_t VRN_SetupDualbeam(int flag) {
    const UnitBetweenFrames held;
    // Asked here as in the card library's export of the same name, which the hold's scan reads alike.
    if (LayoutHeldByAutoCal(*held)) return 0;
    SetupDualbeamLayout(*held, flag, IntegrationCounterOf);
    return 0;
}

PLAT_EXPORT void VRN_GetDualbeamMode(int16_t* mode) {
    Put(mode, Unit().DualBeamMode ? 1 : 0);
}

// Pixel data start at index 1, so the raw frame travels as indices 0..NumPix.
PLAT_EXPORT void VRN_InputPixelData(int* values, int* count) {
    UnitState& unit = Unit();
    if (!values || !count || !unit.Arrays.RawFrame) return;
    // The count includes the unused index 0, so 2048 pixels need a count of 2049. A negative count
    // stores nothing, and one above MAX_DATA or kArrayElements is cut to the smaller of the two.
    const int n = std::clamp<int>(*count, 0, std::min<int>(unit.MAX_DATA, kArrayElements));
    for (int i = 0; i < n; ++i) unit.Arrays.RawFrame[i] = static_cast<float>(values[i]);
}

PLAT_EXPORT void VRN_OutputPixelData(int* values, int* count) {
    UnitState& unit = Unit();
    if (!unit.Arrays.RawFrame) return;
    // The extra element is index 0: with NumPix at 2048, 2049 values go out and the last pixel is
    // values[2048]. A null values array skips the copy but still reports this count, which lets a
    // caller size its array first.
    const int n = std::clamp(unit.NumPix + 1, 0, kArrayElements);
    if (values) {
        for (int i = 0; i < n; ++i) values[i] = TruncateToInt(unit.Arrays.RawFrame[i]);
    }
    Put(count, n);
}

PLAT_EXPORT int VRN_BufferFifoData(int flag) {
    Unit().DisplayBufferLoad = flag;
    return flag;
}

PLAT_EXPORT int VRN_AvgBufferFifoData(int flag) {
    // Averaging set to 1 while DisplayBufferLoad is 0 does not outlast the next bring-up:
    // BringUpHardware clears both flags in that case. VRN_LoadEESetup clears them whatever they
    // hold.
    Unit().DisplayBufferAvg = flag;
    return flag;
}

// The caller's array holds the Buffer_Cap traces it asked the unit to buffer; the frame buffer bounds them.
PLAT_EXPORT int VRN_GetBufferedSpectra(float* out) {
    return UnpackBufferedSpectra(Unit(), out, SIZE_MAX);
}

PLAT_EXPORT intptr_t VRN_StartUSBThread() {
    return StartUsbReadingThread(Unit());
}

PLAT_EXPORT void VRN_EndUSBThread() {
    // Raises the stop flag and returns without waiting, so the thread may still be reading when
    // the caller goes on.
    Unit().UsbThreadStop = 1;
}

PLAT_EXPORT int VRN_USB_Get_PDA_Data_AUTO() {
    UnitState& unit = Unit();
    // The pipe has one reader: not beside the read an acquisition step has started.
    if (Usb2ReadHeld(unit) || UsbReadingThreadRunning()) return 0;
    return static_cast<int>(ReadUsbFrame(unit));
}

PLAT_EXPORT void VRN_ChangeNoBoard(int flag) {
    // While this is set, InitDevice loads the setup but leaves out BringUpHardware.
    Unit().NoBoard = flag ? 1 : 0;
}

PLAT_EXPORT void VRN_ChangeBoardAddr(int16_t* address, float* pollOut) {
    // A refused address changes nothing, and pollOut keeps its old value too.
    if (!address || !pollOut || *address < kLowestBoardAddress || *address > kHighestBoardAddress) return;
    UnitState& unit = Unit();
    unit.BoardBase = static_cast<uint16_t>(*address);
    RestoreBoardState(unit);
    // A board-timed cycle is applied again as a whole. Otherwise the cycle time is computed first,
    // because ComputeTimerStep derives the poll interval from it.
    if (unit.AcquisitionState == kStateBoardTimedCycle) {
        ApplyAcquisitionMode(unit);
    } else {
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
    }
    *pollOut = unit.PollInterval;
}

PLAT_EXPORT void VRN_GetBoardAddr(int16_t* address) {
    Put(address, Unit().BoardBase);
}

// The only decorated export: the loader finds "_VRN_SA_ResetBoard@0" under this symbol, the plain name not at
// all.
PLAT_EXPORT void VRN_SA_ResetBoard_stdcall_0() {
    ResetBoard(Unit());
}

PLAT_EXPORT int VRN_SetNidaqDeviceNumber(int device) {
    UnitState& unit = Unit();
    unit.NidaqDev = device;
    // Cleared before the early returns, so device 0 or an absent library leaves the unit without
    // an adapter. NidaqDev keeps the requested number in those cases.
    unit.IsAdapterUnit = 0;
    if (device == 0) return 0;
    if (!NidaqLibraryPresent()) return -1;
    int result = LoadNidaq(unit, device);
    // Device 0 makes LoadNidaq search for a card, and a positive result is the number found. If 3
    // is asked for and fails while the search finds 1, NidaqDev becomes 1 and 1 is returned.
    if (result < 1) result = LoadNidaq(unit, 0);
    if (result > 0) {
        unit.IsAdapterUnit = 1;
        unit.NidaqDev = result;
    }
    return result;
}

PLAT_EXPORT int VRN_CheckMemory() {
    return 1;
}
