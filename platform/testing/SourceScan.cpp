/*
 * Walks a source tree and hands each accepted file to a callback, and separately strips comments
 * and preprocessor lines from a text. The walk passes on the raw text, so a visitor that wants
 * code only calls the stripper itself. The stripper is a single forward pass with no parsing
 * beyond literals and comments.
 */
#include "SourceScan.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat::testing {

namespace {

namespace fs = std::filesystem;

bool IsTestOrBuild(const fs::path& relative) {
    for (const auto& part : relative) {
        const std::string p = part.string();
        // Every part of the path is tested, and "build" as a prefix, so build-debug is left out as
        // well.
        if (p == "tests" || p == "testing" || p == "bench" || p == "fuzz" || p.rfind("build", 0) == 0 ||
            (!p.empty() && p[0] == '.'))
            return true;
    }
    const std::string name = relative.filename().string();
    return name.find("_test.") != std::string::npos || name.rfind("fuzz_", 0) == 0;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
                if (text[i] == '\\') ++i;
            // Copies the literal with both quotes, so a // inside it is not taken for a comment.
            // For "a\"b" the backslash skips the inner quote, i stops at 5 and six characters are
            // copied. An unclosed literal ends at the line's end.
            out.append(text, start, i - start + 1);
        } else if (c == '#' && (out.empty() || out.back() == '\n')) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The loop stops on the newline and the for statement steps past it, so it is put back
            // here to keep the lines apart.
            out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

int ForEachSource(const std::string& root,
                  const std::function<void(const std::string& relative, const std::string& text)>& visit) {
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Judged relative to the root, so folder names above the root exclude nothing.
        const fs::path relative = fs::relative(it->path(), root);
        if (it->is_directory() && IsTestOrBuild(relative)) {
            // Keeps the iterator out of the folder; continue alone would still descend into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc"))
            continue;
        if (IsTestOrBuild(relative)) continue;
        ++scanned;
        visit(relative.generic_string(), Read(it->path()));
    }
    return scanned;
}

}  // namespace plat::testing
