#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FileSizeLimit.h"
#include "SpcFixtures.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

using testing::AppendLog;
using testing::Bytes;
using testing::EvenImage;
using testing::Read;
using testing::SubfileX;
using testing::SubfileY;
using testing::YValue;

// 32-bit fixed point: value = integer x 2^(exponent - 32).
TEST(SpcReader, ThirtyTwoBitFixedWithHeaderExponent) {
    Bytes img;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, 20);
    img.Put<uint32_t>(hdr::fnpts, 3);
    img.Put<uint32_t>(hdr::fnsub, 1);
    img.AppendZeros(32);
    for (int32_t v : {4096, -8192, 6144}) img.Append<int32_t>(v);
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{1.0f, -2.0f, 1.5f}));
    EXPECT_EQ(e.VersionText(), "3.0");
}

TEST(SpcReader, MultifileTakesEachSubfilesExponent) {
    Bytes img;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlagMultifile);
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, 0);
    img.Put<uint32_t>(hdr::fnpts, 2);
    img.Put<uint32_t>(hdr::fnsub, 2);
    for (uint8_t exponent : {16, 17}) {
        const size_t at = img.b.size();
        img.AppendZeros(32);
        img.Put<uint8_t>(at + subhdr::subexp, exponent);
        img.Append<int32_t>(65536);
        img.Append<int32_t>(-32768);
    }
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(SubfileY(e, 1), (std::vector<float>{2.0f, -1.0f}));
}

TEST(SpcReader, SixteenBitFixed) {
    Bytes img;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlag16Bit);
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, 8);
    img.Put<uint32_t>(hdr::fnpts, 3);
    img.Put<uint32_t>(hdr::fnsub, 1);
    img.AppendZeros(32);
    for (int16_t v : {256, -512, 128}) img.Append<int16_t>(v);
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{1.0f, -2.0f, 0.5f}));
}

// The old format: 224-byte header, float point count, integers with their 16-bit halves swapped.
Bytes OldImage(uint32_t subfiles) {
    Bytes img;
    img.b.resize(224);
    img.Put<uint8_t>(oldhdr::flags, 0x80 | kFlagZOrdered);  // the X bit is not carried over
    img.Put<uint8_t>(oldhdr::version, 'M');
    img.Put<uint16_t>(oldhdr::exponent, 20);
    img.Put<float>(oldhdr::npts, 3.0f);
    img.Put<float>(oldhdr::first, 400.0f);
    img.Put<float>(oldhdr::last, 500.0f);
    img.Put<uint8_t>(oldhdr::xtype, 3);
    img.Put<uint8_t>(oldhdr::ytype, 4);
    img.Put<uint16_t>(oldhdr::yearAndZType, 1998 | (15 << 12));
    img.Put<uint8_t>(oldhdr::month, 6);
    img.Put<uint8_t>(oldhdr::day, 15);
    img.Put<uint8_t>(oldhdr::hour, 13);
    img.Put<uint8_t>(oldhdr::minute, 45);
    img.PutText(oldhdr::res, "ABCDEFGH");
    img.Put<uint16_t>(oldhdr::peakpt, 2);
    img.PutText(oldhdr::cmnt, "old comment");
    for (uint32_t s = 0; s < subfiles; ++s) {
        const size_t at = img.b.size();
        img.AppendZeros(32);
        img.Put<uint8_t>(at + subhdr::subexp, 20);
        for (int32_t v : {4096, -8192, 6144 * int32_t(s + 1)}) {
            const auto u = static_cast<uint32_t>(v);
            img.Append<uint16_t>(static_cast<uint16_t>(u >> 16));
            img.Append<uint16_t>(static_cast<uint16_t>(u));
        }
    }
    if (img.b.size() < 256) img.AppendZeros(256 - img.b.size());
    return img;
}

