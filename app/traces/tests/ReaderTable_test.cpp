// Every reader of a user's text file in the traces library, fed the same damaged forms: cut in a row, a row
// short, a value "nan", a comment holding a key, and - where several files are combined - a file on another
// axis. Each is refused, or read as written: no value made up and none left out without a word that names
// the file. The program's commands over these readers (Open Trace, View Kinetic ASCII, Show Difference
// Matrix, Load Buffer File, a setup that cannot be read) hold the same rule in their own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "AmpCalSetFiles.h"
#include "FakeProgress.h"
#include "KineticAscii.h"
#include "ScriptedPrompt.h"
#include "Spreadsheet.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// What a reader gave: refused, or the values it took and whether it said, naming the file, that some were
// left out.
struct Outcome {
    bool taken = false;
    std::vector<float> y;
    bool saidLeftOut = false;
};

// The points every intact file holds: x 400, 401, 402 and y 1, 2, 3 (the second file of a combination 10,
// 20, 30 on the same axis).
const std::vector<float> kWhole = {1, 2, 3};

enum class Form { Whole, CutInARow, RowShort, ValueNan, OtherAxis };

// The data lines of a two-column trace in each form; the other axis is 900, 950, 1000 nm.
std::string TwoColumns(Form form, float scale) {
    const auto line = [scale](const char* x, float y) { return std::string(x) + "\t" + std::to_string(int(y * scale)) + "\t\n"; };
    switch (form) {
        case Form::Whole: return line("400", 1) + line("401", 2) + line("402", 3);
        case Form::CutInARow: return line("400", 1) + line("401", 2) + "402\t";
        case Form::RowShort: return line("400", 1) + "401\t\n" + line("402", 3);
        case Form::ValueNan: return line("400", 1) + "401\tnan\t\n" + line("402", 3);
        case Form::OtherAxis: return line("900", 1) + line("950", 2) + line("1000", 3);
    }
    return {};
}

// A headed trace: the sampling section, then a peak section whose comment line begins with a key's name.
std::string Headed(const std::string& data) {
    return "**Header1 Sampling Parameters**\nComment\tIntTime 9 expected\nIntTime\t0.5\t\n"
           "**Header3 Peak Table Data**\nIntTime 9 expected\nNumPeaks\t0\t\n**HeaderEnd**\r\n" +
           data;
}

struct Reader {
    const char* name;  // the reader and the commands it serves
    bool combines;     // reads a second file, on the first's axis
    std::function<Outcome(TempHome& home, const std::string& first, const std::string& second)> read;
};

std::vector<float> SheetColumn(const std::string& sheet, int column) {
    std::vector<float> values;
    size_t at = sheet.find('\n');  // past the titles
    while (at != std::string::npos && at + 1 < sheet.size()) {
        const size_t end = sheet.find('\n', at + 1);
        std::string line = sheet.substr(at + 1, end - at - 1);
        for (int k = 0; k < column; ++k) line = line.substr(line.find('\t') + 1);
        if (!line.empty() && line[0] != '\t') values.push_back(std::stof(line));
        at = end;
    }
    return values;
}

const Reader kReaders[] = {
    {"ReadTraceFile (Open Trace, the kinetic view's logged files)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         std::vector<float> x;
         int n = 0;
         bool lastLineCut = false;
         o.taken = ReadTraceFile(x, o.y, path, n, nullptr, false, nullptr, kTraceFileMaxPoints, &lastLineCut) == 1;
         o.saidLeftOut = lastLineCut;  // Open Trace says it, naming the file
         return o;
     }},
    {"ReadAmpCalTrace (amplitude calibration set files and level tables)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         const std::optional<AmpCalTrace> t = ReadAmpCalTrace(path, kTraceFileMaxPoints);
         o.taken = t.has_value();
         if (t) o.y = t->y;
         return o;
     }},
    {"ReadKineticAsciiFile (View Kinetic ASCII of logged trace files)", true,
     [](TempHome&, const std::string& path, const std::string& second) {
         Outcome o;
         std::vector<float> x;
         int points = 0, samples = 0;
         bool cut = false;
         std::string why;
         o.taken = ReadKineticAsciiFile(x, o.y, path, points, samples, 0, 2, &cut, &why) == 1 && samples > 0;
         // The second sample is the second file; only the first file's values are compared.
         if (samples == 2) o.y.resize(o.y.size() / 2);
         o.saidLeftOut = cut || why.find(second) != std::string::npos;
         return o;
     }},
    {"CreateSpreadsheet (Create Spreadsheet of headed trace files)", true,
     [](TempHome& home, const std::string& path, const std::string& second) {
         Outcome o;
         ScriptedPrompt prompts;
         prompts.AnswerAllMessages(plat::IDOK);
         FakeProgress progress;
         CTDatrixDispatch none;
         const std::string out = home / "sheet.asc";
         std::filesystem::remove(out);
         CreateSpreadsheet(none, {path, out, 2, false, 0, 0, false}, progress);
         o.taken = plat::FileExists(out);
         if (o.taken) o.y = SheetColumn(plat::testing::ReadTextFile(out), 1);
         for (const auto& p : prompts.Seen())
             o.saidLeftOut |= p.text.find(path) != std::string::npos || p.text.find(second) != std::string::npos;
         return o;
     }},
};

