#include "DeviceState.h"

#include <algorithm>

bool DeviceState::AllocateBuffers(size_t spectrumPoints) {
    const bool spectrum = spectrum_.Allocate(spectrumPoints, kNoValueMarker);
    if (!liveSpectrum_.Allocate(spectrumPoints, kNoValueMarker) || !spectrum) return false;
    // Every scan writes the next spectrum into the fill buffer: its pages are taken now (filled), so that the
    // program's memory does not creep up for minutes of scanning while they are touched one by one.
    fillBuffer_.Allocate(spectrumPoints, 0.0f);
    if (!pixelIndex_.Allocate(kPixelIndexPoints)) return false;
    for (OwnedBuffer<float>& array : internalArrays_)
        if (!array.Allocate(kInternalArrayPoints)) return false;
    const bool dualbeam = dualbeamReference_.Allocate(kInternalArrayPoints);
    const bool spare = spareArray_.Allocate(kInternalArrayPoints);
    const bool peaks = peakBlock_.Allocate(kPeakBlockValues);
    return dualbeam && spare && peaks;
}

void DeviceState::SetInternalArrayCount(int selector, int count) {
    internalArrayCounts_[selector] =
        std::clamp(count, 0, static_cast<int>(internalArrays_[selector].Span().size()));
}

void DeviceState::StoreInternalArray(int selector, std::span<const float> values) {
    if (InternalArray(selector).empty()) return;
    SetInternalArrayCount(selector, static_cast<int>(CopyClamped(values, InternalArray(selector))));
}
