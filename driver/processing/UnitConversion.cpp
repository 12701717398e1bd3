/*
 * Converts spectrum axis and intensity values between units through small numbered routines. A
 * pair of x units selects a routine from a table, and the single-value and array functions both
 * pass that number to the same switch. Changing the units stores the chosen routine in the
 * document but converts no trace values itself.
 */
#include "UnitConversion.h"

#include <cmath>

namespace vrn32 {

namespace {

constexpr float kNmPerCm1 = 1.0E7f;

// The same formula serves both directions, since 1e7 / 500 nm = 20000 cm-1 and 1e7 / 20000 = 500.
// Zero gives 0 instead of an infinity.
float Reciprocal(float x) {
    return x == 0.0f ? 0.0f : (1.0f / x) * kNmPerCm1;
}

const DocumentRecord* Document(const UnitState& unit, int document) {
    if (document < 0 || document >= int(unit.Documents.size())) return nullptr;
    return unit.Documents[document].get();
}

float CurrentBaseCm1(const UnitState& unit) {
    const DocumentRecord* doc = Document(unit, unit.CurrentDocument);
    return doc ? doc->BaseCm1 : 0.0f;
}

// With a base of 20000, routine 1 turns 625 nm into 20000 - 16000 = 4000, and routine 4 turns 4000
// back into 625.
float ConvertX(int index, float x, float baseCm1) {
    switch (index) {
        case 0:
        case 2:
            return Reciprocal(x);
        case 1:
            return baseCm1 - Reciprocal(x);
        case 3:
        case 5:
            return baseCm1 - x;
        case 4:
            return Reciprocal(baseCm1 - x);
        default:
            return x;
    }
}

float ConvertY(int index, float y, float baseYDb) {
    switch (index) {
        case 0:
            return static_cast<float>(baseYDb * std::pow(10.0, y / 10.0));
        case 2: {
            // The logarithm has no finite value here.
            if (y <= 0.0f) return 0.0f;
            const double db = 10.0 * std::log10(double(y) / baseYDb);
            // A zero base has no decibel scale.
            return std::isfinite(db) ? static_cast<float>(db) : 0.0f;
        }
        default:
            return y;
    }
}

}  // namespace

int GetXUnitConversion(int from, int to) {
    // Rows are the old unit, columns the new one; the diagonal needs no conversion.
    static constexpr int kTable[3][3] = {{-1, 0, 1}, {2, -1, 3}, {4, 5, -1}};
    if (from < 0 || from > 2 || to < 0 || to > 2) return -1;
    return kTable[from][to];
}

float ConvertXUnit(const UnitState& unit, int index, float x) {
    return ConvertX(index, x, CurrentBaseCm1(unit));
}

float ConvertYUnit(const UnitState& unit, int index, float y, int document) {
    const DocumentRecord* doc = Document(unit, document);
    return doc ? ConvertY(index, y, doc->BaseYDb) : y;
}

void ConvertXUnits(const UnitState& unit, int index, float* x, int count) {
    if (index < 0 || index > 5) return;
    const float base = CurrentBaseCm1(unit);
    for (int i = 0; i < count; ++i) x[i] = ConvertX(index, x[i], base);
}

void ConvertYUnits(const UnitState& unit, int index, float* y, int count, int document) {
    const DocumentRecord* doc = Document(unit, document);
    // Only routines 0 and 2 change a value.
    if (!doc || (index != 0 && index != 2)) return;
    for (int i = 0; i < count; ++i) y[i] = ConvertY(index, y[i], doc->BaseYDb);
}

void ChangeXunits(UnitState& unit, int units, float base) {
    DocumentRecord* doc = unit.Documents[0].get();
    if (!doc) return;
    // Read before the overwrite below, or the lookup would compare the new unit with itself and
    // give -1.
    const int old = unit.Xunits;
    doc->XUnits = units;
    unit.Xunits = units;
    // A change to nanometres keeps the stored base, which routine 4 needs to turn shifts back into
    // wavelengths.
    if (units != 0) {
        doc->BaseCm1 = base;
        unit.BaseCm1 = base;
    }
    doc->XFuncIndx = GetXUnitConversion(old, doc->XUnits);
}

}  // namespace vrn32
