// Fuzz target of the page-document reader: the input is a document file, and its "default1.r$$" fallback
// when it holds "\n#--\n"; it is read into document 0 of a unit, "Not found" prompts answered by the first
// byte, then written back over itself.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "vrn32/DocumentFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    prompts.answer = (size > 0 && (data[0] & 1)) ? plat::IDNO : plat::IDYES;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n#--\n");
    const std::string page = folder.Write("page.dcm", input.substr(0, cut));
    folder.Write("default1.r$$", cut == std::string::npos ? std::string() : input.substr(cut + 5));
    auto unit = std::make_unique<vrn32::UnitState>();
    if (!vrn32::AllocateUnitArrays(*unit)) std::abort();
    unit->UnitFolderDir = folder.Path() + "/";
    if (vrn32::LoadDocumentFile(*unit, page.c_str(), 0) == 1 && size > 1 && (data[1] & 1))
        vrn32::SaveDocumentFile(*unit, page.c_str(), 0);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <fstream>
#include <iterator>

#include "FuzzMutator.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Documents the writer saves: a fresh page, and one with titles, fields, trace styles and drawn objects.
std::vector<plat::testing::FuzzInput> Seeds() {
    const plat::testing::FuzzFolder folder;
    plat::testing::FuzzPrompts quiet;
    std::vector<plat::testing::FuzzInput> seeds;
    for (int kind = 0; kind < 2; ++kind) {
        auto u = std::make_unique<vrn32::UnitState>();
        if (!vrn32::AllocateUnitArrays(*u)) std::abort();
        u->UnitFolderDir = folder.Path() + "/";
        vrn32::DocumentRecord& d = *u->Documents[0];
        if (kind == 1) {
            vrn32::DocumentLayout& l = d.Layout;
            d.XUnits = 1, d.YFuncIndx = 2, d.BaseCm1 = 18797.0f;
            vrn32::SetText(l.Title.Str, "Lamp spectrum");
            vrn32::SetText(l.XTitle.Str, "Wavelength (nm)");
            vrn32::SetText(l.Fields[vrn32::DIntTime].Str, "Int Time: 0.1000");
            vrn32::SetText(l.TraceFiles[0], "trace1.dat");
            l.TraceStyles[1].Wid = 3, l.TraceStyles[3].Vis = 1;
            vrn32::SetText(l.TraceStyles[2].Legend.Str, "Reference");
            l.ZoomIn.RangeXMin = 400.0f, l.ZoomIn.RangeXMax = 700.0f;
            l.Objects[0].Type = 2, l.Objects[0].X2 = 10.0f;
            l.Objects[1].Type = 13, vrn32::SetText(l.Objects[1].Str, "note");
            l.Objects[2].Type = 18, vrn32::SetText(l.Objects[2].File, "logo.bmp");
            l.Objects[3].Type = vrn32::kObjectListEnd;
            l.ObjectCount = 3;
        }
        const std::string path = folder.Path() + "/seed.dcm";
        vrn32::SaveDocumentFile(*u, path.c_str(), 0);
        seeds.push_back(plat::testing::Bytes(ReadAll(path)));
        std::remove(path.c_str());
    }
    // Without its fallback entries: a bare page whose keys come from "default1.r$$".
    seeds.push_back(plat::testing::Bytes("[Graph]\r\nGrfC=3\r\n\n#--\n" + ReadAll(folder.Path() + "/default1.r$$")));
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto mutate = plat::testing::MakeMutator({"\r\n", "=", "[", "]", "ObjectCount=", "Type=", "-1", "999999",
                                                    "\n#--\n", "XUnits=", "PageType="});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 100, 20261212);
}
#endif
