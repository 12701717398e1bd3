// The calibration edition of the program over what the first run installs: its own menu with every entry
// handled, and a calibration made from the unit's source lines applied through that menu to the unit.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include "CalibrationEdition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QRadioButton>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "AmpCalSynthetic.h"
#include "CalibrateDlg.h"
#include "CalibrationDialogs.h"
#include "DescriptorFolder.h"
#include "DescriptorText.h"
#include "CalibrationFile.h"
#include "CalibrationMenu.h"
#include "ChangeCalibration.h"
#include "DeviceState.h"
#include "DisplayWindowDlg.h"
#include "InstrumentProcedures.h"
#include "ManualCalDlg.h"
#include "ManualCalibrationWalk.h"
#include "chart/Chart.h"
#include "chart/ChartProperties.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "TimingResultsDlg.h"
#include "ValueDialogTable.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include "DataTableDlg.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "FrameExtension.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "ValueDlg.h"
#include <QLineEdit>
#include "ViewAnalysis.h"
#include "ViewCalibration.h"
#include "WavelengthFit.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"
#include "sim/Instruments.h"
#include "sim/LineSources.h"
#include "sim/Unit.h"
#include "ui/MenuResource.h"

namespace {

using namespace calibration;

// The source's true lines; the unit has drifted, so they show at nm + 1.2 + 0.0004 x (nm - first line).
// Lines of the internal source across the installed unit's 200-1,100 nm.
const double kLines[] = {330.0, 400.0, 460.0, 530.0, 680.0, 820.0, 950.0};
constexpr int kPixels = 2047;

class CalibrationEdition : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        InstallUnit();
        if (HasFatalFailure()) return;
        std::string lines;
        for (double nm : kLines) lines += (lines.empty() ? "" : ",") + std::to_string(nm);
        // The installed unit's axis without its room light, and its lamp dark (the setup load lights it): the
        // peaks are the drifted source's known lines.
        if (!SourceDescription().empty()) lines = SourceDescription();
        else lines = "CalLinesNm=" + lines;
        plat::testing::WriteTextFile(home / "sim/units.ini", UnitWithoutLight() + lines +
                                                                 "\r\nCalLineShiftNm=1.2\r\nCalLineSlope=0.0004\r\n"
                                                                 "CalWarmupMs=0\r\nCalLineCountsPerSecond=600000\r\nLampCountsPerSecond=0\r\n");
        sim::Instruments::Get().Reload();
        PrepareUnit();
        StartProgram();
        if (HasFatalFailure()) return;
        analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
        ASSERT_NE(analysis, nullptr);
    }

    // Changes to the installed unit's setup before the program starts.
    virtual void PrepareUnit() {}
    // The unit description's source lines when not the test's own.
    virtual std::string SourceDescription() const { return {}; }

    // The live spectrum's peaks through the view's own peak search, as wavelengths on the device's axis.
    std::vector<double> LivePeaks() {
        CViewCalibration calView(*view, *analysis);
        calView.UseLiveTrace();
        calView.SetPeakSearch({2, 20000.0f, 0.0f, 20000.0f, 10.0f});
        std::vector<double> peaks;
        for (const calibration::PeakRecord& p : PeaksOf(calView.BuildPeakTable()))
            peaks.push_back(PeakPosition(p, PeakPositionMode::FwhmCentre));
        return peaks;
    }
    void ShowCalibrationMenu();
    const DriverTable& Driver() const { return *view->ViewDriver(0); }
    PixelList DevicePixelList() {
        PixelList list;
        list.entries.resize(kPixels);
        int count = 0;
        EXPECT_GT(Driver().VRN_GetPixelIndexArray(list.entries.data(), &count), -1);
        list.firstPixel = list.entries[0];
        CountPixelList(list, kPixels);
        return list;
    }
    // A calibration of the device's pixels loaded as the user loads one, from the menu.
    void LoadCalibrationFromMenu(const CalCoefficients& k, const std::string& name) {
        const auto text = CalibrationFileText(DevicePixelList(), k, {});
        ASSERT_TRUE(text);
        const std::string path = home / name;
        ASSERT_TRUE(WriteCalibrationFile(path, *text));
        prompts.ExpectFile(path);
        ASSERT_TRUE(frame->SendCommand(ID_LOAD_EXT_CALIBRATION));
        prompts.VerifyAllShown();
    }
    void SourceOn() {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        ASSERT_NE(unit, nullptr);
        std::lock_guard lock(unit->Mutex());
        unit->board().SetOpticSwitch2(true);
    }
    // Each source line's distance from the nearest live peak, in nm.
    std::vector<double> LineErrors(const std::vector<double>& lines = {std::begin(kLines), std::end(kLines)}) {
        const std::vector<double> peaks = LivePeaks();
        std::vector<double> errors;
        EXPECT_FALSE(peaks.empty());
        if (peaks.empty()) return errors;
        for (double line : lines) {
            const double seen = *std::min_element(peaks.begin(), peaks.end(), [&](double a, double b) {
                return std::fabs(a - line) < std::fabs(b - line);
            });
            errors.push_back(seen - line);
        }
        return errors;
    }

    CViewAnalysis* analysis = nullptr;
};

