/*
 * Calls the driver's exports by name on copies loaded under a temporary home, to check binding,
 * separate state, argument bounds and the choice of unit. A test that needs a unit first puts it
 * in the simulator with Describe, then records it in the registry with Install, and only then
 * calls LoadCopy, because a copy connects while it loads. Copies loaded together share the
 * device-memory block, whose running words show which devices have a copy. TearDown unloads what
 * is left and then drops that block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempHome.h"
#include "plat/Handles.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "sim/Instruments.h"
#include "vrndevicemem.h"

// Loads copies of libVRN32.so from Device%i folders the way the main program does and binds the catalogue.
namespace {

namespace fs = std::filesystem;

// EveryCatalogueNameBindsByName looks these up one by one and pins their number at 160, so adding
// or dropping a name means changing that count too. The list is not the whole export table:
// VRN_GetCCDTempRange, for one, is bound further down without standing here.
const char* const kCatalogue[] = {
    "VRN_Init",
    "VRN_Convert",
    "VRN_ShowMessages",
    "VRN_CheckMemory",
    "VRN_TimerEnable",
    "VRN_GetControlRegs",
    "VRN_32Timer",
    "VRN_ChangeProgrammableGain",
    "VRN_GetProgrammableGain",
    "VRN_StartUSBThread",
    "VRN_EndUSBThread",
    "VRN_GetPeakDataArray",
    "VRN_SetDacCounts",
    "VRN_USB_Get_PDA_Data_AUTO",
    "VRN_ChangeTriggerMode",
    "VRN_GetTriggerMode",
    "VRN_SetupBurstMode",
    "VRN_TriggerBurst",
    "VRN_Retrigger",
    "VRN_FreeRunningManual",
    "VRN_ChangeIntTime",
    "VRN_ResetIntTime",
    "VRN_GetIntegrateTime",
    "VRN_ReadData",
    "VRN_UpdateData",
    "VRN_GetNumPtsLive",
    "VRN_SetupDualbeam",
    "VRN_GetDualbeamMode",
    "VRN_InputPixelData",
    "VRN_OutputPixelData",
    "VRN_BufferFifoData",
    "VRN_AvgBufferFifoData",
    "VRN_GetBufferedSpectra",
    "VRN_ChangeNoBoard",
    "VRN_ChangeBoardAddr",
    "VRN_GetBoardAddr",
    "VRN_SetNidaqDeviceNumber",
    "VRN_Rereference",
    "VRN_Acqbg",
    "VRN_Acqref",
    "VRN_GetRefBgStatus",
    "VRN_ChangeCompensation",
    "VRN_GetCompensation",
    "VRN_OnStoreCopylive",
    "VRN_OnDFStoreCopylive",
    "VRN_SetShowoffFlag",
    "VRN_ChangeOffset",
    "VRN_LinearizeLive",
    "VRN_GetLinearizeLive",
    "VRN_LinearizeResponse",
    "VRN_LoadLinearRef",
    "VRN_OnSaveLinNorm",
    "VRN_GetInternalArray",
    "VRN_LoadInternalArray",
    "VRN_GetPixelIndexArray",
    "VRN_LoadPixelIndexArray",
    "VRN_SetupAveraging",
    "VRN_ResetAverage",
    "VRN_GetAvgSamples",
    "VRN_GetAvgN",
    "VRN_OnCalcSavGolay",
    "VRN_CalcSavGolayEx",
    "VRN_GetSavGolay",
    "VRN_SetupPeakData",
    "VRN_ComputePeakData",
    "VRN_GetPeakData",
    "VRN_SetupCentroid",
    "VRN_SetupColorimetry",
    "VRN_SetupColorimetryEx",
    "VRN_GetColorimetry",
    "VRN_GetColorimetryEx",
    "VRN_SaveSetupFile",
    "VRN_SaveEESetup",
    "VRN_LoadEESetup",
    "VRN_ReadUnitSerNo",
    "VRN_GetUnitInfo",
    "VRN_GetHWInfo",
    "VRN_GetFlashVersion",
    "VRN_GetPartNumber",
    "VRN_SetPartNumber",
    "VRN_ChangePixelCal",
    "VRN_ChangeXunits",
    "VRN_GetXunits",
    "VRN_InitManualWavelengthShift",
    "VRN_ShiftWavelengthCal",
    "VRN_GetWavelengthShift",
    "VRN_SaveDataFile",
    "VRN_AutoConfigure",
    "VRN_AutoDacBaseline",
    "VRN_CalSource",
    "VRN_CalSourceRESERVED",
    "VRN_ComputeAutoCal",
    "VRN_GetCalSourceSettings",
    "VRN_ChangeCalSourceSettings",
    "VRN_GetMiscSetupVars",
    "VRN_ChangeMiscSetupVars",
    "VRN_SetAutoCalConfig",
    "VRN_GetAutoCalConfig",
    "VRN_GetAutoCalResults",
    "VRN_GetAutoCalSettings",
    "VRN_SetAutoCalSettings",
    "VRN_GetDetectorID",
    "VRN_GetAmpCalVars",
    "VRN_SetAmpCalVars",
    "VRN_LampON",
    "VRN_LampOFF",
    "VRN_OpticSwitch",
    "VRN_OpticSwitch2",
    "VRN_ChangeGain",
    "VRN_SetControlRegs",
    "VRN_ChangeDetectorMuxSettings",
    "VRN_GetDetectorMuxDecode",
    "VRN_GetTriggerInput",
    "VRN_SetCCDTemp",
    "VRN_GetCCDTempCommand",
    "VRN_ReadMuxAll",
    "VRN_Read8bitMuxADC",
    "VRN_GetMiscFlags",
    "VRN_VRefEnable",
    "VRN_GetVRefEn",
    "VRN_ProbeReference",
    "VRN_Ref_ON",
    "VRN_Ref_OFF",
    "VRN_EnableProbeRef",
    "VRN_ProbeLamp1",
    "VRN_ProbeLamp2",
    "VRN_ProbeCalsource",
    "VRN_ChangeProbeMode",
    "VRN_GetProbeMode",
    "VRN_GetProbeCmndReg",
    "VRN_ProbeExtSource",
    "VRN_ProbeExtSource_ON",
    "VRN_ProbeExtSource_OFF",
    "VRN_InitPaddle",
    "VRN_OutputPaddle",
    "VRN_Set_FanCtl_Toti",
    "VRN_Set_FanCtl_Thyst",
    "VRN_Set_FanCtl_Config",
    "VRN_Set_FanSwitch_ON",
    "VRN_Set_FanSwitch_OFF",
    "VRN_AreaBinning",
    "VRN_GetAreaBinning",
    "VRN_AreaBinAllRows",
    "VRN_GetAreaBinAllRows",
    "VRN_AreaClamp",
    "VRN_GetAreaClamp",
    "VRN_USB2_IsHiSpeed",
    "VRN_USB2_SkipPacket",
    "VRN_USB2_ModeCtl",
    "VRN_USB2_GetCounters",
    "VRN_USB2_EndThread",
    "VRN_SetBufferSize",
    "VRN_USB2_WriteBootFlash",
    "VRN_USB2_ReadBootFlash",
    "VRN_EthernetBenchmark",
    "VRN_CalSourceThreaded",
    "VRN_CalSourceThreadedRESERVED",
    "VRN_CalSourceThreadStatus",
    "VRN_InitCalSourceThreaded",
    "VRN_EndCalSourceThread",
};

class DriverCopies : public ::testing::Test {
protected:
    // A copy of the library in <home>/VarnelDrv/<folder>/, loaded by full path.
    plat::HMODULE LoadCopy(const std::string& folder) {
        // The folder name tells the copy which device it serves: one loaded from Device12 sets
        // running word 12. Separate files also give separate modules, each with its own unit
        // state, which loading a single file twice would not.
        const fs::path dir = fs::path(home.path()) / "VarnelDrv" / folder;
        fs::create_directories(dir);
        const fs::path file = dir / "libVRN32.so";
        fs::copy_file(VRN32_FILE, file, fs::copy_options::overwrite_existing);
        plat::HMODULE module = plat::LoadLibrary(file.c_str());
        EXPECT_NE(module, nullptr) << plat::LastLoadError();
        // Only modules that loaded are listed, so TearDown has no null to free. The failure above
        // is recorded without ending the test, and the caller gets the null back.
        if (module) loaded.push_back(module);
        return module;
    }
    // Reads the word through the memory library itself and not through a driver copy, so it also
    // answers after the copy for that device is gone. The block is fetched anew on each call. A
    // result of -1 means the library did not load, and cannot be mistaken for the 0 or 1 the tests
    // expect. The device number is not checked here and must lie within the block's running words.
    int32_t RunningWord(int device) {
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        EXPECT_NE(memory, nullptr);
        if (!memory) return -1;
        auto get = plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem");
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        get(block.data());
        plat::FreeLibrary(memory);
        int32_t word = 0;
        // The words are 4 bytes apart, so device 12 is read 48 bytes after device 0. The copy
        // through memcpy avoids reading an int32_t in place from a byte buffer.
        std::memcpy(&word, block.data() + kDmbRunningWordsOffset + 4 * device, 4);
        return word;
    }
    // The copies go first because unloading one sets its running word to 0 in the shared block.
    // Dropping the block before that would pull it away while copies still use it.
    void TearDown() override {
        for (auto module : loaded) plat::FreeLibrary(module);
        // The shared block belongs to this test's data root.
        if (plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem")) {
            // The entry point is looked up by name and skipped when absent, so clean-up does not
            // call through a null pointer.
            if (auto discard = plat::GetProc<void (*)()>(memory, "VRNDEV_Discard")) discard();
            plat::FreeLibrary(memory);
        }
    }
    // What the installer records: `count` USB devices, device 0 with the given serial and network settings.
    void Install(int count, const char* serial, bool network = false, uint32_t port = 1234) {
        plat::HKEY params = nullptr, device = nullptr;
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and is marked as failed.
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters",
                                       0, plat::KEY_ALL_ACCESS, &params, nullptr),
                  plat::ERROR_SUCCESS);
        // InterfaceType is written as 4 for a network unit as well; here only IPMethod, 1 or 0,
        // tells the two apart.
        const plat::DWORD deviceCount = count, usb = 4, method = network ? 1 : 0;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &deviceCount, 4);
        // Counting down leaves device 0 for last, and its key is the one kept open for the values
        // written after the loop. With a count of 2, Device1 is created and closed, then Device0
        // is created and stays open. The count must be at least 1, or `device` would still be null
        // below.
        for (int d = count - 1; d >= 0; --d) {
            const std::string name = "Device" + std::to_string(d);
            ASSERT_EQ(plat::RegCreateKeyEx(params, name.c_str(), 0, plat::KEY_ALL_ACCESS, &device, nullptr),
                      plat::ERROR_SUCCESS);
            plat::RegSetValueEx(device, "InterfaceType", plat::REG_DWORD, &usb, 4);
            if (d > 0) plat::RegCloseKey(device);
        }
        plat::RegSetValueEx(device, "SerialNo", plat::REG_SZ, serial, static_cast<plat::DWORD>(std::strlen(serial) + 1));
        plat::RegSetValueEx(device, "IPMethod", plat::REG_DWORD, &method, 4);
        plat::RegSetValueEx(device, "IPAddress", plat::REG_SZ, "127.0.0.1", 10);
        plat::RegSetValueEx(device, "Port0", plat::REG_DWORD, &port, 4);
        plat::RegCloseKey(device);
        plat::RegCloseKey(params);
    }
    // Replaces the whole unit list, then has the simulator take it up. It has to run before
    // LoadCopy, since a loading copy looks for its unit among those present at that moment.
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home / "sim/units.ini", ini);
        sim::Instruments::Get().Reload();
    }
    void Unplug(int usbIndex, bool unplugged) {
        auto unit = sim::Instruments::Get().UsbUnit(usbIndex);
        // The current set is read, one flag changed and the set written back, so other faults on
        // the unit stay as they were.
        auto faults = unit->GetFaults();
        faults.unplugged = unplugged;
        unit->SetFaults(faults);
    }
    // The next handle number the handle table will give out.
    plat::HANDLE NextHandle() {
        struct Nothing : plat::HandleObject {
            bool Read(void*, plat::DWORD, plat::DWORD*) override { return false; }
            bool Write(const void*, plat::DWORD, plat::DWORD*) override { return false; }
        };
        // Registers a throwaway object to learn its number, closes it and answers with the one
        // after. This relies on the table giving out rising numbers and not reusing the one just
        // closed. Any handle opened between this call and the step under test shifts the numbers
        // the test looks up.
        const plat::HANDLE h = plat::RegisterHandle(std::make_shared<Nothing>());
        plat::CloseHandle(h);
        return h + 1;
    }
    plat::testing::TempHome home;
    // Copies still to be freed, in the order they were loaded. A test that frees one itself must
    // take it out of this list, or TearDown would free it a second time.
    std::vector<plat::HMODULE> loaded;
};

TEST_F(DriverCopies, EveryCatalogueNameBindsByName) {
    plat::HMODULE module = LoadCopy("Device0");
    ASSERT_NE(module, nullptr);
    for (const char* name : kCatalogue) EXPECT_NE(plat::GetProcAddress(module, name), nullptr) << name;
    // This one export carries the decorated 32-bit stdcall form, a leading underscore and @0 for
    // no argument bytes. Callers ask for exactly that string, so the plain name must not resolve.
    EXPECT_NE(plat::GetProcAddress(module, "_VRN_SA_ResetBoard@0"), nullptr);
    EXPECT_EQ(plat::GetProcAddress(module, "VRN_SA_ResetBoard"), nullptr);
    EXPECT_EQ(std::size(kCatalogue), 160u);
}

TEST_F(DriverCopies, TwoCopiesServeTheirOwnDevicesWithSeparateState) {
    plat::HMODULE three = LoadCopy("Device3");
    plat::HMODULE twelve = LoadCopy("Device12");
    ASSERT_NE(three, nullptr);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(three, twelve);
    // Loading alone sets the words; no export has been called yet.
    EXPECT_EQ(RunningWord(3), 1);
    EXPECT_EQ(RunningWord(12), 1);

    using SetPart = int (*)(char*);
    using GetPart = int (*)(char*);
    char a[] = "PART-3", b[] = "PART-12";
    EXPECT_EQ(plat::GetProc<SetPart>(three, "VRN_SetPartNumber")(a), 1);
    EXPECT_EQ(plat::GetProc<SetPart>(twelve, "VRN_SetPartNumber")(b), 1);
    char out[64] = {};
    // Read only after the other copy was given its own part number: had the two shared their
    // state, this would return PART-12.
    EXPECT_EQ(plat::GetProc<GetPart>(three, "VRN_GetPartNumber")(out), 1);
    EXPECT_STREQ(out, "PART-3");
    EXPECT_EQ(plat::GetProc<GetPart>(twelve, "VRN_GetPartNumber")(out), 1);
    EXPECT_STREQ(out, "PART-12");

    plat::FreeLibrary(three);
    // Device3 was loaded first, so it is the first entry.
    loaded.erase(loaded.begin());
    // The unloaded copy clears its own word and leaves the word of the copy still in use alone.
    EXPECT_EQ(RunningWord(3), 0);
    EXPECT_EQ(RunningWord(12), 1);
}

using Benchmark = int (*)(int16_t);

// Binds exports of one copy by name with the catalogue's argument lists.
struct Driver {
    // Not owned: the fixture's list frees the module.
    plat::HMODULE module;
    template <typename Fn>
    Fn Get(const char* name) {
        // Nothing compares Fn with the real export, so a wrong argument list compiles and goes
        // astray only when called. The check below is an EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        auto fn = plat::GetProc<Fn>(module, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
};

TEST_F(DriverCopies, BoardAddressIsCheckedBeforeAnythingElse) {
    Driver d{LoadCopy("Device0")};
    auto init = d.Get<int16_t (*)(const char*, float*, int*, int16_t, int16_t)>("VRN_Init");
    auto address = d.Get<void (*)(int16_t*)>("VRN_GetBoardAddr");
    // Remembered before the refused calls, so the test can show that they leave the stored address
    // alone.
    int16_t base = 0;
    address(&base);
    // 511 and 1009 are tried as the near misses and 512 further down as a value that is taken. The
    // axis and count pointers are null, yet the answer is -2, the code for the address, so the
    // address is judged before they matter.
    for (int16_t bad : {511, 1009, 0, -1}) EXPECT_EQ(init("", nullptr, nullptr, -1, bad), -2) << bad;
    int16_t after = 0;
    address(&after);
    EXPECT_EQ(after, base);
    // The result is left unchecked on purpose: with no arrays given, the only point is that an
    // accepted address is stored whatever becomes of the rest of the call.
    init("", nullptr, nullptr, -1, 512);
    address(&after);
    EXPECT_EQ(after, 512);
}

TEST_F(DriverCopies, GettersSkipNullPointers) {
    Driver d{LoadCopy("Device0")};
    // The void getters pass simply by returning; those with a result are also expected to answer
    // 0.
    d.Get<void (*)(int16_t*)>("VRN_GetTriggerMode")(nullptr);
    d.Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(nullptr, nullptr);
    d.Get<void (*)(int*)>("VRN_GetNumPtsLive")(nullptr);
    d.Get<void (*)(float*, float*, int16_t*, float*, float*, int16_t*)>("VRN_GetRefBgStatus")(nullptr, nullptr, nullptr,
                                                                                             nullptr, nullptr, nullptr);
    d.Get<void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*)>("VRN_GetCompensation")(
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    d.Get<void (*)(char*, float*, float*, float*, int*)>("VRN_GetLinearizeLive")(nullptr, nullptr, nullptr, nullptr,
                                                                               nullptr);
    d.Get<void (*)(int*, float*)>("VRN_GetXunits")(nullptr, nullptr);
    d.Get<void (*)(int*, float*)>("VRN_GetCalSourceSettings")(nullptr, nullptr);
    d.Get<void (*)(int*, int*)>("VRN_GetMiscSetupVars")(nullptr, nullptr);
    d.Get<void (*)(int*, float*, float*, float*, float*, float*, int*, float*, float*, int*)>("VRN_GetAutoCalConfig")(
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(d.Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetUnitInfo")(nullptr, nullptr, nullptr, nullptr,
                                                                              nullptr),
              0);
    EXPECT_EQ(d.Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(nullptr, nullptr), 0);
    d.Get<void (*)(int*, int*, int*)>("VRN_GetSavGolay")(nullptr, nullptr, nullptr);
    d.Get<void (*)(float*, int*)>("VRN_GetCCDTempCommand")(nullptr, nullptr);
    d.Get<void (*)(float*, float*)>("VRN_GetCCDTempRange")(nullptr, nullptr);
    d.Get<void (*)(float*, int*)>("VRN_GetDetectorMuxDecode")(nullptr, nullptr);
    d.Get<void (*)(double*, int*, char*, double*, int*, char*)>("VRN_GetAmpCalVars")(nullptr, nullptr, nullptr, nullptr,
                                                                                   nullptr, nullptr);
    float x[4], y[4], t;
    // Here the arrays are real and only the last pointer is null, which is enough for the answer
    // 0.
    EXPECT_EQ(d.Get<int (*)(float*, float*, float*, int*)>("VRN_UpdateData")(x, y, &t, nullptr), 0);
    EXPECT_EQ(d.Get<int (*)(char*)>("VRN_GetPartNumber")(nullptr), 0);
    EXPECT_EQ(d.Get<int (*)(char*)>("VRN_SetPartNumber")(nullptr), 0);
    // Asked last, so that it answers for a copy that has been through all the null calls.
    EXPECT_EQ(d.Get<int (*)()>("VRN_CheckMemory")(), 1);
}

// Before any setup is read a copy reports the values the unit state starts with.
TEST_F(DriverCopies, FreshCopyReportsTheLoadValues) {
    Driver d{LoadCopy("Device0")};
    EXPECT_EQ(d.Get<int (*)(int)>("VRN_GetControlRegs")(0), 0x800301);
    // Started at -1, which none of the expected values is, so a getter that writes nothing cannot
    // pass, even where 0 is expected.
    int kind = -1, points = -1, enable = -1;
    d.Get<void (*)(int*, int*, int*)>("VRN_GetSavGolay")(&kind, &points, &enable);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(points, 25);
    EXPECT_EQ(enable, 0);
    int warmup = 0;
    float startTime = 0.0f;
    d.Get<void (*)(int*, float*)>("VRN_GetCalSourceSettings")(&warmup, &startTime);
    EXPECT_EQ(warmup, 30000);
    std::vector<double> record(46);
    int16_t colorOn = -1, observer = -1, criOn = -1, criIlluminant = -1;
    float criTemperature = 0.0f;
    // The last pointer is null while the others are real, and the temperature must still arrive:
    // null pointers are skipped one by one, not by giving up the whole call.
    d.Get<void (*)(double*, int16_t*, int16_t*, int16_t*, int16_t*, float*, float*)>("VRN_GetColorimetryEx")(
        record.data(), &colorOn, &observer, &criOn, &criIlluminant, &criTemperature, nullptr);
    EXPECT_EQ(criTemperature, 5500.0f);
    // The 7.4 V offset in counts of the starting DAC scale: 8192 counts per volt above 7.34375 V.
    float offsetCounts = 0.0f;
    d.Get<int16_t (*)(int, float*)>("VRN_SetShowoffFlag")(0, &offsetCounts);
    // 7.4 V less 7.34375 V is 0.05625 V, which at 8192 counts per volt makes 460.8 counts. The
    // tolerance leaves room for float rounding.
    EXPECT_NEAR(offsetCounts, 460.8f, 0.05f);
    EXPECT_EQ(d.Get<int (*)()>("VRN_GetAreaBinning")(), 1);
}

TEST_F(DriverCopies, SettersStoreWhatGettersReport) {
    Driver d{LoadCopy("Device0")};
    // The setter answers with its first argument, as does VRN_ChangeCalSourceSettings below; the
    // second value can only be checked through the getter.
    EXPECT_EQ(d.Get<int (*)(int, int)>("VRN_ChangeMiscSetupVars")(250, 500), 250);
    int bg = 0, ref = 0;
    d.Get<void (*)(int*, int*)>("VRN_GetMiscSetupVars")(&bg, &ref);
    EXPECT_EQ(bg, 250);
    EXPECT_EQ(ref, 500);

    EXPECT_EQ(d.Get<int (*)(int, float)>("VRN_ChangeCalSourceSettings")(30000, 0.05f), 30000);
    int warmup = 0;
    float start = 0;
    d.Get<void (*)(int*, float*)>("VRN_GetCalSourceSettings")(&warmup, &start);
    EXPECT_EQ(warmup, 30000);
    EXPECT_FLOAT_EQ(start, 0.05f);

    int epix = 9;
    float nzp = 0.25f;
    // A null pointer means the setting is left as it is, so only these two values change.
    d.Get<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>("VRN_SetAutoCalConfig")(
        nullptr, nullptr, nullptr, nullptr, nullptr, &nzp, &epix, nullptr);
    int epixOut = 0, mode = -1;
    float nzpOut = 0, nm[10] = {}, pk[10] = {};
    // The getter takes two more arrays than the setter, with ten elements allowed for each. nm[0]
    // and the mode were not set by this test, so the values expected for them are the copy's own.
    d.Get<void (*)(int*, float*, float*, float*, float*, float*, int*, float*, float*, int*)>("VRN_GetAutoCalConfig")(
        nullptr, nullptr, nullptr, nullptr, nullptr, &nzpOut, &epixOut, nm, pk, &mode);
    EXPECT_EQ(epixOut, 9);
    EXPECT_FLOAT_EQ(nzpOut, 0.25f);
    EXPECT_FLOAT_EQ(nm[0], 1013.975f);
    EXPECT_EQ(mode, 1);

    // These three answer with the value they were handed.
    EXPECT_EQ(d.Get<int (*)(int16_t)>("VRN_ShowMessages")(1), 1);
    EXPECT_EQ(d.Get<int (*)(int)>("VRN_FreeRunningManual")(0), 0);
    EXPECT_EQ(d.Get<int (*)(int)>("VRN_SetNidaqDeviceNumber")(0), 0);
    // No calibration source thread was started in this test, and ending one then answers -2.
    EXPECT_EQ(d.Get<int (*)()>("VRN_EndCalSourceThread")(), -2);
}

TEST_F(DriverCopies, CentroidSettingsAreKeptInRange) {
    Driver d{LoadCopy("Device0")};
    // The first argument gives the direction: 0 stores the values pointed to, 1 writes the kept
    // ones back through the same pointers.
    auto centroid = d.Get<int (*)(int, float*, int*, int*)>("VRN_SetupCentroid");
    // The ratio is held between 0.001 and 1: 2.5 comes back as 1, -1 as 0.001, and 0.5 is
    // untouched. The pixel count comes back as 1 in each row, whether 0, 5 or 1 was asked for.
    const struct {
        float ratio;
        int pixels;
        float storedRatio;
        int storedPixels;
    } cases[] = {{2.5f, 0, 1.0f, 1}, {-1.0f, 5, 0.001f, 1}, {0.5f, 1, 0.5f, 1}};
    for (const auto& c : cases) {
        float ratio = c.ratio;
        // 3 is neither off nor on; it is expected back as 1.
        int pixels = c.pixels, interpolate = 3;
        EXPECT_EQ(centroid(0, &ratio, &pixels, &interpolate), 1);
        float r = 0;
        int p = 0, i = 0;
        EXPECT_EQ(centroid(1, &r, &p, &i), 1);
        EXPECT_FLOAT_EQ(r, c.storedRatio);
        EXPECT_EQ(p, c.storedPixels);
        EXPECT_EQ(i, 1);
    }
    float r = 0;
    // A store with pointers missing is refused with 0, where the complete calls above answer 1.
    EXPECT_EQ(centroid(0, &r, nullptr, nullptr), 0);
}

TEST_F(DriverCopies, AmplitudeCalibrationNamesAndModesAreBounded) {
    Driver d{LoadCopy("Device0")};
    double even[22] = {}, odd[22] = {};
    // One marked coefficient in the odd set only, to be found again at the same index of the odd
    // set.
    odd[3] = 1.5;
    // The even mode of 4 is not kept and reads back as 1, while the odd mode of 2 is kept.
    int evenMode = 4, oddMode = 2;
    std::string longName(100, 'n');
    char oddName[] = "Polynomial";
    d.Get<void (*)(double*, int*, char*, double*, int*, char*)>("VRN_SetAmpCalVars")(even, &evenMode, longName.data(),
                                                                                   odd, &oddMode, oddName);
    double evenOut[22], oddOut[22];
    int em = 0, om = 0;
    // 64 bytes is what a name takes at most: the 100-character name is cut to 63 characters and
    // the terminating zero.
    char en[64], on[64];
    d.Get<void (*)(double*, int*, char*, double*, int*, char*)>("VRN_GetAmpCalVars")(evenOut, &em, en, oddOut, &om, on);
    EXPECT_EQ(em, 1);
    EXPECT_EQ(om, 2);
    EXPECT_EQ(std::string(en), std::string(63, 'n'));
    EXPECT_STREQ(on, "Polynomial");
    EXPECT_EQ(oddOut[3], 1.5);
}

TEST_F(DriverCopies, PixelDataTravelsThroughTheRawFrameWithinItsBounds) {
    Driver d{LoadCopy("Device0")};
    // Each value equals its index, so a shifted or repeated element shows in the comparison.
    std::vector<int> values(16385);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
    int count = 1'000'000;  // more than the frame holds: cut to the frame
    d.Get<void (*)(int*, int*)>("VRN_InputPixelData")(values.data(), &count);
    // Filled with -1, which no input value has, so an element counted but not written is caught.
    std::vector<int> out(16385, -1);
    int outCount = 0;
    d.Get<void (*)(int*, int*)>("VRN_OutputPixelData")(out.data(), &outCount);
    // The copy's own count sets how far the loop goes, so it must be more than 1 or the loop would
    // prove next to nothing. The frame's exact size is not pinned here.
    ASSERT_GT(outCount, 1);
    for (int i = 0; i < outCount; ++i) EXPECT_EQ(out[i], i);
}

TEST_F(DriverCopies, StoredSerialSelectsTheSecondUnitAndClosesTheFirstsPipes) {
    Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\n[Unit1]\nInterface=usb\nSerialNo=SIM1002\n");
    Install(2, "SIM1002");
    // Must be taken before the copy loads, as the numbers are counted from here: two pipes for
    // unit 0, then two for unit 1.
    const plat::HANDLE first = NextHandle();
    plat::HMODULE module = LoadCopy("Device0");
    ASSERT_NE(module, nullptr);
    // Unit 0's reply and command pipes were opened first and closed again; unit 1's are in use.
    EXPECT_EQ(plat::LookupHandle(first), nullptr);
    EXPECT_EQ(plat::LookupHandle(first + 1), nullptr);
    // Open handles alone do not tell whose they are; the unplugging below does.
    EXPECT_NE(plat::LookupHandle(first + 2), nullptr);
    EXPECT_NE(plat::LookupHandle(first + 3), nullptr);

    auto benchmark = plat::GetProc<Benchmark>(module, "VRN_EthernetBenchmark");
    EXPECT_EQ(benchmark(1), 1);
    // Unplugging the first unit changes nothing, while unplugging the second makes the benchmark
    // fail, so the copy really talks to the unit with the stored serial.
    Unplug(0, true);
    EXPECT_EQ(benchmark(1), 1);
    Unplug(0, false);
    Unplug(1, true);
    EXPECT_EQ(benchmark(1), 0);
    Unplug(1, false);

    // Detach closes the unit's pipes.
    plat::FreeLibrary(module);
    loaded.clear();
    EXPECT_EQ(plat::LookupHandle(first + 2), nullptr);
    EXPECT_EQ(plat::LookupHandle(first + 3), nullptr);
}

TEST_F(DriverCopies, SerialThatMatchesNoUnitLeavesTheCopyDisconnected) {
    Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\n[Unit1]\nInterface=usb\nSerialNo=SIM1002\n");
    Install(2, "SIM9999");
    const plat::HANDLE first = NextHandle();
    plat::HMODULE module = LoadCopy("Device0");
    ASSERT_NE(module, nullptr);
    // Two units with two pipes each would use four numbers, so this covers every pipe the search
    // could have left open.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plat::LookupHandle(first + i), nullptr) << i;
    // Loading still succeeds without a unit; the calls that need one answer 0.
    EXPECT_EQ(plat::GetProc<Benchmark>(module, "VRN_EthernetBenchmark")(1), 0);
    EXPECT_EQ(plat::GetProc<int (*)()>(module, "VRN_USB_Get_PDA_Data_AUTO")(), 0);
}

TEST_F(DriverCopies, NetworkUnitTalksOverOneChannel) {
    // Port 0 lets the system pick a free port, so the real number has to be asked of the
    // simulator.
    Describe("[Unit0]\nInterface=network\nSerialNo=SIM2001\nPort=0\n");
    auto unit = sim::Instruments::Get().Units().at(0);
    const auto port = sim::Instruments::Get().ListeningPort(unit);
    ASSERT_TRUE(port);
    // The port found above goes into the registry before the copy loads, because that is where the
    // copy learns where to connect.
    Install(1, "SIM2001", true, *port);
    plat::HMODULE module = LoadCopy("Device0");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(plat::GetProc<Benchmark>(module, "VRN_EthernetBenchmark")(7), 1);
    EXPECT_EQ(plat::GetProc<int (*)()>(module, "VRN_USB2_IsHiSpeed")(), 0);
}

}  // namespace
