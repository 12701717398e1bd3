// The text form of a spectrum: import from text and the clipboard text of the current subfile.
#include <gtest/gtest.h>

#include <cstring>

#include "SpcFixtures.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

using testing::SubfileX;
using testing::SubfileY;

// Passing size() beside the pointer lets a text with a NUL inside reach the importer at its full
// length; strlen would hide what follows the NUL.
int Import(SpcEngine& e, const std::string& text) {
    return e.SpcImportText(text.c_str(), text.size());
}

// One row of the table. For a row with a failing result the fields after it are fillers, as the
// loop moves on before it reads them.
struct ImportCase {
    const char* name;
    const char* text;
    int result;
    int fileType;
    std::vector<float> y;
    double first, last;
    std::string customX, customY;
    int xType, yType;
};

// The first line is taken as labels even if it is a number: "400", "410", "420" gives two points,
// 410 and 420, under the Y label "400". With a single column X counts the points from 0, so here
// it runs from 0 to 1. Evenly spaced X values such as 1, 2, 3 give an even file with a first and a
// last X; 1, 2, 4 has steps of 1 and 2 and becomes an XYY file.
TEST(SpcImportText, Table) {
    // clang-format off
    const ImportCase cases[] = {
        {"two columns, even", "X\tY\r\n1,5\r\n2,6\r\n3,7\r\n", kSpcOk, spcFileTypeEven, {5, 6, 7}, 1, 3, "", "Y", 0, 0},
        {"first line is always labels", "400\r\n410\r\n420\r\n", kSpcOk, spcFileTypeEven, {410, 420}, 0, 1, "", "400", 0, 0},
        {"uneven X is kept", "X,Y\n1,5\n2,6\n4,7\n", kSpcOk, spcFileTypeXYY, {5, 6, 7}, 1, 4, "", "Y", 0, 0},
        {"one point", "X\tY\r\n7\t8\r\n", kSpcOk, spcFileTypeEven, {8}, 7, 7, "", "Y", 0, 0},
        {"unit names", "Nanometers\tAbsorbance\r\n500\t1\r\n510\t2\r\n", kSpcOk, spcFileTypeEven, {1, 2}, 500, 510, "", "", 3, 2},
        {"custom labels", "  Wave  \tSignal  \r\n1\t2\r\n2\t3\r\n", kSpcOk, spcFileTypeEven, {2, 3}, 1, 2, "Wave", "Signal", 0, 0},
        {"Y letter class", "A\r\n0.5\r\n0.25\r\n", kSpcOk, spcFileTypeEven, {0.5f, 0.25f}, 0, 1, "", "", 0, 2},
        {"transmission letter", "t\n1\n", kSpcOk, spcFileTypeEven, {1}, 0, 0, "", "", 0, 128},
        {"no trailing line end", "X\tY\r\n1\t2\r\n2\t4", kSpcOk, spcFileTypeEven, {2, 4}, 1, 2, "", "Y", 0, 0},
        {"Y letter followed by a field", "Y\tX\r\n1\t2\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"second label X", "Wave\tx\r\n1\t2\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"three labels", "a\tb\tc\r\n1\t2\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"only a label", "X", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"labels without data", "X\tY\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"one number under an X column", "X\tY\r\n1\t2\r\n3\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"one number after two", "Y\r\n1\t2\r\n3\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
        {"third field", "X\tY\r\n1\t2\t3\r\n", kSpcNotSpc, 0, {}, 0, 0, "", "", 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new engine for each row, so that the subfile count of 0 after a failure is not
        // disturbed by an earlier row.
        SpcEngine e;
        ASSERT_EQ(Import(e, c.text), c.result) << c.name;
        if (c.result != kSpcOk) {
            EXPECT_EQ(e.SubfileCount(), 0u) << c.name;  // a failed import leaves the engine empty
            continue;
        }
        EXPECT_EQ(e.FileType(), c.fileType) << c.name;
        EXPECT_EQ(SubfileY(e, 0), c.y) << c.name;
        EXPECT_DOUBLE_EQ(e.SpcXFirst(), c.first) << c.name;
        EXPECT_DOUBLE_EQ(e.SpcXLast(), c.last) << c.name;
        EXPECT_EQ(e.CustomLabels()[0], c.customX) << c.name;
        EXPECT_EQ(e.CustomLabels()[1], c.customY) << c.name;
        EXPECT_EQ(e.Header().U8(hdr::fxtype), c.xType) << c.name;
        EXPECT_EQ(e.Header().U8(hdr::fytype), c.yType) << c.name;
        EXPECT_EQ(e.Header().U8(hdr::fversn), 'K') << c.name;
    }
}

// A null pointer with a length and a pointer with length 0 are refused as bad arguments, with
// another code than text that can not be read as a spectrum.
TEST(SpcImportText, NoText) {
    SpcEngine e;
    EXPECT_EQ(e.SpcImportText(nullptr, 5), kSpcInconsistent);
    EXPECT_EQ(e.SpcImportText("X", 0), kSpcInconsistent);
}

TEST(SpcImportText, StopsAtNulAndReadsManyPoints) {
    std::string text = "Y\r\n";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\r\n";
    // A string of one NUL is built by count, because appending the literal "\0" as a C string
    // would add nothing. The import must succeed with the 5000 points before it.
    text += std::string(1, '\0') + "garbage,,,\r\n";
    SpcEngine e;
    ASSERT_EQ(Import(e, text), kSpcOk);
    EXPECT_EQ(SubfileY(e, 0).size(), 5000u);
    EXPECT_EQ(SubfileY(e, 0).back(), 4999.0f);
}

TEST(SpcClipboardText, EvenSpectrum) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    e.Header().SetF64(hdr::ffirst, 400);
    e.Header().SetF64(hdr::flast, 500);
    const float y[] = {0.5f, 1, 123.456f};
    ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 3, 4));
    // X is worked out from the header: (500 - 400) / (3 - 1) = 50 gives 400, 450, 500. A fraction
    // is written without its leading zero, and 123.456f without the extra digits it has as a
    // double.
    EXPECT_EQ(e.SpcMakeClipboardText(), "X\tY\r\n400\t.5\r\n450\t1\r\n500\t123.456\r\n");
}

