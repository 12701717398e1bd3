#pragma once
// Reads the CIE CSV files kept beside the generated tables, so tests compare against the published text.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vrn32::testing_cie {

inline std::filesystem::path CieFolder() {
    return std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "cie";
}

// Rows of numbers; an empty cell reads as NaN so tests can tell it apart from 0.
inline std::vector<std::vector<double>> ReadCsv(const std::string& name) {
    std::ifstream in(CieFolder() / name);
    std::vector<std::vector<double>> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<double> row;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(cell.empty() ? NAN : std::stod(cell));
        if (!line.empty() && line.back() == ',') row.push_back(NAN);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace vrn32::testing_cie
