// Reading and writing a 1000-subfile x 2048-point XYY image from memory, against a plain copy of the same
// bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "datrix/Sha1.h"
#include "datrix/SpcEngine.h"

namespace {

// One engine is filled with subfiles that share a single x axis and is turned into an image once;
// the copy, digest and read benchmarks all run over those same bytes. The write benchmark fills
// its own engine with the same data and builds the image repeatedly into one buffer. Each reports
// bytes per second, so the engine's figures can be set directly against the copy's.
constexpr uint32_t kSubfiles = 1000;
constexpr uint32_t kPoints = 2048;

void Fill(datrix::SpcEngine& e) {
    using namespace datrix;
    e.CreateSpc(spcFileTypeXYY);
    std::vector<float> x(kPoints), y(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i) x[i] = 200.0f + 0.5f * i;
    for (uint32_t s = 0; s < kSubfiles; ++s) {
        // The subfile number is the offset, so no two subfiles hold the same values: subfile 3
        // runs from 3.0 to about 5.05.
        for (uint32_t i = 0; i < kPoints; ++i) y[i] = float(s) + 0.001f * i;
        e.SpcSetSubfileIndex(s, 0);
        // Only subfile 0 brings x values; the later ones pass null because an XYY file keeps one x
        // axis for all its subfiles.
        e.SpcPutSubfile(nullptr, nullptr, s == 0 ? x.data() : nullptr, y.data(), kPoints, 4);
    }
}

const std::vector<uint8_t>& Image() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid and the filling stays out of the timed loops.
    static const std::vector<uint8_t> image = [] {
        datrix::SpcEngine e(false);
        Fill(e);
        return e.SpcMakeBlob(-1);
    }();
    return image;
}

void BM_CopyBaseline(benchmark::State& state) {
    const auto& image = Image();
    std::vector<uint8_t> out(image.size());
    for (auto _ : state) {
        std::memcpy(out.data(), image.data(), image.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_CopyBaseline);

// Arg 0: the portable code; 1: the processor's SHA instructions where it has them.
void BM_Sha1(benchmark::State& state) {
    const auto& image = Image();
    for (auto _ : state) {
        // A new digest for each pass, since Final ends the one before; its construction is
        // therefore part of the time.
        datrix::Sha1 sha(state.range(0) != 0);
        sha.Update(image.data(), image.size());
        benchmark::DoNotOptimize(sha.Final());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    // Argument 1 on a processor without the instructions is still labelled portable, so the label
    // tells which code ran.
    state.SetLabel(state.range(0) != 0 && datrix::Sha1::HardwareAvailable() ? "SHA instructions"
                                                                            : "portable");
}
BENCHMARK(BM_Sha1)->Arg(0)->Arg(1);

// Arg 0: values in the in-memory block; 1: in the delete-on-close backing file.
void BM_ReadImage(benchmark::State& state) {
    const auto& image = Image();
    // One engine takes every read, so from the second pass on it already holds the image from the
    // pass before.
    datrix::SpcEngine e(state.range(0) != 0);
    for (auto _ : state) {
        if (e.SpcReadImage(image.data(), image.size(), datrix::kReadEverything) != datrix::kSpcOk)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
// Wall time: the digest runs on a thread of its own.
BENCHMARK(BM_ReadImage)->Arg(0)->Arg(1)->UseRealTime();

void BM_WriteImage(benchmark::State& state) {
    datrix::SpcEngine e(state.range(0) != 0);
    Fill(e);
    // The sizes are taken after the fill and hold for every pass because the contents no longer
    // change. Sizing and allocating the buffer here leaves only the build in the timed loop.
    const datrix::ImageSizes sizes = e.SpcImageSize(-1);
    std::vector<uint8_t> out(sizes.image);
    for (auto _ : state) {
        if (!e.SpcBuildImage(out.data(), out.size(), sizes.log, -1)) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizes.image));
}
BENCHMARK(BM_WriteImage)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
