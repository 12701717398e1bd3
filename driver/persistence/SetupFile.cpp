#include "vrn32/SetupFile.h"

#include <cstring>
#include <string>

#include "vrn32/SetupForms.h"
#include "vrn32/SetupLoadSteps.h"
#include "vrn32/Vrn32SetupKeys.h"

namespace vrn32 {

namespace {

// The page slot 0 names by default, and a read that neither moves the port base nor undoes a stopped read.
SetupFileLayout Layout() {
    SetupFileLayout layout;
    layout.defaultPage = "Default0";
    layout.boardBase = -1;
    layout.restoreOnStop = false;
    return layout;
}

}  // namespace

// Count of coefficients up to the last one that is not 0, and the equation kind of the set.
void DeriveCoefficientSet(const std::array<double, 22>& c, const char* eqn, int32_t& count, int32_t& mode) {
    count = 0;
    for (int i = 21; i >= 0; --i) {
        if (c[size_t(i)] != 0.0) {
            count = i + 1;
            break;
        }
    }
    if (!*eqn) {
        mode = -1;
    } else if (std::strstr(eqn, "Fourier")) {
        mode = 1;
    } else if (std::strstr(eqn, "Polynomial")) {
        mode = 0;
    } else {
        mode = 2;
    }
}

int ReadSetupFile(UnitState& u, const char* path, const BoardLink& board) {
    return ReadSetupFile(u, path, board, Vrn32SetupKeys(), Layout());
}

void WriteSetupFile(UnitState& u, const char* path,
                    const std::function<void(plat::SavePlan&, const plat::PathParts& landing)>& alsoWrite) {
    if (!path) return;
    // The dialogs show the base as the file stores it until the next read.
    SetText(u.AddressText, std::to_string(u.BoardBase).c_str());
    RefreshBoardTexts(u);
    SetupFileLayout layout = Layout();
    layout.alsoWrite = alsoWrite;
    WriteSetupFile(u, path, Vrn32SetupKeys(), layout);
}

}  // namespace vrn32
