/*
 * Counts the holds on each device number in one process-wide table, whose entry also owns the
 * descriptor carrying the flock. The first Take opens and locks the file, later ones only raise
 * the count, and the last Release closes the descriptor, which drops the lock. Table and counts
 * are used only under the one mutex.
 */
#include "UnitHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "plat/Home.h"
#include "plat/NumberText.h"

namespace {

struct HeldDevice {
    int fd = -1;
    int holds = 0;
};

std::mutex& HoldsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, HeldDevice>& Held() {
    static std::map<int, HeldDevice> held;
    return held;
}

// The process id the holder wrote into the lock file, or "" when it cannot be read.
std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::string holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
    return holder;
}

}  // namespace

std::optional<UnitHold> UnitHold::Take(int deviceNum, std::string& refusal) {
    std::lock_guard lock(HoldsMutex());
    HeldDevice& held = Held()[deviceNum];
    if (held.holds > 0) {
        ++held.holds;
        return UnitHold(deviceNum);
    }
    std::error_code ec;
    const std::string folder = plat::HomePath("locks");
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + plat::CrtFormat("/Device%d.lock", deviceNum);
    held.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the caller. A failed
    // open leaves fd at -1, skips this branch and still counts as a hold.
    if (held.fd >= 0 && flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string holder = HolderOf(held.fd);
        close(held.fd);
        // Removes the entry that operator[] created above. `held` refers into it, so the
        // descriptor is read and closed first.
        Held().erase(deviceNum);
        refusal = plat::CrtFormat(
            "Device %d is in use by another Lumo32%s on this data root.\r\nOne program drives a unit at a time: "
            "close the other one, then start Lumo32 again.",
            deviceNum, holder.empty() ? "" : (" (process " + holder + ")").c_str());
        return std::nullopt;
    }
    if (held.fd >= 0) {
        const std::string pid = std::to_string(getpid()) + "\n";
        // Emptied before writing, since a shorter id would leave old digits behind: "123" over
        // "45678" would read back as "123", a line break and "8".
        if (ftruncate(held.fd, 0) == 0 && pwrite(held.fd, pid.data(), pid.size(), 0) < 0) {
            // The hold stands without the holder's name.
        }
    }
    held.holds = 1;
    return UnitHold(deviceNum);
}

UnitHold& UnitHold::operator=(UnitHold&& other) noexcept {
    if (this != &other) {
        Release();
        deviceNum_ = other.deviceNum_;
        // The count moves along with the number; at -1 the source's destructor releases nothing.
        other.deviceNum_ = -1;
    }
    return *this;
}

UnitHold::~UnitHold() {
    Release();
}

void UnitHold::Release() {
    if (deviceNum_ < 0) return;
    std::lock_guard lock(HoldsMutex());
    auto it = Held().find(deviceNum_);
    deviceNum_ = -1;
    // With two holds the count drops to 1 and the lock stays; only at 0 is the descriptor closed.
    if (it == Held().end() || --it->second.holds > 0) return;
    if (it->second.fd >= 0) close(it->second.fd);
    Held().erase(it);
}
