// Auto-calibration exports: the calibration on the caller's thread, the worker and its status, the
// correction from a given spectrum, and the settings and results of the auto-calibration. The worker and a
// library's acquisition thread run beside them: settings and results are read and written between frames
// (UnitBetweenFrames), and the unit is reached only through the library's binding.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AutoCalThread.h"
#include "AutoCalibration.h"
#include "plat/DllEntry.h"
#include "vrn32/OutputArgument.h"
#include "vrn32/VrnExports.h"

using namespace vrn32;

namespace {

// Caller tables filled through this length must have room for ten entries, however many lines were
// found.
constexpr int kTableValues = 10;

// The 32-bit slots that callers declare as int receive the float's bits.
void PutBits(int* out, float value) {
    // Copies the bits without converting: 1.0f arrives as 0x3f800000, not as the integer 1.
    if (out) std::memcpy(out, &value, sizeof value);
}

// The reverse of PutBits; a null slot reads as 0.0f.
float BitsOf(const int* in) {
    float value = 0.0f;
    if (in) std::memcpy(&value, in, sizeof value);
    return value;
}

// Shared body of the two blocking exports. The int slots are read into local floats, handed to the
// routine and written back as bits. No frame lock is taken here, so the routine's own steps do the
// locking.
int CalSource(float* mean, float* min, float* max, int* correction, int* shift, int initialise) {
    // Slots the routine leaves alone keep what the caller had in them.
    float correctionValue = BitsOf(correction), shiftValue = BitsOf(shift);
    // A slot the caller left null is passed on as null, not as the address of the local, so the
    // routine can tell that the value was not asked for.
    const int result = CalibrateToInternalSource(LibraryUnitState(), LibraryAutoCalUnit(), mean, min, max,
                                                 correction ? &correctionValue : nullptr,
                                                 shift ? &shiftValue : nullptr, initialise);
    // Written back whatever the result. An untouched local still holds the caller's value, so a
    // run that sets nothing changes nothing.
    PutBits(correction, correctionValue);
    PutBits(shift, shiftValue);
    return result;
}

// Fills all ten entries: with a count of 3 the caller gets three values and seven zeros, so
// nothing stale remains from an earlier call. A count above ten is cut off at ten, and a null
// table is skipped.
template <typename Source, typename Target>
void CopyTable(const Source& values, int count, Target* out) {
    if (!out) return;
    for (int i = 0; i < kTableValues; ++i) out[i] = i < count ? static_cast<Target>(values[i]) : Target{};
}

}  // namespace

PLAT_EXPORT int VRN_CalSource(float* mean, float* min, float* max, int* correction, int* shift) {
    return CalSource(mean, min, max, correction, shift, 0);
}

PLAT_EXPORT int VRN_CalSourceRESERVED(float* mean, float* min, float* max, int* correction, int* shift,
                                      int initialise) {
    return CalSource(mean, min, max, correction, shift, initialise);
}

// On the caller's spectrum, or on the last calibration spectrum with the live point count.
PLAT_EXPORT int VRN_ComputeAutoCal(float* spectrum, int count) {
    // With a spectrum given, the caller's count goes with it; with null, count is ignored and the
    // live point count is used.
    UnitState& unit = LibraryUnitState();
    if (spectrum) return ComputeAutoCal(unit, LibraryAutoCalUnit(), spectrum, count);
    std::vector<float> last;
    {
        // The lock covers only the copy. The computation then runs on a private vector that a new
        // frame cannot alter, after the lock is released at the end of this block.
        UnitBetweenFrames held;
        // Keeps the copy within kArrayElements; a negative live count becomes 0 and gives an empty
        // copy.
        const int live = std::clamp<int>(held->NumPtsLive, 0, kArrayElements);
        last.assign(held->Arrays.AutoCalSpectrum.get(), held->Arrays.AutoCalSpectrum.get() + live);
    }
    return ComputeAutoCal(unit, LibraryAutoCalUnit(), last.data(), int(last.size()));
}

// One hold spans all the reads, so the table, code and fit values belong to the same moment
// between frames.
PLAT_EXPORT void VRN_GetAutoCalResults(float* positions, int* differences, float* recorded, int* code,
                                       float* intTime, int* lines, int* samples, float* shift, float* slope,
                                       float* intercept) {
    const UnitBetweenFrames held;
    const UnitState& unit = *held;
    const int count = AutoCalLineCount(unit);
    CopyTable(unit.AutoCalMeasured, count, positions);
    // CopyTable would convert each value to int and lose the fraction (0.25 would become 0), so
    // these slots are filled bit by bit, with the same zero padding.
    if (differences) {
        for (int i = 0; i < kTableValues; ++i)
            PutBits(&differences[i], i < count ? unit.AutoCalDiff[i] : 0.0f);
    }
    // Copied in full, not cut at the number of lines found.
    CopyTable(unit.wtc_pk, kTableValues, recorded);
    Put(code, unit.AutoCalCode.load());
    Put(intTime, unit.AutoCalIntTime);
    Put(lines, count);
    Put(samples, unit.AutoCalSampleCount);
    Put(shift, unit.wtc_ShiftNm);
    Put(slope, unit.wtc_m);
    Put(intercept, unit.wtc_b);
}

