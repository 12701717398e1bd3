#pragma once
// Per configured device the loaded driver copy, its frame event and its VRN_* entry points in fixed slots,
// bound by name; and the entry points of the identification library. Every other part of the program calls a
// driver only through the table of the device concerned.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "Rexid.h"
#include "plat/Module.h"
#include "vrn32/VrnExports.h"

// Entry point types: those of the driver's export catalogue, and for the board driver library's own set the
// ones this program calls; the others are kept as they were found.
namespace driver_types {
#define LUMO_CATALOGUE_TYPE(name) using name = decltype(&::name);
LUMO_CATALOGUE_TYPE(VRN_Init)
LUMO_CATALOGUE_TYPE(VRN_Convert)
LUMO_CATALOGUE_TYPE(VRN_ChangeIntTime)
LUMO_CATALOGUE_TYPE(VRN_Acqbg)
LUMO_CATALOGUE_TYPE(VRN_Acqref)
LUMO_CATALOGUE_TYPE(VRN_Rereference)
LUMO_CATALOGUE_TYPE(VRN_ChangeBoardAddr)
LUMO_CATALOGUE_TYPE(VRN_ChangeCompensation)
LUMO_CATALOGUE_TYPE(VRN_ChangeOffset)
LUMO_CATALOGUE_TYPE(VRN_ChangeTriggerMode)
LUMO_CATALOGUE_TYPE(VRN_GetCompensation)
LUMO_CATALOGUE_TYPE(VRN_GetIntegrateTime)
LUMO_CATALOGUE_TYPE(VRN_GetNumPtsLive)
LUMO_CATALOGUE_TYPE(VRN_GetTriggerMode)
LUMO_CATALOGUE_TYPE(VRN_LinearizeLive)
LUMO_CATALOGUE_TYPE(VRN_SetShowoffFlag)
LUMO_CATALOGUE_TYPE(VRN_OnDFStoreCopylive)
LUMO_CATALOGUE_TYPE(VRN_OnStoreCopylive)
LUMO_CATALOGUE_TYPE(VRN_SaveSetupFile)
LUMO_CATALOGUE_TYPE(VRN_SaveEESetup)
LUMO_CATALOGUE_TYPE(VRN_LoadEESetup)
LUMO_CATALOGUE_TYPE(VRN_SetupColorimetry)
LUMO_CATALOGUE_TYPE(VRN_GetColorimetry)
LUMO_CATALOGUE_TYPE(VRN_SetupAveraging)
LUMO_CATALOGUE_TYPE(VRN_SetCCDTemp)
LUMO_CATALOGUE_TYPE(VRN_ResetAverage)
LUMO_CATALOGUE_TYPE(VRN_UpdateData)
LUMO_CATALOGUE_TYPE(VRN_GetAvgSamples)
LUMO_CATALOGUE_TYPE(VRN_GetAvgN)
LUMO_CATALOGUE_TYPE(VRN_SaveDataFile)
LUMO_CATALOGUE_TYPE(VRN_SetupBurstMode)
LUMO_CATALOGUE_TYPE(VRN_TriggerBurst)
LUMO_CATALOGUE_TYPE(VRN_OutputPixelData)
LUMO_CATALOGUE_TYPE(VRN_ShowMessages)
LUMO_CATALOGUE_TYPE(VRN_GetRefBgStatus)
LUMO_CATALOGUE_TYPE(VRN_ReadUnitSerNo)
LUMO_CATALOGUE_TYPE(VRN_InputPixelData)
LUMO_CATALOGUE_TYPE(VRN_GetDualbeamMode)
LUMO_CATALOGUE_TYPE(VRN_SetupDualbeam)
LUMO_CATALOGUE_TYPE(VRN_ChangeNoBoard)
LUMO_CATALOGUE_TYPE(VRN_OpticSwitch)
LUMO_CATALOGUE_TYPE(VRN_ReadData)
LUMO_CATALOGUE_TYPE(VRN_OpticSwitch2)
LUMO_CATALOGUE_TYPE(VRN_ChangeGain)
LUMO_CATALOGUE_TYPE(VRN_GetColorimetryEx)
LUMO_CATALOGUE_TYPE(VRN_SetupColorimetryEx)
LUMO_CATALOGUE_TYPE(VRN_BufferFifoData)
LUMO_CATALOGUE_TYPE(VRN_GetBufferedSpectra)
LUMO_CATALOGUE_TYPE(VRN_AvgBufferFifoData)
LUMO_CATALOGUE_TYPE(VRN_OnCalcSavGolay)
LUMO_CATALOGUE_TYPE(VRN_CalcSavGolayEx)
LUMO_CATALOGUE_TYPE(VRN_GetUnitInfo)
LUMO_CATALOGUE_TYPE(VRN_Retrigger)
LUMO_CATALOGUE_TYPE(VRN_LinearizeResponse)
LUMO_CATALOGUE_TYPE(VRN_LoadLinearRef)
LUMO_CATALOGUE_TYPE(VRN_OnSaveLinNorm)
LUMO_CATALOGUE_TYPE(VRN_GetPixelIndexArray)
LUMO_CATALOGUE_TYPE(VRN_LoadPixelIndexArray)
LUMO_CATALOGUE_TYPE(VRN_GetInternalArray)
LUMO_CATALOGUE_TYPE(VRN_LoadInternalArray)
LUMO_CATALOGUE_TYPE(VRN_ComputePeakData)
LUMO_CATALOGUE_TYPE(VRN_SetupPeakData)
LUMO_CATALOGUE_TYPE(VRN_GetPeakData)
LUMO_CATALOGUE_TYPE(VRN_AutoConfigure)
LUMO_CATALOGUE_TYPE(VRN_AutoDacBaseline)
LUMO_CATALOGUE_TYPE(VRN_GetLinearizeLive)
LUMO_CATALOGUE_TYPE(VRN_GetCCDTempCommand)
LUMO_CATALOGUE_TYPE(VRN_GetSavGolay)
LUMO_CATALOGUE_TYPE(VRN_GetMiscFlags)
LUMO_CATALOGUE_TYPE(VRN_Read8bitMuxADC)
LUMO_CATALOGUE_TYPE(VRN_ResetIntTime)
LUMO_CATALOGUE_TYPE(VRN_GetHWInfo)
LUMO_CATALOGUE_TYPE(VRN_ChangeXunits)
LUMO_CATALOGUE_TYPE(VRN_GetXunits)
LUMO_CATALOGUE_TYPE(VRN_GetFlashVersion)
LUMO_CATALOGUE_TYPE(VRN_CalSource)
LUMO_CATALOGUE_TYPE(VRN_CalSourceRESERVED)
LUMO_CATALOGUE_TYPE(VRN_InitManualWavelengthShift)
LUMO_CATALOGUE_TYPE(VRN_ShiftWavelengthCal)
LUMO_CATALOGUE_TYPE(VRN_GetWavelengthShift)
LUMO_CATALOGUE_TYPE(VRN_InitPaddle)
LUMO_CATALOGUE_TYPE(VRN_OutputPaddle)
LUMO_CATALOGUE_TYPE(VRN_ChangePixelCal)
LUMO_CATALOGUE_TYPE(VRN_ChangeProgrammableGain)
LUMO_CATALOGUE_TYPE(VRN_GetProgrammableGain)
LUMO_CATALOGUE_TYPE(VRN_ProbeReference)
LUMO_CATALOGUE_TYPE(VRN_ProbeLamp1)
LUMO_CATALOGUE_TYPE(VRN_ProbeLamp2)
LUMO_CATALOGUE_TYPE(VRN_ChangeProbeMode)
LUMO_CATALOGUE_TYPE(VRN_GetProbeMode)
LUMO_CATALOGUE_TYPE(VRN_ChangeDetectorMuxSettings)
LUMO_CATALOGUE_TYPE(VRN_GetDetectorMuxDecode)
LUMO_CATALOGUE_TYPE(VRN_GetControlRegs)
LUMO_CATALOGUE_TYPE(VRN_SetControlRegs)
LUMO_CATALOGUE_TYPE(VRN_GetCalSourceSettings)
LUMO_CATALOGUE_TYPE(VRN_ChangeCalSourceSettings)
LUMO_CATALOGUE_TYPE(VRN_GetProbeCmndReg)
LUMO_CATALOGUE_TYPE(VRN_ChangeMiscSetupVars)
LUMO_CATALOGUE_TYPE(VRN_GetMiscSetupVars)
LUMO_CATALOGUE_TYPE(VRN_ProbeCalsource)
LUMO_CATALOGUE_TYPE(VRN_GetTriggerInput)
LUMO_CATALOGUE_TYPE(VRN_SetAutoCalConfig)
LUMO_CATALOGUE_TYPE(VRN_GetAutoCalConfig)
LUMO_CATALOGUE_TYPE(VRN_GetAutoCalResults)
LUMO_CATALOGUE_TYPE(VRN_GetDetectorID)
LUMO_CATALOGUE_TYPE(VRN_CalSourceThreaded)
LUMO_CATALOGUE_TYPE(VRN_CalSourceThreadedRESERVED)
LUMO_CATALOGUE_TYPE(VRN_CalSourceThreadStatus)
LUMO_CATALOGUE_TYPE(VRN_EndCalSourceThread)
LUMO_CATALOGUE_TYPE(VRN_InitCalSourceThreaded)
LUMO_CATALOGUE_TYPE(VRN_FreeRunningManual)
LUMO_CATALOGUE_TYPE(VRN_GetAutoCalSettings)
LUMO_CATALOGUE_TYPE(VRN_SetAutoCalSettings)
LUMO_CATALOGUE_TYPE(VRN_ComputeAutoCal)
LUMO_CATALOGUE_TYPE(VRN_Set_FanCtl_Toti)
LUMO_CATALOGUE_TYPE(VRN_Set_FanCtl_Thyst)
LUMO_CATALOGUE_TYPE(VRN_Set_FanCtl_Config)
LUMO_CATALOGUE_TYPE(VRN_Set_FanSwitch_OFF)
LUMO_CATALOGUE_TYPE(VRN_Set_FanSwitch_ON)
LUMO_CATALOGUE_TYPE(VRN_GetAmpCalVars)
LUMO_CATALOGUE_TYPE(VRN_SetAmpCalVars)
LUMO_CATALOGUE_TYPE(VRN_EnableProbeRef)
LUMO_CATALOGUE_TYPE(VRN_ReadMuxAll)
LUMO_CATALOGUE_TYPE(VRN_VRefEnable)
LUMO_CATALOGUE_TYPE(VRN_GetVRefEn)
LUMO_CATALOGUE_TYPE(VRN_SetupCentroid)
LUMO_CATALOGUE_TYPE(VRN_USB2_SkipPacket)
LUMO_CATALOGUE_TYPE(VRN_USB2_GetCounters)
LUMO_CATALOGUE_TYPE(VRN_USB2_EndThread)
LUMO_CATALOGUE_TYPE(VRN_SetBufferSize)
LUMO_CATALOGUE_TYPE(VRN_USB2_ModeCtl)
LUMO_CATALOGUE_TYPE(VRN_USB2_IsHiSpeed)
LUMO_CATALOGUE_TYPE(VRN_ProbeExtSource)
LUMO_CATALOGUE_TYPE(VRN_USB2_WriteBootFlash)
LUMO_CATALOGUE_TYPE(VRN_USB2_ReadBootFlash)
LUMO_CATALOGUE_TYPE(VRN_AreaClamp)
LUMO_CATALOGUE_TYPE(VRN_GetAreaClamp)
LUMO_CATALOGUE_TYPE(VRN_AreaBinning)
LUMO_CATALOGUE_TYPE(VRN_GetAreaBinning)
LUMO_CATALOGUE_TYPE(VRN_AreaBinAllRows)
LUMO_CATALOGUE_TYPE(VRN_GetAreaBinAllRows)
LUMO_CATALOGUE_TYPE(VRN_GetPartNumber)
LUMO_CATALOGUE_TYPE(VRN_EthernetBenchmark)
LUMO_CATALOGUE_TYPE(VRN_GetBoardAddr)
LUMO_CATALOGUE_TYPE(VRN_SetNidaqDeviceNumber)
LUMO_CATALOGUE_TYPE(VRN_TimerEnable)
#undef LUMO_CATALOGUE_TYPE
#define LUMO_BOARD_TYPE(name) using name = plat::FARPROC;
LUMO_BOARD_TYPE(VRN_StartAcqThread)
LUMO_BOARD_TYPE(VRN_EndAcqThread)
LUMO_BOARD_TYPE(VRN_DriverThreadPause)
LUMO_BOARD_TYPE(VRN_DriverThreadResume)
LUMO_BOARD_TYPE(VRN_SelectHalfFullFlag)
LUMO_BOARD_TYPE(VRN_CommThreadIdle)
LUMO_BOARD_TYPE(VRN_CommThreadResume)
LUMO_BOARD_TYPE(VRN_ConvertEx)
LUMO_BOARD_TYPE(VRN_GetTimeStamp)
LUMO_BOARD_TYPE(VRN_GetBufferedSpectraEx)
LUMO_BOARD_TYPE(VRN_GetTrigger)
LUMO_BOARD_TYPE(VRN_InitLogTime)
LUMO_BOARD_TYPE(VRN_ChangeReadMode)
LUMO_BOARD_TYPE(VRN_Get64BitTimeStamp)
LUMO_BOARD_TYPE(VRN_GetBufferedSpectraAbsolute)
using VRN_InquaryDriverHardware = int (*)();
LUMO_BOARD_TYPE(VRN_GetDriverStatus)
using VRN_StartKineticSampling = int (*)();
using VRN_EndKineticSampling = int (*)(int);
using VRN_SetKineticMode = int (*)(const char*, int, int);
using VRN_GetKineticStatus = int (*)(int*, int*);
#undef LUMO_BOARD_TYPE
}  // namespace driver_types

