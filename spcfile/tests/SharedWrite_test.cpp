// An image written in stretches by two threads: whichever thread takes which stretch, and however late
// either comes, every stretch is written exactly once at its place; a failed write stops both and its error
// is the one reported.
#include "SharedWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace datrix {
namespace {

struct PiecedImage {
    std::vector<std::vector<uint8_t>> parts;
    KeptVector<iovec> pieces;
    std::vector<uint8_t> whole;
    // Pieces the size of subfile headers and values, as a save lays them out.
    explicit PiecedImage(int subfiles) {
        for (int s = 0; s < subfiles; ++s) {
            for (size_t size : {size_t(32), size_t(8192 + 4 * (s % 5))}) {
                std::vector<uint8_t> part(size);
                for (size_t i = 0; i < size; ++i) part[i] = uint8_t(s * 31 + i * 7 + (i >> 8));
                whole.insert(whole.end(), part.begin(), part.end());
                parts.push_back(std::move(part));
            }
        }
        for (auto& part : parts) pieces.push_back({part.data(), part.size()});
    }
};

constexpr uint64_t kAt = 512, kStretch = 64 << 10;

// The file: what each write put where, and how often each place was written.
struct Target {
    explicit Target(size_t size) : bytes(kAt + size), writes(kAt + size) {}
    std::vector<uint8_t> bytes;
    std::vector<std::atomic<int>> writes;
    bool Write(const KeptVector<iovec>& pieces, uint64_t at) {
        for (const iovec& piece : pieces) {
            std::memcpy(bytes.data() + at, piece.iov_base, piece.iov_len);
            for (size_t i = 0; i < piece.iov_len; ++i) writes[at + i].fetch_add(1, std::memory_order_relaxed);
            at += piece.iov_len;
        }
        return true;
    }
};

TEST(SharedWrite, EveryStretchIsWrittenOnceWhoeverTakesIt) {
    struct Case {
        const char* what;
        int besideDelayUs;  // before the thread beside begins
        int hereDelayUs;    // before the caller begins (its digest)
        int stallEvery;     // the thread beside pauses after this many stretches
        bool besideRuns;
    };
    const Case cases[] = {
        {"the thread beside writes everything", 0, 20000, 0, true},
        {"the caller writes everything, the thread beside comes late", 20000, 0, 0, true},
        {"the thread beside never runs", 0, 0, 0, false},
        {"both at once", 0, 0, 0, true},
        {"the thread beside stalls between stretches", 0, 0, 2, true},
    };
    const PiecedImage image(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 3; ++round) {
            Target target(image.whole.size());
            SharedWrite shared(image.pieces, kAt, kStretch);
            ASSERT_GT(shared.Stretches(), 4u);
            std::thread beside;
            if (c.besideRuns) {
                beside = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::microseconds(c.besideDelayUs));
                    int done = 0;
                    shared.Run([&](KeptVector<iovec> pieces, uint64_t at) {
                        if (c.stallEvery && ++done % c.stallEvery == 0)
                            std::this_thread::sleep_for(std::chrono::microseconds(500));
                        return target.Write(pieces, at);
                    });
                });
            }
            std::this_thread::sleep_for(std::chrono::microseconds(c.hereDelayUs));
            shared.Run([&](KeptVector<iovec> pieces, uint64_t at) { return target.Write(pieces, at); });
            if (beside.joinable()) beside.join();
            EXPECT_FALSE(shared.Failed());
            EXPECT_TRUE(std::equal(image.whole.begin(), image.whole.end(), target.bytes.begin() + kAt));
            for (size_t i = kAt; i < target.writes.size(); ++i) ASSERT_EQ(target.writes[i].load(), 1) << i;
        }
    }
}

TEST(SharedWrite, AFailedWriteStopsBothThreadsWithItsError) {
    const PiecedImage image(120);
    for (bool besideFails : {true, false}) {
        SCOPED_TRACE(besideFails ? "the thread beside fails" : "the caller fails");
        Target target(image.whole.size());
        SharedWrite shared(image.pieces, kAt, kStretch);
        // Each thread holds a stretch at once: the failure comes while the other writes.
        std::atomic<int> failures{0};
        std::atomic<bool> taken{false};
        auto writer = [&](bool failing) {
            return [&, failing](KeptVector<iovec> pieces, uint64_t at) {
                if (failing) {
                    while (!taken.load()) std::this_thread::yield();
                    failures.fetch_add(1);
                    errno = ENOSPC;
                    return false;
                }
                taken.store(true);
                while (failures.load() == 0) std::this_thread::yield();
                return target.Write(pieces, at);
            };
        };
        std::thread beside([&] { shared.Run(writer(besideFails)); });
        shared.Run(writer(!besideFails));
        beside.join();
        EXPECT_TRUE(shared.Failed());
        EXPECT_EQ(shared.Error(), ENOSPC);
        EXPECT_EQ(failures, 1);
        // After the failure the other thread ends the stretch it had begun and takes no further one.
        size_t written = 0;
        for (size_t i = kAt; i < target.writes.size(); ++i) {
            ASSERT_LE(target.writes[i].load(), 1) << i;
            written += target.writes[i].load();
        }
        EXPECT_GE(written, kStretch);
        EXPECT_LT(written, 2 * kStretch) << "more than one stretch";
    }
}

}  // namespace
}  // namespace datrix
