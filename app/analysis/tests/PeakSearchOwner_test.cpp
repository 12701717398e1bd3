// The view's peak search has one owner, the peak display's search: it keeps the peaks that rise out of the
// trace's noise and goes on past a table the noise filled. Peak Detection, online peaks, the saved peak
// section, the labels that follow their trace, a multi-device view's devices, Process Peaks, Get Lines and
// the auto-calibration's peak labels all reach it through CViewAnalysis::ComputePeaks / ComputePeaksOn. Any
// other call of the driver's search in the program is a procedure's own search, with the settings it sets in
// the same file, or the copy of the driver's table that asks for no search at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "SourceScan.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwner = "analysis/PeakDisplay.cpp";
// Where the entry point is declared and bound, and the start-up copy of the driver's own table (no spectrum).
const std::set<std::string> kNoSearch = {"devices/DriverTable.h", "devices/DriverTable.cpp",
                                         "core/Lumo32Doc.cpp"};

// The program's sources below `root` (tests left out) that call the driver's peak search around its owner.
std::vector<std::string> Breaches(const fs::path& root) {
    std::vector<std::string> found;
    plat::testing::ForEachSource(root.string(), [&](const std::string& relative, const std::string& text) {
        const std::string source = plat::testing::WithoutComments(text);
        if (source.find("VRN_ComputePeakData") == std::string::npos) return;
        if (relative == kOwner || kNoSearch.count(relative) ||
            source.find("VRN_SetupPeakData") != std::string::npos)
            return;
        found.push_back(relative);
    });
    return found;
}

TEST(PeakSearchOwner, TheScanFindsASearchAroundTheOwner) {
    const fs::path root = fs::temp_directory_path() / ("lumo-peak-scan-" + std::to_string(::getpid()));
    fs::create_directories(root / "commands");
    std::ofstream(root / "commands" / "Around.cpp")
        << "void F() { t.Call(&DriverTable::VRN_ComputePeakData, &block, y, x, step, n); }\n";
    std::ofstream(root / "commands" / "OwnSearch.cpp")
        << "void F() { t.Call(&DriverTable::VRN_SetupPeakData, 0, 0.0f, 0.0f, 500.0f, 10.0f, 0);\n"
           "           t.Call(&DriverTable::VRN_ComputePeakData, &table, y, x, step, n); }\n";
    std::ofstream(root / "commands" / "Owner.cpp") << "void F() { analysis.ComputePeaks(trace, block); }\n";
    const std::vector<std::string> found = Breaches(root);
    fs::remove_all(root);
    EXPECT_EQ(found, std::vector<std::string>{"commands/Around.cpp"});
}

TEST(PeakSearchOwner, NoCommandSearchesAroundTheOwner) {
    const fs::path program = fs::path(LUMO_TEST_SOURCE_DIR).parent_path();
    ASSERT_TRUE(fs::exists(program / kOwner)) << program;
    EXPECT_EQ(Breaches(program), std::vector<std::string>{});
}

}  // namespace
