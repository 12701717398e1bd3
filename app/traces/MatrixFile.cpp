/*
 * Turns a text table into row labels and values. The file is loaded whole, cut into lines and then
 * into tokens, and each token must be a finite number; the first bad row ends the read with a
 * reason and no partial matrix.
 */
#include "MatrixFile.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace {

// The whole token as a finite number.
bool TokenNumber(const std::string& token, float& value) {
    // The end pointer must reach the token's end, so "12x" is refused; the finite test also
    // refuses "nan" and a number too large for a float.
    char* end = nullptr;
    value = std::strtof(token.c_str(), &end);
    return end && *end == '\0' && end != token.c_str() && std::isfinite(value);
}

// Any run of white space separates tokens, so the CR of a CR LF line end vanishes and an empty
// cell shows up as a missing value.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

}  // namespace

std::optional<MatrixRows> ReadMatrixRows(const std::string& path, int titleLines, bool labelled, int columns,
                                         int mostRows, std::string& why) {
    const std::optional<std::string> text =
        path.empty() ? std::nullopt : plat::ReadUserFile(plat::ResolvePath(path));
    if (!text) {
        why = "cannot be opened";
        return std::nullopt;
    }
    MatrixRows matrix;
    const size_t perRow = static_cast<size_t>(columns) + (labelled ? 1 : 0);
    int line = 0;
    for (size_t at = 0; at < text->size() && matrix.rows < mostRows;) {
        const size_t end = text->find('\n', at);
        const std::string content = text->substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text->size() : end + 1;
        const std::vector<std::string> tokens = Tokens(content);
        // Blank lines count as title lines here, while after the titles they are skipped.
        if (line++ < titleLines) {
            if (line == 1 && labelled && tokens.size() < perRow) {
                why = plat::CrtFormat("has no header of %zu columns", perRow);
                return std::nullopt;
            }
            continue;
        }
        if (tokens.empty()) continue;
        const int row = matrix.rows + 1;
        // Tested before the values, because a last number without a line end may have lost digits
        // and still parse.
        if (end == std::string::npos) {
            why = plat::CrtFormat("ends in the middle of row %d: the file is cut", row);
            return std::nullopt;
        }
        // A bandwidth scan's row is a wavelength and its numbers, however it falls short.
        const auto notTheRow = [&](const std::string& detail) {
            why = labelled ? plat::CrtFormat("row %d does not hold a wavelength and %d numbers", row, columns)
                           : detail;
            return std::nullopt;
        };
        if (tokens.size() != perRow)
            return notTheRow(
                plat::CrtFormat("row %d holds %zu values where a row holds %zu", row, tokens.size(), perRow));
        // With labels and 3 columns a row has 4 tokens: the first goes to labels, the other three
        // to values, which keeps values at rows times columns.
        for (size_t k = 0; k < tokens.size(); ++k) {
            float value = 0;
            if (!TokenNumber(tokens[k], value))
                return notTheRow(plat::CrtFormat("holds no number at row %d, value %zu", row, k + 1));
            (labelled && k == 0 ? matrix.labels : matrix.values).push_back(value);
        }
        ++matrix.rows;
    }
    return matrix;
}
