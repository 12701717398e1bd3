#pragma once
// The UDP multicast transport of the library: where the modules listen, how long each wait lasts, and one
// non-blocking socket per local IPv4 address, each bound to its address and sending from it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace addp {

struct NetworkSettings {
    std::string group = "224.0.5.128";
    uint16_t port = 2362;
    int ttl = 64;
    uint32_t pollMs = 200;               // one wait for data
    uint32_t requestTimeoutMs = 30000;   // the answer to a configuration request
    uint32_t discoveryTimeoutMs = 5000;  // a targeted discovery
    // The PC's IPv4 addresses in network byte order; nothing: those of its interfaces that are up.
    std::optional<std::vector<uint32_t>> localAddresses;
};

// The settings a new handle takes: the protocol's own, unless a test put others in force (a test's modules
// listen on a port of their own, so parallel test programs do not answer each other).
NetworkSettings CurrentNetworkSettings();
void SetNetworkSettingsForTest(std::optional<NetworkSettings> settings);

// The IPv4 addresses of the PC's interfaces that are up, loopback left out, or the configured ones.
std::vector<uint32_t> LocalAddresses(const NetworkSettings& settings);

class MulticastSocket {
  public:
    // Nothing when the socket cannot be set up.
    static std::unique_ptr<MulticastSocket> Open(uint32_t localAddress, const NetworkSettings& settings);
    ~MulticastSocket();
    MulticastSocket(const MulticastSocket&) = delete;
    MulticastSocket& operator=(const MulticastSocket&) = delete;

    int fd() const { return fd_; }
    uint32_t localAddress() const { return local_; }
    // True only when the whole message went out.
    bool SendToGroup(const std::vector<uint8_t>& message);
    // One datagram (at most kDatagramBytes; a longer one is cut); nothing when none is waiting.
    std::optional<std::vector<uint8_t>> Receive();

  private:
    MulticastSocket(int fd, uint32_t local, const NetworkSettings& settings);
    int fd_;
    uint32_t local_;
    uint32_t group_ = 0;
    uint16_t port_ = 0;
};

using SocketList = std::vector<std::unique_ptr<MulticastSocket>>;

// One socket per local address; empty when there is no address or any socket fails.
SocketList OpenSockets(const NetworkSettings& settings);
SocketList OpenSocket(uint32_t localAddress, const NetworkSettings& settings);

// Waits up to `ms` of clock time until a socket (at most 64) has data; `ready` gets their indexes (empty
// after a quiet wait). False when the wait itself fails.
bool WaitForData(const SocketList& sockets, uint32_t ms, std::vector<size_t>& ready);

}  // namespace addp
