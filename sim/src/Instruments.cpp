/*
 * Holds the simulated units of the current home and routes port reads and writes to them. Loading
 * builds the units and, for network ones, their listener and discovery modules. A port access
 * finds the owning unit under the registry mutex, releases that, and then works under the unit's
 * own mutex, so slow work on one unit does not hold up lookups. Units are handed out as shared
 * pointers, so one still in use survives a reload.
 */
#include "sim/Instruments.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "plat/Clock.h"
#include "plat/Home.h"
#include "sim/AddpModule.h"
#include "sim/NetworkModule.h"

namespace sim {

namespace {

constexpr unsigned kBoardPorts = 16;
constexpr unsigned kCardPorts = 4;
// The register-level cards have further registers at +20 and +21 that these boards leave unused.
constexpr unsigned kCardSpareLow = 20;
constexpr unsigned kCardSpareHigh = 21;

// The burst interface card sits at fixed ports.
constexpr uint16_t kBurstLowPort = 0x317;
constexpr uint16_t kBurstHighPort = 0x318;
constexpr uint16_t kBurstStatusPort = 0x31C;

bool IsRegisterLevelCard(int typeCode) {
    return typeCode == 35 || typeCode == 7 || typeCode == 65;
}

std::string EnvHome() {
    const char* v = std::getenv("LUMO_HOME");
    return v ? v : "";
}

}  // namespace

Instruments& Instruments::Get() {
    // The clock must outlive the units: their network threads still wait on it while they are stopped.
    plat::CurrentClock();
    static Instruments instance;
    instance.EnsureCurrent();
    return instance;
}

Instruments::~Instruments() {
    // Listeners first: their threads hold the units.
    discovery_.clear();
    network_.clear();
}

void Instruments::EnsureCurrent() {
    std::string env = EnvHome();
    std::lock_guard lock(mutex_);
    // Runs on each Get, but loads only at first use or when LUMO_HOME has changed; an edited
    // configuration under the same home needs Reload.
    if (loaded_ && env == envHome_) return;
    envHome_ = env;
    LoadLocked(plat::LumoHome());
}

void Instruments::Reload() {
    std::lock_guard lock(mutex_);
    envHome_ = EnvHome();
    LoadLocked(plat::LumoHome());
}

void Instruments::LoadLocked(const std::string& home) {
    // Same order as in the destructor. The old modules are gone before new ones are built, so
    // listeners of two configurations do not run side by side.
    discovery_.clear();
    network_.clear();
    units_.clear();
    config_ = LoadSimConfig(home);
    for (const UnitConfig& c : config_.units) {
        auto unit = std::make_shared<Unit>(c, home);
        units_.push_back(unit);
        if (c.iface != Interface::Network) continue;
        network_.push_back(std::make_unique<NetworkModule>(unit));
        // Port 0 means that the module is not listening. It stays in network_, but gets no
        // discovery entry, and ListeningPort passes over it.
        if (network_.back()->Port() == 0) continue;
        // The module tells the installer where the unit listens.
        AddpModuleConfig addp;
        addp.port = c.addpPort;
        // Counts the network modules so far, including any without a port, so the first unit gets
        // 1 and the addresses differ for up to 256 modules.
        addp.mac[5] = static_cast<uint8_t>(network_.size());
        // inet_addr already returns network byte order, so no conversion follows; text it cannot
        // parse becomes 255.255.255.255.
        addp.ip = inet_addr(c.address.c_str());
        addp.subnetMask = inet_addr("255.255.255.0");
        addp.password = c.addpPassword;
        addp.deviceText =
            "SerialNo=" + c.serialNo + "\r\nPort0=" + std::to_string(network_.back()->Port()) + "\r\n";
        discovery_.push_back({unit, std::make_unique<AddpModule>(addp)});
    }
    loaded_ = true;
}

SimConfig Instruments::Config() {
    std::lock_guard lock(mutex_);
    return config_;
}

std::vector<std::shared_ptr<Unit>> Instruments::Units() {
    std::lock_guard lock(mutex_);
    return units_;
}

std::shared_ptr<Unit> Instruments::UsbUnit(int index) {
    std::lock_guard lock(mutex_);
    int seen = 0;
    for (auto& u : units_) {
        if (u->Config().iface != Interface::Usb) continue;
        // The index counts USB units only: in a list of Port, Usb, Usb, index 1 is the third unit.
        // A negative or too large index ends in null.
        if (seen++ == index) return u;
    }
    return nullptr;
}

std::shared_ptr<Unit> Instruments::NidaqUnit(int device) {
    std::lock_guard lock(mutex_);
    for (auto& u : units_)
        if (u->Config().iface == Interface::Nidaq && u->Config().nidaqDevice == device) return u;
    return nullptr;
}

std::optional<uint16_t> Instruments::ListeningPort(const std::shared_ptr<Unit>& unit) {
    std::lock_guard lock(mutex_);
    for (auto& m : network_)
        if (m->unit() == unit && m->Port() != 0) return m->Port();
    return std::nullopt;
}

std::optional<uint16_t> Instruments::DiscoveryPort(const std::shared_ptr<Unit>& unit) {
    std::lock_guard lock(mutex_);
    for (auto& d : discovery_)
        if (d.unit == unit && d.module->Port() != 0) return d.module->Port();
    return std::nullopt;
}

std::optional<Instruments::PortTarget> Instruments::Find(uint16_t port) {
    // The registry mutex is released again on return; the shared pointer in the result keeps the
    // unit alive from here on.
    auto found = FindLocked(port);
    // An unplugged board answers nothing: its ports float like unclaimed ones.
    if (found && found->unit->Unplugged()) return std::nullopt;
    return found;
}

// Takes mutex_ itself, unlike LoadLocked, which expects it held. The first match wins: burst ports
// come before the address ranges, and earlier units before later ones.
std::optional<Instruments::PortTarget> Instruments::FindLocked(uint16_t port) {
    std::lock_guard lock(mutex_);
    // If no unit has the burst card, these ports go on to the range search. A Burst target carries
    // the full port number in reg, not an offset.
    if (port == kBurstLowPort || port == kBurstHighPort || port == kBurstStatusPort) {
        for (auto& u : units_)
            if (u->Config().iface == Interface::Port && u->Config().burstCard)
                return PortTarget{u, PortTarget::Kind::Burst, port};
    }
    for (auto& u : units_) {
        const UnitConfig& c = u->Config();
        // With base 0x300 the board owns 0x300 to 0x30F, and port 0x305 becomes register 5.
        if (c.iface == Interface::Port && port >= c.baseAddress && port < c.baseAddress + kBoardPorts)
            return PortTarget{u, PortTarget::Kind::Board, unsigned(port - c.baseAddress)};
        uint16_t cardBase = 0;
        if (c.iface == Interface::Adapter)
            cardBase = c.adapterBase;
        else if (c.iface == Interface::Nidaq && IsRegisterLevelCard(c.nidaqTypeCode))
            cardBase = c.nidaqBase;
        else
            continue;
        if (port >= cardBase && port < cardBase + kCardPorts)
            return PortTarget{u, PortTarget::Kind::Card, unsigned(port - cardBase)};
        // With card base 0x220 these are ports 0x234 and 0x235; both become register 4, one past
        // the four real ones.
        if (port == cardBase + kCardSpareLow || port == cardBase + kCardSpareHigh)
            return PortTarget{u, PortTarget::Kind::Card, kCardPorts};  // accepted, no effect
    }
    return std::nullopt;
}

uint8_t Instruments::PortIn8(uint16_t port) {
    auto t = Find(port);
    // Unclaimed and unplugged ports read as all ones, like a bus that nothing drives.
    if (!t) return 0xFF;
    // Find has let go of the registry mutex by now, so the two locks are not held together on this
    // path.
    std::lock_guard lock(t->unit->Mutex());
    Board& board = t->unit->board();
    switch (t->kind) {
        case PortTarget::Kind::Board:
            return board.Read(t->reg);
        case PortTarget::Kind::Card:
            return t->unit->card().Read(t->reg);
        case PortTarget::Kind::Burst:
            return t->reg == kBurstStatusPort ? board.BurstStatus()
                   : t->reg == kBurstHighPort ? board.BurstHigh()
                                              : board.BurstLow();
    }
    return 0xFF;
}

void Instruments::PortOut8(uint16_t port, uint8_t value) {
    auto t = Find(port);
    if (!t) return;
    std::lock_guard lock(t->unit->Mutex());
    // Burst ports have no branch here, so writes to them are dropped.
    if (t->kind == PortTarget::Kind::Board)
        t->unit->board().Write(t->reg, value);
    else if (t->kind == PortTarget::Kind::Card)
        t->unit->card().Write(t->reg, value);
}

uint16_t Instruments::PortIn16(uint16_t port) {
    auto t = Find(port);
    // The pixel data port of a board answers a word access with one FIFO word.
    if (t && t->kind == PortTarget::Kind::Board && t->reg == kRegDacStrobe) {
        std::lock_guard lock(t->unit->Mutex());
        return t->unit->board().Read16(kRegDacStrobe);
    }
    // Kept in a variable to fix the order: the operands of | may be evaluated in either order, and
    // the low byte must be read first. Each byte is its own lookup and lock, so another access can
    // come in between, and the two ports may belong to different targets.
    uint8_t low = PortIn8(port);
    return static_cast<uint16_t>(low | PortIn8(static_cast<uint16_t>(port + 1)) << 8);
}

void Instruments::PortOut16(uint16_t port, uint16_t value) {
    // Low byte first, as in PortIn16, but with no word path: the pixel data port too receives two
    // single byte writes. Port 0xFFFF wraps to 0 for the high byte.
    PortOut8(port, static_cast<uint8_t>(value));
    PortOut8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace sim
