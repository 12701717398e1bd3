// Fuzz target of the amplitude-calibration set readers: the input is split at "\n#--\n" into the numbered
// set files; the set is turned into its table and response files, and the files (and the table) are read
// back as the linearisation reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "AmpCalSetFiles.h"
#include "../traces/AmpCalSetFiles.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string base = folder.Path() + "/set";
    int files = 0;
    for (size_t from = 0; files < 4; ++files) {
        const size_t at = input.find("\n#--\n", from);
        folder.Write(AmpCalSetFileName("set", unsigned(files)),
                     input.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) {
            ++files;
            break;
        }
        from = at + 5;
    }
    int points = 0, pairs = 0;
    BuildAmpCalTable(0, files, base, base + ".asc", points, pairs);
    BuildAmpCalTable(0, 0, base, base + ".asc", points, pairs);
    const AmpCalWindowSettings window{size > 1 ? int(data[1] % 40) : 8, size > 2 ? int(data[2] % 3) : 0};
    WriteAmpCalFilesAll(base + ".000", window);
    WriteAmpCalFiles(base + ".000", std::vector<int16_t>(64, 3), window);
    for (const char* name : {".000", ".001", ".asc", ".evn", ".lev"}) {
        ReadAmpCalTrace(base + name, 4096);
        SetFileIntTime(base + name);
    }
    for (int i = 0; i < files; ++i) folder.Write(AmpCalSetFileName("set", unsigned(i)), "");
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

namespace {

// A pair of set files as the sampling command saves them: a header with the integration time, then rows.
std::string SetFile(double intTime, int rows, int scale) {
    std::string text = "**Header1 Sampling Parameters**\nIntTime\t" + std::to_string(intTime) +
                       "\t\nUnits\tCounts\t\n**HeaderEnd**\r\n";
    for (int i = 0; i < rows; ++i)
        text += std::to_string(400 + i) + "\t" + std::to_string(scale * (i % 9 + 1)) + "\t\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sep = "\n#--\n";
    const std::vector<plat::testing::FuzzInput> seeds = {
        plat::testing::Bytes(SetFile(0.1, 32, 100) + sep + SetFile(0.2, 32, 200)),
        plat::testing::Bytes(SetFile(0.1, 16, 10) + sep + SetFile(0.1, 16, 20) + sep + SetFile(0.4, 16, 40) + sep +
                             SetFile(0.4, 16, 80)),
        plat::testing::Bytes("**Header\r\nIntegration Time\t1.5\t\n**HeaderEnd**\r\n1\t2\n2\t3\n" + sep +
                             "1\t10\t\n2\t20\t\nFPScaler=1\r\n")};
    const auto mutate = plat::testing::MakeMutator(
        {"\n#--\n", "**HeaderEnd**\r\n", "IntTime\t", "Integration Time\t", "\t", "\n", "0", "-1", "1e39", "nan"});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 250, 20261212);
}
#endif
