// "Verify Cal Source" on the program over the first run's simulated unit, whose internal source shows its
// lines a known distance off their true wavelengths: the driver's calibration thread samples the source
// behind the progress dialog, the report names the offset, the spectrum joins the view and the numbered files
// are written; a source that shows no lines gives the failure and leaves the unit's calibration as it was.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "CalibrationEdition.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "FrameExtension.h"
#include "InternalSourceCalibration.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "TempHome.h"
#include "ViewAnalysis.h"
#include "ViewOptionDlgs.h"
#include "chart/Chart.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "sim/Instruments.h"

namespace {

using plat::testing::ReadTextFile;

// The driver's calibration lines: three Hg lines inside the installed unit's 200-1,100 nm, the last one also
// the first line of the check table.
const char* const kCalLines = "912.25,965.78,1013.975";
constexpr double kOffsetNm = 0.3;
constexpr int kAxisArray = 3;

class VerifyCalSource : public ProgramOnSimulatedUnit {
  protected:
    // The unit's source: its lines `offsetNm` off, or dark.
    void Start(double offsetNm, bool sourceLit) {
        InstallUnit();
        if (HasFatalFailure()) return;
        // The installed unit without its room light, its source lines where the driver looks for them.
        std::string unit = UnitWithoutLight();
        unit += std::string("CalLinesNm=") + kCalLines +
                "\r\nNoise=0\r\nCalWarmupMs=0\r\nLampCountsPerSecond=0\r\n";
        unit += "CalLineShiftNm=" + std::to_string(offsetNm) + "\r\n";
        if (!sourceLit) unit += "CalLineCountsPerSecond=0\r\n";
        plat::testing::WriteTextFile(home / "sim/units.ini", unit);
        sim::Instruments::Get().Reload();
        // The unit's setup names the same lines for the driver's auto-calibration.
        std::string setup = ReadTextFile(home / "default.stp");
        const char* lines[] = {"912.25", "965.78", "1013.975"};
        for (int k = 0; k < 3; ++k) {
            const std::string key = "wtc_nm" + std::to_string(k) + "=";
            const size_t at = setup.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            const size_t end = setup.find_first_of("\r\n", at);
            setup.replace(at, end - at, key + lines[k]);
        }
        plat::testing::WriteTextFile(home / "default.stp", setup);
        std::filesystem::create_directories(home / "c/Vrn32/Log");
        StartProgram();
    }
    void TearDown() override {
        ProgramOnSimulatedUnit::TearDown();
        std::filesystem::current_path(workingFolder);
    }
    const DriverTable& Driver() const { return *view->ViewDriver(0); }
    std::vector<float> Axis() const {
        std::vector<float> axis(16384);
        int count = 0;
        Driver().VRN_GetInternalArray(reinterpret_cast<int*>(axis.data()), &count, kAxisArray, nullptr);
        axis.resize(std::clamp(count, 0, 16384));
        return axis;
    }
    // The driver's calibration state: where it recorded the lines, its shift and whether it applies it.
    struct CalState {
        float pk[10] = {};
        float shift = 0;
        int enable = 0;
        float intTime = 0, poll = 0;
    };
    CalState State() const {
        CalState s;
        Driver().VRN_GetAutoCalConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      s.pk, nullptr);
        Driver().VRN_GetWavelengthShift(&s.shift, &s.enable);
        Driver().VRN_GetIntegrateTime(&s.intTime, &s.poll);
        return s;
    }
    // Runs "Verify Cal Source", answering the reset question with Yes; the verification report shown, which
    // is then saved to `saveTo` (nothing: the report is closed with Cancel).
    std::string RunVerifyCalSource(const std::string& resultText, std::optional<std::string> saveTo) {
        prompts.ExpectMessage("Select YES to Reset Shift to Zero", plat::IDYES);
        prompts.ExpectMessage(resultText, plat::IDOK);
        if (saveTo) prompts.ExpectFile(*saveTo);
        QTimer timer;
        std::string report;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CReportDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            report = dialog->m_Edit->toPlainText().toStdString();
            reportCaption = dialog->windowTitle().toStdString();
            if (saveTo)
                dialog->OnOK();
            else
                dialog->OnCancel();
        });
        timer.start(5);
        EXPECT_TRUE(frame->SendCommand(ID_VERIFY_CAL_SOURCE));
        prompts.VerifyAllShown();
        return report;
    }

    const std::filesystem::path workingFolder = std::filesystem::current_path();
    std::string reportCaption;
};

