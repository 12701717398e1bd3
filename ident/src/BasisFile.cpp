#include "BasisFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "IniFile.h"
#include "TraceFile.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace rexid {

namespace {

constexpr char kBasisSection[] = "Basis";

std::string TargetSection(int index) { return "Target" + std::to_string(index); }

// The folder of the file a basis lands in, by the save plan's rule (a link's target): its trace files live
// there, so a save and a load through a link meet the same files.
plat::PathParts BasisPlace(const std::string& basisFile) {
    const std::string resolved = plat::ResolvePath(basisFile);
    const std::string lands = plat::SavePlan::LandsAt(resolved);
    return plat::SplitPath(lands == resolved ? basisFile : lands);
}

// A target's trace file lives beside the basis file, whatever folder it was added from.
std::string BesideBasis(const std::string& basisFile, const std::string& targetFile) {
    plat::PathParts basis = BasisPlace(basisFile);
    plat::PathParts target = plat::SplitPath(targetFile);
    return plat::MakePath(basis.drive, basis.dir, target.fname, target.ext);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(plat::ResolvePath(a), plat::ResolvePath(b), error);
}

// The same path once resolved, whether or not the file exists yet.
bool SamePath(const std::string& a, const std::string& b) {
    return plat::ResolvePath(a) == plat::ResolvePath(b) || SameFile(a, b);
}

bool AmongFiles(const std::string& file, const std::vector<std::string>& files) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return SamePath(file, f); });
}

// A target other than `except` holds its data in `file` or came from it: a file the user added a target from
// stays that target's, through every later save.
bool TakenFrom(const Basis& basis, int except, const std::string& file) {
    for (int j = 0; j < basis.targetCount; ++j) {
        const BasisTarget& target = basis.targets[j];
        if (j != except && (SameFile(file, target.fileName) || SameFile(file, target.sourceFile))) return true;
    }
    return false;
}

// "<name>_<k><ext>" beside the basis for the first k that names no file, no file of this save and no file a
// target was read from.
std::string FreeNameBeside(const std::string& basisFile, const std::string& targetFile, const Basis& basis,
                           const std::vector<std::string>& taken) {
    const plat::PathParts place = BasisPlace(basisFile);
    const plat::PathParts name = plat::SplitPath(targetFile);
    for (int k = 1;; ++k) {
        const std::string candidate =
            plat::MakePath(place.drive, place.dir, name.fname + "_" + std::to_string(k), name.ext);
        if (!plat::FileExists(candidate) && !AmongFiles(candidate, taken) && !TakenFrom(basis, -1, candidate))
            return candidate;
    }
}

// Whether the trace file holds the target's points, as a trace file writes them (seven digits).
bool HoldsTargetData(const std::string& file, const Basis& basis, const BasisTarget& target) {
    const std::optional<TraceData> trace = ReadTraceFile(file);
    if (!trace || static_cast<int>(trace->y.size()) != basis.pointCount) return false;
    const auto near = [](float a, float b) {
        return std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b));
    };
    for (int j = 0; j < basis.pointCount; ++j)
        if (!near(trace->x[j], basis.axis[j]) || !near(trace->y[j], target.data[j])) return false;
    return true;
}

// "<file>: <why>" for a file a save could not write.
std::string NotWritten(const plat::SavePlan::Unwritten& u) {
    return plat::ResolvePath(u.path) + ": " + (u.error ? std::strerror(u.error) : u.reason);
}

bool AmongFailures(const plat::SavePlan& plan, const std::string& file) {
    const auto& failed = plan.Failures();
    return std::any_of(failed.begin(), failed.end(),
                       [&](const plat::SavePlan::Unwritten& u) { return SamePath(u.path, file); });
}

