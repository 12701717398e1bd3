// The file choosers' filters as the sources write them: "Description (*.x)|*.x;*.y|...||", pairs of a
// description and its patterns. A pattern list that holds a description (a ';' typed where a '|' belongs)
// makes the chooser show "Elemental Trace (*.0 [aA][lL][lL] ...)": the scan finds each such filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// The pattern lists of a filter: every second part between bars.
std::string BadPatternLists(const std::string& filter) {
    std::string bad;
    size_t start = 0;
    for (int part = 0; start <= filter.size(); ++part) {
        const size_t bar = filter.find('|', start);
        const std::string text =
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part % 2 == 1 && text.find_first_of(" ()") != std::string::npos) bad += "[" + text + "]";
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return bad;
}

TEST(FileFilterScan, ReadsAsPairs) {
    EXPECT_EQ(BadPatternLists("Elemental Trace (*.0)|*.0|All Files (*.*)|*.*||"), "");
    EXPECT_EQ(BadPatternLists("Wavelength Check (*.txt)|*.txt;|All Files (*.*)|*.*||"), "");
    EXPECT_EQ(BadPatternLists("Elemental Trace (*.0)|*.0;All Files (*.*)|*.*||"), "[*.0;All Files (*.*)]");
}

TEST(FileFilterScan, EveryFilterOfTheSourcesPairsDescriptionsWithPatterns) {
    const fs::path root = LUMO_PROJECT_SOURCE_DIR;
    // A string literal that ends as a filter does: "||".
    const std::regex filter(R"re("([^"]*\|\|)")re");
    std::string found;
    for (const char* folder : {"app", "ident", "loader", "platform", "setup", "spcfile"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            if (relative.find("/tests/") != std::string::npos) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                for (std::sregex_iterator m(line.begin(), line.end(), filter), end; m != end; ++m)
                    if (const std::string bad = BadPatternLists((*m)[1]); !bad.empty())
                        found += relative + ":" + std::to_string(number) + ": " + bad + "\n";
        }
    }
    EXPECT_EQ(found, "") << "a pattern list holds a description: a ';' where a '|' belongs";
}

}  // namespace