// The main window with its Calibration menu open, kept as lumo32_calibration_edition.png for a look at it.
void CalibrationEdition::ShowCalibrationMenu() {
    frame->resize(1000, 700);
    frame->show();
    QApplication::processEvents();
    for (QAction* a : frame->menuBar()->actions()) {
        if (a->text() != "&Calibration" || !a->menu()) continue;
        a->menu()->popup(frame->mapToGlobal(frame->menuBar()->actionGeometry(a).bottomLeft()));
        QApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull()) shot = frame->grab();
        EXPECT_TRUE(shot.save(QString::fromStdString(home.Picture("lumo32_calibration_edition.png"))));
        a->menu()->hide();
    }
}

void Commands(const std::vector<ui::MenuEntry>& entries, std::vector<ui::MenuEntry>& out) {
    for (const ui::MenuEntry& e : entries) {
        if (e.IsPopup()) Commands(e.items, out);
        else if (!e.IsSeparator()) out.push_back(e);
    }
}

TEST_F(CalibrationEdition, ShowsItsOwnMenuAndHandlesEveryEntry) {
    EXPECT_EQ(frame->CurrentMenuId(), IDR_LUMO32TYPE_CAL);
    std::vector<std::string> menus;
    for (QAction* a : frame->menuBar()->actions()) menus.push_back(a->text().toStdString());
    ASSERT_NE(std::find(menus.begin(), menus.end(), "&Calibration"), menus.end());
    ShowCalibrationMenu();

    const ui::MenuResource* menu = ui::FindMenu(IDR_LUMO32TYPE_CAL);
    ASSERT_NE(menu, nullptr);
    std::vector<ui::MenuEntry> commands;
    Commands(*menu, commands);
    ASSERT_GT(commands.size(), 40u);
    for (const ui::MenuEntry& c : commands) {
        // Routed as the framework routes a menu command: view, document, child frame, main frame, application.
        const bool handled = view->HasHandler(c.id) || view->GetDocument()->HasHandler(c.id) ||
                             frame->HasHandler(c.id) || app->HasHandler(c.id) ||
                             (frame->MDIGetActive() && frame->MDIGetActive()->HasHandler(c.id));
        EXPECT_TRUE(handled) << c.text << " (" << c.id << ")";
    }
}

TEST_F(CalibrationEdition, ACalibrationFromTheSourceLinesPutsTheNextSpectrumsPeaksOnTheLines) {
    {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        ASSERT_NE(unit, nullptr);
        std::lock_guard lock(unit->Mutex());
        unit->board().SetOpticSwitch2(true);
    }
    ScanSingle();
    const std::vector<double> before = LivePeaks();
    ASSERT_GE(before.size(), std::size(kLines));

    // Each line's peak, where it lies in pixels on the device's present axis.
    const std::vector<float> axis = DriverAxis();
    ASSERT_EQ(axis.size(), size_t(kPixels));
    const PixelList list = DevicePixelList();
    std::vector<CalPoint> points;
    for (double line : kLines) {
        const double seen = *std::min_element(before.begin(), before.end(), [&](double a, double b) {
            return std::fabs(a - line) < std::fabs(b - line);
        });
        EXPECT_GT(std::fabs(seen - line), 1.0) << "the drifted unit shows " << line << " off its line";
        int i = 0;
        while (i + 2 < kPixels && axis[i + 1] < seen) ++i;
        const double pixel = list.entries[i] + (seen - axis[i]) / (axis[i + 1] - axis[i]);
        points.push_back({pixel, line, 1});
    }
    const auto k = SolveCalibration(points, false);
    ASSERT_TRUE(k);
    const auto text = CalibrationFileText(list, *k, {});
    ASSERT_TRUE(text);
    const std::string path = home / "unit.cal";
    ASSERT_TRUE(WriteCalibrationFile(path, *text));

    prompts.ExpectFile(path);
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_EXT_CALIBRATION));
    prompts.VerifyAllShown();

    ScanSingle();
    const std::vector<double> after = LivePeaks();
    for (double line : kLines) {
        const double seen = *std::min_element(after.begin(), after.end(), [&](double a, double b) {
            return std::fabs(a - line) < std::fabs(b - line);
        });
        EXPECT_NEAR(seen, line, 0.05);
    }
}

// A calibration file the unit cannot take, from the menu: more table rows than its pixel windows deliver. It
// is named once with why, and the axis in use stays.
TEST_F(CalibrationEdition, ACalibrationFileTheUnitCannotTakeIsNamedOnceAndTheAxisStays) {
    const std::vector<float> before = DriverAxis();
    ASSERT_FALSE(before.empty());
    std::string text;
    for (int i = 0; i < 1000; ++i) text += plat::CrtFormat("%g\t0\t\n", 400.0 + 0.25 * i);
    text += "1\t10\t\n11\t10\t\n11\t10\t\n0\t1\t\n";
    const std::string path = home / "rows.cal";
    plat::testing::WriteTextFile(path, text);
    const size_t seen = prompts.Seen().size();
    prompts.ExpectFile(path).ExpectMessage(path + " gives the sample channel 1000 points where its pixel windows "
                                                  "deliver 10");
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_EXT_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().size() - seen, 2u) << "the file's name and one message";
    EXPECT_EQ(DriverAxis(), before);
}