// Slots 2..173 in order; NEVER(n) marks a slot that no name is ever bound into.
// clang-format off
#define LUMO_DRIVER_SLOTS(BOUND, NEVER) \
    BOUND(VRN_Init) \
    BOUND(VRN_Convert) \
    BOUND(VRN_ChangeIntTime) \
    BOUND(VRN_Acqbg) \
    BOUND(VRN_Acqref) \
    BOUND(VRN_Rereference) \
    BOUND(VRN_ChangeBoardAddr) \
    BOUND(VRN_ChangeCompensation) \
    BOUND(VRN_ChangeOffset) \
    BOUND(VRN_ChangeTriggerMode) \
    BOUND(VRN_GetCompensation) \
    BOUND(VRN_GetIntegrateTime) \
    BOUND(VRN_GetNumPtsLive) \
    BOUND(VRN_GetTriggerMode) \
    BOUND(VRN_LinearizeLive) \
    BOUND(VRN_SetShowoffFlag) \
    BOUND(VRN_OnDFStoreCopylive) \
    BOUND(VRN_OnStoreCopylive) \
    BOUND(VRN_SaveSetupFile) \
    BOUND(VRN_SaveEESetup) \
    BOUND(VRN_LoadEESetup) \
    BOUND(VRN_SetupColorimetry) \
    BOUND(VRN_GetColorimetry) \
    BOUND(VRN_SetupAveraging) \
    BOUND(VRN_SetCCDTemp) \
    BOUND(VRN_ResetAverage) \
    BOUND(VRN_UpdateData) \
    BOUND(VRN_GetAvgSamples) \
    BOUND(VRN_GetAvgN) \
    BOUND(VRN_SaveDataFile) \
    BOUND(VRN_SetupBurstMode) \
    BOUND(VRN_TriggerBurst) \
    BOUND(VRN_OutputPixelData) \
    BOUND(VRN_ShowMessages) \
    BOUND(VRN_GetRefBgStatus) \
    BOUND(VRN_ReadUnitSerNo) \
    BOUND(VRN_InputPixelData) \
    BOUND(VRN_GetDualbeamMode) \
    BOUND(VRN_SetupDualbeam) \
    BOUND(VRN_ChangeNoBoard) \
    BOUND(VRN_OpticSwitch) \
    BOUND(VRN_ReadData) \
    BOUND(VRN_OpticSwitch2) \
    BOUND(VRN_ChangeGain) \
    BOUND(VRN_GetColorimetryEx) \
    BOUND(VRN_SetupColorimetryEx) \
    BOUND(VRN_StartAcqThread) \
    BOUND(VRN_EndAcqThread) \
    BOUND(VRN_DriverThreadPause) \
    BOUND(VRN_DriverThreadResume) \
    BOUND(VRN_BufferFifoData) \
    BOUND(VRN_GetBufferedSpectra) \
    BOUND(VRN_SelectHalfFullFlag) \
    BOUND(VRN_CommThreadIdle) \
    BOUND(VRN_CommThreadResume) \
    BOUND(VRN_AvgBufferFifoData) \
    BOUND(VRN_ConvertEx) \
    BOUND(VRN_GetTimeStamp) \
    BOUND(VRN_GetBufferedSpectraEx) \
    BOUND(VRN_GetTrigger) \
    BOUND(VRN_InitLogTime) \
    BOUND(VRN_ChangeReadMode) \
    BOUND(VRN_Get64BitTimeStamp) \
    BOUND(VRN_GetBufferedSpectraAbsolute) \
    BOUND(VRN_InquaryDriverHardware) \
    BOUND(VRN_OnCalcSavGolay) \
    BOUND(VRN_CalcSavGolayEx) \
    BOUND(VRN_GetUnitInfo) \
    BOUND(VRN_GetDriverStatus) \
    BOUND(VRN_Retrigger) \
    BOUND(VRN_LinearizeResponse) \
    BOUND(VRN_LoadLinearRef) \
    BOUND(VRN_OnSaveLinNorm) \
    BOUND(VRN_GetPixelIndexArray) \
    BOUND(VRN_LoadPixelIndexArray) \
    BOUND(VRN_GetInternalArray) \
    BOUND(VRN_LoadInternalArray) \
    BOUND(VRN_ComputePeakData) \
    BOUND(VRN_SetupPeakData) \
    BOUND(VRN_GetPeakData) \
    BOUND(VRN_AutoConfigure) \
    BOUND(VRN_AutoDacBaseline) \
    BOUND(VRN_GetLinearizeLive) \
    BOUND(VRN_GetCCDTempCommand) \
    BOUND(VRN_GetSavGolay) \
    BOUND(VRN_GetMiscFlags) \
    BOUND(VRN_Read8bitMuxADC) \
    BOUND(VRN_ResetIntTime) \
    BOUND(VRN_GetHWInfo) \
    BOUND(VRN_ChangeXunits) \
    BOUND(VRN_GetXunits) \
    BOUND(VRN_GetFlashVersion) \
    BOUND(VRN_CalSource) \
    BOUND(VRN_CalSourceRESERVED) \
    BOUND(VRN_InitManualWavelengthShift) \
    BOUND(VRN_ShiftWavelengthCal) \
    BOUND(VRN_GetWavelengthShift) \
    BOUND(VRN_InitPaddle) \
    BOUND(VRN_OutputPaddle) \
    BOUND(VRN_ChangePixelCal) \
    BOUND(VRN_ChangeProgrammableGain) \
    BOUND(VRN_GetProgrammableGain) \
    BOUND(VRN_ProbeReference) \
    BOUND(VRN_ProbeLamp1) \
    BOUND(VRN_ProbeLamp2) \
    BOUND(VRN_ChangeProbeMode) \
    BOUND(VRN_GetProbeMode) \
    BOUND(VRN_ChangeDetectorMuxSettings) \
    BOUND(VRN_GetDetectorMuxDecode) \
    BOUND(VRN_GetControlRegs) \
    BOUND(VRN_SetControlRegs) \
    BOUND(VRN_GetCalSourceSettings) \
    BOUND(VRN_ChangeCalSourceSettings) \
    BOUND(VRN_GetProbeCmndReg) \
    BOUND(VRN_ChangeMiscSetupVars) \
    BOUND(VRN_GetMiscSetupVars) \
    NEVER(118) \
    NEVER(119) \
    BOUND(VRN_ProbeCalsource) \
    BOUND(VRN_GetTriggerInput) \
    BOUND(VRN_SetAutoCalConfig) \
    BOUND(VRN_GetAutoCalConfig) \
    BOUND(VRN_GetAutoCalResults) \
    BOUND(VRN_GetDetectorID) \
    BOUND(VRN_CalSourceThreaded) \
    BOUND(VRN_CalSourceThreadedRESERVED) \
    BOUND(VRN_CalSourceThreadStatus) \
    BOUND(VRN_EndCalSourceThread) \
    BOUND(VRN_InitCalSourceThreaded) \
    BOUND(VRN_FreeRunningManual) \
    BOUND(VRN_GetAutoCalSettings) \
    BOUND(VRN_SetAutoCalSettings) \
    BOUND(VRN_ComputeAutoCal) \
    BOUND(VRN_Set_FanCtl_Toti) \
    BOUND(VRN_Set_FanCtl_Thyst) \
    BOUND(VRN_Set_FanCtl_Config) \
    BOUND(VRN_Set_FanSwitch_OFF) \
    BOUND(VRN_Set_FanSwitch_ON) \
    NEVER(140) \
    NEVER(141) \
    BOUND(VRN_GetAmpCalVars) \
    BOUND(VRN_SetAmpCalVars) \
    BOUND(VRN_EnableProbeRef) \
    BOUND(VRN_ReadMuxAll) \
    BOUND(VRN_VRefEnable) \
    BOUND(VRN_GetVRefEn) \
    BOUND(VRN_SetupCentroid) \
    BOUND(VRN_USB2_SkipPacket) \
    BOUND(VRN_USB2_GetCounters) \
    BOUND(VRN_USB2_EndThread) \
    BOUND(VRN_SetBufferSize) \
    BOUND(VRN_USB2_ModeCtl) \
    BOUND(VRN_USB2_IsHiSpeed) \
    BOUND(VRN_ProbeExtSource) \
    BOUND(VRN_USB2_WriteBootFlash) \
    BOUND(VRN_USB2_ReadBootFlash) \
    BOUND(VRN_AreaClamp) \
    BOUND(VRN_GetAreaClamp) \
    BOUND(VRN_AreaBinning) \
    BOUND(VRN_GetAreaBinning) \
    BOUND(VRN_AreaBinAllRows) \
    BOUND(VRN_GetAreaBinAllRows) \
    BOUND(VRN_GetPartNumber) \
    NEVER(165) \
    BOUND(VRN_EthernetBenchmark) \
    BOUND(VRN_StartKineticSampling) \
    BOUND(VRN_EndKineticSampling) \
    BOUND(VRN_SetKineticMode) \
    BOUND(VRN_GetKineticStatus) \
    BOUND(VRN_GetBoardAddr) \
    BOUND(VRN_SetNidaqDeviceNumber) \
    BOUND(VRN_TimerEnable)
