// Thin exports of the working arrays, pixel data, wavelength calibration, linearization files and the
// unit's identity: the shared array and calibration code, under the device lock where the thread reads.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "BoardExports.h"
#include "BoardState.h"
#include "DigitRun.h"
#include "ExportOutputs.h"
#include "vrn32/WorkingArrays.h"

// Gives callers copies of UnitState fields and arrays, or passes their input on to the shared
// vrn32 routines. A LockedUnit held to the end of the access means values fetched by one call
// belong together, while two calls in a row may see different states. Buffers come without a
// capacity, so the caller must size them for the largest count.
#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;

using vrn32::UnitState;

namespace {

// Bounds the count at both ends: -3 gives 0, and anything above kArrayElements gives
// kArrayElements.
int UsedPoints(const UnitState& unit) {
    return std::clamp(unit.NumPtsUsed, 0, vrn32::kArrayElements);
}


}  // namespace

BOARD_EXPORT int VRN_GetInternalArray(int* out, int* countOut, int selector, int* extraOut) {
    vrn32nt::LockedUnit unit;
    return vrn32::GetInternalArray(*unit, out, countOut, selector, extraOut);
}

BOARD_EXPORT int VRN_LoadInternalArray(int* in, int selector, int* extraIn) {
    vrn32nt::LockedUnit unit;
    return vrn32::LoadInternalArray(*unit, in, selector, extraIn);
}

BOARD_EXPORT int VRN_GetPixelIndexArray(int16_t* out, int* countOut) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    const int n = UsedPoints(unit);
    // A null out skips only the copy, so a caller can ask for the count alone. countOut is never
    // read as a capacity.
    if (out) std::copy_n(unit.Arrays.PixelIndexArray.get(), n, out);
    Put(countOut, n);
    return n;
}

BOARD_EXPORT void VRN_LoadPixelIndexArray(int16_t* in) {
    vrn32nt::LockedUnit locked;
    vrn32::LoadPixelIndexArray(*locked, in);
}

BOARD_EXPORT void VRN_InputPixelData(int* values, int* count) {
    if (!values || !count) return;
    vrn32nt::LockedUnit locked;
    UnitState& unit = *locked;
    // Values beyond kArrayElements are dropped, and RawFrame elements from n onward keep their
    // earlier contents.
    const int n = std::clamp(*count, 0, vrn32::kArrayElements);
    for (int i = 0; i < n; ++i) unit.Arrays.RawFrame[i] = static_cast<float>(values[i]);
}

BOARD_EXPORT void VRN_OutputPixelData(int* values, int* count) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    // One more than NumPix is delivered, so a NumPix of 1023 yields 1024 values.
    const int n = std::clamp(unit.NumPix + 1, 0, vrn32::kArrayElements);
    if (values) {
        // The cast drops the fraction towards zero: 12.9 becomes 12.
        for (int i = 0; i < n; ++i) values[i] = static_cast<int>(unit.Arrays.RawFrame[i]);
    }
    Put(count, n);
}

BOARD_EXPORT int VRN_ChangePixelCal(char* file, float* wavelengths, int16_t* pixels, int count, int descending) {
    vrn32nt::LockedUnit unit;
    return vrn32::ChangePixelCalibration(*unit, file, wavelengths, pixels, count, descending);
}

BOARD_EXPORT void VRN_LoadLinearRef(char* fileName) {
    vrn32nt::LockedUnit unit;
    vrn32::LoadLinearReference(*unit, fileName);
}

BOARD_EXPORT void VRN_OnSaveLinNorm(char* fileName) {
    vrn32nt::LockedUnit unit;
    vrn32::SaveLinearizedNormal(*unit, fileName);
}

// The acquisition thread reads both switches as it processes.
BOARD_EXPORT int VRN_LinearizeResponse(int on) {
    vrn32nt::LockedUnit unit;
    unit->SA_LinearizePixels = on;
    return on;
}

BOARD_EXPORT int VRN_GetUnitInfo(int* serial, int* revision, int* fifoSizeK, int* detectorType, int* numPix) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    const int revisionNumber = vrn32nt::FirstDigitRun(unit.EPLDRev.data());
    Put(serial, unit.SerialNumberValue);
    Put(revision, revisionNumber);
    Put(fifoSizeK, unit.FifoSizeK);
    Put(detectorType, unit.DetectorFamily);
    Put(numPix, unit.NumPix);
    return revisionNumber;
}

BOARD_EXPORT int VRN_GetFlashVersion() {
    // The temporary LockedUnit lives until the full expression ends, so the field is read before
    // the lock goes.
    return vrn32nt::LockedUnit()->NewFIFOs;
}

BOARD_EXPORT int VRN_GetPartNumber(char* out) {
    if (!out) return 0;
    vrn32nt::LockedUnit unit;
    const auto& text = unit->partNumber;
    // Stopping one short of the array size leaves room for the terminator, so out needs at most
    // partNumber.size() bytes, even when the stored text fills the array.
    const size_t n = strnlen(text.data(), text.size() - 1);
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
    return 1;
}

BOARD_EXPORT int VRN_SetPartNumber(char* in) {
    if (!in) return 0;
    vrn32::SetText(vrn32nt::LockedUnit()->partNumber, in);
    return 1;
}

BOARD_EXPORT void VRN_ChangeNoBoard(int on) {
    vrn32nt::LockedUnit unit;
    unit->NoBoard = on;
}

BOARD_EXPORT void VRN_GetMiscSetupVars(int* bgWaitMsec, int* refWaitMsec) {
    vrn32nt::LockedUnit unit;
    Put(bgWaitMsec, unit->m_BgWaitMsec);
    Put(refWaitMsec, unit->m_RefWaitMsec);
}

BOARD_EXPORT int VRN_ChangeMiscSetupVars(int bgWaitMsec, int refWaitMsec) {
    vrn32nt::LockedUnit unit;
    // Both waits change under one lock, so VRN_GetMiscSetupVars cannot return a new one beside an
    // old one.
    unit->m_BgWaitMsec = bgWaitMsec;
    unit->m_RefWaitMsec = refWaitMsec;
    return bgWaitMsec;
}

BOARD_EXPORT int VRN_GetProbeMode() {
    return vrn32nt::LockedUnit()->ProbeMode;
}

BOARD_EXPORT int VRN_GetProbeCmndReg() {
    // Only the low byte is reported: 0x1A5 comes back as 0xA5.
    return vrn32nt::LockedUnit()->ProbeCommandRegister & 0xFF;
}
