// Loading a copy brings its device up: device number from the folder, the unit's arrays, the board service,
// the device's running word, the events and the permanent acquisition thread. Unloading undoes it.
#include <cstdio>
#include <string>

#include "AcquisitionModes.h"
#include "AcquisitionThread.h"
#include "AutoCalThread.h"
#include "KineticSampling.h"
#include "AnalysisProfile.h"
#include "ProcessPriority.h"
#include "SharedBlock.h"
#include "TimerWindow.h"
#include "plat/DllEntry.h"
#include "plat/Host.h"
#include "plat/Prompt.h"
#include "varneldrv.h"
#include "vrn32/DeviceNumber.h"

namespace vrn32nt {

namespace {

constexpr plat::UINT kWarningBox = plat::MB_TASKMODAL | plat::MB_ICONWARNING;

// The service signals its acknowledgement of a stop by a write on the event's handle.
class DriverSyncObject : public plat::HandleObject {
public:
    explicit DriverSyncObject(std::shared_ptr<vrn32::SyncEvent> event) : event_(std::move(event)) {}
    bool Read(void*, plat::DWORD, plat::DWORD*) override { return false; }
    bool Write(const void*, plat::DWORD count, plat::DWORD* done) override {
        event_->Set();
        *done = count;
        return true;
    }

private:
    std::shared_ptr<vrn32::SyncEvent> event_;
};

void SetRunningWord(BoardState& board, int device, int32_t value) {
    board.sharedBlock.Update([&](std::vector<uint8_t>& block) {
        SharedBlock::SetField<int32_t>(block, kDmbRunningWordsOffset + 4 * size_t(device), value);
    });
}

}  // namespace

int BoardDeviceNumber(const std::string& path) {
    const int n = vrn32::DeviceNumberFromPath(path.c_str());
    return n < kBoardDevices ? n : 0;
}

int ProcessAttach(plat::HMODULE module) {
    BoardState& board = Board();
    {
        LockedUnit unit;
        unit->ModuleInstance = module;
        if (!vrn32::AllocateUnitArrays(*unit)) return 0;
    }
    vrn32::SetLibraryAnalysis(vrn32::kBoardAnalysis);
    if (!board.sharedBlock.Bind()) return 0;
    // Opening the board service publishes its handle and the rings in the shared block.
    board.serviceModule = plat::LoadLibrary("VarnelDrv");
    BindPaddle(board);

    const std::string path = plat::ModulePathOf(reinterpret_cast<const void*>(&ProcessAttach));
    if (path.empty()) plat::MessageBox("GetModuleFileName FAILED. Using Device0", "GetModuleFileName", kWarningBox);
    board.device = path.empty() ? 0 : BoardDeviceNumber(path);
    LockedUnit()->DeviceNumber = board.device;
    CreateDeviceWindow(module, board.device);
    board.systemFlags = SharedBlock::Field<uint8_t>(board.sharedBlock.Fetch(), varnel::kDmbSystemFlags);

    const bool served = InitAcqContext(board, board.device);
    SetRunningWord(board, board.device, 1);
    RaiseProcessScheduling(board);
    char name[64];
    std::snprintf(name, sizeof name, "VRNdevice%ievent", board.device);
    // The main program opens it by name, from its own side of the library.
    board.frameEvent = vrn32::SyncEvent::Named(name);
    if (!board.frameEvent) plat::MessageBox("CreateEvent(NamedSyncEvent) Failed.", "StartAcqThread", plat::MB_TASKMODAL);
    board.driverSync = std::make_shared<vrn32::SyncEvent>("");
    board.driverSyncHandle = plat::RegisterHandle(std::make_shared<DriverSyncObject>(board.driverSync));
    // Without a service the copy loads but acquires nothing: no context, no thread.
    if (served) StartAcqThread(board);

    LockedUnit unit;
    unit->RunComputerName = plat::ComputerName();
    unit->RunUserName = plat::UserName();
    unit->RunModulePath = path;
    unit->RunFileVersion = plat::VersionText();
    return 1;
}

void StopAutoCal() {
    // The worker takes the device lock as it steps, so it is stopped and joined without it (the worker's own
    // state is its atomics).
    vrn32::UnitState& worker = *LockedUnit();
    vrn32::StopAutoCalThread(worker);
}

int ProcessDetach() {
    BoardState& board = Board();
    AbandonKineticSampling(board);
    // The auto-calibration worker runs on this copy's road: it ends before the road goes.
    StopAutoCal();
    if (!(board.systemFlags & kNoPauseAtDetach)) StopDeviceAndWait(board);
    EndAcqThread(board);
    SetRunningWord(board, board.device, 0);
    if (board.driverSyncHandle > 0) plat::CloseHandle(board.driverSyncHandle);
    board.driverSyncHandle = 0;
    board.frameEvent.reset();
    board.driverSync.reset();
    board.ctx.initialised = false;
    board.paddleInit = nullptr;
    board.paddleOutput = nullptr;
    if (board.paddleModule) plat::FreeLibrary(board.paddleModule);
    board.paddleModule = nullptr;
    if (board.serviceModule) plat::FreeLibrary(board.serviceModule);
    board.serviceModule = nullptr;
    LockedUnit unit;
    DestroyDeviceWindow(unit->ModuleInstance);
    board.sharedBlock.Unbind();
    vrn32::ReleaseUnitArrays(*unit);
    return 1;
}

}  // namespace vrn32nt

PLAT_EXPORT plat::BOOL DllMain(void* module, plat::DWORD reason, void* /*reserved*/) {
    if (reason == plat::DLL_PROCESS_ATTACH) return vrn32nt::ProcessAttach(static_cast<plat::HMODULE>(module));
    if (reason == plat::DLL_PROCESS_DETACH) return vrn32nt::ProcessDetach();
    return 1;
}
