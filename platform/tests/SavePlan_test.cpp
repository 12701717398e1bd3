#include "plat/SavePlan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"

namespace {

namespace fs = std::filesystem;
using plat::SavePlan;
using plat::WhenThere;
using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// A save of two files, `a.x` (asked about when it is there) and `a.y`, over a folder the case prepares: the
// set lands whole or not at all, a question comes only for the asked file, and every failure names its file.
TEST(SavePlan, ASetLandsWholeOrNotAtAll) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> make;
        std::vector<int> answers;  // the question's answer, when one is expected
        bool written;
        std::string named;  // a file the failure message names ("" = no message)
        std::string y = "a.y";  // where the second file is put
        bool outsideHome = false;  // the case's folder is outside the data root
    };
    const Case cases[] = {
        {"two new files", [](const std::string&) {}, {}, true, ""},
        {"an existing asked file, Yes", [](const std::string& d) { WriteTextFile(d + "/a.x", "old"); },
         {plat::IDYES}, true, ""},
        {"an existing asked file, No", [](const std::string& d) { WriteTextFile(d + "/a.x", "old"); },
         {plat::IDNO}, false, ""},
        {"an existing file the plan replaces is not asked about",
         [](const std::string& d) { WriteTextFile(d + "/a.y", "old"); }, {}, true, ""},
        {"a protected file keeps the other",
         [](const std::string& d) {
             WriteTextFile(d + "/a.y", "old");
             chmod((d + "/a.y").c_str(), 0444);
         },
         {}, false, "a.y: "},
        {"a second file that is a folder keeps the first",
         [](const std::string& d) { fs::create_directories(d + "/a.y"); }, {}, false, "a.y: "},
        {"two files of the set at one place are refused",
         [](const std::string& d) { fs::create_symlink("a.x", d + "/a.y"); }, {}, false, "a.y: "},
        {"a missing folder is not made", [](const std::string&) {}, {}, false, "none/a.y: ", "none/a.y", true},
        {"a missing folder a stored path maps to below the data root is made", [](const std::string&) {}, {}, true,
         "", "c/vrn32/a.y"},
    };
    TempHome home;
    std::string outside = (fs::temp_directory_path() / "lumo-plan-XXXXXX").string();
    ASSERT_NE(mkdtemp(outside.data()), nullptr);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = (c.outsideHome ? outside : home.path()) + "/" + std::to_string(index++);
        fs::create_directories(dir);
        c.make(dir);
        const std::string x = dir + "/a.x", y = dir + "/" + c.y;
        const bool xThere = fs::exists(x);
        ScriptedPrompt prompts;
        for (int answer : c.answers) prompts.ExpectMessage(x + " already exists.", answer);
        if (!c.named.empty()) prompts.ExpectMessage(dir + "/" + c.named);
        bool written = false;
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            SavePlan plan("Save");
            plan.Add(x, "new x", WhenThere::Ask);
            plan.Add(y, "new y");
            written = plan.Write();
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(written, c.written);
        if (c.written) {
            EXPECT_EQ(ReadTextFile(x), "new x");
            EXPECT_EQ(ReadTextFile(y), "new y");
        } else {
            EXPECT_NE(ReadTextFile(x), "new x") << "the first file of a refused set was written";
            EXPECT_EQ(xThere, fs::exists(x));
            if (fs::is_regular_file(y) && !fs::is_symlink(y)) {
                EXPECT_EQ(ReadTextFile(y), "old");
            }
        }
        EXPECT_FALSE(fs::exists(dir + "/none")) << "a folder the user did not name was made";
    }
    fs::remove_all(outside);
}

// A file written through a link lands at the link's target, and the files named beside it go there.
TEST(SavePlan, LandsAtTheLinksTarget) {
    TempHome home;
    fs::create_directories(home / "real");
    WriteTextFile(home / "real/p.stp", "old");
    fs::create_symlink("real/p.stp", home / "p.stp");
    EXPECT_EQ(SavePlan::LandsAt(home / "p.stp"), home / "real/p.stp");
    EXPECT_EQ(SavePlan::LandsAt(home / "q.stp"), home / "q.stp");
}

}  // namespace
