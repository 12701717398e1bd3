/*
 * Ranks peaks, places and words their labels, and copies the colorimetry record into and out of
 * the device state. PeakLabelText takes its numbers from PeakLabelPoint, so with the same position
 * mode a label's text and its place agree. Both use the peak index unchecked, so it must be valid
 * for the block; OrderPeaks returns such indexes.
 */
#include "AnalysisBlocks.h"

#include <algorithm>
#include <cstring>

#include "DeviceState.h"

#include "plat/NumberText.h"

namespace {

constexpr int kLabelChars = 48;

const char* const kIlluminantNames[kIlluminants] = {"None", "A",  "B",   "C",   "D65", "F1",
                                                    "F2",   "F3", "F4",  "F5",  "F6",  "F7",
                                                    "F8",   "F9", "F10", "F11", "F12", "Other"};

// A fitted top (a Gaussian, or the board library's quadratic) lies between the peak's boundaries; where no
// fit was made the field repeats the maximum's value.
bool HasFittedTop(const float* values) {
    using namespace peakfield;
    // The first test is needed because a repeated maximum can fall between the boundaries by
    // chance: a height of 505 lies inside 500 to 510. The boundaries may come in either order.
    const float x = values[GaussPeakWav], a = values[BaseWav1], b = values[BaseWav2];
    return x != values[PeakValue] && x >= std::min(a, b) && x <= std::max(a, b);
}

}  // namespace

// Returns indexes, highest peak first, and leaves the block as it is. Equal heights keep their
// order: 5, 9, 5 gives 1, 0, 2. A negative count gives an empty list.
std::vector<int> OrderPeaks(const PeakBlock& block) {
    std::vector<int> order(std::clamp(block.NumPeaks, 0, kMaxPeaks));
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return block.peaks[a].values[peakfield::PeakValue] > block.peaks[b].values[peakfield::PeakValue];
    });
    return order;
}

PeakPoint PeakLabelPoint(const PeakBlock& block, int peak, int positionMode) {
    using namespace peakfield;
    switch (positionMode) {
        case 1:
            return {block.peaks[peak].values[FWHMCtrWav], block.peaks[peak].values[FWHMCtrAmp]};
        case 2:
            return {block.peaks[peak].values[CentroidWav], block.peaks[peak].values[CentroidAmp]};
        case 3:
            if (HasFittedTop(block.peaks[peak].values.data()))
                return {block.peaks[peak].values[GaussPeakWav], block.peaks[peak].values[GaussPeakAmp]};
            // A search on an evenly spaced axis fits no top: those fields hold the maximum's value and the
            // centroid height, so the label goes to the maximum.
            return {block.peaks[peak].values[WaveLength], block.peaks[peak].values[PeakValue]};
        default:
            return {block.peaks[peak].values[WaveLength], block.peaks[peak].values[PeakValue]};
    }
}

std::string PeakLabelText(const PeakBlock& block, int peak, int positionMode, int contentMode,
                          int amplitudeUnit) {
    const PeakPoint p = PeakLabelPoint(block, peak, positionMode);
    const double x = p.x, y = p.y;
    std::string text;
    switch (contentMode) {
        case 1:
            text = plat::CrtFormat("%.3f", x);
            break;
        case 2:
            text = plat::CrtFormat("%.3f, %.4f", x,
                                   static_cast<double>(block.peaks[peak].values[peakfield::FWHM]));
            break;
        case 3:
            text = plat::ShownFormat("%.3f, %.6g", x,
                                     static_cast<double>(block.peaks[peak].values[peakfield::Area]));
            break;
        default:
            // The unit sets the precision of the height: 1234.56 reads 1234.6 in units 0 and 1,
            // and 1234.5600 in units 2 and 4.
            if (amplitudeUnit == 0 || amplitudeUnit == 1) {
                text = plat::CrtFormat("%.3f, %.1f", x, y);
            } else if (amplitudeUnit == 2 || amplitudeUnit == 4) {
                text = plat::CrtFormat("%.3f, %.4f", x, y);
            } else {
                text = plat::ShownFormat("%.3f, %.6g", x, y);
            }
    }
    return text.substr(0, kLabelChars);
}

// Index 0 gives "None"; an index outside the table gives an empty string.
std::string IlluminantLabel(int index) {
    return index >= 0 && index < kIlluminants ? kIlluminantNames[index] : std::string();
}

ColorimetryRecord DeviceColorimetry(const DeviceState& device) {
    // Stops the build if the record outgrows the device's buffer, which both copies rely on.
    static_assert(sizeof(ColorimetryRecord) <= sizeof device.Colorimetry);
    ColorimetryRecord record;
    std::memcpy(&record, device.Colorimetry, sizeof record);
    return record;
}

// Overwrites only the record's own size; bytes of the buffer beyond it keep their values.
void StoreDeviceColorimetry(DeviceState& device, const ColorimetryRecord& record) {
    std::memcpy(device.Colorimetry, &record, sizeof record);
}
