// Every reader of a user's file in the two driver libraries, fed the same damaged forms: cut in a row, a row
// short, a value "nan", a comment holding a key, and a file on another axis than the unit's (a companion
// whose length disagrees with the setup). Each is refused with a message naming the file, or read as written:
// no value made up, none borrowed from what the array held, none left out without a word. A scan of the
// sources fails when a reader is added to either library without its row here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BoardState.h"
#include "HeadedTextReader.h"
#include "ProcessingFixture.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "TraceSlots.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/WorkingArrays.h"

namespace vrn32 {
namespace {

namespace fs = std::filesystem;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;

constexpr int kPoints = 8;

enum class Form { Whole, CutInARow, RowShort, ValueNan, CommentHoldingAKey, OtherAxis };

const char* FormName(Form f) {
    static const char* const names[] = {
        "whole", "cut in a row", "a row short", "a value nan", "a comment holding a key", "another axis"};
    return names[int(f)];
}

// What a reader left in the unit: the values it took (compared whole), or what the arrays held before.
using Values = std::vector<float>;

// A two-column text file: its rows, each "x\ty\t\n", under a header whose key "IntTime" is 0.5. In the
// comment form a peak section's comment line begins with the key and another value; the key line is the
// file's.
std::string TextFile(std::vector<std::string> rows, Form form, const std::string& otherAxis) {
    switch (form) {
        case Form::CutInARow:
            rows.back().resize(rows.back().find('\t') + 1);
            break;
        case Form::RowShort:
            rows[2].resize(rows[2].find('\t') + 1), rows[2] += "\n";
            break;
        case Form::ValueNan:
            rows[2] = rows[2].substr(0, rows[2].find('\t')) + "\tnan\t\n";
            break;
        default:
            break;
    }
    std::string text =
        form == Form::CommentHoldingAKey
            ? "**Header1 Sampling Parameters**\nComment\tIntTime 9 expected\nIntTime\t0.5\t\n"
              "**Header3 Peak Table Data**\nIntTime 9 expected\nNumPeaks\t0\t\n**HeaderEnd**\r\n"
            : "**Header1 Sampling Parameters**\nIntTime\t0.5\t\n**HeaderEnd**\r\n";
    if (form == Form::OtherAxis) return text + otherAxis;
    for (const std::string& r : rows) text += r;
    return text;
}

std::string Row(double x, double y) {
    return plat::CrtFormat("%.7g\t%.7g\t\n", x, y);
}

// Pairs on the unit's axis, 400 nm by 0.5 nm: y is 10, 20, 30, ...
std::vector<std::string> UnitAxisRows(int count) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) rows.push_back(Row(400.0 + 0.5 * i, 10.0 * (i + 1)));
    return rows;
}

Values Tens(int count) {
    Values v;
    for (int i = 0; i < count; ++i) v.push_back(10.0f * float(i + 1));
    return v;
}

Values Copy(const float* values, int count) {
    return Values(values, values + count);
}

// A reader of one file kind: the file it is given in each form, and the values it leaves in the unit.
struct Reader {
    const char* name;                            // the reader and the commands that reach it
    const char* source;                          // the source file that holds it
    bool binary;                                 // float32 values: the forms cut, short, nan and longer
    std::function<std::string(Form form)> file;  // the file's bytes; "" skips the form
    std::function<Values(UnitState& u, const std::string& path)> read;  // what the unit holds after it
    Values whole;                                                       // what a whole file gives
};

// Bytes of float32 values; the binary forms cut a value (one byte short), drop the last value, put a NaN at
// value 3, or add a value (a file of another length than the setup's points).
std::string FloatBytes(Values v, Form form) {
    if (form == Form::ValueNan) v[3] = std::numeric_limits<float>::quiet_NaN();
    if (form == Form::RowShort) v.pop_back();
    if (form == Form::OtherAxis) v.push_back(1.0f);
    std::string bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    if (form == Form::CutInARow) bytes.pop_back();
    if (form == Form::CommentHoldingAKey) return "";
    return bytes;
}

