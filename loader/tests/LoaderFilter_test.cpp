#include "loader/LoaderFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "LoaderTestSupport.h"
#include "loader/LoaderDaemon.h"

// The loader's filter on a unit's stack as the system drives it: the requests it takes, passes on or answers
// "delete pending", and a unit unplugged while a request, or the firmware download, is still inside it.
namespace vrnloadr {
namespace {

using testing::LoaderHome;

// The bus driver's device for the unit with a gate the test holds: a plug-and-play request of the gated kind
// is left pending and answered (as the device itself answers) only once the gate opens, on the opening
// thread; the gated vendor request waits at the gate. The requests that reach the device are listed.
class GatedBusDevice : public BusDevice {
public:
    using BusDevice::BusDevice;

    NtStatus Dispatch(IoRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            reached_.push_back(request.Kind() == RequestKind::Power ? -1 : request.Minor());
            if (request.Kind() == RequestKind::PlugAndPlay && gatedMinor_ == request.Minor()) {
                held_ = &request;
                return kStatusPending;
            }
        }
        return BusDevice::Dispatch(request);
    }
    UsbStatus VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) override {
        if (++vendorRequests_ == gatedVendorRequest_) {
            atGate_ = true;
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [&] { return open_; });
        }
        return BusDevice::VendorOut(request, value, data);
    }

    void GatePnp(uint8_t minor) { gatedMinor_ = minor; }
    void GateVendorRequest(int n) { gatedVendorRequest_ = n; }
    // The gated request reached the gate and waits there.
    bool Waiting() {
        std::lock_guard lock(mutex_);
        return held_ != nullptr || atGate_;
    }
    // Opens the gate: a held request is answered now, on this thread.
    void Open() {
        IoRequest* held = nullptr;
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            held = held_;
            held_ = nullptr;
            gatedMinor_ = -1;
        }
        opened_.notify_all();
        if (held) BusDevice::Dispatch(*held);
    }
    std::vector<int> Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int gatedMinor_ = -1;
    IoRequest* held_ = nullptr;
    std::vector<int> reached_;
    std::atomic<int> vendorRequests_{0};
    int gatedVendorRequest_ = -1;
    std::atomic<bool> atGate_{false};
};

class Filter : public ::testing::Test {
protected:
    void SetUp() override {
        home_.Describe("[EzUsb0]\r\nCore=fx2\r\n");
        bus_ = OpenUsbHost();
        const auto present = bus_->DevicesAtOpen();
        ASSERT_EQ(present.size(), 1u);
        address_ = present[0];
        physical_ = std::make_shared<GatedBusDevice>(bus_->Open(address_));
        filter_ = std::make_unique<LoaderFilter>(physical_);
    }
    std::shared_ptr<sim::EzUsbCore> Core() { return sim::EzUsbBus::Get().DescribedCore(0); }
    // Waits, in real time, for another thread to get somewhere; false after a bound only a broken filter hits.
    template <typename Done>
    static bool Eventually(Done&& done) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > bound) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // A remove sent on a thread of its own, as the system sends it when the unit is unplugged.
    void RemoveOnAnotherThread() {
        remover_ = std::thread([&] {
            IoRequest remove(RequestKind::PlugAndPlay, kPnpRemoveDevice);
            removeStatus_ = filter_->Dispatch(remove);
            removeDone_ = true;
        });
    }
    // Every request arriving once the remove was accepted is answered at once, and goes no further.
    void ExpectNewRequestsDeletePending() {
        IoRequest power(RequestKind::Power, kPowerSetPower);
        EXPECT_EQ(filter_->Dispatch(power), kStatusDeletePending);
        EXPECT_TRUE(power.Completed());
        EXPECT_EQ(power.Status(), kStatusDeletePending);
        EXPECT_EQ(power.Information(), 0u);
        DeviceCapabilities capabilities;
        IoRequest query(RequestKind::PlugAndPlay, kPnpQueryCapabilities);
        query.capabilities = &capabilities;
        EXPECT_EQ(filter_->Dispatch(query), kStatusDeletePending);
        EXPECT_FALSE(capabilities.surpriseRemovalOK);
    }

    LoaderHome home_;
    std::unique_ptr<UsbBus> bus_;
    uint32_t address_ = 0;
    std::shared_ptr<GatedBusDevice> physical_;
    std::unique_ptr<LoaderFilter> filter_;
    std::thread remover_;
    std::atomic<NtStatus> removeStatus_{kStatusPending};
    std::atomic<bool> removeDone_{false};
};

