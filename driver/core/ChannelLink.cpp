#include "vrn32/ChannelLink.h"

#include "plat/Module.h"

namespace vrn32 {

namespace {
plat::HMODULE gChanlinkModule = nullptr;
}  // namespace

ChannelLinkApi& ChannelLink() {
    static ChannelLinkApi api;
    return api;
}

bool BindChannelLink() {
    if (!gChanlinkModule) gChanlinkModule = plat::LoadLibrary("chanlink");
    if (!gChanlinkModule) return false;
    ChannelLinkApi& api = ChannelLink();
    api.OpenUsbPipe = reinterpret_cast<OpenUsbPipeFn>(
        plat::GetProcAddressByOrdinal(gChanlinkModule, kOrdinalOpenUsbPipe));
    api.OpenNetworkChannel = reinterpret_cast<OpenNetworkChannelFn>(
        plat::GetProcAddressByOrdinal(gChanlinkModule, kOrdinalOpenNetworkChannel));
    api.CloseNetworkChannel = reinterpret_cast<CloseNetworkChannelFn>(
        plat::GetProcAddressByOrdinal(gChanlinkModule, kOrdinalCloseNetworkChannel));
    return api.OpenUsbPipe && api.OpenNetworkChannel && api.CloseNetworkChannel;
}

void UnbindChannelLink() {
    ChannelLink() = ChannelLinkApi{};
    if (gChanlinkModule) plat::FreeLibrary(gChanlinkModule);
    gChanlinkModule = nullptr;
}

}  // namespace vrn32
