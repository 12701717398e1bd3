#pragma once
// The board as this library drives it, for the setup loads and reference loads of the persistence code.
#include "vrn32/BoardLink.h"

namespace vrn32 {

const BoardLink& LibraryBoardLink();

}  // namespace vrn32
