#include "FileText.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "plat/Paths.h"

bool ReplaceFileText(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    return plat::WriteFileAtomic(plat::ResolvePath(path), text);
}

bool AppendFileText(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    const std::string native = plat::ResolvePath(path);
    std::string contents;
    if (plat::FileExists(path)) {
        std::ifstream in(native, std::ios::binary);
        if (!in) return false;
        std::ostringstream all;
        all << in.rdbuf();
        if (in.bad()) return false;
        contents = all.str();
    }
    return plat::WriteFileAtomic(native, contents + text);
}

std::string NotWrittenMessage(const std::string& message, const std::string& path, int error) {
    return message + "\r\n" + plat::ResolvePath(path) + ": " +
           (error ? std::strerror(error) : "the file could not be written");
}
