/*
 * Keeps the single analysis profile of a loaded copy, replaced whole by the setter and read by
 * reference.
 */
#include "AnalysisProfile.h"

namespace vrn32 {

namespace {

AnalysisProfile& Current() {
    static AnalysisProfile profile = kDriverAnalysis;
    return profile;
}

}  // namespace

const AnalysisProfile& LibraryAnalysis() {
    return Current();
}

void SetLibraryAnalysis(const AnalysisProfile& profile) {
    Current() = profile;
}

}  // namespace vrn32
