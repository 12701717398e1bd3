#pragma once
// A setup kept in the unit's flash: the unit state as key=value text lines, the marker line, then the
// calibration arrays as float32 values (wavelength table, background, reference with its integration time,
// and - by flash version, detector family and serial number - the file reference and the pixel index),
// framed by the length and the additive checksum of an image record.
#include <array>
#include <cstddef>
#include <cstdint>

#include "vrn32/BoardLink.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr const char* kArraysMarker = "Global_Arrays=Single_Prec_Bin";

// Whether an image of this unit state carries the file reference (D) and the pixel index (E).
bool ImageHasFileReference(const UnitState& unit, int8_t alwaysIncludeFileReference);
bool ImageHasPixelIndex(const UnitState& unit);

// Appends the text lines, the marker and the arrays at `image.pos` (the caller leaves the four length bytes
// in front). A buffer too small sets `image.full`, so the record is refused when it is sealed. Returns 1.
int FormatOnboardSetup(UnitState& unit, ImageText& image, int8_t alwaysIncludeFileReference);

// Applies a verified record of `length` bytes whose last byte has been replaced by a NUL. Keys missing from
// the image come from the default setup file, then from the "Not found" prompt. 1 on success; 0 when the user
// stopped at a prompt (the values read up to then stay) or when the image's counts do not fit the unit's
// arrays or its arrays run past the record (then nothing of the image is taken).
int ParseOnboardSetup(UnitState& unit, IniReads& reads, const uint8_t* record, uint32_t length,
                      int8_t alwaysIncludeFileReference, const BoardLink& board = NoBoardLink());

// What a setup image says about response linearization.
struct LinearizationSelector {
    // 1 when the image's pixels are to be linearized; 0 also when the read was stopped.
    int32_t linearizePixels = 0;
    // The detector multiplexer setting of the image's control registers.
    int selector = 0;
    std::array<float, 8> mx{};
};
// Reads SAMode2, SAMode3, SA_LinearizePixels and mx0..mx7 from `text` (NUL-terminated key=value text) with
// the default setup file behind it; the unit state is not touched. A stop at a prompt yields all zeros.
LinearizationSelector ReadLinearizationSelector(const UnitState& unit, IniReads& reads, const char* text);
// Reads the detector type, the default quadratic, the multiplexer values and both coefficient sets from
// `text` into the unit, then counts the coefficients and names the equation kinds as a page load does. 1
// unless the user stopped at a prompt (the values read up to then stay).
int LoadLinearizationCoefficients(UnitState& unit, IniReads& reads, const char* text);

}  // namespace vrn32
