#include "KineticSampling.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "AcquisitionThread.h"
#include "ProcessPriority.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace vrn32nt {

namespace {

constexpr int64_t kValueCap = 67108863;
constexpr int64_t kValueLimitBase = 524288;
constexpr double kFamily1ReadoutSeconds = 0.002048;
constexpr uint32_t kEndWaitMs = 10000;
constexpr size_t kFileNameChars = 259;
constexpr const char* kFileCaption = "Kinetic Data File";

uint64_t Stamp(const plat::FILETIME& t) {
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void FreeBuffers(KineticState& k) {
    std::vector<float>().swap(k.values);
    std::vector<plat::FILETIME>().swap(k.stamps);
}

// Back to full readouts and a running acquisition thread.
void ReleaseAcquisition(BoardState& board) {
    SelectHalfFull(board, 0);
    plat::Sleep(10);
    WaitFor([&] { return !board.ctx.threadRunning.load() || SetCommand(board, kCmdResume); }, 1000);
    plat::Sleep(10);
}

void Collect(BoardState* board) {
    KineticState& k = board->kinetic;
    k.collecting = true;
    bool full = false;
    while (!k.stop.load()) {
        const int64_t collected = k.collected.load();
        if (collected >= k.limit) {
            full = true;
            break;
        }
        int points = 0, newest = 0;
        const int n = ReadSpectraSince(*board, k.since, static_cast<int>(k.frames - collected),
                                       k.stamps.data() + collected, k.points * (k.frames - collected),
                                       k.values.data() + collected * k.points, &points, &newest, &k.axis);
        if (n < 0) {
            // The live axis changed under the series: its frames would not match the file's header. The series
            // ends here, as a full one does, with the frames of its own axis.
            full = true;
            break;
        }
        if (n > 0) {
            {
                std::lock_guard lock(k.lock);
                k.collected = collected + n;
            }
            k.since = Stamp(k.stamps[collected + n - 1]);
        }
        plat::Sleep(10);
        std::this_thread::yield();
    }
    if (!k.abandon.load() && (k.save.load() || full) && k.collected.load() > 0) {
        std::string failure;
        if (WriteKineticFile(k.fileName, k.stamps, static_cast<int>(k.collected.load()), k.points,
                             k.axis.data(), k.values.data(), &failure) < 0) {
            if (failure.empty()) failure = "Unable to save the kinetic data file: it has no name.";
            std::lock_guard lock(k.lock);
            k.unsaid = failure;
        }
    }
    FreeBuffers(k);
    if (!k.abandon.load()) ReleaseAcquisition(*board);
    k.collecting = false;
}

void Append(std::string& out, const void* data, size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
}

template <typename T>
void AppendValue(std::string& out, T v) {
    Append(out, &v, sizeof v);
}

// Buffers, held acquisition and half-full readouts; false when the buffers cannot be had.
bool Prepare(BoardState& board, KineticState& k) {
    // The acquisition thread is held first: its last spectrum may still rebuild the live axis, which the
    // series is then set up on.
    SelectHalfFull(board, 1);
    plat::Sleep(10);
    const auto running = [&] { return board.ctx.threadRunning.load(); };
    WaitFor([&] { return !running() || SetCommand(board, kCmdHold); }, 1000);
    WaitFor([&] { return !running() || board.ctx.command.load() == kCmdIdle; }, 1000);
    plat::Sleep(10);
    int points = 0;
    float seconds = 0;
    int family = 0;
    {
        LockedUnit unit;
        const auto& doc = unit->Documents[unit->CurrentDocument];
        points = doc && doc->Traces[0].x ? doc->Traces[0].Points : 0;
        if (points > 0) k.axis.assign(doc->Traces[0].x.get(), doc->Traces[0].x.get() + points);
        seconds = unit->IntegrationTime;
        family = unit->DetectorFamily;
    }
    const KineticSizes sizes = SizeKineticBuffers(seconds, family, k.durationS, k.preTriggerMs, points);
    bool buffers = points > 0 && sizes.frames > kKineticMarginFrames;
    try {
        if (buffers) {
            k.values.assign(static_cast<size_t>(sizes.values) + 1, 0.0f);
            k.stamps.assign(static_cast<size_t>(sizes.frames) + 1, plat::FILETIME{});
        }
    } catch (const std::bad_alloc&) {
        buffers = false;
    }
    if (!buffers) {
        // The collector must not run without its buffers; the acquisition goes on as before.
        FreeBuffers(k);
        ReleaseAcquisition(board);
        return false;
    }
    k.points = points;
    k.frames = sizes.frames;
    {
        // The status call reads both at any time.
        std::lock_guard lock(k.lock);
        k.limit = sizes.frames - kKineticMarginFrames;
        k.collected = 0;
    }
    k.stop = false;
    k.save = false;
    k.abandon = false;
    k.prepared = true;
    return true;
}

// Says, on the calling thread, a series the collector could not save.
void SayUnsaid(KineticState& k) {
    std::string text;
    {
        std::lock_guard lock(k.lock);
        text.swap(k.unsaid);
    }
    if (!text.empty())
        plat::MessageBox(text, kFileCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}

void EndCollector(BoardState& board, KineticState& k, bool abandon) {
    if (abandon) k.abandon = true;
    k.stop = true;
    if (k.collector.joinable()) k.collector.join();
    if (abandon || k.prepared) {
        FreeBuffers(k);
        ReleaseAcquisition(board);
    }
    k.prepared = false;
    k.collecting = false;
}

}  // namespace

KineticSizes SizeKineticBuffers(float seconds, int detectorFamily, int durationS, int preTriggerMs, int points) {
    KineticSizes s;
    const double t = double(seconds) + (detectorFamily == 1 ? kFamily1ReadoutSeconds : 0.0);
    if (!(t > 0) || points <= 0) return s;
    // The window over the float time per frame, truncated: 1 s over 0.1f s gives 9 frames.
    // A time per frame far below the board's (a setup's 1e-30 s) asks for more frames than any buffer holds:
    // the cap below takes over before the count is converted.
    const double window = (preTriggerMs * 0.001 + durationS) / t;
    s.frames = (window < double(kValueCap) ? static_cast<int64_t>(window) : kValueCap) + kKineticMarginFrames;
    s.values = s.frames * points;
    if (s.values > (kValueLimitBase - points) * 128) {
        s.values = kValueCap;
        s.frames = kValueCap / points - 1;
    }
    return s;
}

int64_t WriteKineticFile(const std::string& path, const std::vector<plat::FILETIME>& stamps, int n,
                         int points, const float* x, const float* values, std::string* failure) {
    if (n <= 0 || points <= 0 || stamps.size() < size_t(n)) return -2;
    const uint64_t first = Stamp(stamps[0]);
    int repeat = 0;
    for (int i = 1; i <= n - 2; ++i) {
        if (Stamp(stamps[i]) == first) {
            repeat = i;
            break;
        }
    }
    // A last stamp earlier than the first (the board's clock set back) gives no interval, not a wrapped one.
    const uint64_t last = Stamp(stamps[n - 1]);
    const uint64_t interval = (last > first ? last - first : 0) / uint64_t(n - repeat);
    const uint64_t start = first - uint64_t(repeat) * interval;
    std::string out;
    out.reserve(24 + size_t(points) * 4 * (size_t(n) + 1));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(n));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(n));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(points));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(start));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(start >> 32));
    AppendValue<float>(out, static_cast<float>(static_cast<uint32_t>(interval) * 1e-7));
    Append(out, x, size_t(points) * 4);
    Append(out, values, size_t(points) * 4 * size_t(n));
    if (path.empty()) return -1;
    const int64_t bytes = static_cast<int64_t>(out.size());
    plat::SavePlan plan(kFileCaption);
    plan.Add(plat::ResolvePath(path), std::move(out));
    if (plan.WriteQuietly()) return bytes;
    if (failure) *failure = plan.FailureText();
    return -1;
}

