#pragma once
// The board-service frame source: what a board behind the kernel board service delivers into its ring, one
// frame of 16-bit pixel words in detector order per integration, from the unit's spectrum model.
#include <cstdint>
#include <vector>

#include "sim/Spectrum.h"
#include "sim/UnitConfig.h"

namespace sim {

// The settings of the service's start and update requests that change what the detector sees.
struct BoardFrameSettings {
    double seconds = 0.1;       // integration time of one frame
    uint8_t controlB = 0;       // SAMode2: bit 3 the lamp (XOR the unit's Sw1ActvLo), bit 4 the internal
                                // calibration source, bit 7 clear = high gain
    uint16_t dacWord = 32768;   // offset DAC
    uint64_t nowUs = 0;         // board time, for the calibration source's warm-up
};

class BoardFrameSource {
  public:
    explicit BoardFrameSource(const UnitConfig& unit);

    // NumPix words: word j holds pixel j + 1 on family 1 (pixel 0 is the dark word the board drops), pixel
    // j on the other families.
    void NextFrame(const BoardFrameSettings& settings, uint16_t* words);
    int NumPix() const { return unit_.numPix; }
    const UnitConfig& Config() const { return unit_; }
    // Moves the calibration source's lines, as a drifting unit would.
    void SetCalLineError(double shiftNm, double slope) { model_.SetCalLineError(shiftNm, slope); }

  private:
    UnitConfig unit_;
    bool calSourceOn_ = false;
    uint64_t calSourceOnUs_ = 0;
    SpectrumModel model_;
    std::vector<uint16_t> values_;
};

}  // namespace sim
