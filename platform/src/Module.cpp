/*
 * Gives Windows-style library calls (load, look up, free, query) on top of dlopen and dlsym.
 * LoadLibrary turns a Windows name into an .so name, searches folders for it, and enters a
 * ModuleObject in a registry keyed by path; that object's pointer is the handle callers keep. The
 * other handle functions first check the pointer against the registry under loaderMutex, so an
 * unregistered handle gives an error or an empty result. DllMain runs after registration on the
 * first load and before removal on the last free. Failures set the last-error code, and
 * LoadLibrary also leaves a text for the thread.
 */
#include "plat/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/DllEntry.h"
#include "plat/Paths.h"
#include "plat/VersionResource.h"

namespace plat {

// One object per registered path, however often it is loaded. LoadLibrary creates it and Unload
// deletes it, after which the handle must not be used.
struct ModuleObject {
    void* handle = nullptr;
    link_map* map = nullptr;  // tells the library's own symbols from those of its dependencies
    std::string path;         // real path, the identity of the module
    // LoadLibrary calls not yet balanced by FreeLibrary; the library detaches when this falls to
    // 0.
    int references = 0;
};

namespace {

// Ordinals are 16-bit on Windows; a table without its end marker stops here.
constexpr unsigned kMaxOrdinalEntries = 65536;
// A version resource is a short text; one without its end is not read past this.
constexpr size_t kVersionResourceChars = 64;

// Held across dlopen and DllMain; recursive because an attaching library may load others.
std::recursive_mutex loaderMutex;
// Each key equals the path inside its ModuleObject, which Unload relies on to erase the entry.
// Callers hold loaderMutex.
std::map<std::string, ModuleObject*>& Modules() {
    static auto* modules = new std::map<std::string, ModuleObject*>;  // outlives unloads at exit
    return *modules;
}

thread_local std::string lastLoadError;

// Compares pointer values without dereferencing the argument, so a handle that was already freed
// can be tested. The caller must hold loaderMutex, and keep it for as long as it uses the module.
bool IsLoaded(HMODULE module) {
    if (!module) return false;
    for (const auto& [path, m] : Modules()) {
        if (m == module) return true;
    }
    return false;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// "/opt/a.so" gives "/opt", "/a.so" gives "/" rather than an empty string, and a bare name gives
// ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The file named `fileName` in `folder`, matched exactly first, then ignoring case.
std::optional<std::string> FindInFolder(const std::string& folder, const std::string& fileName) {
    namespace fs = std::filesystem;
    // With the error_code overloads a missing or unreadable folder ends as "not found" instead of
    // an exception.
    std::error_code ec;
    const fs::path exact = fs::path(folder) / fileName;
    if (fs::is_regular_file(exact, ec)) return exact.string();
    std::optional<std::string> found;
    // A successful increment clears ec, so one entry that cannot be examined does not end the
    // scan.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Sorted, so that two files differing only in case resolve the same way every time.
        if (strcasecmp(name.c_str(), fileName.c_str()) == 0 && fs::is_regular_file(it->path(), ec) &&
            (!found || it->path().string() < *found)) {
            found = it->path().string();
        }
    }
    return found;
}

// The folder of this code comes first, then the entries of LUMO_LIBRARY_PATH in order. Empty
// entries are skipped: "/a::/b" adds "/a" and "/b".
std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    if (std::string own = LibraryFolder(); !own.empty()) folders.push_back(std::move(own));
    if (const char* env = std::getenv("LUMO_LIBRARY_PATH")) {
        std::string list = env;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos) colon = list.size();
            if (colon > start) folders.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    return folders;
}

void Fail(LONG error, std::string text) {
    lastLoadError = std::move(text);
    SetLastError(error);
}

// A symbol defined by the module itself; dlsym on a handle would also search its dependencies.
void* OwnSymbol(const ModuleObject& module, const char* name) {
    void* symbol = dlsym(module.handle, name);
    if (!symbol) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    // Without the owner check, a library that has no DllMain but depends on one that does would
    // have its dependency's DllMain run in its place.
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != module.map) {
        return nullptr;
    }
    return symbol;
}

