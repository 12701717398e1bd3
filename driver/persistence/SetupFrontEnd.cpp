#include "vrn32/SetupFrontEnd.h"

#include <strings.h>

#include <filesystem>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"

namespace vrn32 {

int FindFile(UnitState& unit, std::string& name, int showMessage) {
    if (!name.empty() && plat::FileExists(name)) return 1;
    const plat::PathParts parts = plat::SplitPath(name);
    if (!parts.fname.empty()) {
        const plat::PathParts current =
            plat::SplitPath(unit.SetupPath[0] ? unit.SetupPath.data() : unit.DefaultSetupPath.data());
        for (const std::string& candidate :
             {plat::MakePath(current.drive, current.dir, parts.fname, parts.ext),
              plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, parts.fname, parts.ext)}) {
            if (plat::FileExists(candidate)) {
                name = candidate;
                return 1;
            }
        }
        const std::string local = parts.fname + parts.ext;
        if (plat::FileExists(local)) {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(plat::ResolvePath(local), ec);
            name = ec ? local : full.string();
            return 1;
        }
    }
    if (showMessage)
        plat::MessageBox(plat::CrtFormat("File %s not found.", plat::ResolvePath(name).c_str()), "FindFile",
                         plat::MB_OK | plat::MB_TASKMODAL);
    return 0;
}

int LoadSetupFileFrontEnd(UnitState& unit, const char* given, const BoardLink& board, SetupKeyTable keys) {
    if (!given || !*given) return 0;
    std::string name = given;
    if (!FindFile(unit, name, 1)) return 0;
    // A setup that cannot be read as a file (no right to read it, a FIFO, a folder) is refused as a missing
    // one is: its keys would otherwise read as the defaults file's.
    if (!plat::OpenUserFile(plat::ResolvePath(name))) return 0;
    const int read = keys.empty() ? ReadSetupFile(unit, name.c_str(), board)
                                  : ReadSetupFile(unit, name.c_str(), board, keys);
    if (!read) return 0;

    if (board.setOffsetDac) board.setOffsetDac(unit, unit.OffsetVoltage);
    // The offset in DAC counts, as the data-file headers report it.
    unit.OffsetCounts = (unit.OffsetVoltage - unit.DA_INTCPT) * unit.DA_GAIN;

    unit.PageLoaded = 0;
    if (unit.PageFileName[0]) {
        const std::string page = unit.PageFileName.data();
        if (DefaultPageMissing(unit, page)) {
            unit.PageFileName[0] = '\0';
        } else {
            const int opened = board.openPage ? board.openPage(unit, page.c_str(), 0)
                                              : LoadPageDocument(unit, page.c_str(), 0);
            if (!opened) {
                unit.PageFileName[0] = '\0';
                return 0;
            }
            unit.PageLoaded = 1;
        }
    }

    // The default setup files are not saved over: their setups are saved under a new name in their folder.
    const plat::PathParts parts = plat::SplitPath(name);
    if (strcasecmp(parts.ext.c_str(), ".s$$") == 0) {
        SetText(unit.SetupPath, plat::MakePath(parts.drive, parts.dir, "UNTITLED", "STP").c_str());
    } else {
        SetText(unit.SetupPath, name.c_str());
    }
    unit.SetupChanged = 0;
    return 1;
}

bool DefaultPageMissing(UnitState& unit, const std::string& page) {
    const plat::PathParts parts = plat::SplitPath(page);
    if (strcasecmp(parts.fname.c_str(), "default0") != 0 || strcasecmp(parts.ext.c_str(), ".r$$") != 0) return false;
    std::string found = page;
    return !FindFile(unit, found, 0);
}

int LoadPageDocument(UnitState& unit, const char* name, int page) {
    if (page < 0 || !name || !*name) return 0;
    if (page >= int(unit.Documents.size()) || !unit.Documents[page]) return 0;
    std::string file = name;
    if (!FindFile(unit, file, 1))
        file = plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "Default0", "r$$");
    // Neither the page nor the unit's default page: the message above named it, nothing is read.
    if (!plat::FileExists(file)) return 0;
    if (!LoadDocumentFile(unit, file.c_str(), page)) return 0;
    // The page is taken without the traces it names.
    ResetDocumentTraces(unit, page);

    unit.CurrentDocument = page;
    if (page == 0) unit.PageFileName[0] = '\0';
    unit.SetupChanged = 1;
    unit.Documents[page]->Modified = 1;
    return 1;
}

}  // namespace vrn32
