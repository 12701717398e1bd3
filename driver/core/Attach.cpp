/*
 * Sets up one loaded copy of the driver when a process loads the library and takes it down on
 * unload. Attach allocates the arrays, binds the shared device memory and derives the device
 * number from the module's own path; the memory entry, the timer window class and the event name
 * all depend on that number. Detach stops the threads first and then releases what they use.
 */
#include "vrn32/Attach.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "AutoCalThread.h"
#include "plat/Clock.h"
#include "plat/DllEntry.h"
#include "plat/Host.h"
#include "plat/Prompt.h"
#include "vrn32/ChannelLink.h"
#include "vrn32/DeviceMemory.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/DeviceNumber.h"
#include "vrn32/TimerWindow.h"
#include "vrn32/UnitSearch.h"

namespace vrn32 {

namespace {

constexpr plat::UINT kWarningBox = plat::MB_TASKMODAL | plat::MB_ICONWARNING;
}  // namespace

int ProcessAttach(plat::HMODULE module) {
    UnitState& unit = Unit();
    unit.ModuleInstance = module;
    // A 0 from here or from the failed bind below goes back through DllMain, and Windows then
    // fails the library load.
    if (!AllocateUnitArrays(unit)) return 0;

    DeviceMemory& memory = SharedDeviceMemory();
    if (!ReportDeviceMemoryBind(memory.Bind())) return 0;
    memory.Read();

    // The function's own address identifies the module, so the path is that of this DLL and not of
    // the host program.
    const std::string path = plat::ModulePathOf(reinterpret_cast<const void*>(&ProcessAttach));
    if (path.empty()) {
        plat::MessageBox("GetModuleFileName FAILED. Using Device0", "GetModuleFileName", kWarningBox);
        unit.DeviceNumber = 0;
    } else {
        unit.DeviceNumber = DeviceNumberFromPath(path.c_str());
    }

    memory.SetRunningWord(unit.DeviceNumber, 1);
    unit.AttachTick = plat::GetTickCount();
    unit.IsUsbUnit = memory.DeviceKind(unit.DeviceNumber) == kDeviceKindUsb ? 1 : 0;
    unit.IsNetworkUnit = 0;
    ReadNetworkSettings(unit);
    unit.IsNetworkUnit = unit.IPMethod == 1 ? 1 : 0;

    if (unit.IsUsbUnit) {
        // Without the channel link entry points no unit can be reached: the copy stays disconnected.
        if (BindChannelLink()) SearchUnitOfDevice(unit, memory);
    }

    // The number in the name keeps the window classes of different devices apart, for example
    // Vrn32DllDevice2 for device 2.
    std::snprintf(unit.TimerWindowClass.data(), unit.TimerWindowClass.size(), "Vrn32DllDevice%d", unit.DeviceNumber);
    CreateTimerWindow(unit);
    char eventName[64];
    std::snprintf(eventName, sizeof eventName, "VRN_USB2_device%ievent", unit.DeviceNumber);
    unit.Usb2DoneEvent = SyncEvent::Named(eventName);
    if (!unit.Usb2DoneEvent) plat::MessageBox("CreateEvent(NamedSyncEvent) Failed.", "StartAcqThread", plat::MB_TASKMODAL);

    unit.RunComputerName = plat::ComputerName();
    unit.RunUserName = plat::UserName();
    unit.RunModulePath = path;
    unit.RunFileVersion = plat::VersionText();
    return 1;
}

int ProcessDetach() {
    UnitState& unit = Unit();
    // The auto-calibration worker and the frame reader use the channel and the arrays: they end first.
    StopAutoCalThread(unit);
    StopHighSpeedReader(unit);
    if (unit.IsUsbUnit) CloseUnitChannel(unit);
    DestroyTimerWindow(unit);
    ReleaseUnitArrays(unit);
    unit.Usb2DoneEvent.reset();
    DeviceMemory& memory = SharedDeviceMemory();
    // The running word has to be cleared while the memory is still bound.
    memory.SetRunningWord(unit.DeviceNumber, 0);
    memory.Unbind();
    UnbindChannelLink();
    return 1;
}

}  // namespace vrn32

PLAT_EXPORT plat::BOOL DllMain(void* module, plat::DWORD reason, void* /*reserved*/) {
    switch (reason) {
        case plat::DLL_PROCESS_ATTACH:
            return vrn32::ProcessAttach(static_cast<plat::HMODULE>(module));
        case plat::DLL_PROCESS_DETACH:
            return vrn32::ProcessDetach();
        // Thread attach and detach notifications need no work.
        default:
            return 1;
    }
}