// "_Name@N" -> "Name_stdcall_N"; any other name is looked up as written.
std::string UndecoratedName(const std::string& name) {
    // "_Add@8" has its '@' at 4, so "Add" and "8" are joined to "Add_stdcall_8". The name part
    // needs at least one character and the suffix only digits, else the name is returned
    // unchanged.
    const size_t at = name.rfind('@');
    if (name.size() < 4 || name[0] != '_' || at == std::string::npos || at < 2 || at + 1 == name.size()) {
        return name;
    }
    for (size_t i = at + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return name;
    }
    return name.substr(1, at - 1) + "_stdcall_" + name.substr(at + 1);
}

// Looked up once. The pointer stays good after dlclose because the main program is not unloaded
// while the process runs. Null if the lookup fails.
link_map* ProgramMap() {
    static link_map* const program = [] {
        link_map* map = nullptr;
        if (void* self = dlopen(nullptr, RTLD_LAZY)) {
            if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
            dlclose(self);
        }
        return map;
    }();
    return program;
}

std::string ProgramPath() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return ec ? std::string() : path;
}

// The entry goes first, so code that runs during dlclose no longer finds the module. DllMain is
// not called here; that is up to the caller, which must hold loaderMutex.
void Unload(ModuleObject* module) {
    Modules().erase(module->path);
    dlclose(module->handle);
    delete module;
}

}  // namespace

// "bin\Foo.dll" and "Foo" both give "libFoo.so"; a name already ending in ".so" keeps its form
// without the folder. A name with nothing left, such as ".dll" or "bin\", gives an empty string.
std::string MapLibraryName(const std::string& windowsName) {
    const size_t slash = windowsName.find_last_of("\\/");
    std::string name = slash == std::string::npos ? windowsName : windowsName.substr(slash + 1);
    if (EndsWithNoCase(name, ".so")) return name;
    if (EndsWithNoCase(name, ".dll")) name.resize(name.size() - 4);
    if (name.empty()) return {};
    return "lib" + name + ".so";
}

HMODULE LoadLibrary(const char* fileName) {
    if (!fileName || !*fileName) {
        Fail(ERROR_INVALID_PARAMETER, "no library name");
        return nullptr;
    }
    const std::string requested = fileName;
    const std::string soName = MapLibraryName(requested);
    if (soName.empty()) {
        Fail(ERROR_MOD_NOT_FOUND, requested + ": not a library name");
        return nullptr;
    }

    std::vector<std::string> folders;
    const size_t slash = requested.find_last_of("\\/");
    // The slash stays in the folder part, so "/Foo.dll" yields "/" and not an empty folder.
    if (slash != std::string::npos) {
        // Only the named folder, as Windows does for a path.
        const std::string folder = requested.substr(0, slash + 1);
        folders.push_back(ResolvePath(folder));
    } else {
        folders = SearchFolders();
    }
    std::optional<std::string> file;
    for (const std::string& folder : folders) {
        // The first folder that has the file wins; later ones are not looked at.
        if ((file = FindInFolder(folder, soName))) break;
    }
    if (!file) {
        std::string where;
        for (const std::string& folder : folders) where += (where.empty() ? "" : ":") + folder;
        Fail(ERROR_MOD_NOT_FOUND, requested + ": no " + soName + " in " + where);
        return nullptr;
    }
    // Links and different spellings of one file must end in the same registry key, or it would be
    // attached twice.
    char real[PATH_MAX];
    const std::string path = realpath(file->c_str(), real) ? std::string(real) : *file;

    // Lookup, dlopen and registration happen under one lock, so two threads asking for the same
    // path share one object and one attach call.
    std::lock_guard lock(loaderMutex);
    if (auto it = Modules().find(path); it != Modules().end()) {
        ++it->second->references;
        return it->second;
    }
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
    // RTLD_LOCAL keeps the library's symbols from satisfying those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its text when read, so it is read once and kept.
        const char* why = dlerror();
        Fail(ERROR_BAD_EXE_FORMAT, requested + ": " + (why ? why : "cannot load " + path));
        return nullptr;
    }
    auto* module = new ModuleObject;
    module->handle = handle;
    module->path = path;
    // Counted before DllMain runs, so a library that loads and frees itself while attaching goes
    // to 2 and back to 1 without being unloaded.
    module->references = 1;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module->map) != 0) module->map = nullptr;
    // Registered before the attach call, so the library finds itself through ModuleFromAddress.
    Modules()[path] = module;

    // A library without its own DllMain counts as attached.
    if (auto dllMain = reinterpret_cast<DllMainFn>(OwnSymbol(*module, "DllMain"))) {
        if (!dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
            Unload(module);
            // Unload has deleted the module, so the text uses the local path. The error is set
            // last, so nothing that runs during the unload can replace it.
            Fail(ERROR_DLL_INIT_FAILED, requested + ": the library refused to attach (" + path + ")");
            return nullptr;
        }
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    std::lock_guard lock(loaderMutex);
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!procName || !*procName) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = OwnSymbol(*module, UndecoratedName(procName).c_str());
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

