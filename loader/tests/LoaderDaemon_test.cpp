/*
 * Drives the loader daemon from arrival to removal of a unit, at three levels. The fixture's tests
 * run the daemon in process on the simulated bus and judge it by its log lines and the devices it
 * holds. One test calls the device start directly on a hand-made bus, and the last spawns the
 * installed program and reads its output through a pipe.
 */
#include "loader/LoaderDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>

#include "LoaderTestSupport.h"

extern char** environ;

namespace {

using vrnloadr::testing::LoaderHome;

class Daemon : public ::testing::Test {
  protected:
    // Runs the daemon's loop until `line` was logged or `events` events went by.
    bool RunUntil(vrnloadr::LoaderDaemon& daemon, const std::string& line, int events = 20) {
        // The log is checked before each event, so the loop stops as soon as the line is there. A
        // wait that brings no event also uses up one of the allowed rounds.
        for (int i = 0; i < events && !Logged(line); ++i) daemon.HandleNextEvent(1000);
        return Logged(line);
    }
    bool Logged(const std::string& line) const {
        // Matches the whole line, not a part of it.
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }

    LoaderHome home_;
    std::vector<std::string> log_;
    vrnloadr::LoaderDaemon::Log sink_ = [this](const std::string& l) { log_.push_back(l); };
};

TEST_F(Daemon, LoadsUnitsPresentAtStartAndThoseThatEnumerateLater) {
    // The first unit is there at the start; the second arrives 5000 ms later and so has to come in
    // through the event loop.
    home_.Describe(
        "[EzUsb0]\r\nCore=an21xx\r\n"
        "[EzUsb1]\r\nVendor=0x3A6C\r\nProduct=0x0240\r\nRelease=0x0D7E\r\nArriveMs=5000\r\n");
    auto bus = vrnloadr::OpenUsbHost();
    vrnloadr::LoaderDaemon daemon(*bus, sink_);
    daemon.TakePresentDevices();
    ASSERT_TRUE(RunUntil(daemon, "device 4 3A6C/1006 release 0100 arrived; it needs no firmware"));
    // A loaded unit drops off the bus and comes back under a new address with a new product id, so
    // two units use up four device numbers.
    const std::vector<std::string> expected{
        "device 1 0547/2131 release 0001 arrived; loading its firmware",
        "device 1: loader answered; firmware image 0 loaded, restarting",
        "device 1 removed",
        "device 2 3A6C/1000 release 0100 arrived; it needs no firmware",
        "device 3 3A6C/0240 release 0D7E arrived; loading its firmware",
        "device 3: loader answered; firmware image 6 loaded, restarting",
        "device 3 removed",
        "device 4 3A6C/1006 release 0100 arrived; it needs no firmware",
    };
    EXPECT_EQ(log_, expected);
    // Devices 2 and 4 are still on the bus, but a unit that needs no firmware is not kept in the
    // daemon's map.
    EXPECT_TRUE(daemon.Devices().empty());
}

TEST_F(Daemon, UnitThatVanishesIsReportedAndForgotten) {
    home_.Describe("[EzUsb0]\r\nVanishAfter=40\r\n");
    auto bus = vrnloadr::OpenUsbHost();
    vrnloadr::LoaderDaemon daemon(*bus, sink_);
    daemon.TakePresentDevices();
    // No event has been handled yet: arrival and download both ran inside TakePresentDevices().
    ASSERT_EQ(log_.size(), 2u);
    // Records count from 0, and 36 records of 16 bytes are 576 = 0x0240, the address in the
    // message.
    EXPECT_EQ(
        log_[1],
        "device 1: firmware download failed: loader program: record 36 (16 bytes at 0x0240): request 0xA0 "
        "device removed");
    // A failed download does not drop the unit; it stays in the map until its removal event is
    // handled.
    EXPECT_EQ(daemon.Devices().size(), 1u);
    EXPECT_TRUE(daemon.HandleNextEvent(0));
    EXPECT_EQ(log_.back(), "device 1 removed");
    EXPECT_TRUE(daemon.Devices().empty());
    // With the removal consumed nothing is left to handle, which the return value reports.
    EXPECT_FALSE(daemon.HandleNextEvent(1000));
}

// The loader stopping with a unit it still holds (its new firmware has not yet dropped it off the bus) powers
// it down and removes it: nothing is left on a stack when the daemon goes.
TEST_F(Daemon, StopRemovesTheDevicesItStillHolds) {
    home_.Describe("[EzUsb0]\r\nCore=fx2\r\n");
    auto bus = vrnloadr::OpenUsbHost();
    vrnloadr::LoaderDaemon daemon(*bus, sink_);
    daemon.TakePresentDevices();
    ASSERT_EQ(daemon.Devices().size(), 1u);
    // Stop() empties the map this reference was reached through, so it is read only before that
    // call.
    vrnloadr::BusDevice& physical = daemon.Devices().begin()->second->Physical();
    EXPECT_EQ(physical.Attached(), 1);
    daemon.Stop();
    EXPECT_TRUE(daemon.Devices().empty());
    EXPECT_EQ(log_.back(), "device 1 removed");
    // The unit's own leaving, seen afterwards, concerns no stack of the loader's any more.
    const size_t lines = log_.size();
    // Drains the events already waiting, without blocking, until none is left.
    while (daemon.HandleNextEvent(0)) {
    }
    // Counts from the lines logged after Stop(), since the removal line written by Stop() itself
    // is expected.
    EXPECT_EQ(std::count(log_.begin() + ptrdiff_t(lines), log_.end(), "device 1 removed"), 0);
}

// A device that answers its descriptor request with too few bytes, counting the vendor requests it gets.
struct ShortDescriptorBus : vrnloadr::UsbBus {
    struct Device : vrnloadr::UsbDevice {
        // The counter belongs to the bus, so it can still be read once the device opened from it
        // is gone.
        explicit Device(int& requests) : requests(requests) {}
        vrnloadr::UsbStatus GetDescriptor(uint8_t, uint8_t, uint16_t, std::span<uint8_t> out,
                                          size_t& got) override {
            // Success with 8 bytes, where a USB device descriptor has 18: the status gives no
            // hint, only the count does. The caller's buffer must hold at least 8 bytes.
            got = 8;
            std::fill_n(out.begin(), got, 0x12);
            return vrnloadr::UsbStatus::Success;
        }
        vrnloadr::UsbStatus VendorOut(uint8_t, uint16_t, std::span<const uint8_t>) override {
            ++requests;
            return vrnloadr::UsbStatus::Success;
        }
        vrnloadr::UsbStatus VendorIn(uint8_t, uint16_t, std::span<uint8_t>, size_t& got) override {
            ++requests;
            got = 0;
            return vrnloadr::UsbStatus::Success;
        }
        int& requests;
    };
    std::vector<uint32_t> DevicesAtOpen() override { return {1}; }
    std::optional<vrnloadr::UsbEvent> WaitEvent(uint32_t) override { return std::nullopt; }
    std::unique_ptr<vrnloadr::UsbDevice> Open(uint32_t) override {
        return std::make_unique<Device>(requests);
    }
    int requests = 0;
};

TEST(StartDevice, ShortDescriptorStopsTheStartBeforeAnyRequest) {
    ShortDescriptorBus bus;
    const auto r = vrnloadr::StartDevice(bus, 1);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error, "reading the device descriptor: 8 bytes, not a device descriptor");
    // Both transfer directions count, so neither a question to the unit nor a write may have gone
    // out.
    EXPECT_EQ(bus.requests, 0);
}

