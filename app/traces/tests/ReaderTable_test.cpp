// Every reader of a user's file in the program, Rexid and the SPC library, fed the same damaged forms: cut in
// a row, a row short, a value "nan", a comment holding a key, and - where several files are combined - a file
// on another axis. Each is refused, or read as written: no value made up and none left out without a word
// that names the file. The program's commands over these readers (Open Trace, View Kinetic ASCII, Show
// Difference Matrix, Load Buffer File, a setup that cannot be read) hold the same rule in their own tests,
// and the last test here fails when a source opens a user's file for reading without a row in this table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "AmpCalSetFiles.h"
#include "CsvTraceFile.h"
#include "FakeProgress.h"
#include "KineticAscii.h"
#include "KineticDataFile.h"
#include "MatrixFile.h"
#include "Rexid.h"
#include "ScriptedPrompt.h"
#include "SpcTraceFile.h"
#include "Spreadsheet.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "plat/Com.h"
#include "plat/Module.h"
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

// The file's bytes in a form: `scale` makes the second file of a combination (y 10, 20, 30).
using FileText = std::function<std::string(Form form, float scale)>;

// The spectrum-file object as the program creates it: DatrixLib registered in the home, COM initialised.
struct DatrixSession {
    DatrixSession() {
        plat::HMODULE lib = plat::LoadLibrary("DATRIXLIB.DLL");
        if (!lib) return;
        auto reg = plat::GetProc<plat::DllRegisterServerFn>(lib, "DllRegisterServer");
        const bool registered = reg && reg() == plat::S_OK;
        plat::FreeLibrary(lib);
        initialised = registered && plat::CoInitialize(nullptr) == plat::S_OK;
        created = initialised && datrix->Create();
    }
    ~DatrixSession() {
        datrix.reset();
        if (initialised) plat::CoUninitialize();
    }
    std::unique_ptr<CTDatrixDispatch> datrix = std::make_unique<CTDatrixDispatch>();
    bool initialised = false, created = false;
};

// An SPC file of the trace as the program saves it, damaged in its y values where the form says: the last
// value cut, the last value gone, the second value NaN.
std::string SpcText(Form form, float scale) {
    DatrixSession session;
    EXPECT_TRUE(session.created);
    if (!session.created) return {};
    const std::string scratch = std::string(std::getenv("LUMO_HOME")) + "/scratch.spc";
    const float x[] = {400, 401, 402}, y[] = {scale, 2 * scale, 3 * scale};
    TraceSampling sampling;
    sampling.devices.resize(1);
    sampling.devices[0].lineSize = 3;
    EXPECT_EQ(WriteSpcFile(*session.datrix, sampling, x, y, 3, scratch, "", {}, {}, {}, {}), 1);
    std::string bytes = plat::testing::ReadTextFile(scratch);
    std::filesystem::remove(scratch);
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(y), sizeof y));
    EXPECT_NE(at, std::string::npos) << "the y values as floats";
    if (at == std::string::npos) return bytes;
    const float nan = std::nanf("");
    switch (form) {
        case Form::CutInARow:
            bytes.resize(at + 10);
            break;
        case Form::RowShort:
            bytes.resize(at + 8);
            break;
        case Form::ValueNan:
            std::memcpy(&bytes[at + 4], &nan, 4);
            break;
        default:
            break;
    }
    return bytes;
}

// A CSV file from another program: a line of names, then x,y pairs.
std::string CsvText(Form form, float scale) {
    std::string text = TwoColumns(form, scale);
    std::replace(text.begin(), text.end(), '\t', ',');
    return "Wavelength (nm),Intensity\r\n" + text;
}

// A bandwidth scan of one spectrum: a line of column names, then each row's wavelength and value.
std::string BandwidthText(Form form, float scale) {
    return "nm\tspectrum 1\n" + TwoColumns(form, scale);
}

