/*
 * Binds the driver libraries at run time, giving each device a table of entry points and
 * identification a separate record for REXID. The name lists decide what is looked up in a library
 * and in which order, while LUMO_DRIVER_SLOTS, expanded in Store and Find, decides where an
 * address is kept. BindDeviceDriver loads the library, binds the common names and then the one
 * further list that fits the library. Both loaders release what they held before loading again,
 * and unloading also clears the pointers, since they lead into the freed library.
 */
#include "DriverTable.h"

#include <cstring>

#include "DeviceRegistry.h"
#include "plat/Events.h"
#include "plat/Prompt.h"

// The order matters when a library lacks a name: binding stops there, so the names after it stay
// unbound even if the library has them. Keep the declared size equal to the number of names,
// because a shorter list would be padded with null pointers that BindNames takes for names.
const char* const kCommonEntryPoints[135] = {
    "VRN_Init",
    "VRN_Convert",
    "VRN_ChangeIntTime",
    "VRN_Acqbg",
    "VRN_Acqref",
    "VRN_Rereference",
    "VRN_ChangeCompensation",
    "VRN_ChangeOffset",
    "VRN_ChangeTriggerMode",
    "VRN_GetCompensation",
    "VRN_GetIntegrateTime",
    "VRN_GetNumPtsLive",
    "VRN_GetTriggerMode",
    "VRN_LinearizeLive",
    "VRN_SetShowoffFlag",
    "VRN_OnDFStoreCopylive",
    "VRN_OnStoreCopylive",
    "VRN_SaveSetupFile",
    "VRN_SetupColorimetry",
    "VRN_GetColorimetry",
    "VRN_SetupAveraging",
    "VRN_SetCCDTemp",
    "VRN_ResetAverage",
    "VRN_GetAvgSamples",
    "VRN_GetAvgN",
    "VRN_SaveDataFile",
    "VRN_OutputPixelData",
    "VRN_ShowMessages",
    "VRN_GetRefBgStatus",
    "VRN_InputPixelData",
    "VRN_GetDualbeamMode",
    "VRN_SetupDualbeam",
    "VRN_ChangeNoBoard",
    "VRN_OpticSwitch",
    "VRN_ReadData",
    "VRN_OpticSwitch2",
    "VRN_ChangeGain",
    "VRN_GetColorimetryEx",
    "VRN_SetupColorimetryEx",
    "VRN_BufferFifoData",
    "VRN_GetBufferedSpectra",
    "VRN_AvgBufferFifoData",
    "VRN_AreaBinAllRows",
    "VRN_OnCalcSavGolay",
    "VRN_CalcSavGolayEx",
    "VRN_GetUnitInfo",
    "VRN_LinearizeResponse",
    "VRN_Retrigger",
    "VRN_LoadLinearRef",
    "VRN_OnSaveLinNorm",
    "VRN_AutoConfigure",
    "VRN_AutoDacBaseline",
    "VRN_ComputePeakData",
    "VRN_GetInternalArray",
    "VRN_GetPeakData",
    "VRN_GetPixelIndexArray",
    "VRN_LoadInternalArray",
    "VRN_LoadPixelIndexArray",
    "VRN_SetupPeakData",
    "VRN_GetLinearizeLive",
    "VRN_GetCCDTempCommand",
    "VRN_GetSavGolay",
    "VRN_GetMiscFlags",
    "VRN_Read8bitMuxADC",
    "VRN_GetHWInfo",
    "VRN_ChangeXunits",
    "VRN_GetXunits",
    "VRN_GetFlashVersion",
    "VRN_CalSource",
    "VRN_CalSourceRESERVED",
    "VRN_InitPaddle",
    "VRN_OutputPaddle",
    "VRN_ChangePixelCal",
    "VRN_LoadEESetup",
    "VRN_SaveEESetup",
    "VRN_ChangeDetectorMuxSettings",
    "VRN_GetDetectorMuxDecode",
    "VRN_GetControlRegs",
    "VRN_SetControlRegs",
    "VRN_GetCalSourceSettings",
    "VRN_ChangeCalSourceSettings",
    "VRN_InitManualWavelengthShift",
    "VRN_ShiftWavelengthCal",
    "VRN_GetWavelengthShift",
    "VRN_ChangeProbeMode",
    "VRN_GetProbeMode",
    "VRN_GetProbeCmndReg",
    "VRN_GetMiscSetupVars",
    "VRN_ChangeMiscSetupVars",
    "VRN_SetAutoCalConfig",
    "VRN_GetAutoCalConfig",
    "VRN_GetDetectorID",
    "VRN_CalSourceThreaded",
    "VRN_CalSourceThreadedRESERVED",
    "VRN_CalSourceThreadStatus",
    "VRN_GetAutoCalResults",
    "VRN_EndCalSourceThread",
    "VRN_ProbeReference",
    "VRN_ProbeLamp1",
    "VRN_ProbeLamp2",
    "VRN_ProbeCalsource",
    "VRN_GetTriggerInput",
    "VRN_InitCalSourceThreaded",
    "VRN_GetAutoCalSettings",
    "VRN_SetAutoCalSettings",
    "VRN_ComputeAutoCal",
    "VRN_Set_FanCtl_Toti",
    "VRN_Set_FanCtl_Thyst",
    "VRN_Set_FanCtl_Config",
    "VRN_Set_FanSwitch_OFF",
    "VRN_Set_FanSwitch_ON",
    "VRN_ResetIntTime",
    "VRN_GetAmpCalVars",
    "VRN_SetAmpCalVars",
    "VRN_ReadMuxAll",
    "VRN_VRefEnable",
    "VRN_GetVRefEn",
    "VRN_SetupCentroid",
    "VRN_USB2_SkipPacket",
    "VRN_USB2_GetCounters",
    "VRN_USB2_EndThread",
    "VRN_SetBufferSize",
    "VRN_USB2_ModeCtl",
    "VRN_USB2_IsHiSpeed",
    "VRN_ProbeExtSource",
    "VRN_USB2_WriteBootFlash",
    "VRN_USB2_ReadBootFlash",
    "VRN_EnableProbeRef",
    "VRN_AreaClamp",
    "VRN_GetAreaClamp",
    "VRN_AreaBinning",
    "VRN_GetAreaBinning",
    "VRN_GetAreaBinAllRows",
    "VRN_GetPartNumber",
    "VRN_EthernetBenchmark",
};

