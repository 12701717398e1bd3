// Fuzz target of the configuration-file reader: the input is a configuration read into a document with as
// many installed devices as the first byte says (0-7); a file that is accepted is written back and read again.
#include <cstdint>
#include <string>

#include "DeviceRegistry.h"
#include "FuzzChart.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "Lumo32Doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    FuzzChart::Get();
    // A configuration that needs more devices than are installed asks for another file; cancel.
    prompts.answer = plat::IDCANCEL;
    DeviceRegistry registry;
    registry.DeviceCount = size ? data[0] % 8 : 1;
    const std::string path = folder.Write("lab.txt", data, size);
    CLumo32Doc doc;
    doc.UseRegistry(&registry);
    if (doc.ReadConfigurationFile(path) == 1) {
        const std::string copy = folder.Write("copy.txt", "");
        doc.WriteConfigurationFile(copy);
        CLumo32Doc again;
        again.UseRegistry(&registry);
        again.ReadConfigurationFile(copy);
    }
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzMutator.h"

namespace {

// Configurations the program saves: one source and view; three sources in views of every graph code.
std::vector<plat::testing::FuzzInput> Seeds() {
    const plat::testing::FuzzFolder folder;
    plat::testing::FuzzPrompts quiet;
    FuzzChart::Get();
    std::vector<plat::testing::FuzzInput> seeds;
    for (int sources : {1, 3}) {
        CLumo32Doc doc;
        doc.SetCounts(sources, sources);
        for (int i = 0; i < sources; ++i) {
            doc.Device(i)->SetupFilename = "c:\\vrn32\\device" + std::to_string(i) + "\\default.stp";
            doc.Device(i)->DeviceNum = i;
            doc.Device(i)->FlashFileNum = i - 1;
            ViewDefinition& view = *doc.Definition(i);
            view.GrCode = i + 1;
            view.SourceListSize = sources;
            for (int m = 0; m < sources; ++m) {
                view.Entries[m].source = m;
                view.Entries[m].wavelenStart = 300 + 100 * m;
                view.Entries[m].wavelenStop = 900 + 100 * m;
            }
            view.PredictCalFilename = "cal" + std::to_string(i) + ".pls";
        }
        const std::string path = folder.Path() + "/seed" + std::to_string(sources) + ".txt";
        doc.WriteConfigurationFile(path);
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seeds.push_back(plat::testing::Bytes(std::string(1, char(sources)) + "\r\n" + text));
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto mutate = plat::testing::MakeMutator({"\r\n", "=", "[Source1]", "[View2]", "nSources=", "nViews=",
                                                    "SourceListSize=", "ndxSource0=", "DeviceNum=", "GrCode=", "-1",
                                                    "2147483647", "99"});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 40, 20261212);
}
#endif
