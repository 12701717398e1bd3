#pragma once
// A prediction experiment being prepared: the SPC files of the samples with the known value of each
// constituent, to be saved as the CSV file a PLS calibration is built from.
#include <string>
#include <vector>

struct PlsExperiment {
    std::string CsvFilename;
    std::string ExperimentName;
    std::vector<std::string> Constituents;
    // One row per sample: the SPC file name, then one cell per constituent (as typed).
    std::vector<std::vector<std::string>> Rows;

    // Every row gets one cell per constituent: cells are added empty or dropped from the end.
    void FitRowsToConstituents();
    // Adds a row for each file not listed yet, in order; empty names are skipped.
    void AddSpcFiles(const std::vector<std::string>& files);
};

// The CSV text: a header line "SPC filename" and the constituents, then a line per row that names an SPC
// file. Cells holding a comma, a quote or a line break are quoted; lines end in CR LF.
std::string PlsExperimentCsv(const PlsExperiment& experiment);
// Writes the CSV file in one piece; false leaves any previous file as it was.
bool WritePlsExperimentCsv(const PlsExperiment& experiment);
