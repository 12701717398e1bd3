// The board service in this process: one ring per simulated unit (device d serves unit d), a producer thread
// per started board that writes a frame per frame period, and the device I/O control requests.
#include "varneldrv.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Clock.h"
#include "plat/DllEntry.h"
#include "plat/Home.h"
#include "plat/Handles.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"
#include "sim/BoardFrameSource.h"
#include "sim/Flash.h"
#include "sim/Instruments.h"
#include "sim/UnitInfoBlock.h"
#include "vrndevicemem.h"

// The ring is the card's DMA memory: the service writes it outside the C++ memory model, and the driver trusts a
// slot by its trailer's sequence number (stored atomically). Under ThreadSanitizer the frame words are written
// unrecorded, as hardware writes them, so no report names the driver's reads of them.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#define HARDWARE_WRITES_BEGIN() AnnotateIgnoreWritesBegin(__FILE__, __LINE__)
#define HARDWARE_WRITES_END() AnnotateIgnoreWritesEnd(__FILE__, __LINE__)
#else
#define HARDWARE_WRITES_BEGIN()
#define HARDWARE_WRITES_END()
#endif

namespace {

using plat::DWORD;

// The driver takes a FIFO readout (up to 512 frames) whole, and only while the board has not come round to its
// first frame: the ring holds the largest readout of its boards twice, and never fewer than 64 frames.
constexpr uint32_t kMinSlotsPerRing = 64;
constexpr uint32_t kLargestReadout = 512;
constexpr size_t kBoardMemoryBytes = 0x20000;
constexpr uint64_t kTicksPerMs = 10000;

template <typename T>
T Get(const void* block, size_t offset) {
    T v{};
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

template <typename T>
void Put(void* block, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &v, sizeof v);
}

// The number an identity text carries: its first run of digits, 0 without one.
uint32_t NumberIn(const std::string& text) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto begin = std::find_if(text.begin(), text.end(), digit);
    const auto end = std::find_if_not(begin, text.end(), digit);
    uint32_t value = 0;
    for (auto it = begin; it != end && value <= 429496728u; ++it)
        value = value * 10 + static_cast<uint32_t>(*it - '0');
    return value;
}

struct Board {
    std::unique_ptr<sim::BoardFrameSource> source;
    size_t header = 0, base = 0;  // offsets in the ring area
    uint32_t slotBytes = 0, slots = 0;
    std::mutex mutex;  // settings, status
    std::mutex sourceMutex;  // the frame source, against the tests' changes of its lines
    // Held while the producer looks at the fault and writes: an injected fault holds from the next frame on,
    // never after a frame that was already on its way.
    std::mutex writing;
    std::array<uint8_t, varnel::kStartBlockBytes> settings{};
    std::thread producer;
    std::atomic<bool> running{false};
    std::atomic<int32_t> fault{varnel::kFaultNone};
    uint32_t sequence = 0;
    // The board's flash: its unit information block and the setup pages, kept across runs.
    std::unique_ptr<sim::Flash> flash;
};

struct Service {
    int device = -1;
    plat::HANDLE handle = plat::INVALID_HANDLE_VALUE;
    std::vector<uint64_t> area;  // 8-byte aligned, so trailer time stamps are whole words
    uint32_t ringBytes = 0;
    std::array<std::unique_ptr<Board>, varnel::kBoardDevices> boards;
};

Service& TheService() {
    static Service service;
    return service;
}

uint8_t* Area() {
    return reinterpret_cast<uint8_t*>(TheService().area.data());
}

std::atomic_ref<uint32_t> HeaderWord(Board& b, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Area() + b.header + offset));
}

void WriteFrame(Board& b, const sim::BoardFrameSettings& settings, std::vector<uint16_t>& words);

