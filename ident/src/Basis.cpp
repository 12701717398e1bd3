/*
 * Maintains the target list of a basis: appending a trace read from disk, removing one, and
 * emptying the list. Targets fill the slots below targetCount without gaps, and slots past it are
 * cleared before reuse. The first target added to an empty list fixes the axis and point count
 * that later ones are checked against.
 */
#include "Basis.h"

#include <algorithm>
#include <cmath>

#include "TraceFile.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace rexid {

std::string BoundedText(const std::string& text) { return text.substr(0, kTextSize - 1); }

namespace {

void ClearTarget(BasisTarget& target) {
    target.gain = 0.0f;
    target.error = 0.0f;
    target.ratio = 0.0f;
    // Zeroes the samples but keeps the vector's length, which the copy in AddTarget writes into
    // without resizing.
    std::fill(target.data.begin(), target.data.end(), 0.0f);
    target.fileName.clear();
    target.sourceFile.clear();
    target.name.clear();
    target.usersFile = false;
}

}  // namespace

bool AddTarget(Basis& basis, const std::string& traceFile, const std::string& name, bool usersFile,
               std::string* why) {
    const auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (basis.targetCount >= kMaxTargets)
        return refuse(plat::CrtFormat("The basis holds %d targets, the most it can.", kMaxTargets));
    if (traceFile.size() >= kTextSize) return refuse(traceFile + ": the path is too long for the basis");
    std::string unread;
    std::optional<TraceData> trace = ReadTraceFile(traceFile, &unread);
    if (!trace) return refuse(unread);
    const std::string file = plat::ResolvePath(traceFile);
    if (trace->y.empty()) return refuse(file + " holds no point");
    const int count = static_cast<int>(trace->y.size());
    if (basis.targetCount == 0) {
        basis.pointCount = count;
        std::copy(trace->x.begin(), trace->x.end(), basis.axis.begin());
    } else if (count != basis.pointCount) {
        return refuse(plat::CrtFormat("%s holds %d points; the targets of the basis have %d.", file.c_str(),
                                      count, basis.pointCount));
    } else {
        // The targets share one axis: a trace on another one would be matched against the basis's
        // wavelengths.
        for (int j = 0; j < count; ++j) {
            const float a = trace->x[j], b = basis.axis[j];
            // The tolerance is relative: at 500 it is about 0.0005, so 500.001 is refused. Two
            // zeros pass, since 0 > 0 is false.
            if (std::fabs(a - b) > 1e-6f * std::max(std::fabs(a), std::fabs(b)))
                return refuse(
                    plat::CrtFormat("%s stands on another axis than the basis: its point %d is at %.7g, "
                                    "the basis's at %.7g.",
                                    file.c_str(), j + 1, static_cast<double>(a), static_cast<double>(b)));
        }
    }
    // Every refusal has returned by here, so a failed add leaves the basis as it was.
    BasisTarget& target = basis.targets[basis.targetCount];
    ClearTarget(target);
    std::copy(trace->y.begin(), trace->y.end(), target.data.begin());
    target.fileName = traceFile;
    target.sourceFile = traceFile;
    target.name = BoundedText(name);
    target.usersFile = usersFile;
    ++basis.targetCount;
    basis.bestIndex = -1;
    return true;
}

bool DeleteTarget(Basis& basis, int index) {
    if (index < 0 || index >= basis.targetCount) return false;
    ClearTarget(basis.targets[index]);
    // With four targets and index 1, the order becomes 0, 2, 3, 1: the cleared slot lands last and
    // drops out when the count falls to 3.
    std::rotate(basis.targets.begin() + index, basis.targets.begin() + index + 1,
                basis.targets.begin() + basis.targetCount);
    --basis.targetCount;
    basis.bestIndex = -1;
    return true;
}

void ClearTargets(Basis& basis) {
    for (BasisTarget& target : basis.targets) ClearTarget(target);
    // The axis and pointCount keep their old values until the next first target overwrites them.
    basis.targetCount = 0;
    basis.bestIndex = -1;
}

}  // namespace rexid
