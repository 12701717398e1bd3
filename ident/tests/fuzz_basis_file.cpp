// Fuzz target of the basis-file and target-trace readers: the input is split at "\n#--\n" into a basis file
// and the trace files t0.dat, t1.dat, t2.dat beside it; the basis is loaded (missing entries from the
// installation's fallback, questions answered by the first byte) and each piece is read as a trace file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Basis.h"
#include "BasisFile.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "TraceFile.h"

namespace {

// Cuts the input at each separator and returns exactly `most` strings. Missing pieces come back
// empty, and whatever follows the separator after the last piece is dropped. With `most` 4,
// "A\n#--\nB" splits at offset 1, resumes at 6 and gives "A", "B", "", "".
std::vector<std::string> Pieces(const std::string& input, size_t most) {
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t at = input.find("\n#--\n", from);
        pieces.push_back(input.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos || pieces.size() == most) break;
        from = at + 5;
    }
    pieces.resize(most);
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    // Built once, on the first input, and after `folder`, which it writes into.
    static const std::string fallback = [] {
        std::string text;
        for (int i = 0; i < rexid::kMaxTargets; ++i)
            text += "[Target" + std::to_string(i) + "]\r\nFilename=\r\nName=\r\n";
        return folder.Write("basis.s$$", text);
    }();
    // The byte is also the first of the basis text: a basis starting with '[' (0x5B, odd) gets No,
    // one starting with '*' (0x2A, even) gets Yes, as does an empty input.
    prompts.answer = (size > 0 && (data[0] & 1)) ? plat::IDNO : plat::IDYES;
    const std::vector<std::string> pieces = Pieces(std::string(reinterpret_cast<const char*>(data), size), 4);
    const std::string basisFile = folder.Write("min.bas", pieces[0]);
    // Piece 1 becomes t0.dat, piece 3 t2.dat. All three are written on every run, empty ones too,
    // because the folder outlives the run and the basis loaded below may name them.
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string path = folder.Write("t" + std::to_string(i - 1) + ".dat", pieces[i]);
        if (auto trace = rexid::ReadTraceFile(path)) {
            // A trace that was accepted must have paired coordinates and fit the point limit;
            // abort turns a breach into a crash the fuzzer reports.
            if (trace->x.size() != trace->y.size() || trace->x.size() > size_t(rexid::kMaxPoints)) std::abort();
        }
    }
    rexid::ReadTraceFile(basisFile);
    auto basis = std::make_unique<rexid::Basis>();
    rexid::LoadBasisFile(basisFile, *basis, fallback);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <fstream>
#include <iterator>

#include "FuzzMutator.h"

namespace {

// Binary mode keeps the "\r\n" line ends as written; a file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A basis of two and of three targets saved by the basis writer, with the trace files it writes beside it.
std::vector<plat::testing::FuzzInput> Seeds() {
    const plat::testing::FuzzFolder folder;
    plat::testing::FuzzPrompts quiet;
    std::vector<plat::testing::FuzzInput> seeds;
    for (int targets : {2, 3}) {
        auto basis = std::make_unique<rexid::Basis>();
        basis->title = "Minerals";
        basis->wavelenMin = 410.5f;
        basis->wavelenMax = 440.25f;
        basis->gain = 2;
        basis->convNumPts = 25;
        std::vector<float> x(60), y(60);
        std::filesystem::create_directories(folder.Path() + "/src");
        for (int k = 0; k < targets; ++k) {
            // The x values run from 400 to 459, so the 410.5 to 440.25 window lies inside every
            // trace. The k term makes the targets differ: at j = 0 they start at 0.125, 13.125 and
            // 26.125.
            for (int j = 0; j < 60; ++j) x[j] = 400.0f + float(j), y[j] = float((j * 7 + k * 13) % 97) + 0.125f;
            const std::string source = folder.Path() + "/src/t" + std::to_string(k) + ".dat";
            rexid::WriteTraceFile(source, x.data(), y.data(), 60);
            if (!rexid::AddTarget(*basis, source, "t" + std::to_string(k))) std::abort();
        }
        const std::string basisFile = folder.Path() + "/seed/min.bas";
        std::filesystem::create_directories(folder.Path() + "/seed");
        // The temporary stream empties the file and closes it at the end of the statement, so the
        // three-target round does not start from the basis saved by the two-target round.
        std::ofstream(basisFile).flush();
        rexid::SaveBasisFile(basisFile, *basis);
        std::string seed = ReadAll(basisFile);
        // Three targets give four pieces, the most the target function takes.
        for (int k = 0; k < targets; ++k) seed += "\n#--\n" + ReadAll(folder.Path() + "/seed/t" + std::to_string(k) + ".dat");
        seeds.push_back(plat::testing::Bytes(seed));
    }
    // A bare trace file with no separator: it lands whole in piece 0, which is read both as a
    // trace and as a basis.
    seeds.push_back(plat::testing::Bytes("**Header\r\nx\r\n**HeaderEnd**\r\n400\t1\r\n401\t2\r\n\r\n"));
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto mutate = plat::testing::MakeMutator({"\n#--\n", "\r\n", "=", "[Target1]", "Filename=", "t2.dat",
                                                    "convNumPts=", "WavelenMin=", "**HeaderEnd**", "\t", "-1",
                                                    "99999", "nan"});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 600, 20261212);
}
#endif
