/*
 * Turns one snapshot of board settings into a frame of pixel words: control bits and DAC word
 * become a light state, the model renders it, and the pixels are copied out. The calibration
 * source's warm-up is timed between calls, so settings.nowUs must not run backwards.
 */
#include "sim/BoardFrameSource.h"

#include <algorithm>

namespace sim {

BoardFrameSource::BoardFrameSource(const UnitConfig& unit)
    : unit_(unit), model_(unit), values_(static_cast<size_t>(unit.numPix) + 1) {}

void BoardFrameSource::NextFrame(const BoardFrameSettings& settings, uint16_t* words) {
    LightState light;
    light.seconds = std::max(settings.seconds, 0.0);
    light.lamp = (((settings.controlB >> 3) & 1) != 0) != unit_.sw1ActiveLow;
    light.gain = (settings.controlB & 0x80) ? 1.0 : unit_.spectrum.highGain;
    light.dacWord = settings.dacWord;
    // The source shows its lines only once it has warmed up since it was switched on.
    const bool on = (settings.controlB & 0x10) != 0;
    if (on && !calSourceOn_) calSourceOnUs_ = settings.nowUs;
    calSourceOn_ = on;
    light.calSource = on && settings.nowUs - calSourceOnUs_ >= uint64_t(unit_.spectrum.calWarmupMs) * 1000;
    light.detectorC = unit_.thermal.ambientC;
    model_.Render(light, values_.data());
    // Type 1 skips the leading value, so its last pixel uses index numPix, the extra slot
    // allocated in the constructor.
    const int first = unit_.detectorType == 1 ? 1 : 0;
    for (int j = 0; j < unit_.numPix; ++j) words[j] = values_[std::min(j + first, unit_.numPix)];
}

}  // namespace sim
