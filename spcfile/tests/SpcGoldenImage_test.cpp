// Written files are byte for byte what this writer has always produced: the SHA-1 of each file below was
// taken from the writer as it stood before the write and read paths were made faster, so any change of a
// single byte (layout, digest, padding) shows here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "DigestHex.h"
#include "datrix/Sha1.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

std::string DigestOf(const std::vector<uint8_t>& bytes) {
    Sha1 sha(false);
    sha.Update(bytes.data(), bytes.size());
    return Hex(sha.Final());
}

void Put(SpcEngine& e, const float* x, const std::vector<float>& y, float z0, float z1) {
    e.SpcSetSubfileIndex(e.SubfileCount(), 0);
    ASSERT_TRUE(e.SpcPutSubfile(&z0, &z1, x, y.data(), static_cast<uint32_t>(y.size()), 4));
}

std::vector<float> Values(uint32_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = float(seed) * 1.25f + 0.001f * float(i * i % 977);
    return v;
}

// An XYY spectrum of many subfiles, as the benchmark builds it but smaller.
void ManyXyy(SpcEngine& e) {
    e.CreateSpc(spcFileTypeXYY);
    const std::vector<float> x = Values(700, 9);
    for (uint32_t s = 0; s < 300; ++s)
        Put(e, s == 0 ? x.data() : nullptr, Values(700, s), float(s), float(s + 1));
}

// An XYY file of `subfiles` subfiles of `points` points under an integrity key.
void KeyedXyy(SpcEngine& e, uint32_t points, uint32_t subfiles) {
    e.CreateSpc(spcFileTypeXYY);
    const std::vector<float> x = Values(points, 9);
    for (uint32_t s = 0; s < subfiles; ++s)
        Put(e, s == 0 ? x.data() : nullptr, Values(points, s), float(s), float(s + 1));
    e.SetIntegrityKey("key", 3);
}

// Large enough for the digest to run on a thread beside the build, and for the file to be written and the
// backing file read in several stretches.
void LargeXyy(SpcEngine& e) { KeyedXyy(e, 1100, 700); }

// As the benchmark builds it, larger than the values an engine keeps in memory while it builds: the first
// subfiles go to the backing file and the save reads them back from there.
void BeyondTheHeldValues(SpcEngine& e) { KeyedXyy(e, 2048, 2200); }

// XYXY subfiles of different lengths (a directory), a log with all three areas and a key.
void XyxyWithLogAndKey(SpcEngine& e) {
    e.CreateSpc(spcFileTypeXYXY);
    for (uint32_t s = 0; s < 5; ++s) {
        const std::vector<float> x = Values(100 + 37 * s, 50 + s), y = Values(100 + 37 * s, s);
        Put(e, x.data(), y, 2.0f * s, 2.0f * s + 1);
    }
    e.SpcAppendLog("GAIN", "3");
    e.SpcAppendLog("a line", nullptr);
    e.SetLogBinary({1, 2, 3, 4, 5});
    e.SetLogDisk({9, 8, 7});
    e.SetIntegrityKey("secret", 6);
}

// An evenly spaced spectrum of one subfile grown by appending points.
void EvenAppended(SpcEngine& e) {
    e.CreateSpc(spcFileTypeEven);
    e.Header().SetF64(hdr::ffirst, 400);
    e.Header().SetF64(hdr::flast, 700);
    for (uint32_t k = 0; k < 4; ++k) {
        const std::vector<float> y = Values(333, k);
        ASSERT_GT(e.SpcAppendPoints(nullptr, y.data(), 333, 4), 0u);
    }
}

struct Golden {
    const char* name;
    std::function<void(SpcEngine&)> build;
    int64_t index;
    const char* digest;
};

TEST(SpcGoldenImage, WrittenFilesAndBlobsAreUnchanged) {
    const Golden cases[] = {
        {"many XYY", ManyXyy, -1, "8472695e0e2a20cb1ace1985d95ba2c88df8e7c6"},
        {"one XYY subfile", ManyXyy, 123, "aa9c9b1e23f26e7746e790d6d7ec3531d2276980"},
        {"XYXY with log and key", XyxyWithLogAndKey, -1, "a4f12f816dec5c6eb977d5831ca0ed58e7104988"},
        {"one XYXY subfile", XyxyWithLogAndKey, 3, "78ce88be8bfd274d84853dbdb25a36741f1d78d5"},
        {"even, appended", EvenAppended, -1, "005ea4153eb39928d8a16f636eb5c227d885e798"},
        {"large XYY with key", LargeXyy, -1, "e9621c2a8eff5464863dfd40ea04f12c8f675c87"},
        {"XYY beyond the held values", BeyondTheHeldValues, -1, "882ad3251819a54738459e72a689d796f36e26b6"},
        {"one subfile beyond the held values", BeyondTheHeldValues, 2150,
         "c4e03e9eb7fd1aac3493b69e1fc7dd116d63f11c"},
    };
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("spc_golden_" + std::to_string(getpid()) + ".spc");
    for (const auto& c : cases) {
        for (bool backing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (backing ? ", backing file" : ", memory block"));
            SpcEngine e(backing);
            c.build(e);
            ASSERT_GT(e.SpcWriteFile(path.c_str(), c.index), 0u);
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(DigestOf(file), c.digest);
            EXPECT_EQ(e.SpcMakeBlob(c.index), file);
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace datrix
