#pragma once
// Basis files: INI text with the settings in [Basis] and, per target, the name of its trace file beside the
// basis file and a display name in [Target%i].
#include <string>

#include "Basis.h"

namespace rexid {

// Loads a basis file into `basis`, reading missing entries from `fallbackFile`. False when the file does not
// exist, a target file is missing or cannot be added, or the user stopped the load at a missing entry; the
// basis may then be partly filled.
bool LoadBasisFile(const std::string& basisFile, Basis& basis, const std::string& fallbackFile);

// Writes the settings and target entries, removes target sections beyond the target count, and writes each
// target's trace file beside the basis file (asking before replacing one). A target whose file name another
// target of the save already took, or that names a file another target was read from, gets a name of its
// own ("<name>_<k><ext>") and from then on refers to that file. Returns the target count.
int SaveBasisFile(const std::string& basisFile, Basis& basis);

}  // namespace rexid
