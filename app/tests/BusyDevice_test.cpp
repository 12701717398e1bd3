// While a worker owns a device - the timing test's thread, a board's kinetic collector - the program leaves
// that device's driver alone: every registered command is walked, enabled or not, with its dialogs answered,
// and the stand-in driver's call log shows no call from the user-interface thread. The dialog bar is disabled
// with them, and everything comes back once the worker has let go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CalibratedProgram.h"
#include "DialogBar.h"
#include "DriverInstall.h"
#include "DriverTable.h"
#include "FakeVrnReg.h"
#include "InstrumentProcedures.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "plat/Events.h"
#include "plat/Prompt.h"

namespace {

// The worker side of device 0, scripted so that only the user-interface thread's calls reach the stand-in
// driver's log: a timing test that never completes, a kinetic collector that runs until it is ended.
std::atomic<int> g_Converts{0};
std::atomic<int> g_Collecting{0};
std::string g_LogPath;
// How far the driver's call log had come when the timing test's worker ended.
std::atomic<long> g_LogAtWorkerEnd{-1};

long FileSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<long>(file.tellg()) : 0;
}

int16_t NeverReady(float*, float*, char*, float*, int* ready, float*, int* count, int16_t) {
    ++g_Converts;
    *ready = 0;
    if (count) *count = 0;
    std::this_thread::yield();
    return 0;
}
int NoPacket() {
    return 0;
}
int Counters(int* out) {
    return out[0] = out[1] = 0, 0;
}
int EndThread() {
    return g_LogAtWorkerEnd = FileSize(g_LogPath), 0;
}
int StartCollector() {
    return g_Collecting = 1, 1;
}
int EndCollector(int) {
    return g_Collecting = 0, 0;
}
int CollectorStatus(int*, int*) {
    return g_Collecting.load();
}

// Every message answered with its first button, nothing chosen in a file or value prompt.
class AnswerEverything : public plat::PromptProvider {
  public:
    AnswerEverything() : previous_(plat::SetPromptProvider(this)) {}
    ~AnswerEverything() override { plat::SetPromptProvider(previous_); }
    int MessageBox(const std::string&, const std::string&, plat::UINT type) override {
        const plat::UINT buttons = type & plat::MB_TYPEMASK;
        return buttons == plat::MB_YESNO || buttons == plat::MB_YESNOCANCEL ? plat::IDYES : plat::IDOK;
    }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }

  private:
    plat::PromptProvider* previous_;
};

class BusyDevice : public CalibratedProgram {
  protected:
    void Started() override {
        DriverTable& t = Driver(0);
        t.VRN_Convert = NeverReady;
        t.VRN_USB2_SkipPacket = NoPacket;
        t.VRN_USB2_GetCounters = Counters;
        t.VRN_USB2_EndThread = EndThread;
        t.VRN_StartKineticSampling = StartCollector;
        t.VRN_EndKineticSampling = EndCollector;
        t.VRN_GetKineticStatus = CollectorStatus;
        g_Collecting = 0;
        g_Converts = 0;
        g_LogPath = home / "fakedriver.log";
        g_LogAtWorkerEnd = -1;
    }
    // The commands the last walk found enabled: the graph's scales, the windows, leaving.
    int enabledWalked = 0;
    CInstrumentProcedures& Procs() { return dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()); }

    // The lines of device 0 the stand-in driver logged from `from` up to `to` (bytes; -1 for the end).
    std::vector<std::string> DeviceCalls(size_t from, long to = -1) const {
        std::ifstream log(g_LogPath, std::ios::binary);
        log.seekg(static_cast<std::streamoff>(from));
        std::vector<std::string> calls;
        for (std::string line; (to < 0 || log.tellg() < to) && std::getline(log, line);)
            if (line.rfind("D0 ", 0) == 0) calls.push_back(line);
        return calls;
    }
    size_t LogSize() const { return static_cast<size_t>(FileSize(g_LogPath)); }

    void StartTimingTest() {
        NextDialog<CValueDlg> samples([](CValueDlg& d) {
            d.Edit()->setText("1000");
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TEST_FAST_LOOP));
        // Bounded so a timing test that never started fails here instead of hanging the run.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (g_Converts < 5 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        ASSERT_GE(g_Converts, 5) << "the timing test never read the device";
    }
    void StartKineticSample() {
        Procs().m_Kinetic[0] = 1;
        ASSERT_TRUE(frame->QueryCommandUI(ID_START_KINETIC_SAMPLE).enabled);
        ASSERT_TRUE(frame->SendCommand(ID_START_KINETIC_SAMPLE));
        ASSERT_EQ(g_Collecting, 1);
    }

    // Sends every command the running program registers, as a menu pick, a stale accelerator or a posted
    // command would, and names each one that reached device 0's driver.
    std::string WalkEveryCommand(const std::set<plat::UINT>& leaving) {
        std::set<plat::UINT> ids;
        for (const ui::CCmdTarget* target :
             {static_cast<const ui::CCmdTarget*>(frame), static_cast<const ui::CCmdTarget*>(app.get()),
              static_cast<const ui::CCmdTarget*>(view->GetDocument()),
              static_cast<const ui::CCmdTarget*>(view),
              static_cast<const ui::CCmdTarget*>(view->GetParentFrame())})
            for (plat::UINT id : target->CommandIds()) ids.insert(id);
        EXPECT_GT(ids.size(), 150u);
        AnswerEverything answers;
        // A dialog that comes up is taken with OK, so what follows OK runs too.
        QTimer accept;
        QObject::connect(&accept, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
        });
        accept.start(1);
        std::ostringstream reached;
        // Every menu opened, as a user looks before a pick: the update handlers run (or not) here.
        size_t before = LogSize();
        for (QMenu* menu : frame->findChildren<QMenu*>()) emit menu->aboutToShow();
        for (const std::string& call : DeviceCalls(before)) reached << "\n  menus shown: " << call;
        for (plat::UINT id : ids) {
            if (leaving.count(id)) continue;
            before = LogSize();
            const bool enabled = frame->QueryCommandUI(id).enabled;
            if (enabled) ++enabledWalked;
            frame->SendCommand(id);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            for (const std::string& call : DeviceCalls(before))
                reached << "\n  " << id << (enabled ? " (enabled): " : " (disabled): ") << call;
        }
        return reached.str();
    }
};

