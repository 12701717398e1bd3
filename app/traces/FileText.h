#pragma once
// Whole-file writes through a temporary name and a rename, so a failed write never leaves half a file; the
// question before a command writes over a file it did not name itself; and the owner of a C stream the readers
// open.
#include <string>

#include "plat/UniqueFile.h"

using plat::UniqueFile;

// Replaces the file (a stored or native path) with `text`.
bool ReplaceFileText(const std::string& path, const std::string& text);
// Adds `text` at the end of the file, creating it when absent. False, with errno set, when it could not.
bool AppendFileText(const std::string& path, const std::string& text);
// A message about a file that could not be written, followed by the file's native path and the reason the
// system gave (`error` as the failed write left errno; 0 when it gave none).
std::string NotWrittenMessage(const std::string& message, const std::string& path, int error);

// What to do with a name that a command is about to write to.
enum class OverwriteChoice { Write, Skip, Cancel };
// Asks when `name` exists: "File %s exists. Do you wish to overwrite?" Yes writes it; No offers a save dialog
// for another name (`name` becomes the one chosen; cancelled, nothing is written in its place: Skip); Cancel
// ends the command's run of files. Write at once when the file does not exist.
OverwriteChoice AskBeforeOverwriting(std::string& name);
