/*
 * Prepares the pixel list of a calibration and builds the text of its file. Counting picks the
 * retained pixels and cropping narrows them; the text is then one wavelength row for each,
 * followed by the closing rows. Those come from the pixel-index array, so cropping a PixelList
 * leaves them unchanged. IndexCalibrationFileText crops the entries themselves and builds both
 * parts from what is left.
 */
#include "CalibrationFile.h"

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/SavePlan.h"

namespace calibration {

namespace {

// Entries 0 and N-5 .. N-1 make the closing rows.
constexpr size_t kClosingEntries = 5;

std::string Row(double wavelength, int pixel) {
    return plat::CrtFormat("%.3f\t%d\r\n", wavelength, pixel);
}

std::string Pair(int first, int second) {
    return plat::CrtFormat("%d\t%d\r\n", first, second);
}

// With 512 entries the rows pair entries 0 and 507, 508 and 509, 510 and 511, and end with the
// numbers 0 and 512. The file-only form pairs entries 0 and 511 and ends with 0 and -512.
std::optional<std::string> ClosingRows(const std::vector<int16_t>& e, const CalFileLayout& layout) {
    const int n = int(e.size());
    if (e.size() < kClosingEntries) return std::nullopt;
    if (!layout.calibrationFileOnly)
        return Pair(e[0], e[n - 5]) + Pair(e[n - 4], e[n - 3]) + Pair(e[n - 2], e[n - 1]) + Pair(0, n);
    std::string text = Pair(e[0], e[n - 1]);
    if (layout.detectorPixels <= 128) {
        text += Pair(253, 254) + Pair(255, 256);
    } else if (layout.detectorPixels <= 256) {
        // With 256 entries these rows read 257 258 and 259 260.
        text += Pair(n + 1, n + 2) + Pair(n + 3, n + 4);
    } else {
        // Larger detectors have no second and third segment: empty ones, which the driver's loader takes.
        text += Pair(1, 0) + Pair(1, 0);
    }
    return text + Pair(0, -n);
}

}  // namespace

void CountPixelList(PixelList& list, int numPix) {
    list.retained.clear();
    if (list.entries.empty()) return;
    const int last = list.firstPixel + numPix - 1;
    list.retained.push_back(list.entries[0]);
    // Stops at the first entry that fails instead of skipping it: 1, 2, 3, 3, 4 retains 1, 2, 3.
    // The first entry is taken unchecked.
    for (size_t i = 1; i < list.entries.size(); ++i) {
        if (list.entries[i] <= list.entries[i - 1] || list.entries[i] > last) break;
        list.retained.push_back(list.entries[i]);
    }
}

void CropPixelList(PixelList& list, const CalCoefficients& k, double start, double end) {
    if (start >= end) return;
    const std::vector<int>& p = list.retained;
    std::vector<int> kept;
    for (size_t j = 0; j < p.size(); ++j) {
        // An end pixel stands in for its missing neighbour. With wavelengths 399, 400, 401 and a
        // start of 400.5, the second pixel stays because the third reaches the start, and the
        // first goes.
        const int previous = p[j == 0 ? j : j - 1];
        const int next = p[j + 1 == p.size() ? j : j + 1];
        if (EvalCalibration(previous, k) <= end && EvalCalibration(next, k) >= start) kept.push_back(p[j]);
    }
    if (!kept.empty()) list.retained = std::move(kept);
}

std::optional<std::string> CalibrationFileText(const PixelList& list, const CalCoefficients& k,
                                               const CalFileLayout& layout) {
    std::optional<std::string> closing =
        ClosingRows(list.deviceIndex.empty() ? list.entries : list.deviceIndex, layout);
    if (!closing || list.retained.empty()) return std::nullopt;
    std::string text;
    for (int p : list.retained) text += Row(EvalCalibration(p, k), p);
    return text + *closing;
}

std::optional<std::string> IndexCalibrationFileText(const std::vector<int16_t>& all, const CalCoefficients& k,
                                                    const CalFileLayout& layout,
                                                    const std::optional<CropRange>& crop) {
    std::vector<int16_t> entries;
    for (int16_t p : all) {
        // Neighbours here are the next pixel numbers, not the next list entries as in
        // CropPixelList.
        if (!crop || (EvalCalibration(p + 1, k) >= crop->start && EvalCalibration(p - 1, k) <= crop->end))
            entries.push_back(p);
    }
    std::optional<std::string> closing = ClosingRows(entries, layout);
    if (!closing) return std::nullopt;
    std::string text;
    for (int16_t p : entries) text += Row(EvalCalibration(p, k), p);
    // The last row has no line end.
    closing->resize(closing->size() - 2);
    return text + *closing;
}

bool WriteCalibrationFile(const std::string& path, const std::string& text) {
    return plat::SavePlan::WriteOne(plat::ResolvePath(path), text);
}

}  // namespace calibration
