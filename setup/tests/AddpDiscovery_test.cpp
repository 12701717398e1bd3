// The discovery library through its exports against simulated network modules on loopback: searches,
// targeted discovery, configuration requests with either form of authentication, time-outs and bad
// arguments. The modules listen on a port of this test program's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "addp/Addp.h"
#include "addp/AddpNetwork.h"
#include "addp/AddpWire.h"
#include "plat/Clock.h"
#include "plat/MessageQueue.h"
#include "plat/Module.h"
#include "sim/AddpModule.h"

namespace {

// Polls of 2 ms while waiting for a thread's answer: a minute, so a machine busy with other work delays the
// test but never fails it; an answer that comes ends the wait at once.
constexpr int kEventPolls = 30000;

// {BF6DB409-C83D-44A3-A36D-21797D2F73F9}
constexpr ADDPGUID kVendor = {0xBF6DB409, 0xC83D, 0x44A3, {0xA3, 0x6D, 0x21, 0x79, 0x7D, 0x2F, 0x73, 0xF9}};
// {85CE4A71-1F89-4AA2-8B4D-3B1FCE4D2941}
constexpr ADDPGUID kDigiVendor = {
    0x85CE4A71, 0x1F89, 0x4AA2, {0x8B, 0x4D, 0x3B, 0x1F, 0xCE, 0x4D, 0x29, 0x41}};

constexpr std::array<uint8_t, 6> kMacA = {0x00, 0x40, 0x9D, 0x00, 0x00, 0x0A};
constexpr std::array<uint8_t, 6> kMacB = {0x00, 0x40, 0x9D, 0x00, 0x00, 0x0B};
constexpr std::array<uint8_t, 6> kNobody = {0x00, 0x40, 0x9D, 0x00, 0x00, 0xEE};

class AddpNetwork : public ::testing::Test {
  protected:
    AddpNetwork() {
        // The first module takes a free port; the others and the library follow it.
        sim::AddpModuleConfig probe;
        probe.port = 0;
        probe.mac = {0x02, 0, 0, 0, 0, 0};
        probe.magic = 1;  // answers nobody
        modules_.push_back(std::make_unique<sim::AddpModule>(probe));
        port_ = modules_.front()->Port();
        addp::NetworkSettings settings;
        settings.port = port_;
        settings.localAddresses = std::vector<uint32_t>{htonl(INADDR_LOOPBACK)};
        addp::SetNetworkSettingsForTest(settings);
    }
    ~AddpNetwork() override {
        for (ADDPHandle h : handles_) ADDPClose(h);
        addp::SetNetworkSettingsForTest(std::nullopt);
    }

    sim::AddpModule& AddModule(sim::AddpModuleConfig config) {
        config.port = port_;
        config.ip = inet_addr("127.0.0.1");
        config.subnetMask = inet_addr("255.0.0.0");
        config.gateway = inet_addr("127.0.0.254");
        modules_.push_back(std::make_unique<sim::AddpModule>(config));
        return *modules_.back();
    }
    sim::AddpModule& AddModule(const std::array<uint8_t, 6>& mac) {
        sim::AddpModuleConfig config;
        config.mac = mac;
        return AddModule(config);
    }
    ADDPHandle Open(const ADDPGUID& vendor = kVendor) {
        ADDPHandle h = ADDPOpenByGuid(&vendor);
        if (h) handles_.push_back(h);
        return h;
    }
    std::string LastMessage(ADDPHandle h, uint32_t size = 256) {
        std::vector<char> buffer(size);
        EXPECT_EQ(ADDPGetLastErrorMessage(h, buffer.data(), size), 0);
        return buffer.data();
    }
    std::vector<ADDPDeviceInfo> TakeAll(ADDPHandle h) {
        std::vector<ADDPDeviceInfo> records(16);
        const int n = ADDPGetSearchResults(h, records.data(), 16);
        records.resize(n < 0 ? 0 : n);
        return records;
    }