// A kinetic data file of one frame on three points: the header, the axis, the frame.
std::string KineticText(Form form, float scale) {
    const auto word = [](uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); };
    const auto value = [](float f) { return std::string(reinterpret_cast<const char*>(&f), 4); };
    const bool other = form == Form::OtherAxis;
    std::string bytes = word(1) + word(1) + word(3) + word(0) + word(0) + value(0.5f);
    for (float x : {400.0f, 401.0f, 402.0f}) bytes += value(other ? x + 500 : x);
    for (float y : {1.0f, 2.0f, 3.0f})
        bytes += value(form == Form::ValueNan && y == 2 ? std::nanf("") : y * scale);
    if (form == Form::CutInARow) bytes.resize(bytes.size() - 2);
    if (form == Form::RowShort) bytes.resize(bytes.size() - 4);
    return bytes;
}

// Rexid's exports, bound from a freshly loaded library as the program binds them.
struct RexidLibrary {
    RexidLibrary() : module(plat::LoadLibrary("REXID.DLL")) {
        if (!module) return;
        add = plat::GetProc<decltype(&REXID_AddTraceToBasis)>(module, "REXID_AddTraceToBasis");
        load = plat::GetProc<decltype(&REXID_LoadBasis)>(module, "REXID_LoadBasis");
        target = plat::GetProc<decltype(&REXID_GetBasisTarget)>(module, "REXID_GetBasisTarget");
    }
    ~RexidLibrary() {
        if (module) plat::FreeLibrary(module);
    }
    // The first target's values.
    std::vector<float> FirstTarget() const {
        std::vector<float> y(16384);
        const int count = target(0, y.data(), nullptr, nullptr);
        if (count < 1) return {};
        y.resize(3);
        return y;
    }
    plat::HMODULE module;
    decltype(&REXID_AddTraceToBasis) add = nullptr;
    decltype(&REXID_LoadBasis) load = nullptr;
    decltype(&REXID_GetBasisTarget) target = nullptr;
};