// How the filter answers each kind of request on a unit that stays on the bus.
TEST_F(Filter, TakesPassesOnOrAnswersEachRequest) {
    struct Case {
        const char* what;
        RequestKind kind;
        uint8_t minor;
        int capabilitiesVersion;  // -1: no record
        NtStatus status;
        bool removable, surpriseRemovalOK;
    };
    const Case cases[] = {
        {"capabilities, version 1: down and back with surprise removal allowed", RequestKind::PlugAndPlay,
         kPnpQueryCapabilities, 1, kStatusSuccess, true, true},
        {"capabilities, version 0: passed on as it came", RequestKind::PlugAndPlay, kPnpQueryCapabilities, 0,
         kStatusSuccess, false, false},
        {"a code the filter does not take: passed on", RequestKind::PlugAndPlay, 0x07, -1, kStatusNotSupported,
         false, false},
        {"surprise removal: passed on", RequestKind::PlugAndPlay, kPnpSurpriseRemoval, -1, kStatusSuccess, false,
         false},
        {"power: passed on", RequestKind::Power, kPowerSetPower, -1, kStatusSuccess, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceCapabilities capabilities;
        capabilities.version = static_cast<uint16_t>(std::max(c.capabilitiesVersion, 0));
        IoRequest request(c.kind, c.minor);
        if (c.capabilitiesVersion >= 0) request.capabilities = &capabilities;
        EXPECT_EQ(filter_->Dispatch(request), c.status);
        EXPECT_TRUE(request.Completed());
        EXPECT_EQ(request.Status(), c.status);
        EXPECT_EQ(capabilities.removable, c.removable);
        EXPECT_EQ(capabilities.surpriseRemovalOK, c.surpriseRemovalOK);
        EXPECT_EQ(filter_->OutstandingRequests(), 1);
    }
    EXPECT_TRUE(Core()->Log().empty());
}

TEST_F(Filter, CapabilitiesOfVersionZeroGoDownWithoutWaiting) {
    physical_->GatePnp(kPnpQueryCapabilities);
    DeviceCapabilities capabilities;
    capabilities.version = 0;
    IoRequest query(RequestKind::PlugAndPlay, kPnpQueryCapabilities);
    query.capabilities = &capabilities;
    EXPECT_EQ(filter_->Dispatch(query), kStatusPending);
    EXPECT_FALSE(query.Completed());
    physical_->Open();
    EXPECT_EQ(query.WaitCompleted(), kStatusSuccess);
    EXPECT_FALSE(capabilities.surpriseRemovalOK);
}

TEST_F(Filter, StartTheDeviceBelowFailsSendsNoRequest) {
    physical_->MarkGone();
    IoRequest start(RequestKind::PlugAndPlay, kPnpStartDevice);
    EXPECT_EQ(filter_->Dispatch(start), kStatusNoSuchDevice);
    EXPECT_EQ(start.Status(), kStatusNoSuchDevice);
    EXPECT_FALSE(filter_->LastStart().started);
    EXPECT_TRUE(Core()->Log().empty());
}

TEST_F(Filter, RemoveGoesDownOnceAndTheFilterLeavesTheStack) {
    ASSERT_EQ(physical_->Attached(), 1);
    IoRequest remove(RequestKind::PlugAndPlay, kPnpRemoveDevice);
    EXPECT_EQ(filter_->Dispatch(remove), kStatusSuccess);
    EXPECT_TRUE(filter_->Deleted());
    EXPECT_EQ(physical_->Attached(), 0);
    EXPECT_EQ(filter_->OutstandingRequests(), 0);
    ExpectNewRequestsDeletePending();
    IoRequest again(RequestKind::PlugAndPlay, kPnpRemoveDevice);
    EXPECT_EQ(filter_->Dispatch(again), kStatusDeletePending);
    EXPECT_EQ(physical_->Reached(), std::vector<int>{kPnpRemoveDevice});
}

// The unit is pulled out while the filter downloads its firmware: the remove waits for the start, new
// requests meanwhile are refused, and the start ends (the download reporting the unit gone) before the
// remove goes down.
TEST_F(Filter, UnitUnpluggedDuringTheDownload) {
    physical_->GateVendorRequest(50);
    NtStatus startStatus = kStatusPending;
    std::thread starter([&] {
        IoRequest start(RequestKind::PlugAndPlay, kPnpStartDevice);
        startStatus = filter_->Dispatch(start);
    });
    ASSERT_TRUE(Eventually([&] { return physical_->Waiting(); }));
    sim::EzUsbBus::Get().Unplug(address_);
    physical_->MarkGone();
    RemoveOnAnotherThread();
    ASSERT_TRUE(Eventually([&] { return filter_->Removing(); }));
    // The start is still inside: the remove waits for it, and nothing has gone down yet.
    EXPECT_EQ(filter_->OutstandingRequests(), 1);
    EXPECT_FALSE(removeDone_);
    ExpectNewRequestsDeletePending();
    EXPECT_EQ(physical_->Reached(), std::vector<int>{kPnpStartDevice});

    physical_->Open();
    starter.join();
    remover_.join();
    EXPECT_EQ(startStatus, kStatusSuccess);
    const StartResult& r = filter_->LastStart();
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.download.ok);
    EXPECT_NE(r.download.error.find("device removed"), std::string::npos) << r.download.error;
    EXPECT_EQ(Core()->Log().size(), 49u);
    EXPECT_EQ(removeStatus_, kStatusSuccess);
    EXPECT_TRUE(filter_->Deleted());
    EXPECT_EQ(physical_->Attached(), 0);
    EXPECT_EQ(physical_->Reached(), (std::vector<int>{kPnpStartDevice, kPnpRemoveDevice}));
}