    uint16_t port_ = 0;
    std::vector<std::unique_ptr<sim::AddpModule>> modules_;
    std::vector<ADDPHandle> handles_;
};

TEST_F(AddpNetwork, SynchronousSearchListsEachModuleOnce) {
    sim::AddpModuleConfig a;
    a.mac = kMacA;
    a.answersPerDiscovery = 2;
    a.deviceText = "SerialNo=SNKT8000\r\nPort0=5000\r\n";
    AddModule(a);
    sim::AddpModuleConfig b = a;
    b.mac = kMacB;
    AddModule(b);
    ADDPHandle h = Open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ADDPStartSyncSearchEx(h, 300, 10000), 2);
    ASSERT_EQ(ADDPGetSearchResultCount(h), 2);
    std::vector<ADDPDeviceInfo> found = TakeAll(h);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(ADDPGetSearchResultCount(h), 0);
    for (const ADDPDeviceInfo& info : found) {
        EXPECT_EQ(info.size, 852u);
        EXPECT_EQ(info.magic, addp::kMagicDvkt);
        EXPECT_EQ(info.localAddress, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(info.ip, inet_addr("127.0.0.1"));
        EXPECT_EQ(std::string(info.deviceText, info.deviceTextLength), a.deviceText);
        EXPECT_EQ(info.vendor.Data1, kVendor.Data1);
    }
    EXPECT_NE(found[0].mac[5], found[1].mac[5]);
}

TEST_F(AddpNetwork, AsynchronousSearchQueuesEveryAnswerAndReportsBySeveralMeans) {
    for (auto mac : {kMacA, kMacB}) {
        sim::AddpModuleConfig c;
        c.mac = mac;
        c.answersPerDiscovery = 2;
        AddModule(c);
    }
    ADDPHandle h = Open();
    ASSERT_NE(h, nullptr);
    static std::atomic<int> calls;
    calls = 0;
    ASSERT_EQ(ADDPStartAsyncSearchCallback(
                  h, [](ADDPHandle, uintptr_t user) { calls += static_cast<int>(user); }, 1),
              0);
    // One search per handle at a time.
    EXPECT_EQ(ADDPStartAsyncSearchCallback(
                  h, [](ADDPHandle, uintptr_t) {}, 0),
              -1);
    EXPECT_EQ(ADDPStartSyncSearchEx(h, 100, 100), -1);
    for (int i = 0; i < kEventPolls && ADDPGetSearchResultCount(h) < 4; ++i) usleep(2000);
    EXPECT_EQ(ADDPStopSearch(h), 0);
    EXPECT_EQ(ADDPGetSearchResultCount(h), 4);
    EXPECT_GT(calls.load(), 0);

    // An event: a new search starts with an empty queue.
    const int event = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(event, 0);
    EXPECT_EQ(ADDPStartAsyncSearchEvent(h, -1), -1);
    ASSERT_EQ(ADDPStartAsyncSearchEvent(h, event), 0);
    EXPECT_LE(ADDPGetSearchResultCount(h), 4);
    uint64_t signalled = 0;
    ASSERT_EQ(read(event, &signalled, sizeof signalled), 8);
    EXPECT_GT(signalled, 0u);
    ADDPStopSearch(h);
    close(event);
}

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The search's own callback may stop the search or close the handle: the thread must not wait for itself.
TEST_F(AddpNetwork, TheCallbackMayStopTheSearchOrCloseTheHandle) {
    AddModule(kMacA);
    ADDPHandle h = Open();
    ASSERT_NE(h, nullptr);
    const int threadsBefore = ThreadCount();
    static std::atomic<int> stopped, closed;
    stopped = closed = 99;
    ASSERT_EQ(ADDPStartAsyncSearchCallback(
                  h,
                  [](ADDPHandle handle, uintptr_t) {
                      if (stopped == 99) stopped = ADDPStopSearch(handle);
                  },
                  0),
              0);
    for (int i = 0; i < kEventPolls && stopped == 99; ++i) usleep(2000);
    EXPECT_EQ(stopped.load(), 0);
    // Stopped: the handle takes a new search, and its callback closes the handle.
    ASSERT_EQ(ADDPStartAsyncSearchCallback(
                  h,
                  [](ADDPHandle handle, uintptr_t) {
                      if (closed == 99) closed = ADDPClose(handle);
                  },
                  0),
              0);
    for (int i = 0; i < kEventPolls && closed == 99; ++i) usleep(2000);
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(ADDPGetSearchResultCount(h), -1);
    // The search thread ends by itself, taking the handle's context with it.
    for (int i = 0; i < kEventPolls && ThreadCount() > threadsBefore; ++i) usleep(2000);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// The callback closes the handle just as another thread stops that search and waits for its thread: neither
// may wait for the other, and the handle's context goes with whichever of them lets go of it last.
TEST_F(AddpNetwork, CallbackClosesTheHandleWhileAnotherThreadStopsTheSearch) {
    AddModule(kMacA);
    ADDPHandle h = Open();
    ASSERT_NE(h, nullptr);
    const int threadsBefore = ThreadCount();
    static std::atomic<bool> entered, stopping;
    static std::atomic<int> closed;
    entered = stopping = false;
    closed = 99;
    ASSERT_EQ(ADDPStartAsyncSearchCallback(
                  h,
                  [](ADDPHandle handle, uintptr_t) {
                      if (entered.exchange(true)) return;
                      for (int i = 0; i < 2500 && !stopping; ++i) usleep(2000);
                      // Time for the other thread to be inside its stop, waiting for this one.
                      usleep(100000);
                      closed = ADDPClose(handle);
                  },
                  0),
              0);
    for (int i = 0; i < kEventPolls && !entered; ++i) usleep(2000);
    ASSERT_TRUE(entered.load());
    auto done = std::make_shared<std::atomic<int>>(99);
    std::thread stopper([h, done] {
        stopping = true;
        *done = ADDPStopSearch(h);
    });
    for (int i = 0; i < kEventPolls && *done == 99; ++i) usleep(2000);
    if (*done == 99) {
        // Deadlocked: leave the two threads to the end of the program rather than hang the test.
        stopper.detach();
        FAIL() << "stopping the search and closing the handle from its callback wait for each other";
    }
    stopper.join();
    EXPECT_EQ(done->load(), 0);
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(ADDPGetSearchResultCount(h), -1);
    for (int i = 0; i < kEventPolls && ThreadCount() > threadsBefore; ++i) usleep(2000);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// The addresses to search from are those of the interfaces that are up, as the kernel lists them, never a
// loopback address that the host name may resolve to.
TEST(AddpLocalAddresses, ComeFromTheInterfacesThatAreUp) {
    std::set<uint32_t> expected;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    std::vector<ifreq> requests(64);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    ASSERT_EQ(ioctl(fd, SIOCGIFCONF, &conf), 0);
    for (size_t i = 0; i < conf.ifc_len / sizeof(ifreq); ++i) {
        ifreq flags = requests[i];
        ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &flags), 0);
        if (!(flags.ifr_flags & IFF_UP) || (flags.ifr_flags & IFF_LOOPBACK)) continue;
        expected.insert(reinterpret_cast<const sockaddr_in*>(&requests[i].ifr_addr)->sin_addr.s_addr);
    }
    close(fd);
    const std::vector<uint32_t> found = addp::LocalAddresses(addp::NetworkSettings{});
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), expected);
    for (uint32_t address : found) EXPECT_NE(ntohl(address) >> 24, 127u);
}

