// A file's log read line by line, as the program reads it when it opens a trace: a file with a log of
// 10,000 to 160,000 short lines is read from its image and every line taken in order. The baseline, measured
// in the same run, is one scan of the same log text for its line ends; the ratio stays flat as the log grows
// when the read takes time in proportion to the log.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "datrix/SpcEngine.h"

namespace {

std::vector<uint8_t> ImageWithLog(int lines) {
    datrix::SpcEngine e(false);
    e.CreateSpc(datrix::spcFileTypeEven);
    const std::vector<float> y(16, 1.0f);
    e.SpcAppendPoints(nullptr, y.data(), static_cast<uint32_t>(y.size()), 4);
    for (int i = 0; i < lines; ++i)
        e.SpcAppendLog(("note" + std::to_string(i) + ": " + std::to_string(i)).c_str(), nullptr);
    return e.SpcMakeBlob(-1);
}

void BM_LogLinesInOrder(benchmark::State& state) {
    const std::vector<uint8_t> image = ImageWithLog(static_cast<int>(state.range(0)));
    datrix::SpcEngine e(false);
    for (auto _ : state) {
        if (e.SpcReadImage(image.data(), image.size(), datrix::kReadEverything) != datrix::kSpcOk)
            state.SkipWithError("read failed");
        uint32_t n = 0;
        while (const auto line = e.SpcGetLogLine(n, 1024)) {
            benchmark::DoNotOptimize(line->data());
            ++n;
        }
        if (n != static_cast<uint32_t>(state.range(0))) state.SkipWithError("lines missing");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LogLinesInOrder)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The read of the image alone, its log included.
void BM_ReadImageWithLog(benchmark::State& state) {
    const std::vector<uint8_t> image = ImageWithLog(static_cast<int>(state.range(0)));
    datrix::SpcEngine e(false);
    for (auto _ : state) {
        if (e.SpcReadImage(image.data(), image.size(), datrix::kReadEverything) != datrix::kSpcOk)
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadImageWithLog)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LogScanBaseline(benchmark::State& state) {
    const std::vector<uint8_t> image = ImageWithLog(static_cast<int>(state.range(0)));
    datrix::SpcEngine e(false);
    e.SpcReadImage(image.data(), image.size(), datrix::kReadEverything);
    const std::string text = e.LogText(false);
    for (auto _ : state) {
        size_t lines = 0;
        for (const char* p = text.data();
             (p = static_cast<const char*>(std::memchr(p, '\r', text.data() + text.size() - p))); ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LogScanBaseline)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
