#pragma once
// The discovery face of a network module: it answers ADDP discovery on the multicast group, joined on the
// interface of its address (every interface for 0.0.0.0), and takes authenticated requests to change its
// address settings, switch DHCP or restart. Its device text tells where the unit's USB-over-Ethernet
// listener is (SerialNo, Port0..Port2).
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct AddpModuleConfig {
    uint16_t port = 2362;  // 0 takes a free port
    std::string group = "224.0.5.128";
    uint32_t magic = 0x44564B54;  // "DVKT"
    std::array<uint8_t, 6> mac{0x00, 0x40, 0x9D, 0x00, 0x00, 0x01};
    // Addresses in network byte order.
    uint32_t ip = 0, subnetMask = 0, gateway = 0, dns = 0;
    bool dhcp = false;
    std::string password = "dbps";
    std::string hardwareName = "Vee Are Enn";
    std::string networkName = "eth0";
    std::string deviceText;
    // How the module asks for the password: a 14-byte challenge and a digest, the plain password, or a
    // challenge of a length the protocol does not know.
    enum class Challenge { Digest, Plain, BadLength } challenge = Challenge::Digest;
    int answersPerDiscovery = 1;
    // Each answer to a discovery names another module (the MAC address counts up in its last three bytes):
    // a network full of modules answering at once.
    bool countMacs = false;
    bool answersRequests = true;
    // A refused request is answered with its error code and message only, without the result flag.
    bool refusalWithoutResultFlag = false;
};

class AddpModule {
  public:
    explicit AddpModule(AddpModuleConfig config);
    ~AddpModule();
    AddpModule(const AddpModule&) = delete;
    AddpModule& operator=(const AddpModule&) = delete;

    // The UDP port it listens on; 0 when it could not be set up.
    uint16_t Port() const { return port_; }

    struct State {
        uint32_t ip = 0, subnetMask = 0, gateway = 0;
        bool dhcp = false;
        int reboots = 0;
        int discoveries = 0;  // discovery requests addressed to it
        int requests = 0;     // configuration requests addressed to it, accepted or not
    };
    State Current();

  private:
    bool JoinGroup(in_addr group);
    void Loop();
    std::vector<uint8_t> Answer(uint16_t type, const uint8_t* payload, size_t size, bool& send);
    std::vector<uint8_t> DiscoveryAnswer(const uint8_t* payload, size_t size);
    std::vector<uint8_t> RequestAnswer(uint16_t type, const uint8_t* payload, size_t size);
    std::vector<uint8_t> Challenge() const;

    AddpModuleConfig config_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    State state_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
