/*
 * Averages live spectra over two timed periods and shows both means and their differences as
 * traces. StartStabilityTest arms the state; each later ComputeStability call adds the current
 * spectrum or, once the period is over, closes it: first the reference, then the sample, after
 * which the test is off. The free functions do the arithmetic on the state, while the view's
 * methods feed them from the current device and place results through CreateTrace and PlaceTrace.
 * Time moves on only when ComputeStability is called.
 */
#include "StabilityTest.h"

#include <algorithm>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "Lumo32View.h"
#include "ValueStatistics.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/Prompt.h"

namespace {

constexpr uint64_t kMsPerSecond = 1000;
constexpr int kReferenceTrace = 1, kSampleTrace = 2, kTotalTrace = 3, kNonCommonTrace = 4;

uint64_t PeriodEnd(uint64_t nowMs, int periodSeconds) {
    // A negative length (the dialog takes none) ends a period at once.
    return nowMs + static_cast<uint64_t>(std::max(periodSeconds, 0)) * kMsPerSecond;
}

}  // namespace

const char* const kStabilityTraceNames[4] = {"Reference", "Sample", "Total Variation",
                                             "Non-Common Variation"};

// Stopping takes the same path: state 0 makes ComputeStability return at once. The sums are zeroed
// but keep their size, and earlier means stay until a period replaces them.
void StartStabilityTest(StabilityState& s, bool enabled, int sampleLength, uint64_t nowMs) {
    s.enabled = enabled ? 1 : 0;
    s.sampleLength = sampleLength;
    s.period = sampleLength;
    s.periodEndMs = PeriodEnd(nowMs, s.period);
    s.summed = 0;
    std::fill(s.sum.begin(), s.sum.end(), 0.0);
    s.state = enabled ? 1 : 0;
}

int AccumulateStabilitySpectrum(StabilityState& s, const float* spectra, int points, int count) {
    if (!spectra || points <= 0 || count <= 0) return s.summed;
    // Also true for the first spectrum of a new state, whose sums are still empty, so they get
    // their size here.
    if (s.sum.size() != static_cast<size_t>(points)) {
        s.sum.assign(static_cast<size_t>(points), 0.0);
        s.summed = 0;
    }
    for (int j = 0; j < count; ++j) {
        // Spectrum j starts at j * points: with 1024 points, the third one (j = 2) starts at value
        // 2048.
        const float* y = spectra + static_cast<size_t>(j) * static_cast<size_t>(points);
        for (int i = 0; i < points; ++i) s.sum[static_cast<size_t>(i)] += y[i];
    }
    s.summed += count;
    return s.summed;
}

std::vector<float> StabilityMean(const StabilityState& s) {
    std::vector<float> mean;
    // Guards the division below; callers get an empty mean instead.
    if (s.summed <= 0) return mean;
    mean.reserve(s.sum.size());
    for (double v : s.sum) mean.push_back(static_cast<float>(v / s.summed));
    return mean;
}

std::vector<float> StabilityDifference(const std::vector<float>& sample,
                                       const std::vector<float>& reference) {
    std::vector<float> difference(std::min(sample.size(), reference.size()));
    for (size_t i = 0; i < difference.size(); ++i) difference[i] = sample[i] - reference[i];
    return difference;
}

// Takes out the shift shared by all points, leaving the change in shape: {2, 2, 5} has mean 3 and
// becomes {-1, -1, 2}.
std::vector<float> WithoutMean(const std::vector<float>& values) {
    const float mean = ComputeValueStatistics(values.data(), static_cast<int>(values.size())).mean;
    std::vector<float> result(values);
    for (float& v : result) v -= mean;
    return result;
}

void CLumo32View::StartStabilityTest(bool enabled, int sampleLength) {
    ::StartStabilityTest(m_Stability, enabled, sampleLength, plat::CurrentClock().MonotonicMs());
}

