/*
 * Carries a change of amplitude units from the dialog to the devices, the stored traces and the
 * chart. The command applies the choice to the view's devices, reads back what each driver took,
 * converts the traces if asked, and then reprocesses the last spectrum and sets the chart's units.
 * The conversion needs both old and new factors: the old ones are still in the device state's
 * InternalArrays, the new ones come from the driver. It therefore has to run after the driver has
 * changed and before those arrays are refreshed.
 */
#include "AmplitudeUnitsCommand.h"

#include <algorithm>
#include <array>
#include <new>

#include "AmplitudeUnitsDlg.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "SpectrumResampling.h"
#include "TraceUnitConversion.h"
#include "plat/Prompt.h"

namespace {

constexpr int kUnitArrays = 8;
constexpr int kAxisArray = 3;
constexpr size_t kNameBytes = 256;

std::vector<float> Fetch(const DriverTable& driver, int number) {
    // The call is given no buffer size, so the buffer has the full array length from the start and
    // is cut to the reported count afterwards.
    std::vector<float> values(kInternalArrayPoints);
    int count = 0;
    driver.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(values.data()), &count, number, nullptr);
    // A negative count gives an empty result, and one above the buffer length is cut to it.
    values.resize(std::clamp<size_t>(static_cast<size_t>(std::max(count, 0)), 0, kInternalArrayPoints));
    return values;
}

// `values` on the device axis taken onto the trace's x values; by index when an axis does not ascend.
std::vector<float> OnTrace(const std::vector<float>& axis, const std::vector<float>& values,
                           const std::vector<float>& x) {
    // Axis and values come from separate driver calls and may differ in length; only their common
    // part can be paired.
    const size_t n = std::min(axis.size(), values.size());
    std::vector<float> outX, outY;
    if (n >= 2 && InterpolateSpectrum(std::vector<float>(axis.begin(), axis.begin() + n),
                                      std::vector<float>(values.begin(), values.begin() + n), x, outX, outY))
        return outY;
    // Here the result keeps the length of the device array, not that of x.
    return values;
}

}  // namespace

void ConvertTraceUnits(CLumo32View& view, int oldUnit) {
    DeviceState* d = view.ViewDevice(0);
    const int index = view.ViewDeviceIndex(0);
    if (!d || index < 0) return;
    const DriverTable& driver = g_DriverTables[index];
    // These copies must be taken before the loop below, which overwrites the same arrays with the
    // new factors.
    std::vector<float> oldMultiplier, oldLog;
    if (d->InternalArrays[5]) oldMultiplier.assign(d->InternalArrays[5].get(), d->InternalArrays[5].get() + kInternalArrayPoints);
    if (d->InternalArrays[6]) oldLog.assign(d->InternalArrays[6].get(), d->InternalArrays[6].get() + kInternalArrayPoints);
    std::array<std::vector<float>, kUnitArrays> arrays;
    for (int k = 0; k < kUnitArrays; ++k) {
        arrays[k] = Fetch(driver, k);
        // An empty fetch leaves the stored array as it was.
        if (d->InternalArrays[k] && !arrays[k].empty())
            std::copy(arrays[k].begin(), arrays[k].end(), d->InternalArrays[k].get());
    }
    // Without a stored array from before the change, the new factors also serve as the old ones.
    if (oldMultiplier.empty()) oldMultiplier = arrays[5];
    if (oldLog.empty()) oldLog = arrays[6];

    double threshold = 1.0;
    // 0 or 1 averaged samples give 1.0, 4 give 0.25.
    if (d->AvgSamples >= 2) threshold = 1.0 / d->AvgSamples;
    const std::vector<float>& axis = arrays[kAxisArray];
    for (int t = 0; t < view.m_TraceCount; ++t) {
        float* y = view.GetTraceY(t);
        const float* xs = view.GetTraceX(t);
        if (!y || !xs) continue;
        const int n = TraceLength(y, view.m_PointsPerTrace);
        if (n == 0) continue;
        const std::vector<float> x(xs, xs + n);
        UnitTerms terms;
        // Each trace has its own x values, so the device arrays are interpolated anew for every
        // trace.
        terms.background = OnTrace(axis, arrays[0], x);
        terms.reference = OnTrace(axis, arrays[1], x);
        terms.newMultiplier = OnTrace(axis, arrays[5], x);
        terms.newLog = OnTrace(axis, arrays[6], x);
        terms.oldMultiplier = OnTrace(axis, oldMultiplier, x);
        terms.oldLog = OnTrace(axis, oldLog, x);
        // The values are rewritten in the view's own storage, so a second run for the same change
        // would convert them twice.
        ConvertTraceValues(y, n, terms, oldUnit, d->AmplitudeUnit, threshold);
    }
}

