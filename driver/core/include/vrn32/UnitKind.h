#pragma once
// What kind of unit a copy drives, told the one way the library tells it: the detector type by keywords in
// the EPLDRev text (a case-sensitive substring test), the path by the attach flags.
#include <cstring>

#include "vrn32/UnitState.h"

namespace vrn32 {

inline bool EpldNames(const UnitState& unit, const char* keyword) {
    return std::strstr(unit.EPLDRev.data(), keyword) != nullptr;
}

// The USB area detectors, whose binning, clock and DAC bits sit elsewhere.
inline bool IsUsb2AreaUnit(const UnitState& unit) {
    return EpldNames(unit, "AREA512x64USB2") || EpldNames(unit, "AREA1024x64USB2");
}

// The cooled and USB area detectors, which share the high-speed DAC word, the cooler register and the mux
// readings of the USB controller.
inline bool IsCooledOrUsbAreaUnit(const UnitState& unit) {
    return EpldNames(unit, "CHILLUSB2") || IsUsb2AreaUnit(unit);
}

// The detector types with a USB controller of their own (cooled, USB area, KTUSB1).
inline bool IsUsbDetectorType(const UnitState& unit) {
    return EpldNames(unit, "KTUSB1") || IsCooledOrUsbAreaUnit(unit);
}

// A USB unit with the third pipe, which streams its frames.
inline bool IsHighSpeedUnit(const UnitState& unit) {
    return unit.IsUsbUnit && unit.HasHighSpeedPipe;
}

}  // namespace vrn32
