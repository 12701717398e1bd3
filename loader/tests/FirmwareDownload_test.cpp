/*
 * Runs the firmware download against simulated EZ-USB units and checks what reached the core. Each
 * test describes a unit in text, opens the host on it, and then either calls StartDevice for the
 * whole path or DownloadImage for one image alone. The core's request log shows the order of the
 * steps, and its memory and state show the result. Time is simulated, so a restart happens only
 * when a test advances the clock.
 */
#include "loader/FirmwareDownload.h"

#include <gtest/gtest.h>

#include "LoaderTestSupport.h"
#include "loader/ImageTable.h"
#include "loader/LoaderDaemon.h"

namespace {

using vrnloadr::testing::DescriptorAt;
using vrnloadr::testing::LoaderHome;
using Core = sim::EzUsbCore;

// The steps a core saw, consecutive repeats folded: "hold", "run", "internal", "external", "ask".
std::vector<std::string> Steps(const Core& core) {
    // A write to either core's CPU control address is a hold when its byte is nonzero and a run
    // when it is zero; other internal writes are program data.
    std::vector<std::string> steps;
    for (const auto& t : core.Log()) {
        std::string step;
        if (t.request == Core::kRequestInternal &&
            (t.value == Core::kFx2CpuCs || t.value == Core::kAn21xxCpuCs))
            step = t.data.at(0) ? "hold" : "run";
        else if (t.request == Core::kRequestInternal)
            step = "internal";
        else if (t.request == Core::kRequestExternal)
            step = "external";
        else
            step = "ask";
        // Folding keeps the expected lists short: hundreds of record writes in a row become one
        // step.
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    return steps;
}

// Each test gets a fresh home and host. The unit under test is the one in section EzUsb0, so it
// has index 0 on the simulated bus.
class Download : public ::testing::Test {
  protected:
    // Describes one unit and opens the host with it on the bus.
    uint32_t Attach(const std::string& section) {
        // The unit has to be described first, because the host records the devices present when it
        // is constructed.
        home_.Describe("[EzUsb0]\r\n" + section);
        bus_ = vrnloadr::OpenUsbHost();
        auto present = bus_->DevicesAtOpen();
        EXPECT_EQ(present.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list must not be indexed.
        return present.empty() ? 0 : present[0];
    }
    // Looks the core up by its section and not by bus address, so it can still be inspected after
    // the unit has left the bus.
    std::shared_ptr<Core> core() { return sim::EzUsbBus::Get().DescribedCore(0); }
    // Lets the started firmware drop off the bus and come back.
    std::optional<uint32_t> AddressAfterRestart() {
        // The unit takes a new address after this delay; an empty result means that it did not
        // come back.
        home_.clock.Advance(sim::kRenumerateDelayMs);
        return sim::EzUsbBus::Get().AddressOf(0);
    }

    LoaderHome home_;
    std::unique_ptr<vrnloadr::UsbBus> bus_;
};

TEST_F(Download, HoldsTheCoreLoadsTheLoaderThenTheImageAndRestartsIt) {
    // With an answer from the loader program, release 0x0304 selects image 4.
    const uint32_t address = Attach("Vendor=0x3A6C\r\nProduct=0x0200\r\nRelease=0x0304\r\n");
    const auto r = vrnloadr::StartDevice(*bus_, address);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_TRUE(r.download.ok) << r.download.error;
    EXPECT_TRUE(r.download.answered);
    EXPECT_EQ(r.download.image, 4);

    // The first four steps load the loader program into internal memory, run it and query it.
    // External records come next because they need that program running; only then is the core
    // held again for the internal ones, which overwrite it. The last hold and run restart the core
    // into the new firmware.
    const std::vector<std::string> expected{"hold", "internal", "run",  "ask", "external",
                                            "hold", "internal", "hold", "run"};
    EXPECT_EQ(Steps(*core()), expected);
    std::string error;
    // Comparing every byte in memory with the parsed image shows that both the external and the
    // internal pass landed.
    const auto image = vrnloadr::ParseFirmwareImage(vrnloadr::FirmwareImageBytes(4), error);
    ASSERT_TRUE(image);
    for (const auto& record : *image)
        for (size_t i = 0; i < record.length; ++i)
            ASSERT_EQ(core()->Peek(uint16_t(record.address + i)), record.data[i])
                << std::hex << record.address + i;

    // Until the firmware drops off, the old address still answers; then the working instrument enumerates.
    EXPECT_EQ(sim::EzUsbBus::Get().AddressOf(0), address);
    const auto now = AddressAfterRestart();
    ASSERT_TRUE(now);
    EXPECT_NE(*now, address);
    // The product is 0x1000 plus image number 4, read from the descriptor inside the downloaded
    // image.
    EXPECT_EQ(vrnloadr::DescriptorProduct(DescriptorAt(*now)), 0x1004);
    EXPECT_EQ(vrnloadr::DescriptorVendor(DescriptorAt(*now)), 0x3A6C);
    EXPECT_EQ(core()->state(), Core::State::Firmware);
}

TEST_F(Download, EachKindOfUnitGetsItsImageAndComesBackRunningIt) {
    // Each row gives the unit's description, whether its loader program should count as answering,
    // and the image expected. Rows with LoaderAnswer take the unanswered branch: release 0x0304
    // falls back to image 1, and 0x0104 gets 8 where an answer would give 7.
    struct Case {
        const char* unit;
        bool answered;
        int image;
    } cases[] = {
        {"Core=an21xx\r\n", true, 0},
        {"Core=fx2\r\n", true, 1},
        {"Vendor=0x3A6C\r\nProduct=0x0200\r\nRelease=0x0304\r\nLoaderAnswer=-1\r\n", false, 1},
        {"Vendor=0x3A6C\r\nProduct=0x0240\r\nRelease=0x0104\r\nLoaderAnswer=0\r\n", false, 8},
        {"Vendor=0x3A6C\r\nProduct=0x0240\r\nRelease=0x0108\r\n", true, 9},
        {"Core=an21xx\r\nVendor=0x3A6C\r\nProduct=0x0300\r\nRelease=0x0202\r\n", true, 2},
    };
    for (const Case& c : cases) {
        // Attach replaces both the unit and the host on each pass, and its check for exactly one
        // device would catch a unit left over from the row before.
        const uint32_t address = Attach(c.unit);
        const auto r = vrnloadr::StartDevice(*bus_, address);
        ASSERT_TRUE(r.started) << c.unit << r.error;
        EXPECT_TRUE(r.download.ok) << c.unit << r.download.error;
        EXPECT_EQ(r.download.answered, c.answered) << c.unit;
        EXPECT_EQ(r.download.image, c.image) << c.unit;
        const auto now = AddressAfterRestart();
        ASSERT_TRUE(now) << c.unit;
        EXPECT_EQ(vrnloadr::DescriptorProduct(DescriptorAt(*now)), 0x1000 + c.image) << c.unit;
    }
}

TEST_F(Download, MalformedImageSendsNothing) {
    const uint32_t address = Attach("Core=fx2\r\n");
    auto device = bus_->Open(address);
    auto bytes =
        std::vector<uint8_t>(vrnloadr::FirmwareImageBytes(1).begin(), vrnloadr::FirmwareImageBytes(1).end());
    // The length is the first byte of a slot, so this changes record 200 and nothing else.
    bytes[200 * vrnloadr::kHexRecordBytes] = 40;  // one record claims 40 bytes
    const auto r = vrnloadr::DownloadImage(*device, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "malformed image: record 200: length 40 is over 16");
    // The fault sits 200 records into the image, so an empty log proves that the whole image is
    // parsed before the first request goes out.
    EXPECT_TRUE(core()->Log().empty());
}

TEST_F(Download, FailedRequestEndsTheDownloadWithTheCoreHeld) {
    // No loader program runs, so the first external record is refused.
    const uint32_t address = Attach("Core=fx2\r\n");
    auto device = bus_->Open(address);
    // Calling DownloadImage directly skips the step that loads the loader program.
    const auto r = vrnloadr::DownloadImage(*device, vrnloadr::FirmwareImageBytes(3));
    EXPECT_FALSE(r.ok);
    // Image 3 has 558 data records, split 279 and 279. Counted from 0, record 279 is thus the
    // first external one, at the first address past internal memory.
    EXPECT_EQ(r.error, "record 279 (16 bytes at 0x1B40): request 0xA3 stalled");
    EXPECT_EQ(core()->state(), Core::State::Reset);
    // The refused external write is still logged. The hold follows it at once, with no internal
    // record and no run.
    EXPECT_EQ(Steps(*core()), (std::vector<std::string>{"external", "hold"}));
}

TEST_F(Download, UnitVanishingMidDownloadFailsClearly) {
    // The unit drops off after 300 requests, which is partway through image 1.
    const uint32_t address = Attach("Core=fx2\r\nVanishAfter=300\r\n");
    const auto r = vrnloadr::StartDevice(*bus_, address);
    // The descriptor was read before the unit vanished, so the start counts as done and only the
    // download fails.
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.download.ok);
    EXPECT_NE(r.download.error.find("firmware image 1: record"), std::string::npos) << r.download.error;
    EXPECT_NE(r.download.error.find("device removed"), std::string::npos) << r.download.error;
    // Exactly 300 shows that the core received nothing more once it had gone.
    EXPECT_EQ(core()->Log().size(), 300u);
    EXPECT_FALSE(bus_->Open(address));
}

TEST_F(Download, UnitGoneBeforeTheStartGetsNoRequest) {
    const uint32_t address = Attach("Core=fx2\r\n");
    // The address was valid when Attach returned it, so this covers a unit that leaves between
    // being listed and being opened.
    sim::EzUsbBus::Get().Unplug(address);
    const auto r = vrnloadr::StartDevice(*bus_, address);
    EXPECT_FALSE(r.started);
    // The text comes from StartDevice's own failed open, before any filter exists.
    EXPECT_EQ(r.error, "cannot be opened: device removed");
    EXPECT_TRUE(core()->Log().empty());
}

}  // namespace
