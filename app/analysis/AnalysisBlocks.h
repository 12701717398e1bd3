#pragma once
// Reading the driver's analysis results for display: the peak order and label texts of a peak block, and the
// colorimetry record as VRN_GetColorimetryEx fills it (the trace header keeps only its doubles).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TraceHeader.h"
#include "vrn32/PeakRecord.h"

// Fields of a peak record: the trace header keeps the driver's record as plain floats, so the field numbers
// are taken from the driver's own declaration.
namespace peakfield {
constexpr int Field(size_t offset) {
    return static_cast<int>(offset / sizeof(float));
}
constexpr int WaveLength = Field(offsetof(vrn32::PeakRecord, xMax)), PeakValue = Field(offsetof(vrn32::PeakRecord, yMax)),
              BaseWav1 = Field(offsetof(vrn32::PeakRecord, xStart)),
              BaseWav2 = Field(offsetof(vrn32::PeakRecord, xEnd)),
              FWHM = Field(offsetof(vrn32::PeakRecord, fwhm)), FWHMCtrWav = Field(offsetof(vrn32::PeakRecord, centre)),
              FWHMCtrAmp = Field(offsetof(vrn32::PeakRecord, centreHeight)),
              Area = Field(offsetof(vrn32::PeakRecord, area)),
              CentroidWav = Field(offsetof(vrn32::PeakRecord, centroid)),
              CentroidAmp = Field(offsetof(vrn32::PeakRecord, centroidY)),
              GaussPeakWav = Field(offsetof(vrn32::PeakRecord, peakYOrGaussCentre)),
              GaussPeakAmp = Field(offsetof(vrn32::PeakRecord, heightOrGaussAmplitude));
static_assert(sizeof(vrn32::PeakRecord) == sizeof(::PeakRecord));
}  // namespace peakfield

// Peak indices by descending peak value, at most 150.
std::vector<int> OrderPeaks(const PeakBlock& block);

// The wavelength and amplitude a label is placed at, by position mode (0 peak, 1 FWHM centre, 2 centroid,
// 3 Gaussian).
struct PeakPoint {
    float x = 0, y = 0;
};
PeakPoint PeakLabelPoint(const PeakBlock& block, int peak, int positionMode);
// Label text by content mode and amplitude unit, at most 48 characters.
std::string PeakLabelText(const PeakBlock& block, int peak, int positionMode, int contentMode,
                          int amplitudeUnit);

namespace colour {
constexpr int RefL = 0, RefA = 1, RefB = 2, DeltaE = 3, L = 4, A = 5, B = 6, U = 7, V = 8, Hab = 9, Cab = 10,
              HuvStar = 11, Cuv = 12, Huv = 13, Suv = 14, TriX = 15, TriY = 16, TriZ = 17, ChrX = 18,
              ChrY = 19, ChrZ = 20, ChrUp = 21, ChrVp = 22, ChrU = 23, ChrV = 24, Cri = 28, ColorTemp = 29,
              Lumens = 41, RefIllumTemp = 42, Ci = 43, Di = 44;
}

// What VRN_GetColorimetryEx fills; the second word is the CIE reference illuminant the values were made with.
struct ColorimetryRecord {
    double values[kColorimetryDoubles] = {};
    int32_t words[2] = {};
    int Illuminant() const { return words[1]; }
};
static_assert(sizeof(ColorimetryRecord) == kColorimetryDoubles * 8 + 8);

// A device record keeps its colorimetry record as raw doubles; these copy it out and back.
struct DeviceState;
ColorimetryRecord DeviceColorimetry(const DeviceState& device);
void StoreDeviceColorimetry(DeviceState& device, const ColorimetryRecord& record);

constexpr int kIlluminants = 18;
constexpr int kOtherIlluminant = 17;
// "None", "A", "B", "C", "D65", "F1".."F12", "Other"; an index outside 0..17 gives "".
std::string IlluminantLabel(int index);
