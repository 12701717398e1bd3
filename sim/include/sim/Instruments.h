#pragma once
// The simulated units of this process, shared by every driver copy and every stand-in library loaded in
// it. Built from $LUMO_HOME/sim/units.ini on first use, and built again when $LUMO_HOME changes (tests run
// each case in a fresh home).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Unit.h"
#include "sim/UnitConfig.h"

namespace sim {

class AddpModule;
class NetworkModule;

class Instruments {
  public:
    static Instruments& Get();
    ~Instruments();

    // Reads the description again from the current $LUMO_HOME.
    void Reload();

    SimConfig Config();
    std::vector<std::shared_ptr<Unit>> Units();
    // The unit with the given index among the USB units, in file order.
    std::shared_ptr<Unit> UsbUnit(int index);
    // A NI-DAQ device by its device number.
    std::shared_ptr<Unit> NidaqUnit(int device);
    // The port a network unit listens on (its configured port, or the one the system gave for port 0).
    std::optional<uint16_t> ListeningPort(const std::shared_ptr<Unit>& unit);
    // The UDP port on which a network unit's discovery module answers.
    std::optional<uint16_t> DiscoveryPort(const std::shared_ptr<Unit>& unit);

    // The port bus: direct boards at base..base+15, adapter cards and register-level NI-DAQ cards at
    // base..base+3 (and the card's unused +20, +21), the burst card at 0x317, 0x318, 0x31C. Unclaimed
    // reads give 0xFF.
    uint8_t PortIn8(uint16_t port);
    void PortOut8(uint16_t port, uint8_t value);
    uint16_t PortIn16(uint16_t port);
    void PortOut16(uint16_t port, uint16_t value);

  private:
    Instruments() = default;
    void EnsureCurrent();
    void LoadLocked(const std::string& home);

    struct PortTarget {
        std::shared_ptr<Unit> unit;
        enum class Kind { Board, Card, Burst } kind = Kind::Board;
        unsigned reg = 0;
    };
    std::optional<PortTarget> Find(uint16_t port);
    std::optional<PortTarget> FindLocked(uint16_t port);

    std::mutex mutex_;
    bool loaded_ = false;
    std::string envHome_;
    SimConfig config_;
    std::vector<std::shared_ptr<Unit>> units_;
    std::vector<std::unique_ptr<NetworkModule>> network_;
    struct Discovery {
        std::shared_ptr<Unit> unit;
        std::unique_ptr<AddpModule> module;
    };
    std::vector<Discovery> discovery_;
};

}  // namespace sim
