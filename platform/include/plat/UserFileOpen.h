#pragma once
// The one way a reader opens a file the user names or owns (a trace, a setup, a basis, a graph, a data file):
// a regular file only, and without blocking. A FIFO, a device or a folder given as a file name is refused at
// once, where a plain open would wait for a writer that never comes or read without end.
#include <cstdio>
#include <optional>
#include <string>

#include "plat/UniqueFile.h"

namespace plat {

// Opens `nativePath` for binary reading. Null, with errno set (EINVAL for a file that is not a regular file),
// when it cannot be opened.
UniqueFile OpenUserFile(const std::string& nativePath);

// The whole content of the file `nativePath`, opened as OpenUserFile opens it; nothing when it cannot be
// opened or read.
std::optional<std::string> ReadUserFile(const std::string& nativePath);

// What is left of an open file, so that its checks and its content come from what was opened; nothing on a
// read error.
std::optional<std::string> ReadRestOfFile(std::FILE* file);

}  // namespace plat
