// A stand-in driver library for the main program's binding tests: it exports the VRN_* names the program
// binds, answers from "$LUMO_HOME/fakedriver.ini" (section "Device<n>", n from the folder it was loaded
// from) and appends every call to "$LUMO_HOME/fakedriver.log" as "D<n> <name> [arguments]". Built without
// VRN_GetNumPtsLive as well (FAKE_WITHOUT_NUMPTSLIVE), and with the board driver library's set
// (FAKE_BOARD_LIBRARY).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/DllEntry.h"
#include "plat/Home.h"
#include "plat/Module.h"
#include "plat/Profile.h"

namespace {

// The device number is the run of digits that ends the name of the folder holding this library, so
// copies of one build placed in different folders act as different units. A library loaded from
// "/tmp/unit12/fake.so" gives the folder "/tmp/unit12" and the number 12. The address of this
// function is what tells the platform layer which loaded module is asked about.
int Device() {
    // Worked out at the first call and kept in the static; each later log line and settings lookup
    // reuses it.
    static int device = [] {
        std::string path = plat::ModulePathOf(reinterpret_cast<const void*>(&Device));
        size_t slash = path.find_last_of('/');
        std::string folder = slash == std::string::npos ? path : path.substr(0, slash);
        // Both indexes begin past the last character; the loop then moves start back over trailing
        // digits only. For "unit12" end is 6 and start stops at 4, while digits earlier in the
        // path are not reached.
        size_t end = folder.size();
        size_t start = end;
        while (start > 0 && folder[start - 1] >= '0' && folder[start - 1] <= '9') --start;
        // When start has not moved the folder name ends in no digit, and the number is 0.
        // Otherwise the text from start to the end is all digits, so atoi reads exactly that run.
        return start < end ? std::atoi(folder.c_str() + start) : 0;
    }();
    return device;
}

// Builds the section name from the device number, such as "Device3", and looks the key up anew at
// each call; nothing is cached here. A key that is left out yields defaultValue, so a test need
// only write the settings it wants to differ.
int Value(const char* key, int defaultValue) {
    std::string section = "Device" + std::to_string(Device());
    return static_cast<int>(plat::GetPrivateProfileInt(section.c_str(), key, defaultValue,
                                                       plat::HomePath("fakedriver.ini").c_str()));
}

// The file is opened for appending and closed again for each line, so a line has been handed to
// the system before the export returns its answer, and several loaded copies can add to one log,
// told apart by the D prefix. If the file cannot be opened the line is dropped and the export
// still answers.
void Log(const std::string& line) {
    if (FILE* file = std::fopen(plat::HomePath("fakedriver.log").c_str(), "a")) {
        std::fprintf(file, "D%d %s\n", Device(), line.c_str());
        std::fclose(file);
    }
}

// Lets a caller pass null for any result it does not want. The value is still computed, since
// arguments are evaluated before the call.
void Put(int* target, int value) {
    if (target) *target = value;
}

}  // namespace

