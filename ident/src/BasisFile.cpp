#include "BasisFile.h"

#include <filesystem>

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

int SaveBasisFile(const std::string& basisFile, const Basis& basis) {
    WriteToIniFile(kBasisSection, "Title", basis.title, basisFile);
    WriteToIniFile(kBasisSection, "WavelenMin", basis.wavelenMin, basisFile);
    WriteToIniFile(kBasisSection, "WavelenMax", basis.wavelenMax, basisFile);
    WriteToIniFile(kBasisSection, "Gain", basis.gain, basisFile);
    WriteToIniFile(kBasisSection, "Criteria", basis.criteria, basisFile);
    WriteToIniFile(kBasisSection, "SignalMin", basis.signalMin, basisFile);
    WriteToIniFile(kBasisSection, "NoiseMax", basis.noiseMax, basisFile);
    WriteToIniFile(kBasisSection, "SavitskyMethod", basis.savitskyMethod, basisFile);
    WriteToIniFile(kBasisSection, "convNumPts", basis.convNumPts, basisFile);

    for (int i = 0; i < basis.targetCount; ++i) {
        const BasisTarget& target = basis.targets[i];
        const std::string section = TargetSection(i);
        WriteToIniFile(section, "Filename", target.fileName, basisFile);
        WriteToIniFile(section, "Name", target.name, basisFile);
        const std::string traceFile = BesideBasis(basisFile, target.fileName);
        // A basis saved beside the user's own trace file: the file already holds the target's data.
        if (target.usersFile && SameFile(traceFile, target.fileName)) continue;
        if (plat::FileExists(traceFile) &&
            plat::MessageBox("Replace existing file " + traceFile + "?", "Replace File", plat::MB_YESNO) ==
                plat::IDNO) {
            continue;
        }
        WriteTraceFile(traceFile, basis.axis.data(), target.data.data(), basis.pointCount);
    }
    // A deleted target must not come back from the sections an earlier, longer basis left in the file.
    for (int i = basis.targetCount; i < kMaxTargets; ++i) {
        plat::WritePrivateProfileString(TargetSection(i).c_str(), nullptr, nullptr, basisFile.c_str());
    }
    return basis.targetCount;
}

}  // namespace rexid
