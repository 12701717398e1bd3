// The SHA-1 integrity digest in the header's reserved area: written, checked, tampered.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "BackingFile.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// The checks in this helper are EXPECT, since ASSERT returns without a value and cannot be used in
// a function that returns one. The log entry puts text after the subfile, so the digest has more
// than header and values to cover.
std::vector<uint8_t> WriteWithKey(const std::string& key) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    const float y[] = {1, 2, 3, 4};
    EXPECT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 4, 4));
    e.SpcAppendLog("OPERATOR", "someone");
    e.SetIntegrityKey(key.data(), key.size());
    return e.SpcMakeBlob(-1);
}

// The key is set before the read. A digest that does not match is no read error: the read still
// has to return kSpcOk, and the verdict is asked for separately.
int ReadWithKey(const std::vector<uint8_t>& image, const std::string& key) {
    SpcEngine e;
    e.SetIntegrityKey(key.data(), key.size());
    EXPECT_EQ(e.SpcReadImage(image.data(), image.size(), kReadEverything), kSpcOk);
    return e.IntegrityResult();
}

// A file written without a key still carries a digest, and an intact one gives Null even when the
// reader has a key. A file written with a key passes only with the same key; reading it without
// one is a failure, not Null.
TEST(SpcIntegrity, ResultByWriteKeyAndReadKey) {
    struct Case {
        const char* writeKey;
        const char* readKey;
        int result;
    };
    const Case cases[] = {
        {"", "", spcIntegrityNull},   {"", "k1", spcIntegrityNull},   {"k1", "k1", spcIntegrityKey},
        {"k1", "", spcIntegrityFail}, {"k1", "k2", spcIntegrityFail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadWithKey(WriteWithKey(c.writeKey), c.readKey), c.result)
            << "written with '" << c.writeKey << "', read with '" << c.readKey << "'";
}

TEST(SpcIntegrity, AnyChangedByteFails) {
    const auto image = WriteWithKey("");
    // The digest fills bytes 332 to 351, so 331 and 352 are its direct neighbours: a digest that
    // skipped one byte too many on either side would miss them. The other offsets reach the
    // header's start and middle, the middle of the image and its last byte.
    for (size_t at : {size_t(0), size_t(100), size_t(331), size_t(352), image.size() / 2, image.size() - 1}) {
        auto tampered = image;
        tampered[at] ^= 0x01;
        SpcEngine e;
        e.SpcReadImage(tampered.data(), tampered.size(), kReadEverything);
        EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail) << at;
    }
}

// Two separate rules meet here: the search for the mark ignores case, so the version stays 4.0,
// but the digest covers the bytes as they stand, so the changed letters still make it fail.
TEST(SpcIntegrity, TheVersionMarkIsFoundWithoutRegardToCase) {
    auto image = WriteWithKey("");
    image[325] = 'v';
    image[326] = 'e';
    EXPECT_EQ(ReadWithKey(image, ""), spcIntegrityFail);  // the digest covered the upper-case mark
    SpcEngine e;
    e.SpcReadImage(image.data(), image.size(), kReadEverything);
    EXPECT_EQ(e.VersionText(), "4.0");
}

// Without the mark the image is still readable and is taken as version 3.0. The integrity result
// is then Fail, not Null, which is kept for an intact digest made without a key.
TEST(SpcIntegrity, ChangedVersionMarkMakesAVersionThreeImage) {
    auto image = WriteWithKey("");
    image[325] = 'X';
    SpcEngine e;
    ASSERT_EQ(e.SpcReadImage(image.data(), image.size(), kReadEverything), kSpcOk);
    EXPECT_EQ(e.VersionText(), "3.0");
    EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail);
}

