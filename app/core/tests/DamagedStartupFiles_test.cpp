// Start-up over the unit the first run installs, with one of the files it reads damaged the way a lab's files
// get damaged: the program says which file and what is wrong, plots no axis made of the damage, and leaves the
// file as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DamagedFileForms.h"
#include "DeviceMemory.h"
#include "DeviceRegistry.h"
#include "DriverInstall.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "Lumo32Doc.h"
#include "OsVersionCode.h"
#include "ScriptedPrompt.h"
#include "plat/Profile.h"

#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
namespace {

using vrn32::testing::Damage;
using vrn32::testing::DamagedForm;

struct Damaged {
    const char* file;
    DamagedForm form;
};

struct StartupCase {
    const char* what;
    std::vector<Damaged> files;
    int calMode;                      // written into the unit's setup before the damage; -1 leaves it
    int result;                       // of LoadConfiguration: 0 loaded, -3 refused (the user then exits)
    std::vector<const char*> told;    // the driver's messages, in order, each naming its file
    int calModeAfter = -1;            // the Y mode the device reports once loaded; -1: not looked at
};

class DamagedStartupFiles : public DocumentTest, public ::testing::WithParamInterface<StartupCase> {
  protected:
    void TearDown() override {
        app.reset();
        DiscardDeviceMemory();
    }
};

TEST_P(DamagedStartupFiles, TheFileIsNamedNoAxisIsMadeOfItAndItStays) {
    const StartupCase& c = GetParam();
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    if (c.calMode >= 0) {
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "CalMode", std::to_string(c.calMode).c_str(),
                                                    (home / "default.stp").c_str()));
    }
    std::vector<std::string> kept;
    for (const Damaged& d : c.files) kept.push_back(Damage(home / d.file, d.form));
    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    ASSERT_EQ(ReadDeviceRegistry(&*api, g_OsVersionCode, home / "", app->m_DeviceRegistry), 0);

    plat::testing::ScriptedPrompt prompts;
    for (const char* text : c.told) prompts.ExpectMessage(text);
    if (c.result != 0) {
        prompts.ExpectMessage("Error in Loading SetupFile");
        prompts.ExpectMessage(kSetupRequiredMessage, plat::IDNO);
    }
    CLumo32Doc doc;
    doc.SetConfigurationPath(home / "setup$1.txt");
    EXPECT_EQ(doc.LoadConfiguration(), c.result);
    prompts.VerifyAllShown();

    for (size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE(c.files[i].file);
        if (c.files[i].form == DamagedForm::Missing) {
            EXPECT_FALSE(std::filesystem::exists(home / c.files[i].file));
        } else {
            EXPECT_EQ(vrn32::testing::ReadBytes(home / c.files[i].file), kept[i]);
        }
    }
    const DeviceState& d = *doc.Device(0);
    if (c.calModeAfter >= 0) {
        EXPECT_EQ(d.CalMode, c.calModeAfter) << "a mode that needs a refused file is left";
    }
    if (c.result != 0) {
        EXPECT_EQ(d.LiveSpectrum()[0], -9999.0f) << "a refused setup plots no axis";
        return;
    }
    ASSERT_EQ(d.NumPoints, 2047);
    EXPECT_EQ(vrn32::testing::AxisFault(d.LiveSpectrum().data(), size_t(d.NumPoints)), "");
    EXPECT_NEAR(d.LiveSpectrum()[0], 200.44f, 0.01f);
    for (int selector : {0, 1}) {
        const std::span<const float> values = d.InternalArray(selector).first(static_cast<size_t>(d.NumPoints));
        EXPECT_EQ(vrn32::testing::FiniteFault(std::vector<float>(values.begin(), values.end())), "")
            << "internal array " << selector;
    }
}

const StartupCase kCases[] = {
    {"random bytes for the wavelength file",
     {{"default.wc", DamagedForm::RandomBytes}},
     -1,
     -3,
     {"default.wc holds a value that is not a finite number"}},
    {"setup file without its wavelength file",
     {{"default.wc", DamagedForm::Missing}},
     -1,
     -3,
     {"default.wc is not found.\nThe setup file is not loaded."}},
    {"empty setup file", {{"default.stp", DamagedForm::Empty}}, -1, -3, {"default.stp is empty."}},
    {"garbage setup file",
     {{"default.stp", DamagedForm::RandomBytes}},
     -1,
     -3,
     {"default.stp holds none of the sections"}},
    // Percent on a refused background or reference would divide by what the arrays held: the Y mode that
    // needs the file is left, and the message says so.
    {"empty background and garbage reference in Percent",
     {{"default.bg", DamagedForm::Empty}, {"default.ref", DamagedForm::RandomBytes}},
     2,
     0,
     {"default.bg is empty.\nThe background is not used: the Y mode is now A/D counts.",
      "default.ref holds a value that is not a finite number"},
     0},
    {"garbage reference in Absorbance",
     {{"default.ref", DamagedForm::RandomBytes}},
     3,
     0,
     {".\nThe reference is not used: the Y mode is now A/D counts with the background subtracted."},
     1},
    {"short background in raw counts",
     {{"default.bg", DamagedForm::CutAtHalf}},
     0,
     0,
     {"bytes) are needed.\nThe background in use is kept."},
     0},
};

INSTANTIATE_TEST_SUITE_P(Startup, DamagedStartupFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
#endif
