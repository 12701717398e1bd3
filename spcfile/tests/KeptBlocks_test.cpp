// Blocks for the engine's tables: every byte asked for is usable, whatever the size, and a block given back
// serves the next request of its size instead of going back to the heap.
#include "datrix/KeptBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace datrix {
namespace {

TEST(KeptBlocks, EveryByteAskedForIsUsable) {
    // Below, at and above the kept sizes, and between two of them: the sanitizer sees any byte short.
    for (size_t bytes : {size_t(1), size_t(16 << 10) - 1, size_t(16 << 10), size_t(100'000), size_t(4 << 20),
                         size_t(4 << 20) + 1}) {
        void* block = TakeBlock(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, bytes);
        GiveBackBlock(block, bytes);
    }
}

TEST(KeptBlocks, AGivenBackBlockServesTheNextRequestOfItsSize) {
    void* first = TakeBlock(100'000);
    GiveBackBlock(first, 100'000);
    void* second = TakeBlock(90'000);
    EXPECT_EQ(second, first);
    GiveBackBlock(second, 90'000);
}

TEST(KeptBlocks, ATableGrowsAndKeepsItsEntries) {
    KeptVector<uint64_t> table;
    for (uint64_t i = 0; i < 200'000; ++i) table.push_back(i * 3);
    for (uint64_t i = 0; i < table.size(); i += 997) ASSERT_EQ(table[i], i * 3);
}

}  // namespace
}  // namespace datrix