TEST(SpcReader, OldFormatWithSwappedWords) {
    SpcEngine e;
    Bytes img = OldImage(2);
    ASSERT_EQ(Read(e, img), kSpcOk);
    const SpcHeader& h = e.Header();
    EXPECT_EQ(h.U32(hdr::fnsub), 2u);
    EXPECT_EQ(h.U32(hdr::fnpts), 3u);
    EXPECT_EQ(h.U8(hdr::ftflgs), kFlagZOrdered | kFlagCustomLabels | kFlagMultifile);
    EXPECT_EQ(h.U8(hdr::fztype), 15);
    EXPECT_EQ(UnpackDate(h.U32(hdr::fdate)), (PackedDate{1998, 6, 15, 13, 45}));
    EXPECT_EQ(h.Text(hdr::fres, hdr::fresBytes), "ABCDEFGH");
    EXPECT_EQ(h.Text(hdr::fcmnt, hdr::fcmntBytes), "old comment");
    EXPECT_EQ(h.U16(hdr::fpeakpt), 2);
    EXPECT_DOUBLE_EQ(e.SpcXFirst(), 400.0);
    EXPECT_EQ(e.VersionText(), "1.0");
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{1.0f, -2.0f, 1.5f}));
    EXPECT_EQ(SubfileY(e, 1), (std::vector<float>{1.0f, -2.0f, 3.0f}));
}

TEST(SpcReader, MsbFirstImageIsReversedThroughout) {
    // XYY with a shared X array, two float subfiles, a log block - every number big-endian.
    Bytes img;
    img.msb = true;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlagXValues | kFlagMultifile);
    img.Put<uint8_t>(hdr::fversn, 'L');
    img.Put<uint8_t>(hdr::fexp, kFloatExponent);
    img.Put<uint32_t>(hdr::fnpts, 3);
    img.Put<double>(hdr::ffirst, 1.0);
    img.Put<double>(hdr::flast, 4.0);
    img.Put<uint32_t>(hdr::fnsub, 2);
    img.Put<uint16_t>(hdr::fpeakpt, 0x0102);
    img.Put<float>(hdr::fspare + 4, 2.5f);
    img.Put<float>(hdr::fzinc, 5.0f);
    for (float x : {1.0f, 2.0f, 4.0f}) img.Append<float>(x);
    for (uint32_t s = 0; s < 2; ++s) {
        const size_t at = img.b.size();
        img.AppendZeros(32);
        img.Put<uint8_t>(at + subhdr::subexp, kFloatExponent);
        img.Put<float>(at + subhdr::subtime, 7.0f + s);
        img.Put<uint32_t>(at + subhdr::subscan, 9 + s);
        for (uint32_t p = 0; p < 3; ++p) img.Append<float>(YValue(s, p));
    }
    AppendLog(img, {1, 2, 3}, {}, "KEY=value\r\n");
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(e.VersionText(), "2.0");
    EXPECT_EQ(e.IntegrityResult(), spcIntegrityFail);
    EXPECT_EQ(e.Header().U16(hdr::fpeakpt), 0x0102);
    EXPECT_EQ(e.Header().F32(hdr::fspare + 4), 2.5f);
    EXPECT_EQ(e.SpcZIncrement(), 5.0f);
    EXPECT_DOUBLE_EQ(e.SpcXLast(), 4.0);
    EXPECT_EQ(SubfileX(e, 1), (std::vector<float>{1.0f, 2.0f, 4.0f}));
    EXPECT_EQ(SubfileY(e, 1), (std::vector<float>{YValue(1, 0), YValue(1, 1), YValue(1, 2)}));
    EXPECT_EQ(e.Subfile(1)->scanCount, 10u);
    EXPECT_EQ(e.LogBinary(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(e.SpcGetLogKey("key", 1024), "value");
}

TEST(SpcReader, MsbFirstThirtyTwoBitIntegersAreWholeBigEndianWords) {
    Bytes img;
    img.msb = true;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::fversn, 'L');
    img.Put<uint8_t>(hdr::fexp, 20);
    img.Put<uint32_t>(hdr::fnpts, 2);
    img.Put<uint32_t>(hdr::fnsub, 1);
    img.AppendZeros(32);
    img.Append<int32_t>(-8192);
    img.Append<int32_t>(6144);
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{-2.0f, 1.5f}));
}

