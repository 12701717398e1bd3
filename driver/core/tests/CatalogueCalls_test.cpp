#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "vrn32/VrnExports.h"

// Every export of the catalogue, bound by name from a loaded copy brought up by VRN_Init on a simulated unit,
// then called once more with zeroed caller buffers and zero values: whatever the arguments, nothing crashes,
// leaks or hangs, and the exports whose result the zero values fix return it. No prompt provider is
// installed, so every question takes its safe answer.
namespace vrn32::testing {
namespace {

// Room for any caller array of the catalogue: MAX_DATA floats, a peak table, a colour record.
constexpr size_t kBufferBytes = size_t(1) << 18;

#define CALL(name) Call(static_cast<decltype(&::name)>(nullptr), #name)
#define GET(name) Get<decltype(&::name)>(#name)

class CatalogueCalls : public LoadedCopy {
  protected:
    template <typename T>
    T Arg() {
        if constexpr (std::is_pointer_v<T>) {
            buffers_.push_back(std::make_unique<std::byte[]>(kBufferBytes));
            return reinterpret_cast<T>(buffers_.back().get());
        } else {
            return T{};
        }
    }
    // Calls the export with zeroed arguments and keeps what it returned (a pointer as 1 or 0).
    template <typename R, typename... A>
    void Call(R (*)(A...), const char* name) {
        using Fn = R (*)(A...);
        Fn fn = Get<Fn>(name);
        ASSERT_NE(fn, nullptr) << name;
        if constexpr (std::is_void_v<R>) {
            fn(Arg<A>()...);
        } else if constexpr (std::is_pointer_v<R>) {
            results_[name] = fn(Arg<A>()...) != nullptr ? 1.0 : 0.0;
        } else {
            results_[name] = static_cast<double>(fn(Arg<A>()...));
        }
    }
    std::map<std::string, double> results_;

    // VRN_Init with the default setup, then the getters report the unit and that setup.
    void LoadAndCheckTheSetup() {
        std::vector<float> x(kArrayElements);
        int points = 0;
        ASSERT_EQ(GET(VRN_Init)("c:\\vrn32\\unit.stp", x.data(), &points, -1, 0x300), 0);
        int live = -1;
        GET(VRN_GetNumPtsLive)(&live);
        EXPECT_EQ(live, 2048);
        EXPECT_EQ(points, 2048);
        int16_t mode = -1, address = -1, dual = -1;
        GET(VRN_GetTriggerMode)(&mode);
        EXPECT_EQ(mode, 2);
        GET(VRN_GetBoardAddr)(&address);
        EXPECT_EQ(address, 0x300);
        GET(VRN_GetDualbeamMode)(&dual);
        EXPECT_EQ(dual, 0);
        float time = -1.0f, poll = -1.0f;
        GET(VRN_GetIntegrateTime)(&time, &poll);
        EXPECT_NEAR(time, 0.1f, 0.01f);
        EXPECT_GE(poll, 0.01f);
        EXPECT_EQ(GET(VRN_GetAvgSamples)(), 1);
        EXPECT_EQ(GET(VRN_USB2_IsHiSpeed)(), 1);
        EXPECT_EQ(GET(VRN_GetProbeMode)(), 0);
        int serial = -1, revision = -1, fifoSizeK = -1, family = -1, numPix = -1;
        GET(VRN_GetUnitInfo)(&serial, &revision, &fifoSizeK, &family, &numPix);
        EXPECT_EQ(serial, 1001);
        EXPECT_EQ(family, 2);
        EXPECT_EQ(numPix, 2048);
    }

