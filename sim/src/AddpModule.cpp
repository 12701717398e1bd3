/*
 * Plays a network module that answers ADDP datagrams over UDP multicast. The constructor opens the
 * socket, binds it, joins the group and starts one thread. That thread loops over incoming
 * datagrams, drops those with a bad header or another magic, and hands the payload to Answer,
 * which chooses between a discovery answer and a request answer. Addresses, the DHCP setting and
 * the counters live in one state record, which the thread and outside callers share under a mutex.
 * The configuration stays as given, so accepted requests change only that record.
 */
#include "sim/AddpModule.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "addp/AddpWire.h"

namespace sim {

namespace {

constexpr int kPollMs = 50;  // how often the thread looks at the stop flag

// The same byte is sent both as the result flag and as the error code.
constexpr uint8_t kResultAccepted = 0;
constexpr uint8_t kResultRefused = 1;

// Bytes ahead of the MAC address in each request type.
size_t AddressesAhead(uint16_t type) {
    // A network request starts with three four-byte addresses, 3 * 4 = 12, and a DHCP request with
    // one on/off byte; a reboot request starts with the MAC address itself.
    switch (type) {
        case addp::kNetworkRequest:
            return 12;
        case addp::kDhcpRequest:
            return 1;
        default:
            return 0;
    }
}

// Copies instead of casting because an address in a payload need not be aligned. The bytes are not
// swapped, so the value stays in network order.
uint32_t Word(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void AppendAddress(std::vector<uint8_t>& payload, uint8_t code, uint32_t address) {
    addp::AppendField(payload, code, &address, sizeof address);
}

}  // namespace

// When any step of the setup fails, no thread is started and port_ is not set.
AddpModule::AddpModule(AddpModuleConfig config) : config_(std::move(config)) {
    state_.ip = config_.ip;
    state_.subnetMask = config_.subnetMask;
    state_.gateway = config_.gateway;
    state_.dhcp = config_.dhcp;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The address field stays zero, which binds the socket on every interface; the group
    // membership is what ties it to particular ones.
    address.sin_port = htons(config_.port);
    in_addr group{};
    if (inet_pton(AF_INET, config_.group.c_str(), &group) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !JoinGroup(group)) {
        close(fd_);
        fd_ = -1;
        return;
    }
    // With a configured port of 0 the system picks a free one, so the real number is read back.
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so the thread finds the socket and the state already set up.
    thread_ = std::thread([this] { Loop(); });
}

// True when at least one interface joined. If the interfaces cannot be listed, nothing is joined
// and the result is false.
bool AddpModule::JoinGroup(in_addr group) {
    // The group is joined on the interface the module lives on, the one of its address, where a search
    // sent from that interface reaches it; a module on every interface joins on each.
    std::vector<uint32_t> interfaces;
    if (config_.ip != htonl(INADDR_ANY)) {
        interfaces.push_back(config_.ip);
    } else if (ifaddrs* list = nullptr; getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface without an address has a null ifa_addr, so that is tested first.
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP))
                interfaces.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        }
        freeifaddrs(list);
    }
    bool joined = false;
    for (uint32_t local : interfaces) {
        ip_mreq membership{};
        membership.imr_multiaddr = group;
        membership.imr_interface.s_addr = local;
        // The call stands left of the || so that it runs for each interface; the other way round,
        // the first success would skip the rest.
        joined =
            setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 || joined;
    }
    return joined;
}

// The thread must end before the socket closes, since Loop still polls it. An idle thread notices
// the flag within one poll timeout, 50 ms.
AddpModule::~AddpModule() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

AddpModule::State AddpModule::Current() {
    std::lock_guard lock(mutex_);
    return state_;
}

