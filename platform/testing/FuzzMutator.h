/*
 * Builds the function that the fuzz driver calls to change a copy of a seed in place before each
 * run. The mutator makes one to six steps, each picked from eight kinds of edit, and draws its
 * choices from the generator it is handed, so a fixed seed repeats them. Edits that need existing
 * bytes check the size first, so an empty input is legal at any step.
 */
#pragma once
// A general mutation for the fuzz driver: bit flips, random and boundary values, cuts, growth, splices and
// tokens of the format under test spliced in, a few steps per input.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FuzzDriver.h"

namespace plat::testing {

inline FuzzMutator MakeMutator(std::vector<std::string> tokens = {}) {
    return [tokens = std::move(tokens)](FuzzInput& d, std::mt19937& rng) {
        static const uint32_t boundaries[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                              0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        const int steps = 1 + int(rng() % 6);
        for (int s = 0; s < steps; ++s) {
            const size_t size = d.size();
            switch (rng() % 8) {
                case 0:
                    if (size) d[rng() % size] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    if (size) d[rng() % size] = uint8_t(rng());
                    break;
                case 2:
                    if (size >= 4) {
                        const uint32_t v = boundaries[rng() % std::size(boundaries)];
                        // Offsets end at size - 4, so four bytes fit: with size 4 the offset can
                        // only be 0.
                        std::memcpy(&d[rng() % (size - 3)], &v, rng() % 2 ? 4 : 2);
                    }
                    break;
                case 3:
                    if (size) d.resize(rng() % size);
                    break;
                case 4:
                    d.resize(size + rng() % 64, uint8_t(rng()));
                    break;
                case 5:
                    if (size >= 8) {
                        // from is below size, so the modulus is at least 1 and the piece stays
                        // inside the input: size 10 and from 7 give a length of 0 to 2.
                        const size_t from = rng() % size, len = std::min<size_t>(rng() % (size - from), 256);
                        // Copied out first, since a vector cannot insert a range of its own
                        // elements.
                        const FuzzInput piece(d.begin() + from, d.begin() + from + len);
                        d.insert(d.begin() + rng() % size, piece.begin(), piece.end());
                    }
                    break;
                case 6:
                    if (size) {
                        const size_t from = rng() % size;
                        d.erase(d.begin() + from, d.begin() + std::min<size_t>(size, from + rng() % 32));
                    }
                    break;
                case 7:
                    if (!tokens.empty()) {
                        const std::string& t = tokens[rng() % tokens.size()];
                        d.insert(d.begin() + (size ? rng() % size : 0), t.begin(), t.end());
                    }
                    break;
            }
        }
    };
}

inline FuzzInput Bytes(const std::string& text) {
    return FuzzInput(text.begin(), text.end());
}

}  // namespace plat::testing