void Produce(Board& b) {
    std::vector<uint16_t> words(static_cast<size_t>(b.source->NumPix()));
    while (b.running.load()) {
        std::array<uint8_t, varnel::kStartBlockBytes> s;
        {
            std::lock_guard lock(b.mutex);
            s = b.settings;
        }
        const uint32_t period = Get<uint32_t>(s.data(), varnel::kSbFramePeriod);
        const uint16_t perReadout = std::max<uint16_t>(Get<uint16_t>(s.data(), varnel::kSbFramesPerReadout), 1);
        const uint64_t frameTicks = std::max<uint64_t>(period / perReadout, kTicksPerMs);
        plat::Sleep(static_cast<DWORD>(frameTicks / kTicksPerMs));
        if (!b.running.load()) break;
        sim::BoardFrameSettings settings;
        settings.seconds = static_cast<double>(frameTicks) * 1e-7;
        settings.controlB = s[varnel::kSbSAMode2];
        settings.dacWord = Get<uint16_t>(s.data(), varnel::kSbOffsetDac);
        settings.nowUs = plat::CurrentClock().MonotonicMs() * 1000;
        std::lock_guard writing(b.writing);
        const int32_t fault = b.fault.load();
        if (fault == varnel::kFaultStalledRing || fault == varnel::kFaultServiceGone) continue;
        // An overflow: the reader falls a whole ring and more behind at once.
        const uint32_t burst = fault == varnel::kFaultOverflow ? b.slots + 3 : 1;
        if (fault == varnel::kFaultOverflow) b.fault = varnel::kFaultNone;
        if (fault == varnel::kFaultSingleStep) b.fault = varnel::kFaultStalledRing;
        for (uint32_t k = 0; k < burst; ++k) WriteFrame(b, settings, words);
    }
}

void WriteFrame(Board& b, const sim::BoardFrameSettings& settings, std::vector<uint16_t>& words) {
    {
        std::lock_guard lock(b.sourceMutex);
        b.source->NextFrame(settings, words.data());
    }

    const uint32_t slot = b.sequence % b.slots;
    uint8_t* start = Area() + b.base + size_t(slot) * b.slotBytes;
    uint8_t* end = start + b.slotBytes;
    HARDWARE_WRITES_BEGIN();
    std::memcpy(start, words.data(), words.size() * 2);
    std::memset(end - varnel::kTrailerTrigger, 0, 2);
    HARDWARE_WRITES_END();
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(end - varnel::kTrailerFileTime))
        .store(plat::CurrentClock().FileTimeNow());
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(end - varnel::kTrailerSequence)).store(b.sequence);
    HeaderWord(b, varnel::kRhNewestSlot).store(slot);
    HeaderWord(b, varnel::kRhNewestComplete).store(slot);
    HeaderWord(b, varnel::kRhWriteIndex).store(b.sequence);
    ++b.sequence;
}

void StopBoard(Board& b) {
    b.running.store(false);
    if (b.producer.joinable()) b.producer.join();
}

// The service acknowledges a stop by signalling the caller's driver-sync event.
void Acknowledge(uint32_t event) {
    if (event == 0) return;
    const uint8_t one = 1;
    plat::WriteFile(static_cast<plat::HANDLE>(event), &one, 1, nullptr, nullptr);
}

Board* BoardFor(const void* in, DWORD inSize) {
    if (!in || inSize < 2) return nullptr;
    const uint16_t device = Get<uint16_t>(in, 0);
    if (device >= varnel::kBoardDevices) return nullptr;
    return TheService().boards[device].get();
}

