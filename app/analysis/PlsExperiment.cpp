/*
 * Keeps the sample rows in step with the constituents and turns them into CSV text for saving.
 * Cell 0 of a row is the file name and cell k + 1 belongs to constituent k. The export sets its
 * own line width, so rows need not be fitted first.
 */
#include "PlsExperiment.h"

#include <algorithm>

#include "plat/Paths.h"
#include "plat/SavePlan.h"

namespace {

constexpr const char* kFileColumn = "SPC filename";

std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// `count` fixes the width: with 3, the cells 1 and 2 after f give "f,1,2,", and cells past it are
// dropped.
std::string CsvLine(const std::string& first, const std::vector<std::string>& rest, size_t count) {
    std::string line = CsvCell(first);
    for (size_t k = 0; k < count; ++k) {
        line += ',';
        if (k < rest.size()) line += CsvCell(rest[k]);
    }
    return line + "\r\n";
}

}  // namespace

void PlsExperiment::FitRowsToConstituents() {
    for (auto& row : Rows) row.resize(Constituents.size() + 1);
}

void PlsExperiment::AddSpcFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file.empty()) continue;
        // Rows added earlier in this loop count too, so a name repeated within `files` is listed
        // once.
        if (std::any_of(Rows.begin(), Rows.end(),
                        [&](const auto& row) { return !row.empty() && row[0] == file; }))
            continue;
        Rows.emplace_back(Constituents.size() + 1);
        Rows.back()[0] = file;
    }
}

std::string PlsExperimentCsv(const PlsExperiment& experiment) {
    const size_t columns = experiment.Constituents.size();
    std::string text = CsvLine(kFileColumn, experiment.Constituents, columns);
    for (const auto& row : experiment.Rows) {
        // Also keeps begin() + 1 below valid.
        if (row.empty() || row[0].empty()) continue;
        text += CsvLine(row[0], std::vector<std::string>(row.begin() + 1, row.end()), columns);
    }
    return text;
}

CsvSaved WritePlsExperimentCsv(const PlsExperiment& experiment, plat::WhenThere there) {
    if (experiment.CsvFilename.empty()) return CsvSaved::Failed;
    plat::SavePlan plan("Save CSV");
    plan.Add(plat::ResolvePath(experiment.CsvFilename), PlsExperimentCsv(experiment), there);
    if (plan.WriteQuietly()) return CsvSaved::Written;
    return plan.Declined() ? CsvSaved::Declined : CsvSaved::Failed;
}
