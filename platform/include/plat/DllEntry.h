#pragma once
// What a loadable library exports for the module loader.
#include "plat/Types.h"

#define PLAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace plat {

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Signature of the optional entry point "DllMain"(module, reason, reserved) -> 1 success, 0 failure.
using DllMainFn = BOOL (*)(void* module, DWORD reason, void* reserved);

struct OrdinalEntry {
    unsigned ordinal;
    const char* name;
};

// Signature of the optional export "PlatOrdinalTable": the library's ordinal -> symbol name table,
// ended by an entry with a null name.
using OrdinalTableFn = const OrdinalEntry* (*)();

}  // namespace plat
