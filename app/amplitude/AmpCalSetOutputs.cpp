#include "AmpCalSetOutputs.h"

#include <cstring>

#include "plat/FileReplacement.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

std::vector<std::string> AmpCalTableFiles(const std::string& base) {
    std::vector<std::string> files;
    for (const char* table : {".asc", ".evn", ".odd", ".lev"})
        files.push_back(plat::ResolvePath(base + table));
    return files;
}

std::string AmpCalCoeffLog(const std::string& base) {
    return plat::ResolvePath(base + "_coeff.log");
}

bool MayWriteAll(const std::vector<std::string>& files, const std::string& lead, const std::string& after,
                 const std::string& caption) {
    for (const std::string& file : files) {
        // Opened as its writer would open it, and given up: nothing is written.
        plat::FileReplacement probe;
        if (probe.Open(file)) continue;
        plat::MessageBox(lead + file + ": " + std::strerror(probe.Error()) + "." + after, caption,
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
