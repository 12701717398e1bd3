#pragma once
// Work that runs on another thread while the caller goes on: the digest of a large image costs as much as
// everything else a read or a write does, and the two need not wait for each other.
#include <cstdint>
#include <future>
#include <exception>
#include <type_traits>
#include <utility>

namespace datrix {

// Below this many bytes starting a thread costs more than it saves.
inline constexpr uint64_t kAlongsideBytes = 1 << 20;

// The task's result through a future: computed on another thread when `bytes` is large enough and a thread
// can be started, else when the result is asked for.
template <class Task>
std::future<std::invoke_result_t<Task>> Alongside(uint64_t bytes, Task task) {
    if (bytes >= kAlongsideBytes) {
        try {
            return std::async(std::launch::async, task);
        } catch (const std::exception&) {
            // No thread to be had: the result is computed when it is asked for.
        }
    }
    return std::async(std::launch::deferred, std::move(task));
}

}  // namespace datrix
