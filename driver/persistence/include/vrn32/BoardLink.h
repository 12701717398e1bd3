#pragma once
// What loading a setup needs of the board, handed in by the library that drives it: persistence reaches the
// board only through these, so it depends on the board code only through this table. An empty link stands for
// no board (the setup tools and the tests of the file formats): the steps that need one are left out.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

struct BoardLink {
    // The 16-bit count the board's integration timer takes for a time (no register is written).
    uint16_t (*integrationCounter)(UnitState& unit, float seconds) = nullptr;
    // The time the detector really integrates for a requested one.
    float (*settableTime)(UnitState& unit, float seconds) = nullptr;
    // VRN_SetBufferSize: frames per transfer and the store size that goes with them.
    int (*setBufferSize)(UnitState& unit, int frames) = nullptr;
    // VRN_ChangeProbeMode: the probe mode with its lamps, optic switch and reference channel.
    void (*changeProbeMode)(UnitState& unit, int mode) = nullptr;
    // The offset voltage to the board's offset DAC.
    void (*setOffsetDac)(UnitState& unit, float volts) = nullptr;
};

inline const BoardLink& NoBoardLink() {
    static const BoardLink none{};
    return none;
}

}  // namespace vrn32
