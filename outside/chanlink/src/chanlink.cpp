// chanlink over the simulated units of this process: USB pipes are handle objects on a unit's firmware,
// network channels are real TCP connections to the units' network modules.
#include "chanlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "sim/Instruments.h"

namespace {

// These codes stand beside the plat::ERROR_ constants: UsbPipe hands both kinds to SetLastError,
// so a caller tells the failures apart by the last error and not by the return value.
constexpr plat::DWORD kErrorInvalidFunction = 1;
constexpr plat::DWORD kErrorOperationAborted = 995;
constexpr plat::DWORD kErrorDeviceNotConnected = 1167;

enum class PipeKind { Reply, Command, Data };

class UsbPipe : public plat::HandleObject {
  public:
    UsbPipe(std::shared_ptr<sim::Unit> unit, PipeKind kind) : unit_(std::move(unit)), kind_(kind) {}

    // A data pipe fills as much of the buffer as arrives in time, while a reply pipe delivers one
    // whole reply. The command pipe cannot be read.
    bool Read(void* buffer, plat::DWORD count, plat::DWORD* done) override {
        if (done) *done = 0;
        if (kind_ == PipeKind::Command) return Fail(kErrorInvalidFunction);
        if (!buffer && count > 0) return Fail(plat::ERROR_INVALID_PARAMETER);
        // Asked before any waiting, so a read on a unit that is already gone fails at once instead
        // of after the timeout.
        if (unit_->Unplugged()) return Fail(kErrorDeviceNotConnected);
        if (kind_ == PipeKind::Data) {
            auto r = unit_->ReadStream(static_cast<uint8_t*>(buffer), count, kChanlinkTimeoutMs);
            // Set before the outcome is judged, so the caller learns of partial data even when the
            // read fails. With 4096 bytes asked for and 1000 arrived at the timeout, done is 1000
            // and the result is false with ERROR_TIMEOUT.
            if (done) *done = static_cast<plat::DWORD>(r.bytes);
            if (r.unplugged) return Fail(kErrorDeviceNotConnected);
            if (r.aborted) return Fail(kErrorOperationAborted);
            return r.bytes == count ? true : Fail(plat::ERROR_TIMEOUT);
        }
        std::vector<uint8_t> reply;
        if (!unit_->WaitReply(unit_->usbSession(), reply, kChanlinkTimeoutMs))
            return Fail(unit_->Unplugged() ? kErrorDeviceNotConnected : plat::ERROR_TIMEOUT);
        // A bulk transfer longer than the read overflows the host's buffer: the transfer is lost.
        if (reply.size() > count) return Fail(plat::ERROR_MORE_DATA);
        std::memcpy(buffer, reply.data(), reply.size());
        // A reply shorter than the buffer is a success; the caller must take the length from done.
        if (done) *done = static_cast<plat::DWORD>(reply.size());
        return true;
    }

    // The whole buffer goes to the firmware in one call, so done ends as either count or 0. A null
    // buffer is refused here even for a count of 0, unlike in Read.
    bool Write(const void* buffer, plat::DWORD count, plat::DWORD* done) override {
        if (done) *done = 0;
        if (kind_ != PipeKind::Command) return Fail(kErrorInvalidFunction);
        // Held from the unplugged check until the firmware has taken the command, so the two
        // belong to one state of the unit.
        std::lock_guard lock(unit_->Mutex());
        if (unit_->Config().faults.unplugged) return Fail(kErrorDeviceNotConnected);
        if (!buffer || !unit_->firmware().HandleWrite(unit_->usbSession(),
                                                      static_cast<const uint8_t*>(buffer), count, false))
            return Fail(plat::ERROR_INVALID_PARAMETER);
        if (done) *done = count;
        return true;
    }

  private:
    // Returns false so that a caller can set the last error and leave in one statement.
    static bool Fail(plat::DWORD error) {
        plat::SetLastError(error);
        return false;
    }

