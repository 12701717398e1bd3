#include "DeviceBringUp.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "AcquisitionModes.h"
#include "AcquisitionThread.h"
#include "AutoConfigure.h"
#include "BoardConversions.h"
#include "BoardFlash.h"
#include "BoardRequests.h"
#include "BoardSetupKeys.h"
#include "DetectorTypes.h"
#include "SharedBlock.h"
#include "WavelengthCalibration.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "varneldrv.h"
#include "vrn32/FlashPageTable.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/SetupFrontEnd.h"
#include "vrn32/UnitInfoBlock.h"
#include "vrn32/UnitKind.h"

namespace vrn32nt {

namespace {

constexpr uint32_t kUnitInfoBlockBytes = 256;

// All boards share the folder above the first device's folder when the shared block names it.
void ChooseWorkFolder(vrn32::UnitState& unit, const char* setupFile) {
    const std::vector<uint8_t> block = Board().sharedBlock.Fetch();
    const char* text = reinterpret_cast<const char*>(block.data() + kDmbDriverPathOffset);
    std::string folder(text, strnlen(text, kDmbUnitCountOffset - kDmbDriverPathOffset));
    const size_t device0 = folder.find("Device0");
    if (!folder.empty() && device0 != std::string::npos)
        folder.resize(device0);
    else
        folder = setupFile ? setupFile : "";
    const plat::PathParts parts = plat::SplitPath(folder);
    unit.UnitFolderDrive = parts.drive;
    unit.UnitFolderDir = parts.dir;
}

void SetUnitPath(vrn32::UnitState& unit, vrn32::Path256& target, const char* name, const char* ext) {
    vrn32::SetText(target, plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, name, ext).c_str());
}

// The work folder's calibration is the axis until a setup's own wavelength table replaces it, and the axis of
// a setup saved without one. Taken once the board's identity named the detector it is judged against; one
// that does not fit is refused by name.
void LoadWorkFolderCalibration(vrn32::UnitState& unit) {
    const std::string calibration = plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "spec", "cal");
    if (plat::FileExists(calibration)) vrn32::LoadWavelengthCalibration(unit, calibration.c_str(), 0);
}

}  // namespace

uint16_t CountsFor(BoardState& board, vrn32::UnitState& unit, float seconds) {
    // Only asks what the board would count; the context keeps the counts in force. Under the context lock,
    // so the acquisition thread never sends the counts asked about.
    std::lock_guard lock(board.ctx.lock);
    AcqContext::GuardedPart& g = board.ctx.Guarded();
    const uint32_t kept = g.integrationCounts;
    const uint8_t keptRange = g.clockRange, keptMode = unit.SAMode;
    const uint16_t count = IntegrationCounts(board, unit, seconds);
    g.integrationCounts = kept;
    g.clockRange = keptRange;
    unit.SAMode = keptMode;
    unit.IntegrationCounts = static_cast<uint16_t>(kept);
    return count;
}

uint16_t BoardIntegrationCounter(vrn32::UnitState& unit, float seconds) {
    return CountsFor(Board(), unit, seconds);
}

float ClampIntegrationTime(const BoardState& board, const vrn32::UnitState& unit, float seconds) {
    const AcquisitionMode& a = board.Guarded().acq;
    const bool wide = a.modeFlag || (unit.SAMode2 & 0x03) || (unit.SAMode & 0x80);
    const float lo = wide ? a.wideMin : a.narrowMin;
    const float hi = wide ? a.wideMax : a.narrowMax;
    // Limits are known only once an acquisition mode fixed them.
    if (!(hi > lo)) return seconds;
    return std::isnan(seconds) ? lo : std::clamp(seconds, lo, hi);
}

float SettleIntegrationTime(BoardState& board, vrn32::UnitState& unit, float seconds) {
    seconds = ClampIntegrationTime(board, unit, seconds);
    if (!(seconds > 0)) return 0;
    unit.ContSweepTime = seconds;
    unit.IntegrationTime = QuantizeIntegrationTime(board, unit, seconds);
    IntegrationCounts(board, unit, unit.IntegrationTime);
    return unit.IntegrationTime;
}

void ChangeIntegrationTime(BoardState& board, vrn32::UnitState& unit, float seconds, uint16_t changeCode) {
    // The acquisition thread reads the counts and timing as one setting: they change under its lock.
    std::lock_guard lock(board.ctx.lock);
    if (SettleIntegrationTime(board, unit, seconds) == 0) return;
    vrn32::ComputeOffsetCompensation(unit, BoardIntegrationCounter);
    PushSettingsToAcqThread(board, changeCode);
    unit.CycleTime = static_cast<float>(board.ctx.Guarded().tickPeriod * 1e-7);
}

