#include "BasisFile.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "IniFile.h"
#include "TraceFile.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"

namespace rexid {

namespace {

constexpr char kBasisSection[] = "Basis";

std::string TargetSection(int index) { return "Target" + std::to_string(index); }

// A target's trace file lives beside the basis file, whatever folder it was added from.
std::string BesideBasis(const std::string& basisFile, const std::string& targetFile) {
    plat::PathParts basis = plat::SplitPath(basisFile);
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
    const plat::PathParts place = plat::SplitPath(basisFile);
    const plat::PathParts name = plat::SplitPath(targetFile);
    for (int k = 1;; ++k) {
        const std::string candidate =
            plat::MakePath(place.drive, place.dir, name.fname + "_" + std::to_string(k), name.ext);
        if (!plat::FileExists(candidate) && !AmongFiles(candidate, taken) && !TakenFrom(basis, -1, candidate))
            return candidate;
    }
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
    for (int i = 0; i < kMaxTargets; ++i) {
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
        if (!AddTarget(basis, traceFile, name)) {
            failed = true;
            break;
        }
    }

    basis.bestIndex = -1;
    if (failed) {
        plat::MessageBox("Basis Error", "Basis Error", plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    // Answering No to a missing entry stops the load; the zeros read after it are no basis to use.
    return !ini.Stopped();
}

int SaveBasisFile(const std::string& basisFile, Basis& basis) {
    WriteToIniFile(kBasisSection, "Title", basis.title, basisFile);
    WriteToIniFile(kBasisSection, "WavelenMin", basis.wavelenMin, basisFile);
    WriteToIniFile(kBasisSection, "WavelenMax", basis.wavelenMax, basisFile);
    WriteToIniFile(kBasisSection, "Gain", basis.gain, basisFile);
    WriteToIniFile(kBasisSection, "Criteria", basis.criteria, basisFile);
    WriteToIniFile(kBasisSection, "SignalMin", basis.signalMin, basisFile);
    WriteToIniFile(kBasisSection, "NoiseMax", basis.noiseMax, basisFile);
    WriteToIniFile(kBasisSection, "SavitskyMethod", basis.savitskyMethod, basisFile);
    WriteToIniFile(kBasisSection, "convNumPts", basis.convNumPts, basisFile);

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
        const bool renamed = !inPlace && (AmongFiles(traceFile, taken) || TakenFrom(basis, i, traceFile));
        if (renamed) traceFile = FreeNameBeside(basisFile, target.fileName, basis, taken);
        WriteToIniFile(section, "Filename", renamed || inPlace ? traceFile : target.fileName, basisFile);
        WriteToIniFile(section, "Name", target.name, basisFile);
        taken.push_back(traceFile);
        if (inPlace) {
            target.fileName = traceFile;
            continue;
        }
        if (!renamed && plat::FileExists(traceFile) &&
            plat::MessageBox("Replace existing file " + traceFile + "?", "Replace File", plat::MB_YESNO) ==
                plat::IDNO) {
            continue;
        }
        // From now on the target is the basis's own file, as a load of this basis would give it.
        if (WriteTraceFile(traceFile, basis.axis.data(), target.data.data(), basis.pointCount) && renamed)
            target.fileName = traceFile;
    }
    // A deleted target must not come back from the sections an earlier, longer basis left in the file.
    for (int i = basis.targetCount; i < kMaxTargets; ++i) {
        plat::WritePrivateProfileString(TargetSection(i).c_str(), nullptr, nullptr, basisFile.c_str());
    }
    return basis.targetCount;
}

}  // namespace rexid
