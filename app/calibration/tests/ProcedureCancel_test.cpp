// Cancel in the middle of each instrument test procedure, through its menu command on the simulated unit: the
// run ends, the unit gets back its integration time, its averaging and its shutter, and no half-written file
// (a temporary name that was never renamed) is left anywhere below the data root.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <filesystem>
#include <mutex>
#include <ostream>

#include "CalibrationMenu.h"
#include "DeviceSettingsCommands.h"
#include "Resource.h"
#include "PeakVerifyDlg.h"
#include "ProgressDlg.h"
#include "plat/Paths.h"
#include "sim/Board.h"
#include "sim/Unit.h"

namespace {

struct CancelCase {
    const char* name;
    plat::UINT command;
    const char* units;   // simulator settings beside the seed
    const char* status;  // the progress text Cancel is pressed under
    int sightings;       // how often that text is seen first
    int averages;        // the unit's averaging before the run
    bool nearInfrared = false;  // on a unit reaching the linearity check's 1200 and 1600 nm
};

// The procedures that sample at averaging 1 start from 4, so that the count must come back. HgAr autosampling
// and the repeatability test keep the unit's averaging, and a stopped unit completes no averaged sample (see
// the report), so they start from 1.
const CancelCase kCases[] = {
    {"linearity check, third level sample", ID_LINEARITY_CHECK, "", "Sampling Level...", 3, 4, true},
    {"USP series, inside its linearity check", ID_USP1119_TESTS, "", "Sampling Level...", 12, 4, true},
    {"dark noise test, light samples", ID_DARK_NOISE_TEST, "", "Taking Sample 10", 1, 4},
    {"10 to 1 test, adjusting the light", ID_TEN_TO_ONE_TEST, "Noise=0\r\n",
     "Signal must be within 59500 - 60500 counts", 1, 4},
    {"HgAr autosampling, third round", ID_HGAR_AUTOSAMPLING, "WavelengthC0=200\r\nWavelengthC1=0.44\r\n",
     "IntTime=", 3, 1},
    {"repeatability test, second sample", ID_REPEATABILITY_TEST, "", "Sampling Level...", 2, 1},
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr int kGiveUpTicks = 100000;

class ProcedureCancel : public InstrumentProcedureRun, public ::testing::WithParamInterface<CancelCase> {
  protected:
    int Averages() const { return Driver().VRN_GetAvgSamples(); }
    bool LampBit() {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        std::lock_guard lock(unit->Mutex());
        return (unit->board().ControlB() & sim::kBLamp) != 0;
    }
    std::vector<std::string> HalfWrittenFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

TEST_P(ProcedureCancel, EndsTheRunAndRestoresTheUnit) {
    const CancelCase& c = GetParam();
    if (c.nearInfrared)
        StartNearInfrared(c.units);
    else
        Start(c.units);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    // Settings the procedures change, set as the dialog bar sets them.
    SetAveraging(*view, c.averages);
    frame->SetShutter(0);
    const float time = IntTime();
    const int averages = Averages();
    const bool lamp = LampBit();
    ASSERT_EQ(averages, c.averages);
    ASSERT_FALSE(lamp);

    // "Are you sure you want to Cancel?" and every other question: Yes.
    prompts.AnswerAllMessages(plat::IDYES);
    int seen = 0, ticks = 0;
    bool pressed = false, gaveUp = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* report = dynamic_cast<CPeakVerifyDlg*>(QApplication::activeModalWidget())) report->OnOK();
        // A run that never shows the text must still end, and fail below rather than hang.
        gaveUp = gaveUp || (!pressed && ++ticks > kGiveUpTicks);
        if (gaveUp && tests->m_Repeatability.m_Running) frame->SendCommand(ID_REPEATABILITY_TEST);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<CProgressDlg*>(w);
            if (!progress || !progress->WindowExists()) continue;
            if (gaveUp) {
                progress->OnCancel();
                continue;
            }
            if (pressed || progress->Status().find(c.status) == std::string::npos || ++seen < c.sightings)
                continue;
            pressed = true;
            progress->OnCancel();
        }
    });
    presser.start(0);
    ASSERT_TRUE(frame->SendCommand(c.command));
    ASSERT_TRUE(pressed && !gaveUp) << c.name << ": \"" << c.status << "\" seen " << seen << " times";
    EXPECT_FLOAT_EQ(IntTime(), time) << c.name;
    EXPECT_EQ(Averages(), averages) << c.name;
    EXPECT_EQ(LampBit(), lamp) << c.name;
    EXPECT_EQ(frame->ShutterState(), 0) << c.name;
    EXPECT_EQ(HalfWrittenFiles(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(tests->m_Repeatability.m_Running, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryProcedure, ProcedureCancel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                             return std::to_string(info.index);
                         });

}  // namespace
#endif
