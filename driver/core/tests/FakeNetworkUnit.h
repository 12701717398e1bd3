/*
 * Gives driver tests the far end of a local socket pair: the driver talks through DriverSide()
 * while a thread runs Serve() on the other descriptor. Serve() takes one 64-byte packet at a time,
 * records it, builds a reply from the stored flash, frame or reply bytes and applies the chosen
 * fault. Tests can change that stored content and the delay while the thread runs, through the
 * mutex and the atomics. The destructor ends the thread before it closes the thread's descriptor.
 */
#pragma once
// A unit behind a stream socket that answers command packets in the network framing (big-endian words):
// enough firmware to test packet bytes, replies, the unit search and the failure paths.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrn32::testing {

class FakeNetworkUnit {
public:
    // Silent keeps recording packets but answers none; CloseOnRequest records one packet, then
    // hangs up; ShortReply sends half of the first non-empty reply, then hangs up.
    enum class Fault { None, Silent, CloseOnRequest, ShortReply };

    // The thread starts last, once flash holds its content. If socketpair fails, no thread runs
    // and DriverSide() stays -1.
    explicit FakeNetworkUnit(std::string serial = "", Fault fault = Fault::None) : fault_(fault) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            driverSide_ = fds[0];
            unitSide_ = fds[1];
            flash_.fill(0xFF);
            SetUnitInfo(serial);
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~FakeNetworkUnit() {
        stop_ = true;
        // Shutting down wakes a recv that is still blocked, so the join can finish; closing must
        // wait until the thread no longer uses the descriptor.
        if (unitSide_ >= 0) ::shutdown(unitSide_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (unitSide_ >= 0) ::close(unitSide_);
        CloseDriverSide();
    }
    FakeNetworkUnit(const FakeNetworkUnit&) = delete;
    FakeNetworkUnit& operator=(const FakeNetworkUnit&) = delete;

    // The descriptor the driver talks through (closed by the driver or at destruction).
    int DriverSide() const { return driverSide_; }
    void CloseDriverSide() {
        if (driverSide_ >= 0) ::close(driverSide_);
        driverSide_ = -1;
    }

    // A valid unit information block at flash address 0.
    void SetUnitInfo(const std::string& serial) {
        std::array<uint8_t, 256> block{};
        // The fixed text takes 37 bytes of the 248 between length and checksum, so the serial may
        // have at most 211 characters.
        std::string text = "SerialNo=" + serial + "\r\nEPLDRev=TEST\r\nNewFIFOs=5\r\n";
        const uint32_t length = 256;
        std::memcpy(block.data(), &length, 4);
        std::memcpy(block.data() + 4, text.data(), text.size());
        uint32_t sum = 0;
        // The sum covers the length word too: 256 adds 1, from its single non-zero byte.
        for (int i = 0; i < 252; ++i) sum += block[i];
        std::memcpy(block.data() + 252, &sum, 4);
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(flash_.data(), block.data(), block.size());
    }
    void SetFrameBytes(std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        frame_ = std::move(bytes);
    }
    void SetReply(std::array<uint8_t, 64> reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = reply;
    }
    // Replies leave this long after their command, in real time: a unit slower than the caller's patience.
    void SetReplyDelayMs(int ms) { replyDelayMs_ = ms; }
    // Every packet received (command 20 with its data appended).
    std::vector<std::vector<uint8_t>> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    // A stream may deliver a packet in pieces, so reading goes on until all bytes are in. A length
    // of 0 succeeds at once; a closed or failed socket gives false and ends Serve().
    bool ReadExactly(uint8_t* data, size_t length) {
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::recv(unitSide_, data + got, length - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    // MSG_NOSIGNAL keeps a driver end that is already closed from killing the test process with
    // SIGPIPE.
    void Send(const uint8_t* data, size_t length) { (void)::send(unitSide_, data, length, MSG_NOSIGNAL); }

    void Serve() {
        std::array<uint8_t, 64> packet{};
        while (!stop_ && ReadExactly(packet.data(), packet.size())) {
            const uint8_t code = packet[0];
            const uint16_t address = static_cast<uint16_t>(packet[1] << 8 | packet[2]);
            const uint16_t count = static_cast<uint16_t>(packet[3] << 8 | packet[4]);
            std::vector<uint8_t> record(packet.begin(), packet.end());
            if (code == 20) {
                std::vector<uint8_t> data(count);
                // The data bytes follow the packet on the same stream; left unread, they would be
                // taken for the next packet.
                if (!ReadExactly(data.data(), data.size())) return;
                record.insert(record.end(), data.begin(), data.end());
            }
            {
                // Recorded before any fault acts, so tests also see commands that get no answer.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(record);
            }
            if (fault_ == Fault::Silent) continue;
            if (fault_ == Fault::CloseOnRequest) {
                ::shutdown(unitSide_, SHUT_RDWR);
                return;
            }
            std::vector<uint8_t> reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // This flag selects the upper 64 KiB, beyond the reach of a 16-bit address:
                // address 0x0010 then reads flash from 0x10010, wrapping at the end.
                const uint32_t full = (packet[6] & 0x04) ? 0x10000u : 0u;
                switch (code) {
                    case 5:
                    case 9:
                        // Here count is in 16-bit words, for flash reads in bytes. A short frame
                        // is padded with zeros, a long one cut off.
                        reply.assign(size_t(2) * count, 0);
                        if (!frame_.empty()) std::memcpy(reply.data(), frame_.data(), std::min(reply.size(), frame_.size()));
                        break;
                    case 6:
                        for (uint32_t i = 0; i < count; ++i) reply.push_back(flash_[(full + address + i) % flash_.size()]);
                        break;
                    case 2:
                    case 8:
                    case 17:
                    case 28:
                        reply.assign(reply_.begin(), reply_.end());
                        break;
                    default:
                        break;
                }
            }
            if (fault_ == Fault::ShortReply && !reply.empty()) reply.resize(reply.size() / 2);
            // Sleeps without the mutex, so setters and Received() aren't blocked during the delay.
            if (!reply.empty() && replyDelayMs_ > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMs_.load()));
            if (!reply.empty()) Send(reply.data(), reply.size());
            if (fault_ == Fault::ShortReply && !reply.empty()) {
                ::shutdown(unitSide_, SHUT_RDWR);
                return;
            }
        }
    }

    Fault fault_;
    int driverSide_ = -1;
    int unitSide_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> replyDelayMs_{0};
    std::thread thread_;
    // Guards flash_, frame_, reply_ and received_, which the test thread and Serve() share.
    std::mutex mutex_;
    std::array<uint8_t, 131072> flash_{};
    std::vector<uint8_t> frame_;
    std::array<uint8_t, 64> reply_{};
    std::vector<std::vector<uint8_t>> received_;
};

}  // namespace vrn32::testing
