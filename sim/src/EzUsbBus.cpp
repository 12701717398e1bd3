/*
 * Simulates a USB bus whose devices arrive after a configured delay, answer vendor requests
 * through their core, and come back under a new address once their firmware renumerates. No thread
 * drives it: lookups and requests first poll the clock, which is when due arrivals and
 * renumerations happen. One mutex guards the state, and the methods ending in Locked expect it
 * held. A listener calls Watch for the devices present and a cursor, then passes that cursor to
 * NextEvent.
 */
#include "sim/EzUsbBus.h"

#include <algorithm>
#include <cstdlib>

#include "plat/Clock.h"
#include "plat/Home.h"

namespace sim {

namespace {

// Events kept for listeners that fall behind; older ones are dropped and such a listener skips ahead.
constexpr size_t kEventsKept = 1024;

std::string EnvHome() {
    const char* v = std::getenv("LUMO_HOME");
    return v ? v : "";
}

}  // namespace

EzUsbBus& EzUsbBus::Get() {
    // Called ahead of the static below, so that a clock created on first use is built before the
    // bus and destroyed after it.
    plat::CurrentClock();
    static EzUsbBus instance;
    instance.EnsureCurrent();
    return instance;
}

void EzUsbBus::EnsureCurrent() {
    std::string env = EnvHome();
    std::lock_guard lock(mutex_);
    // Only a changed LUMO_HOME triggers a load here; edits to the units file under the same home
    // need Reload.
    if (loaded_ && env == envHome_) return;
    envHome_ = env;
    LoadLocked(plat::LumoHome());
}

void EzUsbBus::Reload() {
    std::lock_guard lock(mutex_);
    envHome_ = EnvHome();
    LoadLocked(plat::LumoHome());
}

void EzUsbBus::Reset() {
    std::lock_guard lock(mutex_);
    // Emptied before loading, so LoadLocked has nothing to detach and queues no removals. Event
    // numbering restarts too, so listeners must call Watch again.
    attached_.clear();
    events_.clear();
    firstEvent_ = 0;
    nextAddress_ = 1;
    envHome_ = EnvHome();
    LoadLocked(plat::LumoHome());
}

// Replaces the whole population. Old devices leave through DetachLocked, so listeners get Removal
// events while addresses and event numbers run on; the closing poll attaches at once the units
// whose arriveMs is 0.
void EzUsbBus::LoadLocked(const std::string& home) {
    while (!attached_.empty()) DetachLocked(attached_.front().address);
    pending_.clear();
    cores_.clear();
    const auto described = LoadEzUsbConfig(home);
    for (size_t i = 0; i < described.size(); ++i) pending_.push_back({int(i), described[i]});
    // Slots stay empty until a unit arrives, so DescribedCore returns null for one still pending.
    cores_.resize(described.size());
    startMs_ = plat::CurrentClock().MonotonicMs();
    loaded_ = true;
    PollLocked();
}

void EzUsbBus::PollLocked() {
    const uint64_t now = plat::CurrentClock().MonotonicMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
        // With a load at 1000 ms and arriveMs 500, a poll at 1400 keeps the unit waiting and one
        // at 1500 attaches it.
        if (now - startMs_ < it->config.arriveMs) {
            ++it;
            continue;
        }
        auto core = std::make_shared<EzUsbCore>(it->config);
        cores_[it->described] = core;
        AttachLocked(it->described, core, core->BootDescriptor());
        it = pending_.erase(it);
    }
    for (size_t i = 0; i < attached_.size(); ++i) {
        Attachment& a = attached_[i];
        if (!a.renumeration || now < a.renumerateAtMs) continue;
        const UsbDeviceDescriptor d = *a.renumeration;
        // Cleared before the state check, so a renumeration dropped there is not tried again.
        a.renumeration.reset();
        // A core put back into reset before it got that far stays where it is.
        if (a.core->state() != EzUsbCore::State::Firmware) continue;
        // The index and the core pointer are copied because DetachLocked erases the element that a
        // refers to.
        const int described = a.described;
        auto core = a.core;
        DetachLocked(a.address);
        AttachLocked(described, core, d);
        // The erase moved the next attachment into this index, so it must be visited again. For i
        // = 0 the unsigned value wraps and the loop's increment brings it back to 0.
        --i;
    }
}

EzUsbBus::Attachment* EzUsbBus::FindLocked(uint32_t address) {
    for (auto& a : attached_)
        if (a.address == address) return &a;
    return nullptr;
}

