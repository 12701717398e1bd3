/*
 * Writes small linearization files into a temporary home and runs the loader and the saver on them
 * against a bare unit. The fixture gives each test freshly allocated arrays, and the results are
 * read back from the unit's fields or from the file the saver leaves behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempHome.h"
#include "vrn32/WorkingArrays.h"

namespace vrn32 {
namespace {

constexpr int kUsed = 12;

class LinearizationFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.NumPtsUsed = kUsed;
    }
    void TearDown() override { ReleaseUnitArrays(unit); }
    std::string P(const std::string& name) const { return home.path() + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = P(name);
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and closed before a test opens the path. Binary mode keeps the \r\n endings as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    plat::testing::TempHome home;
    UnitState unit;
};

TEST_F(LinearizationFiles, LinearReferenceTakesTheHeaderTimeAndFailsQuietly) {
    std::string text = "**Header\r\nIntTime\t0.2\r\n**HeaderEnd**\r\n";
    for (int i = 1; i <= kUsed; ++i) text += std::to_string(i) + "\t" + std::to_string(10 * i) + "\r\n";
    const std::string file = Write("lin.dat", text);
    // Differs from the header's 0.2, so the check below can tell which of the two times was taken.
    unit.IntegrationTime = 0.1f;
    LoadLinearReference(unit, file.c_str());
    EXPECT_FLOAT_EQ(unit.RefIntTime, 0.2f);
    // Points count from 1 in the file and from 0 in the array: the line "2 20" lands at index 1.
    EXPECT_EQ(unit.Arrays.ReferenceData[1], 20.0f);
    EXPECT_EQ(unit.Arrays.ReferenceData[kUsed - 1], 10.0f * kUsed);
    // A marker value: neither a missing file nor a null path may overwrite it.
    unit.RefIntTime = 3.0f;
    LoadLinearReference(unit, P("missing.dat").c_str());
    LoadLinearReference(unit, nullptr);
    EXPECT_EQ(unit.RefIntTime, 3.0f);
}

TEST_F(LinearizationFiles, NormalisedLinearizationIsWrittenBesideTheFile) {
    const std::string file =
        Write("norm.dat", "**Header\r\nIntegration Time\t0.5\r\n**HeaderEnd**\r\n1\t10\r\n2\t20\r\n");
    unit.RefIntTime = 1.0f;
    unit.EvenEqnMode = unit.OddEqnMode = -1;
    EXPECT_EQ(SaveLinearizedNormal(unit, file.c_str()), 1);
    std::ifstream in(P("norm.lin"));
    ASSERT_TRUE(in.good());
    float x = 0, y = 0;
    in >> x >> y;
    EXPECT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);  // 10 x 1.0 / 0.5
    EXPECT_EQ(SaveLinearizedNormal(unit, P("none.dat").c_str()), 0);
}

}  // namespace
}  // namespace vrn32
