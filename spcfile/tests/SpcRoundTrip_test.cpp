// Build -> write -> read for every layout, in both value stores (backing file and memory block).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FileSizeLimit.h"
#include "SpcFixtures.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

using testing::SubfileX;
using testing::SubfileY;

std::vector<float> Ramp(uint32_t n, float start, float step) {
    std::vector<float> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = start + i * step;
    return v;
}

bool AddSubfile(SpcEngine& e, const std::vector<float>* x, const std::vector<float>& y, float z0, float z1) {
    e.SpcSetSubfileIndex(e.SubfileCount(), 0);
    return e.SpcPutSubfile(&z0, &z1, x ? x->data() : nullptr, y.data(), static_cast<uint32_t>(y.size()), 4);
}

class SpcRoundTrip : public ::testing::TestWithParam<bool> {
  protected:
    // Writes `from` (all subfiles or one) and reads the image into `to`.
    void RoundTrip(const SpcEngine& from, SpcEngine& to, int64_t index = -1) {
        image_ = from.SpcMakeBlob(index);
        ASSERT_FALSE(image_.empty());
        ASSERT_EQ(image_.size(), from.SpcImageSize(index).image);
        ASSERT_EQ(to.SpcReadImage(image_.data(), image_.size(), kReadEverything), kSpcOk);
        EXPECT_EQ(to.WarningCount(), 0);
        EXPECT_EQ(to.IntegrityResult(), spcIntegrityNull);
        EXPECT_EQ(to.VersionText(), "4.0");
    }
    std::vector<uint8_t> image_;
};

TEST_P(SpcRoundTrip, EvenSeveralSubfiles) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeEven);
    a.Header().SetF64(hdr::ffirst, 400);
    a.Header().SetF64(hdr::flast, 500);
    a.Header().SetU8(hdr::fxtype, 3);
    a.Header().SetText(hdr::fcmnt, 129, "a comment");
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(5, 100.0f * s, 1), 10.0f * s, 10.0f * s + 5));
    RoundTrip(a, b);
    EXPECT_EQ(b.FileType(), spcFileTypeEven);
    EXPECT_EQ(b.SubfileCount(), 3u);
    EXPECT_EQ(b.Header().U32(hdr::fnpts), 5u);
    EXPECT_EQ(b.Header().U8(hdr::ftflgs) & kFlagMultifile, kFlagMultifile);
    EXPECT_DOUBLE_EQ(b.SpcXFirst(), 400);
    EXPECT_DOUBLE_EQ(b.SpcXLast(), 500);
    EXPECT_EQ(b.Header().Text(hdr::fcmnt, 130), "a comment");
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(SubfileY(b, s), Ramp(5, 100.0f * s, 1));
        EXPECT_EQ(b.SpcSubfileZStart(s), 10.0f * s);
        EXPECT_EQ(b.SpcSubfileZEnd(s), 10.0f * s + 5);
    }
    // The image is stable: reading and writing again gives the same bytes.
    EXPECT_EQ(b.SpcMakeBlob(-1), image_);
}

TEST_P(SpcRoundTrip, SharedXArray) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeXYY);
    const auto x = Ramp(2048, 300, 0.25f);
    ASSERT_TRUE(AddSubfile(a, &x, Ramp(2048, 1, 2), 0, 1));
    for (uint32_t s = 1; s < 4; ++s) ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(2048, s, 3), s, s + 1));
    RoundTrip(a, b);
    EXPECT_EQ(b.FileType(), spcFileTypeXYY);
    EXPECT_EQ(b.SubfileCount(), 4u);
    EXPECT_EQ(b.SharedX(), x);
    EXPECT_EQ(SubfileX(b, 3), x);
    EXPECT_EQ(SubfileY(b, 3), Ramp(2048, 3, 3));
    EXPECT_DOUBLE_EQ(b.SpcXFirst(), 300);
    EXPECT_DOUBLE_EQ(b.SpcXLast(), 300 + 2047 * 0.25);
}