// One message under `heading` naming each file of the save that could not be written, the basis first; and
// a file left holding the new content of a set that could not be put back.
void SayUnsaved(const std::string& heading, const plat::SavePlan& plan) {
    if (plan.Failures().empty()) return;
    plat::MessageBeep(plat::MB_ICONWARNING);
    std::string text = heading;
    for (const plat::SavePlan::Unwritten& u : plan.Failures()) text += "\r\n" + NotWritten(u);
    for (const plat::SavePlan::Unwritten& u : plan.NotPutBack())
        text +=
            "\r\n" + NotWritten(u) + " (it could not be put back as it was: it holds this save's content)";
    plat::MessageBox(text, "WriteToIniFile", plat::MB_OK | plat::MB_ICONWARNING | plat::MB_TASKMODAL);
}

}  // namespace

bool LoadBasisFile(const std::string& basisFile, Basis& basis, const std::string& fallbackFile) {
    if (!plat::FileExists(basisFile)) return false;
    IniReader ini(fallbackFile);
    ClearTargets(basis);

    basis.title = ini.GetStringFromINI(basisFile, kBasisSection, "Title");
    basis.wavelenMin = ini.GetFloatFromINI(basisFile, kBasisSection, "WavelenMin");
    basis.wavelenMax = ini.GetFloatFromINI(basisFile, kBasisSection, "WavelenMax");
    basis.gain = ini.GetIntFromINI(basisFile, kBasisSection, "Gain");
    basis.criteria = ini.GetIntFromINI(basisFile, kBasisSection, "Criteria");
    basis.signalMin = ini.GetFloatFromINI(basisFile, kBasisSection, "SignalMin");
    basis.noiseMax = ini.GetFloatFromINI(basisFile, kBasisSection, "NoiseMax");
    basis.savitskyMethod = ini.GetIntFromINI(basisFile, kBasisSection, "SavitskyMethod");
    basis.convNumPts = ini.GetIntFromINI(basisFile, kBasisSection, "convNumPts");

    bool failed = false;
    // A setting that holds no number would be taken as 0: the load says which, and stops.
    std::string why = ini.NotANumber();
    if (!why.empty()) failed = true;
    for (int i = 0; i < kMaxTargets && !failed; ++i) {
        const std::string section = TargetSection(i);
        plat::PathParts stored = plat::SplitPath(ini.GetStringFromINI(basisFile, section, "Filename"));
        const std::string bareName = stored.fname + stored.ext;
        if (bareName.empty()) break;
        const std::string traceFile = BesideBasis(basisFile, bareName);
        if (!plat::FileExists(traceFile)) {
            plat::MessageBox(bareName + " not found.", "Basis File Error", plat::MB_OK | plat::MB_ICONERROR);
            basis.bestIndex = -1;
            return false;
        }
        const std::string name = ini.GetStringFromINI(basisFile, section, "Name");
        if (!AddTarget(basis, traceFile, name, false, &why)) {
            failed = true;
            break;
        }
    }

    basis.bestIndex = -1;
    if (failed) {
        // Which target file, and why: the load names what it could not take.
        plat::MessageBox("Basis Error\r\n" + why, "Basis Error", plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    // Answering No to a missing entry stops the load; the zeros read after it are no basis to use.
    return !ini.Stopped();
}

int SaveBasisFile(const std::string& basisFile, Basis& basis) {
    // The basis and the trace files of its targets land as one set: all of them, or none and one message.
    // A basis the user protected is refused before anything is asked.
    plat::SavePlan plan("WriteToIniFile");
    const std::string basisPath = plat::ResolvePath(basisFile);
    if (plat::FileExists(basisPath)) {
        if (const auto refused = plat::SavePlan::MayNotBeWritten({basisPath}); !refused.empty()) {
            plan.Refuse(basisPath, refused.front().reason);
            SayUnsaved("Unable to save the basis.", plan);
            return basis.targetCount;
        }
    }
    // A basis and its trace files in a folder that takes no new file: a writable one among them is written
    // all the same, as the rule of the user's files has a writable file there written; a new one is named.
    plan.SkipNewFilesOfShutFolders();
    std::string failedEntry;
    // The trace files written with the basis, and the targets each becomes the basis's own file for.
    std::vector<std::pair<std::string, std::string>> traces;
    std::vector<std::pair<BasisTarget*, std::string>> renamedTargets;
    {
        // The basis file is written whole once every entry is in.
        plat::ProfileFileEdit edit(basisFile.c_str());
        const auto entry = [&](const std::string& section, const std::string& key, const auto& value) {
            if (!WriteToIniFile(section, key, value, basisFile) && failedEntry.empty())
                failedEntry = "Unable to save [" + section + "] (" + key + ") to INI file";
        };
        entry(kBasisSection, "Title", basis.title);
        entry(kBasisSection, "WavelenMin", basis.wavelenMin);
        entry(kBasisSection, "WavelenMax", basis.wavelenMax);
        entry(kBasisSection, "Gain", basis.gain);
        entry(kBasisSection, "Criteria", basis.criteria);
        entry(kBasisSection, "SignalMin", basis.signalMin);
        entry(kBasisSection, "NoiseMax", basis.noiseMax);
        entry(kBasisSection, "SavitskyMethod", basis.savitskyMethod);
        entry(kBasisSection, "convNumPts", basis.convNumPts);

        // The trace files beside the basis that hold a target's data once this save is done.
        std::vector<std::string> taken;
        for (int i = 0; i < basis.targetCount; ++i) {
            BasisTarget& target = basis.targets[i];
            const std::string section = TargetSection(i);
            // A basis saved beside the user's own trace file: the file already holds the target's data.
            const bool inPlace =
                target.usersFile && SameFile(BesideBasis(basisFile, target.sourceFile), target.sourceFile);
            std::string traceFile = inPlace ? target.sourceFile : BesideBasis(basisFile, target.fileName);
            // Two targets of one bare name would reload as one; and a file another target was taken from is
            // that target's data, whatever the answer to a question.
            bool renamed = !inPlace && (AmongFiles(traceFile, taken) || TakenFrom(basis, i, traceFile));
            if (renamed) traceFile = FreeNameBeside(basisFile, target.fileName, basis, taken);
            bool write = !inPlace;
            if (write && !renamed && plat::FileExists(traceFile) &&
                plat::MessageBox("Replace existing file " + traceFile + "?", "Replace File",
                                 plat::MB_YESNO) == plat::IDNO) {
                // The file is kept. The basis names it only when it holds the target's data; otherwise the
                // data goes to a name of its own, so that a load gives the target its own trace.
                write = !HoldsTargetData(traceFile, basis, target);
                if (write) {
                    traceFile = FreeNameBeside(basisFile, target.fileName, basis, taken);
                    renamed = true;
                }
            }
            entry(section, "Filename", renamed || inPlace ? traceFile : target.fileName);
            entry(section, "Name", target.name);
            taken.push_back(traceFile);
            if (inPlace) target.fileName = traceFile;
            if (!write) continue;
            traces.emplace_back(plat::ResolvePath(traceFile),
                                TraceFileText(basis.axis.data(), target.data.data(), basis.pointCount));
            if (renamed) renamedTargets.emplace_back(&target, traceFile);
        }
        // A deleted target must not come back from the sections an earlier, longer basis left in the file.
        for (int i = basis.targetCount; i < kMaxTargets; ++i) {
            plat::WritePrivateProfileString(TargetSection(i).c_str(), nullptr, nullptr, basisFile.c_str());
        }
        // Each trace file was asked about already: the plan replaces them.
        edit.AddTo(plan);
    }
    for (auto& [path, text] : traces) plan.Add(path, std::move(text));
    const bool written = plan.WriteQuietly();
    // From now on a renamed target is the basis's own file, as a load of this basis would give it. (A renamed
    // file is a new one beside the basis: in a folder that takes none it is among the files not written.)
    if (written)
        for (const auto& [target, traceFile] : renamedTargets) target->fileName = traceFile;
    SayUnsaved(
        failedEntry.empty() || !AmongFailures(plan, basisPath) ? "Unable to save the basis." : failedEntry,
        plan);
    return basis.targetCount;
}

}  // namespace rexid