    // Shared ownership keeps the unit alive for as long as a pipe on it exists.
    std::shared_ptr<sim::Unit> unit_;
    PipeKind kind_;
};

bool SameGuid(const ChanlinkGuid* g) {
    return g && g->data1 == kUsbInterfaceGuid.data1 && g->data2 == kUsbInterfaceGuid.data2 &&
           g->data3 == kUsbInterfaceGuid.data3 && std::memcmp(g->data4, kUsbInterfaceGuid.data4, 8) == 0;
}

// A dotted address is taken as it stands without asking the resolver. Any other text is looked up
// as a host name, limited to IPv4, and the first result wins. On failure the output is left alone.
bool ResolveIpv4(const char* address, in_addr* out) {
    if (inet_pton(AF_INET, address, out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) != 0 || !found) return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

PLAT_EXPORT plat::HANDLE OpenUsbPipe(const char* pipeName, int unitIndex, const ChanlinkGuid* interfaceGuid) {
    if (!pipeName || !SameGuid(interfaceGuid) || unitIndex < 0) return plat::INVALID_HANDLE_VALUE;
    PipeKind kind;
    // Pipe names match without regard to case; an unknown name gives the invalid handle.
    if (strcasecmp(pipeName, "PIPE00") == 0)
        kind = PipeKind::Reply;
    else if (strcasecmp(pipeName, "PIPE01") == 0)
        kind = PipeKind::Command;
    else if (strcasecmp(pipeName, "PIPE02") == 0)
        kind = PipeKind::Data;
    else
        return plat::INVALID_HANDLE_VALUE;
    auto unit = sim::Instruments::Get().UsbUnit(unitIndex);
    if (!unit || unit->Unplugged()) return plat::INVALID_HANDLE_VALUE;
    // Only high-speed units have the third pipe.
    if (kind == PipeKind::Data && !unit->Config().highSpeed) return plat::INVALID_HANDLE_VALUE;
    if (kind == PipeKind::Reply) {
        // Opening the reply pipe resets it: replies nobody read before do not reach the new reader.
        std::lock_guard lock(unit->Mutex());
        unit->firmware().CancelTransfer(unit->usbSession());
    }
    return plat::RegisterHandle(std::make_shared<UsbPipe>(unit, kind));
}

PLAT_EXPORT int OpenNetworkChannel(const char* address, uint16_t port) {
    // The network modules of the simulated units listen once the units are up.
    sim::Instruments::Get();
    in_addr ip{};
    // A null address and a name that cannot be resolved both end as EINVAL.
    if (!address || !ResolveIpv4(address, &ip)) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking at first, so that the wait for the connection can be bounded by poll; a
    // blocking connect would wait as long as the system likes.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = ip;
    int r = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        r = poll(&p, 1, static_cast<int>(kChanlinkTimeoutMs));
        int err = r == 0 ? ETIMEDOUT : 0;
        socklen_t len = sizeof err;
        // The socket becomes writable when the attempt ends either way, so SO_ERROR has to say
        // whether it succeeded.
        if (r > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        if (err) errno = err;
    }
    if (r != 0) {
        // close may change errno, and the caller is to see why the connection failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // Back to blocking: from here the two socket timeouts bound each send and recv. 2000 ms
    // becomes 2 s and 0 microseconds.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{kChanlinkTimeoutMs / 1000, (kChanlinkTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    // Small commands go out at once instead of being held back to be joined with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

PLAT_EXPORT void CloseNetworkChannel(int channel) {
    // A negative channel, as a failed open returns, is ignored.
    if (channel >= 0) close(channel);
}

// The entry with a null name ends the table. It is static, so the returned pointer stays valid
// after the call.
PLAT_EXPORT const plat::OrdinalEntry* PlatOrdinalTable() {
    static const plat::OrdinalEntry table[] = {{kOrdinalOpenUsbPipe, "OpenUsbPipe"},
                                               {kOrdinalOpenNetworkChannel, "OpenNetworkChannel"},
                                               {kOrdinalCloseNetworkChannel, "CloseNetworkChannel"},
                                               {0, nullptr}};
    return table;
}
