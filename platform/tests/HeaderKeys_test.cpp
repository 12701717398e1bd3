// The one rule every header reader looks a key up by, and the source scan that keeps it the one: a reader of
// header blocks that searches for a key itself fails the scan until it asks plat::FindKeyInHeader.
#include "plat/HeaderKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(HeaderKeys, AKeyStartsItsLineIsWholeAndIsNoComment) {
    const struct {
        const char* text;
        const char* key;
        size_t at;  // npos: not found
    } cases[] = {
        {"Units\tnm\n", "Units", 0},
        {"IntTime: 0.5\r\n", "IntTime", 0},
        // Text before the key on its line: a longer key, a value, a comment.
        {"WaveUnits\tnm\t\nCalUnits\tlux\n", "Units", std::string::npos},
        {"WaveUnits\tnm\t\nUnits\tlux\n", "Units", 14},
        {"Comment\tUnits doubled\n", "Units", std::string::npos},
        {"SetupFile\tC:\\Units\\a.stp\n", "Units", std::string::npos},
        {" Units\tnm\n", "Units", std::string::npos},
        // A longer key that begins with the key.
        {"Units2\t1\nUnits_x\t2\n", "Units", std::string::npos},
        {"Units", "Units", std::string::npos},
        // The line after a peak or colorimetry section's own line is the user's comment.
        {"**Header3 Peak Table Data**\nlumens 1500 expected\nlumens\t0\t\n", "lumens", 49},
        {"**Header2 Colorimery Data**\r\nlumens 1500 expected\n", "lumens", std::string::npos},
        {"**Header2 Colorimery Data**\nComment\tx\t\n", "Comment", 28},
        {"**Header1 Sampling Parameters**\nlumens\t3\t\n", "lumens", 32},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FindKeyInHeader(c.text, c.key), c.at) << c.text;
}

TEST(HeaderKeys, EveryHeaderReaderLooksKeysUpByTheOneRule) {
    const fs::path root = LUMO_PROJECT_SOURCE_DIR;
    // A search for a key in text read from a file's header block.
    const std::regex ownSearch(R"((\.find|strstr|std::search)\s*\([^;]*\bkey\b)");
    std::string found;
    for (const char* folder : {"app", "boarddriver", "driver", "ident", "loader", "outside", "platform", "reg",
                               "setup", "spcfile"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            if (relative.find("/tests/") != std::string::npos || relative.find("/fuzz/") != std::string::npos ||
                relative == "platform/include/plat/HeaderKeys.h")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            if (source.find("HeaderEnd") == std::string::npos) continue;
            std::istringstream lines(source);
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number)
                if (std::regex_search(line, ownSearch) && line.find("FindKeyInHeader") == std::string::npos)
                    found += relative + ":" + std::to_string(number) + ": " + line + "\n";
        }
    }
    EXPECT_EQ(found, "") << "look header keys up with plat::FindKeyInHeader";
}

}  // namespace
