// Start-up, acquisition and timing exports.
#include <algorithm>

#include "ExportSupport.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/TimerWindow.h"

using namespace vrn32;

namespace {
constexpr int16_t kLowestBoardAddress = 512;
constexpr int16_t kHighestBoardAddress = 1008;
}  // namespace

// Bring-up from a setup is not available yet: the address is checked and kept, the setup is not loaded.
PLAT_EXPORT int16_t VRN_Init(const char* /*setupFile*/, float* /*xOut*/, int* /*countOut*/, int16_t /*page*/,
                             int16_t boardAddress) {
    if (boardAddress < kLowestBoardAddress || boardAddress > kHighestBoardAddress) return -2;
    Unit().BoardBase = static_cast<uint16_t>(boardAddress);
    return -3;
}

// Not available yet: reports no result and the current poll interval.
PLAT_EXPORT int16_t VRN_Convert(float* /*yOut*/, float* /*temperatureOut*/, char* /*status*/, float* pollOut,
                                int* ready, float* /*xOut*/, int* /*countOut*/, int16_t /*noWait*/) {
    Put(ready, 0);
    Put(pollOut, Unit().PollInterval);
    return 0;
}

PLAT_EXPORT int VRN_32Timer(void* window, unsigned message, int wParam, int lParam) {
    return static_cast<int>(TimerWindowProc(static_cast<plat::HWND>(window), message, static_cast<plat::WPARAM>(wParam),
                                            static_cast<plat::LPARAM>(lParam)));
}

PLAT_EXPORT int VRN_TimerEnable(int16_t enable, int /*unused1*/, int /*unused2*/) {
    return EnableAcquisitionTimer(Unit(), enable);
}

PLAT_EXPORT void VRN_ChangeTriggerMode(int16_t* /*mode*/) {}

PLAT_EXPORT void VRN_GetTriggerMode(int16_t* mode) { Put(mode, Unit().TriggerMode); }

PLAT_EXPORT void VRN_SetupBurstMode() {}

PLAT_EXPORT int16_t VRN_TriggerBurst(void* /*out*/, int /*bytes*/, int16_t /*scans*/, int* /*scansDone*/,
                                     int* /*points*/) {
    return 0;
}

PLAT_EXPORT int VRN_Retrigger() { return 1; }

PLAT_EXPORT int VRN_FreeRunningManual(int flag) {
    UnitState& unit = Unit();
    unit.FreeRunning = flag;
    if (flag == 0) unit.AutoSweep = 0;
    return flag;
}

PLAT_EXPORT void VRN_ChangeIntTime(float* /*requested*/, float* /*pollOut*/) {}

PLAT_EXPORT void VRN_ResetIntTime(float* /*requested*/, float* /*pollOut*/) {}

PLAT_EXPORT void VRN_GetIntegrateTime(float* time, float* pollInterval) {
    Put(time, Unit().IntegrationTime);
    Put(pollInterval, Unit().PollInterval);
}

PLAT_EXPORT void VRN_ReadData(float* /*y*/, int* /*a*/, int* /*b*/) {}

PLAT_EXPORT int VRN_UpdateData(float* x, float* y, float* temperature, int* points) {
    UnitState& unit = Unit();
    if (!x || !y || !temperature || !points || !unit.Documents[0]) return 0;
    const TraceData& trace = unit.Documents[0]->Traces[0];
    const int n = std::clamp(trace.Points, 0, kArrayElements);
    std::copy_n(trace.x.get(), n, x);
    std::copy_n(trace.y.get(), n, y);
    *temperature = unit.CurrentCcdTemp;
    *points = n;
    return n;
}

PLAT_EXPORT void VRN_GetNumPtsLive(int* points) { Put(points, Unit().NumPtsLive); }

PLAT_EXPORT int16_t VRN_SetupDualbeam(int /*flag*/) { return 0; }

PLAT_EXPORT void VRN_GetDualbeamMode(int16_t* mode) { Put(mode, Unit().DualBeamMode ? 1 : 0); }

// Pixel data start at index 1, so the raw frame travels as indices 0..NumPix.
PLAT_EXPORT void VRN_InputPixelData(int* values, int* count) {
    UnitState& unit = Unit();
    if (!values || !count || !unit.Arrays.RawFrame) return;
    const int n = std::clamp(*count, 0, kArrayElements);
    for (int i = 0; i < n; ++i) unit.Arrays.RawFrame[i] = static_cast<float>(values[i]);
}

PLAT_EXPORT void VRN_OutputPixelData(int* values, int* count) {
    UnitState& unit = Unit();
    if (!unit.Arrays.RawFrame) return;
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
    Unit().DisplayBufferAvg = flag;
    return flag;
}

PLAT_EXPORT int VRN_GetBufferedSpectra(int /*first*/) { return 0; }

PLAT_EXPORT intptr_t VRN_StartUSBThread() { return -1; }

PLAT_EXPORT void VRN_EndUSBThread() { Unit().UsbThreadStop = 1; }

PLAT_EXPORT int VRN_USB_Get_PDA_Data_AUTO() { return static_cast<int>(ReadUsbFrame(Unit())); }

PLAT_EXPORT void VRN_ChangeNoBoard(int flag) { Unit().NoBoard = flag ? 1 : 0; }

PLAT_EXPORT void VRN_ChangeBoardAddr(int16_t* /*address*/, float* /*pollOut*/) {}

PLAT_EXPORT void VRN_GetBoardAddr(int16_t* address) { Put(address, Unit().BoardBase); }

// The only decorated export: the loader finds "_VRN_SA_ResetBoard@0" under this symbol, the plain name not at all.
PLAT_EXPORT void VRN_SA_ResetBoard_stdcall_0() {}

PLAT_EXPORT int VRN_SetNidaqDeviceNumber(int device) {
    UnitState& unit = Unit();
    unit.NidaqDev = device;
    unit.IsAdapterUnit = 0;
    if (device == 0) return 0;
    if (!NidaqLibraryPresent()) return -1;
    int result = LoadNidaq(unit, device);
    if (result < 1) result = LoadNidaq(unit, 0);
    if (result > 0) {
        unit.IsAdapterUnit = 1;
        unit.NidaqDev = result;
    }
    return result;
}

PLAT_EXPORT int VRN_CheckMemory() { return 1; }