// clang-format on

// Handle of the board driver library's "VRNdevice%ievent"; 0 while not open.
using DeviceFrameEvent = intptr_t;

struct DriverTable;

// The worker that owns a device's driver for a while (the timing test's): the program leaves that driver
// alone meanwhile. Test builds check it at every call, so a command or an update handler that slips past
// the busy rule stops the test that reaches it, whatever the driver would have answered.
class DriverOwner {
  public:
    // The worker `thread` calls `table` until Release.
    static void Claim(const DriverTable& table, std::thread::id thread) {
        worker_.store(thread);
        owned_.store(&table);
    }
    static void Release(const DriverTable& table) {
        const DriverTable* expected = &table;
        owned_.compare_exchange_strong(expected, nullptr);
    }
    static void CheckCaller(const DriverTable& table) {
        if (owned_.load(std::memory_order_relaxed) != &table || worker_.load() == std::this_thread::get_id())
            return;
        std::fputs("Lumo32: a driver that a worker owns was called from another thread\n", stderr);
        std::abort();
    }

  private:
    static inline std::atomic<const DriverTable*> owned_{nullptr};
    static inline std::atomic<std::thread::id> worker_{};
};

struct DriverTable {
    plat::HMODULE module = nullptr;
    DeviceFrameEvent event = 0;
#define LUMO_SLOT_FIELD(name) driver_types::name name = nullptr;
#define LUMO_NEVER_FIELD(n) plat::FARPROC neverBound##n = nullptr;
    LUMO_DRIVER_SLOTS(LUMO_SLOT_FIELD, LUMO_NEVER_FIELD)
#undef LUMO_SLOT_FIELD
#undef LUMO_NEVER_FIELD

