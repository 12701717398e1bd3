// The value store's file: appends gathered in memory and reads served from a window must give back exactly
// what was written, wherever a read or write falls against the tail and the window.
#include "BackingFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace datrix {
namespace {

std::vector<uint8_t> Pattern(uint64_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed * 7 + (i >> 9));
    return v;
}

TEST(BackingFile, AgreesWithAPlainCopyAcrossTailAndWindow) {
    auto file = BackingFile::Create();
    ASSERT_TRUE(file);
    std::vector<uint8_t> model;
    std::mt19937 rng(12345);
    auto check = [&](uint64_t at, uint64_t n) {
        std::vector<uint8_t> got(n);
        ASSERT_TRUE(file->Read(at, got.data(), n)) << at << " " << n;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << at << " " << n;
    };
    // Appends of subfile-like sizes, more in all than the memory holds, a few larger than a write the tail
    // takes, with overwrites (inside the tail, inside the file, across the two) and reads in between: single,
    // sequential runs and gathered pieces.
    const uint64_t subfile = BackingFile::kHeldBytes / 300;
    for (uint32_t round = 0; round < 400; ++round) {
        const uint64_t n = round % 97 == 5 ? BackingFile::kTailBytes + 4096 : subfile + (rng() % 3) * 36;
        const auto bytes = Pattern(n, round);
        ASSERT_TRUE(file->Write(model.size(), bytes.data(), n));
        model.insert(model.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(file->End(), model.size());
        if (round % 7 == 3) {
            const uint64_t at = rng() % model.size(),
                           m = std::min<uint64_t>(model.size() - at, 1 + rng() % 20000);
            const auto over = Pattern(m, 1000 + round);
            ASSERT_TRUE(file->Write(at, over.data(), m));
            std::copy(over.begin(), over.end(), model.begin() + at);
        }
        if (round % 5 == 0) {
            const uint64_t at = rng() % model.size();
            check(at, std::min<uint64_t>(model.size() - at, 1 + rng() % 30000));
        }
        if (round % 50 == 49) {
            // Subfile after subfile from the start, as a reader going through a file does.
            for (uint64_t at = 0; at + subfile <= model.size(); at += subfile) check(at, subfile);
            // A write into the stretch those reads fetched is seen by the next read.
            const uint64_t at = model.size() / subfile * subfile - 3 * subfile + 100;
            const auto over = Pattern(300, round);
            ASSERT_TRUE(file->Write(at, over.data(), over.size()));
            std::copy(over.begin(), over.end(), model.begin() + at);
            check(at - 50, 400);
            std::vector<std::vector<uint8_t>> parts;
            std::vector<BackingFile::Piece> pieces;
            for (uint64_t at = 0; at < model.size(); at += 5000) {
                parts.emplace_back(std::min<uint64_t>(5000, model.size() - at));
                pieces.push_back({at, parts.back().data(), parts.back().size()});
            }
            ASSERT_TRUE(file->ReadMany(pieces));
            for (size_t i = 0; i < pieces.size(); ++i)
                ASSERT_TRUE(std::equal(parts[i].begin(), parts[i].end(), model.begin() + pieces[i].position))
                    << i;
        }
    }
    uint8_t byte;
    EXPECT_FALSE(file->Read(model.size(), &byte, 1));
    EXPECT_FALSE(file->Read(model.size() - 1, &byte, 2));
    ASSERT_TRUE(file->Truncate());
    EXPECT_EQ(file->End(), 0u);
    EXPECT_FALSE(file->Read(0, &byte, 1));
    const auto fresh = Pattern(100, 1);
    ASSERT_TRUE(file->Write(0, fresh.data(), fresh.size()));
    std::vector<uint8_t> back(100);
    ASSERT_TRUE(file->Read(0, back.data(), 100));
    EXPECT_EQ(back, fresh);
    // The next file may be this one, kept with its bytes: it holds nothing of them.
    file.reset();
    auto next = BackingFile::Create();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->End(), 0u);
    EXPECT_FALSE(next->Read(0, &byte, 1));
    ASSERT_TRUE(next->Write(0, fresh.data(), 10));
    EXPECT_FALSE(next->Read(0, back.data(), 11));
}

}  // namespace
}  // namespace datrix

namespace datrix {
namespace {

TEST(BackingFile, ReadsFromAMemoryCopySeeEveryLaterChange) {
    auto file = BackingFile::Create();
    ASSERT_TRUE(file);
    constexpr uint64_t kImage = 3 << 20;
    std::vector<uint8_t> model = Pattern(kImage, 3);
    auto copy = std::make_shared<LargeBuffer>(kImage);
    ASSERT_TRUE(copy->data());
    std::copy(model.begin(), model.end(), copy->data());
    ASSERT_TRUE(file->Write(0, model.data(), kImage));
    file->SetMemoryCopy(copy, kImage);
    auto check = [&](uint64_t at, uint64_t n) {
        std::vector<uint8_t> got(n);
        ASSERT_TRUE(file->Read(at, got.data(), n)) << at << " " << n;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << at << " " << n;
    };
    // Once dropped or released, the copy is not read again: what it holds then is not the file's.
    auto spoil = [&] { std::fill(copy->data(), copy->data() + kImage, 0); };
    struct Step {
        const char* what;
        uint64_t at, bytes;  // a write, when bytes is not 0
        bool released;       // the copy's owner lets it go first
    };
    const Step steps[] = {
        {"reads from the copy", 0, 0, false},
        {"an append past the copy", kImage, 9000, false},
        {"a write into the copied bytes", 8192 * 5 + 32, 8192, false},
        {"the copy released", 0, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.released) {
            std::copy(model.begin(), model.begin() + kImage, copy->data());
            file->SetMemoryCopy(copy, kImage);
            const std::weak_ptr<LargeBuffer> released = copy;
            copy.reset();
            ASSERT_TRUE(released.expired());
        }
        if (s.bytes != 0) {
            const auto bytes = Pattern(s.bytes, uint32_t(s.at));
            ASSERT_TRUE(file->Write(s.at, bytes.data(), s.bytes));
            if (s.at + s.bytes > model.size()) model.resize(s.at + s.bytes);
            std::copy(bytes.begin(), bytes.end(), model.begin() + s.at);
            if (s.at < kImage) spoil();
        }
        for (uint64_t at = 0; at + 8192 <= model.size(); at += 8192) check(at, 8192);
        check(s.at, std::min<uint64_t>(model.size() - s.at, 20000));
    }
    // Truncation drops a copy too.
    copy = std::make_shared<LargeBuffer>(kImage);
    file->SetMemoryCopy(copy, kImage);
    ASSERT_TRUE(file->Truncate());
    uint8_t byte;
    EXPECT_FALSE(file->Read(0, &byte, 1));
}

}  // namespace
}  // namespace datrix
