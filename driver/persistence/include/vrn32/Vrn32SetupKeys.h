#pragma once
// This library's setup keys: one table that its setup file and its flash setup image both read and write
// through (the shared key-table engine does the text work).
#include "vrn32/SetupKeyTable.h"

namespace vrn32 {

// In the order of the setup image's lines; the rows the file stores elsewhere in a section say after which
// key.
SetupKeyTable Vrn32SetupKeys();

}  // namespace vrn32
