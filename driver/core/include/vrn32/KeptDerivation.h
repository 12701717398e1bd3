#pragma once
// Derivations kept between frames (resampling weights, an axis, resampled colour tables) and the versions of
// what they are made from. A kept derivation records the inputs it was made from, the versions of its
// sources among them, and is used only while they are all unchanged: a writer that marks its source changed
// never leaves anything made from the source stale, and no shortcut has to compare the source itself.
#include <atomic>
#include <cstdint>

namespace vrn32 {

// The version of one source (a table, an axis). Every change takes a number no source of this loaded copy
// had before, so a derivation made from one source is never taken for one made from another, and a copied
// source counts as changed.
class SourceVersion {
  public:
    SourceVersion() : value_(Next()) {}
    SourceVersion(const SourceVersion&) : value_(Next()) {}
    SourceVersion& operator=(const SourceVersion&) {
        Changed();
        return *this;
    }
    // Every writer of the source calls this after writing it.
    void Changed() { value_ = Next(); }
    uint64_t Value() const { return value_; }

  private:
    static uint64_t Next() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    uint64_t value_;
};

// What a kept derivation was made from. Inputs is a plain struct of versions and settings with ==.
template <class Inputs>
class KeptDerivation {
  public:
    // Whether the derivation was made from exactly these inputs.
    bool MadeFrom(const Inputs& now) const { return made_ && inputs_ == now; }
    void Made(const Inputs& now) {
        inputs_ = now;
        made_ = true;
    }
    void Forget() { made_ = false; }

  private:
    Inputs inputs_{};
    bool made_ = false;
};

}  // namespace vrn32
