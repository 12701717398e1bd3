#pragma once
// A fresh $LUMO_HOME with a manual clock in force, and a units description written into it.
#include <string>

#include "TempHome.h"
#include "plat/Clock.h"
#include "sim/Instruments.h"

namespace sim::testing {

class SimHome {
  public:
    SimHome() { sim::Instruments::Get().Reload(); }
    // Writes $LUMO_HOME/sim/units.ini and rebuilds the units from it.
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home / "sim/units.ini", ini);
        sim::Instruments::Get().Reload();
    }

    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
};

}  // namespace sim::testing
