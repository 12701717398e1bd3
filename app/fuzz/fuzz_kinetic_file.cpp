// Fuzz target of the kinetic data-file reader and what the kinetic view does with a file it accepted: find
// the channels of four wavelengths on the file's axis, give the start time, and write each time history.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "FuzzFile.h"
#include "KineticView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    KineticDataReader file;
    if (!file.Open(folder.Write("run.dat", data, size))) return 0;
    if (file.axis.size() != size_t(file.points)) std::abort();
    // The view keeps one point per frame and wavelength in its arrays and refuses longer files.
    if (int64_t(file.frames) * kKineticWavelengths > int64_t(kSpectrumPoints)) return 0;
    const float wavelengths[kKineticWavelengths] = {400, 500, 600, 700};
    int channels[kKineticWavelengths];
    FindKineticChannels(file.axis.data(), file.points, wavelengths, channels);
    KineticStartText(file.startLow, file.startHigh);
    std::vector<float> frame(size_t(file.points)), times, history[kKineticWavelengths];
    int f = 0;
    for (; file.NextFrame(frame.data()); ++f) {
        times.push_back(float(f) * file.interval);
        for (int w = 0; w < kKineticWavelengths; ++w) {
            if (channels[w] < -1 || channels[w] >= file.points) std::abort();
            if (channels[w] >= 0) history[w].push_back(frame[channels[w]]);
        }
    }
    // A file that held all its counts promised gives every frame.
    if (f != file.frames) std::abort();
    for (const std::vector<float>& h : history)
        if (!h.empty()) TimeHistoryText(times.data(), h.data(), f);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

namespace {

// Files laid out as the board driver's kinetic sampling writes them: the frame count twice, the points, the
// start time, the interval, the axis and the frames.
plat::testing::FuzzInput KineticFile(int32_t frames, int32_t points, float interval) {
    std::string bytes;
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const uint32_t low = 0x256D4000u, high = 0x01BF53EBu;
    put(&frames, 4);
    put(&frames, 4);
    put(&points, 4);
    put(&low, 4);
    put(&high, 4);
    put(&interval, 4);
    for (int i = 0; i < points; ++i) {
        const float w = 380.0f + 40.0f * float(i);
        put(&w, 4);
    }
    for (int v = 0; v < frames * points; ++v) {
        const float y = float(v % 17) * 3.5f;
        put(&y, 4);
    }
    return plat::testing::Bytes(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<plat::testing::FuzzInput> seeds = {KineticFile(3, 10, 0.5f), KineticFile(1, 2, 0.01f),
                                                         KineticFile(0, 4, 1.0f), KineticFile(5, 1, 2.0f)};
    return plat::testing::RunFuzzDriver(argc, argv, seeds, plat::testing::MakeMutator(), 800, 20261212);
}
#endif