class ServiceDevice : public plat::HandleObject {
  public:
    bool Read(void*, DWORD, DWORD*) override { return Refuse(); }
    bool Write(const void*, DWORD, DWORD*) override { return Refuse(); }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        *returned = 0;
        if (Gone(code, in, inSize)) {
            plat::SetLastError(plat::ERROR_SERVICE_NOT_ACTIVE);
            return false;
        }
        switch (code) {
            case varnel::kReadHardwareTable: return HardwareTable(out, outSize, returned);
            case varnel::kStartDevice: return Start(in, inSize);
            case varnel::kStopDevice: return Stop(in, inSize);
            case varnel::kUpdateParameters: return Update(in, inSize);
            case varnel::kReadStatus: return Status(in, inSize, out, outSize, returned);
            case varnel::kRetrigger: return BoardFor(in, inSize) != nullptr || Refuse();
            case varnel::kReadMemory: return ReadMemory(in, inSize, out, outSize, returned);
            case varnel::kWriteMemory: return WriteMemory(in, inSize);
            default: return Refuse();
        }
    }

  private:
    // Requests for a board whose service is gone fail; the hardware table with any such board as well.
    static bool Gone(DWORD code, const void* in, DWORD inSize) {
        const auto gone = [](const Board* b) { return b && b->fault.load() == varnel::kFaultServiceGone; };
        if (code == varnel::kReadHardwareTable) {
            for (const auto& b : TheService().boards)
                if (gone(b.get())) return true;
            return false;
        }
        if (code == varnel::kStartDevice && inSize >= varnel::kStartBlockBytes)
            return gone(BoardFor(static_cast<const uint8_t*>(in) + varnel::kSbDevice, 2));
        return gone(BoardFor(in, inSize));
    }
    static bool Refuse() {
        plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
        return false;
    }
    static bool HardwareTable(void* out, DWORD outSize, DWORD* returned) {
        if (outSize < varnel::kHardwareTableBytes) return Refuse();
        std::memset(out, 0, varnel::kHardwareTableBytes);
        for (int d = 0; d < varnel::kBoardDevices; ++d) {
            Board* b = TheService().boards[d].get();
            if (!b) continue;
            const size_t record = size_t(d) * 128;
            const sim::UnitConfig& unit = b->source->Config();
            // Words 2, 3, 5, 6 and 7 carry the board's identity as the unit information does (serial number,
            // revision, FIFO KiB, detector type, pixels): the program checks the connected unit by them.
            Put<uint32_t>(out, record + 4 * 1, static_cast<uint32_t>(d));
            Put<uint32_t>(out, record + 4 * 2, NumberIn(unit.serialNo));
            Put<uint32_t>(out, record + 4 * 3, NumberIn(unit.epldRev));
            Put<uint32_t>(out, record + 4 * varnel::kHwFifoSizeK, static_cast<uint32_t>(unit.fifoSizeK));
            Put<uint32_t>(out, record + 4 * 6, static_cast<uint32_t>(unit.detectorType));
            Put<uint32_t>(out, record + 4 * 7, static_cast<uint32_t>(unit.numPix));
            Put<uint32_t>(out, record + 4 * 31, b->running.load() ? 1 : 0);
        }
        *returned = varnel::kHardwareTableBytes;
        return true;
    }
    static bool Start(const void* in, DWORD inSize) {
        if (inSize < varnel::kStartBlockBytes) return Refuse();
        Board* b = BoardFor(static_cast<const uint8_t*>(in) + varnel::kSbDevice, 2);
        if (!b) return Refuse();
        {
            std::lock_guard lock(b->mutex);
            std::memcpy(b->settings.data(), in, varnel::kStartBlockBytes);
        }
        if (!b->running.exchange(true)) b->producer = std::thread(Produce, std::ref(*b));
        return true;
    }
    static bool Stop(const void* in, DWORD inSize) {
        if (inSize < varnel::kStopBlockBytes) return Refuse();
        Board* b = BoardFor(in, inSize);
        if (!b) return Refuse();
        StopBoard(*b);
        uint32_t event = 0;
        {
            std::lock_guard lock(b->mutex);
            event = Get<uint32_t>(b->settings.data(), varnel::kSbSyncEvent);
        }
        Acknowledge(event);
        return true;
    }
    static bool Update(const void* in, DWORD inSize) {
        if (inSize < varnel::kUpdateBlockBytes) return Refuse();
        Board* b = BoardFor(in, inSize);
        if (!b) return Refuse();
        std::lock_guard lock(b->mutex);
        std::memcpy(b->settings.data() + varnel::kSbChangeCode, static_cast<const uint8_t*>(in) + 2,
                    varnel::kUpdateBlockBytes - 2);
        return true;
    }
    static bool Status(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        Board* b = BoardFor(in, inSize);
        if (!b || outSize < 4) return Refuse();
        const sim::ThermalSettings& t = b->source->Config().thermal;
        const auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
        // Each byte is the reading that the driver's conversion turns back into the modelled value.
        const double beta = t.tsBeta != 0 ? t.tsBeta : 1.0;
        uint8_t* bytes = static_cast<uint8_t*>(out);
        bytes[0] = clamp((t.ambientC + t.tsOffset) / beta - t.adBias);
        bytes[1] = clamp(((t.ambientC + t.boardAboveAmbientC) / 0.5555556 + 32) / 0.9765625);
        bytes[2] = 0;
        bytes[3] = clamp((t.ambientC / 0.5555556 + 32) / 0.9765625);
        *returned = 4;
        return true;
    }
    static bool MemoryRange(const void* in, DWORD inSize, Board*& b, uint32_t& offset, uint32_t& length) {
        if (inSize < varnel::kMemoryRequestBytes) return false;
        b = BoardFor(in, inSize);
        offset = Get<uint32_t>(in, 4);
        length = Get<uint32_t>(in, 8);
        return b && length <= varnel::kMemoryDataMax && offset <= kBoardMemoryBytes &&
               length <= kBoardMemoryBytes - offset;
    }
    static bool ReadMemory(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        Board* b = nullptr;
        uint32_t offset = 0, length = 0;
        if (!MemoryRange(in, inSize, b, offset, length) || outSize < length) return Refuse();
        std::lock_guard lock(b->mutex);
        b->flash->ReadBlock(offset, static_cast<uint8_t*>(out), length);
        *returned = length;
        return true;
    }
    static bool WriteMemory(const void* in, DWORD inSize) {
        Board* b = nullptr;
        uint32_t offset = 0, length = 0;
        if (!MemoryRange(in, inSize, b, offset, length) || inSize < varnel::kMemoryRequestBytes + length)
            return Refuse();
        std::lock_guard lock(b->mutex);
        // The flash erases and programs; a fault keeps the block from taking.
        if (!b->flash->WriteBlock(offset, static_cast<const uint8_t*>(in) + varnel::kMemoryRequestBytes, length))
            return Refuse();
        return true;
    }
};

