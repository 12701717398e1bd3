// Fuzz target of the contour view's matrix readers: the input is split at "\n#--\n" into a bandwidth-scan
// matrix (".asc") and a second square matrix; the first is read with the spectra count and acquisition-memory
// rows the first two bytes choose, and both are read as the two files of a difference plot; each matrix read
// is drawn as its plot.
#include <cstdint>
#include <string>
#include <vector>

#include "ContourView.h"
#include "FuzzChart.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    FuzzChart::Get();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n#--\n");
    const std::string first = folder.Write("scan.asc", input.substr(0, cut));
    const std::string second = folder.Write("second.mat", cut == std::string::npos ? "" : input.substr(cut + 5));
    static const int kRows[] = {1, 2, 5, 64, 1024, 2048};
    CContourView view;
    view.m_FrameMemory.pixels = kRows[(size ? data[0] : 0) % std::size(kRows)];
    const int columns = size > 1 ? data[1] % 40 : 3;
    std::string why;
    if (view.ReadMatrixFile(first, columns, why)) {
        view.SquareMatrixText();
        view.BuildAreaPlot();
    }
    view.m_MinDifference = -50;
    view.m_MaxDifference = 50;
    if (view.ReadDifference(first, second, why)) {
        view.SquareMatrixText();
        view.BuildDifferencePlot();
    }
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

namespace {

// A matrix of `rows` wavelengths by `columns` spectra with its heading line, as a bandwidth scan saves it.
std::string Matrix(int rows, int columns) {
    std::string text = "nm";
    for (int k = 0; k < columns; ++k) text += "\tS" + std::to_string(k);
    text += "\n";
    for (int j = 0; j < rows; ++j) {
        text += std::to_string(400 + j);
        for (int k = 0; k < columns; ++k) text += "\t" + std::to_string((j * 3 + k * 5) % 17) + ".5";
        text += "\n";
    }
    return text;
}

// A square matrix file of the view's own writer.
std::string Square() {
    FuzzChart::Get();
    CContourView view;
    view.m_FrameMemory.pixels = 4;
    std::string text;
    const plat::testing::FuzzFolder folder;
    const std::string path = folder.Write("m.asc", Matrix(4, 3));
    std::string why;
    if (view.ReadMatrixFile(path, 3, why)) text = view.SquareMatrixText();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string square = Square();
    const std::vector<plat::testing::FuzzInput> seeds = {
        plat::testing::Bytes("\x02\x03" + Matrix(5, 3).substr(2)),
        plat::testing::Bytes(std::string("\x03\x04", 2) + Matrix(64, 4).substr(2)),
        plat::testing::Bytes(square + "\n#--\n" + square)};
    const auto mutate = plat::testing::MakeMutator({"\t", "\n", "\n#--\n", "1e38", "-1e38", "nan", "0"});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 300, 20261212);
}
#endif
