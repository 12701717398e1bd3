#pragma once
// The channel link component: opens a unit's USB pipes or its network channel. Bound by ordinal at attach;
// all traffic afterwards goes through ReadFile/WriteFile or send/recv on the handles it returns.
#include "chanlink.h"

namespace vrn32 {

struct ChannelLinkApi {
    OpenUsbPipeFn OpenUsbPipe = nullptr;
    OpenNetworkChannelFn OpenNetworkChannel = nullptr;
    CloseNetworkChannelFn CloseNetworkChannel = nullptr;
};

// Binds the component (ordinals 3, 4, 5). false when the library or an entry point is missing.
bool BindChannelLink();
void UnbindChannelLink();
// The bound entry points; tests install their own.
ChannelLinkApi& ChannelLink();

}  // namespace vrn32