TEST(SpcClipboardText, LabelsAndOnePoint) {
    SpcEngine e;
    e.CreateSpc(spcFileTypeEven);
    e.Header().SetF64(hdr::ffirst, 7);
    e.Header().SetF64(hdr::flast, 9);
    e.Header().SetU8(hdr::fytype, 4);
    // The custom label takes the place of "X", while Y has no custom label and gets its name from
    // type 4, "Counts".
    e.SpcSetCustomLabels(0, "Wave");
    const float y[] = {2};
    ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, nullptr, y, 1, 4));
    EXPECT_EQ(e.SpcMakeClipboardText(), "Wave\tCounts\r\n7\t2\r\n");  // one point: X is the first X
}

TEST(SpcClipboardText, XValuesOfTheSubfileAndNothingWithoutPoints) {
    SpcEngine e;
    EXPECT_FALSE(e.SpcMakeClipboardText());
    e.CreateSpc(spcFileTypeXYY);
    const float x[] = {1, 2, 4}, y[] = {5, 6, 7};
    ASSERT_TRUE(e.SpcPutSubfile(nullptr, nullptr, x, y, 3, 4));
    const auto text = e.SpcMakeClipboardText();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "X\tY\r\n1\t5\r\n2\t6\r\n4\t7\r\n");
    // The uneven X values survive the way back: the text is imported as an XYY file again.
    SpcEngine back;
    ASSERT_EQ(Import(back, *text), kSpcOk);
    EXPECT_EQ(back.FileType(), spcFileTypeXYY);
    EXPECT_EQ(SubfileX(back, 0), (std::vector<float>{1, 2, 4}));
}

}  // namespace
}  // namespace datrix
