#pragma once
// The board library's setup keys: one table that its setup file and its flash setup image both read and
// write through (the shared key-table engine of the persistence code does the text work).
#include "vrn32/SetupKeyTable.h"

namespace vrn32nt {

// In the order of the setup image's lines; the rows the file stores elsewhere in a section say after which
// key.
vrn32::SetupKeyTable BoardSetupKeys();

}  // namespace vrn32nt