// The user's way to a calibration without a descriptor: the unit on its pixel axis, the source's lines typed
// as a custom table, the first line's peak picked by hand and the spreads of this unit's dispersion.
TEST_F(CalibrationEdition, AManualCalibrationFromHandPickedLinesPutsTheNextSpectrumsPeaksOnTheLines) {
    SourceOn();
    LoadCalibrationFromMenu({0, 1, 0, 0}, "pixels.cal");
    ScanSingle();
    analysis->m_PeakPositionMode = int(PeakPositionMode::FwhmCentre);
    const std::vector<double> pixelPeaks = LivePeaks();
    ASSERT_EQ(pixelPeaks.size(), std::size(kLines));
    // Where the drifted unit shows the first line, in pixels of its 200 + 0.44 p nm.
    const double firstLinePixel = (kLines[0] + 1.2 - 200.0) / 0.44;
    const int firstPeak = int(std::min_element(pixelPeaks.begin(), pixelPeaks.end(),
                                               [&](double a, double b) {
                                                   return std::fabs(a - firstLinePixel) <
                                                          std::fabs(b - firstLinePixel);
                                               }) -
                              pixelPeaks.begin());
    std::string custom;
    for (double nm : kLines) custom += plat::CrtFormat("%.3f\r\n", nm);

    ManualKept() = ManualCalKept{};
    std::vector<std::string> captions;
    std::string annotation, verification;
    // The verification report is not saved.
    prompts.ExpectFile(std::nullopt)
        .ExpectFile(home / "defaulta.out")
        .ExpectFile(home / "defaulta.cal")
        .ExpectMessage("Would you like to apply this calibration?", plat::IDYES);
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CManualCalDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // A USB unit starts with the spreads of its board type.
        EXPECT_EQ(dlg->MinSpread()->text().toStdString(), "0.8");
        EXPECT_EQ(dlg->Peaks()->count(), int(std::size(kLines)));
        dlg->showText = [&](const std::string& caption, std::string& text) {
            captions.push_back(caption);
            if (caption == "Edit Custom Table") text = custom;
            if (caption == "Verify Custom Peaks") verification = text;
            return true;
        };
        dlg->OnSelectSource(2);
        dlg->OnViewTable();
        EXPECT_EQ(dlg->Lines()->count(), int(std::size(kLines)));
        dlg->MinSpread()->setText("0.3");
        dlg->MaxSpread()->setText("0.6");
        dlg->OnSelectPeak(firstPeak);
        dlg->OnSelectLine(0);
        dlg->OnGetLines();
        ASSERT_EQ(ManualKept().lines.size(), std::size(kLines));
        for (const ManualLine& l : ManualKept().lines) EXPECT_TRUE(l.used) << l.wavelength;
        annotation = ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0);
        dlg->OnPreview();
        dlg->OnVerification();
        dlg->OnCalibrate();
        dlg->OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_EQ(captions, (std::vector<std::string>{"Edit Custom Table", "View / Edit Lines", "Fit Preview",
                                                  "Verify Custom Peaks"}));
    // Every line of the table is found by its fitted peak.
    EXPECT_EQ(verification.rfind("Custom Line\tMeasured\t", 0), 0u);
    EXPECT_EQ(verification.find("Not Found"), std::string::npos);
    for (double nm : kLines) EXPECT_NE(verification.find(plat::CrtFormat("%.3f\t", nm)), std::string::npos);
    EXPECT_EQ(annotation, plat::CrtFormat("%.3f, %.3f", pixelPeaks[firstPeak], kLines[0]));
    const std::string out = plat::testing::ReadTextFile(home / "defaulta.out");
    EXPECT_EQ(out.rfind("pixel\ttheory\tfit\terror\tused\r\n", 0), 0u);
    EXPECT_NE(out.find("**Header3 Peak Table Data**\nCalibration output file\n"), std::string::npos);

    ScanSingle();
    for (double error : LineErrors()) EXPECT_LT(std::fabs(error), 0.05);
}