// The stored digest is the plain SHA-1 of the file with the digest zeroed and the key appended, as the
// system's own sha1sum computes it.
TEST(SpcIntegrity, StoredDigestMatchesSha1sum) {
    if (std::system("command -v sha1sum >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sha1sum not installed";
    }
    for (const std::string key : {"", "secret key"}) {
        auto image = WriteWithKey(key);
        std::string expected;
        // Twenty bytes become 40 lower-case hex digits, the form in which sha1sum prints a digest;
        // hex has room for two digits and the closing null.
        for (size_t i = 332; i < 352; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", image[i]);
            expected += hex;
        }
        // Repeats the input of the writer's digest: the 20 digest bytes count as zero and the key
        // follows the last byte of the file. It has to come after the loop above, which reads the
        // stored digest from the same bytes.
        std::fill(image.begin() + 332, image.begin() + 352, 0);
        image.insert(image.end(), key.begin(), key.end());
        const auto path = std::filesystem::temp_directory_path() / ("spc_digest_" + std::to_string(getpid()));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before sha1sum opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        std::string output(41, '\0');
        FILE* p = popen(("sha1sum '" + path.string() + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        const size_t got = std::fread(output.data(), 1, 40, p);
        pclose(p);
        std::filesystem::remove(path);
        // Cutting the string to what was read makes a failed or short run of the command show as a
        // mismatch.
        output.resize(got);
        EXPECT_EQ(output, expected) << "key '" << key << "'";
    }
}

TEST(SpcIntegrity, ImagesWithoutTheMarkGiveFail) {
    auto image = WriteWithKey("");
    image[1] = 'L';  // same bytes read as most significant byte first: no mark is looked for
    SpcEngine e;
    e.SpcReadImage(image.data(), image.size(), kReadFirstSubfile);
    EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail);
    EXPECT_EQ(e.VersionText(), "2.0");
}

// Files large enough for the digest to follow the read on a thread of its own, checked while the caller goes
// on reading subfiles: the same results as for a small image, whatever the caller does first.
TEST(SpcIntegrity, LargeFilesCheckedBesideTheRead) {
    // The process id in the name keeps test runs going on at the same time from writing over each
    // other's file.
    const auto path =
        std::filesystem::temp_directory_path() / ("spc_large_" + std::to_string(getpid()) + ".spc");
    std::vector<uint8_t> image;
    {
        SpcEngine e;
        e.CreateSpc(spcFileTypeEven);
        std::vector<float> y(4000);
        for (int s = 0; s < 200; ++s) {
            for (size_t i = 0; i < y.size(); ++i) y[i] = float(s) + 0.25f * i;
            e.SpcSetSubfileIndex(s, 0);
            ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y.data(), 4000, 4));
        }
        e.SetIntegrityKey("k1", 2);
        // 200 subfiles of 32 + 16000 bytes and a 512-byte header make 3206912 bytes, a little
        // above the 3145728 asked for here. With fewer subfiles or points this check would stop
        // the test.
        ASSERT_GT(e.SpcWriteFile(path.c_str(), -1), 3u << 20);
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Opening the stream empties the old file, so a shorter image leaves no tail of the one before
    // it.
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    struct Case {
        const char* name;
        size_t flip;  // byte changed, or none
        size_t length;
        const char* key;
        int result;
    };
    const size_t none = SIZE_MAX, whole = image.size();
    const Case cases[] = {
        {"as written", none, whole, "k1", spcIntegrityKey},
        {"read without the key", none, whole, "", spcIntegrityFail},
        {"a byte of the last subfile", whole - 5, whole, "k1", spcIntegrityFail},
        {"a byte of the first stretch", 3000, whole, "k1", spcIntegrityFail},
        {"cut short", none, whole - 16000 * 3, "k1", spcIntegrityFail},
    };
    for (const auto& c : cases) {
        for (bool valuesFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (valuesFirst ? ", values read first" : ""));
            auto bytes = image;
            if (c.flip != none) bytes[c.flip] ^= 0x10;
            // The cut takes 48000 bytes, just under three subfiles of 16032, so the file ends
            // inside a subfile. The 3158912 bytes left are still more than 3 << 20, so the
            // shortened file counts as large too.
            bytes.resize(c.length);
            write(bytes);
            SpcEngine e;
            e.SetIntegrityKey(c.key, std::strlen(c.key));
            ASSERT_EQ(e.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
            if (valuesFirst) {
                std::vector<float> y(4000);
                // No index is set in the loop: each SpcReadPoints call goes on to the next
                // subfile, as the value checked afterwards shows. For the whole file that is 199 +
                // 999.75 = 1198.75. The bound is SubfileCount() because the cut file has fewer
                // subfiles.
                for (uint32_t s = 0; s < e.SubfileCount(); ++s)
                    ASSERT_EQ(e.SpcReadPoints(nullptr, nullptr, nullptr, y.data(), 4), 4000u);
                EXPECT_EQ(y[3999], float(e.SubfileCount() - 1) + 0.25f * 3999);
            }
            EXPECT_EQ(e.IntegrityResult(), c.result);
            // Asking again must give the same answer, whether or not the first call had to wait
            // for the check.
            EXPECT_EQ(e.IntegrityResult(), c.result);
        }
    }
    // A second read with the same engine: its own result, not the first one's.
    write(image);
    // The result of the first read is not asked for before the second read starts, so a check
    // begun for the intact file must not supply the answer for the changed one.
    SpcEngine e;
    e.SetIntegrityKey("k1", 2);
    ASSERT_EQ(e.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
    auto bad = image;
    bad[whole / 2] ^= 1;
    write(bad);
    ASSERT_EQ(e.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
    EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail);
    std::filesystem::remove(path);
}

// A spectrum larger than the store keeps in memory: its values lie in the backing file when it is written,
// read, and written again, in-memory and as a blob; every copy has the same bytes and the digest holds.
TEST(SpcIntegrity, SpectraBeyondTheStoreMemoryKeepEveryByte) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto first = dir / ("spc_beyond_" + std::to_string(getpid()) + ".spc");
    const auto second = dir / ("spc_beyond2_" + std::to_string(getpid()) + ".spc");
    constexpr uint32_t kPoints = 1 << 18;
    // One subfile holds 1 << 18 floats, which is 1 MiB. The division rounds down, so adding 2 puts
    // the values at least one whole subfile above kTailBytes, whatever that constant is.
    const uint32_t subfiles = uint32_t(BackingFile::kTailBytes / (4 * kPoints)) + 2;
    auto bytesOf = [](const std::filesystem::path& p) {
        std::vector<uint8_t> bytes(std::filesystem::file_size(p));
        std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        return bytes;
    };
    {
        SpcEngine e;
        e.CreateSpc(spcFileTypeEven);
        std::vector<float> y(kPoints);
        for (uint32_t s = 0; s < subfiles; ++s) {
            for (uint32_t i = 0; i < kPoints; ++i) y[i] = float(s) * 1000.0f + float(i % 977);
            e.SpcSetSubfileIndex(s, 0);
            ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y.data(), kPoints, 4));
        }
        e.SetIntegrityKey("k1", 2);
        ASSERT_GT(e.SpcWriteFile(first.c_str(), -1), BackingFile::kTailBytes);
    }
    const std::vector<uint8_t> written = bytesOf(first);
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "values in memory" : "values in the backing file");
        // The constructor's argument asks for a backing file, hence the negation.
        SpcEngine e(!inMemory);
        e.SetIntegrityKey("k1", 2);
        ASSERT_EQ(e.SpcReadFile(first.c_str(), kReadEverything), kSpcOk);
        ASSERT_EQ(e.SubfileCount(), subfiles);
        std::vector<float> y(kPoints);
        // The first, middle and last subfile are sampled. The last point of subfile s is s * 1000
        // + 307, since 262143 % 977 is 307, so values taken from a wrong subfile would show.
        for (uint32_t s : {0u, subfiles / 2, subfiles - 1}) {
            e.SpcSetSubfileIndex(s, 0);
            ASSERT_EQ(e.SpcReadPoints(nullptr, nullptr, nullptr, y.data(), 4), kPoints);
            EXPECT_EQ(y[kPoints - 1], float(s) * 1000.0f + float((kPoints - 1) % 977));
        }
        EXPECT_EQ(e.IntegrityResult(), spcIntegrityKey);
        // The copy goes to a second path, so the file being read stays as it was. The key is still
        // set from before the read, and without it the digest bytes would differ from the first
        // file's.
        ASSERT_EQ(e.SpcWriteFile(second.c_str(), -1), written.size());
        EXPECT_TRUE(bytesOf(second) == written);
        if (!inMemory) {
            EXPECT_TRUE(e.SpcMakeBlob(-1) == written);
        }
    }
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