// The installer's flags word ("Reserved" of the service's parameters), whose low byte the copies read from
// the block; none when it cannot be read.
uint8_t InstalledSystemFlags() {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0, plat::KEY_READ,
                           &key) != plat::ERROR_SUCCESS) {
        return 0;
    }
    plat::DWORD flags = 0, type = 0, size = sizeof flags;
    if (plat::RegQueryValueEx(key, "Reserved", &type, &flags, &size) != plat::ERROR_SUCCESS ||
        type != plat::REG_DWORD) {
        flags = 0;
    }
    plat::RegCloseKey(key);
    return static_cast<uint8_t>(flags);
}

void Publish(bool open) {
    Service& s = TheService();
    const uint8_t systemFlags = open ? InstalledSystemFlags() : 0;
    std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
    if (!VRNDEV_Lock()) return;
    VRNDEV_GetSharedMem(block.data());
    Put<int32_t>(block.data(), varnel::kDmbServiceHandle, open ? static_cast<int32_t>(s.handle) : 0);
    Put<uint32_t>(block.data(), varnel::kDmbRingBytes, open ? s.ringBytes : 0);
    Put<uint8_t>(block.data(), varnel::kDmbSystemFlags, systemFlags);
    for (int d = 0; d < varnel::kBoardDevices; ++d) {
        const Board* b = open ? s.boards[d].get() : nullptr;
        Put<uint32_t>(block.data(), varnel::kDmbRingBase + 4 * d, b ? static_cast<uint32_t>(b->base) : 0);
        Put<uint32_t>(block.data(), varnel::kDmbRingHeader + 4 * d, b ? static_cast<uint32_t>(b->header) : 0);
        Put<uint32_t>(block.data(), varnel::kDmbSlotBytes + 4 * d, b ? b->slotBytes : 0);
    }
    VRNDEV_SetSharedMem(block.data());
    VRNDEV_Unlock();
}

uint32_t SlotsPerRing(const std::vector<sim::UnitConfig>& units, int count) {
    uint32_t frames = 0;
    for (int d = 0; d < count; ++d) {
        const uint32_t pixels = static_cast<uint32_t>(std::max(units[d].numPix, 1));
        frames = std::max(frames, static_cast<uint32_t>(std::max(units[d].fifoSizeK, 0)) * 1024 / pixels);
    }
    return std::max(kMinSlotsPerRing, 2 * std::min(frames, kLargestReadout));
}

// A card's flash file beside the simulated USB units' ones, named after the card.
std::string FlashPath(const std::string& serial) {
    std::string name = "card-";
    for (char ch : serial)
        name += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
    return plat::LumoHome() + "/sim/flash/" + name + ".bin";
}

