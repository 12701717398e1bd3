#pragma once
// The USB timing test's worker: the program's only second thread. It reads spectra from the first device as
// fast as the unit delivers them, counts them and takes the unit's packet counters at the end. It touches
// only that device's entry points and state and its own results; the user-interface thread stops its
// timers before starting it and leaves the device alone while it runs.
#include <atomic>
#include <cstdint>
#include <thread>

struct DeviceState;
struct DriverTable;

// What the worker leaves for the results dialog.
struct TimingTestResults {
    int target = 0;
    std::atomic<int> samples{0};
    int64_t startTime = 0;  // seconds since 1970
    std::atomic<int64_t> endTime{0};
    int counters[2] = {};  // full counter, IBN counter; written by the worker before `finished`
    std::atomic<bool> finished{false};
    bool gaveUp = false;  // stopped by the user-interface thread because the unit stopped delivering
};

class CTimingTestThread {
  public:
    CTimingTestThread() = default;
    CTimingTestThread(const CTimingTestThread&) = delete;
    CTimingTestThread& operator=(const CTimingTestThread&) = delete;
    // Stops and joins the worker.
    ~CTimingTestThread();

    // Collects `target` samples from the device on a new worker, started the way a scan starts the unit; one
    // still running is stopped first.
    void Start(const DriverTable& driver, DeviceState& device, int target);
    // Asks the worker to end and joins it; it still takes the counters and ends the unit's thread.
    void Stop();

    // A worker was started and has not finished yet.
    bool Running() const { return worker_.joinable() && !m_Results.finished; }
    // Which run this is, unique in the program (0 before the first): a watch of one run never takes another
    // for it, even one of a new document at the same address.
    uint64_t RunNumber() const { return run_; }

    // Read the counters only once `finished` is set.
    TimingTestResults m_Results;

  private:
    // `retrigger`: the device's trigger mode is one the program starts every acquisition in.
    void Run(const DriverTable& driver, DeviceState& device, bool retrigger);

    std::thread worker_;
    std::atomic<bool> stop_{false};
    uint64_t run_ = 0;
    static inline uint64_t runs_ = 0;
};