// The setup the companion rows load: c:\vrn32\unit.stp, its companions beside it.
constexpr const char* kSetup = "c:\\vrn32\\unit.stp";

// Writes every companion whole, then `extension` in `form`; returns that file's path.
std::string WriteCompanions(const std::string& extension, const std::string& bytes) {
    const plat::PathParts setup = plat::SplitPath(kSetup);
    const auto write = [&](const char* ext, const std::string& b) {
        const std::string path = plat::ResolvePath(CompanionPath(setup, ext));
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), std::streamsize(b.size()));
        return path;
    };
    Values wc, ones(kPoints, 1.0f), ref(kPoints + 1, 2.0f);
    for (int i = 0; i < kPoints; ++i) wc.push_back(500.0f + 0.5f * float(i));
    std::vector<int16_t> pi(2 * kPoints, 0);
    for (int i = 0; i < kPoints; ++i) pi[size_t(i)] = int16_t(i + 2);
    write("wc", FloatBytes(wc, Form::Whole));
    write("bg", FloatBytes(ones, Form::Whole));
    write("ref", FloatBytes(ref, Form::Whole));
    write("cdy", FloatBytes(ones, Form::Whole));
    write("and", FloatBytes(ones, Form::Whole));
    write("pi", std::string(reinterpret_cast<const char*>(pi.data()), pi.size() * sizeof(int16_t)));
    return write(extension.c_str(), bytes);
}

Values LoadCompanions(UnitState& u) {
    u.NormFileFlag = 1;
    LoadSetupCompanionFiles(u, plat::SplitPath(kSetup));
    return {};
}

Values Pixels(const UnitState& u) {
    Values v;
    for (int i = 0; i < kPoints; ++i) v.push_back(float(u.Arrays.PixelIndexArray[size_t(i)]));
    return v;
}

Values Range(float first, float step, int count) {
    Values v;
    for (int i = 0; i < count; ++i) v.push_back(first + step * float(i));
    return v;
}

// A companion of the setup read by VRN_Init and the setup loads of both libraries.
// Its extension stands in its name (", .wc "), where the table finds which companion to damage.
// A longer wavelength file is read in part (`longerReadInPart`): setups of a detector that drops its dark word
// hold the whole frame's axis.
Reader Companion(const char* name, Values whole, std::function<Values(UnitState&)> held,
                 bool longerReadInPart = false) {
    return {name,
            "driver/persistence/SetupCompanionFiles.cpp",
            true,
            [whole, longerReadInPart](Form form) {
                return longerReadInPart && form == Form::OtherAxis ? std::string() : FloatBytes(whole, form);
            },
            [held](UnitState& u, const std::string&) {
                LoadCompanions(u);
                return held(u);
            },
            whole};
}