// Asked only of the library for card devices on a platform code above 3, and only after the common
// names were all found.
const char* const kBoardLibraryEntryPoints[21] = {
    "VRN_StartAcqThread",        "VRN_EndAcqThread",       "VRN_DriverThreadPause",
    "VRN_DriverThreadResume",    "VRN_SelectHalfFullFlag", "VRN_CommThreadIdle",
    "VRN_CommThreadResume",      "VRN_ConvertEx",          "VRN_GetTimeStamp",
    "VRN_GetBufferedSpectraEx",  "VRN_Get64BitTimeStamp",  "VRN_GetBufferedSpectraAbsolute",
    "VRN_InquaryDriverHardware", "VRN_GetTrigger",         "VRN_InitLogTime",
    "VRN_ChangeReadMode",        "VRN_GetDriverStatus",    "VRN_StartKineticSampling",
    "VRN_EndKineticSampling",    "VRN_SetKineticMode",     "VRN_GetKineticStatus",
};

// Asked of VRN32, which serves USB units on each platform and all devices on a code of 3 or less.
const char* const kPortAndUsbEntryPoints[11] = {
    "VRN_ChangeBoardAddr",        "VRN_UpdateData",          "VRN_SetupBurstMode",
    "VRN_TriggerBurst",           "VRN_ReadUnitSerNo",       "VRN_GetBoardAddr",
    "VRN_SetNidaqDeviceNumber",   "VRN_TimerEnable",         "VRN_FreeRunningManual",
    "VRN_ChangeProgrammableGain", "VRN_GetProgrammableGain",
};

namespace {

constexpr const char* kMissingFunction = "Couldn't load function: ";

// Binds the names in order; at the first one missing the binding ends after the message.
template <size_t N>
bool BindNames(DriverTable& table, const char* const (&names)[N]) {
    // The names found before a missing one stay bound, so a failed call leaves the table partly
    // filled rather than empty.
    for (const char* name : names) {
        plat::FARPROC entryPoint = plat::GetProcAddress(table.module, name);
        if (!entryPoint) {
            plat::MessageBox(std::string(kMissingFunction) + name, "VRN32", plat::MB_OK);
            return false;
        }
        // Store's answer is not used: a name without a slot must still exist in the library, but
        // its address is dropped.
        table.Store(name, entryPoint);
    }
    return true;
}

}  // namespace