// The unit is pulled out while a capabilities query waits in the device below: the remove waits until that
// request came back (failed, the unit gone) and the filter completed it.
TEST_F(Filter, UnitUnpluggedDuringARequest) {
    physical_->GatePnp(kPnpQueryCapabilities);
    DeviceCapabilities capabilities;
    IoRequest query(RequestKind::PlugAndPlay, kPnpQueryCapabilities);
    query.capabilities = &capabilities;
    NtStatus queryStatus = kStatusPending;
    std::thread asker([&] { queryStatus = filter_->Dispatch(query); });
    ASSERT_TRUE(Eventually([&] { return physical_->Waiting(); }));
    sim::EzUsbBus::Get().Unplug(address_);
    physical_->MarkGone();
    RemoveOnAnotherThread();
    ASSERT_TRUE(Eventually([&] { return filter_->Removing(); }));
    EXPECT_EQ(filter_->OutstandingRequests(), 1);
    EXPECT_FALSE(query.Completed());
    EXPECT_FALSE(removeDone_);
    ExpectNewRequestsDeletePending();

    physical_->Open();
    asker.join();
    remover_.join();
    EXPECT_EQ(queryStatus, kStatusNoSuchDevice);
    EXPECT_EQ(query.Status(), kStatusNoSuchDevice);
    EXPECT_FALSE(capabilities.surpriseRemovalOK);
    EXPECT_EQ(removeStatus_, kStatusSuccess);
    EXPECT_TRUE(filter_->Deleted());
    EXPECT_EQ(physical_->Reached(), (std::vector<int>{kPnpQueryCapabilities, kPnpRemoveDevice}));
}

}  // namespace
}  // namespace vrnloadr
