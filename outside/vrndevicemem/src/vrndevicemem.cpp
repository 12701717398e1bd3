// The device-memory block in POSIX shared memory, one per data root. The first process to attach creates
// it and fills it from the registry store; a lock file under $LUMO_HOME serialises creation, every get and
// set, and the callers' get-change-set.
#include "vrndevicemem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plat/DllEntry.h"
#include "plat/Home.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"

namespace {

constexpr int kInterfaceNotSet = -1;
const char kServiceName[] = "VarnelDrv";
// The board service keeps its ring size behind the path, short of the unit count.
constexpr plat::DWORD kDriverPathRoom = 4096;
const char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv";

std::string BlockName() {
    // One block per data root, so each test's fresh home starts from its own registry store.
    return "/lumo-vrndev-" + std::to_string(std::hash<std::string>{}(plat::LumoHome()));
}

std::string LockPath() {
    return plat::HomePath("vrndevicemem.lock");
}

// A data root that takes no files (mounted read-only) still has its block: the lock then lives in the
// temporary folder under the block's own name.
int OpenLockFile() {
    const int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EROFS && errno != EACCES && errno != EPERM)) return fd;
    const std::string beside = std::filesystem::temp_directory_path().string() + BlockName() + ".lock";
    return open(beside.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Serialises the block between processes (flock) and between threads of this process (mutex). A thread
// may take it again while it holds it (the first attach inside a caller's lock creates the block).
class BlockLock {
  public:
    bool Acquire() {
        threadLock_.lock();
        if (depth_++ > 0) return true;
        fd_ = OpenLockFile();
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
            --depth_;
            threadLock_.unlock();
            return false;
        }
        return true;
    }
    void Release() {
        if (depth_ == 0) return;
        if (--depth_ == 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
            fd_ = -1;
        }
        threadLock_.unlock();
    }

  private:
    std::recursive_mutex threadLock_;
    int depth_ = 0;
    int fd_ = -1;
};

BlockLock& TheLock() {
    static BlockLock lock;
    return lock;
}

void PutInt(uint8_t* block, size_t offset, int32_t v) {
    std::memcpy(block + offset, &v, sizeof v);
}

bool QueryDword(plat::HKEY key, const char* name, plat::DWORD* out) {
    plat::DWORD type = 0, size = sizeof *out;
    return plat::RegQueryValueEx(key, name, &type, out, &size) == plat::ERROR_SUCCESS &&
           type == plat::REG_DWORD;
}

bool QueryText(plat::HKEY key, const char* name, char* out, plat::DWORD room) {
    plat::DWORD type = 0, size = room;
    if (plat::RegQueryValueEx(key, name, &type, out, &size) != plat::ERROR_SUCCESS) return false;
    if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
    out[room - 1] = '\0';
    return true;
}

// What the installer recorded: the driver path, the device count, each device's interface and serial.
void FillFromRegistry(uint8_t* block) {
    std::memset(block + kDmbDriverPathOffset, 0, kDriverPathRoom);
    PutInt(block, kDmbUnitCountOffset, 0);
    std::memset(block + kDmbSerialsOffset, 0, kDmbSerialBytes * kDmbDevices);
    for (int d = 0; d < kDmbDevices; ++d) PutInt(block, kDmbDeviceKindsOffset + 4 * d, kInterfaceNotSet);
    plat::HKEY service = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kServiceKey, 0, plat::KEY_READ, &service) !=
        plat::ERROR_SUCCESS)
        return;
    QueryText(service, "ImagePath", reinterpret_cast<char*>(block + kDmbDriverPathOffset), kDriverPathRoom);
    plat::HKEY params = nullptr;
    if (plat::RegOpenKeyEx(service, "Parameters", 0, plat::KEY_READ, &params) == plat::ERROR_SUCCESS) {
        plat::DWORD count = 0;
        if (QueryDword(params, "DeviceCount", &count))
            PutInt(block, kDmbUnitCountOffset,
                   static_cast<int32_t>(count > kDmbDevices ? kDmbDevices : count));
        for (int d = 0; d < kDmbDevices; ++d) {
            plat::HKEY dev = nullptr;
            std::string name = "Device" + std::to_string(d);
            if (plat::RegOpenKeyEx(params, name.c_str(), 0, plat::KEY_READ, &dev) != plat::ERROR_SUCCESS)
                continue;
            plat::DWORD kind = 0;
            if (QueryDword(dev, "InterfaceType", &kind))
                PutInt(block, kDmbDeviceKindsOffset + 4 * d, static_cast<int32_t>(kind));
            QueryText(dev, "SerialNo",
                      reinterpret_cast<char*>(block + kDmbSerialsOffset + kDmbSerialBytes * d),
                      kDmbSerialBytes);
            plat::RegCloseKey(dev);
        }
        plat::RegCloseKey(params);
    }
    plat::RegCloseKey(service);
}

