// A name chosen with a dialog's Browse button is replaced without a second question, a typed one is asked
// about: the choice is one owner's, plat::ChosenName. Every Browse of a save file dialog whose name lands in
// the dialog's field tells it what the file dialog returned, so that a new dialog cannot replace a typed
// name's file silently or ask twice about a chosen one. The dialogs left out write no file under the field's
// name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SourceScan.h"

namespace fs = std::filesystem;

namespace {

// Dialogs whose field names no file that a save replaces, each with why.
const std::map<std::string, std::string>& Exempt() {
    static const std::map<std::string, std::string> exempt = {
        {"tracedialogs/LoggingDlg.cpp",
         "the root of a numbered series: logging writes the next free numbers and passes over taken names"},
        {"dialogs/StabilitySettingsDlg.cpp", "the stability test writes nothing under its root filename"},
    };
    return exempt;
}

// Every source below `root` with a save file dialog whose choice lands in a field without being told to the
// owner; and every exempt dialog that has no such Browse any more (its entry is stale).
std::vector<std::string> BrowsesAroundTheOwner(const fs::path& root) {
    static const std::regex save(R"re(\.save\s*=\s*true\b)re");
    static const std::regex lands(R"re(->\s*setText\s*\(|UpdateData\s*\(\s*false\s*\))re");
    static const std::regex told(R"re(\.Chose\s*\()re");
    std::vector<std::string> found;
    std::map<std::string, bool> exemptSeen;
    plat::testing::ForEachSource(root.string(), [&](const std::string& relative, const std::string& text) {
        const std::string source = plat::testing::WithoutComments(text);
        for (auto m = std::sregex_iterator(source.begin(), source.end(), save); m != std::sregex_iterator();
             ++m) {
            // The rest of the function the request is made in: up to the brace that closes it.
            const size_t from = static_cast<size_t>(m->position());
            const size_t end = source.find("\n}", from);
            const std::string body =
                source.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (!std::regex_search(body, lands)) continue;
            if (Exempt().count(relative)) {
                exemptSeen[relative] = true;
                continue;
            }
            if (!std::regex_search(body, told)) found.push_back(relative);
        }
    });
    for (const auto& [relative, why] : Exempt())
        if (!exemptSeen[relative] && fs::exists(root / relative))
            found.push_back(relative + " (stale exemption)");
    return found;
}

TEST(ChosenNameOwner, TheScanFindsABrowseThatGoesAroundTheOwner) {
    const fs::path root = fs::temp_directory_path() / ("lumo-chosen-scan-" + std::to_string(::getpid()));
    fs::create_directories(root / "dialogs");
    fs::create_directories(root / "tracedialogs");
    std::ofstream(root / "dialogs" / "Around.cpp")
        << "void D::OnBrowse() {\n    r.save = true;\n    if (auto c = Prompts().ChooseFile(r)) "
           "edit_->setText(*c);\n}\n";
    std::ofstream(root / "dialogs" / "Told.cpp")
        << "void D::OnBrowse() {\n    r.save = true;\n    if (auto c = Prompts().ChooseFile(r)) {\n"
           "        m_Chosen.Chose(*c);\n        edit_->setText(*c);\n    }\n}\n";
    // A save file dialog that writes the file itself has no field to tell about.
    std::ofstream(root / "dialogs" / "Writes.cpp")
        << "void D::OnSave() {\n    r.save = true;\n    if (auto c = Prompts().ChooseFile(r)) Write(*c);\n}\n"
           "void D::Show() {\n    edit_->setText(\"x\");\n}\n";
    // An exempt dialog whose Browse went away.
    std::ofstream(root / "tracedialogs" / "LoggingDlg.cpp") << "void D::OnBrowse() {}\n";
    const std::vector<std::string> found = BrowsesAroundTheOwner(root);
    fs::remove_all(root);
    EXPECT_EQ(found, (std::vector<std::string>{"dialogs/Around.cpp",
                                               "tracedialogs/LoggingDlg.cpp (stale exemption)"}));
}

TEST(ChosenNameOwner, EveryBrowseIntoAFieldTellsTheOwner) {
    const fs::path program = fs::path(LUMO_TEST_SOURCE_DIR);
    ASSERT_TRUE(fs::exists(program / "dialogs/KineticSampleDlg.cpp")) << program;
    std::ostringstream list;
    for (const std::string& b : BrowsesAroundTheOwner(program)) list << "\n  " << b;
    EXPECT_TRUE(list.str().empty()) << list.str();
}

}  // namespace