TEST_P(SpcRoundTrip, XyxyWithDirectory) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeXYXY);
    for (uint32_t s = 0; s < 3; ++s) {
        const auto x = Ramp(3 + s, 100.0f + s, 1);
        ASSERT_TRUE(AddSubfile(a, &x, Ramp(3 + s, -5.0f * s, 2), float(s), float(s) + 1));
    }
    RoundTrip(a, b);
    EXPECT_EQ(b.FileType(), spcFileTypeXYXY);
    EXPECT_EQ(b.SubfileCount(), 3u);
    EXPECT_DOUBLE_EQ(b.Header().F64(hdr::ffirst), 100);
    EXPECT_DOUBLE_EQ(b.Header().F64(hdr::flast), 106);
    EXPECT_DOUBLE_EQ(b.SpcXFirst(), 100);
    EXPECT_DOUBLE_EQ(b.SpcXLast(), 106);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(SubfileX(b, s), Ramp(3 + s, 100.0f + s, 1));
        EXPECT_EQ(SubfileY(b, s), Ramp(3 + s, -5.0f * s, 2));
    }
    const uint32_t dir = b.Header().U32(hdr::fnpts);
    EXPECT_EQ(dir, image_.size() - 3 * kDirectoryEntryBytes);
    EXPECT_EQ(LoadLE<uint32_t>(&image_[dir]), kSpcHeaderBytes);
}

TEST_P(SpcRoundTrip, SingleSubfileOfAnXyxySpectrum) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeXYXY);
    for (uint32_t s = 0; s < 3; ++s) {
        const auto x = Ramp(4, 10.0f * s, 1);
        ASSERT_TRUE(AddSubfile(a, &x, Ramp(4, 1, 1), float(s), float(s) + 1));
    }
    RoundTrip(a, b, 1);
    EXPECT_EQ(b.Header().U32(hdr::fnsub), 1u);
    EXPECT_EQ(b.Header().U8(hdr::ftflgs) & kFlagMultifile, 0);
    EXPECT_DOUBLE_EQ(b.Header().F64(hdr::ffirst), 10);
    EXPECT_DOUBLE_EQ(b.Header().F64(hdr::flast), 13);
    const uint32_t dir = b.Header().U32(hdr::fnpts);
    EXPECT_EQ(image_.size(), dir + kDirectoryEntryBytes);
    EXPECT_EQ(LoadLE<uint32_t>(&image_[dir]), 512u);
    EXPECT_EQ(SubfileX(b, 0), Ramp(4, 10, 1));
    EXPECT_TRUE(a.SpcMakeBlob(3).empty());
    EXPECT_TRUE(a.SpcMakeBlob(-2).empty());
}

TEST_P(SpcRoundTrip, WPlanes) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeEven);
    for (uint32_t s = 0; s < 4; ++s)
        ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(3, s, 1), float(s), float(s) + 1));
    a.MutableSubfile(0)->wLevel = 10;
    a.Header().SetU32(hdr::fwplanes, 2);
    a.Header().SetF32(hdr::fwinc, 1.5f);
    a.Header().SetU8(hdr::fwtype, 20);
    RoundTrip(a, b);
    EXPECT_EQ(b.Header().U32(hdr::fwplanes), 2u);
    const float expected[] = {10, 10, 11.5f, 11.5f};
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(b.SpcWLevel(s), expected[s]);
        EXPECT_EQ(b.Subfile(s)->wLevel, expected[s]);  // written levels are the computed ones
    }
    EXPECT_EQ(b.SpcAxisLabel(3, false), "Temperature (C)");
    // A single-subfile image keeps one W plane.
    SpcEngine c(GetParam());
    RoundTrip(a, c, 2);
    EXPECT_EQ(c.Header().U32(hdr::fwplanes), 1u);
}