std::vector<Reader> Readers() {
    std::vector<Reader> readers;
    // The calibration table: eight wavelengths from 500 nm, then the three pixel windows and the order row.
    readers.push_back(
        {"LoadWavelengthCalibration (Load Calibration File, VRN_ChangePixelCal's file, the unit's "
         "calibration "
         "file at start)",
         "driver/processing/CalibrationLayout.cpp", false,
         [](Form form) {
             std::vector<std::string> rows;
             for (int i = 0; i < kPoints; ++i) rows.push_back(Row(500.0 + 0.5 * i, 0));
             for (const char* r : {"1\t8\t\n", "9\t8\t\n", "9\t8\t\n", "0\t1\t\n"}) rows.push_back(r);
             std::string other;  // windows that deliver 100 points under a table of eight
             for (size_t i = 0; i < rows.size(); ++i) other += i == kPoints ? "1\t100\t\n" : rows[i];
             return TextFile(rows, form, other);
         },
         [](UnitState& u, const std::string& path) {
             LoadWavelengthCalibration(u, path.c_str(), 0);
             return Copy(u.Arrays.WavelengthTable.get(), kPoints);
         },
         Range(500.0f, 0.5f, kPoints)});
    // The external ASCII reference of compensation mode 6, resampled onto the unit's axis.
    readers.push_back({"LoadAsciiReference (compensation mode 6: the external ASCII reference)",
                       "driver/persistence/ReferenceFile.cpp", false,
                       [](Form form) {
                           std::string other;
                           for (int i = 0; i < kPoints; ++i) other += Row(900.0 + 50 * i, 10.0 * (i + 1));
                           return TextFile(UnitAxisRows(kPoints), form, other);
                       },
                       [](UnitState& u, const std::string& path) {
                           LoadAsciiReference(u, path.c_str());
                           return Copy(u.Arrays.FileReference.get(), kPoints);
                       },
                       Tens(kPoints)});
    // The linearization reference: its values and its integration time from the key line, not the comment.
    readers.push_back({"LoadLinearReference (VRN_LoadLinearRef, both libraries)",
                       "driver/core/LinearizationFiles.cpp", false,
                       [](Form form) {
                           std::string other;  // another layout's: half the unit's points
                           for (const std::string& r : UnitAxisRows(kPoints / 2)) other += r;
                           return TextFile(UnitAxisRows(kPoints), form, other);
                       },
                       [](UnitState& u, const std::string& path) {
                           LoadLinearReference(u, path.c_str());
                           Values v = Copy(u.Arrays.ReferenceData.get(), kPoints);
                           v.push_back(u.RefIntTime);
                           return v;
                       },
                       [] {
                           Values v = Tens(kPoints);
                           v.push_back(0.5f);
                           return v;
                       }()});
    // The linearized copy: the rows it writes beside the file, read back (their x as the file holds them).
    readers.push_back(
        {"SaveLinearizedNormal (VRN_OnSaveLinNorm, both libraries)", "driver/core/LinearizationFiles.cpp",
         false,
         [](Form form) { return form == Form::OtherAxis ? "" : TextFile(UnitAxisRows(kPoints), form, ""); },
         [](UnitState& u, const std::string& path) {
             u.IntegrationTime = u.RefIntTime = 0.5f;
             SaveLinearizedNormal(u, path.c_str());
             const std::string lin = path.substr(0, path.rfind('.')) + ".lin";
             std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
             int count = 0;
             if (!fs::exists(lin) || !ReadHeaderedTextFile(x.data(), y.data(), lin.c_str(), &count))
                 return Values(kPoints, -1.0f);
             return Copy(x.data(), count);
         },
         Range(400.0f, 0.5f, kPoints)});
    // A page's trace file in the board library: the slot's values and its point count.
    readers.push_back({"LoadSlotFile (the board library's page traces at VRN_Init and Open Page)",
                       "boarddriver/TraceSlots.cpp", false,
                       [](Form form) {
                           std::string other;  // more points than the slot holds
                           for (const std::string& r : UnitAxisRows(3 * kPoints)) other += r;
                           return TextFile(UnitAxisRows(kPoints), form, other);
                       },
                       [](UnitState& u, const std::string& path) {
                           u.MAX_DATA = 2 * kPoints;
                           vrn32nt::LoadSlotFile(vrn32nt::Board(), u, 0, 1, path.c_str());
                           const TraceData& t = u.Documents[0]->Traces[1];
                           Values v = Copy(t.y.get(), kPoints);
                           v.push_back(float(t.Points));
                           return v;
                       },
                       [] {
                           Values v = Tens(kPoints);
                           v.push_back(kPoints);
                           return v;
                       }()});
    readers.push_back(Companion("ReadFloatFile, .wc (the setup's wavelength table: VRN_Init, Open Setup)",
                                Range(500.0f, 0.5f, kPoints),
                                [](UnitState& u) { return Copy(u.Arrays.WavelengthTable.get(), kPoints); }, true));
    readers.push_back(Companion("ReadFloatFile, .bg (the setup's background)", Values(kPoints, 1.0f),
                                [](UnitState& u) { return Copy(u.Arrays.BackgroundData.get(), kPoints); }));
    readers.push_back(
        Companion("ReadFloatFile, .ref (the setup's reference and its time)", Values(kPoints + 1, 2.0f),
                  [](UnitState& u) { return Copy(u.Arrays.ReferenceData.get(), kPoints + 1); }));
    readers.push_back(Companion("ReadFloatFile, .cdy (the setup's file reference)", Values(kPoints, 1.0f),
                                [](UnitState& u) { return Copy(u.Arrays.FileReference.get(), kPoints); }, true));
    readers.push_back(Companion("ReadFloatFile, .and (the setup's averaged live data)", Values(kPoints, 1.0f),
                                [](UnitState& u) { return Copy(u.Arrays.AveragedLiveData.get(), kPoints); }, true));
    readers.push_back({"ReadPixelIndexFile, .pi (the setup's pixel index)",
                       "driver/persistence/SetupCompanionFiles.cpp", true,
                       [](Form form) {
                           std::vector<int16_t> pi(2 * kPoints, 0);
                           for (int i = 0; i < kPoints; ++i) pi[size_t(i)] = int16_t(i + 2);
                           std::string bytes(reinterpret_cast<const char*>(pi.data()),
                                             pi.size() * sizeof(int16_t));
                           switch (form) {
                               case Form::CutInARow:
                                   bytes.pop_back();
                                   break;
                               case Form::RowShort:
                                   bytes.resize(bytes.size() - 4);
                                   break;
                               case Form::Whole:
                                   break;
                               default:
                                   return std::string();
                           }
                           return bytes;
                       },
                       [](UnitState& u, const std::string&) {
                           LoadCompanions(u);
                           return Pixels(u);
                       },
                       Range(2.0f, 1.0f, kPoints)});
    readers.push_back({"LoadBinaryReference (the binary reference file of reference mode 2)",
                       "driver/persistence/ReferenceFile.cpp", true,
                       [](Form form) { return FloatBytes(Values(kPoints + 1, 3.0f), form); },
                       [](UnitState& u, const std::string& path) {
                           LoadBinaryReference(u, path.c_str());
                           return Copy(u.Arrays.ReferenceData.get(), kPoints + 1);
                       },
                       Values(kPoints + 1, 3.0f)});
    return readers;
}