int SetKineticMode(BoardState& board, const char* fileName, int durationS, int preTriggerMs) {
    KineticState& k = board.kinetic;
    SayUnsaid(k);
    if (durationS > 0) {
        if (k.collector.joinable() || k.collecting.load()) EndCollector(board, k, true);
        k.durationS = durationS;
        k.preTriggerMs = std::max(preTriggerMs, 0);
        k.fileName = fileName ? std::string(fileName, strnlen(fileName, kFileNameChars)) : std::string();
        // The collector must not run without its buffers.
        return Prepare(board, k) ? 0 : -2;
    }
    if (k.collector.joinable() || k.collecting.load() || k.prepared) EndCollector(board, k, true);
    return 0;
}

int StartKineticSampling(BoardState& board) {
    KineticState& k = board.kinetic;
    if (k.collector.joinable()) return -1;
    SayUnsaid(k);
    k.since = plat::CurrentClock().FileTimeNow() - uint64_t(k.preTriggerMs) * 10000;
    // A series set up on another axis (the live grid changed since) is set up again on the axis in force: the
    // file's header describes the frames the collector takes.
    if (k.prepared && !Trace0OnAxis(*LockedUnit(), k.axis)) {
        FreeBuffers(k);
        k.prepared = false;
    }
    if (!k.prepared && !Prepare(board, k)) return -2;
    try {
        k.collecting = true;
        k.collector = std::thread([&board] {
            RaiseThreadPriority(board);
            Collect(&board);
        });
    } catch (...) {
        k.collecting = false;
        return -2;
    }
    return 1;
}

int EndKineticSampling(BoardState& board, int mode) {
    KineticState& k = board.kinetic;
    if (mode != 2 && k.collector.joinable()) {
        {
            std::lock_guard lock(k.lock);
            k.save = mode == 1;
            k.stop = true;
        }
        if (WaitFor([&] { return !k.collecting.load(); }, kEndWaitMs)) {
            k.collector.join();
            k.prepared = false;
            SayUnsaid(k);
            return 0;
        }
    }
    EndCollector(board, k, true);
    SayUnsaid(k);
    return 0;
}

int GetKineticStatus(BoardState& board, int* limit, int* collected) {
    KineticState& k = board.kinetic;
    bool collecting = false;
    {
        std::lock_guard lock(k.lock);
        if (limit) *limit = static_cast<int>(k.limit);
        if (collected) *collected = static_cast<int>(k.collected.load());
        collecting = k.collecting.load();
    }
    // The series is over: one that filled its window and could not be saved is said to the caller that
    // learns it.
    if (!collecting) SayUnsaid(k);
    return collecting ? 1 : 0;
}

void AbandonKineticSampling(BoardState& board) {
    KineticState& k = board.kinetic;
    if (k.collector.joinable() || k.prepared) {
        k.abandon = true;
        k.stop = true;
        if (k.collector.joinable()) k.collector.join();
        FreeBuffers(k);
        k.prepared = false;
        k.collecting = false;
    }
    (void)board;
}

}  // namespace vrn32nt
