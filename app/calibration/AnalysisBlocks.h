#pragma once
// The result records the driver fills for the analysis displays: the peak block (search settings, then up to
// 150 peak records of 29 values) and the colorimetry block (45 doubles, then two 32-bit words), with the
// trace-file sections that carry them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxPeaks = 150;
constexpr int kPeakRecordValues = 29;
constexpr int kPeakHeaderValues = 10;
constexpr int kPeakTableValues = kPeakHeaderValues + kMaxPeaks * kPeakRecordValues;
// The named values of a peak record, as the peak section lists them.
constexpr int kPeakRecordNamed = 22;
extern const char* const kPeakRecordNames[kPeakRecordNamed];

// Fields of a peak record.
namespace peakfield {
constexpr int WaveLength = 0, PeakValue = 1, FWHM = 6, FWHMCtrWav = 11, FWHMCtrAmp = 12, Area = 14,
              CentroidWav = 15, CentroidAmp = 16, GaussPeakWav = 17, GaussPeakAmp = 18;
}

// The 4-byte words of the driver's peak table: ints and floats in one array.
class PeakBlock {
  public:
    PeakBlock() : values_(kPeakTableValues, 0.0f) {}
    void* data() { return values_.data(); }
    int Int(int field) const;
    void SetInt(int field, int value);
    float Float(int field) const { return values_[field]; }
    void SetFloat(int field, float value) { values_[field] = value; }
    // Header words.
    int BaselineMode() const { return Int(0); }
    float BaselineThreshold() const { return Float(1); }
    float SecondThreshold() const { return Float(2); }
    // The count as stored, kept within 0..150 so that it never reaches past the records.
    int PeakCount() const;
    int Center() const { return Int(4); }
    float PeakThreshold() const { return Float(5); }
    float MinSlope() const { return Float(6); }
    int SmoothPoints() const { return Int(7); }
    float CentroidResolution() const { return Float(8); }
    int SubtractBaseline() const { return Int(9); }
    float Peak(int peak, int field) const { return values_[kPeakHeaderValues + peak * kPeakRecordValues + field]; }
    void SetPeak(int peak, int field, float value) {
        values_[kPeakHeaderValues + peak * kPeakRecordValues + field] = value;
    }

  private:
    std::vector<float> values_;
};

// Peak indices by descending peak value, at most 150.
std::vector<int> OrderPeaks(const PeakBlock& block);

// The wavelength and amplitude a label is placed at, by position mode (0 peak, 1 FWHM centre, 2 centroid,
// 3 Gaussian).
struct PeakPoint {
    float x = 0, y = 0;
};
PeakPoint PeakLabelPoint(const PeakBlock& block, int peak, int positionMode);
// Label text by content mode and amplitude unit, at most 48 characters.
std::string PeakLabelText(const PeakBlock& block, int peak, int positionMode, int contentMode, int amplitudeUnit);

constexpr int kColorimetryDoubles = 45;
namespace colour {
constexpr int RefL = 0, RefA = 1, RefB = 2, DeltaE = 3, L = 4, A = 5, B = 6, U = 7, V = 8, Hab = 9, Cab = 10,
              HuvStar = 11, Cuv = 12, Huv = 13, Suv = 14, TriX = 15, TriY = 16, TriZ = 17, ChrX = 18, ChrY = 19,
              ChrZ = 20, ChrUp = 21, ChrVp = 22, ChrU = 23, ChrV = 24, Cri = 28, ColorTemp = 29, Lumens = 41,
              RefIllumTemp = 42, Ci = 43, Di = 44;
}

// What VRN_GetColorimetryEx fills; the second word is the CIE reference illuminant the values were made with.
struct ColorimetryBlock {
    double values[kColorimetryDoubles] = {};
    int32_t words[2] = {};
    int Illuminant() const { return words[1]; }
};
static_assert(sizeof(ColorimetryBlock) == kColorimetryDoubles * 8 + 8);

constexpr int kIlluminants = 18;
constexpr int kOtherIlluminant = 17;
// "None", "A", "B", "C", "D65", "F1".."F12", "Other"; an index outside 0..17 gives "".
std::string IlluminantName(int index);

// The view's colorimetry settings that the colorimetry section records beside a block.
struct ColorimetrySectionSettings {
    int observer = 0;
    int cieIlluminant = 0;
    int criIlluminant = 0;
    float criTemperature = 0;
    std::array<float, 9> criValues{};
};

// Trace-file sections: 1 written, 0 failed. `newFile` starts the file, otherwise the section is appended.
int WritePeakSection(const PeakBlock& block, const std::string& fileName, const std::string& comment, bool newFile);
int WriteColorimetrySection(const ColorimetryBlock& block, const ColorimetrySectionSettings& settings,
                            const std::string& fileName, const std::string& comment, bool newFile);