struct Reader {
    const char* name;  // the reader and the commands it serves
    bool combines;     // reads a second file, on the first's axis
    std::function<Outcome(TempHome& home, const std::string& first, const std::string& second)> read;
    FileText text = nullptr;  // the file in each form; a headed trace file when none
    bool binary = false;      // a binary file: "read as written" carries a value NaN as NaN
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
    {"ReadSpcTrace (Open Trace of a .spc file, through the SPC library's TDatrix object)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         DatrixSession session;
         if (!session.created) return o;
         ScriptedPrompt prompts;
         prompts.AnswerAllMessages(plat::IDOK);
         std::vector<SpcSubfile> subfiles;
         TraceHeader header;
         // The object's refusal comes as an error naming the file, which Open Trace shows.
         try {
             o.taken = ReadSpcTrace(*session.datrix, path, subfiles, header) == 1 && subfiles.size() == 1;
         } catch (const DatrixDispatchError& e) {
             EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
             return o;
         }
         if (o.taken) o.y = subfiles[0].y;
         for (const auto& p : prompts.Seen()) o.saidLeftOut |= p.text.find(path) != std::string::npos;
         return o;
     },
     SpcText, true},
    {"ReadCsvTraceFile (Open Trace of a .csv file from another program)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         std::vector<float> x;
         bool cut = false, lastLineCut = false;
         std::string notRead;
         o.taken = ReadCsvTraceFile(x, o.y, path, kTraceFileMaxPoints, &cut, &lastLineCut, notRead) == 1;
         o.saidLeftOut = cut || lastLineCut;  // Open Trace says it, naming the file
         return o;
     },
     CsvText},
    {"ReadMatrixRows, labelled (Open Bandwidth Scan)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         std::string why;
         const std::optional<MatrixRows> m = ReadMatrixRows(path, 1, true, 1, 256, why);
         o.taken = m.has_value();
         if (m) o.y = m->values;
         return o;
     },
     BandwidthText},
    {"ReadMatrixRows, square (Show Difference Matrix)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         std::string why;
         const std::optional<MatrixRows> m = ReadMatrixRows(path, 0, false, 2, 3, why);
         // A square matrix is whole or not drawn: fewer rows than it holds are no matrix.
         o.taken = m && m->rows == 3;
         for (size_t k = 1; o.taken && k < m->values.size(); k += 2) o.y.push_back(m->values[k]);
         return o;
     },
     [](Form form, float scale) { return TwoColumns(form, scale); }},
    {"KineticDataReader (the kinetic view's binary kinetic data files)", false,
     [](TempHome&, const std::string& path, const std::string&) {
         Outcome o;
         KineticDataReader file;
         o.taken = file.Open(path);
         if (!o.taken) return o;
         o.y.resize(3);
         o.taken = file.points == 3 && file.NextFrame(o.y.data());
         return o;
     },
     KineticText, true},
    {"rexid ReadTraceFile (Rexid > Add Trace, REXID_AddTraceToBasis)", true,
     [](TempHome&, const std::string& path, const std::string& second) {
         Outcome o;
         RexidLibrary rexid;
         if (!rexid.module) return o;
         o.taken = rexid.add(path.c_str(), "first") == 1;
         if (o.taken) o.y = rexid.FirstTarget();
         // The export's 0 for the second file is the word the program turns into its message naming it.
         o.saidLeftOut = o.taken && rexid.add(second.c_str(), "second") != 1;
         return o;
     },
     [](Form form, float scale) { return TwoColumns(form, scale); }},
    {"LoadBasisFile (Rexid > Load Basis, REXID_LoadBasis)", true,
     [](TempHome& home, const std::string& path, const std::string& second) {
         Outcome o;
         ScriptedPrompt prompts;
         prompts.AnswerAllMessages(plat::IDOK);
         RexidLibrary rexid;
         if (!rexid.module) return o;
         const std::string basis = home / "set.bas";
         WriteTextFile(basis,
                       "[Basis]\r\nTitle=T\r\nWavelenMin=400\r\nWavelenMax=402\r\nGain=0\r\nCriteria=0\r\n"
                       "SignalMin=0\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\nconvNumPts=25\r\n[Target0]\r\n"
                       "Filename=" +
                           plat::SplitPath(path).fname +
                           ".dat\r\nName=A\r\n[Target1]\r\n"
                           "Filename=" +
                           plat::SplitPath(second).fname + ".dat\r\nName=B\r\n");
         o.taken = rexid.load(basis.c_str()) == 1;
         if (o.taken) o.y = rexid.FirstTarget();
         for (const auto& p : prompts.Seen())
             o.saidLeftOut |=
                 p.text.find(path) != std::string::npos || p.text.find(second) != std::string::npos;
         return o;
     },
     [](Form form, float scale) { return TwoColumns(form, scale); }},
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
            const FileText text = reader.text ? reader.text : [](Form form, float scale) {
                return Headed(TwoColumns(form, scale));
            };
            WriteTextFile(first, text(f.inSecondFile ? Form::Whole : f.form, 1));
            if (reader.combines) WriteTextFile(second, text(f.inSecondFile ? f.form : Form::Whole, 10));
            const Outcome o = reader.read(home, first, second);
            if (f.form == Form::Whole) {
                ASSERT_TRUE(o.taken);
                EXPECT_EQ(o.y, kWhole);
                EXPECT_FALSE(o.saidLeftOut);
                continue;
            }
            if (!o.taken) continue;  // refused
            // Read: exactly the values written, or the first of them with a word that names the file. A
            // binary file holds a value NaN as a value: as written is NaN there.
            std::vector<float> written = kWhole;
            if (reader.binary && f.form == Form::ValueNan && !f.inSecondFile) written[1] = std::nanf("");
            const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            const bool prefix =
                o.y.size() <= written.size() && std::equal(o.y.begin(), o.y.end(), written.begin(), same);
            EXPECT_TRUE((prefix && o.y.size() == written.size()) || (prefix && o.saidLeftOut))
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

