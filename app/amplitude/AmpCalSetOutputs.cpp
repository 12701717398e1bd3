/*
 * Names the files derived from a calibration set's base path and checks a list of files before a
 * command replaces them.
 */
#include "AmpCalSetOutputs.h"

#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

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
    // All the files are put to one check, so a caller must ask before its first write, not between
    // writes.
    const std::vector<plat::SavePlan::Unwritten> refused = plat::SavePlan::MayNotBeWritten(files);
    if (refused.empty()) return true;
    plat::MessageBox(lead + refused.front().path + ": " + refused.front().reason + "." + after, caption,
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}
