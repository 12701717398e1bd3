// The SHA-1 integrity digest in the header's reserved area: written, checked, tampered.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

std::vector<uint8_t> WriteWithKey(const std::string& key) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    const float y[] = {1, 2, 3, 4};
    EXPECT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 4, 4));
    e.SpcAppendLog("OPERATOR", "someone");
    e.SetIntegrityKey(key.data(), key.size());
    return e.SpcMakeBlob(-1);
}

int ReadWithKey(const std::vector<uint8_t>& image, const std::string& key) {
    SpcEngine e;
    e.SetIntegrityKey(key.data(), key.size());
    EXPECT_EQ(e.SpcReadImage(image.data(), image.size(), kReadEverything), kSpcOk);
    return e.IntegrityResult();
}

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
    for (size_t at : {size_t(0), size_t(100), size_t(331), size_t(352), image.size() / 2, image.size() - 1}) {
        auto tampered = image;
        tampered[at] ^= 0x01;
        SpcEngine e;
        e.SpcReadImage(tampered.data(), tampered.size(), kReadEverything);
        EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail) << at;
    }
}

TEST(SpcIntegrity, TheVersionMarkIsFoundWithoutRegardToCase) {
    auto image = WriteWithKey("");
    image[325] = 'v';
    image[326] = 'e';
    EXPECT_EQ(ReadWithKey(image, ""), spcIntegrityFail);  // the digest covered the upper-case mark
    SpcEngine e;
    e.SpcReadImage(image.data(), image.size(), kReadEverything);
    EXPECT_EQ(e.VersionText(), "4.0");
}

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
    if (std::system("command -v sha1sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "sha1sum not installed";
    for (const std::string key : {"", "secret key"}) {
        auto image = WriteWithKey(key);
        std::string expected;
        for (size_t i = 332; i < 352; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", image[i]);
            expected += hex;
        }
        std::fill(image.begin() + 332, image.begin() + 352, 0);
        image.insert(image.end(), key.begin(), key.end());
        const auto path = std::filesystem::temp_directory_path() / ("spc_digest_" + std::to_string(getpid()));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        std::string output(41, '\0');
        FILE* p = popen(("sha1sum '" + path.string() + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        const size_t got = std::fread(output.data(), 1, 40, p);
        pclose(p);
        std::filesystem::remove(path);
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

}  // namespace
}  // namespace datrix
