/*
 * Checks that paddle commands switch the lamp of the unit named in the description, and do nothing
 * when no paddle is described. One test calls the linked functions and the other loads the library
 * and takes them by ordinal; both also look at the simulated board's light.
 */
#include "paddle.h"

#include <gtest/gtest.h>

#include "OutsideTestSupport.h"
#include "plat/Module.h"
#include "sim/Board.h"

namespace {

using sim::testing::SimHome;

bool LampOf(int unit) {
    auto u = sim::Instruments::Get().Units()[unit];
    std::lock_guard lock(u->Mutex());
    return u->board().CurrentLight().lamp;
}

TEST(Paddle, AbsentByDefault) {
    SimHome sim;
    EXPECT_EQ(PaddleInit(1), 0);
    EXPECT_EQ(PaddleOutput("5"), 0);
    EXPECT_FALSE(LampOf(0));
}

TEST(Paddle, LampCommandsSwitchTheLampOfItsUnit) {
    SimHome sim;
    // The paddle sits on the second unit, so a lamp switched on the first one instead would fail
    // the checks below.
    sim.Describe("[Unit0]\nInterface=usb\n[Unit1]\nInterface=port\n[Paddle]\nPresent=1\nUnit=1\n");
    plat::HMODULE m = plat::LoadLibrary("PADDLE.DLL");
    ASSERT_NE(m, nullptr) << plat::LastLoadError();
    auto init = reinterpret_cast<PaddleInitFn>(plat::GetProcAddressByOrdinal(m, kOrdinalPaddleInit));
    auto output = reinterpret_cast<PaddleOutputFn>(plat::GetProcAddressByOrdinal(m, kOrdinalPaddleOutput));
    ASSERT_TRUE(init && output);
    EXPECT_NE(init(1), 0);
    EXPECT_NE(output("5"), 0);
    EXPECT_TRUE(LampOf(1));
    EXPECT_FALSE(LampOf(0));
    EXPECT_NE(output("6"), 0);
    EXPECT_FALSE(LampOf(1));
    EXPECT_EQ(output("7"), 0);
    EXPECT_EQ(output(nullptr), 0);
    plat::FreeLibrary(m);
}

}  // namespace