// Values changed at once after a large file's read: the check still judges the file as it was read, and the
// changes land.
TEST(SpcIntegrity, ChangesRightAfterTheReadDoNotReachTheCheck) {
    const auto path =
        std::filesystem::temp_directory_path() / ("spc_changed_" + std::to_string(getpid()) + ".spc");
    constexpr uint32_t kPoints = 4000, kSubfiles = 200;
    {
        SpcEngine e;
        e.CreateSpc(spcFileTypeEven);
        std::vector<float> y(kPoints);
        for (uint32_t s = 0; s < kSubfiles; ++s) {
            for (size_t i = 0; i < y.size(); ++i) y[i] = float(s) + 0.25f * i;
            e.SpcSetSubfileIndex(s, 0);
            ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y.data(), kPoints, 4));
        }
        e.SetIntegrityKey("k1", 2);
        ASSERT_GT(e.SpcWriteFile(path.c_str(), -1), 3u << 20);
    }
    // One value for each point of the file, 4000 * 200 = 800000, so the range write below covers
    // every subfile, including those a check might not have reached yet.
    const std::vector<float> ones(kPoints * kSubfiles, 1.0f);
    struct Change {
        const char* name;
        std::function<bool(SpcEngine&)> apply;
        float lastY;  // of the last subfile afterwards
    };
    const Change changes[] = {
        {"every value overwritten",
         [&](SpcEngine& e) { return e.SpcSetPointRange(nullptr, ones.data(), 0, ones.size(), 4); }, 1.0f},
        {"the last subfile replaced",
         [&](SpcEngine& e) {
             // The index of the last subfile makes the put a replacement; the subfile count would
             // add one instead.
             e.SpcSetSubfileIndex(kSubfiles - 1, 0);
             return e.SpcPutSubfile(nullptr, nullptr, nullptr, ones.data(), kPoints, 4);
         },
         1.0f},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        SpcEngine e;
        e.SetIntegrityKey("k1", 2);
        ASSERT_EQ(e.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
        // Nothing may come between the read and the change: asking for the result first would let
        // the check finish, and the test would no longer show that the two can overlap.
        ASSERT_TRUE(c.apply(e));
        EXPECT_EQ(e.IntegrityResult(), spcIntegrityKey);
        // The change may have moved the current subfile, so the last one is selected again before
        // its values are fetched.
        e.SpcSetSubfileIndex(e.SubfileCount() - 1, 0);
        std::vector<float> values;
        ASSERT_TRUE(e.SpcGetXYArrays(nullptr, &values));
        EXPECT_EQ(values.back(), c.lastY);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace datrix
