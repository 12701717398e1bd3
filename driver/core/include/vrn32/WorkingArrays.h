#pragma once
// The unit's working arrays as the exports hand them out and take them in (by selector, 32-bit values bit for
// bit), the linearization reference from a headed file, the normalised linearization file, and the
// wavelength calibration from a file or from arrays.
#include <cstdint>

#include "vrn32/ReferenceFile.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Selector 16 loads the linearization reference; 17 linearizes the caller's counts in place.
constexpr int kSelectorLinearReference = 16;
constexpr int kSelectorLinearizeCounts = 17;

// Copies the selected array into out (NumPtsUsed or NumPtsLive values), the extra value of selectors 0 (the
// background's integration time), 1, 4 and 9-11 into extraOut, NumPtsUsed into countOut; each pointer may be
// null. Returns the values copied.
int GetInternalArray(UnitState& unit, int32_t* out, int* countOut, int selector, int32_t* extraOut);
// Loads the selected array from in; extraIn (may be null) is the reference's integration time for selectors
// 1, 4 and 16, taken as the time the detector can set (`settable`; null takes it as given). Returns the
// values loaded; 0, with nothing loaded, while an auto-calibration routine runs (LayoutHeldByAutoCal).
int LoadInternalArray(UnitState& unit, const int32_t* in, int selector, const int32_t* extraIn,
                      SettableIntegrationTime settable = nullptr);
// Loads NumPtsUsed entries of the pixel index array from in; nothing while an auto-calibration routine runs.
void LoadPixelIndexArray(UnitState& unit, const int16_t* in);

// The linearization reference from a headed data file, at its "IntTime" or "Integration Time" header value
// (else the unit's integration time), taken as the time the detector can set. Nothing changes when the file is
// missing; a file that cannot be read, is empty, holds fewer than NumPtsUsed points, a value that is not a
// finite number or an integration time that is not positive is named in a message and nothing of it is taken.
void LoadLinearReference(UnitState& unit, const char* fileName, SettableIntegrationTime settable = nullptr);
// The headed file's values linearized and scaled by RefIntTime / its "Integration Time", written as a plain
// two-column file of the same name with extension "lin". 1 written, 0 not.
int SaveLinearizedNormal(UnitState& unit, const char* fileName);

// Wavelength calibration from a headed file (its last four rows carry the pixel windows) or, without a file,
// from count wavelengths and pixel numbers. Returns NumPtsLive; 0, with nothing changed, when the layout is
// refused as the bring-up refuses it (a refused file is named in a message, with why).
int ChangePixelCalibration(UnitState& unit, const char* fileName, const float* wavelengths,
                           const int16_t* pixels, int count, int descending);

}  // namespace vrn32
