#pragma once
// The channel link component: opens the USB pipes of a USB unit and the network connection of a
// USB-over-Ethernet unit. Bound by ordinal (3, 4, 5). Traffic then goes through plat::ReadFile/WriteFile on
// pipe handles and send/recv on the network socket.
#include <cstdint>

#include "plat/DllEntry.h"
#include "plat/Handles.h"

struct ChanlinkGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {26151E3B-62D8-49AF-A782-54FE4B7B3BBA}
constexpr ChanlinkGuid kUsbInterfaceGuid = {
    0x26151E3B, 0x62D8, 0x49AF, {0xA7, 0x82, 0x54, 0xFE, 0x4B, 0x7B, 0x3B, 0xBA}};

// Ordinal 3: "PIPE00" (replies), "PIPE01" (commands), "PIPE02" (high-speed data) of the unit with the given
// index among the attached USB units. A handle for plat::ReadFile/WriteFile/CloseHandle, or -1.
using OpenUsbPipeFn = plat::HANDLE (*)(const char* pipeName, int unitIndex,
                                       const ChanlinkGuid* interfaceGuid);
// Ordinal 4: a connected stream socket (a descriptor for send/recv), or -1 with errno set.
using OpenNetworkChannelFn = int (*)(const char* address, uint16_t port);
// Ordinal 5.
using CloseNetworkChannelFn = void (*)(int channel);

constexpr unsigned kOrdinalOpenUsbPipe = 3;
constexpr unsigned kOrdinalOpenNetworkChannel = 4;
constexpr unsigned kOrdinalCloseNetworkChannel = 5;

// The exports themselves (C linkage, also bound by name).
extern "C" {
plat::HANDLE OpenUsbPipe(const char* pipeName, int unitIndex, const ChanlinkGuid* interfaceGuid);
int OpenNetworkChannel(const char* address, uint16_t port);
void CloseNetworkChannel(int channel);
}

// Every read on a pipe or network channel gives up after this long without the unit making progress.
constexpr unsigned kChanlinkTimeoutMs = 2000;