void EzUsbBus::AttachLocked(int described, std::shared_ptr<EzUsbCore> core, const UsbDeviceDescriptor& d) {
    Attachment a;
    // Addresses are not reused until Reset, so a stale one gives NoDevice instead of reaching
    // another device.
    a.address = nextAddress_++;
    a.described = described;
    a.core = std::move(core);
    a.descriptor = d;
    attached_.push_back(a);
    PushLocked(Event::Kind::Arrival, a.address);
}

void EzUsbBus::DetachLocked(uint32_t address) {
    auto it = std::find_if(attached_.begin(), attached_.end(), [&](auto& a) { return a.address == address; });
    if (it == attached_.end()) return;
    attached_.erase(it);
    PushLocked(Event::Kind::Removal, address);
}

void EzUsbBus::PushLocked(Event::Kind kind, uint32_t address) {
    events_.push_back({kind, address});
    // Cursors are absolute event numbers; event n sits at index n - firstEvent_. After 1030 events
    // counted from 0, firstEvent_ is 6, and a listener still at 2 is moved on to 6 by NextEvent.
    if (events_.size() > kEventsKept) {
        events_.pop_front();
        ++firstEvent_;
    }
}

std::vector<uint32_t> EzUsbBus::Watch(uint64_t& cursor) {
    std::lock_guard lock(mutex_);
    PollLocked();
    // The cursor and the device list are taken under one lock, so no arrival is missed or reported
    // twice between them.
    cursor = firstEvent_ + events_.size();
    std::vector<uint32_t> present;
    for (auto& a : attached_) present.push_back(a.address);
    return present;
}

std::optional<EzUsbBus::Event> EzUsbBus::NextEvent(uint64_t& cursor) {
    std::lock_guard lock(mutex_);
    PollLocked();
    cursor = std::max(cursor, firstEvent_);
    if (cursor >= firstEvent_ + events_.size()) return std::nullopt;
    return events_[cursor++ - firstEvent_];
}

UsbResult EzUsbBus::Descriptor(uint32_t address, UsbDeviceDescriptor& out) {
    std::lock_guard lock(mutex_);
    PollLocked();
    Attachment* a = FindLocked(address);
    if (!a) return UsbResult::NoDevice;
    out = a->descriptor;
    return UsbResult::Ok;
}

UsbResult EzUsbBus::VendorOut(uint32_t address, uint8_t request, uint16_t value,
                              std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    PollLocked();
    Attachment* a = FindLocked(address);
    if (!a) return UsbResult::NoDevice;
    UsbResult r = a->core->VendorOut(request, value, data);
    // May detach the device and leave a dangling; the result is already in r, so the request that
    // makes the device vanish still returns its answer.
    AfterRequestLocked(address);
    return r;
}

UsbResult EzUsbBus::VendorIn(uint32_t address, uint8_t request, uint16_t value, std::span<uint8_t> data,
                             size_t& got) {
    std::lock_guard lock(mutex_);
    PollLocked();
    got = 0;
    Attachment* a = FindLocked(address);
    if (!a) return UsbResult::NoDevice;
    UsbResult r = a->core->VendorIn(request, value, data, got);
    AfterRequestLocked(address);
    return r;
}

void EzUsbBus::AfterRequestLocked(uint32_t address) {
    Attachment* a = FindLocked(address);
    const uint32_t vanishAfter = a->core->Config().vanishAfterRequests;
    // A limit of 0 turns this off. With a limit of 3 the third request is still served, then the
    // device leaves. The count belongs to the attachment, not to the core.
    if (vanishAfter != 0 && ++a->requests >= vanishAfter) {
        DetachLocked(address);
        return;
    }
    if (auto d = a->core->TakeRenumeration()) {
        // The firmware drops off the bus and comes back as the working instrument.
        a->renumeration = *d;
        a->renumerateAtMs = plat::CurrentClock().MonotonicMs() + kRenumerateDelayMs;
    }
}

bool EzUsbBus::Present(uint32_t address) {
    std::lock_guard lock(mutex_);
    PollLocked();
    return FindLocked(address) != nullptr;
}

void EzUsbBus::Unplug(uint32_t address) {
    std::lock_guard lock(mutex_);
    // The core stays in its cores_ slot, so DescribedCore still returns it after the device is
    // gone.
    DetachLocked(address);
}

std::shared_ptr<EzUsbCore> EzUsbBus::DescribedCore(int index) {
    std::lock_guard lock(mutex_);
    PollLocked();
    if (index < 0 || size_t(index) >= cores_.size()) return nullptr;
    return cores_[index];
}

// The answer changes when a device renumerates, and is empty before arrival and after removal.
std::optional<uint32_t> EzUsbBus::AddressOf(int index) {
    std::lock_guard lock(mutex_);
    PollLocked();
    for (auto& a : attached_)
        if (a.described == index) return a.address;
    return std::nullopt;
}

}  // namespace sim
