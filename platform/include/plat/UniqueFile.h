#pragma once
// The owner of a C stream: closed when the owner goes.
#include <cstdio>
#include <memory>

namespace plat {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace plat
