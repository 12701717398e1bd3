// Fuzz target of the buffered data-file reader ("Convert Binary to SPCs"): the input is read as the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFile.h"
#include "SpcFileSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    const auto buffer = ReadBufferFile(folder.Write("run.sdt", data, size));
    if (buffer && (size < 12 || buffer->values.size() != (size - 12) / 4)) std::abort();
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzMutator.h"

namespace {

// First and last wavelength, step, then whole spectra of percent transmittance.
plat::testing::FuzzInput Buffer(float start, float end, float step, int spectra) {
    std::vector<float> values = {start, end, step};
    const int points = int((end - start) / step) + 1;
    for (int j = 0; j < spectra; ++j)
        for (int i = 0; i < points; ++i) values.push_back(float(50 + (i * 3 + j) % 40));
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    return plat::testing::FuzzInput(bytes, bytes + values.size() * sizeof(float));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<plat::testing::FuzzInput> seeds = {Buffer(400, 700, 10, 3), Buffer(900, 1700, 100, 1)};
    return plat::testing::RunFuzzDriver(argc, argv, seeds, plat::testing::MakeMutator(), 100, 20261212);
}
#endif