int16_t InitBoard(BoardState& board, vrn32::UnitState& unit, const char* setupFile, float* x, int* points,
                  int16_t flags, int16_t boardAddress) {
    if (boardAddress < kLowestBoardAddress || boardAddress > kHighestBoardAddress) return -2;
    // The thread takes no frame until the new setup is in force, also while a prompt of the load lets the
    // device lock go.
    SetupLoadHold hold(board);
    board.boardAddress = boardAddress;
    const char* given = setupFile ? setupFile : "";
    ChooseWorkFolder(unit, given);
    SetUnitPath(unit, unit.DefaultSetupPath, "setup$1", "s$$");
    SetUnitPath(unit, unit.DefaultsPath, "default", "s$$");
    unit.OffsetVoltage = 7.4f;
    unit.IntegrationTime = 0.1f;
    unit.ContSweepTime = 0.1f;
    unit.VoltsPerCount = 0.0001525f;
    unit.SecPerCountLow = 0.0000005f;
    unit.SecPerCountHigh = 0.001024f;
    unit.SkipOnboardSetup = (flags & 0x8000) ? 1 : 0;

    unit.IdentityRead = ReadBoardIdentity(board, unit);
    const std::string boardSerial = unit.IdentityRead ? unit.SerialNo.data() : "";
    LoadWorkFolderCalibration(unit);
    // The factory setup in the board's flash, on a page chosen by the flags (above 5: page 0's image).
    if (unit.IdentityRead && flags != 0 && !(flags & 0x8000)) {
        const vrn32::FlashPageTable pages = vrn32::MakeFlashPageTable(unit.Identity.NewFIFOs);
        const int page = flags <= 5 ? flags : 0;
        if (LoadBoardSetup(board, unit, pages.PageAddress[size_t(page)], pages.Limit(page))) {
            ApplySetupToBoard(board, unit, x, points);
            return 1;
        }
    }
    vrn32::SetText(unit.SetupPath, given);
    const char* file = given[0] ? unit.SetupPath.data() : unit.DefaultSetupPath.data();
    if (vrn32::LoadSetupFileFrontEnd(unit, file, DetectorTableLink(), BoardSetupKeys()) != 1) {
        plat::MessageBox("Error in Loading SetupFile " + std::string(file), "VRN_Init", plat::MB_TASKMODAL);
        return -3;
    }
    const int16_t result = unit.IdentityRead ? 0 : -1;
    ApplySetupToBoard(board, unit, x, points);
    if (result == 0 && strcasecmp(boardSerial.c_str(), unit.SerialNo.data()) != 0) return 2;
    return result;
}

void ApplySetupToBoard(BoardState& board, vrn32::UnitState& unit, float* x, int* points) {
    // A running acquisition thread reads the layout, mode and timing as one setting. The detector was
    // configured, once, as the setup was read (a second pass would round row 9's count again).
    vrn32::ChooseReferenceFiles(unit);
    vrn32::ApplyCompensation(unit, unit.DegK, unit.Multiplier, unit.CalMode, unit.BgndMode, unit.RefMode,
                             unit.RefFileName.data(), unit.BinRefFileName.data(), BoardIntegrationCounter);
    SetAcquisitionMode(board, unit, unit.TriggerMode);
    // A setup's time outside the detector's range (1e-30 s, say) would count nothing the board can do.
    unit.IntegrationTime = ClampIntegrationTime(board, unit, unit.IntegrationTime);
    IntegrationCounts(board, unit, unit.IntegrationTime);
    OffsetDacWord(board, unit, unit.OffsetVoltage);
    TemperatureDacWord(board, unit, unit.TempCommand);
    PushSettingsToAcqThread(board, kChangeAll);
    unit.CycleTime = static_cast<float>(board.ctx.Guarded().tickPeriod * 1e-7);
    ReadDeviceStatus(board);
    ConvertStatusBytes(board, unit);
    vrn32::BuildWavelengthAxis(unit, 0);
    const vrn32::TraceData& trace = unit.Documents[0]->Traces[0];
    const int n = std::clamp(trace.Points, 0, vrn32::kArrayElements);
    if (x && trace.x) std::copy_n(trace.x.get(), n, x);
    if (points) *points = n;
}

int FramesPerFifoBuffer(const vrn32::UnitState& unit, int32_t fifoSizeK) {
    // Early family-0 boards with 32 K FIFOs hold fewer frames than their size says.
    if (unit.DetectorFamily == 0 && fifoSizeK == 32) {
        if (unit.NewFIFOs == 1 && !vrn32::EpldNames(unit, "Sensor_320")) return 18;
        if (unit.NewFIFOs == 0) return 17;
    }
    const int frameSize = unit.FrameWords > 0 ? unit.FrameWords : unit.NumPix;
    return frameSize > 0 ? static_cast<int>(int64_t{vrn32::ClampFifoSizeK(fifoSizeK)} * 1024 / frameSize) : 0;
}

int ReadBoardIdentity(BoardState& board, vrn32::UnitState& unit) {
    std::array<uint8_t, kUnitInfoBlockBytes> block{};
    if (!ReadDeviceMemory(board, 0, kUnitInfoBlockBytes, block.data())) return 0;
    uint32_t length = 0;
    return vrn32::LoadOnboardIdentity(unit, block.data(), block.size(), &length, DetectorTableLink()) == 1 ? 1 : 0;
}

}  // namespace vrn32nt