// A minimal XYXY image: two subfiles of 2 and 3 points, with a directory unless told otherwise.
Bytes XyxyImage(bool directory, uint8_t version = 'K') {
    Bytes img;
    img.msb = version == 'L';
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlagXyxy | kFlagXValues | kFlagMultifile);
    img.Put<uint8_t>(hdr::fversn, version);
    img.Put<uint8_t>(hdr::fexp, kFloatExponent);
    img.Put<uint32_t>(hdr::fnsub, 2);
    std::vector<uint32_t> positions;
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t n = 2 + s;
        const size_t at = img.b.size();
        positions.push_back(static_cast<uint32_t>(at));
        img.AppendZeros(32);
        img.Put<uint8_t>(at + subhdr::subexp, kFloatExponent);
        img.Put<uint32_t>(at + subhdr::subnpts, n);
        for (uint32_t p = 0; p < n; ++p) img.Append<float>(10.0f * s + p);
        for (uint32_t p = 0; p < n; ++p) img.Append<float>(YValue(s, p));
    }
    if (directory) {
        img.Put<uint32_t>(hdr::fnpts, static_cast<uint32_t>(img.b.size()));
        for (uint32_t s = 0; s < 2; ++s) {
            img.Append<uint32_t>(positions[s]);
            img.Append<uint32_t>(32 + 8 * (2 + s));
            img.Append<float>(0.0f);
        }
    }
    return img;
}

