#include "TimingTest.h"

#include <chrono>

#include "DeviceState.h"
#include "DriverTable.h"
#include "EpochSeconds.h"

namespace {

constexpr std::chrono::milliseconds kPollPause{1};

}  // namespace

CTimingTestThread::~CTimingTestThread() {
    Stop();
}

void CTimingTestThread::Start(const DriverTable& driver, DeviceState& device, int target) {
    Stop();
    m_Results.target = target;
    m_Results.samples = 0;
    m_Results.endTime = 0;
    m_Results.counters[0] = m_Results.counters[1] = 0;
    m_Results.finished = false;
    m_Results.gaveUp = false;
    m_Results.startTime = SecondsNow();
    stop_ = false;
    run_ = ++runs_;
    // The record is the frame's: its trigger mode is read here, on the frame's thread, not by the worker.
    const bool retrigger = InternalTriggerMode(device.TriggerMode);
    worker_ = std::thread([this, &driver, &device, retrigger] { Run(driver, device, retrigger); });
}

void CTimingTestThread::Stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void CTimingTestThread::Run(const DriverTable& t, DeviceState& d, bool retrigger) {
    DriverOwner::Claim(t, std::this_thread::get_id());
    t.Call(&DriverTable::VRN_USB2_SkipPacket);
    // The unit acquires as a scan starts it: a stopped scan left it waiting for a trigger, and in the modes
    // the program triggers, every spectrum needs the next one started.
    if (retrigger) t.Call(&DriverTable::VRN_Retrigger);
    t.Call(&DriverTable::VRN_ResetAverage);
    float temperature = 0, poll = 0;
    int count = 0;
    char status[kStatusTextChars] = {};
    while (m_Results.samples < m_Results.target && !stop_) {
        int ready = 0;
        if (!d.Spectrum().empty() && !d.LiveSpectrum().empty())
            t.Call(&DriverTable::VRN_Convert, d.Spectrum().data(), &temperature, status, &poll, &ready,
                   d.LiveSpectrum().data(), &count, int16_t{0});
        if (ready) {
            ++m_Results.samples;
            if (retrigger) t.Call(&DriverTable::VRN_Retrigger);
            continue;
        }
        // Between polls the core is left to others: the unit's own thread fills its buffers meanwhile.
        std::this_thread::sleep_for(kPollPause);
    }
    t.Call(&DriverTable::VRN_USB2_GetCounters, m_Results.counters);
    m_Results.endTime = SecondsNow();
    t.Call(&DriverTable::VRN_USB2_EndThread);
    DriverOwner::Release(t);
    m_Results.finished = true;
}
