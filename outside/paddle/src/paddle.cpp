// The paddle accessory, present or absent by the units description ([Paddle] Present, Unit); its lamp
// commands switch the lamp of the simulated unit it is attached to.
#include "paddle.h"

#include <cstring>
#include <mutex>

#include "sim/Instruments.h"

namespace {

int Switch(bool on) {
    sim::Instruments& instruments = sim::Instruments::Get();
    sim::SimConfig config = instruments.Config();
    if (!config.paddlePresent) return 0;
    auto units = instruments.Units();
    if (config.paddleUnit < 0 || config.paddleUnit >= static_cast<int>(units.size())) return 0;
    std::lock_guard lock(units[config.paddleUnit]->Mutex());
    units[config.paddleUnit]->board().SetPaddleLamp(on);
    return 1;
}

}  // namespace

PLAT_EXPORT int PaddleInit(int) {
    return sim::Instruments::Get().Config().paddlePresent ? 1 : 0;
}

PLAT_EXPORT int PaddleOutput(const char* command) {
    if (!command) return 0;
    if (std::strcmp(command, "5") == 0) return Switch(true);
    if (std::strcmp(command, "6") == 0) return Switch(false);
    return 0;
}

PLAT_EXPORT const plat::OrdinalEntry* PlatOrdinalTable() {
    static const plat::OrdinalEntry table[] = {
        {kOrdinalPaddleOutput, "PaddleOutput"}, {kOrdinalPaddleInit, "PaddleInit"}, {0, nullptr}};
    return table;
}
