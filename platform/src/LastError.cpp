/*
 * Keeps a last error code for each thread, starting at 0.
 */
#include "plat/Types.h"

namespace plat {

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

}  // namespace plat
