#include "sim/CalibrationFile.h"

#include <cstdio>
#include <filesystem>

#include "sim/Spectrum.h"

namespace sim {

bool WriteCalibrationFile(const UnitConfig& unit, const std::string& path) {
    SpectrumModel model(unit);
    std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "**Header\r\nSource\tsimulated unit %s\r\n**HeaderEnd**\r\n",
                           unit.serialNo.c_str()) > 0;
    // Families 2 and 4 lead their frame with a dark word, so their last pixel is word NumPix - 1.
    const int n = (unit.detectorType == 2 || unit.detectorType == 4) ? unit.numPix - 1 : unit.numPix;
    for (int p = 1; p <= n && ok; ++p) ok = std::fprintf(f, "%.7g\t%d\r\n", model.Wavelength(p), p) > 0;
    // Three segments over the plain pixel layout, then a positive last row: ascending readout.
    int third = n / 3;
    ok = ok && std::fprintf(f, "1\t%d\r\n%d\t%d\r\n%d\t%d\r\n0\t1\r\n", third, third + 1, 2 * third,
                            2 * third + 1, n) > 0;
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace sim
