// Fuzz target of the headed trace-file reader: the input is read as a trace file with every header section,
// its header text parsed as a trace file's and as an SPC log's, and searched for keys; and read as a CSV file
// of x,y pairs.
#include <cstdint>
#include <string>
#include <vector>

#include "CsvTraceFile.h"
#include "FuzzFile.h"
#include "TraceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    // The folder object is static, so one folder serves the whole run and each input goes to the
    // same file name in it.
    const std::string path = folder.Write("trace.dat", data, size);
    std::vector<float> x, y;
    int count = -1;
    std::string header;
    // Only a result of 1 is checked: the count must then lie between 0 and kTraceFileMaxPoints,
    // and both vectors must hold at least that many values, though they may hold more. The abort
    // turns a broken promise into a crash that the fuzzer reports.
    if (ReadTraceFile(x, y, path, count, &header) == 1) {
        if (count < 0 || count > kTraceFileMaxPoints || x.size() < size_t(count) || y.size() < size_t(count))
            std::abort();
    }
    TraceHeader parsed;
    // Parsed whatever ReadTraceFile returned, so the parser also meets the header left by a failed
    // read.
    ParseTraceHeader(parsed, header, "dat");
    const std::string text(reinterpret_cast<const char*>(data), size);
    TraceHeader log;
    // The raw input goes in here, not the header cut out above, so the parser sees text that no
    // reader has filtered.
    ParseTraceHeader(log, text, "spc");
    std::string value;
    for (const char* key : {"IntTime", "Units", "Integration Time", "Peak No.", ""}) FindHeaderValue(path, key, value);
    std::vector<float> floats;
    ReadBinaryFloats(floats, 64, path);
    std::string notRead;
    // x and y still hold what the first read left. After a result of 1 the two must have equal
    // lengths.
    if (ReadCsvTraceFile(x, y, path, kTraceFileMaxPoints, nullptr, nullptr, notRead) == 1 && x.size() != y.size())
        std::abort();
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

namespace {

// Files of the program's own writer: every section, one section each, and the plain two-column file.
std::vector<plat::testing::FuzzInput> Seeds() {
    TraceSampling s;
    s.userName = "ann";
    s.computerName = "LAB7";
    s.softwareVersion = "1,0,0,0";
    s.dateText = "12/12/2026";
    s.processingOn = true;
    s.processingKind = 3;
    s.processingPoints = 9;
    s.observer = 1;
    s.refIllum = 4;
    s.criRefDegK = 2856;
    DeviceSampling d;
    d.deviceNumber = 1;
    d.serialNumber = 4321;
    d.unitClass = 2;
    d.lineSize = 2048;
    d.setupFile = "c:\\vrn32\\default.stp";
    d.intTime = 0.1f;
    d.amplitudeUnit = 2;
    d.triggerMode = 12;
    d.xValues = {400.0f, 450.0f, 500.0f, 550.0f};
    s.devices = {d};
    PeakBlock peaks;
    peaks.NumPeaks = 2;
    // Each value tells its place: record 0 starts 0.5, 1.5 and record 1 starts 100.5, 101.5.
    for (int i = 0; i < 2; ++i)
        for (int v = 0; v < kPeakRecordFloats; ++v) peaks.peaks[i].values[v] = 100.0f * i + v + 0.5f;
    ColorimetryBlock c;
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i) c.values[ColorimetryBlock::KeyedIndex(i)] = i + 0.125;
    PlsResults pls;
    pls.NumConstituents = 2;
    pls.CalFilename = "cal.pls";
    pls.Constituent = {"water", "fat"};
    pls.PredValue = {1.5, 2.5};
    pls.Error = {"none", "high"};

    const plat::testing::FuzzFolder folder;
    const std::vector<float> x = {400, 401.5f, 403, 404}, y = {1, 2.25f, -3e-7f, 8};
    std::vector<plat::testing::FuzzInput> seeds;
    // Flags left out of a brace list take their defaults, so {true} names the first section alone
    // and {} gives the plain two-column file.
    const TraceSections kinds[] = {{true, true, true, true}, {true}, {false, true}, {false, false, true},
                                   {false, false, false, true}, {}};
    for (const TraceSections& k : kinds) {
        const std::string path = folder.Path() + "/seed.dat";
        // A seed that cannot be written stops the run at once instead of quietly leaving that file
        // layout out.
        if (WriteTraceFile(path, "note", x.data(), y.data(), 4, k, s, peaks, c, pls) != 1) std::abort();
        // The stream closes at the end of each pass, before the next kind is written to the same
        // path.
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A hand-made case: the end marker with no header before it, bare line feeds and spaces
    // between the columns.
    seeds.push_back(plat::testing::Bytes("**HeaderEnd**\n1 2\n3 4\n"));
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    // The tokens are section markers and keys the parsers look for, along with numbers that strain
    // counts and float conversion.
    const auto mutate = plat::testing::MakeMutator(
        {"**HeaderEnd**\r\n", "**Header1", "**Header2", "**Header3", "\t", "\n", "IntTime\t", "Units\t", "NumPeaks\t",
         "NumConstituents\t", "1e38", "-1", "99999", "nan"});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 800, 20261212);
}
#endif