TEST_P(SpcRoundTrip, LogBlockWithAllThreeAreas) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeEven);
    ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(8, 0, 1), 0, 0));
    a.SetLogBinary({1, 2, 3, 4, 5});
    a.SetLogDisk({9, 8, 7});
    a.SpcAppendLog("GAIN", "12");
    a.SpcAppendLog("plain line", nullptr);
    RoundTrip(a, b);
    EXPECT_EQ(b.LogBinary(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b.LogDisk(), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(b.LogText(false), "GAIN=12\r\nplain line\r\n");
    EXPECT_EQ(b.SpcGetLogKey("gain", 100), "12");
    const LogHeader& lh = b.LogHeaderRecord();
    const uint32_t size = 64 + 5 + 3 + 22;
    EXPECT_EQ(lh.U32(loghdr::logsizd), size);
    EXPECT_EQ(lh.U32(loghdr::logsizm), 4096u);
    EXPECT_EQ(lh.U32(loghdr::logtxto), size - 22);
    EXPECT_EQ(b.Header().U32(hdr::flogoff), image_.size() - size);
}

TEST_P(SpcRoundTrip, LogMemorySizeOfAFullPage) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeEven);
    ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(8, 0, 1), 0, 0));
    a.SetLogBinary(std::vector<uint8_t>(4096 - 64, 0x5A));
    RoundTrip(a, b);
    EXPECT_EQ(b.LogHeaderRecord().U32(loghdr::logsizd), 4096u);
    EXPECT_EQ(b.LogHeaderRecord().U32(loghdr::logsizm), 8192u);
}

TEST_P(SpcRoundTrip, CustomAxisLabels) {
    SpcEngine a(GetParam()), b(GetParam());
    a.CreateSpc(spcFileTypeEven);
    ASSERT_TRUE(AddSubfile(a, nullptr, Ramp(8, 0, 1), 0, 0));
    a.SpcSetCustomLabels(0, "Wavelength");
    a.SpcSetCustomLabels(1, "Counts per s");
    a.SpcSetCustomLabels(2, "Time");
    RoundTrip(a, b);
    EXPECT_EQ(b.CustomLabels(), (std::array<std::string, 3>{"Wavelength", "Counts per s", "Time"}));
    EXPECT_EQ(b.SpcAxisLabel(1, false), "Counts per s");
    EXPECT_TRUE(b.Header().U8(hdr::ftflgs) & kFlagCustomLabels);
}

TEST_P(SpcRoundTrip, ReservedBytesOfAReadImageAreCarriedOver) {
    testing::Bytes img = testing::EvenImage(4, 1, 1);
    img.Put<uint32_t>(400, 0xCAFEBABE);
    img.Put<uint8_t>(hdr::fprocs, 7);
    SpcEngine a(GetParam()), b(GetParam());
    ASSERT_EQ(testing::Read(a, img), kSpcOk);
    RoundTrip(a, b);
    EXPECT_EQ(b.Header().U32(400), 0xCAFEBABEu);
    EXPECT_EQ(b.Header().U8(hdr::fprocs), 7);
}

TEST_P(SpcRoundTrip, SixteenBitInputIsWrittenAsFloats) {
    testing::Bytes img;
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, kFlag16Bit);
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, 8);
    img.Put<uint32_t>(hdr::fnpts, 2);
    img.Put<uint32_t>(hdr::fnsub, 1);
    img.AppendZeros(32);
    img.Append<int16_t>(256);
    img.Append<int16_t>(-128);
    SpcEngine a(GetParam()), b(GetParam());
    ASSERT_EQ(testing::Read(a, img), kSpcOk);
    RoundTrip(a, b);
    EXPECT_EQ(b.Header().U8(hdr::ftflgs) & kFlag16Bit, 0);
    EXPECT_EQ(b.Header().U8(hdr::fexp), kFloatExponent);
    EXPECT_EQ(SubfileY(b, 0), (std::vector<float>{1.0f, -0.5f}));
}

