// The REXID_* exports: argument checks over the library's one live basis.
#include <algorithm>
#include <cstring>
#include <string>

#include "Basis.h"
#include "BasisFile.h"
#include "Matcher.h"
#include "Rexid.h"
#include "plat/DllEntry.h"
#include "plat/Home.h"

namespace rexid {

namespace {

struct Library {
    Basis live;
    // A basis file is loaded here first, so a bad file leaves the live basis alone.
    Basis scratch;
    RememberedRange range;
};

// Entries missing from a basis file are read from this file of the shipped data, a data file kept out of the
// libraries' folder but found from it: the REXID_* interface serves programs anywhere, not only the suite's
// own. ("default.s$$" would serve before the first basis load, but nothing reads an INI file before then.)
constexpr char kFallbackFile[] = "rexid/basis.s$$";

Library& TheLibrary() {
    static Library library;
    return library;
}

std::string FallbackFile() {
    return plat::ShippedDataFolderOfLibraries() + "/" + kFallbackFile;
}

void CopyText(const std::string& text, char* out) {
    std::string bounded = BoundedText(text);
    std::memcpy(out, bounded.c_str(), bounded.size() + 1);
}

template <typename T>
void Put(T* out, T value) {
    if (out) *out = value;
}

bool WindowHoldsAxisPoint(const Basis& basis) {
    const auto end = basis.axis.begin() + basis.pointCount;
    return std::any_of(basis.axis.begin(), end,
                       [&](float x) { return x >= basis.wavelenMin && x <= basis.wavelenMax; });
}

}  // namespace

}  // namespace rexid

using namespace rexid;

PLAT_EXPORT int REXID_SaveBasis(const char* basisFile) {
    if (!basisFile) return TheLibrary().live.targetCount;
    return SaveBasisFile(basisFile, TheLibrary().live);
}

PLAT_EXPORT int REXID_LoadBasis(const char* basisFile) {
    if (!basisFile) return 0;
    Library& lib = TheLibrary();
    const std::string fallback = FallbackFile();
    if (!LoadBasisFile(basisFile, lib.scratch, fallback)) return 0;
    // The second load asks again about what is missing, as the first did; it lands in a copy so that
    // the live basis changes only when it succeeds as well.
    Basis next = lib.live;
    if (!LoadBasisFile(basisFile, next, fallback)) return 0;
    lib.live = std::move(next);
    return 1;
}

PLAT_EXPORT int REXID_FindMatch(const float* trace, int pointCount, float* bestGain, float* bestError,
                                float* bestRatio, float* errorOfBestRatio) {
    Library& lib = TheLibrary();
    if (!trace || lib.live.targetCount == 0 || pointCount != lib.live.pointCount) return -1;
    MatchResult result = FindMatch(lib.live, trace, lib.range);
    Put(bestGain, result.gain);
    Put(bestError, result.error);
    Put(bestRatio, result.ratio);
    Put(errorOfBestRatio, result.errorOfRatio);
    return result.index;
}

PLAT_EXPORT int REXID_AddTraceToBasis(const char* traceFile, const char* name) {
    if (!traceFile) return 0;
    Basis& basis = TheLibrary().live;
    const bool first = basis.targetCount == 0;
    if (!AddTarget(basis, traceFile, name ? name : "", true)) return 0;
    // A basis built target by target has the window 0 to 0 until one is set. A window holding none of the
    // axis the first target brings fits no point, so every target would score alike and the first one would
    // win or none: it then spans that axis.
    if (first && !WindowHoldsAxisPoint(basis)) {
        const auto [low, high] = std::minmax_element(basis.axis.begin(), basis.axis.begin() + basis.pointCount);
        basis.wavelenMin = *low;
        basis.wavelenMax = *high;
    }
    return 1;
}

PLAT_EXPORT int REXID_DeleteTraceFromBasis(int index) { return DeleteTarget(TheLibrary().live, index) ? 1 : 0; }

PLAT_EXPORT int REXID_BasisSettings(const float* axis, int pointCount, float wavelenMin, float wavelenMax,
                                    int gain, int criteria, float signalMin, float spare, float noiseMax,
                                    int savitskyMethod, int convNumPts) {
    Basis& basis = TheLibrary().live;
    if (axis && (pointCount < 1 || pointCount > kMaxPoints)) return -1;
    basis.wavelenMin = wavelenMin;
    basis.wavelenMax = wavelenMax;
    basis.gain = gain;
    basis.criteria = criteria;
    basis.signalMin = signalMin;
    basis.spare = spare;
    basis.noiseMax = noiseMax;
    basis.savitskyMethod = savitskyMethod;
    basis.convNumPts = convNumPts;
    if (axis) {
        // A new axis makes the stored traces meaningless; they are reset to a small flat level.
        constexpr float kResetLevel = 0.001f;
        basis.pointCount = pointCount;
        std::copy(axis, axis + pointCount, basis.axis.begin());
        for (BasisTarget& target : basis.targets) std::fill(target.data.begin(), target.data.end(), kResetLevel);
    }
    return basis.targetCount;
}

PLAT_EXPORT int REXID_GetBasisSettings(float* axis, int* pointCount, float* wavelenMin, float* wavelenMax,
                                       int* gain, int* criteria, float* signalMin, float* spare, float* noiseMax,
                                       int* savitskyMethod, int* convNumPts) {
    const Basis& basis = TheLibrary().live;
    if (axis) {
        std::copy(basis.axis.begin(), basis.axis.begin() + basis.pointCount, axis);
        Put(pointCount, basis.pointCount);
    }
    Put(wavelenMin, basis.wavelenMin);
    Put(wavelenMax, basis.wavelenMax);
    Put(gain, basis.gain);
    Put(criteria, basis.criteria);
    Put(signalMin, basis.signalMin);
    Put(spare, basis.spare);
    Put(noiseMax, basis.noiseMax);
    Put(savitskyMethod, basis.savitskyMethod);
    Put(convNumPts, basis.convNumPts);
    return basis.targetCount;
}

PLAT_EXPORT int REXID_GetBasisTarget(int index, float* trace, char* name, char* fileName) {
    const Basis& basis = TheLibrary().live;
    if (index >= 0 && index < basis.targetCount) {
        const BasisTarget& target = basis.targets[index];
        if (trace) std::copy(target.data.begin(), target.data.begin() + basis.pointCount, trace);
        if (name) CopyText(target.name, name);
        if (fileName) CopyText(target.fileName, fileName);
    }
    return basis.targetCount;
}
