#include "Basis.h"

#include <algorithm>

#include "TraceFile.h"

namespace rexid {

std::string BoundedText(const std::string& text) { return text.substr(0, kTextSize - 1); }

namespace {

void ClearTarget(BasisTarget& target) {
    target.gain = 0.0f;
    target.error = 0.0f;
    target.ratio = 0.0f;
    std::fill(target.data.begin(), target.data.end(), 0.0f);
    target.fileName.clear();
    target.sourceFile.clear();
    target.name.clear();
    target.usersFile = false;
}

}  // namespace

bool AddTarget(Basis& basis, const std::string& traceFile, const std::string& name, bool usersFile) {
    if (basis.targetCount >= kMaxTargets || traceFile.size() >= kTextSize) return false;
    std::optional<TraceData> trace = ReadTraceFile(traceFile);
    if (!trace || trace->y.empty()) return false;
    const int count = static_cast<int>(trace->y.size());
    if (basis.targetCount == 0) {
        basis.pointCount = count;
        std::copy(trace->x.begin(), trace->x.end(), basis.axis.begin());
    } else if (count != basis.pointCount) {
        return false;
    }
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
    std::rotate(basis.targets.begin() + index, basis.targets.begin() + index + 1,
                basis.targets.begin() + basis.targetCount);
    --basis.targetCount;
    basis.bestIndex = -1;
    return true;
}

void ClearTargets(Basis& basis) {
    for (BasisTarget& target : basis.targets) ClearTarget(target);
    basis.targetCount = 0;
    basis.bestIndex = -1;
}

}  // namespace rexid
