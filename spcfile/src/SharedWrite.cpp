/*
 * Cuts a list of memory pieces into stretches with fixed file offsets and lets threads claim them
 * through one atomic counter; the constructor fills the stretch table and Run only reads it, so
 * the claims need no lock.
 */
#include "SharedWrite.h"

#include <cerrno>
#include <new>

namespace datrix {

SharedWrite::SharedWrite(const KeptVector<iovec>& pieces, uint64_t at, uint64_t stretchBytes)
    : pieces_(pieces) {
    for (size_t i = 0; i < pieces_.size();) {
        Stretch s{i, i, at};
        uint64_t bytes = 0;
        // A system call takes at most IOV_MAX pieces; the writer splits further when it must.
        while (s.end < pieces_.size() && bytes < stretchBytes) bytes += pieces_[s.end++].iov_len;
        stretches_.push_back(s);
        at += bytes;
        i = s.end;
    }
}

void SharedWrite::Run(const Writer& write) {
    while (!failed_.load(std::memory_order_acquire)) {
        const size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= stretches_.size()) return;
        const Stretch& s = stretches_[k];
        bool ok = false;
        errno = 0;
        try {
            ok = write(KeptVector<iovec>(pieces_.begin() + s.first, pieces_.begin() + s.end), s.at);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
        }
        if (!ok) {
            int none = 0;
            // The exchange succeeds only from 0, so the first failure's errno stays. A writer that
            // failed with errno still 0 is recorded as EIO.
            error_.compare_exchange_strong(none, errno != 0 ? errno : EIO, std::memory_order_release);
            failed_.store(true, std::memory_order_release);
            return;
        }
    }
}

}  // namespace datrix