TEST(SpcReader, MsbFirstXyxyWithDirectory) {
    SpcEngine e;
    ASSERT_EQ(Read(e, XyxyImage(true, 'L')), kSpcOk);
    EXPECT_EQ(e.WarningCount(), 0);
    EXPECT_EQ(SubfileX(e, 1), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(SubfileY(e, 0), (std::vector<float>{YValue(0, 0), YValue(0, 1)}));
}

TEST(SpcReader, ReadPointsDeliversDoublesAndMovesOn) {
    SpcEngine e;
    ASSERT_EQ(Read(e, EvenImage(3, 2, 2)), kSpcOk);
    double y[3];
    float z0, z1;
    EXPECT_EQ(e.SpcReadPoints(&z0, &z1, nullptr, y, 8), 3u);
    EXPECT_EQ(y[2], double(YValue(0, 2)));
    EXPECT_EQ(e.CurrentSubfile(), 1u);
    EXPECT_EQ(e.SpcReadPoints(&z0, &z1, nullptr, y, 8), 3u);
    EXPECT_EQ(z0, 10.0f);
    EXPECT_EQ(z1, 20.0f);
    EXPECT_EQ(e.SpcReadPoints(nullptr, nullptr, nullptr, y, 8), 0u);  // past the last subfile
}

TEST(SpcReader, XyxyWithDirectory) {
    SpcEngine e;
    ASSERT_EQ(Read(e, XyxyImage(true)), kSpcOk);
    EXPECT_EQ(e.WarningCount(), 0);
    EXPECT_EQ(e.SubfileCount(), 2u);
    EXPECT_EQ(e.LargestPointCount(), 3u);
    EXPECT_EQ(SubfileX(e, 1), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(SubfileY(e, 1), (std::vector<float>{YValue(1, 0), YValue(1, 1), YValue(1, 2)}));
    e.SpcSetSubfileIndex(1, 0);
    EXPECT_EQ(e.SpcPointCount(), 3u);
}

// The crafted file of each repair warning.
struct WarningCase {
    const char* name;
    Bytes image;
    int warning;
    uint32_t subfiles;
};

std::vector<WarningCase> WarningCases() {
    std::vector<WarningCase> cases;
    cases.push_back({"nsub zero is computed", EvenImage(4, 3, 0), spcWarningNSub, 3});
    {
        Bytes img = EvenImage(4, 3, 3);
        img.b.resize(img.b.size() - 4);
        cases.push_back({"truncated last subfile", img, spcWarningNSub, 2});
    }
    {
        Bytes img = EvenImage(4, 3, 3);
        img.Put<uint32_t>(hdr::fwplanes, 5);
        cases.push_back({"more W planes than subfiles", img, spcWarningWPlane, 3});
    }
    {
        Bytes img = EvenImage(4, 2, 2);
        img.Put<uint32_t>(hdr::flogoff, static_cast<uint32_t>(img.b.size()));
        img.AppendZeros(40);
        cases.push_back({"log header past the end", img, spcWarningLogOff, 2});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        AppendLog(img, {1, 2}, {}, "A=1\r\n", 5000);
        cases.push_back({"logbins beyond logsizd", img, spcWarningLogBinS, 1});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        AppendLog(img, {}, {7, 7}, "A=1\r\n");
        img.Put<uint32_t>(img.b.size() - 2 - 5 - 64 + loghdr::logdsks, 4000);
        cases.push_back({"logdsks beyond logsizd", img, spcWarningLogDskS, 1});
    }
    cases.push_back({"XYXY without directory", XyxyImage(false), spcWarningCatOff, 2});
    return cases;
}

TEST(SpcReader, EveryRepairWarningFromACraftedFile) {
    for (const auto& c : WarningCases()) {
        SpcEngine e;
        ASSERT_EQ(Read(e, c.image), kSpcOk) << c.name;
        ASSERT_EQ(e.WarningCount(), 1) << c.name;
        EXPECT_EQ(e.WarningCode(0), c.warning) << c.name;
        EXPECT_EQ(e.SubfileCount(), c.subfiles) << c.name;
        EXPECT_FALSE(SpcEngine::SpcWarningText(c.warning).empty());
        for (uint32_t s = 0; s < c.subfiles; ++s) EXPECT_FALSE(SubfileY(e, s).empty()) << c.name;
    }
}

TEST(SpcReader, RepairsKeepTheRestOfTheLog) {
    Bytes img = EvenImage(4, 1, 1);
    AppendLog(img, {1, 2}, {}, "A=1\r\n", 5000);
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_TRUE(e.LogBinary().empty());
    EXPECT_EQ(e.LogHeaderRecord().U32(loghdr::logbins), 0u);
    EXPECT_EQ(e.SpcGetLogKey("A", 100), "1");
}

TEST(SpcReader, LogTextWithoutNulGainsOne) {
    Bytes img = EvenImage(4, 1, 1);
    AppendLog(img, {}, {}, "ABC\r\n");
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_EQ(e.LogTextSize(), 5u);
    EXPECT_EQ(e.LogText(false), "ABC\r\n");
}

TEST(SpcReader, UnorderedSharedXGivesRangeAndFlags) {
    Bytes img;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlagXValues);
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, kFloatExponent);
    img.Put<uint32_t>(hdr::fnpts, 3);
    img.Put<uint32_t>(hdr::fnsub, 1);
    for (float x : {1.0f, 3.0f, 2.0f}) img.Append<float>(x);
    img.AppendZeros(32);
    for (float y : {5.0f, 6.0f, 7.0f}) img.Append<float>(y);
    SpcEngine e;
    ASSERT_EQ(Read(e, img), kSpcOk);
    EXPECT_DOUBLE_EQ(e.Header().F64(hdr::ffirst), 1.0);
    EXPECT_DOUBLE_EQ(e.Header().F64(hdr::flast), 3.0);
    EXPECT_TRUE(e.Subfile(0)->flags & kEntryXNotMonotonic);
}

struct ResultCase {
    const char* name;
    std::vector<uint8_t> image;
    int result;
};

