#pragma once
// The USB-over-Ethernet module of a network unit: a TCP listener on its address and port. Each client
// connection gets its own command session; packets arrive with big-endian fields and replies go back on
// the same socket.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/Unit.h"

namespace sim {

class NetworkModule {
  public:
    explicit NetworkModule(std::shared_ptr<Unit> unit);
    ~NetworkModule();
    NetworkModule(const NetworkModule&) = delete;
    NetworkModule& operator=(const NetworkModule&) = delete;

    const std::shared_ptr<Unit>& unit() const { return unit_; }
    // 0 when the listener could not be set up.
    uint16_t Port() const { return port_; }

  private:
    void AcceptLoop();
    void ClientLoop(int fd);

    std::shared_ptr<Unit> unit_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex clientsMutex_;
    std::vector<std::thread> clients_;
};

}  // namespace sim