void PlotTraceData(CLumo32View& view, int mode) {
    if (!view.m_Chart || !view.m_Y) return;
    const DeviceState* d = view.ViewDevice(0);
    const int index = view.ViewDeviceIndex(0);
    // Mode 2 plots the values as they stand; the other modes smooth them first and write the
    // result back into the trace.
    if (mode != 2 && d && index >= 0 && d->SavGolayEnable) {
        const int traces = view.m_ShowAll ? view.m_TraceCount : 1;
        for (int t = 0; t < traces; ++t) {
            float* y = view.GetTraceY(t);
            const float* x = view.GetTraceX(t);
            if (!y || !x) continue;
            const int n = TraceLength(y, view.m_PointsPerTrace);
            // The step x[1] - x[0] passed below needs two points.
            if (n < 2) continue;
            // The input is a copy because the smoothed values go straight into y.
            std::vector<float> in(y, y + n);
            g_DriverTables[index].Call(&DriverTable::VRN_CalcSavGolayEx, d->SavGolayKind, d->SavGolayPoints,
                                       in.data(), y, n, x[1] - x[0]);
        }
    }
    // The two counts say how the flat Y array divides into traces, so they are set before it.
    ChartSetInt(view.m_Chart, chartprop::Subsets, view.m_TraceCount);
    ChartSetInt(view.m_Chart, chartprop::Points, view.m_PointsPerTrace);
    ChartSetArray(view.m_Chart, chartprop::YData, view.m_Y.get(), 0);
    view.Redraw();
}

void OnAmplitudeCalibration(CMainFrame& frame) {
    CLumo32View* view = frame.GetActiveLumo32View();
    const int index = view ? view->ViewDeviceIndex(0) : -1;
    DeviceState* d = view ? view->ViewDevice(0) : nullptr;
    if (!d || index < 0) return;
    const DriverTable& driver = g_DriverTables[index];
    float degK = 0, multiplier = 0;
    int16_t calMode = 0, bgndMode = 0, refMode = 0;
    std::vector<char> refFile(kNameBytes), binRefFile(kNameBytes);
    driver.Call(&DriverTable::VRN_GetCompensation, &degK, &multiplier, &calMode, &bgndMode, &refMode,
                refFile.data(), binRefFile.data());
    // Forces an end on both names, since they are read below as zero-terminated strings.
    refFile.back() = binRefFile.back() = '\0';
    CAmplitudeUnitsDlg dlg(&frame);
    dlg.m_DegK = degK;
    dlg.m_ScaleMax = multiplier;
    dlg.m_Unit = calMode;
    dlg.m_Reference = refMode;
    dlg.m_CalFile = refFile.data();
    dlg.m_BinRefFile = binRefFile.data();
    if (dlg.DoModal() != plat::IDOK) return;
    // A unit outside 0 to 7, such as -1 for no choice, leaves the devices unchanged.
    if (dlg.m_Unit < 0 || dlg.m_Unit > 7) return;

    // Saved before the loop, which overwrites the unit in the device state.
    const int oldUnit = d->AmplitudeUnit;
    for (ViewDeviceRef& e : ViewDevices(*view)) {
        float k = dlg.m_DegK, m = dlg.m_ScaleMax;
        // The dialog is not given the background mode, so the value read above is passed on. A
        // reference of -1 becomes 0.
        int16_t unit = static_cast<int16_t>(dlg.m_Unit), bg = bgndMode, ref = static_cast<int16_t>(std::max(dlg.m_Reference, 0));
        std::vector<char> cal(dlg.m_CalFile.begin(), dlg.m_CalFile.end()), bin(dlg.m_BinRefFile.begin(), dlg.m_BinRefFile.end());
        // Names are padded or cut to the fixed buffer size, leaving at most 255 characters and the
        // final zero. The buffers are made anew for each device because the read-back writes into
        // them.
        cal.resize(kNameBytes, '\0');
        bin.resize(kNameBytes, '\0');
        cal.back() = bin.back() = '\0';
        e.driver.Call(&DriverTable::VRN_ChangeCompensation, &k, &m, &unit, &bg, &ref, cal.data(), bin.data());
        // Reads the settings back, so the stored unit is the one the driver reports, not the one
        // asked for.
        e.driver.Call(&DriverTable::VRN_GetCompensation, &k, &m, &unit, &bg, &ref, cal.data(), bin.data());
        e.device.AmplitudeUnit = unit;
    }
    // The unit compared is the one read back, so if the driver kept the old unit the traces are
    // not converted.
    if (dlg.m_ConvertAll && oldUnit != d->AmplitudeUnit) {
        ConvertTraceUnits(*view, oldUnit);
        PlotTraceData(*view, 2);
    }
    ReprocessLastSpectrum(*view);
    SetCalUnits(*view, d->AmplitudeUnit, dlg.m_Rescale == 0);
}