PLAT_EXPORT void VRN_GetAutoCalSettings(int* warmupMsec, float* startIntTime, float* offsetVolts,
                                        int* averages, int* mode, int* progress, int* workingAverages,
                                        int* storedBackground) {
    const UnitBetweenFrames held;
    const UnitState& unit = *held;
    Put(warmupMsec, unit.wtc_WarmupMsec);
    Put(startIntTime, unit.wtc_StartIntTime);
    Put(offsetVolts, unit.wtc_OffsetVolts);
    Put(averages, unit.wtc_Averages);
    Put(mode, unit.AutoCalMode);
    Put(progress, unit.AutoCalProgress.load());
    Put(workingAverages, unit.AutoCalAverages);
    // Any state other than exactly 1 is reported as 0.
    Put(storedBackground, unit.AutoCalInitialised == 1 ? 1 : 0);
}

// A null pointer leaves its setting as it was, so a caller can change one value without knowing
// the others.
PLAT_EXPORT void VRN_SetAutoCalSettings(int* warmupMsec, float* startIntTime, float* offsetVolts,
                                        int* averages, int* storedBackground) {
    const UnitBetweenFrames held;
    UnitState& unit = *held;
    if (warmupMsec) unit.wtc_WarmupMsec = *warmupMsec;
    if (startIntTime) unit.wtc_StartIntTime = *startIntTime;
    if (offsetVolts) unit.wtc_OffsetVolts = *offsetVolts;
    // Sets both the stored and the working count. VRN_GetAutoCalSettings reports them separately,
    // and after a call with 7 both read 7.
    if (averages) unit.wtc_Averages = unit.AutoCalAverages = *averages;
    // Only 1 marks the background as stored; 2, for example, is taken as 0.
    if (storedBackground) unit.AutoCalInitialised = *storedBackground == 1 ? 1 : 0;
}

// Starts the worker and returns its start result unchanged. The tests expect 0 for a start and -1
// while a worker is already running.
PLAT_EXPORT int VRN_CalSourceThreaded() {
    return CalSourceThreaded(LibraryUnitState(), LibraryAutoCalUnit(), 0);
}

PLAT_EXPORT int VRN_CalSourceThreadedRESERVED(int reserved) {
    return CalSourceThreaded(LibraryUnitState(), LibraryAutoCalUnit(), reserved);
}

// Takes no frame lock here; the tests poll it from a second thread while the worker runs.
PLAT_EXPORT int VRN_CalSourceThreadStatus(float* out1, float* out2, float* out3, float* out4, float* out5,
                                          int* code) {
    return CalSourceThreadStatus(LibraryUnitState(), out1, out2, out3, out4, out5, code);
}

// The tests expect -1 for modes 0 to 3 while a worker runs, with its mode and stored background
// left alone.
PLAT_EXPORT int VRN_InitCalSourceThreaded(int mode) {
    return InitCalSourceThreaded(LibraryUnitState(), LibraryAutoCalUnit(), mode);
}

// Needs only the unit's state, not the acquisition controls. The final code is read through
// VRN_CalSourceThreadStatus.
PLAT_EXPORT int VRN_EndCalSourceThread() {
    return EndCalSourceThread(LibraryUnitState());
}

// As with the settings, null leaves a value unchanged. The mode here is wtc_mode, separate from
// the AutoCalMode that VRN_GetAutoCalSettings reports.
PLAT_EXPORT void VRN_SetAutoCalConfig(int* btyp, float* bth, float* bpct, float* pkth, float* dydx, float* nzp,
                                      int* epix, int* mode) {
    const UnitBetweenFrames held;
    UnitState& unit = *held;
    if (btyp) unit.wtc_btyp = *btyp;
    if (bth) unit.wtc_bth = *bth;
    if (bpct) unit.wtc_bpct = *bpct;
    if (pkth) unit.wtc_pkth = *pkth;
    if (dydx) unit.wtc_dydx = *dydx;
    if (nzp) unit.wtc_nzp = *nzp;
    if (epix) unit.wtc_epix = *epix;
    if (mode) unit.wtc_mode = *mode;
}

PLAT_EXPORT void VRN_GetAutoCalConfig(int* btyp, float* bth, float* bpct, float* pkth, float* dydx, float* nzp,
                                      int* epix, float* nm10, float* pk10, int* mode) {
    const UnitBetweenFrames held;
    const UnitState& unit = *held;
    Put(btyp, unit.wtc_btyp);
    Put(bth, unit.wtc_bth);
    Put(bpct, unit.wtc_bpct);
    Put(pkth, unit.wtc_pkth);
    Put(dydx, unit.wtc_dydx);
    Put(nzp, unit.wtc_nzp);
    Put(epix, unit.wtc_epix);
    // Both tables are copied whole, so each buffer must hold all their entries.
    // VRN_SetAutoCalConfig has no argument for either; wtc_pk is also what VRN_GetAutoCalResults
    // returns as recorded.
    if (nm10) std::copy(unit.wtc_nm.begin(), unit.wtc_nm.end(), nm10);
    if (pk10) std::copy(unit.wtc_pk.begin(), unit.wtc_pk.end(), pk10);
    Put(mode, unit.wtc_mode);
}
