#include "TraceSlots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoardState.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"

// A trace file read into a trace of a page: its points, or, beyond the buffer, a message and the trace's own
// count; nothing at all from a file that cannot be read.
namespace vrn32nt {
namespace {

TEST(TraceSlots, LoadSlotFile) {
    struct Case {
        const char* what;
        int filePoints;  // -1: no file
        int result, points;
        const char* message;
    };
    const Case cases[] = {
        {"fits", 3, 1, 3, nullptr},
        // The slot is left whole: its first four points from the file under its old count would be neither.
        {"beyond the buffer", 6, 0, 7,
         "Too many points.\nbuffer size = 4,\npoints read = 6\nThe trace file "},
        {"cut in a row", 2, 0, 7, "trace.txt holds \"401 \" at line 5, where a pair of numbers belongs"},
        {"missing", -1, 0, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        plat::testing::ScriptedPrompt prompts;
        if (c.message) prompts.ExpectMessage(c.message);
        auto unit = std::make_unique<vrn32::UnitState>();
        ASSERT_TRUE(vrn32::AllocateUnitArrays(*unit));
        unit->MAX_DATA = 4;
        vrn32::DocumentRecord& doc = *unit->Documents[0];
        vrn32::TraceData& trace = doc.Traces[2];
        trace.Points = 7;
        std::fill_n(trace.y.get(), 8, -1.0f);
        const std::string file = home.path() + "/trace.txt";
        if (c.filePoints >= 0) {
            std::string text = "**Header\r\nTitle\tx\r\n**HeaderEnd**\r\n";
            for (int i = 0; i < c.filePoints; ++i)
                text += std::to_string(400 + i) + "\t" + std::to_string(10 * i) + "\r\n";
            if (std::string(c.what) == "cut in a row") text.resize(text.size() - 4);
            plat::testing::WriteTextFile(file, text);
        }
        EXPECT_EQ(LoadSlotFile(Board(), *unit, 0, 2, file.c_str()), c.result);
        EXPECT_EQ(trace.Points, c.points);
        EXPECT_EQ(prompts.Seen().size(), c.message ? 1u : 0u);
        // Never more than the buffer's points are written.
        EXPECT_EQ(trace.y[4], -1.0f);
        if (c.result == 1) {
            EXPECT_EQ(trace.x[1], 401.0f);
            EXPECT_EQ(trace.y[1], 10.0f);
            EXPECT_STREQ(doc.Layout.TraceFiles[2].data(), "trace.txt");
            EXPECT_EQ(doc.Modified, 1);
        } else {
            EXPECT_EQ(trace.y[1], -1.0f);
            EXPECT_EQ(doc.Modified, 0);
        }
    }
}

}  // namespace
}  // namespace vrn32nt