// The sources that open a user's file for reading, each with the row above that reads it as the program does,
// or why it reads no values from one. A new reader fails this test until it has a row (or its reason).
struct ReaderSource {
    const char* file;
    const char* row;  // the start of a row's name above, or nullptr
    const char*
        why;  // with no row: why the source reads no values of a user's file, or what still needs a row
};
const ReaderSource kReaderSources[] = {
    {"app/traces/TraceFile.cpp", "ReadTraceFile", nullptr},
    {"app/traces/AmpCalSetFiles.cpp", "ReadAmpCalTrace", nullptr},
    {"app/traces/KineticAscii.cpp", "ReadKineticAsciiFile", nullptr},
    {"app/traces/CsvTraceFile.cpp", "ReadCsvTraceFile", nullptr},
    {"app/traces/MatrixFile.cpp", "ReadMatrixRows", nullptr},
    {"app/traces/KineticDataFile.cpp", "KineticDataReader", nullptr},
    {"ident/src/TraceFile.cpp", "rexid ReadTraceFile", nullptr},
    {"app/views/ContourView.cpp", nullptr,
     "looks for control bytes and a first row before Open Bandwidth Scan reads"},
    {"app/core/ChartTransfer.cpp", nullptr, "looks for binary bytes before ReadTraceFile reads"},
    {"app/analysis/RexidCommands.cpp", nullptr, "looks at a file Rexid refused to say why"},
    {"app/amplitude/AmplitudeSampling.cpp", nullptr, "copies a level table whole, byte for byte"},
    {"app/wavelength/HardwareDescriptor.cpp", nullptr,
     "checks that the descriptor opens; its entries are INI keys"},
    {"app/calibration/CalibrationCommands.cpp", nullptr,
     "checks that a calibration file opens; the pixel index file "
     "is sized whole against the unit before use (no row yet)"},
    {"app/core/Lumo32App.cpp", nullptr, "checks that a file opens"},
    {"app/core/Lumo32ViewGraph.cpp", nullptr,
     "checks that the graph file opens before the graph reader reads it"},
    {"app/devices/ConfigurationCheck.cpp", nullptr, "checks that setup files open"},
    {"app/main.cpp", nullptr, "checks that the configuration named on the command line opens"},
    {"app/traces/IniReaders.cpp", nullptr, "reads lines of text for a text box, whole (no values)"},
    {"app/views/KineticDialogs.cpp", nullptr,
     "reads the kinetic file's header words to show them (no row yet)"},
    {"app/dialogs/DeviceSheet.cpp", nullptr,
     "reads the first and last value of a setup's axis companion (no row yet)"},
    {"app/traces/BufferedData.cpp", nullptr,
     "buffered data (.sdt): Convert Binary to SPCs says what it leaves out "
     "(SpcFileSet.BinaryConversionSaysWhatItDoesNotConvert; no row yet)"},
    {"app/calibration/LoggedBuffer.cpp", nullptr,
     "Load Buffer File: refuses a cut value, says a longer file "
     "(its own tests; no row yet)"},
    {"app/core/GraphFile.cpp", nullptr, "graph files: the chart's own binary image (no row yet)"},
    {"app/devices/FirstRun.cpp", nullptr, "reads the installation's own files, not the user's"},
    {"app/script/UserScript.cpp", nullptr, "the road-test runner's script"},
    {"spcfile/src/SpcReader.cpp", "ReadSpcTrace", nullptr},
    {"spcfile/src/SpcWriter.cpp", nullptr, "reads the file it replaces to keep its mode"},
};

TEST(ReaderTable, EverySourceThatReadsAUsersFileHasARow) {
    namespace fs = std::filesystem;
    const fs::path root = LUMO_PROJECT_SOURCE_DIR;
    // Opening a file for reading: the platform's user-file openers, a C++ input stream, open() for reading.
    const std::regex opens(R"((OpenUserFile|ReadUserFile)\s*\(|std::ifstream\b|\bopen\s*\([^;]*O_RDONLY)");
    std::set<std::string> found;
    for (const char* folder : {"app", "ident", "spcfile"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            if (relative.find("/tests/") != std::string::npos || relative.find("/fuzz/") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            if (std::regex_search(text.str(), opens)) found.insert(relative);
        }
    }
    std::set<std::string> listed;
    for (const ReaderSource& source : kReaderSources) {
        listed.insert(source.file);
        EXPECT_TRUE(found.count(source.file))
            << source.file << " reads no file any more: take it off the list";
        if (!source.row) continue;
        const bool hasRow = std::any_of(std::begin(kReaders), std::end(kReaders), [&](const Reader& r) {
            return std::strncmp(r.name, source.row, std::strlen(source.row)) == 0;
        });
        EXPECT_TRUE(hasRow) << source.file << ": no row named " << source.row;
    }
    for (const std::string& file : found)
        EXPECT_TRUE(listed.count(file)) << file << " reads a file: give its reader a row in this table";
}

}  // namespace
