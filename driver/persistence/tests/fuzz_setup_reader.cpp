// Fuzz target of the setup reader: the input becomes a setup file, its default setup file and its pixel-index
// and background companions (pieces split at "\n#--\n"); it is read into one unit, and the same bytes are
// read as a unit information block and parsed as block text. Prompts are answered by the first byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DamagedFileForms.h"
#include "plat/Prompt.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/SetupFile.h"
#include "vrn32/UnitInfoBlock.h"

namespace {

class AnswerAll : public plat::PromptProvider {
  public:
    int answer = plat::IDYES;
    int MessageBox(const std::string&, const std::string&, plat::UINT) override { return answer; }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
};

struct Fixture {
    std::string folder;
    std::unique_ptr<vrn32::UnitState> unit = std::make_unique<vrn32::UnitState>();
    AnswerAll prompts;
    Fixture() {
        char pattern[] = "/tmp/fuzz_setup_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made || !vrn32::AllocateUnitArrays(*unit)) std::abort();
        folder = made;
        plat::SetPromptProvider(&prompts);
        unit->UnitFolderDir = folder + "/";
        // The axis of an earlier load, which a setup without its wavelength file keeps.
        for (int i = 0; i < vrn32::kArrayElements; ++i) unit->Arrays.WavelengthTable[i] = 200.0f + 0.5f * float(i);
    }
    ~Fixture() {
        plat::SetPromptProvider(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    const std::string input(reinterpret_cast<const char*>(data), size);
    f.prompts.answer = (size > 0 && (data[0] & 1)) ? plat::IDNO : plat::IDYES;

    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t at = input.find("\n#--\n", from);
        pieces.push_back(input.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos || pieces.size() == 4) break;
        from = at + 5;
    }
    pieces.resize(4);
    const std::string setup = f.folder + "/fuzz.stp";
    WriteFile(setup, pieces[0]);
    WriteFile(f.folder + "/default.s$$", pieces[1]);
    WriteFile(f.folder + "/fuzz.pi", pieces[2]);
    WriteFile(f.folder + "/fuzz.bg", pieces[3]);
    // A read that succeeds leaves an axis to plot, whatever the files held.
    if (vrn32::ReadSetupFile(*f.unit, setup.c_str()) == 1 &&
        !vrn32::testing::AxisFault(f.unit->Arrays.BaseWavelengthTable.get(), size_t(f.unit->NumPtsLive)).empty())
        std::abort();

    uint32_t length = 0;
    vrn32::LoadOnboardIdentity(*f.unit, data, size, &length);
    const std::string text(input.c_str());  // up to the first NUL, as the image search sees it
    vrn32::IniReads reads{0, f.unit->DefaultsPath.data()};
    vrn32::ParseUnitIdentity(*f.unit, reads, text.c_str());
    char serial[61], revision[61];
    int32_t fifo = 0, type = 0;
    reads.stop = 0;
    vrn32::ParseUnitSerial(reads, text.c_str(), serial, revision, &fifo, &type);
    vrn32::FindKeyInImage(text.c_str(), "NumPtsUsed", serial, sizeof serial);
    return 0;
}
