#include "WriterRule.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ScriptedPrompt.h"

namespace plat::testing {

namespace {

namespace fs = std::filesystem;

// What lets root past file modes: writing any file, searching any folder, changing a file it does not own.
constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
// The owner a file of another user is given when the test runs as root.
constexpr uid_t kOtherUser = 65534;

bool GetCaps(__user_cap_data_struct data[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}
bool SetCaps(__user_cap_data_struct data[2]) {
    // pid 0: the calling thread alone.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether this thread may write the file, judged with its effective credentials.
bool Writable(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

mode_t NewFileMode() {
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

struct Case {
    const char* what;
    // Makes the fixture in the case's folder from the old bytes; the path handed to the writer, relative.
    std::function<std::string(const std::string& dir, const std::string& old)> make;
    bool lowered;       // written with root's overrides lowered
    bool written;       // the writer reports success and `file` holds the new bytes; else `file` is unchanged
    std::string file;   // the file that receives the content, relative; empty: the path handed over
    mode_t mode;        // its mode afterwards; 0: a new file's
    std::string link;   // a symbolic link that must stay one, relative; empty: none
    bool root = false;  // only meaningful for root
    std::string kept = "";  // another file that keeps the old bytes, relative; empty: none
};

}  // namespace

WithoutFileOverride::WithoutFileOverride() {
    if (geteuid() != 0) return;
    __user_cap_data_struct data[2];
    if (!GetCaps(data)) {
        lowered_ = false;
        return;
    }
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    for (unsigned cap : kOverrides) data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    restore_ = lowered_ = SetCaps(data);
}

WithoutFileOverride::~WithoutFileOverride() {
    if (!restore_) return;
    __user_cap_data_struct data[2];
    if (!GetCaps(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    SetCaps(data);
}

namespace {

// The messages the writer showed: each names the user's file; a question about it (answered Yes) is no failure.
bool NoFailureSaid(const ScriptedPrompt& said, const std::string& path) {
    bool failed = false;
    for (const PromptRecord& message : said.Seen()) {
        if (message.kind != PromptRecord::Kind::Message) continue;
        EXPECT_NE(message.text.find(path), std::string::npos) << "the message names another file: " << message.text;
        const UINT buttons = message.type & 0xF;
        if (buttons != MB_YESNO && buttons != MB_YESNOCANCEL) failed = true;
    }
    return !failed;
}

}  // namespace

WriterUnderTest SaidInAMessage(std::function<void(const std::string& nativePath)> write) {
    return [write = std::move(write)](const std::string& path) {
        ScriptedPrompt said;
        said.AnswerAllMessages(IDYES);
        write(path);
        return NoFailureSaid(said, path);
    };
}

WriterUnderTest ScriptedThenSaidInAMessage(std::function<void(const std::string&, ScriptedPrompt&)> command) {
    return [command = std::move(command)](const std::string& path) {
        ScriptedPrompt said;
        said.AnswerAllMessages(IDYES);
        command(path, said);
        said.VerifyAllShown();
        return NoFailureSaid(said, path);
    };
}

WriterUnderTest ChosenThenSaidInAMessage(std::function<void()> command) {
    return ScriptedThenSaidInAMessage([command = std::move(command)](const std::string& path, ScriptedPrompt& said) {
        said.ExpectFile(path);
        command();
    });
}

WriterUnderTest ScriptedThenNamedIfFailed(std::function<void(const std::string&, ScriptedPrompt&)> command,
                                          std::string done) {
    return [command = std::move(command), done = std::move(done)](const std::string& path) {
        ScriptedPrompt said;
        said.AnswerAllMessages(IDYES);
        command(path, said);
        said.VerifyAllShown();
        bool succeeded = done.empty(), named = false;
        for (const PromptRecord& message : said.Seen()) {
            if (message.kind != PromptRecord::Kind::Message) continue;
            named = named || message.text.find(path) != std::string::npos;
            const UINT buttons = message.type & 0xF;
            if (done.empty() && buttons != MB_YESNO && buttons != MB_YESNOCANCEL) succeeded = false;
            if (!done.empty() && message.text.find(done) != std::string::npos) succeeded = true;
        }
        EXPECT_TRUE(succeeded || named) << "no message named the file";
        return succeeded;
    };
}

WriterUnderTest NamedIfNotWritten(std::function<void(const std::string& nativePath)> write) {
    return NamedIfNotWritten(
        [write = std::move(write)](const std::string& path, ScriptedPrompt&) { write(path); });
}

void PutInCaseFolder(const std::string& path, const std::string& bytes) {
    const std::string folder = fs::path(path).parent_path().string();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    ASSERT_EQ(chmod(folder.c_str(), st.st_mode | S_IWUSR), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(chmod(folder.c_str(), st.st_mode & 07777), 0);
}

WriterUnderTest NamedIfNotWritten(
    std::function<void(const std::string& nativePath, ScriptedPrompt& prompts)> write) {
    return [write = std::move(write)](const std::string& path) {
        ScriptedPrompt said;
        said.AnswerAllMessages(IDOK);
        write(path, said);
        said.VerifyAllShown();
        // The messages name a file as "<path>: <why>".
        for (const PromptRecord& message : said.Seen())
            if (message.text.find(path + ":") != std::string::npos) return false;
        return true;
    };
}

namespace {

// `userFile`: the content a rewriter reads from the file it is given; null for a writer of new content.
// `append`: the writer adds its content after what the file holds.
void WalkTheRule(const std::string& writerName, const WriterUnderTest& write, const std::string& extension,
                 ExistingFile existing, const std::string* userFile, bool append = false) {
    SCOPED_TRACE(writerName);
    std::string base = (fs::temp_directory_path() / "lumo-writer-XXXXXX").string();
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    struct Remove {
        std::string path;
        ~Remove() {
            // Folders made read-only for a case are opened again, for a user's test to remove them.
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(path, ec))
                if (e.is_directory(ec) && !e.is_symlink(ec)) chmod(e.path().c_str(), 0755);
            fs::remove_all(path, ec);
        }
    } remove{base};

    if (userFile) Put(base + "/fresh" + extension, *userFile, 0644);
    ASSERT_TRUE(write(base + "/fresh" + extension)) << "the writer cannot write a new file";
    const std::string fresh = Bytes(base + "/fresh" + extension);
    ASSERT_FALSE(fresh.empty());
    if (userFile) {
        ASSERT_NE(fresh, *userFile) << "the rewriter changed nothing";
    }
    // Longer than the new content, so that a file written over in place must also be cut to its length.
    const std::string old = userFile ? *userFile : std::string(fresh.size() + 4197, 'o');

    // Every name in the table ends in the writer's extension.
    const std::string& x = extension;
    std::string upper = extension;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {"a new file", [&](const std::string&, const std::string&) { return "new" + x; }, false, true,
         "new" + x, 0, ""},
        {"a replaced file keeps its mode",
         [&](const std::string& d, const std::string& o) {
             Put(d + "/kept" + x, o, 0640);
             return "kept" + x;
         },
         false, true, "kept" + x, 0640, ""},
        {"a read-only file is refused",
         [&](const std::string& d, const std::string& o) {
             Put(d + "/ro" + x, o, 0444);
             return "ro" + x;
         },
         true, false, "ro" + x, 0444, ""},
        {"a symbolic link is written through",
         [&](const std::string& d, const std::string& o) {
             fs::create_directories(d + "/real");
             Put(d + "/real/target" + x, o, 0600);
             fs::create_symlink("real/target" + x, d + "/link" + x);
             return "link" + x;
         },
         false, true, "real/target" + x, 0600, "link" + x},
        {"a link to no file makes the file it names",
         [&](const std::string& d, const std::string&) {
             fs::create_symlink("made" + x, d + "/dangling" + x);
             return "dangling" + x;
         },
         false, true, "made" + x, 0, "dangling" + x},
        {"a link to a read-only file is refused",
         [&](const std::string& d, const std::string& o) {
             Put(d + "/ro-target" + x, o, 0444);
             fs::create_symlink("ro-target" + x, d + "/ro-link" + x);
             return "ro-link" + x;
         },
         true, false, "ro-target" + x, 0444, "ro-link" + x},
        {"a writable file in a read-only folder is written whole",
         [&](const std::string& d, const std::string& o) {
             fs::create_directories(d + "/shut");
             Put(d + "/shut/open" + x, o, 0644);
             chmod((d + "/shut").c_str(), 0555);
             return "shut/open" + x;
         },
         true, true, "shut/open" + x, 0644, ""},
        {"a new file in a read-only folder is refused",
         [&](const std::string& d, const std::string&) {
             fs::create_directories(d + "/closed");
             chmod((d + "/closed").c_str(), 0555);
             return "closed/new" + x;
         },
         true, false, "closed/new" + x, 0, ""},
        {"a name of 255 characters is written",
         [&](const std::string& d, const std::string& o) {
             const std::string name = std::string(255 - x.size(), 'n') + x;
             Put(d + "/" + name, o, 0644);
             return name;
         },
         false, true, "", 0644, ""},
        {"a folder is no file to write",
         [&](const std::string& d, const std::string&) {
             fs::create_directories(d + "/folder" + x);
             return "folder" + x;
         },
         false, false, "", 0, ""},
        {"a file of another user keeps its owner",
         [&](const std::string& d, const std::string& o) {
             Put(d + "/theirs" + x, o, 0664);
             if (chown((d + "/theirs" + x).c_str(), kOtherUser, kOtherUser) != 0) return std::string();
             return "theirs" + x;
         },
         false, true, "theirs" + x, 0664, "", true},
        {"a name that differs only in case is another file",
         [&](const std::string& d, const std::string& o) {
             Put(d + "/CASE" + upper, o, 0644);
             return "case" + x;
         },
         false, true, "case" + x, 0, "", false, "CASE" + upper},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && geteuid() != 0) {
            // A user cannot give a file to another user, so there is nothing to keep.
            std::printf("[ skipped  ] %s: %s needs root to make the file\n", writerName.c_str(), c.what);
            continue;
        }
        const std::string dir = base + "/" + std::to_string(index++);
        fs::create_directories(dir);
        const std::string given = c.make(dir, old);
        ASSERT_FALSE(given.empty()) << "the fixture could not be made";
        const std::string path = dir + "/" + given;
        const std::string file = dir + "/" + (c.file.empty() ? given : c.file);
        if (userFile && !fs::exists(file)) {
            // A rewriter has nothing to rewrite where no file may be made.
            if (!c.written) continue;
            Put(path, old, NewFileMode());
        }
        const bool existed = fs::exists(file);
        // A writer that keeps every existing file refuses it, whatever the case would allow.
        const bool written = c.written && !(existing == ExistingFile::Kept && existed);
        bool reported = false;
        if (c.lowered) {
            WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered()) << "root's file overrides could not be lowered";
            // The case means what it says only when this thread may not write the file (a refused one) or
            // change its folder (a file written where it is).
            const std::string folder = fs::path(file).parent_path().string();
            ASSERT_FALSE(Writable(!c.written && existed ? file : folder));
            reported = write(path);
        } else {
            reported = write(path);
        }
        EXPECT_EQ(reported, written);
        if (written) {
            const std::string expected = append && existed ? old + fresh : fresh;
            EXPECT_EQ(Bytes(file), expected);
            EXPECT_EQ(Bytes(path), expected);
            EXPECT_EQ(ModeOf(file), c.mode ? c.mode : NewFileMode());
        } else if (fs::is_directory(file)) {
            EXPECT_TRUE(fs::is_empty(file));
        } else if (existed) {
            EXPECT_EQ(Bytes(file), old);
            EXPECT_EQ(ModeOf(file), c.mode);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        if (c.root) {
            struct stat after {};
            ASSERT_EQ(stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_uid, kOtherUser);
            EXPECT_EQ(after.st_gid, kOtherUser);
        }
        if (!c.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir + "/" + c.link)) << "the link was replaced";
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(Bytes(dir + "/" + c.kept), old) << c.kept << " was written over";
        }
        // Nothing half written is left anywhere in the case's folder.
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    }
}

}  // namespace

void ExpectWriterRule(const std::string& writerName, const WriterUnderTest& write,
                      const std::string& extension, ExistingFile existing) {
    WalkTheRule(writerName, write, extension, existing, nullptr);
}

void ExpectAppenderRule(const std::string& writerName, const WriterUnderTest& append,
                        const std::string& extension) {
    WalkTheRule(writerName, append, extension, ExistingFile::Replaced, nullptr, true);
}

void ExpectRewriterRule(const std::string& writerName, const WriterUnderTest& rewrite,
                        const std::string& userFile, const std::string& extension) {
    WalkTheRule(writerName, rewrite, extension, ExistingFile::Replaced, &userFile);
}

}  // namespace plat::testing
