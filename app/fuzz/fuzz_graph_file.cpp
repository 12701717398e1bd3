// Fuzz target of the graph-file reader: the input is opened into a spectrum view's chart, counted, and its
// traces imported into the view's arrays; then read as a headed trace file into a slot of the chart.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzChart.h"
#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "GraphFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    FuzzChart& f = FuzzChart::Get();
    f.Reset();
    const std::string path = folder.Write("view.g01", data, size);
    ReadGraphFile(f.chart, path);
    f.Reset();
    CountGraphFileTraces(path);
    ImportGraphFileTraces(f.chart, path, f.x.get(), f.y.get(), 0, -1, 0, false);
    ImportGraphFileTraces(f.chart, path, f.x.get(), f.y.get(), 1, 2, 3, true);
    TraceHeaderVector headers;
    ReadAsciiFile(f.chart, path, f.x.get(), f.y.get(), 1, headers);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <fstream>
#include <iterator>

#include "FuzzMutator.h"

namespace {

// Graph files the view writes: one and three traces of different lengths, with their names.
std::vector<plat::testing::FuzzInput> Seeds() {
    const plat::testing::FuzzFolder folder;
    FuzzChart& f = FuzzChart::Get();
    std::vector<plat::testing::FuzzInput> seeds;
    for (int traces : {1, 3}) {
        f.Reset();
        TraceHeaderVector headers(static_cast<size_t>(traces));
        for (int k = 0; k < traces; ++k) {
            std::vector<float> x(size_t(20 + 10 * k)), y(x.size());
            for (size_t i = 0; i < x.size(); ++i) x[i] = 400.0f + float(i), y[i] = float((i * 7 + k) % 11);
            AddTraceToChart(f.chart, f.x.get(), f.y.get(), x.data(), y.data(), int(x.size()), k);
            headers[size_t(k)].name = "trace" + std::to_string(k) + ".dat";
        }
        const std::string path = folder.Path() + "/seed.g01";
        WriteGraphFile(f.chart, path, traces, headers);
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), plat::testing::MakeMutator(), 400, 20261212);
}
#endif
