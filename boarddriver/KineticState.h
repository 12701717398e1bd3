#pragma once
// The kinetic series a copy has set up or is collecting, kept by the copy's record and worked on by
// KineticSampling only.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Clock.h"

namespace vrn32nt {

struct KineticState {
    std::mutex lock;  // the collected count and the flags the status call reads
    std::string fileName;
    int durationS = 0;
    int preTriggerMs = 0;
    int64_t frames = 0;
    int64_t limit = 0;
    int points = 0;
    std::atomic<int64_t> collected{0};
    std::atomic<bool> collecting{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> save{false};
    std::atomic<bool> abandon{false};
    uint64_t since = 0;
    std::vector<float> values;
    std::vector<plat::FILETIME> stamps;
    std::vector<float> axis;
    std::thread collector;
    bool prepared = false;
    // A series that could not be saved, said by the next call that learns the series is over: the collector
    // shows no message itself, as the caller may wait for it on the thread the message would need.
    std::string unsaid;  // under the lock
};

}  // namespace vrn32nt
