#pragma once
// A prediction experiment being prepared: the SPC files of the samples with the known value of each
// constituent, to be saved as the CSV file a PLS calibration is built from.
#include <string>
#include <vector>

#include "plat/SavePlan.h"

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
// What became of a CSV file the experiment was to write.
enum class CsvSaved { Written, Declined, Failed };
// Writes the CSV file in one piece; a file already at the name is treated as `there` says (asked about:
// replaced only when the user says Yes). Anything but Written leaves the file as it was.
CsvSaved WritePlsExperimentCsv(const PlsExperiment& experiment, plat::WhenThere there);
