/*
 * Compares the reported host and user names with the system's own answers and checks the form of
 * the version text.
 */
#include "plat/Host.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>

namespace {

TEST(HostTest, ComputerNameIsTheHostName) {
    char expected[256] = {};
    // The last byte stays zero, so the name is terminated even if it was cut.
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(plat::ComputerName(), expected);
}

TEST(HostTest, UserNameIsTheAccountOfThisProcess) {
    const passwd* pw = getpwuid(geteuid());
    if (pw) {
        EXPECT_EQ(plat::UserName(), pw->pw_name);
    } else {
        EXPECT_FALSE(plat::UserName().empty());
    }
}

TEST(HostTest, VersionTextHasFourNumbers) {
    const std::string text = plat::VersionText();
    int major = -1, minor = -1, patch = -1, tweak = -1;
    char tail = 0;
    // Text after the fourth number would fill tail and make the result 5.
    EXPECT_EQ(std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &major, &minor, &patch, &tweak, &tail), 4) << text;
    EXPECT_EQ(text, std::to_string(major) + "," + std::to_string(minor) + "," + std::to_string(patch) + "," +
                        std::to_string(tweak));
}

}  // namespace
