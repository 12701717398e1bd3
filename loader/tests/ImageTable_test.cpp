/*
 * Pins down the choice of firmware image and the images themselves. The first test feeds
 * identities, releases and the loader's answer to the selection and compares the image number. The
 * second walks over the carried images, parses each with the firmware-image reader and checks its
 * size, the memories it touches and that no two images are equal.
 */
#include "loader/ImageTable.h"

#include <gtest/gtest.h>

#include "loader/FirmwareImage.h"

namespace {

// Short names keep the answered column of the table below readable.
constexpr bool kYes = true, kNo = false;

// The answer can change the image for one and the same unit: 3A6C/0200 release 0304 gives image 1
// without an answer and 4 with one.
TEST(ImageTable, SelectionFollowsTheTableRowByRow) {
    struct Row {
        uint16_t vendor, product, release;
        bool answered;
        int image;
    } rows[] = {
        // 0x3A6C / 0x0200 without an answer: image 1 whatever the release.
        {0x3A6C, 0x0200, 0x0304, kNo, 1},
        {0x3A6C, 0x0200, 0x0401, kNo, 1},
        {0x3A6C, 0x0200, 0x0000, kNo, 1},
        {0x3A6C, 0x0200, 0x0D7E, kYes, 1},
        {0x3A6C, 0x0240, 0x0D7E, kNo, 6},
        {0x3A6C, 0x0240, 0x0D7E, kYes, 6},
        {0x3A6C, 0x0240, 0x0104, kNo, 8},
        {0x3A6C, 0x0240, 0x0108, kNo, 10},
        {0x3A6C, 0x0240, 0x0104, kYes, 7},
        {0x3A6C, 0x0240, 0x0108, kYes, 9},
        {0x3A6C, 0x0200, 0x0401, kYes, 3},
        {0x3A6C, 0x0200, 0x0102, kYes, 5},
        {0x3A6C, 0x0200, 0x0201, kYes, 5},
        {0x3A6C, 0x0200, 0x0202, kYes, 5},
        {0x3A6C, 0x0200, 0x0302, kYes, 5},
        {0x3A6C, 0x0200, 0x0304, kYes, 4},
        {0x3A6C, 0x0200, 0x0408, kYes, 1},
        {0x3A6C, 0x0200, 0x0101, kYes, 1},
        {0x04B4, 0x8613, 0x0001, kNo, 1},
        {0x04B4, 0x8613, 0x0304, kYes, 1},
        {0x3A6C, 0x0300, 0x0304, kNo, 2},
        {0x3A6C, 0x0300, 0x0D7E, kYes, 2},
        // Everything else: image 0.
        {0x3A6C, 0x0240, 0x0304, kYes, 0},
        {0x3A6C, 0x0240, 0x0102, kNo, 0},
        {0x3A6C, 0x0100, 0x0304, kYes, 0},
        {0x0547, 0x2131, 0x0001, kNo, 0},
        {0x0547, 0x0200, 0x0304, kYes, 0},
        {0x04B4, 0x0200, 0x0304, kYes, 0},
        {0x04B4, 0x8614, 0x0001, kNo, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(vrnloadr::SelectImage(r.vendor, r.product, r.release, r.answered), r.image)
            << std::hex << r.vendor << "/" << r.product << " release " << r.release << " answered "
            << r.answered;
}

// A row's position is its image number. Too many rows would not compile, while a missing row would
// be zero-filled and fail the size check.
TEST(ImageTable, ImagesHaveTheirRecordCountsAndMemories) {
    struct Layout {
        size_t records;
        bool external;
    } layouts[vrnloadr::kImageCount] = {
        {421, false}, {549, true}, {231, false}, {559, true}, {559, true}, {559, true},
        {542, true},  {551, true}, {542, true},  {552, true}, {542, true}, {60, false},
    };
    std::vector<std::vector<uint8_t>> seen;
    for (int i = 0; i < vrnloadr::kImageCount; ++i) {
        const auto bytes = vrnloadr::FirmwareImageBytes(i);
        // The record count includes the end record, so 421 records mean 420 of data.
        EXPECT_EQ(bytes.size(), layouts[i].records * vrnloadr::kHexRecordBytes) << "image " << i;
        std::string error;
        const auto image = vrnloadr::ParseFirmwareImage(bytes, error);
        ASSERT_TRUE(image) << "image " << i << ": " << error;
        size_t internal = 0, external = 0;
        // The conditional picks which of the two counters is incremented.
        for (const auto& r : *image) (r.Internal() ? internal : external) += 1;
        EXPECT_GT(internal, 0u) << "image " << i;
        EXPECT_EQ(external > 0, layouts[i].external) << "image " << i;
        seen.emplace_back(bytes.begin(), bytes.end());
        // Compares the newest image with those before it; k + 1 keeps it from meeting itself, and
        // image 0 has nothing to compare with.
        for (size_t k = 0; k + 1 < seen.size(); ++k) EXPECT_NE(seen[k], seen.back()) << k << " and " << i;
    }
    // One past the last index and a negative index both give an empty span.
    EXPECT_TRUE(vrnloadr::FirmwareImageBytes(vrnloadr::kImageCount).empty());
    EXPECT_TRUE(vrnloadr::FirmwareImageBytes(-1).empty());
}

}  // namespace
