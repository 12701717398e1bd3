/*
 * Turns the sheet's pages into Source and View sections in a single pass, gathers them in memory
 * and writes the file only at the end. A page that ends up in no view is skipped and uses no
 * source number, so the numbers run without gaps. Shared views get their number when their first
 * member arrives, which places them among the pages' own views in page order.
 */
#include "CreateConfiguration.h"

#include <algorithm>

#include "ConfigurationFile.h"
#include "DeviceRegistry.h"

namespace {

struct SharedView {
    int grCode;
    bool exists;
    int section = -1;  // view index once its first member wrote it
    int members = 0;
};

std::string Indexed(const char* name, int index) {
    return name + std::to_string(index);
}

}  // namespace

std::optional<std::string> WriteCreatedConfiguration(const std::string& path, const DeviceRegistry& registry,
                                                     const std::vector<DevicePageChoice>& pages) {
    auto flagged = [&](int DevicePageChoice::*flag) {
        return std::count_if(pages.begin(), pages.end(),
                             [&](const DevicePageChoice& p) { return p.*flag != 0; });
    };
    // A shared view exists only when more than one page asks for it.
    SharedView superimposed{3, flagged(&DevicePageChoice::superimpose) > 1};
    SharedView combined{2, flagged(&DevicePageChoice::combine) > 1};

    ConfigurationText file;
    // The program's section heads the file; its counts are known at the end.
    file.SetInt("Lumo32", "nSources", 0);
    file.SetInt("Lumo32", "nViews", 0);
    int k = 0;  // next source
    int v = 0;  // next view
    for (const DevicePageChoice& page : pages) {
        const bool anyFlag = page.dedicated || page.superimpose || page.combine;
        // A page with no flag set still gets its own view if it names a setup file. A page that
        // alone asks to share gets none from that flag, and is skipped unless it is also
        // dedicated.
        const bool ownView = page.dedicated || (!anyFlag && !page.setupFile.empty());
        const bool inSuperimposed = page.superimpose && superimposed.exists;
        const bool inCombined = page.combine && combined.exists;
        if (!ownView && !inSuperimposed && !inCombined) continue;

        if (ownView) {
            std::string section = Indexed("View", v++);
            file.SetInt(section, "GrCode", 1);
            file.SetInt(section, "ndxSource0", k);
        }
        // One source may appear in several views, so k must not advance until all of them have
        // recorded it. Example: page 0 is dedicated and superimposed, page 1 only superimposed.
        // View0 shows source 0, View1 lists sources 0 and 1, and both counts end at 2.
        for (SharedView* shared : {&superimposed, &combined}) {
            if (!(shared == &superimposed ? inSuperimposed : inCombined)) continue;
            if (shared->section < 0) {
                shared->section = v++;
                file.SetInt(Indexed("View", shared->section), "GrCode", shared->grCode);
            }
            std::string section = Indexed("View", shared->section);
            const int m = shared->members++;
            file.SetInt(section, Indexed("ndxSource", m), k);
            // Set again for each member, so the last one leaves the full count.
            file.SetInt(section, "SourceListSize", m + 1);
            if (shared->grCode == 2) {
                file.SetFloat(section, Indexed("WavelenStart", m), page.wavelenBegin);
                file.SetFloat(section, Indexed("WavelenStop", m), page.wavelenEnd);
            }
        }
        std::string source = Indexed("Source", k++);
        file.SetFileName(source, "SetupFilename", page.setupFile);
        file.SetInt(source, "DeviceNum", page.device);
        // The range test keeps a page's device number from indexing past the registry's table;
        // such a source gets address 0.
        const plat::DWORD address =
            page.device >= 0 && page.device < kMaxDevices ? registry.Devices[page.device].BaseAddress : 0;
        file.SetInt(source, "Addr", static_cast<int>(address));
        file.SetInt(source, "FlashFileNum", -1);
    }
    file.SetInt("Lumo32", "nSources", k);
    file.SetInt("Lumo32", "nViews", v);
    return WriteConfigurationText(path, file);
}
