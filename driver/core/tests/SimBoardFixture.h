#pragma once
// A unit state bound to one simulated board on a chosen path (ports, 8255 card, NI-DAQ ports or card, USB
// pipes), in a fresh data root under a manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "chanlink.h"
#include "sim/Instruments.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/UnitState.h"

namespace vrn32::testing {

enum class Path { Port, Adapter, NidaqPorts, NidaqCard, Usb };

inline const char* PathName(Path path) {
    switch (path) {
        case Path::Port:
            return "port";
        case Path::Adapter:
            return "adapter";
        case Path::NidaqPorts:
            return "nidaq";
        case Path::NidaqCard:
            return "nidaqcard";
        case Path::Usb:
            return "usb";
    }
    return "?";
}

constexpr uint16_t kSimBase = 0x300;

class SimBoardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.BoardBase = kSimBase;
    }
    void TearDown() override {
        CloseChannels();
        ReleaseUnitArrays(unit);
    }

    // Describes one unit on the path (with the extra keys) and binds the unit state to it.
    void Attach(Path path, const std::string& keys) {
        CloseChannels();
        unit.IsUsbUnit = unit.IsAdapterUnit = 0;
        unit.AdapterTypeCode = 0;
        std::string ini = "[Unit0]\nBaseAddress=768\n" + keys;
        switch (path) {
            case Path::Port:
                sim.Describe(ini + "Interface=port\n");
                break;
            case Path::Adapter:
                sim.Describe(ini + "Interface=adapter\nAdapterBase=576\n");
                unit.IsAdapterUnit = 1;
                unit.AdapterBase = 576;
                break;
            case Path::NidaqPorts:
                sim.Describe(ini + "Interface=nidaq\nNidaqDevice=2\nNidaqTypeCode=256\n");
                ASSERT_EQ(LoadNidaq(unit, 0), 2);
                unit.IsAdapterUnit = 1;
                break;
            case Path::NidaqCard:
                sim.Describe(ini + "Interface=nidaq\nNidaqDevice=1\nNidaqTypeCode=35\nNidaqBase=608\n");
                ASSERT_EQ(LoadNidaq(unit, 1), 1);
                unit.IsAdapterUnit = 1;
                break;
            case Path::Usb:
                sim.Describe(ini + "Interface=usb\n");
                unit.IsUsbUnit = 1;
                unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid),
                                       OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid), -1};
                ASSERT_NE(unit.ChannelHandles[0], -1);
                break;
        }
    }

    std::shared_ptr<sim::Unit> SimUnit() { return sim::Instruments::Get().Units().at(0); }

    // Finished frames in the board's store: single integrations started by software, run to their end.
    void MakeFrames(int n) {
        auto simUnit = SimUnit();
        std::lock_guard<std::mutex> lock(simUnit->Mutex());
        for (int i = 0; i < n; ++i) {
            simUnit->board().SoftwareTrigger();
            simUnit->board().SkipToFrameEnd();
        }
    }

    // With kDacWordFrames in the description every frame value is the offset DAC word: no light, no noise,
    // a dark level of 32768 + (word - 32768).
    static constexpr const char* kDacWordFrames =
        "Noise=0\nDarkCurrent=0\nDarkBase=32768\nDarkPerDacCount=1\n";
    uint16_t SimDacWord() {
        MakeFrames(1);
        auto simUnit = SimUnit();
        std::lock_guard<std::mutex> lock(simUnit->Mutex());
        std::vector<sim::FifoWord> words;
        if (!simUnit->board().PopFrame(words) || words.size() < 4) return 0;
        return static_cast<uint16_t>(words[3].word ^ 0x8000);
    }

    void CloseChannels() {
        for (auto& h : unit.ChannelHandles) {
            if (h != -1) plat::CloseHandle(h);
            h = -1;
        }
    }

    sim::testing::SimHome sim;
    plat::ManualClock& clock = sim.clock;
    UnitState unit;
};

}  // namespace vrn32::testing
