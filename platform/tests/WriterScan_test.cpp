// Every file a user names or owns is created or replaced through the platform's writer (FileReplacement and
// the functions over it in Paths.h and Profile.h), which keeps the rule of the user's files. This scan of the
// sources outside the tests finds a file opened for writing anywhere else, so that a new writer cannot slip
// past the rule; the few places that write files of their own are listed with the reason. A second scan finds
// a command that uses the writer itself rather than stating a save plan (SavePlan.h), which owns the
// decisions around a save: the question, the set written as one, the message naming each file not written. A
// profile write (a file written key by key) counts as the writer unless an edit gathers the keys for a plan.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SourceScan.h"

namespace {

using plat::testing::WithoutComments;

struct Allowed {
    const char* file;  // relative to the project root
    const char* why;
};

constexpr Allowed kAllowed[] = {
    {"platform/src/FileReplacement.cpp", "the writer itself"},
    {"platform/src/Registry.cpp", "the registry store: the machine's state below the data root"},
    {"platform/src/ServiceManager.cpp", "the service manager's state files below the data root"},
    {"outside/vrndevicemem/src/vrndevicemem.cpp", "the device memory's lock and shared block"},
    {"sim/src/CalibrationFile.cpp", "the simulated unit's own state"},
    {"sim/src/Flash.cpp", "the simulated unit's own flash"},
    {"app/devices/UnitHold.cpp", "the lock a program holds on its unit, below the data root"},
    {"app/script/UserScript.cpp", "the road tests' script: the test's log, reports and screenshots"},
    {"app/devices/tools/DefaultSetupFiles.cpp", "a build step writing the shipped default setups into the build"},
    {"driver/core/tools/vrn32run.cpp", "a developer's tool that copies the library it runs"},
};

// The places outside the platform that use the writer without a plan, with the reason.
constexpr Allowed kWithoutPlan[] = {
    {"app/devices/FirstRun.cpp", "the first start's own files below the data root, never a user's"},
    {"setup/install/src/DeviceInstall.cpp", "the installer's driver copies below the data root"},
    {"ident/src/IniFile.cpp",
     "the identification library's key writer: the basis it saves gathers the keys in an edit of its own"},
};

struct Form {
    const char* what;
    std::vector<const char*> words;  // a statement holds one of them before the pattern is tried
    std::regex pattern;
};

// Each is matched against one statement (the text up to a ';') with its comments removed.
const std::vector<Form>& WritingForms() {
    static const std::vector<Form> forms = {
        {"a C stream opened for writing", {"fopen"},
         std::regex(R"re(\b(fopen|freopen)\s*\([^;]*"[rbt]*[wa+][rwabtx+]*")re")},
        {"a C++ file stream that writes", {"fstream"}, std::regex(R"re(\b(ofstream|fstream|basic_ofstream)\b)re")},
        {"a descriptor opened for writing", {"O_"},
         std::regex(R"re(\b(open|openat|open64)\s*\([^;]*\bO_(CREAT|WRONLY|RDWR|TRUNC|APPEND)\b)re")},
        {"a file created", {"creat"}, std::regex(R"re(\bcreat\s*\()re")},
        {"a rename that may replace a file", {"rename"},
         std::regex(R"re((\b(rename|renameat|renameat2)|(fs|filesystem)::rename)\s*\((?![^;]*RENAME_NOREPLACE))re")},
        {"a file copied or resized", {"copy", "resize_file"},
         std::regex(R"re((fs|filesystem)::(copy|copy_file|copy_symlink|resize_file)\s*\()re")},
        {"a Qt file opened for writing", {"QSaveFile", "QIODevice::", "QFile::"},
         std::regex(R"re(\bQSaveFile\b|\b(QIODevice|QFile)::(WriteOnly|ReadWrite|Append|Truncate)\b|QFile::(copy|rename)\b)re")},
        {"a picture saved to a named file", {".save"}, std::regex(R"re(\.save\s*\(\s*(QString|QStringLiteral|u?"))re")},
    };
    return forms;
}

// "what: statement" for every writing statement of the source text.
std::vector<std::string> WritersIn(const std::string& source) {
    std::vector<std::string> found;
    std::istringstream statements(WithoutComments(source));
    for (std::string statement; std::getline(statements, statement, ';');) {
        for (const Form& form : WritingForms()) {
            bool named = false;
            for (const char* word : form.words) named = named || statement.find(word) != std::string::npos;
            if (!named || !std::regex_search(statement, form.pattern)) continue;
            const size_t start = statement.find_first_not_of(" \t\r\n{}");
            found.push_back(std::string(form.what) + ": " +
                            (start == std::string::npos ? statement : statement.substr(start)));
        }
    }
    return found;
}

// "what: statement" for every use of the platform's writer in the source text that no save plan decides.
std::vector<std::string> PlanlessWritesIn(const std::string& source) {
    static const std::regex writer(R"re(\b(WriteFileAtomic|AppendFileAtomic)\s*\(|\bFileReplacement\b)re");
    static const std::regex commit(R"re(\.\s*Commit\s*\(\s*\))re");
    static const std::regex profileWrite(R"re(\bWritePrivateProfileString\s*\()re");
    const std::string text = WithoutComments(source);
    // A profile edit is a writer when it is committed rather than stated in a plan.
    const bool profileEdit = text.find("ProfileFileEdit") != std::string::npos;
    // A profile write puts the whole file in place at once, unless an edit gathers it for a plan: one the
    // source opens, or the one the program's and the drivers' edit helpers open around the keys written.
    const bool gathered = profileEdit || text.find("EditConfigFile") != std::string::npos ||
                          text.find("WriteIniFileWhole") != std::string::npos;
    std::vector<std::string> found;
    std::istringstream statements(text);
    for (std::string statement; std::getline(statements, statement, ';');) {
        const bool writes = std::regex_search(statement, writer) ||
                            (profileEdit && std::regex_search(statement, commit)) ||
                            (!gathered && statement.find("WritePrivateProfileString") != std::string::npos &&
                             std::regex_search(statement, profileWrite));
        if (!writes) continue;
        const size_t start = statement.find_first_not_of(" \t\r\n{}");
        found.push_back(start == std::string::npos ? statement : statement.substr(start));
    }
    return found;
}

// The sources of the tree outside the tests, each with the path relative to the root.
int ForEachSource(const std::function<void(const std::string&, const std::string&)>& visit) {
    return plat::testing::ForEachSource(LUMO_PROJECT_SOURCE_DIR, visit);
}

}  // namespace

