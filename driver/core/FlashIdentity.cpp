/*
 * Reads the unit's info block from flash, in one transfer on USB units and byte by byte on others,
 * and has ReadUnitSerial parse it into serial, revision, FIFO size and detector type.
 */
#include "vrn32/FlashIdentity.h"

#include <array>
#include <cstring>

#include "vrn32/BoardFlash.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/UnitInfoBlock.h"
#include "vrn32/UnitSerial.h"

namespace vrn32 {

int ReadFlashIdentity(UnitState& unit, char* serial, char* revision, int32_t* fifoSizeK,
                      int32_t* detectorType) {
    if (!serial || !revision || !fifoSizeK || !detectorType || unit.NoBoard) return -1;
    std::array<uint8_t, kUnitInfoBlockBytes> block{};
    if (unit.IsUsbUnit) {
        // A short read counts as a failure, so a partly filled block is never parsed.
        if (ReadDeviceBytes(unit, 0, kUnitInfoBlockBytes, block.data(), block.size()) !=
            kUnitInfoBlockBytes) {
            return -1;
        }
    } else {
        for (uint32_t i = 0; i < kUnitInfoBlockBytes; ++i) block[i] = FlashReadByte(unit, i);
    }
    // Parsing goes into locals first, so a failure leaves the caller's outputs untouched.
    Text60 serialText{}, revisionText{};
    int32_t fifo = 0, type = 0;
    if (!ReadUnitSerial(unit, block.data(), block.size(), serialText.data(), revisionText.data(), &fifo,
                        &type)) {
        return -1;
    }
    // The caller's buffers hold 59 characters and the NUL.
    const auto copyOut = [](const Text60& text, char* out) {
        const size_t n = strnlen(text.data(), kTextChars - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    copyOut(serialText, serial);
    copyOut(revisionText, revision);
    *fifoSizeK = fifo;
    *detectorType = type;
    return 0;
}

}  // namespace vrn32
