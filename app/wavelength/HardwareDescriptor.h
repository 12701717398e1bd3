#pragma once
// One spectrograph build as its hardware descriptor file (*.hd) tells it: the optical geometry behind the
// ideal pixel-to-wavelength relation, the expected range, the calibration and check line sources with their
// wavelengths. The descriptors of a site live in one folder, remembered in the registry.
#include <array>
#include <string>
#include <vector>

namespace calibration {

constexpr int kMaxLineSources = 6;
constexpr int kMaxLinesPerSource = 150;

struct HardwareDescriptor {
    std::string path;         // the file it was read from
    bool firstPixel = false;  // pixel numbering starts at 1
    std::string assem;
    std::string sources;     // [CalLines] sources
    std::string checkLines;  // [CheckLines] checkLines
    std::vector<std::string> calSourceNames;
    std::vector<std::string> checkSourceNames;
    // Per calibration source its wavelengths (nm); per check source its wavelengths.
    std::vector<std::vector<float>> calLines;
    std::vector<std::vector<float>> checkLineLists;
    double numPix = 0, pitch = 0, focal = 0, grating = 0, angle = 0, order = 0, offAxis = 0, displacement = 0,
           slitSize = 0, minWave = 0, maxWave = 0, aveDisp = 0;

    int CalSourceCount() const { return int(calSourceNames.size()); }
    int CheckSourceCount() const { return int(checkSourceNames.size()); }
};

// Words of a name or line list, split on tabs, blanks and commas; empty words skipped.
std::vector<std::string> SplitDescriptorWords(const std::string& text);

// True when every required key is present; otherwise the validation message names the first missing key.
bool ValidateHardwareDescriptor(const std::string& path);

// Reads the descriptor at `path` into `record`. The INI readers ask about a missing entry; declining stops
// the read and gives false with the fields read so far kept. False also when the file cannot be opened.
bool ReadHardwareDescriptor(HardwareDescriptor& record, const std::string& path);

// Every geometry number must be finite and inside the range a real spectrograph can have before the search
// uses it: the message naming the first that is not ("The hardware descriptor's pitch (0) is outside
// 1 .. 1000.") with the file, section and key, empty when all are.
std::string DescriptorGeometryFault(const HardwareDescriptor& record);

// The ideal grating model of the descriptor's geometry at pixel number x (nm), and its dispersion (nm/pixel).
double IdealWavelength(const HardwareDescriptor& record, double x);
double IdealDispersion(const HardwareDescriptor& record, double x);

}  // namespace calibration