// The program as it is installed: started with a data root, it loads the unit that enumerates there and
// stops cleanly when told to.
TEST(DaemonProgram, LoadsAnEnumeratingUnitUntilStopped) {
    // Must exist before the spawn, because the child finds its data root through the inherited
    // environment.
    plat::testing::TempHome home;
    plat::testing::WriteTextFile(
        home / "sim/units.ini",
        "[EzUsb0]\r\nVendor=0x3A6C\r\nProduct=0x0200\r\nRelease=0x0401\r\nArriveMs=300\r\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; the read end is of no use to
    // it and is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // argv takes pointers to non-const char, hence a writable array instead of the literal.
    char program[] = VRNLOADR_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);  // LUMO_HOME is the temp home
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end, or the reads below would never see end of file
    // after the daemon exits.
    close(out[1]);

    // Reads what the daemon writes until the working instrument shows up, for at most 30 s.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string done = "3A6C/1003 release 0100 arrived; it needs no firmware";
    while (text.find(done) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // The short timeout lets the loop look at the deadline again even when the daemon is
        // silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Polls for the exit for about 3 s (300 times 10 ms); waitpid gives 0 while the child still
    // runs.
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10'000);
    // If the loop already reaped the child, this call returns -1 and leaves status alone, so just
    // a daemon still running is killed here.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the daemon did not stop";
    }
    char buffer[256];
    // Collects what was written while stopping, such as the final "stopped" line, up to end of
    // file.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);

    EXPECT_NE(text.find("vrnloadr: device 1 3A6C/0200 release 0401 arrived; loading its firmware\n"),
              std::string::npos)
        << text;
    // Release 0401 of 3A6C/0200 with an answer selects image 3, as in the image table's test.
    EXPECT_NE(text.find("vrnloadr: device 1: loader answered; firmware image 3 loaded, restarting\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vrnloadr: device 2 " + done), std::string::npos) << text;
    EXPECT_NE(text.find("vrnloadr: stopped\n"), std::string::npos) << text;
    // The exit code means something only after a normal exit; a daemon ended by SIGTERM itself
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
