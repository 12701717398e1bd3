#pragma once
// The ADDP discovery library: finds the network modules that carry the units' USB traffic over Ethernet,
// and asks one to change its address settings, switch DHCP or restart. Exported under the decorated names
// ("_ADDPClose@4" -> ADDPClose_stdcall_4) with ordinals 1 to 17 in alphabetical order; C++ callers use the
// plain names declared here.
//
// Results: 0 success, -1 bad handle, bad argument or local failure, -2 time-out, 1 the module refused the
// password ("Authentication Failed"). The last result stays in the handle until the next operation.
#include <cstddef>
#include <cstdint>

#include "plat/MessageQueue.h"

struct ADDPGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// One module as its discovery answer described it. Addresses are in network byte order, other numbers in
// host order.
struct ADDPDeviceInfo {
    uint32_t size;          // 852
    uint32_t version;       // protocol version (preset 0x0200)
    uint32_t localAddress;  // this PC's address on which the answer arrived
    uint8_t interfaceType;
    uint8_t reserved1[3];
    uint32_t magic;  // of the handle that received the answer
    ADDPGUID vendor;
    uint8_t challengeLength;  // 14 when the module asks for a digest
    uint8_t challenge[15];
    uint32_t flags;  // which fields the answer carried (kAddpHas*)
    uint8_t mac[6];
    uint8_t reserved2[2];
    uint32_t ip;
    uint32_t subnetMask;
    uint32_t gateway;
    uint32_t dns;
    uint8_t dhcp;
    char networkName[256];
    char hardwareName[256];
    uint8_t reserved3;
    uint16_t code12;
    uint8_t deviceTextLength;
    char deviceText[255];  // key=value lines, zero-filled after deviceTextLength
};

static_assert(sizeof(ADDPDeviceInfo) == 852);
static_assert(offsetof(ADDPDeviceInfo, vendor) == 20);
static_assert(offsetof(ADDPDeviceInfo, flags) == 52);
static_assert(offsetof(ADDPDeviceInfo, ip) == 64);
static_assert(offsetof(ADDPDeviceInfo, networkName) == 81);
static_assert(offsetof(ADDPDeviceInfo, hardwareName) == 337);
static_assert(offsetof(ADDPDeviceInfo, code12) == 594);
static_assert(offsetof(ADDPDeviceInfo, deviceText) == 597);

// Presence flags of ADDPDeviceInfo::flags.
constexpr uint32_t kAddpHasMac = 0x01;
constexpr uint32_t kAddpHasIp = 0x02;
constexpr uint32_t kAddpHasSubnetMask = 0x04;
constexpr uint32_t kAddpHasGateway = 0x08;
constexpr uint32_t kAddpHasDns = 0x10;
constexpr uint32_t kAddpHasDhcp = 0x20;
constexpr uint32_t kAddpHasNetworkName = 0x80;
constexpr uint32_t kAddpHasHardwareName = 0x1000;
constexpr uint32_t kAddpHasCode12 = 0x4000;
constexpr uint32_t kAddpHasVersion = 0x20000;
constexpr uint32_t kAddpHasVendor = 0x40000;
constexpr uint32_t kAddpHasInterfaceType = 0x80000;
constexpr uint32_t kAddpHasChallenge = 0x100000;
constexpr uint32_t kAddpHasDeviceText = 0x200000;

struct AddpContext;
using ADDPHandle = AddpContext*;
using ADDPCallback = void (*)(ADDPHandle handle, uintptr_t userValue);

#define ADDP_EXPORT_AS(name) __asm__(name) __attribute__((visibility("default")))

extern "C" {
int ADDPClose(ADDPHandle handle) ADDP_EXPORT_AS("ADDPClose_stdcall_4");
int ADDPGetDeviceInfo(ADDPHandle handle, const uint8_t* mac, ADDPDeviceInfo* info)
    ADDP_EXPORT_AS("ADDPGetDeviceInfo_stdcall_12");
int ADDPGetLastError(ADDPHandle handle) ADDP_EXPORT_AS("ADDPGetLastError_stdcall_4");
int ADDPGetLastErrorMessage(ADDPHandle handle, char* buffer, uint32_t size)
    ADDP_EXPORT_AS("ADDPGetLastErrorMessage_stdcall_12");
int ADDPGetSearchResultCount(ADDPHandle handle) ADDP_EXPORT_AS("ADDPGetSearchResultCount_stdcall_4");
int ADDPGetSearchResults(ADDPHandle handle, ADDPDeviceInfo* records, uint32_t count)
    ADDP_EXPORT_AS("ADDPGetSearchResults_stdcall_12");
ADDPHandle ADDPOpen(uint32_t magic, const ADDPGUID* vendor) ADDP_EXPORT_AS("ADDPOpen_stdcall_8");
ADDPHandle ADDPOpenByGuid(const ADDPGUID* vendor) ADDP_EXPORT_AS("ADDPOpenByGuid_stdcall_4");
int ADDPRebootDevice(ADDPHandle handle, const uint8_t* mac, const char* password)
    ADDP_EXPORT_AS("ADDPRebootDevice_stdcall_12");
int ADDPSetDHCP(ADDPHandle handle, const uint8_t* mac, int enable, const char* password)
    ADDP_EXPORT_AS("ADDPSetDHCP_stdcall_16");
int ADDPSetNetwork(ADDPHandle handle, const uint8_t* mac, uint32_t ip, uint32_t subnetMask, uint32_t gateway,
                   const char* password) ADDP_EXPORT_AS("ADDPSetNetwork_stdcall_24");
int ADDPStartAsyncSearchCallback(ADDPHandle handle, ADDPCallback callback, uintptr_t userValue)
    ADDP_EXPORT_AS("ADDPStartAsyncSearchCallback_stdcall_12");
// The event is an eventfd descriptor; each pass that leaves records queued adds 1 to it.
int ADDPStartAsyncSearchEvent(ADDPHandle handle, int event)
    ADDP_EXPORT_AS("ADDPStartAsyncSearchEvent_stdcall_8");
int ADDPStartAsyncSearchMessage(ADDPHandle handle, plat::HWND window, plat::UINT message, uintptr_t userValue)
    ADDP_EXPORT_AS("ADDPStartAsyncSearchMessage_stdcall_16");
int ADDPStartSyncSearch(ADDPHandle handle) ADDP_EXPORT_AS("ADDPStartSyncSearch_stdcall_4");
int ADDPStartSyncSearchEx(ADDPHandle handle, uint32_t quietMs, uint32_t maximumMs)
    ADDP_EXPORT_AS("ADDPStartSyncSearchEx_stdcall_12");
int ADDPStopSearch(ADDPHandle handle) ADDP_EXPORT_AS("ADDPStopSearch_stdcall_4");
}
