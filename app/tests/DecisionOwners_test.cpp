// Decisions with one owner, checked over the program's sources so that a new command cannot go around them:
// a typed number is judged by the dialogs' value rule (DDX_Text with its range check), never read from a
// field's text directly; a procedure that keeps a setting it changed says what it left, through the unit
// state snapshot's own account of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
    const char* what;
    std::regex found;     // a file holding this ...
    std::regex required;  // ... must also hold this; an empty pattern: must not hold the first at all
    bool forbidden;
};

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"a typed field read around the value rule (use DDX_Text and its DDV range check)",
         std::regex(
             R"re(\b(text|displayText)\(\)\s*\.\s*to(Int|UInt|Long|ULong|LongLong|Double|Float)\s*\()re"),
         std::regex(), true},
        // A calibration keeps the axis it made: that axis is the command's result, which it reports itself.
        {"a kept setting the procedure does not say (UnitStateSnapshot::KeptChanges)",
         std::regex(R"re(Keep\s*\(\s*UnitStateSnapshot::(?!kKeepWavelengthTable\b))re"), std::regex(R"re(\bKeptChanges\s*\(\s*\))re"),
         false},
    };
    return rules;
}

// "file: what" for every source below `root` (tests left out) that breaks a rule.
std::vector<std::string> Breaches(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
        const std::string relative = fs::relative(p, root).generic_string();
        if (relative.find("tests/") != std::string::npos) continue;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (const Rule& rule : Rules()) {
            if (!std::regex_search(source, rule.found)) continue;
            if (rule.forbidden || !std::regex_search(source, rule.required))
                found.push_back(relative + ": " + rule.what);
        }
    }
    return found;
}

TEST(DecisionOwners, TheScanFindsACommandThatGoesAroundAnOwner) {
    const fs::path root = fs::temp_directory_path() / ("lumo-owner-scan-" + std::to_string(::getpid()));
    fs::create_directories(root / "dialogs");
    fs::create_directories(root / "commands");
    std::ofstream(root / "dialogs" / "Typed.cpp")
        << "void F() { m_N = std::clamp(edit_->text().toInt(), 0, 9); }\n";
    std::ofstream(root / "dialogs" / "Ruled.cpp") << "void F() { ui::DDX_Text(pDX, edit_, m_N); }\n";
    std::ofstream(root / "commands" / "Quiet.cpp")
        << "void F() { saved.Keep(UnitStateSnapshot::kKeepTriggerMode); }\n";
    std::ofstream(root / "commands" / "Calibrates.cpp")
        << "void F() { saved.Keep(UnitStateSnapshot::kKeepWavelengthTable); }\n";
    std::ofstream(root / "commands" / "Says.cpp")
        << "void F() { saved->Keep(UnitStateSnapshot::kKeepIntegrationTime); Say(saved->KeptChanges()); }\n";
    const std::vector<std::string> found = Breaches(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rfind("commands/Quiet.cpp: a kept setting", 0) == 0 ||
                  found[1].rfind("commands/Quiet.cpp: a kept setting", 0) == 0,
              true);
    EXPECT_EQ(found[0].rfind("dialogs/Typed.cpp: a typed field", 0) == 0 ||
                  found[1].rfind("dialogs/Typed.cpp: a typed field", 0) == 0,
              true);
}

TEST(DecisionOwners, NoCommandOfTheProgramGoesAroundItsOwner) {
    std::ostringstream list;
    for (const std::string& b : Breaches(LUMO_TEST_SOURCE_DIR)) list << "\n  " << b;
    EXPECT_TRUE(list.str().empty()) << list.str();
}

}  // namespace
