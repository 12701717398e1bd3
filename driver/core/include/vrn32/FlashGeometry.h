#pragma once
// The size of the unit's flash and of the sectors it erases: the board's flash routines and the setup pages
// stored in it both lay out by them.
#include <cstdint>

namespace vrn32 {

constexpr uint32_t kFlashBytes = 0x20000;
constexpr uint32_t kFlashSectorBytes = 16384;

}  // namespace vrn32
