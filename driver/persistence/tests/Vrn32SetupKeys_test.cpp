#include "vrn32/Vrn32SetupKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace vrn32 {
namespace {

// One table serves both forms: each form must name each of its keys once, and the file's reordering must
// place every file row (a row behind a key the file lacks would silently drop out).
TEST(Vrn32SetupKeys, EachFormNamesEveryKeyOnceAndTheFileKeepsAllItsRows) {
    const SetupKeyTable keys = Vrn32SetupKeys();
    std::set<std::pair<std::string, std::string>> fileKeys;
    std::set<std::string> imageLines;
    size_t fileRows = 0;
    for (const SetupKey& k : keys) {
        if (!(k.flags & kNotInFile)) {
            ++fileRows;
            EXPECT_TRUE(fileKeys.emplace(k.section, k.key).second) << k.section << "/" << k.key;
        }
        if (!(k.flags & kNotInImage)) {
            EXPECT_TRUE(imageLines.insert(SetupImageKeyName(k)).second) << k.key;
        }
    }
    const auto order = SetupFileOrder(keys);
    EXPECT_EQ(order.size(), fileRows);
    EXPECT_EQ(std::set<const SetupKey*>(order.begin(), order.end()).size(), fileRows);
    EXPECT_EQ(fileRows, 270u);
    EXPECT_EQ(imageLines.size(), 265u);
}

}  // namespace
}  // namespace vrn32