// The unit as the first run installs it, room light and noise included: the quiet calibration finds the
// source lines its setup looks for where the setup recorded them, and leaves no shift.
TEST_F(VerifyCalSource, TheFirstRunUnitCalibratesToItsOwnSource) {
    std::filesystem::current_path(home.path());
    InstallUnit();
    if (HasFatalFailure()) return;
    StartProgram();
    calibration::InternalSourceSettings quiet;
    quiet.silent = true;
    calibration::InternalSourceRun run;
    ASSERT_TRUE(calibration::RunInternalSourceCalibration(Driver(), quiet, run));
    EXPECT_EQ(run.rc, 0) << calibration::InternalSourceCaption(run.rc);
    EXPECT_NEAR(State().shift, 0.0f, 0.05f);
}

TEST_F(VerifyCalSource, ComputeAutocalAdjustmentNamesAnUnreadableSpectrumFile) {
    Start(kOffsetNm, true);
    const CalState before = State();
    const std::string missing = home / "nowhere/source.dat";
    prompts.ExpectFile(missing).ExpectMessage("Could not read the spectrum file " + missing + ": it cannot be read.");
    ASSERT_TRUE(frame->SendCommand(ID_COMPUTE_AUTOCAL_ADJUSTMENT));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen()[1].caption, "Calibration Source Spectrum");
    EXPECT_EQ(State().shift, before.shift);
}

// A file that holds no spectrum of this unit is refused, named with why, before the driver computes anything:
// random bytes, a spectrum of another point count. Without the refusal the driver took the empty spectrum for
// its last sample and the adjustment was reported completed.
TEST_F(VerifyCalSource, ComputeAutocalAdjustmentRefusesAFileThatIsNoSpectrumOfTheUnit) {
    Start(kOffsetNm, true);
    const CalState before = State();
    std::mt19937 bytes(73);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(bytes() & 0xff);
    std::string shortSpectrum;
    for (int p = 0; p < 10; ++p) shortSpectrum += plat::CrtFormat("%d.0\t%d.5\n", 900 + p, 1000 + p);
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } files[] = {{"random.dat", noise, "it holds no lines of a wavelength and a value"},
                 {"short.dat", shortSpectrum, "it holds 10 points where this unit's spectrum has"}};
    for (const auto& file : files) {
        const std::string path = home / file.name;
        plat::testing::WriteTextFile(path, file.text);
        prompts.ExpectFile(path).ExpectMessage("Could not read the spectrum file " + path + ": " + file.why);
        ASSERT_TRUE(frame->SendCommand(ID_COMPUTE_AUTOCAL_ADJUSTMENT));
        prompts.VerifyAllShown();
        for (const auto& shown : prompts.Seen())
            EXPECT_EQ(shown.caption.find("completed successfully"), std::string::npos) << file.name;
        EXPECT_EQ(State().shift, before.shift) << file.name;
    }
}

