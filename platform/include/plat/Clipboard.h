#pragma once
// The clipboard: blocks of bytes by format, one store for the process. Registered format names compare
// case-insensitively and give ids from 0xC000 on. Reading and writing need the clipboard open; one thread
// holds it open at a time.
#include <cstdint>
#include <optional>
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

}  // namespace plat