int CLumo32View::AccumulateStabilitySpectrum() {
    const DeviceState* d = CurrentDevice();
    if (!d || d->Spectrum().empty()) return m_Stability.summed;
    const int points = std::clamp(d->NumPoints, 0, kTraceValues / kMaxTraces);
    if (points <= 0) return m_Stability.summed;
    // In fill-buffer display the device's spectrum buffer holds every buffered spectrum, one after another.
    const int room = static_cast<int>(kSpectrumPoints / static_cast<size_t>(points));
    // The count is held to the spectra that fit in the buffer, so the sum does not read past it:
    // with room for 4, a count of 9 adds 4, and a count of 0 still adds one.
    const int count = m_ShowAll ? std::clamp(m_BufferedTraceCount, 1, room) : 1;
    return ::AccumulateStabilitySpectrum(m_Stability, d->Spectrum().data(), points, count);
}

// One step of the test. The call that finds the period over closes it without adding a spectrum.
void CLumo32View::ComputeStability() {
    StabilityState& s = m_Stability;
    if (s.state == 0) return;
    const uint64_t now = plat::CurrentClock().MonotonicMs();
    if (now < s.periodEndMs) {
        AccumulateStabilitySpectrum();
        return;
    }
    if (s.summed <= 0) {
        // No spectrum arrived in the period, so it has no mean: the period is skipped and starts again.
        s.periodEndMs = PeriodEnd(now, s.period);
        return;
    }
    const float* x = GetTraceX(0);
    if (s.state == 1) {
        // The mean must be taken before the sums are cleared for the sample period.
        s.referenceMean = StabilityMean(s);
        std::fill(s.sum.begin(), s.sum.end(), 0.0);
        s.summed = 0;
        StabilityTrace(x, s.referenceMean, kReferenceTrace);
        // Counted from now, not from the old end, so a late call does not shorten the sample
        // period.
        s.periodEndMs = PeriodEnd(now, s.period);
        s.state = 2;
    } else {
        s.sampleMean = StabilityMean(s);
        std::fill(s.sum.begin(), s.sum.end(), 0.0);
        s.summed = 0;
        s.state = 0;
        StabilityTrace(x, s.sampleMean, kSampleTrace);
        // Needs the reference mean kept from the first period.
        const std::vector<float> total = StabilityDifference(s.sampleMean, s.referenceMean);
        StabilityTrace(x, total, kTotalTrace);
        StabilityTrace(x, WithoutMean(total), kNonCommonTrace);
    }
    Redraw();
}

void CLumo32View::StabilityTrace(const float* x, const std::vector<float>& y, int slot) {
    // The x values are those of trace 0, so no more points are drawn than that trace has.
    const int n = std::min(static_cast<int>(y.size()), CountTracePoints(0));
    if (!x || !CreateTrace(x, y.data(), n, slot)) return;
    // Slots count from 1 and names from 0: slot 3 takes name 2, "Total Variation".
    m_Slots[slot].name = kStabilityTraceNames[slot - kReferenceTrace];
}

bool CLumo32View::PlaceTrace(const float* x, const float* y, int count, int slot) {
    // An empty trace still takes its slot, as the copy commands expect of an empty driver array.
    if (!m_Chart || !m_X || !m_Y || count < 0 || (count > 0 && (!x || !y)) || slot < 0 || slot >= kMaxTraces ||
        !AddTraceToChart(m_Chart, m_X.get(), m_Y.get(), x, y, count, slot))
        return false;
    // Reached only when the chart took the trace, so a refusal leaves the slot's records as they
    // were.
    ForgetProcessing(slot, 1);
    m_Slots[slot].shown = 1;
    // Both counts are read back from the chart after the add, so the view's figures follow what
    // the chart holds.
    m_TraceCount = ChartGetInt(m_Chart, chartprop::Subsets);
    m_PointsPerTrace = ChartGetInt(m_Chart, chartprop::Points);
    SendShownList();
    // The headers only grow, which keeps those of existing traces.
    if (m_Headers.size() < static_cast<size_t>(m_TraceCount))
        m_Headers.resize(static_cast<size_t>(m_TraceCount));
    return true;
}

int CLumo32View::CreateTrace(const float* x, const float* y, int count, int slot) {
    // Stricter than PlaceTrace: an empty trace is refused here with the message.
    if (count > 0 && x && y && PlaceTrace(x, y, count, slot)) return 1;
    plat::MessageBox("Could not create trace.", "", plat::MB_OK);
    return 0;
}