// A file the reader's row names, in the companion rows the companion of the setup.
std::string Place(const Reader& r, TempHome& home, const std::string& bytes) {
    const std::string name = r.name;
    for (const char* ext : {".wc", ".bg", ".ref", ".cdy", ".and", ".pi"}) {
        if (name.find(std::string(", ") + ext + " ") != std::string::npos)
            return WriteCompanions(ext + 1, bytes);
    }
    const std::string path = home / (r.binary ? "reference.ref" : "file.dat");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// A unit on the table 400 nm by 0.5 nm whose arrays hold -7 everywhere a reader may write.
std::unique_ptr<UnitState> FreshUnit() {
    auto u = testing::MakeUnit(kPoints);
    u->MAX_DATA = 2 * kPoints;
    u->RefIntTime = -7.0f;
    for (float* a :
         {u->Arrays.FileReference.get(), u->Arrays.ReferenceData.get(), u->Arrays.BackgroundData.get(),
          u->Arrays.AveragedLiveData.get(), u->Documents[0]->Traces[1].y.get()})
        std::fill_n(a, kPoints + 1, -7.0f);
    u->Documents[0]->Traces[1].Points = 3;
    return u;
}

TEST(ReaderTable, EveryReaderRefusesADamagedFileNamingItOrReadsItAsWritten) {
    const Form forms[] = {Form::Whole,    Form::CutInARow,          Form::RowShort,
                          Form::ValueNan, Form::CommentHoldingAKey, Form::OtherAxis};
    for (const Reader& r : Readers()) {
        for (const Form form : forms) {
            TempHome home;
            const std::string bytes = r.file(form);
            if (bytes.empty()) continue;
            SCOPED_TRACE(std::string(r.name) + ": " + FormName(form));
            const Values before =
                r.read(*FreshUnit(), home / "absent.dat");  // what the unit holds without the file
            const std::string path = Place(r, home, bytes);
            auto unit = FreshUnit();
            ScriptedPrompt prompts;
            prompts.AnswerAllMessages(plat::IDOK);
            const Values after = r.read(*unit, path);
            bool named = false;
            for (const auto& seen : prompts.Seen())
                named |= seen.text.find(plat::ResolvePath(path)) != std::string::npos;
            if (form == Form::Whole || form == Form::CommentHoldingAKey) {
                EXPECT_EQ(after, r.whole) << "a whole file is read as written";
                EXPECT_FALSE(named) << prompts.Seen().front().text;
                continue;
            }
            // Each damaged form changes what the file holds, so no reading of it gives the whole file's
            // values: it is refused, the unit holds what it held and a message names the file.
            EXPECT_EQ(after, before) << "values taken from a damaged file";
            EXPECT_TRUE(named) << "refused without a word naming " << path;
        }
    }
}

// The reader entry points of both libraries: each source that opens or parses a user's file, with the number
// of reading calls it holds. A reader added anywhere changes a count here, and needs its row above (or its
// reason below).
TEST(ReaderTable, EveryReaderOfTheDriversHasItsRow) {
    const std::map<std::string, int> listed = {
        // Rows above.
        {"boarddriver/TraceSlots.cpp", 1},
        {"driver/core/LinearizationFiles.cpp", 1},
        {"driver/persistence/ReferenceFile.cpp", 3},
        {"driver/persistence/SetupCompanionFiles.cpp", 5},
        {"driver/processing/CalibrationLayout.cpp", 1},
        // The readers themselves, reached through the rows above.
        {"driver/persistence/DamagedFiles.cpp", 4},
        {"driver/processing/HeadedTextReader.cpp", 2},
        // Header keys: plat::FindKeyInHeader, under HeaderKeys_test's scan; the linearization row reads the
        // key
        // line behind a comment that begins with the key.
        {"driver/persistence/DataFile.cpp", 1},
        // Setup and page INI files, whose damaged forms VRN_Init of both libraries loads in
        // DamagedFilesRoad_test (driver/core/tests and boarddriver/tests).
        {"driver/persistence/IniHelpers.cpp", 1},
        {"driver/persistence/SetupFileCheck.cpp", 1},
        {"driver/persistence/SetupFrontEnd.cpp", 1},
        {"driver/persistence/TableSetupFile.cpp", 1},
        {"driver/persistence/DocumentFile.cpp", 1},
        // The board library's DF1 reader: no command reads a DF1 file (BoardDataFiles_test holds it).
        {"boarddriver/BoardDataFiles.cpp", 1},
    };
    const std::regex reading(
        R"(\b(OpenUserFile|ReadUserFile|ReadFloatFile|ReadPixelIndexFile|ReadHeaderedTextFile|IniFileFault|GetPrivateProfileString|fopen|ifstream)\s*[\(<]|std::ifstream\b)");
    const fs::path root = LUMO_PROJECT_SOURCE_DIR;
    std::map<std::string, int> found;
    for (const char* folder : {"driver", "boarddriver"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.path().extension() != ".cpp") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            if (relative.find("/tests/") != std::string::npos ||
                relative.find("/tools/") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            std::string line;
            int calls = 0;
            while (std::getline(in, line)) {
                const std::string code = line.substr(0, line.find("//"));
                calls += int(std::distance(std::sregex_iterator(code.begin(), code.end(), reading),
                                           std::sregex_iterator()));
            }
            if (calls) found[relative] = calls;
        }
    }
    std::string unlisted;
    for (const auto& [file, calls] : found) {
        const auto it = listed.find(file);
        if (it == listed.end() || it->second != calls)
            unlisted += file + ": " + std::to_string(calls) + " reading calls, listed " +
                        std::to_string(it == listed.end() ? 0 : it->second) + "\n";
    }
    for (const auto& [file, calls] : listed)
        if (!found.count(file)) unlisted += file + ": listed but reads nothing\n";
    EXPECT_EQ(unlisted, "") << "a reader of a user's file needs its row in the reader table";
}

}  // namespace
}  // namespace vrn32