// The same road from the unit as it comes, on its calibrated nm axis: the peaks' positions are wavelengths,
// and the fit is over pixels all the same. A line paired with the wrong peak is reported before any file.
TEST_F(CalibrationEdition, AManualCalibrationFromTheCalibratedAxisPutsTheNextSpectrumsPeaksOnTheLines) {
    SourceOn();
    ScanSingle();
    analysis->m_PeakPositionMode = int(PeakPositionMode::FwhmCentre);
    const std::vector<double> peaks = LivePeaks();
    ASSERT_EQ(peaks.size(), std::size(kLines));
    std::string custom;
    for (double nm : kLines) custom += plat::CrtFormat("%.3f\r\n", nm);

    struct Case {
        const char* what;
        double misplaced;  // nm added to the third line's wavelength in the line editor
        bool applied;
    };
    for (const Case c : {Case{"a wrong pair is refused", 3.0, false}, Case{"the right pairs", 0.0, true}}) {
        SCOPED_TRACE(c.what);
        const std::vector<float> axisBefore = DriverAxis();
        const auto filesBefore = plat::testing::ReadTextFile(home / "defaulta.cal");
        ManualKept() = ManualCalKept{};
        if (c.applied) {
            prompts.ExpectFile(home / "defaulta.out")
                .ExpectFile(home / "defaulta.cal")
                .ExpectMessage("Would you like to apply this calibration?", plat::IDYES);
        } else {
            prompts.ExpectMessage("These lines lie more than a pixel from the fit:\n", plat::IDNO);
        }
        QTimer::singleShot(0, [&] {
            auto* dlg = dynamic_cast<CManualCalDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->showText = [&](const std::string& caption, std::string& text) {
                if (caption == "Edit Custom Table") text = custom;
                if (caption == "View / Edit Lines" && c.misplaced != 0) {
                    const std::string was = plat::CrtFormat("\t%.6f\t", kLines[2]);
                    const size_t at = text.find(was);
                    EXPECT_NE(at, std::string::npos);
                    if (at != std::string::npos)
                        text.replace(at, was.size(), plat::CrtFormat("\t%.6f\t", kLines[2] + c.misplaced));
                }
                return true;
            };
            dlg->OnSelectSource(2);
            dlg->OnViewTable();
            dlg->OnSelectPeak(0);
            dlg->OnSelectLine(0);
            dlg->OnGetLines();
            EXPECT_EQ(ManualKept().lines.size(), std::size(kLines));
            dlg->OnCalibrate();
            dlg->OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
        prompts.VerifyAllShown();
        if (!c.applied) {
            EXPECT_NE(prompts.Seen().back().text.find(plat::CrtFormat("%.3f nm: error", kLines[2] + c.misplaced)),
                      std::string::npos);
            EXPECT_EQ(DriverAxis(), axisBefore);
            EXPECT_EQ(plat::testing::ReadTextFile(home / "defaulta.cal"), filesBefore);
            continue;
        }
        ScanSingle();
        for (double error : LineErrors()) EXPECT_LT(std::fabs(error), 0.05);
        const std::vector<float> axis = DriverAxis();
        ASSERT_EQ(axis.size(), size_t(kPixels));
        EXPECT_NEAR(axis.front(), 200.44 - 1.2, 1.0);
        EXPECT_NEAR(axis.back(), 1100.68 - 1.2 - 0.0004 * (1100.68 - kLines[0]), 1.0);
    }
}

TEST_F(CalibrationEdition, TimingResultsShowTheLastRunsCountsAndTimes) {
    TimingTestResults& t = frame->GetActiveLumo32Doc()->TimingTest().m_Results;
    t.samples = 250;
    t.startTime = 1000;
    t.endTime = 1062;
    t.counters[0] = 7;
    t.counters[1] = 3;
    t.finished = true;
    std::map<int, std::string> shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CTimingResultsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Sample Stats");
        shown[1191] = dlg->StartText()->text().toStdString();
        shown[1192] = dlg->EndText()->text().toStdString();
        shown[1193] = dlg->SamplesText()->text().toStdString();
        shown[1194] = dlg->FullText()->text().toStdString();
        shown[1195] = dlg->IbnText()->text().toStdString();
        dlg->OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_TIMING_RESULTS));
    EXPECT_EQ(shown[1193], "250");
    EXPECT_EQ(shown[1194], "7");
    EXPECT_EQ(shown[1195], "3");
    EXPECT_EQ(shown[1191], LocalClockText(1000));
    EXPECT_EQ(shown[1192], LocalClockText(1062));
    EXPECT_EQ(shown[1192].size(), 8u);
}