TEST_F(VerifyCalSource, ReportsTheSourcesKnownOffsetAndWritesItsFiles) {
    Start(kOffsetNm, true);
    const int traces = view->TraceCount();
    auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
    ASSERT_NE(analysis, nullptr);
    analysis->m_PeakLabelCount = 3;
    const std::string saved = home / "check.txt";
    const std::string report = RunVerifyCalSource("Theory\t\twtc_Pks Stored\tDifference", saved);
    EXPECT_EQ(prompts.Seen()[1].caption, "Calibration adjustment completed successfully.");
    // The fit report: each line recorded where the unit shows it.
    std::string fit = prompts.Seen()[1].text;
    int rows = 0;
    for (size_t at = fit.find("\r\n"); at != std::string::npos && at + 2 < fit.size();
         at = fit.find("\r\n", at + 2)) {
        double theory = 0, stored = 0, difference = 0;
        ASSERT_EQ(std::sscanf(fit.c_str() + at + 2, "%lf\t%lf\t%lf", &theory, &stored, &difference), 3)
            << fit;
        EXPECT_NEAR(difference, kOffsetNm, 0.05) << fit;
        ++rows;
    }
    EXPECT_EQ(rows, 3) << fit;

    // The check against the short Hg table: its one line inside the unit's range, off by the offset.
    EXPECT_EQ(reportCaption, "Verify Cal Peaks");
    // The text box shows the report's lines.
    ASSERT_EQ(report.find("Hg Line\tMeasured\tError(nm)\tFWHM(nm)\n"), 0u) << report;
    double line = 0, measured = 0, error = 0, fwhm = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + report.find('\n') + 1, "%lf\t%lf\t%lf\t%lf", &line, &measured,
                          &error, &fwhm),
              4)
        << report;
    EXPECT_DOUBLE_EQ(line, 1013.975);
    EXPECT_NEAR(error, kOffsetNm, 0.05) << report;
    EXPECT_NEAR(measured - line, kOffsetNm, 0.05) << report;

    // The spectrum joined the view with its peaks labelled at the source's lines.
    const double label = ChartGetIndexedDouble(view->Chart(), chartprop::LabelX, 0);
    EXPECT_TRUE(std::fabs(label - 912.25 - kOffsetNm) < 0.2 || std::fabs(label - 965.78 - kOffsetNm) < 0.2 ||
                std::fabs(label - 1013.975 - kOffsetNm) < 0.2)
        << label;
    // The saved check, the numbered spectrum and the check log are on disk.
    EXPECT_EQ(view->TraceCount(), traces + 1);
    const std::string check = ReadTextFile(saved);
    EXPECT_EQ(check.find("Date\tTime\tHg Line\tMeasured\tError(nm)\tFWHM(nm)\t\n"), 0u) << check;
    EXPECT_NE(check.find("\t1013.975\t"), std::string::npos) << check;
    const std::string spectrum = ReadTextFile(home / "c/Vrn32/Log/LineSource0.dat");
    EXPECT_NE(spectrum.find("internal Hg source"), std::string::npos);
    const std::string log = ReadTextFile(home / "c/Vrn32/Log/WavelengthCalCheck0.log");
    EXPECT_EQ(log.find("Date\tSerialNo.\tBoardC\tMeanError"), 0u) << log;
    EXPECT_NE(log.find("\ttheory2\t"), std::string::npos) << log;

    // A second check numbers its files on (one digit widens to six).
    RunVerifyCalSource("Theory", std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(home / "c/Vrn32/Log/LineSource000001.dat"));
    EXPECT_TRUE(std::filesystem::exists(home / "c/Vrn32/Log/WavelengthCalCheck000001.log"));

    // The spectrum saved is one Compute Autocal Adjustment takes.
    prompts.ExpectFile(home / "c/Vrn32/Log/LineSource0.dat").ExpectMessage("", plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_COMPUTE_AUTOCAL_ADJUSTMENT));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "Calibration adjustment completed successfully.")
        << prompts.Seen().back().text;
}

TEST_F(VerifyCalSource, ASourceWithoutLinesReportsTheFailureAndChangesNoSetting) {
    Start(kOffsetNm, false);
    const CalState before = State();
    const std::vector<float> axis = Axis();
    ASSERT_GT(axis.size(), 1000u);
    // No table of peaks that were never measured.
    RunVerifyCalSource("No calibration peak was measured", std::nullopt);
    EXPECT_EQ(prompts.Seen()[1].caption,
              "Calibration adjustment could not be completed.  Check light source.");
    const CalState after = State();
    EXPECT_TRUE(std::equal(std::begin(before.pk), std::end(before.pk), std::begin(after.pk)));
    EXPECT_EQ(after.shift, before.shift);
    EXPECT_EQ(after.enable, before.enable);
    EXPECT_EQ(after.intTime, before.intTime);
    EXPECT_EQ(Axis(), axis);
}

// "Sample Single Autocal Spectrum" of a source that shows nothing: the failure is said, and nothing after it
// claims an average was completed or adds a spectrum that was not measured.
TEST_F(VerifyCalSource, ASampleOfASourceWithoutLinesSaysOnlyThatItFailed) {
    Start(kOffsetNm, false);
    const int traces = view->TraceCount();
    prompts.AnswerAllMessages(plat::IDOK);
    EXPECT_TRUE(frame->SendCommand(ID_SAMPLE_AUTOCAL_SPECTRUM));
    bool failureSaid = false;
    for (const auto& shown : prompts.Seen()) {
        if (shown.caption.starts_with("Calibration initialization") &&
            shown.caption.find("successfully") == std::string::npos)
            failureSaid = true;
        // A unit never initialised has no background to sample against: the sample is refused up front.
        if (shown.text.find("Pick Initialize Autocal first.") != std::string::npos) failureSaid = true;
        EXPECT_EQ(shown.caption.find("Complete"), std::string::npos)
            << shown.caption << ": " << shown.text;
    }
    EXPECT_TRUE(failureSaid);
    EXPECT_EQ(view->TraceCount(), traces);
}

}  // namespace
#endif
