#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempHome.h"
#include "plat/Module.h"
#include "vrndevicemem.h"

// Loads copies of libVRN32.so from Device%i folders the way the main program does and binds the catalogue.
namespace {

namespace fs = std::filesystem;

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
        const fs::path dir = fs::path(home.path()) / "VarnelDrv" / folder;
        fs::create_directories(dir);
        const fs::path file = dir / "libVRN32.so";
        fs::copy_file(VRN32_FILE, file, fs::copy_options::overwrite_existing);
        plat::HMODULE module = plat::LoadLibrary(file.c_str());
        EXPECT_NE(module, nullptr) << plat::LastLoadError();
        if (module) loaded.push_back(module);
        return module;
    }
    int32_t RunningWord(int device) {
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        EXPECT_NE(memory, nullptr);
        if (!memory) return -1;
        auto get = plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem");
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        get(block.data());
        plat::FreeLibrary(memory);
        int32_t word = 0;
        std::memcpy(&word, block.data() + kDmbRunningWordsOffset + 4 * device, 4);
        return word;
    }
    void TearDown() override {
        for (auto module : loaded) plat::FreeLibrary(module);
    }
    plat::testing::TempHome home;
    std::vector<plat::HMODULE> loaded;
};

TEST_F(DriverCopies, EveryCatalogueNameBindsByName) {
    plat::HMODULE module = LoadCopy("Device0");
    ASSERT_NE(module, nullptr);
    for (const char* name : kCatalogue) EXPECT_NE(plat::GetProcAddress(module, name), nullptr) << name;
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
    EXPECT_EQ(RunningWord(3), 1);
    EXPECT_EQ(RunningWord(12), 1);

    using SetPart = int (*)(char*);
    using GetPart = int (*)(char*);
    char a[] = "PART-3", b[] = "PART-12";
    EXPECT_EQ(plat::GetProc<SetPart>(three, "VRN_SetPartNumber")(a), 1);
    EXPECT_EQ(plat::GetProc<SetPart>(twelve, "VRN_SetPartNumber")(b), 1);
    char out[64] = {};
    EXPECT_EQ(plat::GetProc<GetPart>(three, "VRN_GetPartNumber")(out), 1);
    EXPECT_STREQ(out, "PART-3");
    EXPECT_EQ(plat::GetProc<GetPart>(twelve, "VRN_GetPartNumber")(out), 1);
    EXPECT_STREQ(out, "PART-12");

    plat::FreeLibrary(three);
    loaded.erase(loaded.begin());
    EXPECT_EQ(RunningWord(3), 0);
    EXPECT_EQ(RunningWord(12), 1);
}

}  // namespace
