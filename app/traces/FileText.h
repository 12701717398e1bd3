#pragma once
// Whole-file writes through a temporary name and a rename, so a failed write never leaves half a file; and
// the owner of a C stream the readers open.
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// A C stream closed when its owner goes.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Replaces the file (a stored or native path) with `text`.
bool ReplaceFileText(const std::string& path, const std::string& text);
// Adds `text` at the end of the file, creating it when absent.
bool AppendFileText(const std::string& path, const std::string& text);
