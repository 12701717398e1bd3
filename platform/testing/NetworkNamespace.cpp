/*
 * Moves the calling thread into a new network namespace and back again when the object dies. The
 * constructor keeps a descriptor of the namespace it leaves, unshares, then runs ip in child
 * processes, which inherit the new namespace. Both ends must run on the same thread, since unshare
 * and setns act on their caller alone.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat::testing {

namespace {

// Runs `ip` with its arguments from this thread, so in this thread's namespace; true when it succeeded.
bool RunIp(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "ip");
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        for (const char* folder : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
            execv(folder, const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScopedNetworkNamespace::ScopedNetworkNamespace() {
    // Opened before unshare, while the path still names the old namespace; close-on-exec keeps it
    // out of ip.
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        why_ = std::string("the thread's network namespace cannot be opened: ") + std::strerror(errno);
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        why_ = std::string("no network namespace can be made here: ") + std::strerror(errno);
        close(original_);
        original_ = -1;
        return;
    }
    const std::string address = std::string(kAddress) + "/24";
    // The chain stops at the first failure, and the pair must exist before it gets an address. On
    // failure original_ stays open, so the destructor still moves the thread back.
    made_ = RunIp({"link", "set", "lo", "up"}) &&
            RunIp({"link", "add", "lumo0", "type", "veth", "peer", "name", "lumo1"}) &&
            RunIp({"addr", "add", address.c_str(), "dev", "lumo0"}) &&
            RunIp({"link", "set", "lumo0", "up"}) && RunIp({"link", "set", "lumo1", "up"});
    if (!made_) why_ = "the interfaces of the namespace cannot be set up with the ip command";
}

ScopedNetworkNamespace::~ScopedNetworkNamespace() {
    if (original_ < 0) return;
    // The namespace goes with the last of its users; its interfaces with it.
    setns(original_, CLONE_NEWNET);
    close(original_);
}

}  // namespace plat::testing
