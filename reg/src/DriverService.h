#pragma once
// The kernel board service itself: install, start, stop, remove, its device, its PCMCIA card entry and
// event-log source, and the clean-up of keys left by the main program and by old USB units.
#include "plat/ServiceManager.h"

namespace vrnreg {

int InstallService(plat::SC_HANDLE manager, const char* serviceName, const char* displayName,
                   const char* driverPath);
int RemoveService(plat::SC_HANDLE manager, const char* serviceName);
int StartKernelService(plat::SC_HANDLE manager, const char* serviceName);
int StopKernelService(plat::SC_HANDLE manager, const char* serviceName);
int TryOpenDevice(const char* deviceName);

int ConfigurePcmciaCard(int* restartNeeded);
int UnConfigurePcmciaCard();
int RegisterEventSource();
int UnregisterEventSource();

int RemoveRecentFileEntry();
int RemoveOldUsbEnumeration();

}  // namespace vrnreg
