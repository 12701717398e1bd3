// The calibration-file fuzz target as an ordinary test: seeds of both file forms (segment windows and a pixel
// column) and a mutation that splices in the pixel numbers a reader trusts least.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FuzzDriver.h"

namespace {

std::string CalibrationFile(bool windows, const char* layout) {
    std::string text;
    for (int i = 0; i < 32; ++i) {
        text += std::to_string(500.0 + 0.5 * i) + "\t" + std::to_string(windows ? 1 : i + 1) + "\r\n";
    }
    return text + layout;
}

std::vector<std::string> SeedCorpus() {
    return {CalibrationFile(true, "1\t32\r\n0\t-1\r\n0\t-1\r\n0\t1\r\n"),
            CalibrationFile(true, "1\t16\r\n17\t32\r\n0\t-1\r\n0\t-1\r\n"),
            CalibrationFile(false, "1\t32\r\n0\t-1\r\n0\t-1\r\n0\t-1\r\n"),
            // A pixel column with a second segment whose count wraps a 32-bit int into a valid-looking one.
            "500\t1\r\n501\t2\r\n502\t3\r\n1\t3\r\n1999999872\t-1999999872\r\n0\t-1\r\n0\t-1\r\n"};
}

void Mutate(std::string& d, std::mt19937& rng) {
    static const char* const tokens[] = {"\t",         "\r\n",  "-1",         "0",
                                         "256",        "16384", "2147483647", "-2147483648",
                                         "2000000000", "1e9",   "-0.5",       "\t-1\r\n"};
    const int steps = 1 + int(rng() % 5);
    for (int s = 0; s < steps; ++s) {
        const size_t size = d.size();
        switch (rng() % 5) {
            case 0:
                if (size) d[rng() % size] = "0123456789-\t\r\n."[rng() % 15];
                break;
            case 1: {
                const char* t = tokens[rng() % std::size(tokens)];
                d.insert(size ? rng() % size : 0, t);
                break;
            }
            case 2:
                if (size) d.resize(rng() % size);
                break;
            case 3:
                if (size) d.erase(rng() % size, rng() % 16);
                break;
            case 4:
                if (size >= 8) {
                    const size_t from = rng() % size, len = std::min<size_t>(rng() % (size - from), 64);
                    d.insert(rng() % size, d.substr(from, len));
                }
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<plat::testing::FuzzInput> seeds;
    for (const std::string& s : SeedCorpus()) seeds.emplace_back(s.begin(), s.end());
    auto mutate = [](plat::testing::FuzzInput& d, std::mt19937& rng) {
        std::string text(d.begin(), d.end());
        Mutate(text, rng);
        d.assign(text.begin(), text.end());
    };
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 3000, 20261212);
}
