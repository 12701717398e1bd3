#pragma once
// A synthetic amplitude calibration set made by code: a detector whose even and odd pixels each bend their
// counts by a known quadratic, sampled at falling integration times against a full-time reference, with the
// level tables the set's table writer would make from it.
#include <functional>
#include <string>
#include <vector>

#include "TempHome.h"
#include "plat/NumberText.h"

namespace amptest {

// Measured counts for exposure e (counts a linear detector would give).
inline double EvenResponse(double e) {
    return e * (1.0 - 3.0e-6 * e);
}
inline double OddResponse(double e) {
    return e * (1.0 - 1.2e-6 * e);
}

constexpr int kPixels = 64;
constexpr double kFullTime = 1.0;
// Exposure per second of point i: a ramp up to the brightest point.
inline double Rate(int i) {
    return 8000.0 + 52000.0 * i / (kPixels - 1);
}

inline std::string SetFile(double intTime, bool withHeader, bool split, int rows = kPixels) {
    std::string s;
    if (withHeader) s += plat::CrtFormat("**Header\r\nIntTime\t%g\t\n**HeaderEnd**\r\n", intTime);
    for (int i = 0; i < rows; ++i) {
        const double e = Rate(i) * intTime;
        const double m = split && (i & 1) ? OddResponse(e) : EvenResponse(e);
        s += plat::CrtFormat("%.7g\t%.7g\t\n", 500.0 + i, m);
    }
    return s;
}

// Rows (measured, exposure) of the brightest point for every level, last level first, after a zero row, the
// way the level-table writer orders them; then its FPScaler line.
inline std::string LevelTable(int levels, double (*response)(double)) {
    std::string s = plat::CrtFormat("%.7g\t%.7g\t\n", 0.0, 0.0);
    for (int k = levels - 1; k >= 0; --k) {
        const double e = Rate(kPixels - 1) * kFullTime * (1.0 - double(k) / levels);
        s += plat::CrtFormat("%.7g\t%.7g\t\n", response(e), e);
    }
    s += "FPScaler=1\r\n";
    return s;
}

// Writes base.000 ... (levels pairs: level k at its time, then the reference at the full time), base.evn,
// base.odd and the check pair base.180 / base.181. Returns the start path.
// Without `split` every pixel bends as the even ones do.
inline std::string WriteSet(const plat::testing::TempHome& home, int levels, bool split,
                            const std::string& name = "set") {
    const std::string base = home / ("cal/" + name);
    for (int k = 0; k < levels; ++k) {
        const double t = kFullTime * (1.0 - double(k) / levels);
        plat::testing::WriteTextFile(base + plat::CrtFormat(".%03d", 2 * k), SetFile(t, true, split));
        plat::testing::WriteTextFile(base + plat::CrtFormat(".%03d", 2 * k + 1),
                                     SetFile(kFullTime, true, split));
    }
    plat::testing::WriteTextFile(base + ".evn", LevelTable(levels, EvenResponse));
    plat::testing::WriteTextFile(base + ".odd", LevelTable(levels, split ? OddResponse : EvenResponse));
    plat::testing::WriteTextFile(base + ".180", SetFile(0.5 * kFullTime, true, split));
    plat::testing::WriteTextFile(base + ".181", SetFile(kFullTime, true, split));
    return base + ".000";
}

}  // namespace amptest
