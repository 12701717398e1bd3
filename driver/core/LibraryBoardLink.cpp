#include "vrn32/LibraryBoardLink.h"

#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AutoConfigure.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BoardFlash.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/ProbeModes.h"

namespace vrn32 {

const BoardLink& LibraryBoardLink() {
    static const BoardLink link{IntegrationCounterOf,
                                ComputeIntegrationRegister,
                                SetBufferSize,
                                ChangeProbeMode,
                                SetOffsetDac,
                                ReadFlashBytes,
                                WriteFlashBlock,
                                FlashChipErase,
                                FlashReset};
    return link;
}

}  // namespace vrn32
