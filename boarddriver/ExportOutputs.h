#pragma once
// An output argument of an export: written only when the caller gave a place for it.
#include "vrn32/OutputArgument.h"

namespace vrn32nt {

using vrn32::Put;

}  // namespace vrn32nt
