#include "CreateConfiguration.h"

#include <algorithm>

#include "DeviceRegistry.h"
#include "IniReaders.h"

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

void WriteCreatedConfiguration(const std::string& path, const DeviceRegistry& registry,
                               const std::vector<DevicePageChoice>& pages) {
    auto flagged = [&](int DevicePageChoice::*flag) {
        return std::count_if(pages.begin(), pages.end(),
                             [&](const DevicePageChoice& p) { return p.*flag != 0; });
    };
    // A shared view exists only when more than one page asks for it.
    SharedView superimposed{3, flagged(&DevicePageChoice::superimpose) > 1};
    SharedView combined{2, flagged(&DevicePageChoice::combine) > 1};

    int k = 0;  // next source
    int v = 0;  // next view
    for (const DevicePageChoice& page : pages) {
        const bool anyFlag = page.dedicated || page.superimpose || page.combine;
        const bool ownView = page.dedicated || (!anyFlag && !page.setupFile.empty());
        const bool inSuperimposed = page.superimpose && superimposed.exists;
        const bool inCombined = page.combine && combined.exists;
        if (!ownView && !inSuperimposed && !inCombined) continue;

        if (ownView) {
            std::string section = Indexed("View", v++);
            lumo32ini::WriteConfigInt(path, section, "GrCode", 1);
            lumo32ini::WriteConfigInt(path, section, "ndxSource0", k);
        }
        for (SharedView* shared : {&superimposed, &combined}) {
            if (!(shared == &superimposed ? inSuperimposed : inCombined)) continue;
            if (shared->section < 0) {
                shared->section = v++;
                lumo32ini::WriteConfigInt(path, Indexed("View", shared->section), "GrCode", shared->grCode);
            }
            std::string section = Indexed("View", shared->section);
            const int m = shared->members++;
            lumo32ini::WriteConfigInt(path, section, Indexed("ndxSource", m), k);
            lumo32ini::WriteConfigInt(path, section, "SourceListSize", m + 1);
            if (shared->grCode == 2) {
                lumo32ini::WriteConfigDouble(path, section, Indexed("WavelenStart", m), page.wavelenBegin);
                lumo32ini::WriteConfigDouble(path, section, Indexed("WavelenStop", m), page.wavelenEnd);
            }
        }
        std::string source = Indexed("Source", k++);
        lumo32ini::WriteConfigString(path, source, "SetupFilename", page.setupFile);
        lumo32ini::WriteConfigInt(path, source, "DeviceNum", page.device);
        const plat::DWORD address =
            page.device >= 0 && page.device < kMaxDevices ? registry.Devices[page.device].BaseAddress : 0;
        lumo32ini::WriteConfigInt(path, source, "Addr", static_cast<int>(address));
        lumo32ini::WriteConfigInt(path, source, "FlashFileNum", -1);
    }
    lumo32ini::WriteConfigInt(path, "Lumo32", "nSources", k);
    lumo32ini::WriteConfigInt(path, "Lumo32", "nViews", v);
}
