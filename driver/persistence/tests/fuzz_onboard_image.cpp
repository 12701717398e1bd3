// Fuzz target of the setup-image reader. The first byte picks the form: rarely the input as a flash record as
// it is (length and checksum must hold), mostly spliced into a valid image at an offset and sealed again, so
// that the parse reaches counts, marker and arrays. Prompts are answered by the second byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DamagedFileForms.h"
#include "plat/Prompt.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/OnboardSetupImage.h"

namespace {

constexpr uint32_t kLimit = 65000;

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
    std::vector<uint8_t> valid;
    Fixture() {
        char pattern[] = "/tmp/fuzz_image_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made || !vrn32::AllocateUnitArrays(*unit)) std::abort();
        folder = made;
        plat::SetPromptProvider(&prompts);
        vrn32::UnitState& u = *unit;
        u.UnitFolderDir = folder + "/";
        vrn32::SetText(u.DefaultsPath, (folder + "/default.s$$").c_str());
        vrn32::SetText(u.SerialNo, "A25");
        u.NewFIFOs = 3, u.DetectorFamily = 1, u.NumPtsUsed = u.NumPtsLive = 16;
        u.Pix11 = 1, u.Pix12 = 16, u.iIndx1 = -1, u.Pix22 = u.Pix32 = -1;
        for (int i = 0; i < 16; ++i) u.Arrays.PixelIndexArray[i] = int16_t(i + 1);
        for (int i = 0; i < vrn32::kArrayElements; ++i)
            u.Arrays.BaseWavelengthTable[i] = u.Arrays.WavelengthTable[i] = 400.0f + 0.25f * float(i);
        valid.assign(kLimit + 1, 0);
        vrn32::ImageText image{valid.data() + 4, valid.data() + kLimit, false};
        vrn32::FormatOnboardSetup(u, image, 0);
        uint32_t length = 0;
        if (!vrn32::SealImageRecord(image, valid.data(), kLimit, &length)) std::abort();
        valid.resize(length);
    }
    ~Fixture() {
        plat::SetPromptProvider(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void Seal(std::vector<uint8_t>& record) {
    const uint32_t length = uint32_t(record.size());
    std::memcpy(record.data(), &length, 4);
    const uint32_t sum = vrn32::ImageChecksum(record.data(), length - 4);
    std::memcpy(record.data() + length - 4, &sum, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 3) return 0;
    f.prompts.answer = (data[1] & 1) ? plat::IDNO : plat::IDYES;
    std::vector<uint8_t> record;
    if ((data[0] & 7) == 7) {
        record.assign(data + 3, data + size);
    } else {
        // Spliced over the valid image from an offset the input names; the record may grow or shrink.
        record = f.valid;
        const size_t at = (size_t(data[1]) << 8 | data[2]) % record.size();
        record.resize(std::max(at + size - 3 + ((data[0] & 2) ? 4 : 0), size_t(12)));
        std::memcpy(record.data() + at, data + 3, size - 3);
        if (record.size() > kLimit) record.resize(kLimit);
        Seal(record);
    }
    const auto length = vrn32::VerifyImageRecord(record.data(), record.size(), kLimit);
    if (!length) return 0;
    record.resize(*length);
    record.back() = 0;
    vrn32::IniReads reads{0, f.unit->DefaultsPath.data()};
    // A parse that succeeds leaves an axis to plot, whatever the image held.
    if (vrn32::ParseOnboardSetup(*f.unit, reads, record.data(), *length, int8_t(data[size - 1] & 1 ? -1 : 0)) ==
            1 &&
        !vrn32::testing::AxisFault(f.unit->Arrays.BaseWavelengthTable.get(), size_t(f.unit->NumPtsLive)).empty())
        std::abort();
    char value[61];
    vrn32::FindKeyInImage(reinterpret_cast<const char*>(record.data() + 4), "NumPtsUsed", value,
                          sizeof value);
    return 0;
}