// The commands that end the program, the configuration or the kinetic sample take the workers down first;
// they are tried on their own below.
const std::set<plat::UINT> kLeaving = {ui::ID_APP_EXIT, ID_FILE_OPEN_CONFIGURATION,
                                       ID_FILE_CLOSE_CONFIGURATION, ID_ABORT_KINETIC_SAMPLE};

TEST_F(BusyDevice, NoCommandReachesTheDeviceTheTimingTestReads) {
    EXPECT_TRUE(frame->QueryCommandUI(ID_REVERT).enabled);
    StartTimingTest();
    ASSERT_TRUE(view->GetDocument()->TimingTest().Running());
    EXPECT_FALSE(frame->QueryCommandUI(ID_REVERT).enabled);
    EXPECT_FALSE(frame->QueryCommandUI(ID_SHOW_TIMING_RESULTS).enabled) << "its counters are the worker's";
    EXPECT_TRUE(frame->QueryCommandUI(ID_ZOOM_FIT_XY).enabled) << "the graph's own scales stay";

    // The dialog bar's edits and boxes too: a value typed before is not applied behind the worker's back.
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->TimeEdit()->isEnabled());
    const size_t before = LogSize();
    bar->TimeEdit()->setText("0.5");
    bar->OnEnter();
    bar->OnReadSingle();
    EXPECT_EQ(DeviceCalls(before), std::vector<std::string>{});

    // Abort Scan ends the timing test; it is walked with the kinetic sample, where it leaves the board alone.
    std::set<plat::UINT> leaving = kLeaving;
    leaving.insert(ID_ABORT_SCAN);
    EXPECT_EQ(WalkEveryCommand(leaving), "");
    EXPECT_GT(enabledWalked, 10);
    EXPECT_TRUE(view->GetDocument()->TimingTest().Running()) << "nothing stopped the worker";

    // Exit asks, as during every procedure; Yes stops and joins the worker before its first call of the device,
    // and the program closes once it has ended.
    const size_t beforeExit = LogSize();
    {
        AnswerEverything answers;
        ASSERT_TRUE(frame->SendCommand(ui::ID_APP_EXIT));
        for (int i = 0; i < 200 && DeviceCalls(beforeExit).empty(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_GE(g_LogAtWorkerEnd, 0) << "the worker was not ended";
    EXPECT_EQ(DeviceCalls(beforeExit, g_LogAtWorkerEnd), std::vector<std::string>{});
    EXPECT_NE(DeviceCalls(beforeExit), std::vector<std::string>{}) << "the close's own calls come after it";
}

// Device 0 a card on the NT platform, served by the board driver library: the one kind of device with
// kinetic sampling.
class KineticBoard : public BusyDevice {
  protected:
    void PrepareHome() override {
        PrepareDeviceRegistry(1, 0, {PreparedDevice{kInterfaceDio24}});
        InstallDriverCopy(FAKE_DRIVER_BOARD, 0, "libVrn32nt.so");
        // The board driver library's frame event, which the real one makes when it attaches.
        frameEvent_ = plat::CreateEvent(nullptr, 0, 0, "VRNdevice0event");
    }
    void TearDown() override {
        BusyDevice::TearDown();
        if (frameEvent_) plat::CloseHandle(frameEvent_);
    }

  private:
    plat::HANDLE frameEvent_ = 0;
};

TEST_F(KineticBoard, NoCommandReachesTheBoardWhileItsKineticSampleRuns) {
    StartKineticSample();
    EXPECT_FALSE(frame->QueryCommandUI(ID_INTEGRATION_TIME).enabled);
    EXPECT_FALSE(frame->QueryCommandUI(ID_START_KINETIC_SAMPLE).enabled);
    EXPECT_FALSE(FindDialogBar(*frame)->AveragesEdit()->isEnabled());
    EXPECT_EQ(WalkEveryCommand(kLeaving), "");
    EXPECT_GT(enabledWalked, 10);
    EXPECT_EQ(g_Collecting, 1) << "nothing ended the sample";

    // Abort Kinetic Sample ends it, and the device is the user's again.
    EXPECT_TRUE(frame->QueryCommandUI(ID_ABORT_KINETIC_SAMPLE).enabled);
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_KINETIC_SAMPLE));
    EXPECT_EQ(g_Collecting, 0);
    EXPECT_TRUE(frame->QueryCommandUI(ID_INTEGRATION_TIME).enabled);
    EXPECT_TRUE(FindDialogBar(*frame)->AveragesEdit()->isEnabled());
}

// A collector that ends by itself (its time window is over) gives the device back: the frame asks the board
// while the sample runs.
TEST_F(KineticBoard, AKineticSampleThatEndsByItselfGivesTheDeviceBack) {
    StartKineticSample();
    ASSERT_FALSE(frame->QueryCommandUI(ID_REVERT).enabled);
    g_Collecting = 0;
    for (int i = 0; i < 200 && !FindDialogBar(*frame)->TimeEdit()->isEnabled(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(FindDialogBar(*frame)->TimeEdit()->isEnabled());
    EXPECT_TRUE(frame->QueryCommandUI(ID_REVERT).enabled);
}

}  // namespace