// A unit with a mercury-argon source of known lines, drifted as the fixture's, and a descriptor of its build
// (2,047 pixels of 14 um, 50 lines/mm at 636 mm: the ideal model lies within 0.11 nm of its 200 + 0.44 p).
class HgArUnit : public CalibrationEdition {
  protected:
    std::string SourceDescription() const override { return "CalSource=HgAr"; }
    // `changed` keys of [Build] replace the build's own.
    void WriteDescriptor(const std::vector<std::pair<const char*, const char*>>& changed = {}) {
        using calibration::testing::WithKey;
        std::string lines;
        for (double nm : sim::HgArSourceLines()) lines += (lines.empty() ? "" : ",") + plat::CrtFormat("%.3f", nm);
        std::string text = calibration::testing::DescriptorText("SIM-HGAR");
        const std::pair<const char*, const char*> build[] = {
            {"numPix", "2047"},    {"pitch", "14"},       {"focal", "636.1182"},   {"grating", "50"},
            {"angle", "0.932018"}, {"offAxis", "0"},      {"minWave", "200.44"},   {"maxWave", "1100.68"},
            {"aveDisp", "0.44"},   {"displacement", "0"}, {"firstPixel", "1"},
        };
        for (const auto& [key, value] : build) text = WithKey(text, "Build", key, value);
        for (const auto& [key, value] : changed) text = WithKey(text, "Build", key, value);
        text = WithKey(text, "CalLines", "HgAr", lines);
        text = WithKey(text, "CheckLines", "HgAr", lines);
        plat::testing::WriteTextFile(home / "hd/QZ2047_sim.hd", text);
        ASSERT_TRUE(WriteHardwareFolderSetting(home / "hd/"));
    }
    // The descriptor written, the source's spectrum on the unit's drifted nm axis saved as the unit's "hg"
    // trace, with the peak search that finds its lines (no setup beside it).
    void SaveSourceTraceOnTheCalibratedAxis() {
        WriteDescriptor();
        SourceOn();
        ScanSingle();
        for (double error : LineErrors(sim::HgArSourceLines())) EXPECT_GT(std::fabs(error), 1.0);
        analysis->m_PeakPositionMode = int(PeakPositionMode::FwhmCentre);
        view->SaveTraceFile(home / "defaulthg.0", 0, 1, TraceSections{}, "HgAr", false);
    }
    // Revert to Pixels from the automatic calibration's dialog, as a unit is calibrated from its pixels.
    void RevertToPixels() {
        CalibrateKept() = CalibrateDlgKept{};
        prompts.ExpectMessage(CCalibrateDlg::kRevertQuestion, plat::IDYES);
        QTimer::singleShot(0, [] {
            auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->OnRevert();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    }
    // The source's spectrum scanned and saved beside the setup under the unit's base name and the source's key,
    // with the peak search it is read with; the lines' positions are their FWHM centres (the source saturates).
    void SaveSourceTrace() {
        ScanSingle();
        analysis->m_PeakPositionMode = int(PeakPositionMode::FwhmCentre);
        view->SaveTraceFile(home / "defaulthg.0", 0, 1, TraceSections{}, "HgAr", false);
        const std::string setup = home / "defaulthg.stp";
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaseLevel", "20000", setup.c_str()));
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaselineType", "2", setup.c_str()));
    }
};

TEST_F(HgArUnit, TheAutomaticCalibrationFromTheMenuPutsTheNextSpectrumsPeaksOnTheLines) {
    WriteDescriptor();
    SourceOn();
    ScanSingle();
    for (double error : LineErrors(sim::HgArSourceLines())) EXPECT_GT(std::fabs(error), 1.0);
    RevertToPixels();
    const std::vector<float> axis = DriverAxis();
    ASSERT_EQ(axis.size(), size_t(kPixels));
    EXPECT_EQ(axis[0], 1.0f);
    EXPECT_EQ(axis[kPixels - 1], float(kPixels));
    SaveSourceTrace();

    std::vector<std::string> captions;
    size_t points = 0;
    bool peakDataShown = false;
    prompts.ExpectFile(home / "defaulta.cal").ExpectFile(home / "defaulta.out");
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->Assem()->text().toStdString(), "SIM-HGAR");
        dlg->showText = [&](const std::string& caption, std::string&) {
            captions.push_back(caption);
            return true;
        };
        // "View All Peak Data" reaches the view's command, as the menu entry does.
        QTimer::singleShot(0, [&] {
            if (auto* table = dynamic_cast<CDataTableDlg*>(QApplication::activeModalWidget())) {
                peakDataShown = true;
                table->close();
            }
        });
        dlg->OnViewPeakData();
        dlg->OnGetLines();
        points = CalibrateKept().lines.points.size();
        dlg->OnCalibrate();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_EQ(captions, std::vector<std::string>{"Pixel to Wavelength Correspondances"});
    EXPECT_TRUE(peakDataShown);
    EXPECT_EQ(points, sim::HgArSourceLines().size());
    EXPECT_NE(plat::testing::ReadTextFile(home / "defaulta.out").find("Best estimated Hardware Descriptor:"),
              std::string::npos);
    // The closing rows carry the device's 2,047 pixel entries, though the index file holds two words a point.
    const std::string cal = plat::testing::ReadTextFile(home / "defaulta.cal");
    const std::string closing = "1\t2043\r\n2044\t2045\r\n2046\t2047\r\n0\t2047\r\n";
    ASSERT_GE(cal.size(), closing.size());
    EXPECT_EQ(cal.substr(cal.size() - closing.size()), closing);
    EXPECT_EQ(std::count(cal.begin(), cal.end(), '\n'), kPixels + 4);

    ScanSingle();
    const std::vector<double> errors = LineErrors(sim::HgArSourceLines());
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(std::fabs(errors[i]), 0.05) << sim::HgArSourceLines()[i];
}

// The road a user takes on a calibrated unit, from the menu: the source's spectrum saved as the unit's "hg"
// trace (no setup beside it), Automatic, Get Lines from Source, Calibrate. No revert to pixels first, no
// question about entries the trace never had; the next spectrum's peaks sit on the lines. Revert to Pixels
// then labels the axis in pixels.
TEST_F(HgArUnit, TheAutomaticCalibrationRoadOnACalibratedUnitEndsOnTheLines) {
    SaveSourceTraceOnTheCalibratedAxis();
    ASSERT_FALSE(std::filesystem::exists(home / "defaulthg.stp"));

    CalibrateKept() = CalibrateDlgKept{};
    prompts.ExpectMessage("This unit appears to already be calibrated. Continue?", plat::IDYES)
        .ExpectFile(home / "defaulta.cal")
        .ExpectFile(home / "defaulta.out");
    const size_t points = AutomaticCalibrationFromLines();
    prompts.VerifyAllShown();
    EXPECT_EQ(points, sim::HgArSourceLines().size());
    ScanSingle();
    const std::vector<double> errors = LineErrors(sim::HgArSourceLines());
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(std::fabs(errors[i]), 0.05) << sim::HgArSourceLines()[i];
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::XLabel), "nanometers");

    prompts.ExpectMessage(CCalibrateDlg::kRevertQuestion, plat::IDYES);
    QTimer::singleShot(0, [] { dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget())->OnRevert(); });
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    ASSERT_EQ(DriverAxis().back(), float(kPixels));
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::XLabel), "pixels");
}

// Output Ver. Files on a calibrated unit: the source's peaks were found on its nm axis and go through the fit
// at their pixels, so every check line is measured where it is.
TEST_F(HgArUnit, OutputVerificationFilesOnACalibratedUnitMeasureEveryLine) {
    SaveSourceTraceOnTheCalibratedAxis();
    CalibrateKept() = CalibrateDlgKept{};
    prompts.ExpectMessage("This unit appears to already be calibrated. Continue?", plat::IDYES);
    std::string report;
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->showText = [&](const std::string& caption, std::string& text) {
            if (caption == "Verify HgAr Peaks") report = text;
            return caption != "Verify HgAr Peaks";
        };
        dlg->OnGetLines();
        dlg->OnOutputVerification();
        dlg->OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    prompts.VerifyAllShown();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.find("Not Found"), std::string::npos) << report;
    for (double nm : sim::HgArSourceLines()) {
        const size_t at = report.find(plat::CrtFormat("%.3f\t", nm));
        ASSERT_NE(at, std::string::npos) << nm << "\n" << report;
        const double measured = std::atof(report.c_str() + report.find('\t', at) + 1);
        EXPECT_NEAR(measured, nm, 0.05) << report;
    }
}

