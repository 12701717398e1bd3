#include "plat/SavePlan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/FileReplacement.h"
#include "plat/Paths.h"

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
        std::string y = "a.y";  // where the second file is put (a Windows path is mapped)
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
        {"a missing folder of a native path below the data root is not made", [](const std::string&) {}, {}, false,
         "none/a.y: ", "none/a.y"},
        {"a missing folder a Windows path maps to below the data root is made", [](const std::string&) {}, {},
         true, "", "c:\\vrn32\\plan\\a.y"},
        {"a missing folder of a share's path is made", [](const std::string&) {}, {}, true, "",
         "\\\\lab\\share\\a.y"},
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
        const bool windows = c.y.find('\\') != std::string::npos;
        const std::string x = dir + "/a.x", y = windows ? plat::ResolvePath(c.y) : dir + "/" + c.y;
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

// A set made file by file over a long run is judged before any of its files is touched: a protected file, a
// new name in a folder the user may not change and a name that is a folder may not be written, each with its
// reason; a file the user may write, a new name in the user's folder and a writable file in a read-only
// folder may. Nothing is written, nothing made.
TEST(SavePlan, WhichFilesMayNotBeWrittenIsJudgedWithoutWriting) {
    TempHome home;
    fs::create_directories(home / "shut");
    fs::create_directories(home / "folder");
    WriteTextFile(home / "mine", "old");
    WriteTextFile(home / "protected", "old");
    chmod((home / "protected").c_str(), 0444);
    WriteTextFile(home / "shut/mine", "old");
    chmod((home / "shut").c_str(), 0555);
    const std::set<std::string> before = [&] {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(home.path())) files.insert(e.path().string());
        return files;
    }();
    std::vector<SavePlan::Unwritten> refused;
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        refused = SavePlan::MayNotBeWritten({home / "mine", home / "new", home / "protected",
                                             home / "shut/mine", home / "shut/new", home / "folder"});
    }
    chmod((home / "shut").c_str(), 0755);
    std::vector<std::string> named;
    for (const SavePlan::Unwritten& u : refused) named.push_back(u.path + ": " + u.reason);
    EXPECT_EQ(named, (std::vector<std::string>{home / "protected: Permission denied",
                                               home / "shut/new: Permission denied",
                                               home / "folder: Is a directory"}));
    std::set<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) after.insert(e.path().string());
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadTextFile(home / "mine"), "old");
    EXPECT_EQ(ReadTextFile(home / "shut/mine"), "old");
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

// A set put in place file by file stays whole when one of its files fails there: the files before it get
// back what they held (a file that was new goes again), the message names the failed file, and a file that
// cannot be put back is named as such. The failure is injected at the platform's writer.
TEST(SavePlan, ASetThatFailsWhileItIsPutInPlaceIsPutBack) {
    struct Case {
        const char* what;
        std::vector<std::string> old;  // of the files a, b, c: those there before, holding "old <name>"
        std::string failsInPlace;      // the file whose putting in place fails ("" = none)
        std::string failsBack;         // the file that cannot be put back ("" = every one can)
        bool lockedFolder = false;     // the folder takes no new name: files are written over in place
    };
    const Case cases[] = {
        {"a fresh set, the second file fails", {}, "b", ""},
        {"a set replacing old files, the last fails", {"a", "b", "c"}, "c", ""},
        {"a set replacing some old files, the second fails", {"a"}, "b", ""},
        {"a set replacing old files, none fails", {"a", "b", "c"}, "", ""},
        {"a fresh set, none fails", {}, "", ""},
        {"a file that cannot be put back is named", {"a", "b"}, "c", "a"},
        {"old files written over in place, the second fails", {"a", "b"}, "b", "", true},
    };
    TempHome home;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = home.path() + "/commit" + std::to_string(index++);
        fs::create_directories(dir);
        for (const std::string& name : c.old) WriteTextFile(dir + "/" + name, "old " + name);
        const std::vector<std::string> names =
            c.lockedFolder ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a", "b", "c"};
        if (c.lockedFolder) chmod(dir.c_str(), 0555);
        plat::SetReplacementFaultHook([&](const std::string& target, plat::ReplacementStep step) {
            const std::string& fails =
                step == plat::ReplacementStep::PutInPlace ? c.failsInPlace : c.failsBack;
            return !fails.empty() && target == dir + "/" + fails;
        });
        ScriptedPrompt prompts;
        if (!c.failsInPlace.empty())
            prompts.ExpectMessage("Unable to save " + dir + "/" + c.failsInPlace + ": ");
        bool written = false;
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            SavePlan plan("Save");
            for (const std::string& name : names) plan.Add(dir + "/" + name, "new " + name);
            written = plan.Write();
        }
        plat::SetReplacementFaultHook(nullptr);
        chmod(dir.c_str(), 0755);
        prompts.VerifyAllShown();
        EXPECT_EQ(written, c.failsInPlace.empty());
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            const bool wasThere = std::find(c.old.begin(), c.old.end(), name) != c.old.end();
            if (c.failsInPlace.empty() || name == c.failsBack)
                EXPECT_EQ(ReadTextFile(path), "new " + name) << name;
            else if (wasThere)
                EXPECT_EQ(ReadTextFile(path), "old " + name) << name;
            else
                EXPECT_FALSE(fs::exists(path)) << name << " was new and stays after a failed set";
        }
        // Nothing the save kept aside is left beside the set.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
        std::set<std::string> expected;
        for (const std::string& name : names)
            if (fs::exists(dir + "/" + name)) expected.insert(name);
        EXPECT_EQ(left, expected);
        if (c.failsInPlace.empty()) continue;
        ASSERT_FALSE(prompts.Seen().empty());
        const std::string& said = prompts.Seen().back().text;
        if (c.failsBack.empty()) {
            EXPECT_NE(said.find("No file of this save was changed."), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("No file of this save was changed."), std::string::npos) << said;
            EXPECT_NE(said.find("Unable to put " + dir + "/" + c.failsBack + " back as it was: "),
                      std::string::npos)
                << said;
        }
    }
}

}  // namespace
