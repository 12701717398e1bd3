// "Verify Hg Lines" on the program over the unit a first run installs: a scan of its room
// light shows mercury lines on a smooth continuum; the report says "Not Found" for every table line with no
// line of the spectrum near it, however the continuum ripples there.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "ViewOptionDlgs.h"
#include "sim/Instruments.h"

namespace {

class VerifyLinesOnUnit : public ScannedInstalledUnit {
  protected:
    // The report's rows by line: the measured text ("---" when not found).
    std::map<double, std::string> Verify(plat::UINT command) {
        std::string report;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CReportDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            report = dialog->m_Edit->toPlainText().toStdString();
            dialog->OnCancel();
        });
        timer.start(5);
        EXPECT_TRUE(frame->SendCommand(command));
        std::map<double, std::string> rows;
        std::istringstream lines(report);
        std::string row;
        std::getline(lines, row);  // header
        while (std::getline(lines, row)) {
            double line = 0;
            char measured[32] = {};
            if (std::sscanf(row.c_str(), "%lf\t%31[^\t]", &line, measured) == 2) rows[line] = measured;
        }
        return rows;
    }
};

TEST_F(VerifyLinesOnUnit, HgLinesWithoutAPeakAreNotFound) {
    const std::map<double, std::string> rows = Verify(ID_VERIFY_HG_LINES);
    // The room light's first mercury line is found where it is.
    ASSERT_TRUE(rows.count(404.66));
    EXPECT_NEAR(std::stod(rows.at(404.66)), 404.656, 0.1);
    // Ultraviolet lines on the bare continuum are not found; every line measured lies where the light has
    // one.
    for (double line : {253.652, 296.728, 302.15, 313.16, 334.15, 365.015})
        if (rows.count(line)) {
            EXPECT_EQ(rows.at(line), "---") << line;
        }
    for (const auto& [line, measured] : rows)
        if (measured != "---") {
            EXPECT_NEAR(std::stod(measured), line, 0.1) << line;
        }
}

// Lines where their published wavelengths put them, in the installed unit's room light: the report finds each
// where the table has it, not half a nanometre off.
class VerifyLinesOfAKnownLamp : public VerifyLinesOnUnit {
  protected:
    void SetUp() override {
        InstallUnit();
        if (HasFatalFailure()) return;
        // The room light as installed, with three more lines.
        std::string unit = plat::testing::ReadTextFile(home / "sim/units.ini");
        const size_t lines = unit.find("SceneLinesNm=");
        ASSERT_NE(lines, std::string::npos);
        unit.insert(unit.find_first_of("\r\n", lines), ",811.531,842.465,912.297");
        // The lamp's continuum and the noise of the dark ultraviolet would hide them: the table's rows end
        // after the last of the 150 peaks a spectrum is searched for.
        unit += "LampCountsPerSecond=0\r\nNoise=0\r\n";
        plat::testing::WriteTextFile(home / "sim/units.ini", unit);
        sim::Instruments::Get().Reload();
        StartProgram();
        if (HasFatalFailure()) return;
        // The simulated unit delivers in real time: a loaded machine may need more than a few ticks.
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 1000 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(frame->ScanTimer(), 0u) << "the scan did not end";
    }
};

TEST_F(VerifyLinesOfAKnownLamp, LinesAreMeasuredAtTheirPublishedWavelengths) {
    const std::map<double, std::string> rows = Verify(ID_VERIFY_HG_LINES);
    for (double line : {811.531, 842.465, 912.297}) {
        auto row = rows.end();
        for (auto it = rows.begin(); it != rows.end(); ++it)
            if (std::fabs(it->first - line) < 0.6) row = it;
        ASSERT_NE(row, rows.end()) << line;
        EXPECT_NEAR(row->first, line, 0.0005);
        ASSERT_NE(row->second, "---") << line;
        EXPECT_NEAR(std::stod(row->second), line, 0.05) << line;
    }
}

// The room light has no xenon line: the rows the report gives are all "Not Found".
TEST_F(VerifyLinesOnUnit, XeLinesOfTheRoomLightAreNotFound) {
    const std::map<double, std::string> rows = Verify(ID_VERIFY_XE_LINES);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.count(916.265));
    for (const auto& [line, measured] : rows) EXPECT_EQ(measured, "---") << line;
}

}  // namespace
#endif
