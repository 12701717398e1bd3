#pragma once
// One program drives a unit at a time. Each registry device of an open configuration is held through an flock
// on a file of the data root ("locks/Device<n>.lock"): a second program meets the lock, and the system lets go
// of it with the process, so a program that crashed locks nobody out. The documents of one program share
// their holds.
#include <optional>
#include <string>

class UnitHold {
  public:
    // Holds registry device `deviceNum`; nothing when another program holds it, with the message that says so
    // in `refusal`. A data root that takes no lock file (read-only) holds without a lock.
    static std::optional<UnitHold> Take(int deviceNum, std::string& refusal);

    UnitHold(UnitHold&& other) noexcept : deviceNum_(other.deviceNum_) { other.deviceNum_ = -1; }
    UnitHold& operator=(UnitHold&& other) noexcept;
    UnitHold(const UnitHold&) = delete;
    UnitHold& operator=(const UnitHold&) = delete;
    ~UnitHold();

  private:
    explicit UnitHold(int deviceNum) : deviceNum_(deviceNum) {}
    void Release();
    int deviceNum_ = -1;
};
