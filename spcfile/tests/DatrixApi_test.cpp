// The DATRIX_* functions as a program that imports them calls them.
#include "datrix/DatrixApi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SpcFixtures.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/Module.h"

namespace {

using plat::testing::TempHome;

// Drives the exported C functions through build, save, open and read cycles and pins their return
// codes, text lengths and cursor moves. Handle owns one library object for a scope, and the
// DatrixApi fixture gives each test its own temporary folder, so what passes from a writing handle
// to a reading one goes through a file there. Most calls share a current subfile index kept in the
// handle, which reading Y advances, so tests set it before they read from a known place. Two
// helpers look through the process's open descriptors to see where values lie and whether replaced
// files are let go.
class Handle {
  public:
    Handle() : h_(DATRIX_Create()) {}
    ~Handle() { DATRIX_Destroy(h_); }
    // A copy would hold the same DATRIX_HANDLE, and both destructors would destroy it.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Lets a Handle be passed straight to the C functions. The result is borrowed and must not
    // outlive the Handle.
    operator DATRIX_HANDLE() const { return h_; }

  private:
    DATRIX_HANDLE h_;
};

std::string Comment(DATRIX_HANDLE h) {
    char buffer[200];
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_GE(DATRIX_GetComment(h, buffer, sizeof buffer), 0);
    return buffer;
}

// An XYY spectrum of three subfiles with Y = 10 * subfile + point.
void BuildThreeSubfiles(DATRIX_HANDLE h) {
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on the
    // counts or values it checks.
    ASSERT_EQ(DATRIX_CreateSpc(h, 1), 0);
    const float x[] = {400, 450, 500};
    for (int s = 0; s < 3; ++s) {
        const float y[] = {10.0f * s, 10.0f * s + 1, 10.0f * s + 2};
        // X is handed over with the first subfile only and serves the later ones too. The last two
        // arguments are the subfile's start and end Z, so subfile 2 holds Y 20, 21, 22 from 2 to
        // 3.
        ASSERT_EQ(DATRIX_AddSubFile(h, y, s == 0 ? x : nullptr, 3, float(s), float(s + 1)), 0);
    }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempHome
// and file names may repeat between tests.
class DatrixApi : public ::testing::Test {
  protected:
    std::string File(const std::string& name) const { return home_ / name; }
    TempHome home_;
};

TEST_F(DatrixApi, EvenSpectrumRoundTripsThroughAFile) {
    const std::string path = File("even.spc");
    {
        Handle h;
        // Kind 0 takes a single trace without X values, unlike the kind 1 used by
        // BuildThreeSubfiles.
        ASSERT_EQ(DATRIX_CreateSpc(h, 0), 0);
        const float y1[] = {1, 2, 3}, y2[] = {4, 5, 6};
        ASSERT_EQ(DATRIX_AddPoints(h, y1, nullptr, 3), 0);
        // A second AddPoints lengthens the same trace instead of starting a subfile; the file
        // reads back as six points.
        ASSERT_EQ(DATRIX_AddPoints(h, y2, nullptr, 3), 0);
        // The end points are what define the even axis: six points from 400 to 650 lie (650 - 400)
        // / 5 = 50 apart.
        ASSERT_EQ(DATRIX_SetFirstPoint(h, 400), 0);
        ASSERT_EQ(DATRIX_SetLastPoint(h, 650), 0);
        ASSERT_EQ(DATRIX_SetComment(h, "Sample 1"), 0);
        ASSERT_EQ(DATRIX_SetDate(h, 99, 3, 4, 10, 30), 0);
        ASSERT_EQ(DATRIX_AppendLogKey(h, "GAIN", nullptr), 0);
        ASSERT_EQ(DATRIX_AppendLogLine(h, "second"), 0);
        const int written = DATRIX_SaveFile(h, path.c_str(), -1);
        ASSERT_GT(written, 0);
        // A successful save returns the number of bytes written, so a positive result can be held
        // against the file's size.
        EXPECT_EQ(static_cast<uintmax_t>(written), std::filesystem::file_size(path));
    }
    // The writing handle was destroyed with its scope, so everything read from here on comes from
    // the file.
    Handle h;
    ASSERT_EQ(DATRIX_OpenFile(h, path.c_str()), 0);
    int n = 0;
    ASSERT_EQ(DATRIX_GetNumPoints(h, &n), 0);
    ASSERT_EQ(n, 6);
    std::vector<float> y(6), x(6);
    ASSERT_EQ(DATRIX_GetYPoints(h, y.data(), 6), 0);
    // Reading Y moved the index on, so it is set back before X is read for the same subfile.
    ASSERT_EQ(DATRIX_SetSubFileIndex(h, 0), 0);
    ASSERT_EQ(DATRIX_GetXPoints(h, x.data(), 6), 0);
    EXPECT_EQ(y, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(x, (std::vector<float>{400, 450, 500, 550, 600, 650}));  // computed for the even axis
    EXPECT_EQ(Comment(h), "Sample 1");

    short year, month, day, hour, minute;
    ASSERT_EQ(DATRIX_GetDate(h, &year, &month, &day, &hour, &minute), 0);
    // A two-digit year is widened when stored: 99 comes back as 1999.
    EXPECT_EQ(std::vector<short>({year, month, day, hour, minute}), std::vector<short>({1999, 3, 4, 10, 30}));

    char line[64];
    // A key appended with a null value still makes a line, the name and the equals sign, and the
    // result is the line's length without the NUL.
    EXPECT_EQ(DATRIX_GetLogLine(h, 0, line, sizeof line), 5);
    EXPECT_STREQ(line, "GAIN=");
    EXPECT_EQ(DATRIX_GetLogLine(h, 1, line, sizeof line), 6);
    // Lines count from 0, so 2 is one past the last; that has its own code, -4, apart from the -2
    // for bad arguments.
    EXPECT_EQ(DATRIX_GetLogLine(h, 2, line, sizeof line), -4);
    // Key lookup ignores case: the line was stored as GAIN. A key with an empty value is found and
    // gives length 0.
    EXPECT_EQ(DATRIX_GetLogKey(h, "gain", line, sizeof line), 0);
    int size = 0;
    ASSERT_EQ(DATRIX_GetLogTextSize(h, &size), 0);
    // The reported size leaves out the NUL, so the smallest buffer that is accepted is size + 1.
    std::vector<char> text(size + 1);
    EXPECT_EQ(DATRIX_GetLogText(h, text.data(), size), -2);  // no room for the NUL
    EXPECT_EQ(DATRIX_GetLogText(h, text.data(), size + 1), size);
    EXPECT_STREQ(text.data(), "GAIN=\r\nsecond\r\n");
}

// How many of the library's temporary files (deleted on close) hold the bytes given.
int ValueFilesHolding(const std::vector<float>& values) {
    const auto* wanted = reinterpret_cast<const char*>(values.data());
    const size_t wantedBytes = 4 * values.size();
    int count = 0;
    std::error_code ec;
    // Linux lists each open descriptor here as a link to its file. With an error code passed, a
    // folder that cannot be read gives no entries instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        // A file deleted while still open keeps its descriptor, and Linux adds "(deleted)" to the
        // link's target. Other descriptors, such as the one listing this folder, are passed over.
        if (target.find("/SPC") == std::string::npos || target.find("(deleted)") == std::string::npos)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        struct stat st;
        if (fstat(fd, &st) != 0) continue;
        std::vector<char> bytes(st.st_size);
        // pread leaves the descriptor's offset alone, so looking into the library's own file does
        // not disturb its later reads and writes.
        if (pread(fd, bytes.data(), bytes.size(), 0) != st.st_size) continue;
        // Compares raw bytes, so the values must lie in one run as native floats. A file counts
        // once, however often it holds them.
        if (std::search(bytes.begin(), bytes.end(), wanted, wanted + wantedBytes) != bytes.end()) ++count;
    }
    return count;
}

TEST_F(DatrixApi, ValuesOfALargeSpectrumLieInTheTemporaryFileNotInMemory) {
    // Values built subfile by subfile and read from a file: the library keeps at most a fixed amount of
    // them in memory (the last 16 MB added, for the save that follows), whatever the spectrum's size; the
    // first subfiles' values of a spectrum beyond that are in its file.
    constexpr int kHeldBytes = 16 << 20, kPoints = 2048, kEarly = 10;
    // A subfile takes 4 * 2048 = 8192 bytes, so 2048 of them fill 16 MB, and 5/4 of that is 2560
    // subfiles or 20 MB. The last 16 MB start at subfile 512, which leaves subfile 10 well outside
    // what may be held in memory.
    constexpr int kSubfiles = kHeldBytes / (4 * kPoints) * 5 / 4;
    const std::string path = File("large.spc");
    auto values = [](int s) {
        std::vector<float> y(kPoints);
        // The start rises by 1 from subfile to subfile, so a run of values found in a file belongs
        // to one subfile only.
        for (int i = 0; i < kPoints; ++i) y[i] = 7777.25f + float(s) + 0.001f * i;
        return y;
    };
    std::vector<float> x(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = 200.0f + 0.5f * i;
    Handle built;
    ASSERT_EQ(DATRIX_CreateSpc(built, 1), 0);
    for (int s = 0; s < kSubfiles; ++s)
        ASSERT_EQ(DATRIX_AddSubFile(built, values(s).data(), s == 0 ? x.data() : nullptr, kPoints, float(s),
                                    float(s + 1)),
                  0);
    EXPECT_EQ(ValueFilesHolding(values(kEarly)), 1);
    // The file must be larger than its Y values alone, 4 * 2560 * 2048 = 20971520 bytes, as it
    // carries headers and X values too.
    ASSERT_GT(DATRIX_SaveFile(built, path.c_str(), -1), 4 * kSubfiles * kPoints);
    Handle read;
    ASSERT_EQ(DATRIX_OpenFile(read, path.c_str()), 0);
    // The built spectrum is still open, so its file and the one for the spectrum just read both
    // hold the values.
    EXPECT_EQ(ValueFilesHolding(values(kEarly)), 2);
    std::vector<float> y(kPoints);
    // The first subfile, one from the part beyond the memory limit, and the last. Values must
    // match exactly, as floats go through unchanged.
    for (int s : {0, kEarly, kSubfiles - 1}) {
        ASSERT_EQ(DATRIX_SetSubFileIndex(read, s), 0);
        ASSERT_EQ(DATRIX_GetYPoints(read, y.data(), kPoints), 0);
        EXPECT_EQ(y, values(s)) << s;
    }
}

// The files this process holds open that have been deleted and whose name began with `name`.
int DeletedFilesHeld(const std::string& name) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        // rfind with position 0 matches only at the start, so it tests for a prefix without
        // searching the whole target.
        if (target.rfind(name, 0) == 0 && target.find("(deleted)") != std::string::npos) ++count;
    }
    return count;
}

TEST_F(DatrixApi, SavingOverAFileLeavesTheNewOneAndReleasesTheOld) {
    // Saved over and over the same name, more often than replaced files may wait for their release: each
    // save leaves its own spectrum under the name, and no replaced file stays held by the process.
    const std::string path = File("again.spc");
    for (int round = 0; round < 20; ++round) {
        {
            // The inner scope ends the writing handle before the file is opened again, so the
            // check sees what the save left on disk.
            Handle h;
            ASSERT_EQ(DATRIX_CreateSpc(h, 0), 0);
            // The first value carries the round number, which shows whether the file opened is
            // this round's or an earlier one.
            const float y[] = {float(round), 1, 2};
            ASSERT_EQ(DATRIX_AddPoints(h, y, nullptr, 3), 0);
            ASSERT_GT(DATRIX_SaveFile(h, path.c_str(), -1), 0);
        }
        Handle read;
        ASSERT_EQ(DATRIX_OpenFile(read, path.c_str()), 0);
        float y[3] = {};
        ASSERT_EQ(DATRIX_GetYPoints(read, y, 3), 0);
        ASSERT_EQ(y[0], float(round));
    }
    // The release runs beside the saves; it needs no more than a moment once they are done.
    for (int wait = 0; wait < 500 && DeletedFilesHeld(path) != 0; ++wait) usleep(10000);
    EXPECT_EQ(DeletedFilesHeld(path), 0);
    // One entry in the folder means the saves left no working files beside the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.path()), {}), 1);
}

TEST_F(DatrixApi, SaveFileKeepsTheUsersFileRule) {
    // A small spectrum written from memory, and one whose values come back from the temporary file.
    Handle small;
    BuildThreeSubfiles(small);
    // The helper chooses the path and calls back to save there; the lambda turns the byte count
    // into plain success or failure.
    plat::testing::ExpectWriterRule("DATRIX_SaveFile, values in memory", [&](const std::string& path) {
        return DATRIX_SaveFile(small, path.c_str(), -1) > 0;
    });
    // Written from memory beside the caller's digest; and a subfile of a megabyte, more than the library
    // gathers in memory from one write, whose values lie in the temporary file.
    struct Large {
        int subfiles, points;
        const char* what;
    };
    // The first has 160 subfiles of 8192 bytes, 1.25 MB of Y added in small pieces; the second has
    // a single piece of 262144 floats, exactly 1 MB. Size per write, not only the total, decides
    // where the values lie.
    for (const Large& l : {Large{160, 2048, "DATRIX_SaveFile, large, values in memory"},
                           Large{1, 1 << 18, "DATRIX_SaveFile, values in the temporary file"}}) {
        Handle large;
        ASSERT_EQ(DATRIX_CreateSpc(large, 1), 0);
        std::vector<float> x(l.points), y(l.points);
        for (int i = 0; i < l.points; ++i) x[i] = 200.0f + 0.5f * i;
        for (int s = 0; s < l.subfiles; ++s) {
            // The one buffer is refilled for each subfile, which relies on DATRIX_AddSubFile
            // having taken its values by the time it returns.
            for (int i = 0; i < l.points; ++i) y[i] = float(s) + 0.25f * i;
            ASSERT_EQ(
                DATRIX_AddSubFile(large, y.data(), s == 0 ? x.data() : nullptr, l.points, float(s), float(s + 1)),
                0);
        }
        plat::testing::ExpectWriterRule(
            l.what, [&](const std::string& path) { return DATRIX_SaveFile(large, path.c_str(), -1) > 0; });
    }
}

TEST_F(DatrixApi, OpensAnXyxyFileWithASubfileOfNoPoints) {
    // Integer Y values are decoded into the temporary file, where a first subfile of no points once took no
    // room and the open failed as if memory had run out.
    const std::vector<uint8_t> image = datrix::testing::XyxyWithPoints({0, 3, 2}, true).b;
    const std::string path = File("empty-subfile.spc");
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before it is opened below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    Handle h;
    ASSERT_EQ(DATRIX_OpenFile(h, path.c_str()), 0);
    int count = 0;
    ASSERT_EQ(DATRIX_GetNumSubfiles(h, &count), 0);
    EXPECT_EQ(count, 3);
    // Reads the last subfile, which comes after both the empty one and one with points; a slip in
    // either offset would show here.
    ASSERT_EQ(DATRIX_SetSubFileIndex(h, 2), 0);
    float y[2] = {};
    ASSERT_EQ(DATRIX_GetYPoints(h, y, 2), 0);
    EXPECT_EQ(y[1], datrix::testing::YValue(2, 1));
}

TEST_F(DatrixApi, ReadingPointsMovesToTheNextSubfile) {
    Handle h;
    BuildThreeSubfiles(h);
    int count = 0;
    ASSERT_EQ(DATRIX_GetNumSubfiles(h, &count), 0);
    ASSERT_EQ(count, 3);
    // Sets a known start: the checks below count the moves from here.
    ASSERT_EQ(DATRIX_SetSubFileIndex(h, 0), 0);
    float y[3];
    ASSERT_EQ(DATRIX_GetYPoints(h, y, 3), 0);
    EXPECT_EQ(y[0], 0.0f);
    ASSERT_EQ(DATRIX_GetYPoints(h, y, 3), 0);
    EXPECT_EQ(y[0], 10.0f);
    int index = -1;
    ASSERT_EQ(DATRIX_GetSubFileIndex(h, &index), 0);
    // Two reads of Y have moved the index from 0 to 1 to 2.
    EXPECT_EQ(index, 2);
    float x[3];
    // Subfile 2 was added without X, so the values come from the axis given with the first
    // subfile.
    ASSERT_EQ(DATRIX_GetXPoints(h, x, 3), 0);
    EXPECT_EQ(x[2], 500.0f);

    // Subfile index beyond the count is clamped and refused.
    EXPECT_EQ(DATRIX_SetSubFileIndex(h, 5), -2);
    // The refused call has still moved the index, to 3, one past the last subfile. A caller must
    // set it again before reading.
    ASSERT_EQ(DATRIX_GetSubFileIndex(h, &index), 0);
    EXPECT_EQ(index, 3);
}

TEST_F(DatrixApi, NullHandleIsMinusThreeWhateverTheArguments) {
    int i;
    float f;
    double d;
    short s;
    char buffer[8];
    // Some of these calls also have bad arguments, such as a null output pointer. They must give
    // -3, not -2, so the handle has to be checked before anything else.
    const std::vector<std::function<int()>> calls = {
        [&] { return DATRIX_GetSpare(nullptr, 8, &f); },
        [&] { return DATRIX_GetSpare(nullptr, 0, nullptr); },
        [&] { return DATRIX_GetNumPoints(nullptr, &i); },
        [&] { return DATRIX_SetXType(nullptr, 1); },
        [&] { return DATRIX_GetFirstPoint(nullptr, &d); },
        [&] { return DATRIX_GetPeakPoint(nullptr, &s); },
        [&] { return DATRIX_GetComment(nullptr, buffer, sizeof buffer); },
        [&] { return DATRIX_SetComment(nullptr, "x"); },
        [&] { return DATRIX_GetDate(nullptr, &s, &s, &s, &s, &s); },
        [&] { return DATRIX_GetYPoints(nullptr, &f, 1); },
        [&] { return DATRIX_OpenFile(nullptr, "a.spc"); },
        [&] { return DATRIX_SaveFile(nullptr, "", 0); },
        [&] { return DATRIX_DetermineTechnique(nullptr, &i, buffer, sizeof buffer); },
        [&] { return DATRIX_GetWarningCode(nullptr, 0, &i); },
        [&] { return DATRIX_SetIntegrityKey(nullptr, "k", 1); },
    };
    // The index printed on failure is the call's place in the table above.
    for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(calls[k](), -3) << k;
    DATRIX_Destroy(nullptr);  // ignored
}

TEST_F(DatrixApi, BadArgumentsAreRefusedAndChangeNothing) {
    Handle h;
    BuildThreeSubfiles(h);
    // Makes the point counts in the table mean something: the current subfile has three points, so
    // 2 and 4 are both wrong.
    ASSERT_EQ(DATRIX_SetSubFileIndex(h, 0), 0);
    // The -7 marks let the check after the loop see whether a refused read wrote into the buffer.
    float f = 0, points[4] = {-7, -7, -7, -7};
    int i = 0;
    char buffer[4];
    uint8_t bytes[4];
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"spare 8", [&] { return DATRIX_GetSpare(h, 8, &f); }},
        {"spare -1 set", [&] { return DATRIX_SetSpare(h, -1, 1.0f); }},
        {"null out", [&] { return DATRIX_GetNumPoints(h, nullptr); }},
        {"count one short", [&] { return DATRIX_GetXPoints(h, points, 2); }},
        {"count one over", [&] { return DATRIX_GetYPoints(h, points, 4); }},
        {"null points", [&] { return DATRIX_GetYPoints(h, nullptr, 3); }},
        {"null text buffer", [&] { return DATRIX_GetComment(h, nullptr, 4); }},
        {"zero length", [&] { return DATRIX_GetComment(h, buffer, 0); }},
        {"null date part", [&] { return DATRIX_GetDate(h, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"no Y", [&] { return DATRIX_AddPoints(h, nullptr, nullptr, 3); }},
        {"zero count", [&] { return DATRIX_AddSubFile(h, points, nullptr, 0, 0, 0); }},
        {"negative count", [&] { return DATRIX_AddPoints(h, points, nullptr, -1); }},
        {"wrong count for XYY", [&] { return DATRIX_AddSubFile(h, points, nullptr, 4, 0, 0); }},
        {"log binary too small", [&] { return DATRIX_GetLogBinary(h, nullptr, 0); }},
        {"null technique code", [&] { return DATRIX_DetermineTechnique(h, nullptr, buffer, 4); }},
        {"null min/max", [&] { return DATRIX_GetYMinMax(h, 0, 1, &f, nullptr); }},
        {"negative key length", [&] { return DATRIX_SetIntegrityKey(h, "k", -1); }},
        {"null warning code", [&] { return DATRIX_GetWarningCode(h, 0, nullptr); }},
        {"log key null buffer", [&] { return DATRIX_GetLogKey(h, "A", nullptr, 4); }},
        {"log line null buffer", [&] { return DATRIX_GetLogLine(h, 0, nullptr, 4); }},
        {"log text null buffer", [&] { return DATRIX_GetLogText(h, nullptr, 4); }},
        {"log disk null", [&] { return DATRIX_GetLogDisk(h, nullptr, 4); }},
    };
    // One code, -2, stands for bad arguments of every kind here; the label tells which call
    // failed.
    for (const auto& [what, call] : calls) EXPECT_EQ(call(), -2) << what;
    EXPECT_EQ(points[0], -7.0f);  // nothing copied by the refused reads
    // The refused additions must not have left a subfile behind, so the count is still three.
    ASSERT_EQ(DATRIX_GetNumSubfiles(h, &i), 0);
    EXPECT_EQ(i, 3);

    const uint8_t area[] = {1, 2, 3};
    ASSERT_EQ(DATRIX_SetLogBinary(h, area, 3), 0);
    // Binary data is not cut to fit as texts are: 2 bytes for an area of 3 is refused, while a
    // larger buffer gets 3 bytes and the result says how many.
    EXPECT_EQ(DATRIX_GetLogBinary(h, bytes, 2), -2);
    EXPECT_EQ(DATRIX_GetLogBinary(h, bytes, 4), 3);
    EXPECT_EQ(std::memcmp(bytes, area, 3), 0);
    ASSERT_EQ(DATRIX_SetLogBinary(h, nullptr, 5), 0);  // empties it
    ASSERT_EQ(DATRIX_GetLogBinarySize(h, &i), 0);
    EXPECT_EQ(i, 0);
}

TEST_F(DatrixApi, TextsAreCutToTheBuffer) {
    Handle h;
    ASSERT_EQ(DATRIX_SetComment(h, "Sample 1"), 0);
    char buffer[5];
    // The length includes room for the NUL: 5 holds 4 characters, and 1 holds the NUL alone, which
    // is a success with result 0.
    EXPECT_EQ(DATRIX_GetComment(h, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Samp");
    EXPECT_EQ(DATRIX_GetComment(h, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");

    ASSERT_EQ(DATRIX_SetSource(h, "a long source name"), 0);
    char source[32];
    // The buffer has room for 31 characters, so the 8 returned is the limit of the stored source,
    // not of the caller's buffer.
    EXPECT_EQ(DATRIX_GetSource(h, source, sizeof source), 8);
    ASSERT_EQ(DATRIX_SetMethod(h, std::string(60, 'm').c_str()), 0);
    // Here the buffer is the limit, 32 less the NUL. With 64 bytes below, the stored field's own
    // limit of 47 shows, out of the 60 characters given.
    EXPECT_EQ(DATRIX_GetMethod(h, source, sizeof source), 31);
    char method[64];
    EXPECT_EQ(DATRIX_GetMethod(h, method, sizeof method), 47);

    char name[64];
    EXPECT_EQ(DATRIX_GetXTypeString(h, 3, name, sizeof name), static_cast<int>(std::strlen("Nanometers")));
    EXPECT_STREQ(name, "Nanometers");
    // A type without a name is no error: the result is 0 and the buffer is set to an empty string.
    EXPECT_EQ(DATRIX_GetXTypeString(h, 200, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(DATRIX_GetWarningString(h, 12345, name, sizeof name), 0);
    EXPECT_EQ(DATRIX_GetWarningString(h, -1, name, sizeof name), 22);
    EXPECT_STREQ(name, "Bad nsub header value.");

    ASSERT_EQ(DATRIX_SetXCustomLabel(h, "Pixel"), 0);
    // Once set, the custom label is what DATRIX_GetXLabel gives; the Y label is separate and stays
    // empty.
    EXPECT_EQ(DATRIX_GetXLabel(h, name, sizeof name), 5);
    EXPECT_EQ(DATRIX_GetYCustomLabel(h, name, sizeof name), 0);
}

TEST_F(DatrixApi, SmallValuesAsTheTableSays) {
    Handle h;
    int value = 0;
    ASSERT_EQ(DATRIX_SetZIncrementTypeDefault(h, 7), 0);
    ASSERT_EQ(DATRIX_GetZIncrementTypeDefault(h, &value), 0);
    // The setting is kept as on or off, so 7 comes back as 1.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(DATRIX_SetZIncrementType(h, 9), 0);  // refused by the engine, still 0
    // Starts at a value other than 0, so the check shows that the call wrote the code.
    int code = 5;
    EXPECT_EQ(DATRIX_GetWarningCode(h, -1, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DATRIX_SetNumScans(h, 4), 0);  // no subfile: ignored
    ASSERT_EQ(DATRIX_GetNumScans(h, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(DATRIX_SetPeakPoint(h, 0x12345), 0);
    short peak = 0;
    ASSERT_EQ(DATRIX_GetPeakPoint(h, &peak), 0);
    // The value is cut to its low 16 bits: 0x12345 comes back as 0x2345.
    EXPECT_EQ(peak, 0x2345);

    short year, month, day, hour, minute;
    ASSERT_EQ(DATRIX_GetDate(h, &year, &month, &day, &hour, &minute), 0);
    // No date reads as zeros for year, month and day but -1 for hour and minute, since 0 would be
    // a real midnight.
    EXPECT_EQ(std::vector<short>({year, month, day, hour, minute}), std::vector<short>({0, 0, 0, -1, -1}));
    ASSERT_EQ(DATRIX_SetDate(h, 5, 12, 31, 23, 59), 0);
    ASSERT_EQ(DATRIX_GetDate(h, &year, &month, &day, &hour, &minute), 0);
    // Small years go to the 2000s: 5 becomes 2005, where 99 became 1999 in the round trip above.
    EXPECT_EQ(year, 2005);
    ASSERT_EQ(DATRIX_SetDate(h, 0, 0, 0, 0, 0), 0);  // no calendar date: nothing to widen, no date stored
    ASSERT_EQ(DATRIX_GetDate(h, &year, &month, &day, &hour, &minute), 0);
    EXPECT_EQ(std::vector<short>({year, month, day, hour, minute}), std::vector<short>({0, 0, 0, -1, -1}));
}

TEST_F(DatrixApi, FileFailuresGiveTheReaderAndWriterCodes) {
    Handle h;
    const std::string text = File("words.txt");
    plat::testing::WriteTextFile(text, "some words\r\n");
    // A file that can be opened but is not a spectrum gives -3, apart from the -1 for one that
    // cannot be opened. With an open call, -3 therefore need not mean a null handle.
    EXPECT_EQ(DATRIX_OpenFile(h, text.c_str()), -3);
    EXPECT_EQ(DATRIX_OpenFile(h, File("missing.spc").c_str()), -1);
    EXPECT_EQ(DATRIX_OpenFile(h, ""), -1);
    EXPECT_EQ(DATRIX_OpenFile(h, nullptr), -1);
    EXPECT_EQ(DATRIX_OpenFile(h, home_.path().c_str()), -1);  // a folder

    EXPECT_EQ(DATRIX_SaveFile(h, "", -1), -5);
    EXPECT_EQ(DATRIX_SaveFile(h, nullptr, -1), -5);
    EXPECT_EQ(DATRIX_SaveFile(h, File("empty.spc").c_str(), -1), -5);  // nothing to write
    // A save refused for lack of data must not leave an empty file under the name.
    EXPECT_FALSE(std::filesystem::exists(File("empty.spc")));
    const float y[] = {1, 2};
    // From here the handle has something to write, so the failures below come from the path or the
    // subfile and not from an empty spectrum.
    ASSERT_EQ(DATRIX_CreateSpc(h, 0), 0);
    ASSERT_EQ(DATRIX_AddPoints(h, y, nullptr, 2), 0);
    // A folder that is not there is not made (below the data root a save makes the folders a mapped Windows
    // path names, so the folder lies outside it).
    const std::string noFolder = (std::filesystem::temp_directory_path() /
                                  ("lumo-no-folder-" + std::to_string(getpid())) / "folder.spc").string();
    EXPECT_EQ(DATRIX_SaveFile(h, noFolder.c_str(), -1), -5);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(noFolder).parent_path()));
    // The last argument picks one subfile to save; the -1 used elsewhere saves the whole spectrum.
    EXPECT_EQ(DATRIX_SaveFile(h, File("one.spc").c_str(), 3), -5);  // no such subfile
}

TEST_F(DatrixApi, ExportedByNameAndOrdinal) {
    plat::HMODULE lib = plat::LoadLibrary("DatrixLib.dll");
    // ASSERT, because the lookups below need a loaded module; the loader's own message is printed
    // when it fails.
    ASSERT_NE(lib, nullptr) << plat::LastLoadError();
    EXPECT_NE(plat::GetProcAddress(lib, "DATRIX_Create"), nullptr);
    EXPECT_NE(plat::GetProcAddress(lib, "DATRIX_GetYMinMax"), nullptr);
    // A program may import by number instead of name, so a function's ordinal must stay fixed.
    // Comparing both lookups catches an export list that was reordered or had an entry put in the
    // middle.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 101), plat::GetProcAddress(lib, "DATRIX_Create"));
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 187), plat::GetProcAddress(lib, "DATRIX_SetWPlaneValue"));
    EXPECT_EQ(plat::GetProcAddressByOrdinal(lib, 2), plat::GetProcAddress(lib, "DllGetClassObject"));
    EXPECT_EQ(plat::GetProcAddress(lib, "SpcReadFile"), nullptr);  // the engine stays inside
    plat::FreeLibrary(lib);
}

}  // namespace
