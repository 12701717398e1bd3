#include "ConfigurationCheck.h"

#include "IniReaders.h"
#include "plat/Prompt.h"

namespace {

bool CountsFit(const std::string& path) {
    int found = 0;
    int sources = ReadConfigInt(found, path, "LUMO32", "nSources", 1);
    if (sources <= 0 || sources > kMaxSources) return false;
    for (int i = 0; i < sources; ++i) {
        int device = ReadConfigInt(found, path, "Source" + std::to_string(i), "DeviceNum", 0);
        if (device < 0 || device >= kMaxSources) return false;
    }
    int views = ReadConfigInt(found, path, "LUMO32", "nViews", 1);
    if (views <= 0 || views > kMaxViews) return false;
    for (int v = 0; v < views; ++v) {
        std::string section = "View" + std::to_string(v);
        int listSize = ReadConfigInt(found, path, section, "SourceListSize", 1);
        if (listSize < 0 || listSize > kMaxSources) return false;
        for (int m = 0; m < listSize; ++m) {
            int source = ReadConfigInt(found, path, section, "ndxSource" + std::to_string(m), 0);
            if (source < 0 || source >= sources) return false;
        }
    }
    return true;
}

}  // namespace

bool CheckConfigurationCounts(const std::string& path) {
    if (CountsFit(path)) return true;
    plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
    return false;
}
