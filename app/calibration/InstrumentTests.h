#pragma once
// The validation procedures a service engineer runs on device 0 of the active spectrum view: the self-tests,
// the photometric linearity check and the USP<1119> test series with its PASS/FAIL report. They drive the
// unit through its driver and the frame's acquisition routines and write their results into the test log
// folder.
#include <string>

#include "InstrumentTestReport.h"
#include "HgArAutosampling.h"
#include "NoiseTest.h"
#include "RepeatabilityTest.h"
#include "TenToOneTest.h"

class CMainFrame;
class CLumo32View;
struct DeviceState;
struct DriverTable;

// The test log folder every procedure writes into; it keeps its value between commands.
constexpr const char* kInitialTestLogFolder = "c:\\Log_Calibration\\";

class CInstrumentTests {
  public:
    explicit CInstrumentTests(CMainFrame& frame);

    void OnUsp1119Tests();
    void OnLinearityCheck();
    // The fringe spectrum of the current device's reference, shown in the display window with the period
    // found (wavenumbers, kept in m_FringePeriod); scanning stops for it and starts again.
    void OnEtalonTest();

    // Sets the folder to the dated folder below LocalSpcLogDir and makes it; when that fails the folder is
    // LocalSpcLogDir itself.
    // The etalon test proper: the fringe spectrum in the display window, then the range as a wavenumber trace.
    void RunEtalonTest(CLumo32View& view, const DeviceState& d, const DriverTable& t);
    void CreateTestLogFolder();
    int RunSelfTests();
    // 1 when the run ended (normally or aborted by a failed or cancelled step).
    int RunLinearityCheck(bool interactive);
    void RunUsp1119Tests();

    std::string m_TestLogFolder = kInitialTestLogFolder;
    bool m_LogFolderFailed = false;
    calibration::UspResults m_Results;
    bool m_LinearityFailed = false, m_NoiseFailed = false;
    bool m_LastRunAborted = false;
    double m_FringePeriod = 0;
    NoiseTestResult m_NoiseTest;  // of the last "Dark Noise Test"
    CRepeatabilityTest m_Repeatability;
    HgArAutosamplingResult m_HgAr;  // of the last "HgAr Autosampling"
    TenToOneResult m_TenToOne;      // of the last "10 to 1 Test"
    std::string m_LastReportPath;  // the USP report or linearity file last written

  private:
    CMainFrame& frame_;
};
