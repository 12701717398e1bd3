/*
 * Sends datagrams to a multicast group from each of the machine's IPv4 addresses and waits for
 * what comes back. OpenSockets or OpenSocket builds a list of non-blocking UDP sockets,
 * SendToGroup sends from one of them, WaitForData fills in the indexes of the sockets that have
 * something to read, and Receive takes one datagram from such a socket. IPv4 addresses stay in
 * network byte order throughout, while the port is held in host order and converted when sending.
 * The settings are the defaults unless a process-wide override, guarded by a mutex, has been set.
 */
#include "addp/AddpNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "addp/AddpWire.h"
#include "plat/Clock.h"

namespace addp {

namespace {

std::mutex g_settingsMutex;
std::optional<NetworkSettings> g_testSettings;

constexpr size_t kMaxSockets = 64;
// A wait polls the sockets in slices this long, so a clock that only moves when told can be skipped ahead.
constexpr int kPollSliceMs = 10;

}  // namespace

NetworkSettings CurrentNetworkSettings() {
    std::lock_guard lock(g_settingsMutex);
    return g_testSettings.value_or(NetworkSettings{});
}

void SetNetworkSettingsForTest(std::optional<NetworkSettings> settings) {
    std::lock_guard lock(g_settingsMutex);
    g_testSettings = std::move(settings);
}

std::vector<uint32_t> LocalAddresses(const NetworkSettings& settings) {
    // A list given in the settings is used as it stands, even an empty one, and the interface
    // filter below does not apply to it.
    if (settings.localAddresses) return *settings.localAddresses;
    // The interfaces, not the host name: on many systems the name resolves only to a loopback address, from
    // which no module can be reached.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<uint32_t> addresses;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        // The same address found twice would otherwise get two sockets from OpenSockets.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
    }
    freeifaddrs(list);
    return addresses;
}

MulticastSocket::MulticastSocket(int fd, uint32_t local, const NetworkSettings& settings)
    : fd_(fd), local_(local), port_(settings.port) {
    // Open has already parsed the same text successfully, so the result needs no check here.
    inet_pton(AF_INET, settings.group.c_str(), &group_);
}

MulticastSocket::~MulticastSocket() {
    close(fd_);
}

std::unique_ptr<MulticastSocket> MulticastSocket::Open(uint32_t localAddress,
                                                       const NetworkSettings& settings) {
    in_addr group{};
    if (inet_pton(AF_INET, settings.group.c_str(), &group) != 1) return nullptr;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, and answers sent back to the sender's
    // address and port arrive on this socket.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = localAddress;
    in_addr interfaceAddress{};
    interfaceAddress.s_addr = localAddress;
    const int ttl = settings.ttl;
    // Binding sets the source address, but IP_MULTICAST_IF picks the interface the multicast
    // leaves by. Without it the system would choose that interface itself, whatever address the
    // socket is bound to.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<MulticastSocket>(new MulticastSocket(fd, localAddress, settings));
}

bool MulticastSocket::SendToGroup(const std::vector<uint8_t>& message) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = group_;
    to.sin_port = htons(port_);
    ssize_t sent;
    do {
        sent = sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}

std::optional<std::vector<uint8_t>> MulticastSocket::Receive() {
    // A datagram longer than kDatagramBytes is cut by recv. An empty datagram gives an empty
    // vector, which is not the same as nullopt.
    std::vector<uint8_t> datagram(kDatagramBytes);
    ssize_t got;
    do {
        got = recv(fd_, datagram.data(), datagram.size(), 0);
    } while (got < 0 && errno == EINTR);
    // The socket does not block, so nullopt covers both nothing waiting and a real socket error.
    if (got < 0) return std::nullopt;
    datagram.resize(static_cast<size_t>(got));
    return datagram;
}

SocketList OpenSockets(const NetworkSettings& settings) {
    SocketList sockets;
    for (uint32_t address : LocalAddresses(settings)) {
        // Addresses after the 64th get no socket, because WaitForData refuses a longer list.
        if (sockets.size() == kMaxSockets) break;
        auto socket = MulticastSocket::Open(address, settings);
        // One address that cannot be opened fails the whole list. The sockets opened so far are
        // closed as their owners are destroyed.
        if (!socket) return {};
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

SocketList OpenSocket(uint32_t localAddress, const NetworkSettings& settings) {
    SocketList sockets;
    if (auto socket = MulticastSocket::Open(localAddress, settings)) sockets.push_back(std::move(socket));
    return sockets;
}

// False means failure: no sockets, too many, or a failed poll. A wait that runs out returns true
// with ready empty, so callers must look at both.
bool WaitForData(const SocketList& sockets, uint32_t ms, std::vector<size_t>& ready) {
    ready.clear();
    if (sockets.empty() || sockets.size() > kMaxSockets) return false;
    std::vector<pollfd> fds;
    for (const auto& socket : sockets) fds.push_back({socket->fd(), POLLIN, 0});
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    for (;;) {
        const uint64_t before = clock.MonotonicMs();
        const int r = poll(fds.data(), fds.size(), kPollSliceMs);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents & POLLNVAL) return false;
                // A pending socket error is taken by the next receive, like a datagram.
                if (fds[i].revents & (POLLIN | POLLERR)) ready.push_back(i);
            }
            return true;
        }
        const uint64_t now = clock.MonotonicMs();
        // The time is checked only after a slice, so a wait can run over by about one. With ms at
        // 25, quiet sockets and a real clock, slices end near 10, 20 and 30, and the wait returns
        // at 30.
        if (now - start >= ms) return true;
        // A clock that did not move while the sockets were polled is a test's: skip to the end of the wait.
        if (now == before) clock.Sleep(static_cast<plat::DWORD>(ms - (now - start)));
    }
}

}  // namespace addp
