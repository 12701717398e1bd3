#pragma once
// What a setup file lacks of the entries a load reads, found before the load touches the unit: a file cut
// short, or one of another kind, would otherwise ask for each entry it lacks and leave the unit half loaded.
#include <optional>
#include <string>
#include <vector>

#include "vrn32/SetupKeyTable.h"

namespace vrn32 {

// "[Section] Key" of every entry the file read asks for that neither the file nor the default setup file
// (`defaultsPath`, none when empty) holds, in the order the load reads them.
std::vector<std::string> MissingSetupEntries(const char* path, const char* defaultsPath, SetupKeyTable keys);

// The fault of such a file, naming at most the first few: a file without some of the sections the read takes
// entries from was cut short or is of another kind ("lacks the sections [ReadOnly]: 40 of the entries ..."),
// even where the default setup holds the entries; otherwise the entries neither file holds ("lacks 3 of the
// entries a setup holds: [Setup] A, [Setup] B, [Board] C"). Nothing when the file is whole.
std::optional<std::string> SetupFileGaps(const char* path, const char* defaultsPath, SetupKeyTable keys);

}  // namespace vrn32
