#pragma once
// Module loading over dlopen(RTLD_NOW | RTLD_LOCAL). Windows library names map to our shared objects
// case-insensitively: "VRN32.DLL" -> libVRN32.so, "NIDAQ32.DLL" -> libnidaq32.so, "VrnDeviceMem" ->
// libvrndevicemem.so. A name with a folder is looked up in that folder (Windows paths mapped below
// $LUMO_HOME); a bare name in the folder of libvrnplat.so, then in the folders of LUMO_LIBRARY_PATH.
//
// A library may export `DllMain` (see DllEntry.h): the loader calls it with DLL_PROCESS_ATTACH on the first
// load and a result of 0 fails the load; FreeLibrary of the last reference calls DLL_PROCESS_DETACH first.
// ELF has no ordinals, so a library that is bound by ordinal exports an ordinal table (DllEntry.h).
//
// A module is one file: its use count is kept per real path, and copies of a library in two folders are
// two modules with separate state. A name that already ends in ".so" is taken as the file name itself.
// All calls are thread-safe; DllMain may load and free other libraries.
#include <string>

#include "plat/Types.h"

namespace plat {

// Last errors of the loader, as Win32 reports them.
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_DLL_INIT_FAILED = 1114;

struct ModuleObject;
using HMODULE = ModuleObject*;
using FARPROC = void (*)();

HMODULE LoadLibrary(const char* fileName);
// Undecorates "_Name@N" to the symbol "Name_stdcall_N" (the only way such a name can exist in ELF).
FARPROC GetProcAddress(HMODULE module, const char* procName);
FARPROC GetProcAddressByOrdinal(HMODULE module, unsigned ordinal);
BOOL FreeLibrary(HMODULE module);
// Full path of the module's file; a null module means the program itself. Returns the length, 0 on failure.
// A buffer too small gets the path cut short and terminated, and the result is `size`
// (ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
// The loaded module that holds the given address (a library passes one of its own functions).
HMODULE ModuleFromAddress(const void* address);
// Path of the file that holds the given address, via dladdr.
std::string ModulePathOf(const void* address);
// The file name a Windows library name maps to ("VRN32.DLL" -> "libVRN32.so"), before the
// case-insensitive search.
std::string MapLibraryName(const std::string& windowsName);
// The folder a bare name is looked up in first: that of libvrnplat.so, beside which the suite's libraries sit,
// in the build tree and installed alike.
std::string LibraryFolder();
// The file a bare library name stands for there ("DATRIXLIB.DLL" -> <LibraryFolder>/libDatrixLib.so, or the
// name as mapped when the folder holds no such file).
std::string LibraryFile(const std::string& windowsName);
// Text of the last failure of LoadLibrary on this thread.
std::string LastLoadError();

template <typename Fn>
Fn GetProc(HMODULE module, const char* procName) {
    return reinterpret_cast<Fn>(GetProcAddress(module, procName));
}

}  // namespace plat
