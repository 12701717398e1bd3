/*
 * One function-local static, built on first use, backs these accessors, so callers in the library
 * share the same state.
 */
#include "vrn32/CopyState.h"

namespace vrn32 {

CopyState& Copy() {
    static CopyState copy;
    return copy;
}

UnitState& Unit() {
    return Copy().unit;
}

DeviceMemory& SharedDeviceMemory() {
    return Copy().deviceMemory;
}

ChannelLinkApi& ChannelLink() {
    return Copy().channelLink;
}

NidaqLink& Nidaq() {
    return Copy().nidaq;
}

}  // namespace vrn32
