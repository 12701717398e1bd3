#pragma once
// Housekeeping of a board: detector temperature relaxing toward the cooler set point, board and external
// temperatures, cooler current, and their encoding on the 8-bit multiplexed ADC and in the USB
// housekeeping block, so that the driver's conversions give the modelled values back.
#include <cstdint>

#include "sim/UnitConfig.h"

namespace sim {

struct HousekeepingReadings {
    double detectorC;
    double boardC;
    double coolerAmps;
    double externalC;
};

class Housekeeping {
  public:
    explicit Housekeeping(const UnitConfig& unit);

    // Moves the detector temperature on to `nowUs`.
    void Advance(uint64_t nowUs);
    HousekeepingReadings Readings() const;
    double DetectorC() const { return detectorC_; }

    void SetCoolerEnable(bool on) { coolerOn_ = on; }
    // Set point from the 8-bit DAC code of register +5 (direct boards).
    void SetDirectCode(uint8_t code);
    // Set point from the 10-bit code of USB command 3.
    void SetUsbCode(uint16_t code);
    double SetPointC() const { return setPointC_; }

    // Result of one conversion of multiplexer channel 0..3 on register +3.
    uint8_t ConvertChannel(int channel) const;
    // The 64-byte block of USB command 8, in the unit's format.
    void FillUsbBlock(uint8_t* block64) const;

  private:
    double DetectorCounts() const;  // the ADC value (before bias) that reads back as the detector temperature

    UnitConfig unit_;
    double detectorC_;
    double setPointC_;
    bool coolerOn_ = false;
    uint64_t lastUs_ = 0;
    bool started_ = false;
};

}  // namespace sim