// A descriptor of diffraction order 0 puts every pixel at an infinite wavelength: Get Lines refuses it, naming
// the file and the key, and finds no lines.
TEST_F(HgArUnit, GetLinesRefusesADescriptorOfOrderZero) {
    WriteDescriptor({{"order", "0"}});
    SourceOn();
    ScanSingle();
    RevertToPixels();
    SaveSourceTrace();
    CalibrateKept() = CalibrateDlgKept{};
    prompts.ExpectMessage("The hardware descriptor's order (0) is no diffraction order: it must be 1 to 10 or -1 "
                          "to -10.\nFile:" + home / "hd/QZ2047_sim.hd" + "\nSection:Build\nKey:order");
    const size_t points = AutomaticCalibrationFromLines(false);
    prompts.VerifyAllShown();
    EXPECT_EQ(points, 0u);
}

// The automatic calibration switches the device's LinearizeLive flag on, driver included, before its dialog
// opens: a unit the user had showing an even-step range of its own is read on the device's own axis.
TEST_F(HgArUnit, TheAutomaticCalibrationSwitchesLinearizeLiveOnBeforeItsDialog) {
    WriteDescriptor();
    DeviceState& d = *view->ViewDevice(0);
    ASSERT_EQ(d.LinearizeStatus[0], 1);
    d.Xinit = 300.0f, d.Xstop = 1000.0f, d.Xincr = 1.0f;
    d.LinearizeStatus[0] = 0;
    ASSERT_EQ(view->CheckWavelengthRange(), 1);
    ASSERT_FLOAT_EQ(view->GetTraceX(0)[1], 301.0f);
    auto driverFlag = [&] {
        char status[2] = {};
        float step = 0, stop = 0, first = 0;
        int points = 0;
        Driver().VRN_GetLinearizeLive(status, &step, &stop, &first, &points);
        return int(status[0]);
    };
    ASSERT_EQ(driverFlag(), 0);
    int atDialog = -1, driverAtDialog = -1;
    std::string other;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (dynamic_cast<CCalibrateDlg*>(modal)) {
            atDialog = d.LinearizeStatus[0];
            driverAtDialog = driverFlag();
        } else {
            other = modal->metaObject()->className();
        }
        modal->close();
    });
    closer.start(0);
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    closer.stop();
    EXPECT_EQ(other, "");
    EXPECT_EQ(atDialog, 1);
    EXPECT_EQ(driverAtDialog, 1);
    EXPECT_NE(view->GetTraceX(0)[1], 301.0f);
}

// The same unit whose setup names the detector that takes its calibration only from a file: the automatic
// calibration writes that detector's closing rows and applies the calibration through the file it wrote.
class CalibrationFileOnlyUnit : public HgArUnit {
  protected:
    void PrepareUnit() override {
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "XdetTyp", "1", (home / "default.stp").c_str()));
    }
};

// Two calibrations on the simulated unit, some 5 s.
TEST_F(CalibrationFileOnlyUnit, TheAutomaticCalibrationIsAppliedThroughItsFile) {
    ASSERT_EQ(view->ViewDevice(0)->DetectorID, 1);
    WriteDescriptor();
    SourceOn();
    RevertToPixels();
    SaveSourceTrace();
    const std::vector<float> pixelAxis = DriverAxis();
    ASSERT_EQ(pixelAxis.back(), float(kPixels));

    // Without the file saved there is nothing to set the unit up from: it says so and keeps its axis.
    const struct {
        bool saveCal;
        bool applied;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveCal);
        std::filesystem::remove(home / "defaulta.cal");
        CalibrateKept() = CalibrateDlgKept{};
        prompts.ExpectFile(c.saveCal ? std::optional<std::string>(home / "defaulta.cal") : std::nullopt)
            .ExpectFile(home / "defaulta.out");
        if (!c.applied) prompts.ExpectMessage("Xenics can only be setup via a cal file. File not found.");
        AutomaticCalibrationFromLines();
        prompts.VerifyAllShown();
        if (!c.applied) {
            EXPECT_EQ(DriverAxis(), pixelAxis);
            continue;
        }
        // The detector's own closing rows: one segment of all 2,047 pixels, two empty ones, and the count
        // negated.
        const std::string cal = plat::testing::ReadTextFile(home / "defaulta.cal");
        const std::string closing = "1\t2047\r\n1\t0\r\n1\t0\r\n0\t-2047\r\n";
        ASSERT_GE(cal.size(), closing.size());
        EXPECT_EQ(cal.substr(cal.size() - closing.size()), closing);
        // The unit's axis is the file's wavelength column.
        const std::vector<float> axis = DriverAxis();
        ASSERT_EQ(axis.size(), size_t(kPixels));
        std::istringstream rows(cal);
        for (int i = 0; i < kPixels; ++i) {
            float wavelength = 0;
            int pixel = 0;
            rows >> wavelength >> pixel;
            ASSERT_NEAR(axis[i], wavelength, 1e-3) << i;
        }
        EXPECT_NE(axis, pixelAxis);
    }
}