plat::LRESULT CountingProc(plat::HWND w, plat::UINT m, plat::WPARAM wp, plat::LPARAM lp) {
    return plat::DefWindowProc(w, m, wp, lp);
}

TEST_F(AddpNetwork, MessageSearchPostsToTheWindowAndRestartsEmpty) {
    AddModule(kMacA);
    plat::WNDCLASS wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "AddpTestWindow";
    plat::RegisterClass(&wc);
    plat::HWND window = plat::CreateWindow("AddpTestWindow", "", nullptr);
    ASSERT_NE(window, nullptr);
    ADDPHandle h = Open();
    EXPECT_EQ(ADDPStartAsyncSearchMessage(h, nullptr, 0x8001, 7), -1);
    EXPECT_EQ(ADDPStartAsyncSearchMessage(h, window, 0, 7), -1);
    ASSERT_EQ(ADDPStartAsyncSearchMessage(h, window, 0x8001, 7), 0);
    EXPECT_EQ(ADDPStartAsyncSearchMessage(h, window, 0x8001, 7), -1);
    plat::MSG msg;
    bool posted = false;
    for (int i = 0; i < kEventPolls && !posted; ++i) {
        if (plat::PeekMessage(&msg, window, 0, 0, plat::PM_REMOVE)) {
            posted = msg.message == 0x8001 && msg.wParam == 0 && msg.lParam == 7;
        } else {
            usleep(2000);
        }
    }
    EXPECT_TRUE(posted);
    EXPECT_EQ(ADDPStopSearch(h), 0);
    EXPECT_EQ(ADDPGetSearchResultCount(h), 1);
    // With the module gone, a new search shows that the old answers were dropped.
    modules_.pop_back();
    ASSERT_EQ(ADDPStartAsyncSearchMessage(h, window, 0x8001, 7), 0);
    EXPECT_EQ(ADDPGetSearchResultCount(h), 0);
    ADDPStopSearch(h);
    ADDPClose(h);
    handles_.clear();
    plat::DestroyWindow(window);
    plat::UnregisterClass("AddpTestWindow", nullptr);
}

