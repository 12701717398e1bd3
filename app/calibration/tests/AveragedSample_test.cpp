// An averaged sample of the stopped simulated unit, taken the way the test procedures take one: it completes
// for 4 and for 64 averages and holds the average of that many frames.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include "ProcedureSampling.h"

namespace {

using AveragedSampleRun = InstrumentProcedureRun;

TEST_F(AveragedSampleRun, CompletesOnAStoppedUnit) {
    Start("Noise=0\r\n");
    for (int16_t averages : {int16_t{4}, int16_t{64}}) {
        SCOPED_TRACE(averages);
        frame->OnAbortScan();
        Driver().VRN_SetupAveraging(averages);
        view->ViewDevice(0)->AvgSamples = averages;
        Driver().VRN_Retrigger();
        EXPECT_EQ(frame->SampleSignalLevel(false), 1) << view->ViewDevice(0)->StatusText;
    }
}

}  // namespace
#endif
