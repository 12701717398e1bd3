#pragma once
// "10 to 1 Test": once the user has brought the light to 60,000 counts (with a neutral density filter), the
// setup files of the linearity test are made in the setup file's folder: "unlin.stp", a percent sample at a
// tenth of the time against a reference at the full time without linearization, and "10to1.stp", the same
// with linearization on.
#include <string>

class CMainFrame;

struct TenToOneResult {
    bool completed = false;
    std::string unlinPath, tenToOnePath;
};

TenToOneResult RunTenToOneTest(CMainFrame& frame);