INSTANTIATE_TEST_SUITE_P(Stores, SpcRoundTrip, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BackingFile" : "MemoryBlock"; });

TEST(SpcWriter, NothingToWrite) {
    SpcEngine e;
    EXPECT_EQ(e.SpcImageSize(-1).image, 0u);
    EXPECT_TRUE(e.SpcMakeBlob(-1).empty());
    uint8_t buffer[1024];
    EXPECT_EQ(e.SpcBuildImage(buffer, sizeof buffer, 0, -1), 0);
}

TEST(SpcWriter, LayoutNotMatchingTheFileTypeIsNotWritten) {
    SpcEngine e;
    ASSERT_EQ(testing::Read(e, testing::EvenImage(4, 2, 2)), kSpcOk);
    e.SpcSetFileType(spcFileTypeXYXY);  // the subfiles hold Y values only
    EXPECT_TRUE(e.SpcMakeBlob(-1).empty());
}

TEST(SpcWriter, BufferTooSmallIsRefused) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    const float y[] = {1, 2, 3};
    ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 3, 4));
    const ImageSizes sizes = e.SpcImageSize(-1);
    std::vector<uint8_t> buffer(sizes.image - 1);
    EXPECT_EQ(e.SpcBuildImage(buffer.data(), buffer.size(), sizes.log, -1), 0);
}

class SpcFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("spcfile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SpcFileTest, WriteReadAndFailuresLeaveTheOldFile) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    const float y[] = {1, 2, 3};
    ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 3, 4));
    const auto path = (dir_ / "a.spc").string();
    const uint64_t written = e.SpcWriteFile(path.c_str(), -1);
    EXPECT_EQ(written, std::filesystem::file_size(path));
    EXPECT_EQ(written, 512u + 32 + 12);

    SpcEngine r;
    ASSERT_EQ(r.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
    EXPECT_EQ(SubfileY(r, 0), (std::vector<float>{1, 2, 3}));

    SpcEngine empty;
    EXPECT_EQ(empty.SpcWriteFile(path.c_str(), -1), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), written);  // no half or empty file in its place
    EXPECT_EQ(e.SpcWriteFile((dir_ / "no" / "such" / "dir.spc").c_str(), -1), 0u);
    EXPECT_EQ(e.SpcWriteFile(nullptr, -1), 0u);
    EXPECT_EQ(e.SpcWriteFile("", -1), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left behind
}

// A file system that stops taking bytes part-way through a large image (here the file size limit) fails the
// save, for values in the backing file and in memory alike, and leaves the file saved before as it was.
TEST_F(SpcFileTest, ASaveThatCannotBeStoredFailsAndKeepsTheOldFile) {
    for (const bool backingFile : {true, false}) {
        SCOPED_TRACE(backingFile ? "backing file" : "memory");
        SpcEngine e(backingFile);
        e.CreateSpc(spcFileTypeEven);
        // 20 MB: more than a backing file keeps in memory, so that its values are read back from the file.
        for (uint32_t s = 0; s < 2500; ++s)
            ASSERT_TRUE(AddSubfile(e, nullptr, Ramp(2048, float(s), 0.5f), 0, 0));
        SpcEngine small;
        small.CreateSpc(spcFileTypeEven);
        ASSERT_TRUE(AddSubfile(small, nullptr, Ramp(3, 1, 1), 0, 0));
        const auto path = (dir_ / "kept.spc").string();
        const uint64_t before = small.SpcWriteFile(path.c_str(), -1);
        ASSERT_GT(before, 0u);

        uint64_t written;
        int error;
        {
            const testing::FileSizeLimit limit(1 << 20);
            ASSERT_TRUE(limit.ok());
            errno = 0;
            written = e.SpcWriteFile(path.c_str(), -1);
            error = errno;
        }

        EXPECT_EQ(written, 0u);
        EXPECT_EQ(error, EFBIG);  // the reason the caller reports, whichever thread met it
        EXPECT_EQ(std::filesystem::file_size(path), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
        SpcEngine r;
        ASSERT_EQ(r.SpcReadFile(path.c_str(), kReadEverything), kSpcOk);
        EXPECT_EQ(r.IntegrityResult(), spcIntegrityNull);
    }
}

}  // namespace
}  // namespace datrix
