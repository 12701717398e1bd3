/*
 * Puts text into user files through the save plan and settles what happens when a target already
 * exists. Both writers resolve the path first and return only success or failure. Wording the
 * failure is left to the caller, who can hand errno to the message builder after a failed append.
 */
#include "FileText.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "plat/UserFileOpen.h"

bool ReplaceFileText(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    // The caller asked already and says a failure in its own words; the plan makes no folder.
    return plat::SavePlan::WriteOne(plat::ResolvePath(path), text);
}

bool AppendFileText(const std::string& path, const std::string& text) {
    if (path.empty()) {
        // Set by hand because no system call has failed here, yet callers read errno for the
        // reason.
        errno = ENOENT;
        return false;
    }
    return plat::SavePlan::AppendOne(plat::ResolvePath(path), text);
}

std::string NotWrittenMessage(const std::string& message, const std::string& path, int error) {
    return message + "\r\n" + plat::ResolvePath(path) + ": " +
           (error ? std::strerror(error) : "the file could not be written");
}

OverwriteChoice AskBeforeOverwriting(std::string& name) {
    if (!plat::FileExists(name)) return OverwriteChoice::Write;
    const int answer = plat::MessageBox(plat::CrtFormat("File %s exists. Do you wish to overwrite?", name.c_str()),
                                        "File Exists", plat::MB_YESNOCANCEL);
    if (answer == plat::IDCANCEL) return OverwriteChoice::Cancel;
    if (answer != plat::IDNO) return OverwriteChoice::Write;
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save File";
    request.fileName = name;
    // The dialog itself asks about an existing file, so the chosen name is not tested again here.
    request.flags = plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return OverwriteChoice::Skip;
    name = *chosen;
    return OverwriteChoice::Write;
}
