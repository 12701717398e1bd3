#include "vrn32/SetupFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Compensation.h"
#include "WavelengthCalibration.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"
#include "vrn32/Vrn32SetupKeys.h"

namespace vrn32 {

namespace {

// What a refused file must not leave behind: every key's field and the values the read derives.
UnitFieldSnapshot SnapshotSetupFields(UnitState& u) {
    UnitFieldSnapshot snapshot;
    SaveSetupKeyFields(snapshot, u, Vrn32SetupKeys());
    snapshot.SaveDerivedFields(u);
    return snapshot;
}

// The keys of one pass of the read, in the order the file stores them: those read with the board values
// first, the rest, or those read after the loaded setup was applied.
void ReadFileKeys(UnitState& u, IniReads& reads, const char* path, uint16_t phase) {
    for (const SetupKey* k : SetupFileOrder(Vrn32SetupKeys())) {
        if (k->flags & (kFileWriteOnly | kQuiet | kQuietOwnSectionOnly)) continue;
        if ((k->flags & (kFileReadFirst | kFileReadLast)) != phase) continue;
        ReadSetupKey(u, reads, path, *k);
        if (std::strcmp(k->key, "tsBeta") == 0) u.tsBetaStored = u.tsBeta;
        if (std::strcmp(k->key, "LightSwitchEnabled") == 0) u.LightSwitchDisabled = !u.LightSwitchEnabled;
    }
}

}  // namespace

// Count of coefficients up to the last one that is not 0, and the equation kind of the set.
void DeriveCoefficientSet(const std::array<double, 22>& c, const char* eqn, int32_t& count, int32_t& mode) {
    count = 0;
    for (int i = 21; i >= 0; --i) {
        if (c[size_t(i)] != 0.0) {
            count = i + 1;
            break;
        }
    }
    if (!*eqn) {
        mode = -1;
    } else if (std::strstr(eqn, "Fourier")) {
        mode = 1;
    } else if (std::strstr(eqn, "Polynomial")) {
        mode = 0;
    } else {
        mode = 2;
    }
}

int ReadSetupFile(UnitState& u, const char* path, const BoardLink& board) {
    if (!path || !u.Arrays.WavelengthTable) return 0;
    SetText(u.DefaultsPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "default", "s$$").c_str());
    const plat::PathParts parts = plat::SplitPath(path);
    if (!plat::FileExists(path)) return 0;

    UnitFieldSnapshot before = SnapshotSetupFields(u);
    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    IniReads reads{0, u.DefaultsPath.data()};
    GetStringFromINI(reads, path, "Document", "Title", u.Title.data());
    u.PageFileName[0] = '\0';
    char page[kIniValueChars + 1] = "";
    GetStringFromINI(reads, path, "Page", "Page0", page);
    const plat::PathParts pageParts = plat::SplitPath(page);
    if (!pageParts.fname.empty()) {
        // The page document is looked for beside the setup file, wherever it was saved.
        SetText(u.PageFileName,
                plat::MakePath(parts.drive, parts.dir, pageParts.fname, pageParts.ext).c_str());
    }
    if (reads.stop) return 0;

    ReadFileKeys(u, reads, path, kFileReadFirst);
    SetText(u.AddressText, plat::CrtFormat("%x", unsigned(u.BoardBase)).c_str());
    RefreshBoardTexts(u);

    ReadFileKeys(u, reads, path, 0);
    DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);

    const std::string boardName = ConfigureForDetectorType(u, board);
    ReadQuietSetupKeys(u, reads, path, Vrn32SetupKeys(), boardName);
    if (u.DualBeamMode == 0) {
        u.NumPtsUsed = u.NumPtsLive;
        u.ShowRefTrace = 0;
    }
    if (!SetupCountsFit(u)) {
        before.Restore();
        return 0;
    }

    LoadSetupCompanionFiles(u, parts);
    DeriveSetupFileArrays(u);
    ApplyLoadedSetup(u, board);
    ReadFileKeys(u, reads, path, kFileReadLast);
    // The Y-mode factors with the board's integration counter: the reference-time correction needs it.
    ComputeOffsetCompensation(u, board.integrationCounter);
    if (reads.stop) return 0;
    // From now on VRN_ShowMessages(0) silences the capture prompts.
    u.SetupLoaded = 1;
    return 1;
}

void WriteSetupFile(UnitState& u, const char* path) {
    if (!path) return;
    const plat::PathParts parts = plat::SplitPath(path);
    // A save that stops half way leaves the old file whole.
    WriteThroughTemporaryCopy(path, [&](const char* to) {
        WriteToIniFile(to, "Document", "Title", u.Title.data());

        SetText(u.AddressText, std::to_string(u.BoardBase).c_str());
        WriteToIniFile(to, "Board", "Address", u.AddressText.data());
        RefreshBoardTexts(u);
        const auto order = SetupFileOrder(Vrn32SetupKeys());
        auto k = order.begin();
        for (; k != order.end() && std::strcmp((*k)->section, "Board") == 0; ++k) WriteSetupKey(u, to, **k);

        const std::string defaultPage = plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "Default0", "r$$");
        const std::string slot0 = u.PageFileName[0] ? NameAndExtension(u.PageFileName.data()) : std::string();
        if (u.CurrentDocument != 0) WriteToIniFile(to, "Page", "Page1", slot0.c_str());
        // Only page slot 0 carries a name; another current page has none to store.
        const bool named = u.CurrentDocument == 0 && !slot0.empty();
        WriteToIniFile(to, "Page", "Page0", named ? slot0.c_str() : defaultPage.c_str());

        WriteToIniFile(to, "Setup", "Computername", u.RunComputerName.c_str());
        WriteToIniFile(to, "Setup", "Username", u.RunUserName.c_str());
        WriteToIniFile(to, "Setup", "DllPathname", u.RunModulePath.c_str());
        WriteToIniFile(to, "Setup", "DllVersion", u.RunFileVersion.c_str());
        WriteToIniFile(to, "Setup", "Date", SetupDateText().c_str());

        bool companions = false;
        for (; k != order.end(); ++k) {
            // The companion files go between the coefficient sets and the keys read after the arrays.
            if (!companions && ((*k)->flags & kFileReadLast)) {
                SaveSetupCompanionFiles(u, parts);
                companions = true;
            }
            WriteSetupKey(u, to, **k);
        }
    });
}

}  // namespace vrn32
