#pragma once
// The clipboard: blocks of bytes by format, one store for the process. Registered format names compare
// case-insensitively and give ids from 0xC000 on. Reading and writing need the clipboard open; one thread
// holds it open at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/Types.h"

namespace plat {

constexpr UINT CF_TEXT = 1;

UINT RegisterClipboardFormat(const char* name);  // 0 for a null or empty name
BOOL OpenClipboard(void* owner);                 // FALSE while another thread holds it
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL SetClipboardData(UINT format, std::vector<uint8_t> data);
// The block held for the format, none when there is none or the clipboard is not open on this thread.
std::optional<std::vector<uint8_t>> GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// One block as it travels beyond the process: its format id and, for a registered format, its name.
struct ClipboardBlock {
    UINT format = 0;
    std::string name;
    std::vector<uint8_t> data;
};

// The system clipboard behind the process's store. Opening the clipboard takes in what the system holds;
// closing it after a change hands the blocks on. The Qt programs install one; without one the store is the
// process's own.
class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;
    virtual void Publish(const std::vector<ClipboardBlock>& blocks) = 0;
    // Nothing when the system clipboard cannot be read now; the store then keeps what it has.
    virtual std::optional<std::vector<ClipboardBlock>> Fetch() = 0;
};
// Installs a backend (nullptr removes it); returns the previous one.
ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend);

}  // namespace plat
