#include "TimingTest.h"

#include "DeviceState.h"
#include "DriverTable.h"
#include "EpochSeconds.h"
#include "plat/Clock.h"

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
    m_Results.startTime = SecondsNow();
    stop_ = false;
    worker_ = std::thread([this, &driver, &device] { Run(driver, device); });
}

void CTimingTestThread::Stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void CTimingTestThread::Run(const DriverTable& t, DeviceState& d) {
    t.Call(&DriverTable::VRN_USB2_SkipPacket);
    float temperature = 0, poll = 0;
    int count = 0;
    char status[kStatusTextChars] = {};
    while (m_Results.samples < m_Results.target && !stop_) {
        int ready = 0;
        if (d.Spectrum && d.LiveSpectrum)
            t.Call(&DriverTable::VRN_Convert, d.Spectrum.get(), &temperature, status, &poll, &ready,
                   d.LiveSpectrum.get(), &count, int16_t{0});
        if (ready) ++m_Results.samples;
        std::this_thread::yield();
    }
    t.Call(&DriverTable::VRN_USB2_GetCounters, m_Results.counters);
    m_Results.endTime = SecondsNow();
    t.Call(&DriverTable::VRN_USB2_EndThread);
    m_Results.finished = true;
}
