/*
 * Saves finished results as a series of numbered files, up to a fixed limit. The work is split in
 * two: MakeAutoSaveFile picks the name and builds the text from the unit's state, and
 * WriteAutoSaveFile puts the result on disk without touching that state. TakeAutoSave decides
 * whether a save is due and AutoSaveStep runs the whole chain, while AutoSaveTick skips the timing
 * checks. Whoever calls WriteAutoSaveFile must call StopAutoSave when it returns false.
 */
#include "vrn32/AutoSave.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "vrn32/DataFile.h"

namespace vrn32 {

namespace {

constexpr uint32_t kMsPerSecond = 1000;

// Drive, folder and name of the base name with the counter as extension.
std::string NumberedName(const char* baseName, int counter) {
    // An extension in the base name is replaced: run.dat with counter 7 becomes run.007.
    const plat::PathParts parts = plat::SplitPath(baseName);
    return plat::MakePath(parts.drive, parts.dir, parts.fname, plat::CrtFormat("%03i", counter));
}

}  // namespace

std::optional<MadeFile> MakeAutoSaveFile(UnitState& u, int trace, const char* baseName, char* nameOut) {
    const char* base = baseName ? baseName : "";
    // Case is ignored, so a base name that differs only in case carries on the numbering. Any
    // other name starts again at 0.
    if (strcasecmp(base, u.AutoSaveBaseName.data()) != 0) {
        u.AutoSaveCounter = 0;
        SetText(u.AutoSaveBaseName, base);
    }
    // A series never writes over a file that is there (an earlier run's, above all): taken names are passed.
    std::string name = NumberedName(base, u.AutoSaveCounter);
    // With 000 and 001 already on disk, the loop leaves the counter at 2. At the limit the reason
    // is returned in the MadeFile, so WriteAutoSaveFile can report it like a failed write.
    while (plat::FileExists(name)) {
        if (++u.AutoSaveCounter >= kAutoSaveFileLimit) {
            StopAutoSave(u);
            const std::string first = NumberedName(base, 0), last = NumberedName(base, kAutoSaveFileLimit - 1);
            return MadeFile{base, "",
                            plat::CrtFormat("every name from %s to %s is taken by an earlier file",
                                            plat::ResolvePath(first).c_str(), plat::ResolvePath(last).c_str())};
        }
        name = NumberedName(base, u.AutoSaveCounter);
    }
    if (nameOut) {
        // All 256 characters are copied, not just the name, so nameOut must have room for 256.
        std::array<char, 256> out{};
        SetText(out, name.c_str());
        std::copy(out.begin(), out.end(), nameOut);
    }

    std::optional<std::string> contents;
    if (!u.CompressFlag || u.FSkipFactor == 0) {
        const std::string comment = plat::CrtFormat("Save Interval %g sec", double(u.SaveFileIntvl));
        contents = DataFileText(u, name.c_str(), trace, u.AutoInstHdr, u.AutoColorHdr, u.AutoPeakHdr,
                                u.AutoTraceData, comment.c_str());
    } else {
        // Compressed data: every FSkipFactor-th point of the trace from FFirstPoint on.
        const int points = (u.FLastPoint - u.FFirstPoint + 1) / u.FSkipFactor;
        const DocumentRecord* d = u.Documents[size_t(std::clamp(u.CurrentDocument, 0, 7))].get();
        const TraceData* t =
            d && trace >= 0 && trace < kTracesPerDocument ? &d->Traces[size_t(trace)] : nullptr;
        // For points 100 to 199 and a skip factor of 10, points is 10 and indexes 100, 110 and so
        // on to 190 are taken. A trace that ends sooner gives fewer rows.
        if (points > 0 && t && t->x && t->y) {
            std::vector<float> x, y;
            const int available = std::clamp<int>(t->Points, 0, kMaxDataAtLoad);
            for (int64_t i = u.FFirstPoint; int(x.size()) < points && i >= 0 && i < available;
                 i += u.FSkipFactor) {
                x.push_back(t->x[i]);
                y.push_back(t->y[i]);
            }
            contents = XYColumnsText(x.data(), y.data(), int(x.size()), true);
        }
    }

    // The number is used up even when there was no trace to write. After the last number auto-save
    // stops, but the file just made is still returned for writing.
    if (++u.AutoSaveCounter >= kAutoSaveFileLimit) StopAutoSave(u);
    if (!contents) return std::nullopt;
    return MadeFile{name, std::move(*contents), ""};
}

void AutoSaveTick(UnitState& u, int trace, const char* baseName, char* nameOut) {
    if (!WriteAutoSaveFile(MakeAutoSaveFile(u, trace, baseName, nameOut))) StopAutoSave(u);
}

// Returns 1 when a save was due, even if file stays empty for lack of a trace, and 0 when nothing
// was due.
int TakeAutoSave(UnitState& u, std::optional<MadeFile>& file) {
    file.reset();
    if (!u.AutoSaveFlag || u.BgRequest || u.RefRequest) return 0;
    const bool complete = !u.AverageFlag || u.AvgSamples < u.AvgN;
    if (!complete) return 0;
    const uint32_t now = plat::GetTickCount();
    if (!u.AutoSaveStarted) {
        // The run's first save also starts the interval, or the next result would be saved at once.
        u.AutoSaveStarted = 1;
        u.LastSaveTick = now;
    } else if (u.SaveFileIntvl != 0) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
        // is 512 ms. An interval of 0 skips this test, so no result is held back.
        if (now - u.LastSaveTick < uint32_t(u.SaveFileIntvl) * kMsPerSecond) return 0;
        u.LastSaveTick = now;
    }
    file = MakeAutoSaveFile(u, 0, u.SaveFileBegin.data(), nullptr);
    return 1;
}

int AutoSaveStep(UnitState& u) {
    std::optional<MadeFile> file;
    if (!TakeAutoSave(u, file)) return 0;
    if (WriteAutoSaveFile(file)) return 1;
    StopAutoSave(u);
    return 0;
}

bool WriteAutoSaveFile(const std::optional<MadeFile>& file) {
    // Having nothing to write counts as success, so a missing trace does not switch auto-save off.
    if (!file) return true;
    plat::SavePlan plan("AutoSaveTick");
    if (file->refused.empty()) {
        plan.Add(plat::ResolvePath(file->name), file->contents);
    } else {
        plan.Refuse(plat::ResolvePath(file->name), file->refused);
    }
    if (plan.WriteQuietly()) return true;
    // Said once: the caller switches auto-save off rather than drop every result without a word.
    plat::MessageBox(plan.FailureText() + "\r\nAuto-save is switched off.", "AutoSaveTick",
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

// The counter and base name are kept, so a restart with the same base continues the series.
// Clearing AutoSaveStarted lets the next run's first result be saved without waiting.
void StopAutoSave(UnitState& u) {
    u.AutoSaveFlag = 0;
    u.AutoSaveStarted = 0;
}

}  // namespace vrn32