bool Open() {
    Service& s = TheService();
    s.device = plat::OpenServiceDevice("\\\\.\\VarnelDrv");
    if (s.device < 0) return true;  // no service running: the boards stay unserved, the load goes on
    const std::vector<sim::UnitConfig> units = sim::Instruments::Get().Config().units;
    const int count = std::min<int>(static_cast<int>(units.size()), varnel::kBoardDevices);
    uint32_t slotBytes = 0;
    for (int d = 0; d < count; ++d) {
        const uint32_t frame = static_cast<uint32_t>(units[d].numPix) * 2 + varnel::kTrailerBytes;
        slotBytes = std::max(slotBytes, (frame + 7u) & ~7u);
    }
    s.ringBytes = slotBytes * SlotsPerRing(units, count);
    size_t used = 0;
    for (int d = 0; d < count; ++d) {
        auto b = std::make_unique<Board>();
        b->source = std::make_unique<sim::BoardFrameSource>(units[d]);
        // The board's flash starts with its unit information block, as the factory leaves it.
        const sim::UnitConfig& u = units[d];
        const auto info = sim::FormatUnitInfoBlock(
            sim::UnitInfo{u.serialNo, u.epldRev, u.newFifos, u.fifoSizeK, u.detectorType, u.numPix, u.numInputs});
        b->flash = std::make_unique<sim::Flash>(FlashPath(u.serialNo), std::vector<uint8_t>(info.begin(), info.end()));
        b->flash->SetFaults(u.faults.flashProgramFail, u.faults.flashEraseFail, u.faults.corruptChecksum);
        b->header = used;
        b->base = used + varnel::kRingHeaderBytes;
        b->slotBytes = ((static_cast<uint32_t>(units[d].numPix) * 2 + varnel::kTrailerBytes) + 7u) & ~7u;
        b->slots = s.ringBytes / b->slotBytes;
        used = b->base + s.ringBytes;
        s.boards[d] = std::move(b);
    }
    s.area.assign(used / 8 + 1, 0);
    for (int d = 0; d < count; ++d) HeaderWord(*s.boards[d], varnel::kRhNewestSlot).store(varnel::kNoFrameYet);
    s.handle = plat::RegisterHandle(std::make_shared<ServiceDevice>());
    Publish(true);
    return true;
}

void Close() {
    Service& s = TheService();
    if (s.device < 0) return;
    for (auto& b : s.boards)
        if (b) StopBoard(*b);
    Publish(false);
    plat::CloseHandle(s.handle);
    s.handle = plat::INVALID_HANDLE_VALUE;
    for (auto& b : s.boards) b.reset();
    s.area.clear();
    plat::CloseServiceDevice(s.device);
    s.device = -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint8_t* VARNEL_RingArea() {
    return Area();
}

extern "C" __attribute__((visibility("default"))) size_t VARNEL_RingAreaBytes() {
    return TheService().area.size() * sizeof(uint64_t);
}

extern "C" __attribute__((visibility("default"))) int VARNEL_SetCalLineError(int device, double shiftNm,
                                                                              double slope) {
    if (device < 0 || device >= varnel::kBoardDevices) return 0;
    Board* b = TheService().boards[device].get();
    if (!b) return 0;
    std::lock_guard lock(b->sourceMutex);
    b->source->SetCalLineError(shiftNm, slope);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int VARNEL_InjectFault(int device, int fault) {
    if (device < 0 || device >= varnel::kBoardDevices || fault < varnel::kFaultNone ||
        fault > varnel::kFaultSingleStep)
        return 0;
    Board* b = TheService().boards[device].get();
    if (!b) return 0;
    const bool flashFault = fault == varnel::kFaultFlashProgram || fault == varnel::kFaultFlashErase;
    {
        std::lock_guard lock(b->mutex);
        b->flash->SetFaults(fault == varnel::kFaultFlashProgram, fault == varnel::kFaultFlashErase, false);
    }
    if (!flashFault) {
        std::lock_guard writing(b->writing);
        b->fault = fault;
    }
    return 1;
}

PLAT_EXPORT plat::BOOL DllMain(void* /*module*/, plat::DWORD reason, void* /*reserved*/) {
    if (reason == plat::DLL_PROCESS_ATTACH) return Open() ? 1 : 0;
    if (reason == plat::DLL_PROCESS_DETACH) Close();
    return 1;
}
