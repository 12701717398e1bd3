#pragma once
// What the setup storage needs of the board, handed in by the library that drives it: persistence reaches the
// board (its flash included) only through these, so the board code depends on persistence and never the other
// way. An empty link stands for no board (the setup tools and the tests of the file formats): the steps that
// need one are left out, and the flash pages cannot be read or written.
#include <cstdint>
#include <string>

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
    // A library with a detector table of its own configures the unit by it wherever the setup storage
    // configures the detector type (returns the board section name, empty for none).
    std::string (*configureDetector)(UnitState& unit) = nullptr;
    // A library whose page documents bring their traces opens the page a setup file names itself (1 when
    // opened, 0 when not).
    int (*openPage)(UnitState& unit, const char* path, int page) = nullptr;

    // The flash: bytes read (false when not all came), a block from a sector start written and read back
    // (1 when the flash holds it), the whole chip erased (1 when done), the chip reset to read mode.
    bool (*readFlash)(UnitState& unit, uint32_t address, uint32_t count, uint8_t* out) = nullptr;
    int (*writeFlashBlock)(UnitState& unit, uint32_t start, const uint8_t* data, uint32_t length) = nullptr;
    int (*eraseFlashChip)(UnitState& unit) = nullptr;
    void (*resetFlash)(UnitState& unit) = nullptr;
};

inline const BoardLink& NoBoardLink() {
    static const BoardLink none{};
    return none;
}

}  // namespace vrn32
