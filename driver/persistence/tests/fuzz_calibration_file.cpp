// Fuzz target of the wavelength calibration file reader: the input becomes a calibration file that a unit
// loads, and a load that is taken is followed by the first frame processed with it, in descending order too,
// so that the segments and indices the file set reach the pipeline's arrays.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ProcessingPipeline.h"
#include "WavelengthCalibration.h"
#include "vrn32/UnitState.h"

namespace {

constexpr int kPixels = 256;

struct Fixture {
    std::string folder;
    std::unique_ptr<vrn32::UnitState> unit = std::make_unique<vrn32::UnitState>();
    Fixture() {
        char pattern[] = "/tmp/fuzz_calibration_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made || !vrn32::AllocateUnitArrays(*unit)) std::abort();
        folder = made;
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A family 1 unit (it reverses by segments) with one whole-frame segment, as before every input.
    void Reset() {
        vrn32::UnitState& u = *unit;
        u.DetectorFamily = 1;
        u.NumPix = kPixels;
        u.MAX_DATA = vrn32::kMaxDataAtLoad;
        u.Pix11 = 1, u.Pix12 = kPixels, u.iIndx1 = -1;
        u.Pix21 = 0, u.Pix22 = -1, u.iIndx2 = kPixels;
        u.Pix31 = 0, u.Pix32 = -1, u.iIndx3 = kPixels;
        u.NumPtsUsed = u.NumPtsLive = kPixels;
        u.SA_DescendingOrder = 0;
        u.LinearizeLive = 0;
        for (int i = 0; i <= kPixels; ++i) u.Arrays.RawFrame[i] = float(1000 + 7 * i);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    f.Reset();
    const std::string path = f.folder + "/fuzz.cal";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (vrn32::LoadWavelengthCalibration(*f.unit, path.c_str(), 0) != 1) return 0;
    vrn32::ProcessSpectrum(*f.unit, nullptr, nullptr, nullptr, 0);
    f.unit->SA_DescendingOrder = 1;
    vrn32::ProcessSpectrum(*f.unit, nullptr, nullptr, nullptr, 0);
    return 0;
}
