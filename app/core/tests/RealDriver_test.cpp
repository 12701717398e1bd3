// The configuration document over copies of the real driver library and simulated USB units: three devices,
// three copies with their own state, and every record value read back equal to what the copy reports.
#ifdef LUMO_WITH_VRN32
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceMemory.h"
#include "DriverInstall.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "Lumo32Doc.h"
#include "ScriptedPrompt.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/Registry.h"
#include "sim/Instruments.h"

namespace {

// Whatever the units' setups give: messages answered Yes (go on), setup choosers cancelled.
class GoOnPrompts : public plat::PromptProvider {
  public:
    GoOnPrompts() : previous_(plat::SetPromptProvider(this)) {}
    ~GoOnPrompts() override { plat::SetPromptProvider(previous_); }
    int MessageBox(const std::string& text, const std::string&, plat::UINT) override {
        messages.push_back(text);
        return plat::IDYES;
    }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
    std::vector<std::string> messages;

  private:
    plat::PromptProvider* previous_;
};

class RealDriver : public DocumentTest {
  protected:
    void TearDown() override {
        app.reset();
        DiscardDeviceMemory();
    }
    // What the installer records for a USB unit.
    void Install(int device, const char* serial) {
        plat::HKEY params = nullptr, key = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                                       "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                                       plat::KEY_ALL_ACCESS, &params, nullptr),
                  plat::ERROR_SUCCESS);
        const plat::DWORD count = device + 1, usb = kInterfaceUsb;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
        std::string name = "Device" + std::to_string(device);
        ASSERT_EQ(plat::RegCreateKeyEx(params, name.c_str(), 0, plat::KEY_ALL_ACCESS, &key, nullptr),
                  plat::ERROR_SUCCESS);
        plat::RegSetValueEx(key, "InterfaceType", plat::REG_DWORD, &usb, 4);
        plat::RegSetValueEx(key, "SerialNo", plat::REG_SZ, serial,
                            static_cast<plat::DWORD>(std::strlen(serial) + 1));
        plat::RegCloseKey(key);
        plat::RegCloseKey(params);
        Register(device, kInterfaceUsb, 0x310);
        app->m_DeviceRegistry.Devices[device].SerialNo = serial;
        InstallDriverCopy(VRN32_FILE, device);
    }
};

TEST_F(RealDriver, ThreeSimulatedUnitsOpenWithTheirOwnCopies) {
    plat::testing::WriteTextFile(
        home / "sim/units.ini",
        "[Unit0]\r\nSerialNo=SIM2001\r\n[Unit1]\r\nSerialNo=SIM2002\r\nHighSpeed=1\r\n"
        "[Unit2]\r\nSerialNo=SIM2003\r\nNumPix=1024\r\n");
    sim::Instruments::Get().Reload();
    Install(0, "SIM2001");
    Install(1, "SIM2002");
    Install(2, "SIM2003");
    CLumo32Doc doc;
    doc.SetConfigurationPath(Config("three.txt",
                                     "[Lumo32]\r\nnSources=3\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n"
                                     "[Source1]\r\nDeviceNum=1\r\n[Source2]\r\nDeviceNum=2\r\n"));
    GoOnPrompts prompts;
    ASSERT_EQ(doc.LoadConfiguration(), 0);
    // The copies show their own messages about the setup files they look for; every one is answered.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DriverTable& t = *doc.Driver(i);
        ASSERT_NE(t.module, nullptr);
        for (const char* name : kCommonEntryPoints) EXPECT_NE(t.Find(name), nullptr) << name;
        for (const char* name : kPortAndUsbEntryPoints) EXPECT_NE(t.Find(name), nullptr) << name;
        const DeviceState& d = *doc.Device(i);
        // A unit whose setup did not load is not read back by the load; read every one the way it does.
        doc.ReadDeviceSettings(i);
        UnitInfo info;
        t.Call(&DriverTable::VRN_GetUnitInfo, &info.serial, &info.revision, &info.fifoSizeK, &info.unitClass,
               &info.lineSize);
        EXPECT_EQ(d.SetupInfo.serial, info.serial);
        EXPECT_EQ(d.SetupInfo.lineSize, info.lineSize);
        float time = -1, second = -1;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        EXPECT_EQ(d.IntegrationTime, time);
        EXPECT_EQ(d.CycleTime, second);
        int16_t mode = -1;
        t.Call(&DriverTable::VRN_GetTriggerMode, &mode);
        EXPECT_EQ(d.TriggerMode, mode);
        EXPECT_EQ(d.HiSpeed, t.Call(&DriverTable::VRN_USB2_IsHiSpeed));
        EXPECT_EQ(d.FlashVersion, t.Call(&DriverTable::VRN_GetFlashVersion));
        EXPECT_EQ(d.DetectorID, t.Call(&DriverTable::VRN_GetDetectorID));
        char part[kNameChars] = {};
        t.Call(&DriverTable::VRN_GetPartNumber, part);
        EXPECT_EQ(d.PartNumber, part);
    }
    EXPECT_NE(doc.Driver(0)->module, doc.Driver(1)->module);
    EXPECT_NE(doc.Driver(1)->module, doc.Driver(2)->module);
}

#ifdef LUMO_DEFAULT_SETUP_DIR
// The stand-in driver the program tests run on answers an internal-array request as the real copy does on
// the simulated unit: the count is only written back, never read as the room the caller has, every point is
// copied and their number returned.
TEST(StandInDriver, AnswersInternalArraysAsTheRealCopyDoes) {
    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    plat::testing::WriteTextFile(home / "fakedriver.ini", "[Device0]\r\nNumPts=600\r\n");
    const std::pair<const char*, std::string> copies[] = {
        {"real copy", plat::ResolvePath("C:\\WINNT\\System32\\drivers\\Device0\\libVRN32.so")},
        {"stand-in", FAKE_DRIVER_FULL}};
    constexpr int kWavelengths = 3;
    for (const auto& [name, library] : copies) {
        SCOPED_TRACE(name);
        DriverTable t;
        ASSERT_EQ(BindDeviceDriver({library, kInterfaceUsb}, t), 0);
        std::vector<float> init(16384);
        int points = 0;
        ASSERT_EQ(t.VRN_Init((home / "default.stp").c_str(), init.data(), &points, -1, 0x300), 0);
        ASSERT_GT(points, 1);
        int counted = -1;
        EXPECT_EQ(t.VRN_GetInternalArray(nullptr, &counted, kWavelengths, nullptr), 0);
        EXPECT_EQ(counted, points);
        // Whatever the count holds on the way in, here 1 and 0, all the points come back.
        for (int given : {1, 0}) {
            std::vector<float> axis(16384, -1.0f);
            int count = given;
            EXPECT_EQ(t.VRN_GetInternalArray(reinterpret_cast<int*>(axis.data()), &count, kWavelengths, nullptr),
                      points);
            EXPECT_EQ(count, points);
            EXPECT_GT(axis[points - 1], axis[0]);
            EXPECT_EQ(axis[points], -1.0f);
        }
        UnbindDeviceDriver(t);
    }
    DiscardDeviceMemory();
}
#endif

}  // namespace
#endif