    // Calls an entry point. One that was never bound (its name was missing) is not called: it writes nothing
    // and answers zero, the "not available" result (no count, no flag, nothing done).
    template <typename Fn, typename... Args>
    auto Call(Fn DriverTable::*slot, Args&&... args) const {
        using Result = std::invoke_result_t<Fn, Args...>;
#ifdef LUMO_CHECK_DRIVER_OWNER
        DriverOwner::CheckCaller(*this);
#endif
        Fn fn = this->*slot;
        if constexpr (std::is_void_v<Result>) {
            if (fn) fn(std::forward<Args>(args)...);
        } else {
            return fn ? fn(std::forward<Args>(args)...) : Result{};
        }
    }
    // Stores an entry point found under `name` into its slot; false for a name that has no slot.
    bool Store(const char* name, plat::FARPROC entryPoint);
    // The entry point in a slot by name (null when unbound or unknown), for tests and diagnostics.
    plat::FARPROC Find(const char* name) const;
};

// The names bound in order: every driver gets the common set, then the board driver library's set (card
// devices on the NT platform) or the port-and-USB set (everything else).
extern const char* const kCommonEntryPoints[135];
extern const char* const kBoardLibraryEntryPoints[21];
extern const char* const kPortAndUsbEntryPoints[11];

struct RexidEntryPoints {
    plat::HMODULE module = nullptr;
    decltype(&::REXID_SaveBasis) REXID_SaveBasis = nullptr;
    decltype(&::REXID_LoadBasis) REXID_LoadBasis = nullptr;
    decltype(&::REXID_FindMatch) REXID_FindMatch = nullptr;
    decltype(&::REXID_AddTraceToBasis) REXID_AddTraceToBasis = nullptr;
    decltype(&::REXID_DeleteTraceFromBasis) REXID_DeleteTraceFromBasis = nullptr;
    decltype(&::REXID_BasisSettings) REXID_BasisSettings = nullptr;
    decltype(&::REXID_GetBasisSettings) REXID_GetBasisSettings = nullptr;
    decltype(&::REXID_GetBasisTarget) REXID_GetBasisTarget = nullptr;
};
// The library loaded for identification.
inline constexpr const char* kRexidLibrary = "REXID.DLL";

// The driver hands some float results through int slots, bit for bit.
inline float FloatBits(int bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What the binder needs besides the table: the registry device's library and kind, the platform.
struct DriverBindingInputs {
    std::string libraryPath;
    uint32_t interfaceType = 0;
    int osCode = 0;
};


// Loads and binds one device into `table`: -1 when the library does not load (after its message), else 0,
// also when a name was missing (after its message; the slots from that name on stay null).
int BindDeviceDriver(const DriverBindingInputs& inputs, DriverTable& table);
// Frees the library and closes the event; empty fields are skipped. The table is empty afterwards.
void UnbindDeviceDriver(DriverTable& table);
// Loads the identification library into `rexid` when `basis` is not empty (a null module otherwise: not
// available). A library that lacks one of its entry points is reported and counted as absent. `library` names
// the library to load (empty: REXID.DLL).
void LoadRexid(const std::string& basis, RexidEntryPoints& rexid, const std::string& library = {});
void UnloadRexid(RexidEntryPoints& rexid);