// The manual road on the drifted unit's own axis: the user names the first mercury line where the drifted
// axis shows it, the walk pairs the table's lines with the source's peaks, and the applied calibration puts
// every line of the source within 0.05 nm, as the automatic road does. The table holds lines the source
// lacks (302.15, 407.78, 576.96, 579.07...): none of them is paired.
TEST_F(HgArUnit, TheManualCalibrationFromTheMenuPutsTheNextSpectrumsPeaksOnTheLines) {
    SourceOn();
    ScanSingle();
    // Analysis > Peak Detection...: the lines above a fixed level, at their FWHM centres (the source saturates).
    QTimer::singleShot(0, [] {
        auto* dlg = dynamic_cast<CPeakDetectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->m_BaselineGroup[2]->setChecked(true);
        dlg->m_BaselineEdit->setText("20000");
        dlg->m_DyDxEdit->setText("10");
        dlg->m_PeakThresholdEdit->setText("20000");
        dlg->m_Method->setCurrentIndex(1);
        dlg->OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_PEAK_DETECTION));
    ManualKept() = ManualCalKept{};
    prompts.ExpectFile(home / "defaulta.out").ExpectFile(home / "defaulta.cal");
    prompts.ExpectMessage("Would you like to apply this calibration?", plat::IDYES);
    std::string pairs;
    WalkManualCalibrationNext(253.652 + 1.2, 253.652, [&](std::string& text) { pairs = text; });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    for (const char* absent : {"\t302.149994\t", "\t407.779999\t", "\t576.960022\t", "\t579.070007\t"})
        EXPECT_EQ(pairs.find(absent), std::string::npos) << absent << pairs;
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), '\n'), std::ptrdiff_t(sim::HgArSourceLines().size() + 1)) << pairs;

    ScanSingle();
    const std::vector<double> errors = LineErrors(sim::HgArSourceLines());
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(std::fabs(errors[i]), 0.05) << sim::HgArSourceLines()[i] << pairs;
}

// Every file under the home folder with its contents.
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Read whole, not a character at a time: the home holds megabytes, read again after every step.
        files[entry.path().string()] = plat::testing::ReadTextFile(entry.path().string());
    }
    return files;
}

// Rejects the next modal dialog as soon as it shows.
void CancelNextDialog() {
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
}

TEST_F(CalibrationEdition, CancelAtEveryStepChangesNoSettingAndNoFile) {
    const auto axis = [&] {
        std::vector<float> x(16384);
        int count = 0;
        Driver().VRN_GetInternalArray(reinterpret_cast<int*>(x.data()), &count, 3, nullptr);
        x.resize(std::max(count, 0));
        float shift = 0;
        int enable = 0;
        Driver().VRN_GetWavelengthShift(&shift, &enable);
        x.push_back(shift);
        x.push_back(float(enable));
        return x;
    };
    const std::vector<float> before = axis();
    const auto files = Files(home.path());
    const struct {
        ui::UINT command;
        bool fileChooser;
    } cases[] = {
        {ID_LOAD_EXT_CALIBRATION, true},  {ID_REMOVE_PIXEL, false},      {ID_SHIFT_WAVELENGTH_CAL, false},
        {ID_SHIFT_FACTORY_WAVELENGTH_CAL, false}, {ID_SMART_SAMPLE_AMP_CAL, false}, {ID_SAVE_LINEAR_AMP_CAL, true},
        {ID_VERIFY_LINEAR_AMP_CAL, true}, {ID_PATCH_SETUP_FILE, true}, {ID_BG_DELAY, false},
        {ID_REF_DELAY, false}, {ID_PROGRAMMABLE_GAIN, false}, {ID_ENABLE_SERIAL_PADDLE, false},
        {ID_AMPLITUDE_CALIBRATION, false}, {ID_VERIFY_ALL_LINES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (c.fileChooser) prompts.ExpectFile(std::nullopt);
        else CancelNextDialog();
        ASSERT_TRUE(frame->SendCommand(c.command));
        prompts.VerifyAllShown();
        EXPECT_EQ(axis(), before);
        EXPECT_EQ(Files(home.path()), files);
    }
    // The automatic calibration: the descriptor chooser cancelled, then the question answered "abort".
    prompts.ExpectFile(std::nullopt);
    prompts.ExpectMessage("Hardware Descriptor Path", plat::IDYES);
    ASSERT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    EXPECT_EQ(axis(), before);
    EXPECT_EQ(Files(home.path()), files);
    // The manual calibration: without peaks it says so and closes; with the source's peaks, cancelled.
    prompts.ExpectMessage("Calibration cannot continue with no detected peaks");
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    SourceOn();
    ScanSingle();
    ASSERT_FALSE(LivePeaks().empty());
    const auto scanned = Files(home.path());
    CancelNextDialog();
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    EXPECT_EQ(axis(), before);
    EXPECT_EQ(Files(home.path()), scanned);
}

// The delays the amplitude calibration waits before a background and a reference, set from the menu.
TEST_F(CalibrationEdition, DelaysAreShownAndSetInMilliseconds) {
    int bg = 0, ref = 0;
    Driver().VRN_GetMiscSetupVars(&bg, &ref);
    for (const auto& [command, background] : {std::pair{ID_BG_DELAY, true}, std::pair{ID_REF_DELAY, false}}) {
        std::string shown;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CValueDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->Edit()->text().toStdString();
            dialog->Edit()->setText(background ? "250.4" : "1700.6");
            dialog->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(command));
        EXPECT_EQ(std::stof(shown), float(background ? bg : ref));
    }
    Driver().VRN_GetMiscSetupVars(&bg, &ref);
    EXPECT_EQ(bg, 250);
    EXPECT_EQ(ref, 1701);
    // The frame waits what the view holds before each background and reference: the new delays, at once.
    EXPECT_EQ(view->BgWaitMsec(), 250);
    EXPECT_EQ(view->RefWaitMsec(), 1701);
}