// Behind the block proper the data root it belongs to is recorded, so blocks of removed roots (test homes)
// can be cleared away.
constexpr size_t kHomeRecordBytes = 4096;
// Behind the home, the start of the board service the installer's table was read at.
constexpr size_t kServiceStampOffset = kDeviceMemoryBlockBytes + kHomeRecordBytes;
constexpr size_t kMappedBytes = kServiceStampOffset + sizeof(uint64_t);
constexpr char kNamePrefix[] = "lumo-vrndev-";

uint64_t StampOf(const uint8_t* mapped) {
    uint64_t stamp = 0;
    std::memcpy(&stamp, mapped + kServiceStampOffset, sizeof stamp);
    return stamp;
}

void FillInstalledDevices(uint8_t* mapped) {
    FillFromRegistry(mapped);
    const uint64_t stamp = plat::ServiceStartStamp(kServiceName);
    std::memcpy(mapped + kServiceStampOffset, &stamp, sizeof stamp);
}

bool AnyCopyRunning(const uint8_t* mapped) {
    for (int d = 0; d < kDmbDevices; ++d) {
        int32_t word = 0;
        std::memcpy(&word, mapped + kDmbRunningWordsOffset + 4 * d, sizeof word);
        if (word != 0) return true;
    }
    return false;
}

// The installer changes the devices in the registry: the board service reads them again when it is started
// anew, and with no copy in use nothing holds on to the old table either.
void RefreshInstalledDevices(uint8_t* mapped) {
    if (StampOf(mapped) != plat::ServiceStartStamp(kServiceName) || !AnyCopyRunning(mapped))
        FillInstalledDevices(mapped);
}

void RemoveBlocksOfRemovedHomes(const std::string& ours) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        std::string file = entry.path().filename().string();
        if (file.rfind(kNamePrefix, 0) != 0 || "/" + file == ours) continue;
        int fd = shm_open(("/" + file).c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat st {};
        std::string home;
        if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kMappedBytes)) {
            void* p = mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                const char* record = static_cast<const char*>(p) + kDeviceMemoryBlockBytes;
                home.assign(record, strnlen(record, kHomeRecordBytes));
                munmap(p, kMappedBytes);
            }
        }
        close(fd);
        if (!home.empty() && !std::filesystem::is_directory(home, ec)) shm_unlink(("/" + file).c_str());
    }
}

// The mapped block of this process, created and filled on first use.
uint8_t* Block() {
    static std::mutex mutex;
    static uint8_t* mapped = nullptr;
    static std::string mappedName;
    const std::string name = BlockName();
    {
        std::lock_guard guard(mutex);
        if (mapped && name == mappedName) return mapped;
    }
    // The block lock comes before the mutex, as for a caller that holds the lock and reads: the other order
    // can deadlock against it.
    BlockLock& creation = TheLock();
    if (!creation.Acquire()) return nullptr;
    std::lock_guard guard(mutex);
    if (mapped && name == mappedName) {
        creation.Release();
        return mapped;
    }
    if (mapped) munmap(mapped, kMappedBytes);
    mapped = nullptr;
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        bool fresh = st.st_size == 0;
        if (st.st_size >= static_cast<off_t>(kMappedBytes) || ftruncate(fd, kMappedBytes) == 0) {
            void* p = mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                mapped = static_cast<uint8_t*>(p);
                mappedName = name;
                if (fresh) {
                    std::string home = plat::LumoHome();
                    std::memcpy(mapped + kDeviceMemoryBlockBytes, home.data(),
                                std::min(home.size(), kHomeRecordBytes - 1));
                    FillInstalledDevices(mapped);
                    RemoveBlocksOfRemovedHomes(name);
                }
            }
        }
    }
    if (fd >= 0) close(fd);
    creation.Release();
    return mapped;
}

