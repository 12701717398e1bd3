/*
 * Moves the even and odd amplitude equations between caller buffers and the unit. Setting them
 * also stores a snapshot of both coefficient sets together with the detector mux code decoded from
 * the current mode bytes. The in-force check later compares that snapshot with the unit's present
 * state, so a different mux code or a changed coefficient makes it answer false.
 */
#include "vrn32/AmplitudeEquations.h"

#include <algorithm>
#include <cstring>

#include "vrn32/DetectorMux.h"

namespace vrn32 {
namespace {

using Coefficients = decltype(UnitState::EvenCoeffs);
using EquationName = decltype(UnitState::EvenEqn);

// 1 + index of the last non-zero coefficient (1 when all are zero).
int CoefficientCount(const Coefficients& c) {
    for (int i = static_cast<int>(c.size()) - 1; i >= 0; --i) {
        if (c[i] != 0.0) return i + 1;
    }
    return 1;
}

// Scans at most size - 1 characters, so a name without a terminator is still cut and closed; out
// needs room for name.size() characters.
void CopyName(char* out, const EquationName& name) {
    const size_t n = strnlen(name.data(), name.size() - 1);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

}  // namespace

void GetAmplitudeEquations(const UnitState& unit, double* evenCoeffs, int* evenMode, char* evenName,
                           double* oddCoeffs, int* oddMode, char* oddName) {
    if (!evenCoeffs || !evenMode || !evenName || !oddCoeffs || !oddMode || !oddName) return;
    std::copy(unit.EvenCoeffs.begin(), unit.EvenCoeffs.end(), evenCoeffs);
    std::copy(unit.OddCoeffs.begin(), unit.OddCoeffs.end(), oddCoeffs);
    *evenMode = unit.EvenEqnMode;
    *oddMode = unit.OddEqnMode;
    CopyName(evenName, unit.EvenEqn);
    CopyName(oddName, unit.OddEqn);
}

void SetAmplitudeEquations(UnitState& unit, const double* evenCoeffs, const int* evenMode, const char* evenName,
                           const double* oddCoeffs, const int* oddMode, const char* oddName) {
    // The check comes before the first write, so a single null pointer leaves the unit unchanged.
    if (!evenCoeffs || !evenMode || !evenName || !oddCoeffs || !oddMode || !oddName) return;
    std::copy_n(evenCoeffs, unit.EvenCoeffs.size(), unit.EvenCoeffs.begin());
    std::copy_n(oddCoeffs, unit.OddCoeffs.size(), unit.OddCoeffs.begin());
    unit.EvenCoeffCount = CoefficientCount(unit.EvenCoeffs);
    unit.OddCoeffCount = CoefficientCount(unit.OddCoeffs);
    // The remainder keeps its sign: 4 is stored as 1, but -1 stays -1.
    unit.EvenEqnMode = *evenMode % 3;
    unit.OddEqnMode = *oddMode % 3;
    SetText(unit.EvenEqn, evenName);
    SetText(unit.OddEqn, oddName);
    unit.HandedAmpCal = {true, DetectorMuxDecode(uint8_t(unit.SAMode2), uint8_t(unit.SAMode3)), unit.EvenCoeffs,
                         unit.OddCoeffs};
}

// Coefficients are compared exactly, which works because the snapshot was copied from these same
// arrays; names and modes play no part.
bool HandedEquationsInForce(const UnitState& unit) {
    const UnitState::HandedEquations& h = unit.HandedAmpCal;
    return h.held && h.muxCode == DetectorMuxDecode(uint8_t(unit.SAMode2), uint8_t(unit.SAMode3)) &&
           h.even == unit.EvenCoeffs && h.odd == unit.OddCoeffs;
}

}  // namespace vrn32
