/*
 * Serves one simulated unit over TCP. An accept thread gives each connection a client thread,
 * which reads fixed-size command packets, passes them to the unit's firmware under the unit's lock
 * and sends replies until the firmware is idle for that session. The threads share the stop flag
 * and the unit, and wait for input in short polls so that they notice a stop or an unplugged unit.
 */
#include "sim/NetworkModule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sim {

namespace {

constexpr int kPollMs = 50;  // how often the threads look at the stop flag

// Reads exactly `count` bytes; false when the peer closed, the module stops or the unit is unplugged.
bool ReceiveAll(int fd, uint8_t* out, size_t count, const std::atomic<bool>& stop, Unit& unit) {
    size_t got = 0;
    while (got < count) {
        if (stop || unit.Unplugged()) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno != EINTR) return false;
        // A timeout and an interrupted poll both go back to the flag test, so a silent peer does
        // not hold the thread in recv.
        if (r <= 0) continue;
        ssize_t n = recv(fd, out + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const uint8_t* data, size_t count) {
    size_t sent = 0;
    while (sent < count) {
        // send may take only part of the buffer, so the loop resumes at the first unsent byte.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        ssize_t n = send(fd, data + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

NetworkModule::NetworkModule(std::shared_ptr<Unit> unit) : unit_(std::move(unit)) {
    const UnitConfig& c = unit_->Config();
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(c.port);
    if (inet_pton(AF_INET, c.address.c_str(), &addr.sin_addr) != 1 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 8) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return;
    }
    // A configured port of 0 lets the system choose one, so the real number is read back from the
    // socket.
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

NetworkModule::~NetworkModule() {
    stop_ = true;
    // The accept thread is joined first: after that nothing adds to clients_, so the swapped list
    // is complete, and the listening socket can be closed at the end.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> clients;
    {
        std::lock_guard lock(clientsMutex_);
        clients.swap(clients_);
    }
    for (auto& t : clients) t.join();
    if (listenFd_ >= 0) close(listenFd_);
}

void NetworkModule::AcceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (unit_->Unplugged()) {
            close(fd);  // an unplugged module drops every connection
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(clientsMutex_);
        clients_.emplace_back([this, fd] { ClientLoop(fd); });
    }
}

void NetworkModule::ClientLoop(int fd) {
    CommandSession session;
    std::vector<uint8_t> transfer(kPacketBytes);
    std::vector<uint8_t> reply;
    while (ReceiveAll(fd, transfer.data(), kPacketBytes, stop_, *unit_)) {
        // After a long memory write the buffer is still larger than a packet; trimming it keeps
        // old payload bytes out of the size given to HandleWrite.
        transfer.resize(kPacketBytes);
        if (transfer[0] == kCmdWriteMemory) {
            // The payload length is big-endian: bytes 0x02 and 0x10 give 0x0210, so 528 more bytes
            // are read.
            size_t count = size_t{transfer[3]} << 8 | transfer[4];
            transfer.resize(kPacketBytes + count);
            if (!ReceiveAll(fd, transfer.data() + kPacketBytes, count, stop_, *unit_)) break;
        }
        bool expectReply;
        {
            // This lock ends with the block, before WaitReply, which locks the unit itself and
            // sleeps between tries.
            std::lock_guard lock(unit_->Mutex());
            unit_->firmware().HandleWrite(session, transfer.data(), transfer.size(), true);
            expectReply = !unit_->firmware().Idle(session);
        }
        while (expectReply && unit_->WaitReply(session, reply)) {
            if (!SendAll(fd, reply.data(), reply.size())) break;
            std::lock_guard lock(unit_->Mutex());
            expectReply = !unit_->firmware().Idle(session);
        }
    }
    close(fd);
}

}  // namespace sim