TEST_F(AddpNetwork, SearchTimesThatCannotWorkAreRefusedWithoutSending) {
    sim::AddpModule& module = AddModule(kMacA);
    ADDPHandle h = Open();
    EXPECT_EQ(ADDPStartSyncSearchEx(h, 0, 1000), -1);
    EXPECT_EQ(ADDPStartSyncSearchEx(h, 1000, 0), -1);
    EXPECT_EQ(ADDPStartSyncSearchEx(h, 0xFFFFFFFF, 0xFFFFFFFF), -1);
    usleep(100000);
    EXPECT_EQ(module.Current().discoveries, 0);
}

TEST_F(AddpNetwork, TargetedDiscoveryFindsOneModule) {
    AddModule(kMacA);
    AddModule(kMacB);
    ADDPHandle h = Open();
    ADDPDeviceInfo info{};
    ASSERT_EQ(ADDPGetDeviceInfo(h, kMacB.data(), &info), 0);
    EXPECT_EQ(info.mac[5], 0x0B);
    EXPECT_EQ(info.challengeLength, 14);
    EXPECT_STREQ(info.hardwareName, "Vee Are Enn");
    EXPECT_EQ(ADDPGetLastError(h), 0);
    EXPECT_EQ(LastMessage(h), "Operation succeeded");
    EXPECT_EQ(ADDPGetDeviceInfo(h, addp::kBroadcastMac.data(), &info), -1);
}

TEST_F(AddpNetwork, MagicFollowsTheVendor) {
    sim::AddpModuleConfig digi;
    digi.mac = kMacA;
    digi.magic = addp::kMagicDigi;
    AddModule(digi);
    AddModule(kMacB);
    ADDPDeviceInfo info{};
    ASSERT_EQ(ADDPGetDeviceInfo(Open(kDigiVendor), kMacA.data(), &info), 0);
    EXPECT_EQ(info.magic, addp::kMagicDigi);
    ASSERT_EQ(ADDPGetDeviceInfo(Open(kVendor), kMacB.data(), &info), 0);
    EXPECT_EQ(info.magic, addp::kMagicDvkt);
}

TEST_F(AddpNetwork, ConfigurationChangesWithDigestOrPlainPassword) {
    sim::AddpModuleConfig digest;
    digest.mac = kMacA;
    digest.password = "open sesame";
    sim::AddpModule& a = AddModule(digest);
    sim::AddpModuleConfig plain = digest;
    plain.mac = kMacB;
    plain.challenge = sim::AddpModuleConfig::Challenge::Plain;
    sim::AddpModule& b = AddModule(plain);
    ADDPHandle h = Open();

    for (auto* module : {&a, &b}) {
        const uint8_t* mac = module == &a ? kMacA.data() : kMacB.data();
        ASSERT_EQ(ADDPSetNetwork(h, mac, inet_addr("10.1.2.3"), inet_addr("255.255.0.0"),
                                 inet_addr("10.1.0.1"), "open sesame"),
                  0);
        EXPECT_EQ(LastMessage(h), "Operation Successful");
        EXPECT_EQ(module->Current().ip, inet_addr("10.1.2.3"));
        EXPECT_EQ(module->Current().subnetMask, inet_addr("255.255.0.0"));
        EXPECT_EQ(module->Current().gateway, inet_addr("10.1.0.1"));
        ASSERT_EQ(ADDPSetDHCP(h, mac, 1, "open sesame"), 0);
        EXPECT_TRUE(module->Current().dhcp);
        ASSERT_EQ(ADDPRebootDevice(h, mac, "open sesame"), 0);
        EXPECT_EQ(module->Current().reboots, 1);
        // A wrong password changes nothing.
        EXPECT_EQ(ADDPRebootDevice(h, mac, "wrong"), 1);
        EXPECT_EQ(LastMessage(h), "Authentication Failed");
        EXPECT_EQ(module->Current().reboots, 1);
    }
    // A new discovery shows the new address.
    ADDPDeviceInfo info{};
    ASSERT_EQ(ADDPGetDeviceInfo(h, kMacA.data(), &info), 0);
    EXPECT_EQ(info.ip, inet_addr("10.1.2.3"));
    EXPECT_EQ(info.dhcp, 1);
    EXPECT_EQ(ADDPSetDHCP(h, addp::kBroadcastMac.data(), 1, "x"), -1);
}

