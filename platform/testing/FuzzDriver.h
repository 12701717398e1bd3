#pragma once
// Runs a fuzz target without libFuzzer: given files, each file once; else the seeds and a fixed-seed mutation
// loop bounded in iterations and time, so a fuzz target also runs as an ordinary test under the sanitizers.
// "--write-seeds <folder>" writes the seeds as files, the starting corpus of a long libFuzzer run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace plat::testing {

using FuzzInput = std::vector<uint8_t>;
using FuzzMutator = std::function<void(FuzzInput&, std::mt19937&)>;

inline int RunFuzzDriver(int argc, char** argv, const std::vector<FuzzInput>& seeds, const FuzzMutator& mutate,
                         int iterations, uint32_t seed) {
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        std::filesystem::create_directories(argv[2]);
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream(std::filesystem::path(argv[2]) / ("seed" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
        }
        return 0;
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const FuzzInput data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(data.data(), data.size());
        }
        return 0;
    }
    constexpr auto kTimeLimit = std::chrono::seconds(5);
    for (const FuzzInput& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    if (seeds.empty()) return 0;
    std::mt19937 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (; done < iterations && std::chrono::steady_clock::now() - start < kTimeLimit; ++done) {
        FuzzInput d = seeds[rng() % seeds.size()];
        mutate(d, rng);
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%zu seeds, %d mutated inputs, no finding\n", seeds.size(), done);
    return 0;
}

}  // namespace plat::testing
