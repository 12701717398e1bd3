#pragma once
// An SPC image to be written, as pieces in their order: the headers, the XYXY directory and the log built for
// it, the values where the engine's memory holds them or where they lie in the backing file.
#include <cstdint>
#include <vector>

#include "datrix/KeptBlocks.h"
#include "datrix/SpcFormat.h"

namespace datrix {

struct ImageLayout {
    struct Piece {
        const uint8_t* bytes;  // null: in the backing file at `position`
        uint64_t position;
        uint64_t size;
    };
    SpcHeader header;  // digest field zero
    KeptVector<uint8_t> subfileHeaders, directory;
    std::vector<uint8_t> log;
    KeptVector<Piece> pieces;  // the header first
    uint64_t size = 0, logSize = 0;

    void Add(const void* bytes, uint64_t count) {
        if (count != 0) pieces.push_back({static_cast<const uint8_t*>(bytes), 0, count});
    }
    bool InMemory() const {
        for (const Piece& p : pieces)
            if (!p.bytes) return false;
        return true;
    }
    void AddStored(uint64_t position, uint64_t count) {
        if (count != 0) pieces.push_back({nullptr, position, count});
    }
};

}  // namespace datrix