// Finds the name for the ordinal in the table the library exports, then resolves it through
// GetProcAddress, which takes the recursive lock a second time. If an ordinal appears twice, the
// first entry counts.
FARPROC GetProcAddressByOrdinal(HMODULE module, unsigned ordinal) {
    std::lock_guard lock(loaderMutex);
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto table = reinterpret_cast<OrdinalTableFn>(OwnSymbol(*module, "PlatOrdinalTable"));
    const OrdinalEntry* entry = table ? table() : nullptr;
    for (unsigned i = 0; entry && i < kMaxOrdinalEntries && entry[i].name; ++i) {
        if (entry[i].ordinal == ordinal) return GetProcAddress(module, entry[i].name);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(loaderMutex);
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With two loads outstanding the first free only lowers the count to 1 and reports success.
    if (--module->references > 0) return 1;
    // Still registered while it detaches, so it can find itself.
    if (auto dllMain = reinterpret_cast<DllMainFn>(OwnSymbol(*module, "DllMain"))) {
        dllMain(module, DLL_PROCESS_DETACH, nullptr);
    }
    Unload(module);
    return 1;
}

// Returns the length without the terminator, or 0 on error. A null module means the program
// itself. If the path does not fit, the buffer gets a terminated prefix and the result is size:
// "/opt/a" needs 7 bytes, and with size 4 it gives "/op" and returns 4.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
    std::string path;
    if (!module) {
        path = ProgramPath();
        if (path.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
    } else {
        std::lock_guard lock(loaderMutex);
        if (!IsLoaded(module)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = module->path;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

std::string FileVersion(HMODULE module) {
    std::lock_guard lock(loaderMutex);
    if (!IsLoaded(module)) return {};
    const auto* resource = static_cast<const char*>(OwnSymbol(*module, PLAT_VERSION_RESOURCE_NAME));
    if (!resource) return {};
    // The length is bounded before the string is built, as the resource may lack a terminator.
    const std::string text(resource, strnlen(resource, kVersionResourceChars));
    const std::string marker = PLAT_VERSION_MARKER;
    // rfind with position 0 tests only the start of the text; without the marker there the version
    // is empty.
    return text.rfind(marker, 0) == 0 ? text.substr(marker.size()) : std::string();
}

// Finds only modules registered by LoadLibrary; an address in the program or in a library loaded
// by other means gives null.
HMODULE ModuleFromAddress(const void* address) {
    Dl_info info;
    link_map* owner = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner) {
        return nullptr;
    }
    std::lock_guard lock(loaderMutex);
    for (const auto& [path, module] : Modules()) {
        if (module->map == owner) return module;
    }
    return nullptr;
}

// Asks the dynamic loader rather than the registry, so it works for any mapped library and needs
// no lock.
std::string ModulePathOf(const void* address) {
    Dl_info info;
    link_map* owner = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return {};
    // The program itself carries no file name of its own in the loader's list.
    if (owner == ProgramMap() || !info.dli_fname || !*info.dli_fname) return ProgramPath();
    char real[PATH_MAX];
    return realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
}

// Uses the address of LoadLibrary itself, so the answer is the folder of whichever binary this
// code was linked into.
std::string LibraryFolder() {
    const std::string own = ModulePathOf(reinterpret_cast<const void*>(&LoadLibrary));
    return own.empty() ? std::string() : FolderOf(own);
}

// When no file matches, the path it would have had is returned, so the result need not exist.
std::string LibraryFile(const std::string& windowsName) {
    const std::string folder = LibraryFolder();
    const std::string mapped = MapLibraryName(windowsName);
    if (folder.empty()) return mapped;
    return FindInFolder(folder, mapped).value_or(folder + "/" + mapped);
}

// Text of this thread's latest failed LoadLibrary. A later success does not clear it, and failures
// of the other functions do not change it.
std::string LastLoadError() {
    return lastLoadError;
}

}  // namespace plat
