#pragma once
// VRN_Init: the unit's folder and files, the NI-DAQ card, the settings from the flash setup image or the setup
// file, the hardware in its acquisition mode, and the wavelength axis.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr int16_t kLowestBoardAddress = 0x200;
constexpr int16_t kHighestBoardAddress = 0x3F0;

// 1 settings from the flash image; 0 from the setup file with the unit's identity read and matching; 2 the
// setup's serial differs from the unit's; -1 no identity could be read; -2 board address out of range;
// -3 NI-DAQ card or setup file failed.
int16_t InitDevice(UnitState& unit, const char* setupFile, float* xOut, int* countOut, int16_t page,
                   int16_t boardAddress);
// The hardware part of bring-up: gain, temperature, integration time and the acquisition mode of the loaded
// settings written to the board.
void BringUpHardware(UnitState& unit);

}  // namespace vrn32
