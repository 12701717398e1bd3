#include "DeviceState.h"

#include <algorithm>

bool DeviceState::AllocateBuffers(size_t spectrumPoints) {
    auto floats = [](size_t count) { return std::unique_ptr<float[]>(new (std::nothrow) float[count]); };
    const bool spectrum = spectrum_.Allocate(spectrumPoints, kNoValueMarker);
    if (!liveSpectrum_.Allocate(spectrumPoints, kNoValueMarker) || !spectrum) return false;
    FillBuffer = floats(spectrumPoints);
    // Every scan writes the next spectrum into the fill buffer: its pages are taken now, so that the
    // program's memory does not creep up for minutes of scanning while they are touched one by one.
    if (FillBuffer) std::fill_n(FillBuffer.get(), spectrumPoints, 0.0f);
    PixelIndex.reset(new (std::nothrow) int16_t[kPixelIndexPoints]());
    if (!PixelIndex) return false;
    for (OwnedBuffer<float>& array : internalArrays_)
        if (!array.Allocate(kInternalArrayPoints)) return false;
    const bool dualbeam = dualbeamReference_.Allocate(kInternalArrayPoints);
    const bool spare = spareArray_.Allocate(kInternalArrayPoints);
    PeakBlock.reset(new (std::nothrow) float[kPeakBlockValues]());
    return dualbeam && spare && PeakBlock;
}

void DeviceState::SetInternalArrayCount(int selector, int count) {
    internalArrayCounts_[selector] =
        std::clamp(count, 0, static_cast<int>(internalArrays_[selector].Span().size()));
}

void DeviceState::StoreInternalArray(int selector, std::span<const float> values) {
    if (InternalArray(selector).empty()) return;
    SetInternalArrayCount(selector, static_cast<int>(CopyClamped(values, InternalArray(selector))));
}