// The gains the menu's Programmable Gain gave the unit, recorded in place of the driver's entry.
std::vector<std::string> g_GainsSent;
int RecordGain(float gain) {
    g_GainsSent.push_back(plat::CrtFormat("%g", static_cast<double>(gain)));
    return 0;
}

// The delays and the gain of the calibration menu given what users type by mistake (ValueDialogTable.h): the
// delays are waited out before every background and reference, and the unit's gain code runs from gain 1 to 6.
// (The calibration edition's start takes about 5 s.)
TEST_F(CalibrationEdition, DelayAndGainDialogsRefuseEntriesOutsideTheirRange) {
    g_GainsSent.clear();
    view->ViewDriver(0)->VRN_ChangeProgrammableGain = RecordGain;
    ValueDialogProbes probes;
    probes.kept = [this](plat::UINT id) {
        if (id == ID_PROGRAMMABLE_GAIN) return g_GainsSent.empty() ? std::string("none") : g_GainsSent.back();
        int bg = 0, ref = 0;
        Driver().VRN_GetMiscSetupVars(&bg, &ref);
        return std::to_string(id == ID_BG_DELAY ? bg : ref);
    };
    const std::vector<ValueDialogRow> table = {
        {ID_BG_DELAY, {"abc", ""}, "Bg delay (milli-seconds) must be between 0 and 3600000.",
         {"-5", "1e9", "3600001"}, {{"0", "0"}, {"250.4", "250"}}},
        {ID_REF_DELAY, {"x"}, "Ref delay (milli-seconds) must be between 0 and 3600000.", {"-1", "4e6"},
         {{"1700.6", "1701"}}},
        {ID_PROGRAMMABLE_GAIN, {"abc", ""}, "PGA gain must be between 1 and 6.", {"0", "-2", "0.5", "1e9"},
         {{"1", "1"}, {"6", "6"}, {"2.5", "2.5"}}},
    };
    WalkValueDialogs(*frame, prompts, table, probes);
}

// A set of known bend taken through the menu's linearization: the driver's corrected counts give the true
// exposure back.
TEST_F(CalibrationEdition, ASaturatedSpectrumIsAnnotatedUntilTheScanClearsIt) {
    ChartHandle c = view->Chart();
    ASSERT_NE(c, nullptr);
    SaturationScan high;
    high.high = true;
    frame->NoteSaturation(high);
    view->GetDocument()->UpdateAllViews(nullptr);
    EXPECT_EQ(ChartGetIndexedString(c, chartprop::LabelText, 0), "|lSaturated");
    // The calibration edition keeps the view's own label size.
    EXPECT_EQ(ChartGetInt(c, chartprop::LabelTextSize), analysis->m_PeakLabelTextSize);
    frame->ClearSaturation();
    view->GetDocument()->UpdateAllViews(nullptr);
    EXPECT_EQ(ChartGetIndexedString(c, chartprop::LabelText, 0), "");
}

// A unit whose setup has pixel linearization on, as a linearized unit is shipped.
class LinearizedUnit : public CalibrationEdition {
  protected:
    void PrepareUnit() override {
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SA_LinearizePixels", "1",
                                                    (home / "default.stp").c_str()));
    }
};

TEST_F(LinearizedUnit, TheLinearizationFromTheMenuStraightensAKnownBend) {
    const std::string start = amptest::WriteSet(home, 40, false);
    prompts.ExpectFile(start);
    prompts.ExpectMessage("Processing complete");
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<CLinearizationPixelsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Position(2)->setChecked(true);
        dialog->OnOK();
    });
    // The level table's rows are shown for review and kept as they are.
    int reviewed = 0;
    QTimer review;
    QObject::connect(&review, &QTimer::timeout, [&] {
        if (auto* dlg = dynamic_cast<CDisplayWindowDlg*>(QApplication::activeModalWidget())) {
            EXPECT_GT(dlg->X().size(), 10u);
            ++reviewed;
            dlg->OnOK();
        }
    });
    review.start(0);
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_LINEAR_AMP_CAL));
    review.stop();
    prompts.VerifyAllShown();
    EXPECT_GE(reviewed, 1);

    constexpr int kPoints = 16;
    std::vector<int> bits(16384, 0);
    std::vector<double> exposure(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        exposure[i] = 9000.0 + 3000.0 * i;
        bits[i] = static_cast<int>(std::lround(amptest::EvenResponse(exposure[i])));
    }
    Driver().VRN_GetInternalArray(bits.data(), nullptr, 17, nullptr);
    // The set's level table states exposure in the counts of its full-time reference, so the corrected
    // output is the true exposure times one scale: every point must show the same scale.
    std::vector<double> ratio(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        float corrected = 0;
        std::memcpy(&corrected, &bits[i], sizeof corrected);
        ratio[i] = corrected / exposure[i];
    }
    double mean = 0;
    for (double r : ratio) mean += r / kPoints;
    EXPECT_GT(mean, 0.5);
    for (int i = 0; i < kPoints; ++i) {
        EXPECT_NEAR(ratio[i] / mean, 1.0, 0.005) << i;
    }
    // Uncorrected, the bend spreads the same points' scale by more than 10 %.
    const double bent = amptest::EvenResponse(exposure.front()) / exposure.front() -
                        amptest::EvenResponse(exposure.back()) / exposure.back();
    EXPECT_GT(bent, 0.1);
}

}  // namespace
#endif
