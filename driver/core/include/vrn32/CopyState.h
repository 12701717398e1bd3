#pragma once
// What one loaded copy of the library keeps for itself, gathered in one place: the unit it drives, its copy
// of the shared device-memory block and the entry points it bound by name. The library is loaded with
// RTLD_LOCAL and built with -fno-gnu-unique, so every copy has its own CopyState; the high-speed reader's
// worker threads, which must stop before any of this goes, are the reader's own (HighSpeedReader.cpp).
#include "plat/Module.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/ChannelLink.h"
#include "vrn32/DeviceMemory.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

struct CopyState {
    UnitState unit;
    DeviceMemory deviceMemory;
    ChannelLinkApi channelLink;
    plat::HMODULE chanlinkModule = nullptr;
    NidaqLink nidaq;
};

CopyState& Copy();

}  // namespace vrn32