    std::vector<std::unique_ptr<std::byte[]>> buffers_;
};

// The read-back exports of a copy brought up on the default simulated unit give the unit and the setup as they
// are: the catalogue's getters report results, not only survive the call.
TEST_F(CatalogueCalls, GettersReportTheUnitAndItsSetup) {
    Describe("[Unit0]\nInterface=usb\nHighSpeed=1\n");
    Install("SIM1001");
    WriteUnitSetup(UnitSetup{}, "c:\\vrn32\\unit.stp", "c:\\vrn32\\default.s$$");
    ASSERT_NE(Load(), nullptr);
    LoadAndCheckTheSetup();
}

TEST_F(CatalogueCalls, EveryExportOnceOnASimulatedUnit) {
    Describe("[Unit0]\nInterface=usb\nHighSpeed=1\n");
    Install("SIM1001");
    WriteUnitSetup(UnitSetup{}, "c:\\vrn32\\unit.stp", "c:\\vrn32\\default.s$$");
    ASSERT_NE(Load(), nullptr);
    std::vector<float> x(kArrayElements);
    int points = 0;
    ASSERT_EQ(Get<decltype(&::VRN_Init)>("VRN_Init")("c:\\vrn32\\unit.stp", x.data(), &points, -1, 0x300), 0);
    CALL(VRN_Init);
    CALL(VRN_Convert);
    CALL(VRN_32Timer);
    CALL(VRN_TimerEnable);
    CALL(VRN_ChangeTriggerMode);
    CALL(VRN_GetTriggerMode);
    CALL(VRN_SetupBurstMode);
    CALL(VRN_TriggerBurst);
    CALL(VRN_Retrigger);
    CALL(VRN_FreeRunningManual);
    CALL(VRN_ChangeIntTime);
    CALL(VRN_ResetIntTime);
    CALL(VRN_GetIntegrateTime);
    CALL(VRN_ReadData);
    CALL(VRN_UpdateData);
    CALL(VRN_GetNumPtsLive);
    CALL(VRN_SetupDualbeam);
    CALL(VRN_GetDualbeamMode);
    CALL(VRN_InputPixelData);
    CALL(VRN_OutputPixelData);
    CALL(VRN_BufferFifoData);
    CALL(VRN_AvgBufferFifoData);
    CALL(VRN_GetBufferedSpectra);
    CALL(VRN_StartUSBThread);
    CALL(VRN_USB_Get_PDA_Data_AUTO);
    CALL(VRN_ChangeNoBoard);
    CALL(VRN_ChangeBoardAddr);
    CALL(VRN_GetBoardAddr);
    CALL(VRN_SetNidaqDeviceNumber);
    CALL(VRN_CheckMemory);
    CALL(VRN_Rereference);
    CALL(VRN_Acqbg);
    CALL(VRN_Acqref);
    CALL(VRN_GetRefBgStatus);
    CALL(VRN_ChangeCompensation);
    CALL(VRN_GetCompensation);
    CALL(VRN_OnStoreCopylive);
    CALL(VRN_OnDFStoreCopylive);
    CALL(VRN_SetShowoffFlag);
    CALL(VRN_ChangeOffset);
    CALL(VRN_LinearizeLive);
    CALL(VRN_GetLinearizeLive);
    CALL(VRN_LinearizeResponse);
    CALL(VRN_LoadLinearRef);
    CALL(VRN_OnSaveLinNorm);
    CALL(VRN_GetInternalArray);
    CALL(VRN_LoadInternalArray);
    CALL(VRN_GetPixelIndexArray);
    CALL(VRN_LoadPixelIndexArray);
    CALL(VRN_SetupAveraging);
    CALL(VRN_ResetAverage);
    CALL(VRN_GetAvgSamples);
    CALL(VRN_GetAvgN);
    CALL(VRN_OnCalcSavGolay);
    CALL(VRN_CalcSavGolayEx);
    CALL(VRN_GetSavGolay);
    CALL(VRN_SetupPeakData);
    CALL(VRN_ComputePeakData);
    CALL(VRN_GetPeakData);
    CALL(VRN_GetPeakDataArray);
    CALL(VRN_SetupCentroid);
    CALL(VRN_SetupColorimetry);
    CALL(VRN_SetupColorimetryEx);
    CALL(VRN_GetColorimetry);
    CALL(VRN_GetColorimetryEx);
    CALL(VRN_SaveSetupFile);
    CALL(VRN_SaveEESetup);
    CALL(VRN_LoadEESetup);
    CALL(VRN_ReadUnitSerNo);
    CALL(VRN_GetUnitInfo);
    CALL(VRN_GetHWInfo);
    CALL(VRN_GetFlashVersion);
    CALL(VRN_GetPartNumber);
    CALL(VRN_SetPartNumber);
    CALL(VRN_ChangePixelCal);
    CALL(VRN_ChangeXunits);
    CALL(VRN_GetXunits);
    CALL(VRN_InitManualWavelengthShift);
    CALL(VRN_ShiftWavelengthCal);
    CALL(VRN_GetWavelengthShift);
    CALL(VRN_SaveDataFile);
    CALL(VRN_AutoConfigure);
    CALL(VRN_AutoDacBaseline);
    CALL(VRN_CalSource);
    CALL(VRN_CalSourceRESERVED);
    CALL(VRN_ComputeAutoCal);
    CALL(VRN_GetCalSourceSettings);
    CALL(VRN_ChangeCalSourceSettings);
    CALL(VRN_GetMiscSetupVars);
    CALL(VRN_ChangeMiscSetupVars);
    CALL(VRN_SetAutoCalConfig);
    CALL(VRN_GetAutoCalConfig);
    CALL(VRN_GetAutoCalResults);
    CALL(VRN_GetAutoCalSettings);
    CALL(VRN_SetAutoCalSettings);
    CALL(VRN_GetDetectorID);
    CALL(VRN_GetAmpCalVars);
    CALL(VRN_SetAmpCalVars);
    CALL(VRN_CalSourceThreaded);
    CALL(VRN_CalSourceThreadedRESERVED);
    CALL(VRN_CalSourceThreadStatus);
    CALL(VRN_InitCalSourceThreaded);
    CALL(VRN_LampON);
    CALL(VRN_LampOFF);
    CALL(VRN_OpticSwitch);
    CALL(VRN_OpticSwitch2);
    CALL(VRN_ShowMessages);
    CALL(VRN_ChangeGain);
    CALL(VRN_ChangeProgrammableGain);
    CALL(VRN_GetProgrammableGain);
    CALL(VRN_SetDacCounts);
    CALL(VRN_GetControlRegs);
    CALL(VRN_SetControlRegs);
    CALL(VRN_ChangeDetectorMuxSettings);
    CALL(VRN_GetDetectorMuxDecode);
    CALL(VRN_GetTriggerInput);
    CALL(VRN_SetCCDTemp);
    CALL(VRN_GetCCDTempCommand);
    CALL(VRN_GetCCDTempRange);
    CALL(VRN_ReadMuxAll);
    CALL(VRN_Read8bitMuxADC);
    CALL(VRN_GetMiscFlags);
    CALL(VRN_VRefEnable);
    CALL(VRN_GetVRefEn);
    CALL(VRN_ProbeReference);
    CALL(VRN_Ref_ON);
    CALL(VRN_Ref_OFF);
    CALL(VRN_EnableProbeRef);
    CALL(VRN_ProbeLamp1);
    CALL(VRN_ProbeLamp2);
    CALL(VRN_ProbeCalsource);
    CALL(VRN_ChangeProbeMode);
    CALL(VRN_GetProbeMode);
    CALL(VRN_GetProbeCmndReg);
    CALL(VRN_ProbeExtSource);
    CALL(VRN_ProbeExtSource_ON);
    CALL(VRN_ProbeExtSource_OFF);
    CALL(VRN_InitPaddle);
    CALL(VRN_OutputPaddle);
    CALL(VRN_Set_FanCtl_Toti);
    CALL(VRN_Set_FanCtl_Thyst);
    CALL(VRN_Set_FanCtl_Config);
    CALL(VRN_Set_FanSwitch_ON);
    CALL(VRN_Set_FanSwitch_OFF);
    CALL(VRN_AreaBinning);
    CALL(VRN_GetAreaBinning);
    CALL(VRN_AreaBinAllRows);
    CALL(VRN_GetAreaBinAllRows);
    CALL(VRN_AreaClamp);
    CALL(VRN_GetAreaClamp);
    CALL(VRN_USB2_IsHiSpeed);
    CALL(VRN_USB2_SkipPacket);
    CALL(VRN_USB2_ModeCtl);
    CALL(VRN_USB2_GetCounters);
    CALL(VRN_SetBufferSize);
    CALL(VRN_USB2_WriteBootFlash);
    CALL(VRN_USB2_ReadBootFlash);
    CALL(VRN_EthernetBenchmark);
    Call(static_cast<void (*)()>(nullptr), "_VRN_SA_ResetBoard@0");
    CALL(VRN_EndCalSourceThread);
    CALL(VRN_USB2_EndThread);
    CALL(VRN_EndUSBThread);

    // What the catalogue says each of these returns for the zero values on this unit: the flag or first
    // argument passed back, a fixed 0 or 1, a refusal (no file, no points, no count), the probe reference
    // refused while it is disabled, the trace's point count, the high-speed unit and its transfers done (a
    // whole 64-byte boot-flash reply), averaging of no samples taken as one, the setup's flash layout version.
    const struct {
        const char* name;
        double result;
    } kResults[] = {
        {"VRN_Retrigger", 1},        {"VRN_FreeRunningManual", 0},      {"VRN_CheckMemory", 1},
        {"VRN_SetupDualbeam", 0},    {"VRN_BufferFifoData", 0},         {"VRN_AvgBufferFifoData", 0},
        {"VRN_SetShowoffFlag", 0},   {"VRN_ChangeCalSourceSettings", 0}, {"VRN_ChangeMiscSetupVars", 0},
        {"VRN_GetPartNumber", 1},    {"VRN_SetPartNumber", 1},          {"VRN_ChangePixelCal", 0},
        {"VRN_CalcSavGolayEx", 0},   {"VRN_TriggerBurst", 0},           {"VRN_EnableProbeRef", 0},
        {"VRN_ProbeReference", -2},  {"VRN_Ref_ON", -2},                {"VRN_Ref_OFF", -2},
        {"VRN_GetProbeMode", 0},     {"VRN_GetAreaBinning", 0},         {"VRN_GetAreaBinAllRows", 0},
        {"VRN_GetAreaClamp", 0},     {"VRN_GetPeakData", 0},            {"VRN_GetPeakDataArray", 0},
        {"VRN_ReadUnitSerNo", 0},    {"VRN_USB2_IsHiSpeed", 1},         {"VRN_UpdateData", 2048},
        {"VRN_ChangeGain", 1},       {"VRN_USB2_SkipPacket", 1},        {"VRN_USB2_ModeCtl", 1},
        {"VRN_USB2_GetCounters", 1}, {"VRN_USB2_ReadBootFlash", 64},    {"VRN_SetupCentroid", 1},
        {"VRN_GetAvgSamples", 1},    {"VRN_GetAvgN", 2},                {"VRN_GetFlashVersion", 1},
    };
    for (const auto& r : kResults) {
        ASSERT_TRUE(results_.count(r.name)) << r.name;
        EXPECT_EQ(results_[r.name], r.result) << r.name;
    }
    EXPECT_NE(results_["VRN_StartUSBThread"], -1.0) << "the reading thread did not start";
    // The working-array and index exports copy the same NumPtsUsed points.
    EXPECT_EQ(results_["VRN_GetInternalArray"], results_["VRN_GetPixelIndexArray"]);
    EXPECT_EQ(results_["VRN_LoadInternalArray"], results_["VRN_GetPixelIndexArray"]);

    // Whatever the zero values set, loading the setup again gives the unit and the setup back.
    LoadAndCheckTheSetup();
}

}  // namespace
}  // namespace vrn32::testing
