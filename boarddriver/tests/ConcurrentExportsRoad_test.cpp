/*
 * Drives a loaded driver copy from several threads at once and checks each answer. Rows() pairs a
 * comma-separated list of export names with a lambda that calls them and checks the results. One
 * test runs the lambdas in order on a second thread while a third polls and its own thread
 * converts; another reads only the names and compares them with the calls found in the program's
 * sources. The last two tests put in a prompt provider of their own that waits inside the
 * question, and compare the newest frame's time stamp before and after the wait. Running the
 * lambdas needs a copy that BringUp has started; reading the names needs only the loaded library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardCopy.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "ColorRendering.h"
#include "vrn32/PeakRecord.h"

// Every export the program calls while it scans, called from a thread of the program's while the acquisition
// thread takes frames and the scan timer's thread collects spectra: each answers as it does on a quiet copy,
// and a ThreadSanitizer build finds nothing the two threads touch without the device lock. The setup load
// (VRN_Init), the kinetic set-up and the buffered reads are among them.
namespace vrn32nt::testing {
namespace {

using FileTimes = std::vector<plat::FILETIME>;
using AutoCalSettingsFn = void (*)(int*, float*, float*, int*, int*);
using AutoCalResultsFn = void (*)(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*);

// One NaN or infinity makes the whole list fail, and an empty list passes. Callers set their
// variables to NAN first, so an output the driver never wrote is caught here as well.
bool Finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Adds only the table of calls; the loaded copy, its axis in x_ and its point count in points_
// come from BoardCopy. The lambdas hold this and read those members when they run, so the fixture
// must outlive them and nothing may rewrite the members while another thread is working through
// the rows.
class ConcurrentExports : public BoardCopy {
  protected:
    // The name does two jobs: it labels a failure through SCOPED_TRACE, and
    // RowsNameEveryExportTheProgramCalls splits it into export names. It therefore has to stay a
    // list separated by commas, with the export as the first word of each part.
    struct Row {
        const char* name;
        std::function<void()> callAndCheck;
    };

    // The rows, in the order a user's session might call them; a row that changes a setting puts it back.
    std::vector<Row> Rows() {
        // Copied when the table is built, not when a row runs. Rows that capture it need Rows() to
        // be called after BringUp, while rows that use points_ read the member at the time of the
        // call.
        const int points = points_;
        return {
            {"VRN_Init",
             [this] {
                 // The output arrays in these rows have room for kArrayElements values, whatever
                 // number of points the axis then has. The load must give the same count and the
                 // same first x as the bring-up did, because the later rows go on comparing with
                 // them.
                 std::vector<float> x(vrn32::kArrayElements);
                 int n = 0;
                 EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &n, 0, kBoardAddress), 0);
                 EXPECT_EQ(n, points_);
                 EXPECT_EQ(x[0], x_[0]);
             }},
            {"VRN_ConvertEx",
             [this, points] {
                 // The words array has 4 elements and the last argument is 4, so the two must
                 // change together. Whether a new spectrum is waiting depends on the timing and on
                 // the scan loop, which collects as well, so 0 is as good an answer as 1. The
                 // point count is checked only when a spectrum was delivered.
                 std::vector<float> x(vrn32::kArrayElements), y(vrn32::kArrayElements);
                 std::vector<int> words(4, -1);
                 char status[64] = "";
                 float temperature = 0, cycle = 0;
                 int ready = -1, n = 0;
                 const int got = Get<int (*)(float*, float*, char*, float*, int*, float*, int*, int, int*, int)>(
                     "VRN_ConvertEx")(y.data(), &temperature, status, &cycle, &ready, x.data(), &n, 0, words.data(),
                                      4);
                 EXPECT_TRUE(got == 0 || got == 1);
                 EXPECT_GT(cycle, 0.0f);
                 EXPECT_NE(status[0], '\0');
                 if (got == 1) {
                     EXPECT_EQ(n, points);
                 }
             }},
            {"VRN_UpdateData",
             [this, points] {
                 std::vector<float> x(vrn32::kArrayElements), y(vrn32::kArrayElements);
                 float temperature = 0;
                 int n = 0;
                 const int got =
                     Get<int (*)(float*, float*, float*, int*)>("VRN_UpdateData")(x.data(), y.data(), &temperature, &n);
                 EXPECT_TRUE(got == 0 || got == 1);
                 if (got == 1) {
                     EXPECT_EQ(n, points);
                 }
             }},
            {"VRN_GetIntegrateTime, VRN_ChangeIntTime, VRN_ResetIntTime",
             [this] {
                 // The first check expects the 0.1 of the setup that the VRN_Init row has just
                 // loaded. The time then goes from 0.1 to 0.05 and back, read again after each
                 // change, so the rows that follow start from the same exposure.
                 float time = 0, cycle = 0;
                 Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &cycle);
                 EXPECT_NEAR(time, 0.1f, 0.001f);
                 EXPECT_GT(cycle, 0.0f);
                 float shorter = 0.05f;
                 Get<void (*)(float*, float*)>("VRN_ChangeIntTime")(&shorter, &cycle);
                 Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &cycle);
                 EXPECT_NEAR(time, 0.05f, 0.001f);
                 float back = 0.1f;
                 Get<void (*)(float*, float*)>("VRN_ResetIntTime")(&back, &cycle);
                 Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &cycle);
                 EXPECT_NEAR(time, 0.1f, 0.001f);
             }},
            {"VRN_SetupAveraging, VRN_GetAvgSamples, VRN_GetAvgN, VRN_ResetAverage",
             [this] {
                 // The running count moves with the frames the thread takes, so it can only be
                 // held to a range: at least 1, and at most one above the 3 samples just set.
                 // Averaging goes back to 1 at the end, so later spectra do not depend on several
                 // frames.
                 Get<void (*)(int16_t)>("VRN_SetupAveraging")(3);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetAvgSamples")(), 3);
                 const int n = Get<int (*)()>("VRN_GetAvgN")();
                 EXPECT_GE(n, 1);
                 EXPECT_LE(n, 4);
                 Get<void (*)()>("VRN_ResetAverage")();
                 Get<void (*)(int16_t)>("VRN_SetupAveraging")(1);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetAvgSamples")(), 1);
             }},
            {"VRN_Read8bitMuxADC, VRN_ReadMuxAll",
             [this] {
                 // All four outputs start as NAN and are set to it again before the second call;
                 // otherwise the values of the first call would pass for those of the second. The
                 // fifth output, v, is not checked.
                 float a = NAN, b = NAN, c = NAN, d = NAN, v = 0;
                 Get<void (*)(float*, float*, float*, float*)>("VRN_Read8bitMuxADC")(&a, &b, &c, &d);
                 EXPECT_TRUE(Finite({a, b, c, d}));
                 a = b = c = d = NAN;
                 Get<void (*)(float*, float*, float*, float*, float*, int)>("VRN_ReadMuxAll")(&a, &b, &c, &d, &v, 0);
                 EXPECT_TRUE(Finite({a, b, c, d}));
             }},
            {"VRN_GetBufferedSpectraAbsolute",
             [this, points] {
                 // The room for values is given in floats, not in spectra: 64 stamps go with 64 *
                 // points values. The two sizes belong together, since each frame returned takes
                 // one stamp and one whole spectrum.
                 plat::FILETIME since{};
                 FileTimes stamps(64);
                 std::vector<float> values(size_t(64) * points, NAN);
                 int n = 0, newest = -1;
                 const int frames = Get<int (*)(plat::FILETIME*, int, plat::FILETIME*, int, float*, int*, int*)>(
                     "VRN_GetBufferedSpectraAbsolute")(&since, 64, stamps.data(), static_cast<int>(values.size()),
                                                       values.data(), &n, &newest);
                 EXPECT_GE(frames, 0);
                 EXPECT_LE(frames, 64);
                 if (frames > 0) {
                     EXPECT_EQ(n, points);
                     EXPECT_GE(newest, 0);
                     // Each reported frame must be filled to its last point. With 3 frames of 1000
                     // points the first 3000 values are searched, and a single NAN left from the
                     // preset means a frame was counted but not copied in full. Beyond that the
                     // buffer may still hold NAN, so the search stops there.
                     EXPECT_EQ(std::count_if(values.begin(), values.begin() + ptrdiff_t(frames) * points,
                                             [](float v) { return std::isnan(v); }),
                               0);
                 }
             }},
            {"VRN_BufferFifoData, VRN_GetBufferedSpectra, VRN_GetBufferedSpectraEx",
             [this, points] {
                 EXPECT_EQ(Get<int (*)(int)>("VRN_BufferFifoData")(1), 1);
                 // Neither read is told how large this buffer is, so it must hold the most they
                 // may return. The checks below allow 512 spectra, and there is room for 513. The
                 // size_t cast makes the product be worked out in the wide type.
                 std::vector<float> out(size_t(513) * points, NAN);
                 std::vector<int> words(256, -1);
                 const int a = Get<int (*)(float*)>("VRN_GetBufferedSpectra")(out.data());
                 const int b = Get<int (*)(float*, int*, int)>("VRN_GetBufferedSpectraEx")(out.data(), words.data(), 256);
                 for (const int frames : {a, b}) {
                     EXPECT_GE(frames, 0);
                     EXPECT_LE(frames, 512);
                 }
                 EXPECT_EQ(std::count_if(out.begin(), out.begin() + ptrdiff_t(b) * points,
                                         [](float v) { return std::isnan(v); }),
                           0);
                 // Buffering must be off again before the row ends: the VRN_GetMiscFlags row
                 // further down expects its third flag to read 0.
                 EXPECT_EQ(Get<int (*)(int)>("VRN_BufferFifoData")(0), 0);
             }},
            {"VRN_GetTimeStamp, VRN_Get64BitTimeStamp, VRN_GetTrigger, VRN_GetTriggerInput",
             [this] {
                 std::vector<int> words(8, -1);
                 FileTimes stamps(8);
                 // Each of these three calls must answer with the number of entries it was asked
                 // for, here 8, so the vectors above must be at least that long.
                 EXPECT_EQ(Get<int (*)(int*, int)>("VRN_GetTimeStamp")(words.data(), 8), 8);
                 EXPECT_EQ(Get<int (*)(plat::FILETIME*, int)>("VRN_Get64BitTimeStamp")(stamps.data(), 8), 8);
                 EXPECT_EQ(Get<int (*)(int*, int)>("VRN_GetTrigger")(words.data(), 8), 8);
                 const int input = Get<int (*)()>("VRN_GetTriggerInput")();
                 EXPECT_TRUE(input == 0 || input == 1);
             }},
            {"VRN_InitLogTime, VRN_ChangeReadMode, VRN_SelectHalfFullFlag",
             [this] {
                 Get<void (*)()>("VRN_InitLogTime")();
                 Get<void (*)(int)>("VRN_ChangeReadMode")(1);
                 Get<void (*)(int)>("VRN_SelectHalfFullFlag")(0);
             }},
            {"VRN_GetDriverStatus, VRN_InquaryDriverHardware, VRN_GetHWInfo",
             [this] {
                 int running = -1;
                 EXPECT_EQ(Get<int (*)(int*)>("VRN_GetDriverStatus")(&running), 1);
                 EXPECT_EQ(Get<int (*)()>("VRN_InquaryDriverHardware")(), 1);
                 int a = 0, b = 0, c = 0, d = 0, e = 0;
                 Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetHWInfo")(&a, &b, &c, &d, &e);
             }},
            {"VRN_ChangeTriggerMode, VRN_GetTriggerMode, VRN_SetupBurstMode, VRN_Retrigger, VRN_FreeRunningManual",
             [this] {
                 using ModeFn = void (*)(int16_t*);
                 // Three modes are read back in turn: 1 as set, 8 after the burst set-up, which
                 // takes no mode argument, and 2 as set at the end. VRN_Retrigger may answer 0 or
                 // 1, as its result depends on what the board is doing at that moment. Ending on 2
                 // takes the copy out of burst mode before the next rows.
                 int16_t mode = 1, read = -1;
                 Get<ModeFn>("VRN_ChangeTriggerMode")(&mode);
                 Get<ModeFn>("VRN_GetTriggerMode")(&read);
                 EXPECT_EQ(read, 1);
                 Get<void (*)()>("VRN_SetupBurstMode")();
                 Get<ModeFn>("VRN_GetTriggerMode")(&read);
                 EXPECT_EQ(read, 8);
                 const int retriggered = Get<int (*)()>("VRN_Retrigger")();
                 EXPECT_TRUE(retriggered == 0 || retriggered == 1);
                 mode = 2;
                 Get<ModeFn>("VRN_ChangeTriggerMode")(&mode);
                 Get<ModeFn>("VRN_GetTriggerMode")(&read);
                 EXPECT_EQ(read, 2);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_FreeRunningManual")(0), 0);
             }},
            {"VRN_ShowMessages, VRN_Acqbg, VRN_Acqref, VRN_Rereference, VRN_GetRefBgStatus",
             [this] {
                 EXPECT_EQ(Get<int (*)(int16_t)>("VRN_ShowMessages")(0), 0);
                 Get<void (*)()>("VRN_Acqbg")();
                 Get<void (*)()>("VRN_Acqref")();
                 Get<void (*)()>("VRN_Rereference")();
                 // The requests have only just been made, and it takes further frames to complete
                 // them. Both done words may thus be 0 or 1; their preset of -1 shows whether they
                 // were written at all.
                 int refMean = 0, refDrift = 0, bgMean = 0, bgDrift = 0;
                 int16_t refDone = -1, bgDone = -1;
                 Get<void (*)(int*, int*, int16_t*, int*, int*, int16_t*)>("VRN_GetRefBgStatus")(
                     &refMean, &refDrift, &refDone, &bgMean, &bgDrift, &bgDone);
                 EXPECT_TRUE(refDone == 0 || refDone == 1);
                 EXPECT_TRUE(bgDone == 0 || bgDone == 1);
             }},
            {"VRN_SetShowoffFlag, VRN_ChangeOffset",
             [this] {
                 // The offset handed to VRN_ChangeOffset is the one just read, so the setter runs
                 // beside the thread without moving the baseline. The preset of -1 fails the check
                 // if no value comes back.
                 float counts = -1;
                 EXPECT_EQ(Get<int16_t (*)(int, float*)>("VRN_SetShowoffFlag")(0, &counts), 0);
                 EXPECT_GT(counts, 0.0f);
                 Get<void (*)(float*)>("VRN_ChangeOffset")(&counts);
             }},
            {"VRN_GetCCDTempCommand, VRN_SetCCDTemp, VRN_GetCCDTempRange",
             [this] {
                 // The set point and enable word are read, written back unchanged and read again.
                 // This exercises the setter while leaving the cooling as it was for the rows that
                 // follow.
                 float setPoint = 0, low = 0, high = 0;
                 int enable = -1;
                 Get<void (*)(float*, int*)>("VRN_GetCCDTempCommand")(&setPoint, &enable);
                 Get<void (*)(float*, int)>("VRN_SetCCDTemp")(&setPoint, enable);
                 int after = -1;
                 Get<void (*)(float*, int*)>("VRN_GetCCDTempCommand")(&setPoint, &after);
                 EXPECT_EQ(after, enable);
                 Get<void (*)(float*, float*)>("VRN_GetCCDTempRange")(&low, &high);
                 EXPECT_LE(low, high);
             }},
            {"VRN_ChangeGain, VRN_OpticSwitch, VRN_OpticSwitch2, VRN_LampON, VRN_LampOFF",
             [this] {
                 EXPECT_EQ(Get<int (*)(int)>("VRN_ChangeGain")(1), 1);
                 // Each switch is moved and then moved back, 1 then 0 for the second optic switch
                 // and off then on for the lamp, so the last call of each pair decides the state
                 // the later rows see.
                 Get<void (*)(int)>("VRN_OpticSwitch2")(1);
                 Get<void (*)(int)>("VRN_OpticSwitch2")(0);
                 Get<void (*)()>("VRN_LampOFF")();
                 Get<void (*)()>("VRN_LampON")();
                 Get<void (*)(int)>("VRN_OpticSwitch")(1);
             }},
            {"VRN_ChangeDetectorMuxSettings, VRN_GetDetectorMuxDecode, VRN_GetMiscFlags",
             [this] {
                 float values[8] = {};
                 int decode = -1;
                 // The decode value must be read first, since it is the argument of the setter on
                 // the next line. Its preset of -1 would fail the check below if the getter left
                 // it alone.
                 Get<void (*)(float*, int*)>("VRN_GetDetectorMuxDecode")(values, &decode);
                 Get<void (*)(int)>("VRN_ChangeDetectorMuxSettings")(decode);
                 EXPECT_GE(decode, 0);
                 int a = -1, b = -1, c = -1, d = -1, e = -1, f = -1, g = -1, h = -1;
                 Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags")(&a, &b, &c, &d, &e,
                                                                                                 &f, &g, &h);
                 EXPECT_EQ(c, 0);  // no FIFO buffering any more
             }},
            {"VRN_AutoConfigure, VRN_AutoDacBaseline",
             [this] {
                 EXPECT_EQ(Get<int (*)(int)>("VRN_AutoConfigure")(0), 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_AutoDacBaseline")(0), 0);
             }},
            {"VRN_ReadData, VRN_GetNumPtsLive",
             [this, points] {
                 std::vector<float> x(vrn32::kArrayElements), y(vrn32::kArrayElements);
                 int n = 0, live = 0;
                 Get<void (*)(float*, float*, int*)>("VRN_ReadData")(y.data(), x.data(), &n);
                 EXPECT_EQ(n, points);
                 Get<void (*)(int*)>("VRN_GetNumPtsLive")(&live);
                 EXPECT_GT(live, 0);
             }},
            {"VRN_GetCompensation, VRN_ChangeCompensation, VRN_OnStoreCopylive",
             [this] {
                 using CompensationFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);
                 // The settings are written back just as they were read, file names included, so
                 // the modes stay the same for the later rows.
                 // CompensationAsksForItsFileWithTheThreadHeldOff covers a change that needs a
                 // file the copy cannot find.
                 float degK = 0, multiplier = 0;
                 int16_t cal = -1, bgnd = -1, ref = -1;
                 char refFile[256] = "", binRefFile[256] = "";
                 Get<CompensationFn>("VRN_GetCompensation")(&degK, &multiplier, &cal, &bgnd, &ref, refFile, binRefFile);
                 EXPECT_GT(degK, 0.0f);
                 Get<CompensationFn>("VRN_ChangeCompensation")(&degK, &multiplier, &cal, &bgnd, &ref, refFile,
                                                               binRefFile);
                 Get<void (*)(int, int)>("VRN_OnStoreCopylive")(0, 0);
             }},
            {"VRN_OnCalcSavGolay, VRN_GetSavGolay, VRN_CalcSavGolayEx",
             [this] {
                 // The filter's kind, size and enable word are read first and then used for both
                 // calls below, so the live filter is set to what it already was.
                 // VRN_CalcSavGolayEx works on the caller's own 64 values and needs two buffers of
                 // that length.
                 int kind = -1, n = -1, enable = -1;
                 Get<void (*)(int*, int*, int*)>("VRN_GetSavGolay")(&kind, &n, &enable);
                 EXPECT_EQ(Get<int (*)(int, int, int)>("VRN_OnCalcSavGolay")(kind, n, enable), 1);
                 std::vector<float> in(64, 1.0f), out(64, 0.0f);
                 EXPECT_EQ(Get<int (*)(int, int, float*, float*, int, float)>("VRN_CalcSavGolayEx")(
                               kind, n, in.data(), out.data(), 64, 1.0f),
                           1);
             }},
            {"VRN_SetupPeakData, VRN_ComputePeakData, VRN_GetPeakData, VRN_SetupCentroid",
             [this] {
                 EXPECT_EQ(Get<int (*)(int, float, float, float, float, int)>("VRN_SetupPeakData")(0, 500.0f, 50.0f,
                                                                                                  10.0f, 1.0f, 1),
                           0);
                 vrn32::PeakTable table{};
                 Get<void (*)(void*, float*, float*, float, int)>("VRN_ComputePeakData")(&table, nullptr, nullptr,
                                                                                       0.0f, 0);
                 // Room for one leading float and then kMaxPeaks whole records, counted in floats
                 // because the export takes a float pointer. If a record took 40 bytes and there
                 // were 10 peaks, this would give 1 + 400 / 4 = 101 elements. The call is given no
                 // size, so the buffer must hold the largest table it can return.
                 std::vector<float> records(1 + sizeof(vrn32::PeakRecord) * vrn32::kMaxPeaks / sizeof(float));
                 const int peaks = Get<int (*)(float*)>("VRN_GetPeakData")(records.data());
                 EXPECT_GE(peaks, 0);
                 EXPECT_LE(peaks, vrn32::kMaxPeaks);
                 float ratio = 0;
                 int pixels = 0, interpolate = 0;
                 EXPECT_EQ(Get<int (*)(int, float*, int*, int*)>("VRN_SetupCentroid")(1, &ratio, &pixels, &interpolate),
                           1);
                 EXPECT_GT(ratio, 0.0f);
             }},
            {"VRN_SetupColorimetryEx, VRN_GetColorimetry, VRN_GetColorimetryEx",
             [this] {
                 // The first argument of the set-up switches colour on and the eighth switches
                 // colour rendering on; the two flags read back below must both be 1. The live
                 // frames may write the record meanwhile, so its values are not compared, only the
                 // flags.
                 float l = 0, a = 0, b = 0;
                 Get<void (*)(int16_t, int16_t, float*, float*, float*, int, float, int16_t, int16_t, float, float*,
                              int, int, int)>("VRN_SetupColorimetryEx")(1, 0, &l, &a, &b, 4, 6500.0f, 1, 4, 6500.0f,
                                                                         nullptr, 0, 0, 0);
                 std::vector<double> record(64, 0.0);
                 Get<void (*)(double*)>("VRN_GetColorimetry")(record.data());
                 int16_t colorOn = -1, observer = -1, criOn = -1, criIll = -1;
                 float criK = 0;
                 std::vector<float> rendering(vrn32::kRenderingValues, 0.0f);
                 Get<void (*)(double*, int16_t*, int16_t*, int16_t*, int16_t*, float*, float*)>("VRN_GetColorimetryEx")(
                     record.data(), &colorOn, &observer, &criOn, &criIll, &criK, rendering.data());
                 EXPECT_EQ(colorOn, 1);
                 EXPECT_EQ(criOn, 1);
                 // The same call with the first and eighth arguments 0 switches both calculations
                 // off again, so the thread does not go on computing colour through the remaining
                 // rows.
                 Get<void (*)(int16_t, int16_t, float*, float*, float*, int, float, int16_t, int16_t, float, float*,
                              int, int, int)>("VRN_SetupColorimetryEx")(0, 0, &l, &a, &b, 4, 6500.0f, 0, 4, 6500.0f,
                                                                         nullptr, 0, 0, 0);
             }},
            {"VRN_ChangeXunits, VRN_GetXunits",
             [this] {
                 // Units and base are read and then set to the same values, so the axis that the
                 // other threads are reading keeps its meaning.
                 int units = -1;
                 float base = -1;
                 Get<void (*)(int*, float*)>("VRN_GetXunits")(&units, &base);
                 Get<void (*)(int, float)>("VRN_ChangeXunits")(units, base);
                 int after = -1;
                 Get<void (*)(int*, float*)>("VRN_GetXunits")(&after, &base);
                 EXPECT_EQ(after, units);
             }},
            {"VRN_LinearizeLive, VRN_GetLinearizeLive",
             [this] {
                 using LinearizeFn = void (*)(int16_t, float*, float*, float*, int);
                 // The grid runs between two points of the unit's own axis, so that axis must
                 // reach index 1000. Dividing by 199 gives 200 points with both ends counted: from
                 // 400 to 599 the step is 1 and the stop comes out at 599 again.
                 float start = x_[100], step = (x_[1000] - x_[100]) / 199.0f;
                 float stop = start + 199.0f * step;
                 Get<LinearizeFn>("VRN_LinearizeLive")(0, &step, &stop, &start, 0);
                 char status[2] = {};
                 float incr = 0, xstop = 0, xinit = 0;
                 int grid = 0;
                 Get<void (*)(char*, float*, float*, float*, int*)>("VRN_GetLinearizeLive")(status, &incr, &xstop,
                                                                                           &xinit, &grid);
                 // The grid should have about 200 points; the wide limits leave room for rounding
                 // while still telling it from the unit's own axis, which is far longer.
                 EXPECT_GT(grid, 150);
                 EXPECT_LT(grid, 250);
                 // Here a first argument of 1 takes the even grid away, where 0 put it in force.
                 // The count read back must be that of the unit's axis again, as later rows and
                 // the closing checks compare with points_.
                 Get<LinearizeFn>("VRN_LinearizeLive")(1, &step, &stop, &start, 0);
                 Get<void (*)(char*, float*, float*, float*, int*)>("VRN_GetLinearizeLive")(status, &incr, &xstop,
                                                                                           &xinit, &grid);
                 EXPECT_EQ(grid, points_);
             }},
            {"VRN_GetInternalArray, VRN_LoadInternalArray, VRN_GetPixelIndexArray, VRN_LoadPixelIndexArray",
             [this] {
                 // The array is read and loaded back under the same selector, 13, so its contents
                 // do not change. The load must take as many values as the read gave, which is why
                 // n is kept for the comparison.
                 std::vector<int> values(vrn32::kArrayElements), extra(4);
                 int count = 0;
                 const int n = Get<int (*)(int*, int*, int, int*)>("VRN_GetInternalArray")(values.data(), &count, 13,
                                                                                           extra.data());
                 EXPECT_GT(n, 0);
                 EXPECT_EQ(Get<int (*)(int*, int, int*)>("VRN_LoadInternalArray")(values.data(), 13, extra.data()), n);
                 std::vector<int16_t> index(vrn32::kArrayElements);
                 const int pixels =
                     Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(index.data(), &count);
                 EXPECT_GT(pixels, 0);
                 Get<void (*)(int16_t*)>("VRN_LoadPixelIndexArray")(index.data());
             }},
            {"VRN_OutputPixelData, VRN_LinearizeResponse, VRN_ChangeNoBoard",
             [this] {
                 // The call is given no length, only a place to put its count, so the buffer has
                 // room for the whole array.
                 std::vector<int> values(vrn32::kArrayElements);
                 int count = 0;
                 Get<void (*)(int*, int*)>("VRN_OutputPixelData")(values.data(), &count);
                 EXPECT_GT(count, 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_LinearizeResponse")(0), 0);
                 Get<void (*)(int)>("VRN_ChangeNoBoard")(0);
             }},
            {"VRN_GetUnitInfo, VRN_GetFlashVersion, VRN_GetPartNumber, VRN_SetPartNumber, VRN_GetDetectorID",
             [this] {
                 // The type and pixel count are those of the unit that BringUp() sets up when it
                 // is given no arguments; a change to that unit has to be followed here. The part
                 // number is read first and written back, so the stored one stays the same.
                 int serial = 0, revision = 0, fifo = 0, type = -1, pixels = 0;
                 Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetUnitInfo")(&serial, &revision, &fifo, &type,
                                                                            &pixels);
                 EXPECT_EQ(type, 2);
                 EXPECT_EQ(pixels, 2048);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetFlashVersion")(), 1);
                 char part[64] = "";
                 EXPECT_EQ(Get<int (*)(char*)>("VRN_GetPartNumber")(part), 1);
                 EXPECT_EQ(Get<int (*)(char*)>("VRN_SetPartNumber")(part), 1);
                 EXPECT_GE(Get<int (*)()>("VRN_GetDetectorID")(), 0);
             }},
            {"VRN_GetMiscSetupVars, VRN_ChangeMiscSetupVars, VRN_GetProbeMode, VRN_GetProbeCmndReg",
             [this] {
                 // The setter answers with its first argument, so the value just read for bg is
                 // also the expected result, and both settings stay as they were.
                 int bg = -1, ref = -1;
                 Get<void (*)(int*, int*)>("VRN_GetMiscSetupVars")(&bg, &ref);
                 EXPECT_EQ(Get<int (*)(int, int)>("VRN_ChangeMiscSetupVars")(bg, ref), bg);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetProbeMode")(), 0);
                 Get<int (*)()>("VRN_GetProbeCmndReg")();
             }},
            {"VRN_GetWavelengthShift, VRN_ShiftWavelengthCal, VRN_GetCalSourceSettings, "
             "VRN_ChangeCalSourceSettings",
             [this] {
                 // The shift and the source settings are read and written back as they stand. A
                 // different shift would move the axis, and the test's last check compares the
                 // first x exactly.
                 float shift = -1;
                 int enable = -1;
                 Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&shift, &enable);
                 Get<float (*)(float, int)>("VRN_ShiftWavelengthCal")(shift, enable);
                 int warmup = -1;
                 float start = -1;
                 Get<void (*)(int*, float*)>("VRN_GetCalSourceSettings")(&warmup, &start);
                 EXPECT_EQ(Get<int (*)(int, float)>("VRN_ChangeCalSourceSettings")(warmup, start), warmup);
             }},
            {"VRN_GetAmpCalVars, VRN_SetAmpCalVars",
             [this] {
                 using AmpFn = void (*)(double*, int*, char*, double*, int*, char*);
                 std::vector<double> even(22), odd(22);
                 int evenMode = 0, oddMode = 0;
                 char evenName[64] = "", oddName[64] = "";
                 Get<AmpFn>("VRN_GetAmpCalVars")(even.data(), &evenMode, evenName, odd.data(), &oddMode, oddName);
                 Get<AmpFn>("VRN_SetAmpCalVars")(even.data(), &evenMode, evenName, odd.data(), &oddMode, oddName);
             }},
            {"VRN_GetDualbeamMode, VRN_AvgBufferFifoData",
             [this] {
                 int16_t mode = -1;
                 Get<void (*)(int16_t*)>("VRN_GetDualbeamMode")(&mode);
                 EXPECT_EQ(mode, 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_AvgBufferFifoData")(0), 0);
             }},
            {"VRN_SaveSetupFile, VRN_SaveDataFile",
             [this] {
                 // The driver is given a path on drive c:, and the file must turn up under the
                 // fixture's own directory, in home_/c/vrn32. The names are char arrays because
                 // the exports take a pointer to non-const char.
                 char setup[] = "c:\\vrn32\\during.stp";
                 Get<void (*)(char*)>("VRN_SaveSetupFile")(setup);
                 EXPECT_TRUE(std::filesystem::exists(home_ / "c/vrn32/during.stp"));
                 char data[] = "c:\\vrn32\\during.dat";
                 Get<void (*)(char*, float*, int, int, int)>("VRN_SaveDataFile")(data, nullptr, 1, 1, 2);
                 EXPECT_TRUE(std::filesystem::exists(home_ / "c/vrn32/during.dat"));
             }},
            {"VRN_SetAutoCalSettings, VRN_GetAutoCalConfig, VRN_SetAutoCalConfig, VRN_InitCalSourceThreaded, "
             "VRN_CalSourceThreadStatus, VRN_GetAutoCalSettings, VRN_GetAutoCalResults, VRN_EndCalSourceThread",
             [this] {
                 int warmup = 0, averages = 2;
                 float start = 0.02f;
                 Get<AutoCalSettingsFn>("VRN_SetAutoCalSettings")(&warmup, &start, nullptr, &averages, nullptr);
                 int btyp = 0, epix = 0, mode = 0;
                 float bth = 0, bpct = 0, pkth = 0, dydx = 0, nzp = 0;
                 std::vector<float> nm(10), pk(10);
                 Get<void (*)(int*, float*, float*, float*, float*, float*, int*, float*, float*, int*)>(
                     "VRN_GetAutoCalConfig")(&btyp, &bth, &bpct, &pkth, &dydx, &nzp, &epix, nm.data(), pk.data(),
                                             &mode);
                 // The background routine on the worker, while the procedure's progress polls it and the
                 // calibration dialog writes its peak settings back.
                 ASSERT_EQ(Get<int (*)(int)>("VRN_InitCalSourceThreaded")(2), 0);
                 // The function is looked up once and then called on each pass of the loop. A
                 // return of 100 means the worker has finished; the calibration's own result comes
                 // separately, through the last argument.
                 auto status = Get<int (*)(float*, float*, float*, float*, float*, int*)>("VRN_CalSourceThreadStatus");
                 float o[5] = {};
                 int code = 99, progress = -1;
                 // The limit is in real time, so a worker that never finishes ends this loop after
                 // 60 seconds instead of hanging the test. Without it the caller thread would
                 // never set done, and the other two threads would run on for ever.
                 const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 while (status(&o[0], &o[1], &o[2], &o[3], &o[4], &code) != 100 &&
                        std::chrono::steady_clock::now() < bound) {
                     float intTime = 0;
                     Get<void (*)(int*, float*, float*, int*, int*, int*, int*, int*)>("VRN_GetAutoCalSettings")(
                         &warmup, &start, nullptr, &averages, nullptr, &progress, nullptr, nullptr);
                     EXPECT_GE(progress, 0);
                     EXPECT_LE(progress, 100);
                     Get<AutoCalResultsFn>("VRN_GetAutoCalResults")(nullptr, nullptr, nullptr, nullptr, &intTime,
                                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
                     // Writes back the peak settings read before the worker started. The values
                     // stay the same, so what is tested is the writing itself while the worker may
                     // be reading them.
                     Get<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>("VRN_SetAutoCalConfig")(
                         &btyp, &bth, &bpct, &pkth, &dydx, &nzp, &epix, &mode);
                     plat::Sleep(1);
                     std::this_thread::sleep_for(std::chrono::microseconds(200));
                 }
                 // The code starts at 99, outside the accepted range, so a worker that never
                 // reported a result fails here. Codes from -8 to -1 pass as well as 0: the row
                 // asks that the calls get on together, not that the calibration succeeds.
                 EXPECT_GE(code, -8);
                 EXPECT_LE(code, 0);
                 // The worker has to be ended even when it has finished by itself, because the
                 // next row starts workers of its own and expects 0 from each start.
                 EXPECT_EQ(Get<int (*)()>("VRN_EndCalSourceThread")(), 0);
             }},
            {"VRN_CalSourceRESERVED, VRN_CalSource, VRN_ComputeAutoCal, VRN_CalSourceThreaded, "
             "VRN_CalSourceThreadedRESERVED, VRN_InitManualWavelengthShift",
             [this] {
                 // The program's calibrate command on its own thread, with the installer's switch alternating.
                 ToggleSecondSwitchEveryFrame(0, true);
                 using CalSourceFn = int (*)(float*, float*, float*, int*, int*, int);
                 float mean = 0, low = 0, high = 0;
                 int correction = 0, shift = 0;
                 // The same command is run with initialisation and then without it. The second
                 // call relies on what the first one set up, so the order 1, 0 matters.
                 for (const int initialise : {1, 0}) {
                     const int code = Get<CalSourceFn>("VRN_CalSourceRESERVED")(&mean, &low, &high, &correction,
                                                                               &shift, initialise);
                     EXPECT_GE(code, -8);
                     EXPECT_LE(code, 0);
                 }
                 const int code = Get<int (*)(float*, float*, float*, int*, int*)>("VRN_CalSource")(
                     &mean, &low, &high, &correction, &shift);
                 EXPECT_LE(code, 0);
                 // The switch must stop alternating before the row goes on, or it would keep
                 // changing under all the rows that follow.
                 ToggleSecondSwitchEveryFrame(0, false);
                 EXPECT_LE(Get<int (*)(float*, int)>("VRN_ComputeAutoCal")(nullptr, 0), 0);
                 // Each worker started, then stopped at once.
                 for (int reserved : {-1, 0}) {
                     // The -1 is only this loop's mark for the export that takes no argument and
                     // never reaches the driver. The first pass calls VRN_CalSourceThreaded(), the
                     // second VRN_CalSourceThreadedRESERVED(0). Each worker is ended before the
                     // next pass starts another.
                     const int started = reserved < 0 ? Get<int (*)()>("VRN_CalSourceThreaded")()
                                                      : Get<int (*)(int)>("VRN_CalSourceThreadedRESERVED")(reserved);
                     EXPECT_EQ(started, 0);
                     EXPECT_EQ(Get<int (*)()>("VRN_EndCalSourceThread")(), 0);
                 }
                 Get<void (*)()>("VRN_InitManualWavelengthShift")();
             }},
            {"VRN_ProbeReference, VRN_EnableProbeRef, VRN_ProbeExtSource, VRN_ProbeLamp1, VRN_ProbeLamp2, "
             "VRN_ProbeCalsource, VRN_ChangeProbeMode, VRN_USB2_SkipPacket, VRN_USB2_GetCounters, VRN_USB2_EndThread, "
             "VRN_SetupDualbeam, VRN_InputPixelData",
             [this] {
                 // What the procedures call around a background or reference and the timing test; most are
                 // no-ops on a board.
                 for (const int flag : {1, 0}) {
                     // The loop goes from 1 to 0, so every probe switch has been given 0 last when
                     // the row is done.
                     Get<int (*)(int)>("VRN_ProbeReference")(flag);
                     Get<int (*)(int)>("VRN_EnableProbeRef")(flag);
                     Get<void (*)(int)>("VRN_ProbeExtSource")(flag);
                     Get<int (*)(int)>("VRN_ProbeLamp1")(flag);
                     Get<int (*)(int)>("VRN_ProbeLamp2")(flag);
                     Get<int (*)(int)>("VRN_ProbeCalsource")(flag);
                 }
                 Get<void (*)(int)>("VRN_ChangeProbeMode")(0);
                 Get<int (*)()>("VRN_USB2_SkipPacket")();
                 int counters[2] = {};
                 Get<int (*)(int*)>("VRN_USB2_GetCounters")(counters);
                 Get<int (*)()>("VRN_USB2_EndThread")();
                 Get<int16_t (*)(int)>("VRN_SetupDualbeam")(0);
                 std::vector<int> values(vrn32::kArrayElements);
                 int count = 0;
                 // The pixels handed to VRN_InputPixelData are the ones just read out, so the
                 // driver gets its own data back and not an array of zeros.
                 Get<void (*)(int*, int*)>("VRN_OutputPixelData")(values.data(), &count);
                 Get<void (*)(int*, int*)>("VRN_InputPixelData")(values.data(), &count);
             }},
            {"VRN_DriverThreadPause, VRN_DriverThreadResume",
             [this] {
                 // The pause has to be followed by the resume in the same row: the later rows and
                 // the final conversion need frames, and the scan loop goes on asking for them all
                 // this time.
                 EXPECT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
                 Get<void (*)()>("VRN_DriverThreadResume")();
             }},
            {"VRN_SaveEESetup, VRN_LoadEESetup",
             [this] {
                 // The write stops the thread and starts it again; the load applies the page as a setup load.
                 using PageFn = int16_t (*)(int16_t);
                 // This answer must be set before the save, which asks the question. The test's
                 // general answer to messages is IDOK, whereas this question is to be answered
                 // with IDYES. The page must be saved before it is loaded, so that the load finds
                 // the settings now in force.
                 prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
                 EXPECT_EQ(Get<PageFn>("VRN_SaveEESetup")(1), 1);
                 EXPECT_EQ(Get<PageFn>("VRN_LoadEESetup")(1), 1);
             }},
            {"VRN_InitPaddle, VRN_OutputPaddle, VRN_OnDFStoreCopylive, VRN_AreaBinAllRows",
             [this] {
                 Get<int (*)(int)>("VRN_InitPaddle")(1);
                 Get<int (*)(int)>("VRN_OutputPaddle")('6');
                 Get<void (*)(int, int, int, int, int, int)>("VRN_OnDFStoreCopylive")(0, 0, 0, 0, 0, 1);
                 Get<void (*)(int)>("VRN_AreaBinAllRows")(0);
             }},
            {"VRN_AreaBinning, VRN_GetAreaBinning, VRN_AreaClamp, VRN_GetAreaClamp, VRN_GetAreaBinAllRows, "
             "VRN_VRefEnable, VRN_GetVRefEn, VRN_Set_FanCtl_Toti, VRN_Set_FanCtl_Thyst, VRN_Set_FanCtl_Config, "
             "VRN_Set_FanSwitch_ON, VRN_Set_FanSwitch_OFF, VRN_SetBufferSize, VRN_USB2_ModeCtl, VRN_USB2_IsHiSpeed, "
             "VRN_USB2_ReadBootFlash, VRN_USB2_WriteBootFlash, VRN_EthernetBenchmark, VRN_ReadUnitSerNo",
             [this] {
                 // What the other driver's units have and a board has not: each answers without touching it.
                 Get<void (*)(int)>("VRN_AreaBinning")(0);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetAreaBinning")(), 0);
                 Get<void (*)(int)>("VRN_AreaClamp")(0);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetAreaClamp")(), 0);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetAreaBinAllRows")(), 0);
                 Get<void (*)(int)>("VRN_VRefEnable")(0);
                 EXPECT_EQ(Get<int (*)()>("VRN_GetVRefEn")(), 0);
                 EXPECT_EQ(Get<int (*)(float)>("VRN_Set_FanCtl_Toti")(30.0f), 0);
                 EXPECT_EQ(Get<int (*)(float)>("VRN_Set_FanCtl_Thyst")(2.0f), 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_Set_FanCtl_Config")(0), 0);
                 EXPECT_EQ(Get<int (*)()>("VRN_Set_FanSwitch_ON")(), 0);
                 EXPECT_EQ(Get<int (*)()>("VRN_Set_FanSwitch_OFF")(), 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_SetBufferSize")(64), 0);
                 EXPECT_EQ(Get<int (*)(int16_t)>("VRN_USB2_ModeCtl")(0), 0);
                 EXPECT_EQ(Get<int (*)()>("VRN_USB2_IsHiSpeed")(), 0);
                 std::vector<uint8_t> boot(256);
                 EXPECT_EQ(Get<int (*)(void*)>("VRN_USB2_ReadBootFlash")(boot.data()), 0);
                 EXPECT_EQ(Get<int (*)(void*)>("VRN_USB2_WriteBootFlash")(boot.data()), 0);
                 EXPECT_EQ(Get<int (*)(int16_t)>("VRN_EthernetBenchmark")(0), 0);
                 char serial[64] = "", revision[64] = "";
                 int fifo = 0, type = 0;
                 EXPECT_EQ(Get<int (*)(char*, char*, int*, int*)>("VRN_ReadUnitSerNo")(serial, revision, &fifo, &type),
                           0);
             }},
            {"VRN_CommThreadIdle, VRN_CommThreadResume",
             [this] {
                 // Called as a pair, idle before resume, so that the row does not end with the
                 // communication thread idle.
                 Get<void (*)()>("VRN_CommThreadIdle")();
                 Get<void (*)()>("VRN_CommThreadResume")();
             }},
            {"VRN_SetKineticMode, VRN_StartKineticSampling, VRN_GetKineticStatus, VRN_EndKineticSampling",
             [this] {
                 // Ten minutes: the set-up makes its buffers while the thread takes frames.
                 EXPECT_EQ(Get<int (*)(const char*, int, int)>("VRN_SetKineticMode")("c:\\vrn32\\during.kin", 600, 0),
                           0);
                 // The return values do not follow one rule: set-up and end answer 0 when they
                 // succeed, start answers 1, and the status answers 1 while sampling is on and 0
                 // after the end. The poller reads the same status at any moment of this sequence,
                 // which is why it accepts both.
                 EXPECT_EQ(Get<int (*)()>("VRN_StartKineticSampling")(), 1);
                 int limit = 0, collected = -1;
                 EXPECT_EQ(Get<int (*)(int*, int*)>("VRN_GetKineticStatus")(&limit, &collected), 1);
                 EXPECT_GT(limit, 0);
                 EXPECT_GE(collected, 0);
                 EXPECT_EQ(Get<int (*)(int)>("VRN_EndKineticSampling")(1), 0);
                 EXPECT_EQ(Get<int (*)(int*, int*)>("VRN_GetKineticStatus")(&limit, &collected), 0);
             }},
            {"VRN_ChangePixelCal",
             [this] {
                 // A calibration of ten points; the setup load after it brings the unit's own back.
                 std::vector<float> nm(10);
                 std::vector<int16_t> pixels(10);
                 // Pixels are numbered from 1 and lie 2 nm apart: the first is 600 nm at pixel 1,
                 // the last 618 nm at pixel 10. The call answers with the number of points, and
                 // from then on the copy delivers this short axis.
                 for (int i = 0; i < 10; ++i) nm[i] = 600.0f + 2.0f * i, pixels[i] = int16_t(i + 1);
                 EXPECT_EQ(Get<int (*)(char*, float*, int16_t*, int, int)>("VRN_ChangePixelCal")(nullptr, nm.data(),
                                                                                              pixels.data(), 10, 0),
                           10);
             }},
            {"VRN_Init again",
             [this] {
                 // This must stay the last row. The calibration before it leaves a ten-point axis,
                 // and the checks after the threads have ended want the original count and first
                 // x. When the names are collected, only the first word of this row's name counts,
                 // so it stands for VRN_Init.
                 std::vector<float> x(vrn32::kArrayElements);
                 int n = 0;
                 EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &n, 0, kBoardAddress), 0);
                 EXPECT_EQ(n, points_);
             }},
        };
    }
};

// Three threads call the copy: one runs the rows once, one polls, and the test's own thread
// collects spectra. The first sets done when its rows are finished, and that flag ends the other
// two.
TEST_F(ConcurrentExports, EveryScanExportIsSafeWhileTheThreadAcquires) {
    prompts_.AnswerAllMessages(plat::IDOK);
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    // Kept as a copy because ConvertUntilReady at the end fills x_ afresh, and the comparison
    // there needs the value from before the rows ran.
    const float firstX = x_[0];
    const std::vector<Row> rows = Rows();
    // Written by one thread and read by two others without a lock, so it has to be atomic: a plain
    // bool would itself be a data race and would show up in the ThreadSanitizer build.
    std::atomic<bool> done{false};
    // The program's other thread: a user's commands and the views' reads, one after the other.
    std::thread caller([&] {
        for (const Row& row : rows) {
            // GoogleTest keeps traces per thread, so the label has to be set here, inside the
            // thread that makes the checks. A failed ASSERT in a row returns from that row's
            // lambda only; the loop goes on with the next row and still reaches done.
            SCOPED_TRACE(row.name);
            row.callAndCheck();
        }
        done = true;
    });
    // What the program polls all along (the trigger input its display shows, the kinetic dialog's count), and
    // a switch a user flips now and then: each flip hands the board's timing over again.
    std::thread poller([&] {
        // The three functions are looked up once, before the loop, so each pass spends its time in
        // the exports themselves.
        auto triggerInput = Get<int (*)()>("VRN_GetTriggerInput");
        auto kineticStatus = Get<int (*)(int*, int*)>("VRN_GetKineticStatus");
        auto changeGain = Get<int (*)(int)>("VRN_ChangeGain");
        for (int i = 0; !done; ++i) {
            const int input = triggerInput();
            EXPECT_TRUE(input == 0 || input == 1);
            int limit = 0, collected = 0;
            const int collecting = kineticStatus(&limit, &collected);
            EXPECT_TRUE(collecting == 0 || collecting == 1);
            // The first pass and every twentieth after it switch the gain. With at least 100
            // microseconds of sleep per pass, the switches are at least 2 milliseconds apart,
            // which leaves frames to be taken between them.
            if (i % 20 == 0) {
                EXPECT_EQ(changeGain(1), 1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The scan timer's thread collects spectra meanwhile; the board's time runs on.
    auto convert = Get<ConvertFn>("VRN_Convert");
    // The loop collects into buffers of its own and not into x_ and points_: the rows read those
    // members on the other thread, and writing them here would be a race.
    std::vector<float> x(vrn32::kArrayElements), y(vrn32::kArrayElements);
    while (!done) {
        char status[64] = "";
        float cycle = 0;
        int ready = 0, n = 0;
        // Only a delivered spectrum has a count to check, and it is compared with 0, not points_.
        // The axis changes while the rows run: about 200 points under VRN_LinearizeLive and ten
        // after VRN_ChangePixelCal.
        if (convert(y.data(), nullptr, status, &cycle, &ready, x.data(), &n, 0) == 1) {
            EXPECT_GT(n, 0);
        }
        plat::Sleep(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Both threads must have ended before ConvertUntilReady is called, as it rewrites members that
    // the rows read. Both are sure to end here: done is already set, so the poller leaves its loop
    // at its next look.
    caller.join();
    poller.join();
    // The copy goes on as before: whole spectra on the unit's own axis.
    EXPECT_EQ(ConvertUntilReady(), points_);
    // Compared exactly: the same setup must lead to the same axis, bit for bit, after all the
    // changes in between.
    EXPECT_EQ(x_[0], firstX);
}

// The rows name every export of this library that the program calls through its driver table: a call the
// program gains is made here too, beside the thread, or this fails with its name.
TEST_F(ConcurrentExports, RowsNameEveryExportTheProgramCalls) {
    // Loading is enough here, without BringUp: the lambdas are built but not run, and the library
    // is needed only for looking up its exports.
    ASSERT_NE(Load(), nullptr);
    // The scan timer's thread calls VRN_Convert all along.
    std::set<std::string> named{"VRN_Convert"};
    for (const Row& row : Rows()) {
        std::istringstream names(row.name);
        // Splits at the commas, skips the blanks before each name and cuts it at its first space.
        // "VRN_Init, VRN_ConvertEx" gives both names, and "VRN_Init again" gives VRN_Init. Without
        // a space, find returns npos and substr keeps the whole part.
        for (std::string name; std::getline(names >> std::ws, name, ',');) named.insert(name.substr(0, name.find(' ')));
    }
    // Finds only calls written as DriverTable:: followed directly by the name; the group leaves
    // out the qualifier, so DriverTable::VRN_Convert yields VRN_Convert. A call spelled in another
    // way would not be seen.
    const std::regex call(R"(DriverTable::(VRN_\w+))");
    std::set<std::string> called, missing;
    // Goes two levels up from the test directory and down into app: /src/boarddriver/tests would
    // lead to /src/app. Making the path normal removes the dots, so that the relative paths taken
    // below come out clean.
    const std::filesystem::path program = (std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "../../app").lexically_normal();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program)) {
        // The program's own code: its tests call what they test.
        const std::string path = entry.path().lexically_relative(program).generic_string();
        // The search for tests/ is made in the path relative to the program's directory. In the
        // full path, a parent directory of that name would rule out every file, and the scan would
        // find nothing. The generic form has forward slashes on every platform, which this search
        // relies on.
        if (!entry.is_regular_file() || path.find("tests/") != std::string::npos) continue;
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            // A name that this library does not export is passed over: it is neither counted as
            // called nor reported as missing, so the table may also hold calls that only another
            // driver answers.
            if (!plat::GetProcAddress(module_, name.c_str())) continue;
            called.insert(name);
            if (!named.count(name)) missing.insert(name);
        }
    }
    // The program calls this library's exports by the hundred: a scan that found few looked in the wrong place.
    EXPECT_GT(called.size(), 100u);
    // The set has already removed repeats and sorted the names, so the failure message lists each
    // missing export once.
    std::string list;
    for (const std::string& name : missing) list += name + " ";
    EXPECT_TRUE(missing.empty()) << "called by the program, not here: " << list;
}

// VRN_Init while the thread acquires, with a setup that asks a question (an entry is missing): the device lock
// is free while the question is up, so the program's other threads go on calling the copy, and the thread
// takes no frame until the new setup is in force.
TEST_F(ConcurrentExports, SetupLoadAsksWithoutTheLockAndHoldsTheThreadOff) {
    // The copy is brought up with its setup still complete, so the missing entry is first noticed
    // by the VRN_Init below, when the acquisition thread is already running.
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    // A null value deletes the entry. It is removed from the defaults file as well as from the
    // setup, so that neither can supply it and the load has to ask.
    for (const char* file : {kSetup, kDefaults}) ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SPEC1", nullptr, file));
    auto timeStamp = Get<int (*)(int*, int)>("VRN_GetTimeStamp");
    auto integrationTime = Get<void (*)(float*, float*)>("VRN_GetIntegrateTime");
    // Stands in for the user during the load. Its MessageBox runs inside VRN_Init, on the thread
    // that called it, which makes it the place to look at the copy while the question is up.
    struct Asked : plat::PromptProvider {
        int MessageBox(const std::string& text, const std::string&, plat::UINT) override {
            seen.push_back(text);
            // Another thread of the program, meanwhile: the copy answers it, and the readout the thread
            // last took stays the last one however long the board runs.
            std::thread other([&] {
                // The first time stamp is the reading the later one is compared with. If the
                // device lock were held during the question, a call that waits for it could not
                // return, and the join below would hang.
                timeStamp(&before, 1);
                float t = 0, cycle = 0;
                integrationTime(&t, &cycle);
                answered = t > 0;
                // The 300 passes last at least 60 milliseconds of real time. If the acquisition
                // thread were still taking frames, a new one would arrive in that time and the
                // second time stamp would differ from the first.
                for (int i = 0; i < 300; ++i) {
                    plat::Sleep(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                timeStamp(&after, 1);
            });
            // Waiting here keeps the question open until both time stamps are taken. The thread
            // also refers to members of this object, so it must have ended before the function
            // returns.
            other.join();
            return plat::IDYES;
        }
        std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
        std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
        // A local class cannot use the variables of the function around it, so the two exports are
        // handed in through these pointers. They must be set before the provider is put in,
        // because MessageBox calls through them unchecked.
        int (*timeStamp)(int*, int) = nullptr;
        void (*integrationTime)(float*, float*) = nullptr;
        std::vector<std::string> seen;
        bool answered = false;
        // The two presets differ on purpose: if the question never came up, the comparison of
        // before and after would fail instead of passing on untouched values.
        int before = -1, after = -2;
    } asked;
    asked.timeStamp = timeStamp;
    asked.integrationTime = integrationTime;
    plat::PromptProvider* scripted = plat::SetPromptProvider(&asked);
    std::vector<float> x(vrn32::kArrayElements);
    int points = 0;
    const int16_t result = Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, 0, kBoardAddress);
    // The former provider goes back in before the first check. A failed ASSERT leaves the test at
    // once, and the platform layer would otherwise be left with a pointer to an object that no
    // longer exists.
    plat::SetPromptProvider(scripted);
    EXPECT_EQ(result, 0);
    // One missing entry must lead to exactly one question. This is an ASSERT because the next line
    // reads the first element, which an empty list does not have.
    ASSERT_EQ(asked.seen.size(), 1u);
    EXPECT_NE(asked.seen[0].find("Entry: SPEC1\nNot found"), std::string::npos);
    EXPECT_TRUE(asked.answered);
    EXPECT_EQ(asked.after, asked.before);
    // The hold on the thread must end with the load: a spectrum of full length shows that frames
    // are being taken again under the new setup.
    EXPECT_EQ(ConvertUntilReady(), points_);
}

// VRN_ChangeCompensation that must ask for its reference file: the question lets the device lock go, and the
// thread takes no frame until the new modes and their reference are in force together.
TEST_F(ConcurrentExports, CompensationAsksForItsFileWithTheThreadHeldOff) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    // Messages are simply answered with IDOK here; the waiting is done in ChooseFile, since this
    // change asks for a file. The time stamps are read on the same thread that is inside
    // VRN_ChangeCompensation.
    struct Asked : plat::PromptProvider {
        int MessageBox(const std::string&, const std::string&, plat::UINT) override { return plat::IDOK; }
        std::optional<std::string> ChooseFile(const plat::FileDialogRequest& request) override {
            titles.push_back(request.title);
            timeStamp(&before, 1);
            // Holds the dialog open for at least 60 milliseconds, time enough for a running
            // acquisition thread to take a frame and so change the second time stamp.
            for (int i = 0; i < 300; ++i) {
                plat::Sleep(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            timeStamp(&after, 1);
            // An empty result stands for a dialog closed without a choice, so the change has to
            // finish without its reference file.
            return std::nullopt;
        }
        std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
        int (*timeStamp)(int*, int) = nullptr;
        std::vector<std::string> titles;
        // Unequal from the start, so the later comparison cannot pass unless the dialog was shown
        // and both stamps were read.
        int before = -1, after = -2;
    } asked;
    asked.timeStamp = Get<int (*)(int*, int)>("VRN_GetTimeStamp");
    using CompensationFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);
    float degK = 0, multiplier = 0;
    int16_t calMode = 0, bgndMode = 0, refMode = 0;
    char refFile[256] = "", binRefFile[256] = "";
    // The present settings are read first, so that the call below differs from them only in the
    // mode and the name of the reference file.
    Get<CompensationFn>("VRN_GetCompensation")(&degK, &multiplier, &calMode, &bgndMode, &refMode, refFile, binRefFile);
    // Passed in place of calMode. Together with a file name that does not exist in the fixture's
    // directory, this mode makes the driver ask for its reference file.
    int16_t external = 6;
    char missing[256] = "c:\\vrn32\\nowhere.dat";
    plat::PromptProvider* scripted = plat::SetPromptProvider(&asked);
    Get<CompensationFn>("VRN_ChangeCompensation")(&degK, &multiplier, &external, &bgndMode, &refMode, missing,
                                                  binRefFile);
    // Put back before the checks for the same reason as in the test above: asked is a local object
    // and must not stay in use after a failed ASSERT.
    plat::SetPromptProvider(scripted);
    // The file is asked for once, and the dialog is not repeated after it was closed without a
    // choice. The title on the next line shows that it was the question for the external
    // reference.
    ASSERT_EQ(asked.titles.size(), 1u);
    EXPECT_EQ(asked.titles[0], "Device0 External ASCII Reference File");
    EXPECT_EQ(asked.after, asked.before) << "a frame was processed with half the new settings";
    // Even without a reference file the thread must be let go again and deliver spectra of the
    // unit's full length.
    EXPECT_EQ(ConvertUntilReady(), points_);
}

}  // namespace
}  // namespace vrn32nt::testing
