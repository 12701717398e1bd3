#pragma once
// An SPC image to be written, as pieces in their order: the headers, the XYXY directory and the log built for
// it, the values where the engine's store holds them. The digest and the file take the pieces as they are,
// with no copy of the whole image in between.
#include <sys/uio.h>

#include <cstdint>
#include <vector>

#include "datrix/SpcFormat.h"

namespace datrix {

struct ImageLayout {
    SpcHeader header;  // digest field zero
    std::vector<uint8_t> subfileHeaders, directory, log;
    std::vector<std::vector<uint8_t>> copies;  // values the store cannot show in one piece
    std::vector<iovec> pieces;                 // the header first
    uint64_t size = 0, logSize = 0;

    void Add(const void* bytes, uint64_t count) {
        if (count != 0) pieces.push_back({const_cast<void*>(bytes), static_cast<size_t>(count)});
    }
};

}  // namespace datrix
