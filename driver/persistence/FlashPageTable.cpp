/*
 * Builds the table of six page addresses and size limits for a flash version, one switch choosing
 * the pages with their low and high limits and a second the save address limit.
 */
#include "vrn32/FlashPageTable.h"

namespace vrn32 {

FlashPageTable MakeFlashPageTable(int32_t flashVersion) {
    FlashPageTable t;
    switch (flashVersion) {
        case 5:
            t.PageAddress = {256, 256, 256, 256, 256, 256};
            t.LimitLow = t.LimitHigh = 32512;
            break;
        case 4:
            t.PageAddress = {256, 16384, 16384, 16384, 16384, 16384};
            t.LimitLow = t.LimitHigh = 16128;
            break;
        case 3:
            t.PageAddress = {256, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
            t.LimitLow = t.LimitHigh = 65000;
            break;
        case 2:
            t.PageAddress = {256, 32768, 0x10000, 0x18000, 0x10000, 0x18000};
            t.LimitLow = t.LimitHigh = 32767;
            break;
        // Versions 0 and 1 land here with any unlisted number; this is the one layout whose low
        // and high limits differ.
        default:
            t.PageAddress = {256, 16384, 32768, 49152, 0x10000, 0x18000};
            t.LimitLow = 16384;
            t.LimitHigh = 32768;
            break;
    }
    switch (flashVersion) {
        case 0:
        case 1:
        case 2:
            t.SaveAddressLimit = 0x18000;
            break;
        case 3:
            t.SaveAddressLimit = 0x10000;
            break;
        case 4:
            t.SaveAddressLimit = 16384;
            break;
        // Version 5 shares this limit with unlisted numbers, so version 7 combines the default
        // pages above with a save limit of 256.
        default:
            t.SaveAddressLimit = 256;
            break;
    }
    return t;
}

}  // namespace vrn32
