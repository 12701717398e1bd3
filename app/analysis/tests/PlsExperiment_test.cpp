// The experiment's CSV text: cells a CSV reader would split or join are quoted, rows follow the constituents,
// and a row without an SPC file name is left out.
#include <gtest/gtest.h>

#include "PlsExperiment.h"

namespace {

TEST(PlsExperimentCsv, QuotesTheCellsACsvReaderWouldSplitAndKeepsTheOthersAsTyped) {
    struct Case {
        const char* cell;
        const char* written;
    } const cases[] = {
        {"12.5", "12.5"},
        {"", ""},
        {"1,5", "\"1,5\""},
        {"6\" tube", "\"6\"\" tube\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {" spaced ", " spaced "},
    };
    for (const Case& c : cases) {
        PlsExperiment e;
        e.Constituents = {c.cell};
        e.Rows = {{"a.spc", c.cell}};
        EXPECT_EQ(PlsExperimentCsv(e),
                  std::string("SPC filename,") + c.written + "\r\na.spc," + c.written + "\r\n")
            << c.cell;
    }
}

TEST(PlsExperimentCsv, RowsTakeOneCellPerConstituentAndNeedAFileName) {
    PlsExperiment e;
    e.Constituents = {"Fat", "Water"};
    e.Rows = {{"a.spc", "3.1", "80", "left over"}, {"", "1", "2"}, {"b.spc"}};
    e.AddSpcFiles({"b.spc", "", "c.spc"});
    EXPECT_EQ(PlsExperimentCsv(e), "SPC filename,Fat,Water\r\na.spc,3.1,80\r\nb.spc,,\r\nc.spc,,\r\n");
    e.Constituents = {"Fat"};
    e.FitRowsToConstituents();
    EXPECT_EQ(e.Rows[0], (std::vector<std::string>{"a.spc", "3.1"}));
    EXPECT_EQ(e.Rows[3], (std::vector<std::string>{"c.spc", ""}));
}

}  // namespace
