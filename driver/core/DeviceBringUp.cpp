#include "vrn32/DeviceBringUp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Compensation.h"
#include "WavelengthCalibration.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AcquisitionStep.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/DeviceMemory.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/LibraryBoardLink.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/OnboardSetupImageFlash.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/SetupFileCheck.h"
#include "vrn32/SetupFrontEnd.h"
#include "vrn32/TriggerModes.h"
#include "vrn32/Vrn32SetupKeys.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {

constexpr int kHighestNidaqDevice = 16;
constexpr int kLastSetupPage = 5;

// All units share the folder above the first device's folder when the device memory names the driver there.
void ChooseUnitFolder(UnitState& unit, const char* setupFile) {
    std::string folder = SharedDeviceMemory().DriverPath();
    const size_t device0 = folder.find("Device0");
    if (!folder.empty() && device0 != std::string::npos) {
        folder.resize(device0);
    } else {
        folder = setupFile ? setupFile : "";
    }
    const plat::PathParts parts = plat::SplitPath(folder);
    unit.UnitFolderDrive = parts.drive;
    unit.UnitFolderDir = parts.dir;
}

void SetUnitPath(UnitState& unit, Path256& target, const char* name, const char* ext) {
    SetText(target, plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, name, ext).c_str());
}

// 1 when a card was set up, -3 when one was asked for and neither the set device nor the search works.
int SetUpNidaq(UnitState& unit, const char* setupFile) {
    IniReads reads;
    reads.defaultsPath = unit.DefaultsPath.data();
    const char* file = setupFile && setupFile[0] ? setupFile : unit.DefaultSetupPath.data();
    unit.NidaqDev = GetIntFromINI(reads, file, "Setup", "NidaqDev");
    if (unit.NidaqDev < 0 || unit.NidaqDev > kHighestNidaqDevice) unit.NidaqDev = 1;
    unit.IsAdapterUnit = 0;
    if (!NidaqLibraryPresent() || unit.NidaqDev < 1) return 0;
    if (LoadNidaq(unit, unit.NidaqDev) > 0) {
        unit.IsAdapterUnit = 1;
        return 1;
    }
    const int found = LoadNidaq(unit, 0);
    if (found < 1) return -3;
    unit.IsAdapterUnit = 1;
    unit.NidaqDev = found;
    return 1;
}

bool LoadSetupPage(UnitState& unit, int page) {
    const FlashPageTable table = UnitPageTable(unit);
    // Page 0 and pages past the last take the factory page behind the unit block.
    const int used = page >= 1 && page <= kLastSetupPage ? page : 0;
    uint32_t length = 0;
    return LoadOnboardSetup(unit, table.PageAddress[static_cast<size_t>(used)], table.Limit(used), &length,
                            LibraryBoardLink()) == 1;
}

}  // namespace

void BringUpHardware(UnitState& unit) {
    if (unit.DetectorFamily == 3) WaitTriggerStatus(unit);
    ChangeProgrammableGain(unit, unit.PgaGain);
    ReadDetectorTemperature(unit);
    ApplyIntegrationTime(unit);
    if (unit.DisplayBufferLoad == 0 && unit.DisplayBufferAvg == 1) unit.DisplayBufferLoad = unit.DisplayBufferAvg = 0;
    ConfigureAcquisitionMode(unit, unit.TriggerMode);
    if (unit.BoardTimed) {
        ApplyAcquisitionMode(unit);
    } else {
        RestoreBoardState(unit);
    }
}

int16_t InitDevice(UnitState& unit, const char* setupFile, float* xOut, int* countOut, int16_t page,
                   int16_t boardAddress) {
    if (boardAddress < kLowestBoardAddress || boardAddress > kHighestBoardAddress) return -2;
    // The setup about to load resizes the frame the running read converts into.
    EndHeldUsb2Read(unit);
    unit.BoardBase = static_cast<uint16_t>(boardAddress);
    const char* given = setupFile ? setupFile : "";

    ChooseUnitFolder(unit, given);
    SetUnitPath(unit, unit.DefaultSetupPath, "setup$1", "s$$");
    SetUnitPath(unit, unit.ProgramIniPath, "lumo", "ini");
    SetUnitPath(unit, unit.DefaultsPath, "default", "s$$");

    // A setup file cut short or of another kind is refused in one message before anything of the setup in
    // use changes.
    if (std::string found = given; given[0] && page < 0 && FindFile(unit, found, 0)) {
        if (const auto gaps = SetupFileGaps(found.c_str(), unit.DefaultsPath.data(), Vrn32SetupKeys())) {
            ReportDamagedFile("Setup File Error", "Setup", found, *gaps, "The setup file is not loaded.");
            return -3;
        }
    }

    if (SetUpNidaq(unit, given) < 0) return -3;
    unit.SkipOnboardSetup = page < 0 ? 1 : 0;
    unit.ReadoutKind = kReadoutPolled;

    unit.OffsetVoltage = 7.4f;
    unit.IntegrationTime = 0.1f;
    unit.ContSweepTime = 0.1f;
    unit.VoltsPerCount = 0.0001525f;
    unit.SecPerCountLow = 0.0000005f;
    unit.SecPerCountHigh = 0.001024f;

    unit.IdentityRead = LoadFlashIdentity(unit, LibraryBoardLink()) == 1 ? 1 : 0;
    const std::string boardSerial = unit.IdentityRead ? unit.SerialNo.data() : "";

    // The unit folder's calibration is the axis until a setup's own wavelength table replaces it, and the
    // axis of a setup saved without one. It is judged against the detector the unit's flash just named (or
    // the one in use when the unit has no information block); one that does not fit is refused by name.
    const std::string calibration = plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "lumo", "cal");
    if (plat::FileExists(calibration))
        LoadWavelengthCalibration(unit, calibration.c_str(), unit.ShowMessages);

    const bool onboard = !unit.SkipOnboardSetup && LoadSetupPage(unit, page);
    int16_t result;
    if (onboard) {
        result = 1;
    } else {
        SetText(unit.SetupPath, given);
        const char* file = given[0] ? unit.SetupPath.data() : unit.DefaultSetupPath.data();
        if (LoadSetupFileFrontEnd(unit, file, LibraryBoardLink()) != 1) {
            plat::MessageBox("Error in Loading SetupFile " + std::string(unit.SetupPath.data()), "VRN_Init",
                             plat::MB_TASKMODAL);
            return -3;
        }
        result = unit.IdentityRead ? 0 : -1;
    }

    if (!unit.NoBoard) BringUpHardware(unit);

    BuildWavelengthAxis(unit, 0);
    if (unit.Documents[0]) {
        const TraceData& trace = unit.Documents[0]->Traces[0];
        const int n = std::clamp(trace.Points, 0, kArrayElements);
        if (xOut && trace.x) std::copy_n(trace.x.get(), n, xOut);
        if (countOut) *countOut = n;
    }

    ChooseReferenceFiles(unit);
    ApplyCompensation(unit, unit.DegK, unit.Multiplier, unit.CalMode, unit.BgndMode, unit.RefMode,
                      unit.RefFileName.data(), unit.BinRefFileName.data(), IntegrationCounterOf);
    if (result == 0 && boardSerial != unit.SerialNo.data()) result = 2;
    return result;
}

}  // namespace vrn32
