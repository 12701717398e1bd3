/*
 * Loads page documents into the unit and fills their traces from the files they list.
 * OpenNamedPage looks for the page and leaves the loading to OpenSetupDocument, which reads the
 * document, has OpenPageTraces go through its trace list and then makes it current. LoadSlotFile
 * does the work for one trace. Trace files are read and their messages shown without these
 * functions taking the device lock, which they hold for each change to the document; the record is
 * therefore looked up again after each gap.
 */
#include "TraceSlots.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "BoardState.h"
#include "HeadedTextReader.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/SetupFrontEnd.h"

namespace vrn32nt {

namespace {

// Null for an index out of range or an empty entry. The callers here hold the device lock while
// they use the record.
vrn32::DocumentRecord* PageDocument(vrn32::UnitState& unit, int document) {
    if (document < 0 || document >= int(unit.Documents.size())) return nullptr;
    return unit.Documents[size_t(document)].get();
}

}  // namespace

int LoadSlotFile(BoardState& board, vrn32::UnitState& unit, int document, int trace, const char* path) {
    if (!path || !*path || trace < 0 || trace >= vrn32::kTracesPerDocument) return 0;
    // MAX_DATA is a setting, so it is held to the size of the trace arrays: the copy further down
    // relies on it to stay inside them.
    const int capacity = std::clamp<int>(unit.MAX_DATA, 0, vrn32::kArrayElements);
    std::vector<float> x(static_cast<size_t>(capacity)), y(static_cast<size_t>(capacity));
    int stored = 0;
    long inFile = 0;
    // Read whole before the trace is touched: a file that does not read, or holds more points than the slot,
    // leaves the slot as it was (its first points under the slot's old count would be neither), and says so.
    std::string notRead;
    if (!vrn32::ReadHeaderedTextFile(x.data(), y.data(), path, &stored, capacity, &inFile, &notRead)) {
        // A missing file is told by the page's search for it.
        if (plat::FileExists(path))
            vrn32::ReportDamagedFile("OpenPage", "Trace", path, notRead, "The trace is left as it was.");
        return 0;
    }
    // A file of exactly the capacity still loads; with a capacity of 2048, one of 2049 points is
    // refused whole.
    if (inFile > capacity) {
        plat::MessageBox(
            plat::CrtFormat("Too many points.\nbuffer size = %i,\npoints read = %li\nThe trace file %s is "
                            "not loaded.",
                            int(unit.MAX_DATA), inFile, plat::ResolvePath(path).c_str()),
            "Error", plat::MB_TASKMODAL | plat::MB_ICONWARNING);
        return 0;
    }
    {
        std::lock_guard lock(board.ctx.lock);
        // Looked up only now, as the document may have been replaced or removed while the file was
        // read without the lock.
        vrn32::DocumentRecord* doc = PageDocument(unit, document);
        if (!doc || !doc->Traces[size_t(trace)].x || !doc->Traces[size_t(trace)].y) return 0;
        vrn32::TraceData& slot = doc->Traces[size_t(trace)];
        std::copy_n(x.data(), stored, slot.x.get());
        slot.Axis.Changed();
        std::copy_n(y.data(), stored, slot.y.get());
        slot.Points = stored;
        const plat::PathParts parts = plat::SplitPath(path);
        // Only the name and extension are listed, without the folder: "data/run1.dat" becomes
        // "run1.dat".
        vrn32::SetText(doc->Layout.TraceFiles[size_t(trace)], (parts.fname + parts.ext).c_str());
        doc->Modified = 1;
    }
    return 1;
}

void OpenPageTraces(BoardState& board, vrn32::UnitState& unit, int document) {
    // The names are copied out under the lock because the loads below run without it and rewrite
    // the layout's entries as they go.
    std::vector<std::string> listed(vrn32::kTracesPerDocument);
    {
        std::lock_guard lock(board.ctx.lock);
        vrn32::ResetDocumentTraces(unit, document);
        const vrn32::DocumentRecord* doc = PageDocument(unit, document);
        if (!doc) return;
        for (int t = 0; t < vrn32::kTracesPerDocument; ++t) listed[size_t(t)] = doc->Layout.TraceFiles[size_t(t)].data();
    }
    for (int t = 0; t < vrn32::kTracesPerDocument; ++t) {
        std::string file = listed[size_t(t)];
        if (file.empty() || !vrn32::FindFile(unit, file, 1)) continue;
        // The result is not looked at: a file that fails to load costs its own trace, and the
        // remaining ones are still read.
        LoadSlotFile(board, unit, document, t, file.c_str());
    }
}

int OpenSetupDocument(BoardState& board, vrn32::UnitState& unit, const char* path, int document, bool reset) {
    std::string file = path ? path : "";
    if (reset && !vrn32::FindFile(unit, file, 0))
        file = plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "default1", "r$$");
    {
        // The acquisition thread reads the layout and settings the page replaces.
        std::lock_guard lock(board.ctx.lock);
        // A page that does not load ends the call before CurrentDocument is changed, so the unit
        // does not switch to it.
        if (!vrn32::LoadDocumentFile(unit, file.c_str(), document)) return 0;
    }
    // Its traces' messages let the device lock go while they are up (the setup load holds the thread off).
    OpenPageTraces(board, unit, document);
    std::lock_guard lock(board.ctx.lock);
    vrn32::DocumentRecord* doc = PageDocument(unit, document);
    if (!doc) return 0;
    unit.CurrentDocument = document;
    if (reset) {
        // The unit's page file name follows document 0 alone; the title and the modified mark
        // below belong to whichever document was opened.
        if (document == 0)
            vrn32::SetText(unit.PageFileName,
                           plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "UNTITLED", "RAW").c_str());
        doc->Layout.Title.Str[0] = '\0';
        doc->Modified = 1;
    }
    return 1;
}

int OpenNamedPage(BoardState& board, vrn32::UnitState& unit, const char* path, int document) {
    std::string file = path ? path : "";
    const bool found = vrn32::FindFile(unit, file, 1);
    if (found && document == 0) {
        std::lock_guard lock(board.ctx.lock);
        vrn32::SetText(unit.PageFileName, file.c_str());
    }
    // The search result becomes the reset flag: a page that was found keeps its name and title, a
    // missing one takes the default page's route.
    return OpenSetupDocument(board, unit, file.c_str(), document, !found);
}

}  // namespace vrn32nt
