/*
 * Reads a setup file into the unit and writes the unit out as one, both driven by a table of keys.
 * A read takes a snapshot of the fields, reads the keys in phases, checks the counts and loads the
 * companion files before it derives the arrays and applies the setup, so a refusal before that
 * point can put the fields back. A write collects the setup file and its companions in one save
 * plan and stores them together as its last step.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "Compensation.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/SavePlan.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"

namespace vrn32 {

namespace {

// Reads the rows of one phase, in the file's read order. The two phase bits must equal phase
// exactly, so 0 selects the rows with neither bit. Quiet rows are left to ReadQuietSetupKeys,
// which runs once the detector type is known.
void ReadRows(UnitState& u, IniReads& reads, const char* path, SetupKeyTable keys, uint16_t phase) {
    for (const SetupKey* k : SetupFileReadOrder(keys)) {
        if (k->flags & (kFileWriteOnly | kQuiet | kQuietOwnSectionOnly)) continue;
        if ((k->flags & (kFileReadFirst | kFileReadLast)) != phase) continue;
        ReadSetupKey(u, reads, path, *k);
        AfterSetupKeyRead(u, *k);
    }
}

}  // namespace

int ReadSetupFile(UnitState& u, const char* path, const BoardLink& board, SetupKeyTable keys,
                  const SetupFileLayout& layout) {
    if (!path || !u.Arrays.WavelengthTable) return 0;
    SetText(u.DefaultsPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "default", "s$$").c_str());
    const plat::PathParts parts = plat::SplitPath(path);
    if (!plat::FileExists(path)) return 0;
    // The file is examined before the first key is taken, so a damaged one is refused while the
    // unit's settings are still untouched.
    if (const auto fault = IniFileFault(path, {"Document", "Board", "Page", "Setup", "ReadOnly", "EvenCoeffs",
                                               "OddCoeffs"})) {
        ReportDamagedFile("ReadSetupFile", "Setup", path, *fault, "The setup file is not loaded.");
        return 0;
    }

    // Must stay ahead of the first assignment below, because Restore brings back what the fields
    // held at this point.
    UnitFieldSnapshot before;
    SaveSetupKeyFields(before, u, keys);
    before.SaveDerivedFields(u);
    // A negative boardBase in the layout means that the unit keeps its own base.
    if (layout.boardBase >= 0) u.BoardBase = uint16_t(layout.boardBase);
    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    IniReads reads{0, u.DefaultsPath.data()};
    GetStringFromINI(reads, path, "Document", "Title", u.Title.data());
    // Cleared first, so a setup without a page name does not keep the page of the one before.
    u.PageFileName[0] = '\0';
    char page[kIniValueChars + 1] = "";
    GetStringFromINI(reads, path, "Page", "Page0", page);
    const plat::PathParts pageParts = plat::SplitPath(page);
    if (!pageParts.fname.empty()) {
        // The page document is looked for beside the setup file, wherever it was saved.
        SetText(u.PageFileName,
                plat::MakePath(parts.drive, parts.dir, pageParts.fname, pageParts.ext).c_str());
    }
    // Without restoreOnStop, the fields changed so far keep their new values.
    if (reads.stop) {
        if (layout.restoreOnStop) before.Restore();
        return 0;
    }

    // The rows marked for the first phase go ahead of the unmarked ones. Those marked for the last
    // phase wait until the setup has been applied.
    ReadRows(u, reads, path, keys, kFileReadFirst);
    ReadRows(u, reads, path, keys, 0);
    // A file the user stopped reading (one of another library's format, say) leaves the unit as it was,
    // not with the keys after the stop zeroed.
    if (reads.stop && layout.restoreOnStop) {
        before.Restore();
        return 0;
    }
    // The address is shown in hexadecimal without a prefix: a base of 768 becomes "300".
    SetText(u.AddressText, plat::CrtFormat("%x", unsigned(u.BoardBase)).c_str());
    RefreshBoardTexts(u);
    DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);

    // Judged before ConfigureForDetectorType runs, since that call can lay out the segments anew
    // and the test is meant for those the file gave.
    const bool segmentsFit = SegmentsFit(u);
    ReadQuietSetupKeys(u, reads, path, keys, ConfigureForDetectorType(u, board));
    // With a single beam the used points are the live ones: 1024 used and 512 live become 512 and
    // 512. This comes before the count check, which refuses more live than used points.
    if (u.DualBeamMode == 0) {
        u.NumPtsUsed = u.NumPtsLive;
        u.ShowRefTrace = 0;
    }
    if (!segmentsFit || !SetupCountsFit(u)) {
        before.Restore();
        return 0;
    }
    // The companions are loaded only after the counts were accepted, and a failure here still
    // restores the fields.
    if (!LoadSetupCompanionFiles(u, parts)) {
        before.Restore();
        return 0;
    }
    DeriveSetupFileArrays(u);
    ApplyLoadedSetup(u, board, path);
    // These keys are read after ApplyLoadedSetup, so that applying the setup cannot replace their
    // values.
    ReadRows(u, reads, path, keys, kFileReadLast);
    ComputeOffsetCompensation(u, board.integrationCounter);
    // A stop this late reports failure and leaves SetupLoaded as it was.
    if (reads.stop) return 0;
    u.SetupLoaded = 1;
    return 1;
}

int WriteSetupFile(UnitState& u, const char* path, SetupKeyTable keys, const SetupFileLayout& layout) {
    if (!path || !*path) return 0;
    // The setup and its companion files land as one set or not at all; the companions go beside the file the
    // setup lands in (a link's target), where a load looks for them.
    plat::SavePlan plan("Save Setup");
    const plat::PathParts parts = plat::SplitPath(plat::SavePlan::LandsAt(plat::ResolvePath(path)));
    {
        // The edit and the save live in their own block, so both have ended before the companion
        // files are planned.
        plat::ProfileFileEdit edit(path);
        IniFileSave save;
        WriteToIniFile(path, "Document", "Title", u.Title.data());
        const auto order = SetupFileOrder(keys);
        auto k = order.begin();
        // The order has to begin with the Board rows. The iterator is kept, and the second loop
        // goes on from where this one stops, which puts the page and origin entries between them.
        for (; k != order.end() && std::strcmp((*k)->section, "Board") == 0; ++k) WriteSetupKey(u, path, **k);

        const std::string defaultPage = plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, layout.defaultPage, "r$$");
        // Only the name and extension are stored, because a load looks for the page beside the
        // setup file.
        const std::string slot0 = u.PageFileName[0] ? NameAndExtension(u.PageFileName.data()) : std::string();
        if (u.CurrentDocument != 0) WriteToIniFile(path, "Page", "Page1", slot0.c_str());
        const bool named = u.CurrentDocument == 0 && !slot0.empty();
        // Page0 names the current page only for document 0 with a name; for another document that
        // name went to Page1, and the default page stands here.
        WriteToIniFile(path, "Page", "Page0", named ? slot0.c_str() : defaultPage.c_str());

        WriteToIniFile(path, "Setup", "Computername", u.RunComputerName.c_str());
        WriteToIniFile(path, "Setup", "Username", u.RunUserName.c_str());
        WriteToIniFile(path, "Setup", "DllPathname", u.RunModulePath.c_str());
        WriteToIniFile(path, "Setup", "DllVersion", u.RunFileVersion.c_str());
        WriteToIniFile(path, "Setup", "Date", SetupDateText().c_str());
        for (; k != order.end(); ++k) WriteSetupKey(u, path, **k);
        // A file that could not be read was named by its first entry already.
        if (save.Failed()) return 0;
        edit.AddTo(plan);
    }
    PlanSetupCompanionFiles(u, parts, plan);
    if (layout.alsoWrite) layout.alsoWrite(plan, parts);
    return plan.Write() ? 1 : 0;
}

}  // namespace vrn32
