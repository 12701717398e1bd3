// Fuzz target of the reference readers: the input is read as a binary reference (".REF") and as an ASCII
// reference resampled onto the unit's wavelength table. The first byte picks the unit's point count and
// whether its wavelength table rises or falls.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "DamagedFileForms.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "vrn32/ReferenceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    static std::unique_ptr<vrn32::UnitState> unit = [] {
        auto u = std::make_unique<vrn32::UnitState>();
        if (!vrn32::AllocateUnitArrays(*u)) std::abort();
        return u;
    }();
    static const int kPoints[] = {0, 1, 2, 16, 512, vrn32::kMaxDataAtLoad};
    const uint8_t pick = size ? data[0] : 0;
    unit->NumPtsLive = unit->NumPtsUsed = kPoints[pick % std::size(kPoints)];
    for (int i = 0; i < unit->NumPtsLive; ++i)
        unit->Arrays.WavelengthTable[i] = (pick & 0x80) ? 900.0f - 0.05f * float(i) : 400.0f + 0.05f * float(i);
    const std::string path = folder.Write("lamp.REF", data, size);
    // A reference taken holds a finite value at every point and its time.
    const float* reference = unit->Arrays.ReferenceData.get();
    if (vrn32::LoadBinaryReference(*unit, path.c_str()) == 1 &&
        !vrn32::testing::FiniteFault(std::vector<float>(reference, reference + unit->NumPtsUsed + 1)).empty())
        std::abort();
    vrn32::LoadAsciiReference(*unit, path.c_str());
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzMutator.h"
#include "vrn32/DataFile.h"

int main(int argc, char** argv) {
    // A binary reference of 16 points and its time (the first byte picks 16 points); ASCII references as the
    // driver's data-file writer lays them out, plain and headed.
    std::vector<float> binary(17);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = 1000.0f + float(i);
    binary[0] = 3.0f * 1.4e-45f;  // first byte 3
    binary[16] = 0.1f;
    std::vector<float> x(40), y(40);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 380.0f + 20.0f * float(i), y[i] = 1.0f + float(i % 5);
    const std::string plain = vrn32::XYColumnsText(x.data(), y.data(), 40, true);
    const std::string headed = std::string("\x04") + "**Header1**\nIntTime\t0.1\t\n" + vrn32::kHeaderEndLine +
                               vrn32::XYColumnsText(x.data(), y.data(), 40, false);
    const std::vector<plat::testing::FuzzInput> seeds = {
        plat::testing::FuzzInput(reinterpret_cast<const uint8_t*>(binary.data()),
                                 reinterpret_cast<const uint8_t*>(binary.data() + binary.size())),
        plat::testing::Bytes("\x84" + plain), plat::testing::Bytes(headed)};
    const auto mutate = plat::testing::MakeMutator({"\r\n", "\t", "**HeaderEnd**\r\n", "1e38", "-1", "nan", "inf"});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 1000, 20261212);
}
#endif