std::vector<ResultCase> ResultCases() {
    std::vector<ResultCase> cases;
    cases.push_back({"valid", EvenImage(4, 2, 2).b, kSpcOk});
    cases.push_back({"empty", {}, kSpcNotSpc});
    cases.push_back({"one byte", {'K'}, kSpcNotSpc});
    cases.push_back({"short new header", std::vector<uint8_t>(511, 'K'), kSpcNotSpc});
    {
        std::vector<uint8_t> zip(600, 0);
        const uint8_t sig[] = {'P', 'K', 3, 4};
        std::copy(std::begin(sig), std::end(sig), zip.begin());
        cases.push_back({"ZIP archive", zip, kSpcNotSpc});
    }
    {
        std::vector<uint8_t> ole(1024, 0);
        const uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy(std::begin(sig), std::end(sig), ole.begin());
        cases.push_back({"OLE container", ole, kSpcNotSpc});
    }
    {
        std::vector<uint8_t> bmp(600, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        cases.push_back({"bitmap", bmp, kSpcNotSpc});
    }
    {
        const std::string text = "wavelength\tintensity\r\n400\t1\r\n";
        cases.push_back({"text", std::vector<uint8_t>(text.begin(), text.end()), kSpcNotSpc});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        img.b.resize(512 + 32 + 8);
        cases.push_back({"truncated inside the first subfile", img.b, kSpcInconsistent});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        img.Put<uint8_t>(hdr::ftflgs, kFlagXValues);
        img.Put<uint32_t>(hdr::fnpts, 0);
        cases.push_back({"shared X without points", img.b, kSpcInconsistent});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        img.Put<uint8_t>(hdr::ftflgs, kFlagXValues);
        img.Put<uint32_t>(hdr::fnpts, 1000);
        img.Put<uint32_t>(hdr::fnsub, 1);
        cases.push_back({"shared X beyond the image", img.b, kSpcInconsistent});
    }
    {
        Bytes img = XyxyImage(true);
        img.Put<uint32_t>(hdr::fnsub, 0xFFFFFFFF);
        cases.push_back({"XYXY subfile count beyond the image", img.b, kSpcInconsistent});
    }
    {
        Bytes img = XyxyImage(true);
        img.Put<uint32_t>(hdr::fnsub, 0);
        cases.push_back({"XYXY without subfiles", img.b, kSpcInconsistent});
    }
    {
        Bytes img = XyxyImage(true);
        img.Put<uint32_t>(512 + 32 + 16 + 16, 0x7FFFFFFF);  // second subfile's subnpts
        cases.push_back({"XYXY point count beyond the image", img.b, kSpcInconsistent});
    }
    {
        Bytes img = XyxyImage(true);
        img.Put<uint32_t>(img.b.size() - 12, 100);  // second directory position inside the header
        cases.push_back({"XYXY directory position in the header", img.b, kSpcInconsistent});
    }
    {
        Bytes img = EvenImage(4, 1, 1);
        img.Put<uint32_t>(hdr::fnpts, 0xFFFFFFFF);
        cases.push_back({"point count beyond the image", img.b, kSpcInconsistent});
    }
    {
        Bytes img = OldImage(1);
        img.Put<float>(oldhdr::npts, -3.0f);
        cases.push_back({"old format with negative point count", img.b, kSpcInconsistent});
    }
    {
        Bytes img = OldImage(1);
        img.Put<float>(oldhdr::npts, 1e30f);
        cases.push_back({"old format with huge point count", img.b, kSpcInconsistent});
    }
    return cases;
}

TEST(SpcReader, ResultCodesFromCraftedImages) {
    for (const auto& c : ResultCases()) {
        for (bool backing : {true, false}) {
            SpcEngine e(backing);
            EXPECT_EQ(e.SpcReadImage(c.image.data(), c.image.size(), kReadEverything), c.result) << c.name;
        }
    }
}

class SpcReadFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("spcread_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(SpcReadFileTest, ResultCodes) {
    SpcEngine e;
    EXPECT_EQ(e.SpcReadFile(nullptr, kReadEverything), kSpcNothing);
    EXPECT_EQ(e.SpcReadFile((dir_ / "missing.spc").c_str(), kReadEverything), kSpcNothing);
    EXPECT_EQ(e.SpcReadFile(dir_.c_str(), kReadEverything), kSpcNothing);
    EXPECT_EQ(e.SpcReadFile(Write("a.txt", {'h', 'i', '!'}).c_str(), kReadEverything), kSpcNotSpc);
    EXPECT_EQ(e.SpcReadFile(Write("b.spc", {'K'}).c_str(), kReadEverything), kSpcNotSpc);
    const auto fifo = (dir_ / "fifo.spc").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(e.SpcReadFile(fifo.c_str(), kReadEverything), kSpcNothing);  // and does not wait for a writer
    EXPECT_EQ(e.SpcReadFile(Write("c.spc", EvenImage(8, 2, 2).b).c_str(), kReadEverything), kSpcOk);
    EXPECT_EQ(SubfileY(e, 1).at(7), YValue(1, 7));
}

// A file's values are read where the image has them when they are floats, else decoded: every encoding reads
// from a file as from memory, and its values can be changed afterwards without touching the others.
TEST_F(SpcReadFileTest, EveryEncodingReadsFromAFileAsFromMemory) {
    Bytes mixed;
    mixed.b.resize(512);
    mixed.Put<uint8_t>(hdr::ftflgs, kFlagMultifile);
    mixed.Put<uint8_t>(hdr::fversn, 'K');
    mixed.Put<uint32_t>(hdr::fnpts, 2);
    mixed.Put<uint32_t>(hdr::fnsub, 3);
    for (uint8_t exponent : {kFloatExponent, uint8_t(16), kFloatExponent}) {
        const size_t at = mixed.b.size();
        mixed.AppendZeros(32);
        mixed.Put<uint8_t>(at + subhdr::subexp, exponent);
        if (exponent == kFloatExponent) {
            mixed.Append<float>(1.5f);
            mixed.Append<float>(-2.5f);
        } else {
            mixed.Append<int32_t>(65536);
            mixed.Append<int32_t>(-32768);
        }
    }
    Bytes sixteen = EvenImage(3, 1, 1);
    sixteen.b.resize(512 + 32);
    sixteen.Put<uint8_t>(hdr::ftflgs, kFlag16Bit);
    sixteen.Put<uint8_t>(hdr::fexp, 8);
    for (int16_t v : {256, -512, 128}) sixteen.Append<int16_t>(v);
    // The second XYXY subfile one byte further on, so that its floats do not start on a float boundary.
    Bytes shifted = XyxyImage(true);
    const uint32_t second = 512 + 32 + 8 * 2;
    shifted.b.insert(shifted.b.begin() + second, 0);
    const uint32_t directory = LoadLE<uint32_t>(shifted.b.data() + hdr::fnpts) + 1;
    shifted.Put<uint32_t>(hdr::fnpts, directory);
    shifted.Put<uint32_t>(directory + kDirectoryEntryBytes + dirent::ssfposn, second + 1);
    // A directory that points both XYXY subfiles at the same values.
    Bytes shared = XyxyImage(true);
    const uint32_t sharedDirectory = LoadLE<uint32_t>(shared.b.data() + hdr::fnpts);
    shared.Put<uint32_t>(sharedDirectory + kDirectoryEntryBytes + dirent::ssfposn, 512);
    struct Case {
        const char* name;
        Bytes image;
    };
    const Case cases[] = {
        {"floats", EvenImage(5, 3, 3)},
        {"floats most significant byte first", EvenImage(5, 3, 3, 'L')},
        {"floats and fixed point by subfile", mixed},
        {"16-bit fixed point", sixteen},
        {"XYXY", XyxyImage(true)},
        {"XYXY most significant byte first", XyxyImage(true, 'L')},
        {"XYXY off the float boundary", shifted},
        {"XYXY subfiles on the same values", shared},
        {"old format", OldImage(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpcEngine memory, file;
        ASSERT_EQ(Read(memory, c.image), kSpcOk);
        const std::string path = Write("image.spc", c.image.b);
        ASSERT_EQ(file.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
        ASSERT_EQ(file.SubfileCount(), memory.SubfileCount());
        auto same = [&] {
            for (uint32_t s = 0; s < memory.SubfileCount(); ++s) {
                EXPECT_EQ(SubfileX(file, s), SubfileX(memory, s)) << "subfile " << s;
                EXPECT_EQ(SubfileY(file, s), SubfileY(memory, s)) << "subfile " << s;
            }
        };
        same();
        const uint32_t last = file.SubfileCount() - 1;
        std::vector<float> changed = SubfileY(file, last);
        changed.front() = 1234.0f;
        file.SpcSetSubfileIndex(last, 0);
        ASSERT_TRUE(file.SpcPutSubfile(nullptr, nullptr, nullptr, changed.data(),
                                       static_cast<uint32_t>(changed.size()), 4));
        EXPECT_EQ(SubfileY(file, last), changed);
        memory.SpcSetSubfileIndex(last, 0);
        ASSERT_TRUE(memory.SpcPutSubfile(nullptr, nullptr, nullptr, changed.data(),
                                         static_cast<uint32_t>(changed.size()), 4));
        same();
        // Read again into the same engine: the file's own values.
        ASSERT_EQ(file.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
        EXPECT_NE(SubfileY(file, last), changed);
    }
}

// A subfile of no points is a subfile like any other, however the image arrives, whatever its encoding, and
// whether or not values came before it.
TEST_F(SpcReadFileTest, AnXyxySubfileOfNoPointsReadsOnEveryPath) {
    for (const std::vector<uint32_t>& points : {std::vector<uint32_t>{0, 3, 2}, std::vector<uint32_t>{3, 0, 2}}) {
        for (bool integerY : {false, true}) {
            SCOPED_TRACE(std::to_string(points[0]) + " points first, " + (integerY ? "integer Y" : "float Y"));
            const Bytes image = testing::XyxyWithPoints(points, integerY);
            const std::string path = Write("empty-subfile.spc", image.b);
            for (bool backing : {true, false}) {
                for (bool fromFile : {true, false}) {
                    SCOPED_TRACE(std::string(backing ? "with" : "without") + " a temporary file, read from " +
                                 (fromFile ? "a file" : "memory"));
                    SpcEngine e(backing);
                    ASSERT_EQ(fromFile ? e.SpcReadFile(path.c_str(), kReadEverything) : Read(e, image), kSpcOk);
                    ASSERT_EQ(e.SubfileCount(), 3u);
                    for (uint32_t s = 0; s < 3; ++s) {
                        std::vector<float> x, y;
                        for (uint32_t p = 0; p < points[s]; ++p) {
                            x.push_back(400.0f + p);
                            y.push_back(YValue(s, p));
                        }
                        EXPECT_EQ(e.Subfile(s)->pointCount, points[s]);
                        EXPECT_EQ(SubfileX(e, s), x) << "subfile " << s;
                        EXPECT_EQ(SubfileY(e, s), y) << "subfile " << s;
                    }
                }
            }
        }
    }
}

// A temporary folder that stops taking bytes part-way through the image (here the file size limit) must not
// pass for a file cut short: the read gives all subfiles or fails, and never a part with a repair warning.
TEST_F(SpcReadFileTest, ABackingFileThatStopsGrowingLosesNoSubfiles) {
    const std::string path = Write("large.spc", EvenImage(2048, 200, 200).b);
    SpcEngine e;
    int rc;
    {
        const testing::FileSizeLimit limit(256 << 10);
        ASSERT_TRUE(limit.ok());
        rc = e.SpcReadFile(path.c_str(), kReadEverything);
    }
    if (rc == kSpcOk) {
        EXPECT_EQ(e.SubfileCount(), 200u);
        EXPECT_EQ(e.WarningCount(), 0);
        EXPECT_EQ(SubfileY(e, 199).at(2047), YValue(199, 2047));
    } else {
        EXPECT_EQ(rc, kSpcInconsistent);
    }
}

TEST(SpcReader, FirstSubfileOnlyOption) {
    SpcEngine e;
    ASSERT_EQ(Read(e, EvenImage(4, 3, 3), kReadFirstSubfile), kSpcOk);
    EXPECT_EQ(e.SubfileCount(), 1u);
    EXPECT_EQ(SubfileY(e, 0).at(3), YValue(0, 3));
}

TEST(SpcReader, FirstSubfileOptionWithAPointCountBeyondTheImage) {
    Bytes img = EvenImage(4, 1, 0);
    img.Put<uint32_t>(hdr::fnpts, 0xFF000000);
    SpcEngine e(false);
    EXPECT_EQ(Read(e, img, kReadFirstSubfile), kSpcInconsistent);
}

TEST(SpcReader, WithoutLogOptionTheLogIsSkipped) {
    Bytes img = EvenImage(4, 1, 1);
    AppendLog(img, {1}, {}, "A=1\r\n");
    SpcEngine e;
    ASSERT_EQ(Read(e, img, kReadAllSubfiles), kSpcOk);
    EXPECT_FALSE(e.HasLogText());
    EXPECT_EQ(e.Header().U32(hdr::flogoff), 0u);
}

}  // namespace
}  // namespace datrix
