#include "vrn32/LibraryBoardLink.h"

#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AutoConfigure.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BoardFlash.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/ProbeModes.h"

namespace vrn32 {

const BoardLink& LibraryBoardLink() {
    // Named members, so that a member added to the link cannot shift the others; VRN32 has no detector
    // table of its own.
    static const BoardLink link{.integrationCounter = IntegrationCounterOf,
                                .settableTime = ComputeIntegrationRegister,
                                .setBufferSize = SetBufferSize,
                                .changeProbeMode = ChangeProbeMode,
                                .setOffsetDac = SetOffsetDac,
                                .readFlash = ReadFlashBytes,
                                .writeFlashBlock = WriteFlashBlock,
                                .eraseFlashChip = FlashChipErase,
                                .resetFlash = FlashReset};
    return link;
}

}  // namespace vrn32