void AddpModule::Loop() {
    std::vector<uint8_t> datagram(addp::kDatagramBytes);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an error goes back to the loop condition, where the stop flag is seen.
        if (poll(&p, 1, kPollMs) <= 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd_, datagram.data(), datagram.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) continue;
        const std::optional<addp::MessageHeader> header =
            addp::DecodeHeader(datagram.data(), static_cast<size_t>(got));
        if (!header || header->magic != config_.magic) continue;
        bool send = false;
        const std::vector<uint8_t> answer =
            Answer(header->type, datagram.data() + addp::kHeaderBytes, header->payloadLength, send);
        if (!send) continue;
        const int copies = header->type == addp::kDiscoveryRequest ? config_.answersPerDiscovery : 1;
        std::vector<uint8_t> copy = answer;
        // The MAC address is the answer's first field, after the header and the field's code and length.
        constexpr size_t kMacAt = addp::kHeaderBytes + 2;
        for (int i = 0; i < copies && !stop_; ++i) {
            // Makes one module look like many by writing the copy's index, high byte first, over
            // the last three MAC bytes: copy 258 ends in 0, 1, 2.
            if (config_.countMacs && copy.size() >= kMacAt + 6 && header->type == addp::kDiscoveryRequest) {
                copy[kMacAt + 3] = static_cast<uint8_t>(i >> 16);
                copy[kMacAt + 4] = static_cast<uint8_t>(i >> 8);
                copy[kMacAt + 5] = static_cast<uint8_t>(i);
            }
            sendto(fd_, copy.data(), copy.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
}

// Sets `send` only when a reply is due; an empty result alone is not the signal. Payloads that are
// too short or meant for another MAC address are ignored silently.
std::vector<uint8_t> AddpModule::Answer(uint16_t type, const uint8_t* payload, size_t size, bool& send) {
    send = false;
    if (type == addp::kDiscoveryRequest) {
        if (size < 6) return {};
        const bool mine = std::equal(payload, payload + 6, addp::kBroadcastMac.begin()) ||
                          std::equal(payload, payload + 6, config_.mac.begin());
        if (!mine) return {};
        send = true;
        return DiscoveryAnswer(payload, size);
    }
    if (type != addp::kNetworkRequest && type != addp::kRebootRequest && type != addp::kDhcpRequest)
        return {};
    const size_t macAt = AddressesAhead(type);
    // The MAC address and at least the authentication length byte must be there.
    if (size < macAt + 7 || !std::equal(payload + macAt, payload + macAt + 6, config_.mac.begin())) return {};
    {
        std::lock_guard lock(mutex_);
        ++state_.requests;
    }
    // Such a request is counted but neither answered nor carried out.
    if (!config_.answersRequests) return {};
    send = true;
    return RequestAnswer(type, payload, size);
}

// Built from the configuration alone, so it is the same each time and RequestAnswer can rebuild
// what discovery sent without storing it. The normal form is the eight letters followed by the MAC
// address.
std::vector<uint8_t> AddpModule::Challenge() const {
    static constexpr uint8_t kWord[] = {'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g'};
    std::vector<uint8_t> challenge(sizeof kWord + config_.mac.size());
    std::copy(std::begin(kWord), std::end(kWord), challenge.begin());
    std::copy(config_.mac.begin(), config_.mac.end(), challenge.begin() + sizeof kWord);
    if (config_.challenge == AddpModuleConfig::Challenge::BadLength) challenge.resize(10);
    return challenge;
}

std::vector<uint8_t> AddpModule::DiscoveryAnswer(const uint8_t* payload, size_t size) {
    State state;
    {
        // The copy is taken under the lock, so the addresses in one answer belong together and the
        // encoding runs unlocked.
        std::lock_guard lock(mutex_);
        ++state_.discoveries;
        state = state_;
    }
    std::vector<uint8_t> answer;
    // Must stay the first field: Loop patches the MAC address at a fixed offset.
    addp::AppendField(answer, addp::kFieldMac, config_.mac.data(), config_.mac.size());
    AppendAddress(answer, addp::kFieldIp, state.ip);
    AppendAddress(answer, addp::kFieldSubnetMask, state.subnetMask);
    AppendAddress(answer, addp::kFieldGateway, state.gateway);
    AppendAddress(answer, addp::kFieldDns, config_.dns);
    const uint8_t dhcp = state.dhcp ? 1 : 0;
    addp::AppendField(answer, addp::kFieldDhcp, &dhcp, 1);
    addp::AppendField(answer, addp::kFieldNetworkName, config_.networkName.data(),
                      config_.networkName.size());
    addp::AppendField(answer, addp::kFieldHardwareName, config_.hardwareName.data(),
                      config_.hardwareName.size());
    std::vector<uint8_t> version;
    addp::AppendBigEndian(version, addp::kProtocolVersion, 2);
    addp::AppendField(answer, addp::kFieldVersion, version.data(), version.size());
    // The vendor identifier the request carried comes back as it was.
    bool complete = true;
    for (const addp::Field& field : addp::SplitFields(payload + 6, size - 6, &complete)) {
        if (field.code == addp::kFieldVendor)
            addp::AppendField(answer, field.code, field.value, field.length);
    }
    if (config_.challenge != AddpModuleConfig::Challenge::Plain) {
        const std::vector<uint8_t> challenge = Challenge();
        addp::AppendField(answer, addp::kFieldChallenge, challenge.data(), challenge.size());
    }
    if (!config_.deviceText.empty()) {
        addp::AppendField(answer, addp::kFieldDeviceText, config_.deviceText.data(),
                          config_.deviceText.size());
    }
    return addp::EncodeMessage(config_.magic, addp::kDiscoveryAnswer, answer);
}

// Checks the authentication, applies the request if it passes, and answers either way. With the
// BadLength challenge neither branch below runs, so the request is refused.
std::vector<uint8_t> AddpModule::RequestAnswer(uint16_t type, const uint8_t* payload, size_t size) {
    const size_t authAt = AddressesAhead(type) + 6;
    const uint8_t authLength = payload[authAt];
    bool accepted = false;
    if (config_.challenge == AddpModuleConfig::Challenge::Digest) {
        if (authLength == 16 && size >= authAt + 1 + 16) {
            const std::vector<uint8_t> challenge = Challenge();
            // The digest covers the payload up to and including the length byte; for a reboot
            // request that is 7 bytes, with the 16 digest bytes following.
            const addp::Md5Digest expected =
                addp::AuthenticationDigest(challenge.data(), config_.password, type, payload, authAt + 1);
            accepted = std::equal(expected.begin(), expected.end(), payload + authAt + 1);
        }
    } else if (config_.challenge == AddpModuleConfig::Challenge::Plain) {
        // The size test comes first, so the text is read only when the declared length fits: a
        // reboot request with a 5-character password needs 12 bytes.
        accepted =
            size >= authAt + 1 + authLength &&
            std::string(reinterpret_cast<const char*>(payload + authAt + 1), authLength) == config_.password;
    }
    if (accepted) {
        std::lock_guard lock(mutex_);
        if (type == addp::kNetworkRequest) {
            // The new addresses show up in later discovery answers; the socket and its group
            // membership stay as they were.
            state_.ip = Word(payload);
            state_.subnetMask = Word(payload + 4);
            state_.gateway = Word(payload + 8);
        } else if (type == addp::kDhcpRequest) {
            state_.dhcp = payload[0] != 0;
        } else {
            ++state_.reboots;
        }
    }
    std::vector<uint8_t> answer;
    addp::AppendField(answer, addp::kFieldMac, config_.mac.data(), config_.mac.size());
    const uint8_t flag = accepted ? kResultAccepted : kResultRefused;
    // A refusal can be configured to leave this field out, and then only the error code and the
    // message tell the result.
    if (accepted || !config_.refusalWithoutResultFlag) addp::AppendField(answer, addp::kFieldResultFlag, &flag, 1);
    addp::AppendField(answer, addp::kFieldErrorCode, &flag, 1);
    const std::string message = accepted ? "Operation Successful" : "Authentication Failed";
    addp::AppendField(answer, addp::kFieldResultMessage, message.data(), message.size());
    // Each answer's type is its request's type plus one.
    return addp::EncodeMessage(config_.magic, static_cast<uint16_t>(type + 1), answer);
}

}  // namespace sim
