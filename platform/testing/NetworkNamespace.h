#pragma once
// The calling thread in a network namespace of its own, for tests of network discovery that must run the way
// the programs run it (on the interfaces' addresses, never on loopback) without a packet leaving the machine:
// loopback and a pair of virtual Ethernet interfaces joined to each other, the first with kAddress (the second
// has none, so the search sends from one address). Threads started by the calling thread meanwhile, and
// programs it starts, are in the namespace too; the thread goes back to the machine's namespace at the end of
// the scope.
//
// Only a process that may make namespaces (root; an unprivileged one cannot move one thread of a threaded
// process) and has the `ip` command gets one: otherwise Made() is false, Why() says why, and the caller
// skips or falls back to loopback.
#include <string>

namespace plat::testing {

class ScopedNetworkNamespace {
  public:
    static constexpr const char* kAddress = "10.213.0.1";

    ScopedNetworkNamespace();
    ~ScopedNetworkNamespace();
    ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
    ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

    bool Made() const { return made_; }
    const std::string& Why() const { return why_; }

  private:
    int original_ = -1;  // the namespace the thread came from
    bool made_ = false;
    std::string why_;
};

}  // namespace plat::testing