class AddpTimeOut : public AddpNetwork {
  protected:
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
};

TEST_F(AddpTimeOut, NobodyAnswersTheTargetedDiscovery) {
    AddModule(kMacA);
    ADDPHandle h = Open();
    ADDPDeviceInfo info{};
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(ADDPGetDeviceInfo(h, kNobody.data(), &info), -2);
    EXPECT_GE(clock.MonotonicMs() - start, 5000u);
    EXPECT_EQ(ADDPGetLastError(h), -2);
    EXPECT_EQ(LastMessage(h), "Operation timed out");
    EXPECT_EQ(LastMessage(h, 5), "Oper");
    EXPECT_EQ(ADDPRebootDevice(h, kNobody.data(), "pw"), -2);
}

TEST_F(AddpTimeOut, AModuleWithAnUnknownChallengeCountsAsNotAnswering) {
    sim::AddpModuleConfig c;
    c.mac = kMacA;
    c.challenge = sim::AddpModuleConfig::Challenge::BadLength;
    sim::AddpModule& module = AddModule(c);
    ADDPHandle h = Open();
    EXPECT_EQ(ADDPSetNetwork(h, kMacA.data(), 0, 0, 0, "dbps"), -2);
    EXPECT_GE(module.Current().discoveries, 1);
    EXPECT_EQ(module.Current().requests, 0);
}

TEST_F(AddpTimeOut, ARequestWithoutAnAnswerEndsAfterItsTime) {
    sim::AddpModuleConfig c;
    c.mac = kMacA;
    c.answersRequests = false;
    sim::AddpModule& module = AddModule(c);
    ADDPHandle h = Open();
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(ADDPRebootDevice(h, kMacA.data(), "dbps"), -2);
    EXPECT_GE(clock.MonotonicMs() - start, 30000u);
    EXPECT_EQ(module.Current().requests, 1);
    EXPECT_EQ(LastMessage(h), "Operation timed out");
}