TEST(ReaderTable, EveryReaderRefusesADamagedFileOrReadsItAsWritten) {
    const struct {
        const char* name;
        Form form;
        bool inSecondFile;  // the damage is in the second file of a combination
    } forms[] = {
        {"whole", Form::Whole, false},         {"cut in a row", Form::CutInARow, false},
        {"a row short", Form::RowShort, false}, {"a value nan", Form::ValueNan, false},
        {"cut in a row, second file", Form::CutInARow, true},
        {"another axis, second file", Form::OtherAxis, true},
    };
    for (const Reader& reader : kReaders) {
        for (const auto& f : forms) {
            if (f.inSecondFile && !reader.combines) continue;
            SCOPED_TRACE(std::string(reader.name) + ": " + f.name);
            TempHome home;
            // Logged files: the second is the one Trace Logging names after the first.
            const std::string first = home / "run000001.dat", second = home / "run000002.dat";
            WriteTextFile(first, Headed(TwoColumns(f.inSecondFile ? Form::Whole : f.form, 1)));
            if (reader.combines) WriteTextFile(second, Headed(TwoColumns(f.inSecondFile ? f.form : Form::Whole, 10)));
            const Outcome o = reader.read(home, first, second);
            if (f.form == Form::Whole) {
                ASSERT_TRUE(o.taken);
                EXPECT_EQ(o.y, kWhole);
                EXPECT_FALSE(o.saidLeftOut);
                continue;
            }
            if (!o.taken) continue;  // refused
            // Read: exactly the values written, or the first of them with a word that names the file.
            const bool prefix = o.y.size() <= kWhole.size() && std::equal(o.y.begin(), o.y.end(), kWhole.begin());
            EXPECT_TRUE(o.y == kWhole || (prefix && o.saidLeftOut))
                << "values read: " << ::testing::PrintToString(o.y) << ", said: " << o.saidLeftOut;
            if (f.inSecondFile) {
                EXPECT_TRUE(o.saidLeftOut) << "the second file's damage went without a word";
            }
        }
    }
}

// A comment that begins with a key's name is never read as the key, by every reader of header keys.
TEST(ReaderTable, EveryHeaderKeyReaderTakesTheKeyLineNotTheComment) {
    TempHome home;
    const std::string path = home / "run.dat";
    WriteTextFile(path, Headed(TwoColumns(Form::Whole, 1)));
    std::string value;
    ASSERT_EQ(FindHeaderValue(path, "IntTime", value), 1) << "FindHeaderValue (set files, amplitude unit 6)";
    EXPECT_EQ(value, "0.5");
    EXPECT_EQ(SetFileIntTime(path), 0.5) << "SetFileIntTime (amplitude calibration sets)";
    std::vector<float> x, y;
    int n = 0;
    std::string header;
    ASSERT_EQ(ReadTraceFile(x, y, path, n, &header), 1);
    TraceHeader h;
    ParseTraceHeader(h, header, "dat");  // Open Trace's header
    EXPECT_EQ(h.acquisition.IntTime, 0.5f);
    EXPECT_EQ(h.identity.Comment, "IntTime 9 expected");
}

}  // namespace
