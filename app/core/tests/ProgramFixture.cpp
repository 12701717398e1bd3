/*
 * Builds a prepared machine in a temporary home, runs the program on it and takes it down again
 * for each test. SetUp writes the registrations, driver copies and settings, then assembles the
 * application, and starts it unless the test wants to do that itself. The hooks run in a fixed
 * order: PrepareHome, Assemble, Configure, then Started once the program is up. Stopping clears
 * the application and its window pointers, so a test can start the program again on the same
 * files.
 */
#include "ProgramFixture.h"

#include <QApplication>
#include <QTimer>

#include "DriverInstall.h"
#include "FirstRun.h"
#include "plat/Com.h"
#include "plat/OsVersion.h"
#include "ProgramRooms.h"

namespace {

int NoRetrigger() {
    return 0;
}
void NoReset() {}
int NoEndThread() {
    return 0;
}
// The entry point returns its readings through the four pointers. Tests can compare against these
// values.
void Temperatures(float* array, float* board, float* teca, float* optic) {
    *array = 21.0f, *board = 30.5f, *teca = 1.25f, *optic = 22.5f;
}

}  // namespace

void ProgramFixture::IdleEntries(DriverTable& t) {
    t.VRN_Retrigger = NoRetrigger;
    t.VRN_ResetAverage = NoReset;
    t.VRN_USB2_EndThread = NoEndThread;
}

void ProgramFixture::FixedTemperatures(DriverTable& t) {
    t.VRN_Read8bitMuxADC = Temperatures;
}

std::string ProgramFixture::DriverAnswers() const {
    std::string ini;
    // Sections are numbered from 0, so two devices give Device0 and Device1 with equal answers.
    for (int n = 0; n < Devices(); ++n)
        ini += "[Device" + std::to_string(n) + "]\r\nNumPts=512\r\nIntTimeMs=100\r\nCycleMs=100\r\n";
    return ini;
}

void ProgramFixture::SetUp() {
    PrepareProgram();
    // A failed ASSERT leaves only the function it stands in, so each caller has to check before
    // going on.
    if (HasFatalFailure() || !startProgram) return;
    StartProgram();
}

void ProgramFixture::PrepareProgram() {
    if (clearQuitRequest) {
        // The exit is queued first, so the loop started next ends as soon as it handles it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
    const int devices = Devices();
    PrepareDeviceRegistry(devices, 0, std::vector<PreparedDevice>(devices));
    for (int n = 0; n < devices; ++n) InstallDriverCopy(FAKE_DRIVER_FULL, n);
    plat::testing::WriteTextFile(home / "fakedriver.ini", DriverAnswers());
    plat::testing::WriteTextFile(home / "setup$1.txt", ConfigText());
    // Runs after the default files are written, so a test can replace them.
    PrepareHome();
    if (HasFatalFailure()) return;
    if (spectrumFiles) {
        ASSERT_TRUE(RegisterSpectrumFileLibrary());
        ASSERT_EQ(plat::CoInitialize(nullptr), plat::S_OK);
    }
    app = AssembledApp();
}

std::unique_ptr<TestApp> ProgramFixture::AssembledApp() {
    ProgramParts parts = WithProgramRooms();
    // Comes after the standard parts are filled in, so a test's choices override them.
    Assemble(parts);
    return std::make_unique<TestApp>(std::move(parts));
}

void ProgramFixture::StartProgram() {
    // Empty after StopProgram, which is how a restart gets a new application.
    if (!app) app = AssembledApp();
    Configure();
    if (HasFatalFailure()) return;
    InitProgram(holdTimers);
    if (HasFatalFailure()) return;
    Started();
}

void ProgramFixture::StopProgram() {
    // Needs the living application, so it comes before the reset.
    if (app) ForgetTakenRefBg(*app);
    app.reset();
    QApplication::processEvents();
    // A main window closed during the test ends the application's event handling: every later modal dialog
    // in this process would return at once. A run of the application's loop, as the next program start makes,
    // clears that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    frame = nullptr;
    view = nullptr;
}

void ProgramFixture::TearDown() {
    StopProgram();
    // Balances the CoInitialize made in PrepareProgram, and comes after the application that used
    // COM is gone.
    if (spectrumFiles) plat::CoUninitialize();
    plat::SetOsVersionForTest(std::nullopt);
}