// Each slot of the list becomes one string comparison, and the match casts the address to that
// slot's own function type. The slot's identifier is also the text compared, so it must be spelled
// exactly like the library's export.
bool DriverTable::Store(const char* name, plat::FARPROC entryPoint) {
#define LUMO_STORE(slot)                                         \
    if (std::strcmp(name, #slot) == 0) {                         \
        slot = reinterpret_cast<driver_types::slot>(entryPoint); \
        return true;                                             \
    }
// The numbered entries of the slot list hold no entry point and expand to nothing. Find uses this
// macro too, so it is undefined only after that method.
#define LUMO_SKIP(n)
    LUMO_DRIVER_SLOTS(LUMO_STORE, LUMO_SKIP)
#undef LUMO_STORE
    return false;
}

// The reverse of Store. Null means either that the name has no slot or that its slot was never
// bound; the caller cannot tell which from the result.
plat::FARPROC DriverTable::Find(const char* name) const {
#define LUMO_FIND(slot) \
    if (std::strcmp(name, #slot) == 0) return reinterpret_cast<plat::FARPROC>(slot);
    LUMO_DRIVER_SLOTS(LUMO_FIND, LUMO_SKIP)
#undef LUMO_FIND
#undef LUMO_SKIP
    return nullptr;
}

// Does nothing harmful on a record that holds no library, so LoadRexid can call it
// unconditionally.
void UnloadRexid(RexidEntryPoints& rexid) {
    if (rexid.module) plat::FreeLibrary(rexid.module);
    rexid = RexidEntryPoints{};
}

// Leaves `loaded` either complete or empty. Without a basis the library is not loaded at all, and
// one loaded earlier is gone by then. A library that cannot be loaded gives no message, whereas a
// missing function does.
void LoadRexid(const std::string& basis, RexidEntryPoints& loaded, const std::string& library) {
    // Each bind loads it again; the previous reference goes first so only one is held.
    UnloadRexid(loaded);
    if (basis.empty()) return;
    plat::HMODULE module = plat::LoadLibrary(library.empty() ? kRexidLibrary : library.c_str());
    if (!module) return;
    // Bound into a local record first, so that `loaded` never shows a half-finished set.
    RexidEntryPoints rexid;
    rexid.module = module;
    bool complete = true;
    // After the first missing name the remaining calls return at once, so the user sees one
    // message however many functions are absent.
    auto bind = [&](auto& slot, const char* name) {
        if (!complete) return;
        plat::FARPROC entryPoint = plat::GetProcAddress(module, name);
        if (!entryPoint) {
            plat::MessageBox(std::string(kMissingFunction) + name, "REXID", plat::MB_OK);
            complete = false;
            return;
        }
        // decltype of the parameter is a reference type; the reference is removed to get the
        // function pointer type that the cast needs.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(entryPoint);
    };
    bind(rexid.REXID_SaveBasis, "REXID_SaveBasis");
    bind(rexid.REXID_LoadBasis, "REXID_LoadBasis");
    bind(rexid.REXID_FindMatch, "REXID_FindMatch");
    bind(rexid.REXID_AddTraceToBasis, "REXID_AddTraceToBasis");
    bind(rexid.REXID_DeleteTraceFromBasis, "REXID_DeleteTraceFromBasis");
    bind(rexid.REXID_BasisSettings, "REXID_BasisSettings");
    bind(rexid.REXID_GetBasisSettings, "REXID_GetBasisSettings");
    bind(rexid.REXID_GetBasisTarget, "REXID_GetBasisTarget");
    // A partly bound library would let identification call through a null entry point: count it as absent.
    if (!complete) {
        plat::FreeLibrary(module);
        return;
    }
    // The module handle passes to `loaded` with the pointers, and from here UnloadRexid is what
    // frees it.
    loaded = rexid;
}

// Returns -1 when the library did not load, otherwise 0. A 0 does not promise a full table: a
// missing entry point has been reported in a message, but the library stays loaded with the slots
// bound so far.
int BindDeviceDriver(const DriverBindingInputs& inputs, DriverTable& table) {
    UnbindDeviceDriver(table);
    table.module = plat::LoadLibrary(inputs.libraryPath.c_str());
    // The same test by which DriverLibraryPath picks the file name, so the names asked for below
    // match the library at that path. Both must be given the same platform code and interface
    // type.
    const bool boardLibrary = UsesBoardLibrary(inputs.osCode, inputs.interfaceType);
    if (!table.module) {
        // The path alone says nothing when the registry names no library (a removed device) or the file is
        // there but cannot be loaded: the loader's reason follows it.
        std::string text = inputs.libraryPath.empty() ? "No driver library is registered for this device."
                                                      : inputs.libraryPath;
        if (const std::string reason = plat::LastLoadError(); !reason.empty()) text += "\r\n" + reason;
        plat::MessageBox(text,
                         boardLibrary ? "LoadLibrary VRN32NT failed" : "LoadLibrary VRN32 failed",
                         plat::MB_OK);
        return -1;
    }
    // A missing common name ends the binding here, so the second list is not tried, its slots stay
    // null and no second message follows.
    if (!BindNames(table, kCommonEntryPoints)) return 0;
    if (boardLibrary) {
        BindNames(table, kBoardLibraryEntryPoints);
    } else {
        BindNames(table, kPortAndUsbEntryPoints);
    }
    return 0;
}

// Handles are tested first, so an empty table may be passed, as on a first bind. The reset at the
// end keeps a second call from closing the same handles again. Addresses copied out of the table
// earlier must not be called afterwards unless something else keeps the library loaded.
void UnbindDeviceDriver(DriverTable& table) {
    if (table.event) plat::CloseHandle(table.event);
    if (table.module) plat::FreeLibrary(table.module);
    table = DriverTable{};
}