// What each caller's copy held when it was last read or written, by the copy's address. A write then
// stores only the bytes the caller changed, so two callers that change different words without taking the
// lock (the driver's attach and detach do not) still keep each other's changes.
class CopySnapshots {
  public:
    void Remember(const void* copy, const uint8_t* bytes) {
        std::lock_guard guard(mutex_);
        auto& slot = snapshots_[copy];
        slot.assign(bytes, bytes + kDeviceMemoryBlockBytes);
        if (snapshots_.size() > kMaxCopies) snapshots_.clear();  // stale copies of unloaded callers
    }
    // The remembered bytes, or null when this copy was never read.
    const std::vector<uint8_t>* Find(const void* copy) {
        std::lock_guard guard(mutex_);
        auto it = snapshots_.find(copy);
        return it == snapshots_.end() ? nullptr : &it->second;
    }

  private:
    static constexpr size_t kMaxCopies = 256;
    std::mutex mutex_;
    std::map<const void*, std::vector<uint8_t>> snapshots_;
};

CopySnapshots& Snapshots() {
    static CopySnapshots snapshots;
    return snapshots;
}

}  // namespace

PLAT_EXPORT void VRNDEV_GetSharedMem(void* block) {
    if (!block) return;
    uint8_t* shared = Block();
    if (!shared) {
        std::memset(block, 0, kDeviceMemoryBlockBytes);
        return;
    }
    BlockLock& lock = TheLock();
    bool locked = lock.Acquire();
    RefreshInstalledDevices(shared);
    std::memcpy(block, shared, kDeviceMemoryBlockBytes);
    Snapshots().Remember(block, shared);
    if (locked) lock.Release();
}

PLAT_EXPORT void VRNDEV_SetSharedMem(const void* block) {
    uint8_t* shared = Block();
    if (!shared || !block) return;
    const auto* bytes = static_cast<const uint8_t*>(block);
    BlockLock& lock = TheLock();
    bool locked = lock.Acquire();
    if (const std::vector<uint8_t>* before = Snapshots().Find(block)) {
        for (size_t i = 0; i < kDeviceMemoryBlockBytes; ++i)
            if (bytes[i] != (*before)[i]) shared[i] = bytes[i];
    } else {
        std::memcpy(shared, bytes, kDeviceMemoryBlockBytes);
    }
    Snapshots().Remember(block, bytes);
    if (locked) lock.Release();
}

PLAT_EXPORT int VRNDEV_GetSharedWord(uint32_t offset, uint32_t* word) {
    if (!word) return 0;
    *word = 0;
    if (size_t(offset) + sizeof *word > kDeviceMemoryBlockBytes) return 0;
    uint8_t* shared = Block();
    if (!shared) return 0;
    BlockLock& lock = TheLock();
    bool locked = lock.Acquire();
    // The same word a whole-block read would give.
    RefreshInstalledDevices(shared);
    std::memcpy(word, shared + offset, sizeof *word);
    if (locked) lock.Release();
    return 1;
}

PLAT_EXPORT int VRNDEV_Lock() {
    return TheLock().Acquire() ? 1 : 0;
}

PLAT_EXPORT void VRNDEV_Unlock() {
    TheLock().Release();
}

PLAT_EXPORT void VRNDEV_Discard() {
    shm_unlink(BlockName().c_str());
}