// A network that answers without pause (a crowd of modules): the synchronous search ends at its maximum all
// the same, with a bounded queue, and a stop or a close of an asynchronous search is answered as soon.
TEST_F(AddpTimeOut, AStreamOfAnswersEndsAtTheMaximumAndStopsAtOnce) {
    sim::AddpModuleConfig c;
    c.mac = kMacA;
    c.countMacs = true;
    c.answersPerDiscovery = 200'000;
    sim::AddpModule& module = AddModule(c);
    ADDPHandle h = Open();
    ASSERT_NE(h, nullptr);
    std::atomic<bool> running{true};
    // Time passes as the answers stream in, 10 ms a millisecond, from when the module was asked: a busy
    // machine that is slow to send the discovery does not spend the search's time before any answer.
    std::thread time([&] {
        while (running) {
            if (module.Current().discoveries > 0) clock.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint64_t start = clock.MonotonicMs();
    const int found = ADDPStartSyncSearchEx(h, 1000, 2000);
    const uint64_t searched = clock.MonotonicMs() - start;
    EXPECT_GT(found, 1);
    EXPECT_LE(found, 4096);
    EXPECT_LT(searched, 3000u) << "a 2 s search overran its maximum";

    using Ends = int (*)(ADDPHandle);
    for (const Ends end : {Ends(ADDPStopSearch), Ends(ADDPClose)}) {
        // A crowd of its own: the first is still busy answering the search before.
        c.mac[2] = end == Ends(ADDPClose) ? 2 : 1;
        AddModule(c);
        ADDPHandle a = end == Ends(ADDPClose) ? ADDPOpenByGuid(&kVendor) : h;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(ADDPStartAsyncSearchCallback(a, [](ADDPHandle, uintptr_t) {}, 0), 0);
        while (ADDPGetSearchResultCount(a) < 100) std::this_thread::yield();
        start = clock.MonotonicMs();
        EXPECT_EQ(end(a), 0);
        EXPECT_LT(clock.MonotonicMs() - start, 1000u) << "the search went on after it was ended";
    }
    running = false;
    time.join();
}

// A module that refuses a request with an error and no result flag has not done it.
TEST_F(AddpNetwork, ARefusalWithoutAResultFlagIsAFailure) {
    sim::AddpModuleConfig c;
    c.mac = kMacA;
    c.refusalWithoutResultFlag = true;
    sim::AddpModule& module = AddModule(c);
    ADDPHandle h = Open();
    EXPECT_EQ(ADDPRebootDevice(h, kMacA.data(), "wrong"), -1);
    EXPECT_EQ(LastMessage(h), "Authentication Failed");
    EXPECT_EQ(module.Current().reboots, 0);
    EXPECT_EQ(ADDPRebootDevice(h, kMacA.data(), "dbps"), 0);
    EXPECT_EQ(module.Current().reboots, 1);
}

TEST(AddpHandles, BadHandlesAndArgumentsAreRefused) {
    EXPECT_EQ(ADDPOpen(0, &kVendor), nullptr);
    EXPECT_EQ(ADDPOpen(addp::kMagicDvkt, nullptr), nullptr);
    EXPECT_EQ(ADDPOpenByGuid(nullptr), nullptr);
    ADDPHandle h = ADDPOpen(addp::kMagicDvkt, &kVendor);
    ASSERT_NE(h, nullptr);
    char buffer[8];
    ADDPDeviceInfo info{};
    EXPECT_EQ(ADDPGetLastErrorMessage(h, buffer, 0), -1);
    EXPECT_EQ(ADDPGetLastErrorMessage(h, nullptr, 8), -1);
    EXPECT_EQ(ADDPGetSearchResults(h, &info, 0), -1);
    EXPECT_EQ(ADDPGetSearchResults(h, nullptr, 1), -1);
    EXPECT_EQ(ADDPGetSearchResults(h, &info, 1), 0);
    EXPECT_EQ(ADDPGetDeviceInfo(h, nullptr, &info), -1);
    EXPECT_EQ(ADDPStartAsyncSearchCallback(h, nullptr, 0), -1);
    EXPECT_EQ(ADDPClose(h), 0);
    // A closed handle is no handle.
    EXPECT_EQ(ADDPClose(h), -1);
    EXPECT_EQ(ADDPGetLastError(h), -1);
    EXPECT_EQ(ADDPGetSearchResultCount(h), -1);
    EXPECT_EQ(ADDPStopSearch(h), -1);
    EXPECT_EQ(ADDPStartSyncSearch(h), -1);
    EXPECT_EQ(ADDPGetLastErrorMessage(h, buffer, 8), -1);
    EXPECT_EQ(ADDPRebootDevice(h, kMacA.data(), "x"), -1);
}

TEST(AddpExports, BoundByDecoratedNameOrOrdinal) {
    plat::HMODULE library = plat::LoadLibrary("VRNADDP.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(plat::GetProcAddress(library, "_ADDPOpenByGuid@4"), plat::GetProcAddressByOrdinal(library, 8));
    EXPECT_EQ(plat::GetProcAddress(library, "_ADDPStopSearch@4"), plat::GetProcAddressByOrdinal(library, 17));
    for (unsigned ordinal = 1; ordinal <= 17; ++ordinal) {
        EXPECT_NE(plat::GetProcAddressByOrdinal(library, ordinal), nullptr) << ordinal;
    }
    EXPECT_EQ(plat::GetProcAddressByOrdinal(library, 18), nullptr);
    plat::FreeLibrary(library);
}

TEST(AddpNoNetwork, NothingToSearchFromEndsAtOnce) {
    addp::NetworkSettings settings;
    settings.localAddresses.emplace();
    addp::SetNetworkSettingsForTest(settings);
    ADDPHandle h = ADDPOpen(addp::kMagicDvkt, &kVendor);
    ASSERT_NE(h, nullptr);
    // No local address: the search ends with nothing found instead of waiting out its maximum.
    EXPECT_EQ(ADDPStartSyncSearch(h), 0);
    ADDPDeviceInfo info{};
    EXPECT_EQ(ADDPGetDeviceInfo(h, kMacA.data(), &info), -1);
    EXPECT_EQ(ADDPRebootDevice(h, kMacA.data(), "dbps"), -1);
    ADDPClose(h);
    addp::SetNetworkSettingsForTest(std::nullopt);
}

}  // namespace
