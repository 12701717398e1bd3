/*
 * Loads the chanlink module at run time and fills a shared table with its three entry points,
 * looked up by ordinal; unbinding empties both.
 */
#include "vrn32/ChannelLink.h"

#include "plat/Module.h"
#include "vrn32/CopyState.h"

namespace vrn32 {

bool BindChannelLink() {
    plat::HMODULE& module = Copy().chanlinkModule;
    // A handle kept from an earlier call is reused, so repeated binding loads the module once.
    if (!module) module = plat::LoadLibrary("chanlink");
    if (!module) return false;
    ChannelLinkApi& api = ChannelLink();
    api.OpenUsbPipe =
        reinterpret_cast<OpenUsbPipeFn>(plat::GetProcAddressByOrdinal(module, kOrdinalOpenUsbPipe));
    api.OpenNetworkChannel = reinterpret_cast<OpenNetworkChannelFn>(
        plat::GetProcAddressByOrdinal(module, kOrdinalOpenNetworkChannel));
    api.CloseNetworkChannel = reinterpret_cast<CloseNetworkChannelFn>(
        plat::GetProcAddressByOrdinal(module, kOrdinalCloseNetworkChannel));
    return api.OpenUsbPipe && api.OpenNetworkChannel && api.CloseNetworkChannel;
}

void UnbindChannelLink() {
    // The table is cleared before the module is freed, so it keeps no pointers into unloaded code.
    ChannelLink() = ChannelLinkApi{};
    plat::HMODULE& module = Copy().chanlinkModule;
    if (module) plat::FreeLibrary(module);
    // A null handle makes the next bind load the module again.
    module = nullptr;
}

}  // namespace vrn32