// Defines an export that only logs and returns 0. The name is turned into text from the same token
// that names the function, so the log entry and the function name cannot drift apart. No
// parameters are declared, hence no arguments show up in its log line; exports whose arguments
// matter are written out by hand.
#define TRIVIAL(name)        \
    PLAT_EXPORT int name() { \
        Log(#name);          \
        return 0;            \
    }

PLAT_EXPORT int16_t VRN_Init(const char* setupFile, float* x, int* count, int16_t page,
                             int16_t boardAddress) {
    // A null setup file is logged as "(null)", because building a std::string from a null pointer
    // is undefined.
    Log(std::string("VRN_Init ") + (setupFile ? setupFile : "(null)") + " " + std::to_string(page) + " " +
        std::to_string(boardAddress));
    const int points = Value("NumPts", 512);
    // The x values are just the point indexes: 0, 1, 2 and so on up to points - 1. The incoming
    // count is not consulted, so the buffer must hold NumPts floats, 512 unless the settings say
    // otherwise.
    if (x) {
        for (int i = 0; i < points; ++i) x[i] = static_cast<float>(i);
    }
    Put(count, points);
    // Read last: x and count are filled whatever InitResult says.
    return static_cast<int16_t>(Value("InitResult", 0));
}

PLAT_EXPORT int VRN_GetUnitInfo(int* serial, int* revision, int* fifo, int* unitClass, int* lineSize) {
    Log("VRN_GetUnitInfo");
    Put(serial, Value("Serial", 1001));
    Put(revision, Value("Revision", 7));
    Put(fifo, Value("FifoSizeK", 64));
    Put(unitClass, Value("Class", 2));
    Put(lineSize, Value("LineSize", 512));
    // The revision is both stored and returned, from the same key and default; change the two
    // together.
    return Value("Revision", 7);
}

// Serial, class and line size have their own HW keys here, while revision and FIFO size share
// theirs with VRN_GetUnitInfo. A test can therefore make the two calls disagree on the first three
// only.
PLAT_EXPORT void VRN_GetHWInfo(int* serial, int* revision, int* fifo, int* unitClass, int* lineSize) {
    Log("VRN_GetHWInfo");
    Put(serial, Value("HWSerial", 1001));
    Put(revision, Value("Revision", 7));
    Put(fifo, Value("FifoSizeK", 64));
    Put(unitClass, Value("HWClass", 2));
    Put(lineSize, Value("HWLineSize", 512));
}

PLAT_EXPORT int VRN_GetFlashVersion() {
    Log("VRN_GetFlashVersion");
    return Value("FlashVersion", 3);
}

PLAT_EXPORT int VRN_USB2_IsHiSpeed() {
    Log("VRN_USB2_IsHiSpeed");
    return Value("HiSpeed", 0);
}

PLAT_EXPORT int16_t VRN_LoadEESetup(int16_t page) {
    Log("VRN_LoadEESetup " + std::to_string(page));
    return static_cast<int16_t>(Value("LoadEE", 1));
}

PLAT_EXPORT void VRN_GetIntegrateTime(float* time, float* second) {
    Log("VRN_GetIntegrateTime");
    // The settings hold whole milliseconds and the caller gets seconds: the default 100 becomes
    // 0.1, and the default cycle of 120 becomes 0.12.
    if (time) *time = static_cast<float>(Value("IntTimeMs", 100)) / 1000.0f;
    if (second) *second = static_cast<float>(Value("CycleMs", 120)) / 1000.0f;
}

PLAT_EXPORT void VRN_GetTriggerMode(int16_t* mode) {
    Log("VRN_GetTriggerMode");
    if (mode) *mode = static_cast<int16_t>(Value("TriggerMode", 0));
}

PLAT_EXPORT int VRN_GetMiscFlags(int* a, int* b, int* c, int* d, int* e, int* lamp, int* g, int* h) {
    Log("VRN_GetMiscFlags");
    // The lamp pointer is left out of this list because it alone is answered from the settings;
    // the other seven flags are cleared.
    for (int* flag : {a, b, c, d, e, g, h}) Put(flag, 0);
    Put(lamp, Value("Lamp", 0));
    return 0;
}

// The axis (selector 3) runs from 400 nm in 0.5 nm steps; the caller's count is the room it has.
PLAT_EXPORT int VRN_GetInternalArray(int* out, int* count, int selector, int* extra) {
    Log("VRN_GetInternalArray " + std::to_string(selector));
    // As the real driver: the count is only written back, all points are copied and their number returned.
    const int points = Value("NumPts", 512);
    if (out) {
        for (int i = 0; i < points; ++i) {
            // Selector 3 gives 400.0, 400.5, 401.0 for the first three points. Any other selector
            // fills the whole array with its own number, 5.0 throughout for selector 5, so a test
            // can see which array was asked for.
            float value =
                selector == 3 ? 400.0f + 0.5f * static_cast<float>(i) : static_cast<float>(selector);
            // The int buffer carries the bit patterns of floats, not rounded values; copying bytes
            // does this without breaking the aliasing rules.
            std::memcpy(&out[i], &value, sizeof value);
        }
    }
    Put(count, points);
    Put(extra, 11);
    // With a null buffer the result is 0, yet count has already received the number of points, so
    // the size can be asked for on its own.
    return out ? points : 0;
}

PLAT_EXPORT int VRN_GetPixelIndexArray(int16_t* out, int* count) {
    Log("VRN_GetPixelIndexArray");
    const int points = Value("NumPts", 512);
    if (out) {
        // Writing stops at 4096 entries, which also keeps each index within int16_t. Count and the
        // return value still give the full number: with NumPts at 5000, 4096 are written and 5000
        // reported.
        for (int i = 0; i < points && i < 4096; ++i) out[i] = static_cast<int16_t>(i);
    }
    Put(count, points);
    return points;
}

PLAT_EXPORT int VRN_SetBufferSize(int frames) {
    Log("VRN_SetBufferSize " + std::to_string(frames));
    // The answer is 64 whatever was asked for; the requested number shows only in the log.
    return 64;
}

PLAT_EXPORT int VRN_GetPartNumber(char* out) {
    Log("VRN_GetPartNumber");
    // Up to 32 bytes including the terminator may be written, so the caller's buffer needs that
    // room. Device 3 answers "PN-3".
    if (out) std::snprintf(out, 32, "PN-%d", Device());
    return 1;
}

PLAT_EXPORT void VRN_ChangeNoBoard(int flag) {
    Log("VRN_ChangeNoBoard " + std::to_string(flag));
}

PLAT_EXPORT int16_t VRN_SetShowoffFlag(int flag, float* offset) {
    Log("VRN_SetShowoffFlag " + std::to_string(flag));
    if (offset) *offset = 0.0f;
    return 0;
}

PLAT_EXPORT int VRN_GetDetectorID() {
    Log("VRN_GetDetectorID");
    // Differs from copy to copy, 42 for device 2, so a test can tell which loaded library
    // answered.
    return 40 + Device();
}

PLAT_EXPORT int VRN_ShowMessages(int16_t flag) {
    Log("VRN_ShowMessages " + std::to_string(flag));
    return 0;
}

PLAT_EXPORT int VRN_AutoConfigure(int mode) {
    Log("VRN_AutoConfigure " + std::to_string(mode));
    return 0;
}

PLAT_EXPORT int VRN_AutoDacBaseline(int mode) {
    Log("VRN_AutoDacBaseline " + std::to_string(mode));
    return 0;
}

PLAT_EXPORT int VRN_FreeRunningManual(int flag) {
    Log("VRN_FreeRunningManual " + std::to_string(flag));
    // Hands the flag straight back, unlike the neighbouring calls that return 0.
    return flag;
}

#ifndef FAKE_WITHOUT_NUMPTSLIVE
// Left out of the build that defines the macro, so looking this name up there finds nothing and a
// program's handling of an absent entry point can be exercised.
TRIVIAL(VRN_GetNumPtsLive)
#else
// The same build stands in for an identification library that lacks its third entry point.
TRIVIAL(REXID_SaveBasis)
TRIVIAL(REXID_LoadBasis)
#endif

#ifdef FAKE_BOARD_LIBRARY
TRIVIAL(VRN_InquaryDriverHardware)
TRIVIAL(VRN_StartAcqThread)
TRIVIAL(VRN_EndAcqThread)
TRIVIAL(VRN_DriverThreadPause)
TRIVIAL(VRN_DriverThreadResume)
TRIVIAL(VRN_SelectHalfFullFlag)
TRIVIAL(VRN_CommThreadIdle)
TRIVIAL(VRN_CommThreadResume)
TRIVIAL(VRN_ConvertEx)
TRIVIAL(VRN_GetTimeStamp)
TRIVIAL(VRN_GetBufferedSpectraEx)
TRIVIAL(VRN_Get64BitTimeStamp)
TRIVIAL(VRN_GetBufferedSpectraAbsolute)
TRIVIAL(VRN_GetTrigger)
TRIVIAL(VRN_InitLogTime)
TRIVIAL(VRN_ChangeReadMode)
TRIVIAL(VRN_GetDriverStatus)
TRIVIAL(VRN_StartKineticSampling)
TRIVIAL(VRN_EndKineticSampling)
TRIVIAL(VRN_SetKineticMode)
TRIVIAL(VRN_GetKineticStatus)
#endif

TRIVIAL(VRN_Convert)
TRIVIAL(VRN_ChangeIntTime)
TRIVIAL(VRN_Acqbg)
TRIVIAL(VRN_Acqref)
TRIVIAL(VRN_Rereference)
TRIVIAL(VRN_ChangeCompensation)
TRIVIAL(VRN_ChangeOffset)
TRIVIAL(VRN_ChangeTriggerMode)
TRIVIAL(VRN_GetCompensation)
TRIVIAL(VRN_LinearizeLive)
TRIVIAL(VRN_OnDFStoreCopylive)
TRIVIAL(VRN_OnStoreCopylive)
TRIVIAL(VRN_SaveSetupFile)
TRIVIAL(VRN_SetupColorimetry)
TRIVIAL(VRN_GetColorimetry)
TRIVIAL(VRN_SetupAveraging)
TRIVIAL(VRN_SetCCDTemp)
TRIVIAL(VRN_ResetAverage)
TRIVIAL(VRN_GetAvgSamples)
TRIVIAL(VRN_GetAvgN)
TRIVIAL(VRN_SaveDataFile)
TRIVIAL(VRN_OutputPixelData)
TRIVIAL(VRN_GetRefBgStatus)
TRIVIAL(VRN_InputPixelData)
TRIVIAL(VRN_GetDualbeamMode)
TRIVIAL(VRN_SetupDualbeam)
TRIVIAL(VRN_OpticSwitch)
TRIVIAL(VRN_ReadData)
TRIVIAL(VRN_OpticSwitch2)
TRIVIAL(VRN_ChangeGain)
TRIVIAL(VRN_GetColorimetryEx)
TRIVIAL(VRN_SetupColorimetryEx)
TRIVIAL(VRN_BufferFifoData)
TRIVIAL(VRN_GetBufferedSpectra)
TRIVIAL(VRN_AvgBufferFifoData)
TRIVIAL(VRN_AreaBinAllRows)
TRIVIAL(VRN_OnCalcSavGolay)
TRIVIAL(VRN_CalcSavGolayEx)
TRIVIAL(VRN_LinearizeResponse)
TRIVIAL(VRN_Retrigger)
TRIVIAL(VRN_LoadLinearRef)
TRIVIAL(VRN_OnSaveLinNorm)
TRIVIAL(VRN_ComputePeakData)
TRIVIAL(VRN_GetPeakData)
TRIVIAL(VRN_LoadInternalArray)
TRIVIAL(VRN_LoadPixelIndexArray)
TRIVIAL(VRN_SetupPeakData)
TRIVIAL(VRN_GetLinearizeLive)
TRIVIAL(VRN_GetCCDTempCommand)
TRIVIAL(VRN_GetSavGolay)
TRIVIAL(VRN_Read8bitMuxADC)
TRIVIAL(VRN_ChangeXunits)
TRIVIAL(VRN_GetXunits)
TRIVIAL(VRN_CalSource)
TRIVIAL(VRN_CalSourceRESERVED)
TRIVIAL(VRN_InitPaddle)
TRIVIAL(VRN_OutputPaddle)
TRIVIAL(VRN_ChangePixelCal)
TRIVIAL(VRN_SaveEESetup)
TRIVIAL(VRN_ChangeDetectorMuxSettings)
TRIVIAL(VRN_GetDetectorMuxDecode)
TRIVIAL(VRN_GetControlRegs)
TRIVIAL(VRN_SetControlRegs)
TRIVIAL(VRN_GetCalSourceSettings)
TRIVIAL(VRN_ChangeCalSourceSettings)
TRIVIAL(VRN_InitManualWavelengthShift)
TRIVIAL(VRN_ShiftWavelengthCal)
TRIVIAL(VRN_GetWavelengthShift)
TRIVIAL(VRN_ChangeProbeMode)
TRIVIAL(VRN_GetProbeMode)
TRIVIAL(VRN_GetProbeCmndReg)
TRIVIAL(VRN_GetMiscSetupVars)
TRIVIAL(VRN_ChangeMiscSetupVars)
TRIVIAL(VRN_SetAutoCalConfig)
TRIVIAL(VRN_GetAutoCalConfig)
TRIVIAL(VRN_CalSourceThreaded)
TRIVIAL(VRN_CalSourceThreadedRESERVED)
TRIVIAL(VRN_CalSourceThreadStatus)
TRIVIAL(VRN_GetAutoCalResults)
TRIVIAL(VRN_EndCalSourceThread)
TRIVIAL(VRN_ProbeReference)
TRIVIAL(VRN_ProbeLamp1)
TRIVIAL(VRN_ProbeLamp2)
TRIVIAL(VRN_ProbeCalsource)
TRIVIAL(VRN_GetTriggerInput)
TRIVIAL(VRN_InitCalSourceThreaded)
TRIVIAL(VRN_GetAutoCalSettings)
TRIVIAL(VRN_SetAutoCalSettings)
TRIVIAL(VRN_ComputeAutoCal)
TRIVIAL(VRN_Set_FanCtl_Toti)
TRIVIAL(VRN_Set_FanCtl_Thyst)
TRIVIAL(VRN_Set_FanCtl_Config)
TRIVIAL(VRN_Set_FanSwitch_OFF)
TRIVIAL(VRN_Set_FanSwitch_ON)
TRIVIAL(VRN_ResetIntTime)
TRIVIAL(VRN_GetAmpCalVars)
TRIVIAL(VRN_SetAmpCalVars)
TRIVIAL(VRN_ReadMuxAll)
TRIVIAL(VRN_VRefEnable)
TRIVIAL(VRN_GetVRefEn)
TRIVIAL(VRN_SetupCentroid)
TRIVIAL(VRN_USB2_SkipPacket)
TRIVIAL(VRN_USB2_GetCounters)
TRIVIAL(VRN_USB2_EndThread)
TRIVIAL(VRN_USB2_ModeCtl)
TRIVIAL(VRN_ProbeExtSource)
TRIVIAL(VRN_USB2_WriteBootFlash)
TRIVIAL(VRN_USB2_ReadBootFlash)
TRIVIAL(VRN_EnableProbeRef)
TRIVIAL(VRN_AreaClamp)
TRIVIAL(VRN_GetAreaClamp)
TRIVIAL(VRN_AreaBinning)
TRIVIAL(VRN_GetAreaBinning)
TRIVIAL(VRN_GetAreaBinAllRows)
TRIVIAL(VRN_EthernetBenchmark)
TRIVIAL(VRN_ChangeBoardAddr)
TRIVIAL(VRN_UpdateData)
TRIVIAL(VRN_SetupBurstMode)
TRIVIAL(VRN_TriggerBurst)
TRIVIAL(VRN_ReadUnitSerNo)
TRIVIAL(VRN_GetBoardAddr)
TRIVIAL(VRN_SetNidaqDeviceNumber)
TRIVIAL(VRN_TimerEnable)
TRIVIAL(VRN_ChangeProgrammableGain)
TRIVIAL(VRN_GetProgrammableGain)