TEST(WriterScan, FindsEveryWriteWithoutAPlan) {
    const struct {
        const char* source;
        bool planless;
    } cases[] = {
        {"return plat::WriteFileAtomic(plat::ResolvePath(path), text);", true},
        {"ok = plat::AppendFileAtomic(path, line) ? 1 : 0;", true},
        {"plat::FileReplacement file;", true},
        {"plat::ProfileFileEdit edit(file);\nwrite();\nif (!edit.Commit()) return false;", true},
        {"plat::ProfileFileEdit edit(file);\nedit.AddTo(plan);\nreturn plan.Write();", false},
        {"plat::SavePlan plan(\"Save\");\nplan.Add(path, text);\nreturn plan.Write();", false},
        {"return plat::SavePlan::WriteOne(plat::ResolvePath(path), text);", false},
        {"return plat::WritePrivateProfileString(\"Settings\", \"CalFile\", cal, vev) != 0;", true},
        {"plat::ProfileFileEdit edit(vev);\n"
         "plat::WritePrivateProfileString(\"S\", \"K\", v, vev);\nedit.AddTo(plan);",
         false},
        {"EditConfigFile(vev, \"PLS Predict\", [&] {\n"
         "  return WritePrivateProfileString(\"S\", \"K\", v, vev);\n});",
         false},
        {"// WritePrivateProfileString(\"S\", \"K\", v, vev);\nint x = 0;", false},
        {"// plat::WriteFileAtomic(path, text);\nint x = 0;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!PlanlessWritesIn(c.source).empty(), c.planless) << c.source;
}

// Outside the platform, the writer is reached only through a save plan; the few places that write without one
// are listed with the reason.
TEST(WriterScan, NoCommandWritesWithoutASavePlan) {
    std::set<std::string> allowed, used;
    for (const Allowed& a : kWithoutPlan) allowed.insert(a.file);
    const int scanned = ForEachSource([&](const std::string& relative, const std::string& text) {
        if (relative.rfind("platform/src/", 0) == 0 || relative.rfind("platform/include/", 0) == 0) return;
        const std::vector<std::string> writes = PlanlessWritesIn(text);
        if (writes.empty()) return;
        if (allowed.count(relative)) {
            used.insert(relative);
            return;
        }
        for (const std::string& w : writes)
            ADD_FAILURE() << relative << " writes through the platform's writer without a save plan (" << w
                          << "); state the files in a plat::SavePlan";
    });
    EXPECT_GT(scanned, 500) << "the scan did not find the sources";
    for (const Allowed& a : kWithoutPlan) EXPECT_TRUE(used.count(a.file)) << a.file << " no longer writes without a plan";
}

TEST(WriterScan, FindsEveryFormOfWriting) {
    const struct {
        const char* source;
        bool writes;
    } cases[] = {
        {R"(FILE* f = std::fopen(path.c_str(), "ab");)", true},
        {R"(FILE* f = fopen(p, "r+b");)", true},
        {R"(FILE* f = fopen(p, "rb");)", false},
        {"std::ofstream out(path, std::ios::binary);", true},
        {"std::ifstream in(path);", false},
        {"int fd = open(p,\n    O_WRONLY | O_CREAT, 0644);", true},
        {"int fd = open(p, O_RDONLY | O_CLOEXEC);", false},
        {"int fd = shm_open(n, O_RDWR | O_CREAT, 0600);", false},
        {"fs::rename(from, to, ec);", true},
        {"rename(from.c_str(), to.c_str());", true},
        {"renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);", false},
        {"std::filesystem::copy_file(a, b, ec);", true},
        {"QSaveFile file(name);", true},
        {"file.open(QIODevice::WriteOnly);", true},
        {"frame->grab().save(QString::fromStdString(path), \"PNG\");", true},
        {"// std::ofstream in a comment\n/* fopen(p, \"w\") */ int x = 0;", false},
        {"#include <fstream>\nint x = 0;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!WritersIn(c.source).empty(), c.writes) << c.source;
}

TEST(WriterScan, NoFileIsWrittenAroundThePlatformsWriter) {
    std::set<std::string> allowed, used;
    for (const Allowed& a : kAllowed) allowed.insert(a.file);
    const int scanned = ForEachSource([&](const std::string& relative, const std::string& text) {
        const std::vector<std::string> writers = WritersIn(text);
        if (writers.empty()) return;
        if (allowed.count(relative)) {
            used.insert(relative);
            return;
        }
        for (const std::string& w : writers)
            ADD_FAILURE() << relative << " writes a file around the platform's writer (" << w
                          << "); write it through a plat::SavePlan";
    });
    EXPECT_GT(scanned, 500) << "the scan did not find the sources";
    // The list names only places that still write: one that no longer does is taken off.
    for (const Allowed& a : kAllowed) EXPECT_TRUE(used.count(a.file)) << a.file << " no longer writes files";
}
