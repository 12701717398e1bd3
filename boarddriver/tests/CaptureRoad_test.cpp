#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "BoardCopy.h"
#include "plat/Profile.h"

// Background capture through a loaded copy: the prompt, the settling on the acquisition thread, the store.
namespace vrn32nt::testing {
namespace {

using VoidFn = void (*)();
using StatusFn = void (*)(int*, int*, int16_t*, int*, int*, int16_t*);

using ShowFn = int (*)(int16_t);

class CaptureRoad : public BoardCopy {
protected:
    int16_t BringUpWithPrompts() {
        WriteBoardSetup();
        // Any drift settles: the second spectrum after the request is stored.
        plat::WritePrivateProfileString("ReadOnly", "NoiseLimit", "1000000", kSetup);
        const int16_t result = BringUp({}, false);
        if (module_) Get<ShowFn>("VRN_ShowMessages")(1);
        return result;
    }
    int16_t BackgroundDone() {
        int16_t refDone = -1, bgDone = -1;
        Get<StatusFn>("VRN_GetRefBgStatus")(nullptr, nullptr, &refDone, nullptr, nullptr, &bgDone);
        return bgDone;
    }
};

TEST_F(CaptureRoad, BackgroundSettlesAndIsStored) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    prompts_.ExpectMessage("Connect Input to Dark Signal and Press OK").ExpectMessage("mean=");
    Get<VoidFn>("VRN_Acqbg")();
    EXPECT_EQ(BackgroundDone(), 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BackgroundDone() == 0 && std::chrono::steady_clock::now() < bound) ConvertUntilReady();
    EXPECT_EQ(BackgroundDone(), 1);
    // The thread shows its message once it left the device lock; a paused thread has shown it.
    ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
    prompts_.VerifyAllShown();
}

// A unit whose second optic switch the thread toggles after every frame hands settings to the board with
// every frame: the capture still settles on the frames after its lamp switch and stores.
TEST_F(CaptureRoad, BackgroundIsStoredWhileTheSecondSwitchAlternates) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    ToggleSecondSwitchEveryFrame(0, true);
    ASSERT_GT(ConvertUntilReady(), 0);
    prompts_.ExpectMessage("Connect Input to Dark Signal and Press OK").ExpectMessage("mean=");
    Get<VoidFn>("VRN_Acqbg")();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BackgroundDone() == 0 && std::chrono::steady_clock::now() < bound) ConvertUntilReady();
    EXPECT_EQ(BackgroundDone(), 1);
    ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
    ToggleSecondSwitchEveryFrame(0, false);
    prompts_.VerifyAllShown();
}

TEST_F(CaptureRoad, SecondRequestCancelsTheFirst) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
    prompts_.ExpectMessage("Connect Input to Dark Signal and Press OK");
    Get<VoidFn>("VRN_Acqbg")();
    Get<VoidFn>("VRN_Acqbg")();
    EXPECT_EQ(BackgroundDone(), 1);
}

// The program's prompt provider hands a message to its window thread and waits; that thread may be inside
// VRN_Convert meanwhile. Here the provider calls VRN_Convert from another thread while the message of the
// capture step is open: it must come back, so the acquisition thread cannot be holding the device lock.
class WindowThreadPrompt : public plat::testing::ScriptedPrompt {
  public:
    explicit WindowThreadPrompt(ConvertFn convert) : convert_(convert) {}
    ~WindowThreadPrompt() override {
        if (window_.joinable()) window_.join();
    }
    int MessageBox(const std::string& text, const std::string& caption, plat::UINT type) override {
        if (caption == "Background Stored" && !window_.joinable()) {
            window_ = std::thread([this] {
                std::vector<float> y(vrn32::kArrayElements), x(vrn32::kArrayElements);
                float cycle = 0;
                int ready = 0, points = 0;
                convert_(y.data(), nullptr, nullptr, &cycle, &ready, x.data(), &points, 0);
                converted_ = true;
            });
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!converted_ && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            convertedWhileOpen_ = converted_.load();
        }
        const int answer = ScriptedPrompt::MessageBox(text, caption, type);
        ++shown_;
        return answer;
    }
    bool ConvertedWhileOpen() const { return convertedWhileOpen_; }
    int Shown() const { return shown_; }

  private:
    ConvertFn convert_;
    std::thread window_;
    std::atomic<bool> converted_{false};
    std::atomic<bool> convertedWhileOpen_{false};
    std::atomic<int> shown_{0};
};

TEST_F(CaptureRoad, CaptureMessageLeavesTheDeviceFreeForTheWindowThread) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    {
        WindowThreadPrompt window(Get<ConvertFn>("VRN_Convert"));
        window.ExpectMessage("Connect Input to Dark Signal and Press OK").ExpectMessage("mean=");
        Get<VoidFn>("VRN_Acqbg")();
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (BackgroundDone() == 0 && std::chrono::steady_clock::now() < bound) {
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(BackgroundDone(), 1);
        // The message comes after the store, once the thread has left the lock.
        const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (window.Shown() < 2 && std::chrono::steady_clock::now() < shown) {
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
        EXPECT_TRUE(window.ConvertedWhileOpen());
    }
}

}  // namespace
}  // namespace vrn32nt::testing
