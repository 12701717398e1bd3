// Fuzz target of the kinetic text-export reader ("View Kinetic ASCII..."): the input is read as the file,
// for the whole series, for a few samples after a skip, and for the axis alone.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "KineticAscii.h"

namespace {

void Check(const std::string& path, int first, int count) {
    std::vector<float> x, y;
    int points = -1, samples = -1;
    const int read = ReadKineticAsciiFile(x, y, path, points, samples, first, count);
    if (read == 1) {
        if (points < 1 || size_t(points) != x.size() || samples < 0 || samples > std::max(count, 0)) std::abort();
        if (y.size() != size_t(samples) * size_t(points)) std::abort();
    } else if (read != 0 || samples != 0 || !y.empty()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    const std::string path = folder.Write("run.asc", data, size);
    Check(path, 0, 256);
    Check(path, 2, 3);
    Check(path, 0, 0);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"
#include "plat/NumberText.h"

namespace {

// Files laid out as the kinetic view's export writes them: the start time and the axis on the first line,
// then one line per frame with its time and values, every field tab-ended.
plat::testing::FuzzInput Export(int frames, int points, float interval, const char* lineEnd) {
    std::string text = "2026/12/12 10:30:15:250\t";
    for (int i = 0; i < points; ++i) text += plat::CrtFormat("%.7g\t", 380.0 + 0.37 * i);
    text += lineEnd;
    for (int f = 0; f < frames; ++f) {
        text += plat::CrtFormat("%.6f\t", double(f * interval));
        for (int i = 0; i < points; ++i) text += plat::CrtFormat("%.7g\t", double((f * 7 + i) % 13) * -0.125e-3);
        text += lineEnd;
    }
    return plat::testing::Bytes(text);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<plat::testing::FuzzInput> seeds = {Export(4, 6, 0.5f, "\n"), Export(1, 1, 0.01f, "\r\n"),
                                                         Export(0, 3, 1.0f, "\n"), Export(12, 2, 2.0f, "\n")};
    const auto mutate = plat::testing::MakeMutator({"\t", "\n", "\r\n", "1e38", "-1", "nan", "inf", "0x1p3", " "});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 800, 20261212);
}
#endif
