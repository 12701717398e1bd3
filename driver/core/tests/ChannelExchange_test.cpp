#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "SimBoardFixture.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"

// A command and its reply are one exchange on a unit's channel. Threads that use the same unit (an
// acquisition step, an export, the USB reading thread) must not take each other's replies: each exchange here
// gets the reply to its own command.
namespace vrn32::testing {
namespace {

class ChannelExchange : public SimBoardFixture {};

TEST_F(ChannelExchange, ConcurrentExchangesEachGetTheirOwnReply) {
    Attach(Path::Usb, "DetectorType=2\nNumPix=256\n");
    std::vector<uint8_t> expected(kTransferBufferBytes);
    ASSERT_EQ(ReadDeviceBytes(unit, 0, 128, expected.data(), expected.size()), 128u);
    const uint16_t controlA = ReadRegisterCommand(unit, static_cast<uint16_t>(unit.BoardBase + kRegControlA));

    std::atomic<int> memoryFaults{0}, registerFaults{0};
    std::thread memoryReader([&] {
        std::vector<uint8_t> block(kTransferBufferBytes);
        for (int i = 0; i < 3000; ++i) {
            if (ReadDeviceBytes(unit, 0, 128, block.data(), block.size()) != 128u ||
                std::memcmp(block.data(), expected.data(), 128) != 0) {
                ++memoryFaults;
            }
        }
    });
    for (int i = 0; i < 3000; ++i) {
        if (ReadRegisterCommand(unit, static_cast<uint16_t>(unit.BoardBase + kRegControlA)) != controlA) {
            ++registerFaults;
        }
    }
    memoryReader.join();
    EXPECT_EQ(memoryFaults, 0);
    EXPECT_EQ(registerFaults, 0);
}

}  // namespace
}  // namespace vrn32::testing
