// Fuzz target of the device sheet's setup summary: the input is split at "\n#--\n" into a setup file and the
// ".wc" wavelength companion beside it, whose first and last values give the axis ends of an unlinearised
// setup.
#include <cstdint>
#include <string>

#include "DeviceSheet.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    prompts.answer = plat::IDNO;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n#--\n");
    const std::string setup = folder.Write("unit.stp", input.substr(0, cut));
    folder.Write("unit.wc", cut == std::string::npos ? "" : input.substr(cut + 5));
    SetupFileSummary summary;
    ReadSetupFileSummary(setup, summary);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzMutator.h"

int main(int argc, char** argv) {
    // An unlinearised setup of 16 points with its axis, and a linearised one.
    const std::string keys = "[ReadOnly]\r\nFifoSizeK=32\r\nDetectorType=2\r\nSerialNo=A25\r\nEPLDRev=QZ39990514\r\n"
                             "NumPix=1024\r\n[Setup]\r\nXincr=0.5\r\nXstart=400\r\nXstop=800\r\nNumPtsUsed=16\r\n";
    std::string axis;
    for (int i = 0; i < 16; ++i) {
        const float w = 400.0f + 25.0f * float(i);
        axis.append(reinterpret_cast<const char*>(&w), 4);
    }
    const std::vector<plat::testing::FuzzInput> seeds = {
        plat::testing::Bytes(keys + "LinearizeLive=0\r\n\n#--\n" + axis),
        plat::testing::Bytes(keys + "LinearizeLive=1\r\n")};
    const auto mutate = plat::testing::MakeMutator({"\r\n", "=", "NumPtsUsed=", "LinearizeLive=0", "-1", "4096",
                                                    "4097", "\n#--\n"});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 1000, 20261212);
}
#endif
