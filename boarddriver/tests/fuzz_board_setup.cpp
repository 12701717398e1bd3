// Fuzz target of the board library's setup readers, both through its one key table. First byte even: the
// rest becomes a setup file, its default setup file and its pixel-index and background companions (pieces
// split at "\n#--\n"), read into one unit. Odd: the rest is spliced into a valid flash setup image at an
// offset the next two bytes name, sealed again and parsed. Prompts are answered by bit 1 of the first byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoardSetupKeys.h"
#include "DamagedFileForms.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/SetupForms.h"

namespace {

constexpr uint32_t kLimit = 0x7F00;

// A small unit whose layout fits in an image page.
void SmallUnit(vrn32::UnitState& u, const std::string& folder) {
    if (!vrn32::AllocateUnitArrays(u)) std::abort();
    u.UnitFolderDir = folder + "/";
    vrn32::SetText(u.DefaultsPath, (folder + "/default.s$$").c_str());
    vrn32::SetText(u.SerialNo, "B07");
    u.NewFIFOs = 3, u.DetectorFamily = 1, u.NumPtsUsed = u.NumPtsLive = 16, u.NumPix = 16;
    u.Pix11 = 1, u.Pix12 = 16, u.iIndx1 = -1, u.Pix22 = u.Pix32 = -1;
    for (int i = 0; i < 16; ++i) u.Arrays.PixelIndexArray[i] = int16_t(i + 1);
    for (int i = 0; i < vrn32::kArrayElements; ++i)
        u.Arrays.BaseWavelengthTable[i] = u.Arrays.WavelengthTable[i] = 400.0f + 0.25f * float(i);
}

// A load that succeeds leaves an axis to plot, whatever the file or image held.
void CheckAxis(const vrn32::UnitState& u, int loaded) {
    if (loaded == 1 && !vrn32::testing::AxisFault(u.Arrays.BaseWavelengthTable.get(), size_t(u.NumPtsLive)).empty())
        std::abort();
}

struct Fixture {
    plat::testing::FuzzFolder folder;
    plat::testing::FuzzPrompts prompts;
    std::unique_ptr<vrn32::UnitState> unit = std::make_unique<vrn32::UnitState>();
    std::vector<uint8_t> valid;
    Fixture() {
        SmallUnit(*unit, folder.Path());
        valid.assign(kLimit + 1, 0);
        vrn32::ImageText image{valid.data() + 4, valid.data() + kLimit, false};
        vrn32::FormatOnboardSetup(*unit, image, 0, vrn32nt::BoardSetupKeys());
        uint32_t length = 0;
        if (!vrn32::SealImageRecord(image, valid.data(), kLimit, &length)) std::abort();
        valid.resize(length);
    }
};

void Seal(std::vector<uint8_t>& record) {
    const uint32_t length = uint32_t(record.size());
    std::memcpy(record.data(), &length, 4);
    const uint32_t sum = vrn32::ImageChecksum(record.data(), length - 4);
    std::memcpy(record.data() + length - 4, &sum, 4);
}

void ReadFile(Fixture& f, const std::string& input) {
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t at = input.find("\n#--\n", from);
        pieces.push_back(input.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos || pieces.size() == 4) break;
        from = at + 5;
    }
    pieces.resize(4);
    const std::string setup = f.folder.Write("fuzz.stp", pieces[0]);
    f.folder.Write("default.s$$", pieces[1]);
    f.folder.Write("fuzz.pi", pieces[2]);
    f.folder.Write("fuzz.bg", pieces[3]);
    CheckAxis(*f.unit,
              vrn32::ReadSetupFile(*f.unit, setup.c_str(), vrn32::NoBoardLink(), vrn32nt::BoardSetupKeys()));
}

void ParseImage(Fixture& f, const uint8_t* data, size_t size) {
    if (size < 3) return;
    std::vector<uint8_t> record = f.valid;
    const size_t at = (size_t(data[0]) << 8 | data[1]) % record.size();
    record.resize(std::max(at + size - 2, size_t(12)));
    std::memcpy(record.data() + at, data + 2, size - 2);
    if (record.size() > kLimit) record.resize(kLimit);
    Seal(record);
    const auto length = vrn32::VerifyImageRecord(record.data(), record.size(), kLimit);
    if (!length) return;
    record.resize(*length);
    record.back() = 0;
    vrn32::IniReads reads{0, f.unit->DefaultsPath.data()};
    CheckAxis(*f.unit, vrn32::ParseOnboardSetup(*f.unit, reads, record.data(), *length,
                                                int8_t(data[size - 1] & 1 ? -1 : 0), vrn32nt::BoardSetupKeys()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 1) return 0;
    f.prompts.answer = (data[0] & 2) ? plat::IDNO : plat::IDYES;
    if (data[0] & 1)
        ParseImage(f, data + 1, size - 1);
    else
        ReadFile(f, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <fstream>
#include <iterator>

#include "FuzzMutator.h"

namespace {

// A setup file as the library writes it, with its companions; a typed one of a few keys; one in the other
// driver's format; and image splices of a count, an index entry and a coefficient line.
std::vector<plat::testing::FuzzInput> Seeds() {
    const plat::testing::FuzzFolder folder;
    plat::testing::FuzzPrompts quiet;
    auto u = std::make_unique<vrn32::UnitState>();
    SmallUnit(*u, folder.Path());
    const std::string path = folder.Path() + "/seed.stp";
    vrn32::WriteSetupFile(*u, path.c_str(), vrn32nt::BoardSetupKeys());
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string written = read(path);
    const std::string companions =
        "\n#--\n\n#--\n" + read(folder.Path() + "/seed.pi") + "\n#--\n" + read(folder.Path() + "/seed.bg");
    std::vector<plat::testing::FuzzInput> seeds;
    seeds.push_back(plat::testing::Bytes(std::string(1, '\0') + written + companions));
    seeds.push_back(plat::testing::Bytes(std::string(1, '\0') +
                                         "[Board]\r\nAddress=784\r\n[Setup]\r\nSPEC1=1\r\nNumPtsLive="
                                         "8\r\nNumPtsUsed=8\r\nPix11=1\r\nPix12=8\r\n"
                                         "iIndx1=-1\r\nLinearizeLive=1\r\nreqPts=16384\r\n[ReadOnly]"
                                         "\r\nNumPix=8\r\n[EvenCoeffs]\r\nEqn=Fourier\r\n"
                                         "v=1e308\r\n\n#--\n[Setup]\r\nNumPtsUsed=99999\r\n"));
    seeds.push_back(plat::testing::Bytes(std::string(1, '\2') + "[Setup]\r\nLUMO1=1\r\nfUseVref=0\r\n"));
    for (const std::string& splice : {std::string("\r\nNumPtsUsed=16000\r\n"), std::string("\r\nea=nan\r\n"),
                                     std::string("Global_Arrays=Single_Prec_Bin\r\n\0\xff\x7f", 35)})
        seeds.push_back(plat::testing::Bytes(std::string("\1\0\x40", 3) + splice));
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto mutate = plat::testing::MakeMutator(
        {"\r\n", "=", "[Setup]", "NumPtsUsed=", "NumPtsLive=", "Pix12=", "iIndx1=", "-1", "16384", "99999999",
         "\n#--\n", "DetectorType=", "SPEC1=", "NewFIFOs="});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 300, 20261212);
}
#endif
