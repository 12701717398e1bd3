// The device configuration sheets and "Create Configuration": the pages' texts from a setup file and its
// wavelength file, what the user changes on them, and the configuration written from them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <cstring>

#include "CreateConfiguration.h"
#include "DeviceSheet.h"
#include "DriverInstall.h"
#include "Lumo32Doc.h"
#include "NextDialog.h"
#include "Resource.h"
#include "ScriptedPrompt.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;

// Builds a setup file with a fixed buffer of 64 K and a fixed step of 0.5, so the buffer texts
// tests expect follow from the pixel count alone. The step agrees with 350 to 1050 over 1401
// points (350 + 1400 * 0.5 = 1050); other calls pass counts that do not fit it, and the pages are
// still expected to show Xstart and Xstop.
std::string SetupText(int detectorType, int numPix, int linearizeLive, float xstart, float xstop, int points,
                      const std::string& serial = "SIM1001") {
    // std::to_string writes a float with six decimals, so 350 goes into the file as 350.000000
    // while the page is expected to show 350.
    return "[ReadOnly]\r\nFifoSizeK=64\r\nDetectorType=" + std::to_string(detectorType) +
           "\r\nSerialNo=" + serial + "\r\nEPLDRev=QZ20050614 SIPDA\r\nNumPix=" + std::to_string(numPix) +
           "\r\n[Setup]\r\nLinearizeLive=" + std::to_string(linearizeLive) +
           "\r\nXincr=0.5\r\nXstart=" + std::to_string(xstart) + "\r\nXstop=" + std::to_string(xstop) +
           "\r\nNumPtsUsed=" + std::to_string(points) + "\r\n";
}

// Writes the axis as bare 4-byte floats in the machine's own byte order, with no header and no
// count: the number of points has to come from NumPtsUsed in the setup file beside it. The bytes
// hold zeros (1.0f has two), so the string must be written by its length and not up to the first
// zero.
void WriteAxis(const std::string& path, const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    WriteTextFile(path, bytes);
}

// The two overloads turn labels and edits into std::string, so a test compares either kind with a
// plain literal and a failure prints readable text.
class DeviceSheets : public DocumentTest {
  protected:
    std::string Text(QLabel* label) { return label->text().toStdString(); }
    std::string Text(QLineEdit* edit) { return edit->text().toStdString(); }
};

// Combining and superimposing need a second device, so with one registered both boxes are disabled
// and the device starts with a graph of its own over the full range.
TEST_F(DeviceSheets, OneInstalledDeviceCannotShareGraphs) {
    Register(0);
    CDeviceSheet sheet("Create Configuration File");
    ASSERT_TRUE(sheet.InitDialog());
    ASSERT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Create Configuration File");
    EXPECT_EQ(sheet.TabText(0), "Device 0");
    CDevicePage& page = *sheet.m_Pages[0];
    EXPECT_FALSE(page.m_CombineCheck->isEnabled());
    EXPECT_FALSE(page.m_SuperimposeCheck->isEnabled());
    EXPECT_FALSE(page.m_CombineCheck->isChecked());
    EXPECT_TRUE(page.m_FullRangeCheck->isChecked());
    EXPECT_TRUE(page.m_DedicatedCheck->isChecked());
    EXPECT_TRUE(page.m_BeginEdit->isReadOnly());
    EXPECT_EQ(Text(page.m_Interface), "Interface: VRN USB Interface.");
    EXPECT_EQ(Text(page.m_Address), "Spectrograph Unit Base Address: 0x310");
    EXPECT_EQ(Text(page.m_Serial), "Serial No: SN0000") << "a USB unit shows its registered serial";
    // Detector, buffer and EPLD revision are read from a setup file; with none chosen, the
    // headings stand without a value.
    EXPECT_EQ(Text(page.m_Detector), "Detector:");
    EXPECT_EQ(Text(page.m_Buffer), "Buffer Size:");
    EXPECT_EQ(Text(page.m_Epld), "EPLD Rev:");
}

TEST_F(DeviceSheets, SetupFileFillsThePageAndFullRangeCanBeLifted) {
    Register(0);
    // The second device is what enables the combine box checked below; the rest of the test works
    // on page 0.
    Register(1);
    const std::string setup = home / "unit.stp";
    WriteTextFile(setup, SetupText(2, 2048, 1, 350, 1050, 1401));
    CDeviceSheet sheet("Create Configuration File");
    ASSERT_TRUE(sheet.InitDialog());
    CDevicePage& page = *sheet.m_Pages[0];
    EXPECT_TRUE(page.m_CombineCheck->isEnabled());

    ScriptedPrompt prompts;
    // The answer is queued before the click because the file prompt opens and is answered inside
    // click().
    prompts.ExpectFile(setup);
    page.m_Browse->click();
    EXPECT_EQ(prompts.Seen()[0].caption, "Select Device 0 Setup File");
    EXPECT_EQ(Text(page.m_SetupEdit), setup);
    EXPECT_EQ(Text(page.m_BeginEdit), "350");
    EXPECT_EQ(Text(page.m_EndEdit), "1050");
    EXPECT_EQ(Text(page.m_Serial), "Serial No: SIM1001");
    EXPECT_EQ(Text(page.m_Detector), "Detector: 2048-Pixel Silicon PDA");
    // 64 K of buffer over 2048 pixels: 65536 / 2048 = 32 spectra.
    EXPECT_EQ(Text(page.m_Buffer), "Buffer Size: 32 spectra");
    EXPECT_EQ(Text(page.m_Epld), "EPLD Rev: QZ20050614 SIPDA");
    sheet.resize(640, 420);
    EXPECT_TRUE(sheet.grab().toImage().save(QString::fromStdString(home.Picture("lumo32_device_sheet.png"))));

    // The box starts checked, so this click clears it and unlocks both edits.
    page.m_FullRangeCheck->click();
    EXPECT_FALSE(page.m_BeginEdit->isReadOnly());
    EXPECT_FALSE(page.m_EndEdit->isReadOnly());
    page.m_BeginEdit->setText("500");
    page.m_EndEdit->setText("900.25");
    // The typed texts reach the page's number fields on OK, so the fields are read after this
    // call.
    sheet.OnOK();
    EXPECT_EQ(sheet.Result(), plat::IDOK);
    EXPECT_FLOAT_EQ(page.m_WavelenBegin, 500.0f);
    EXPECT_FLOAT_EQ(page.m_WavelenEnd, 900.25f);
    EXPECT_EQ(page.m_FullRange, 0);

    // Full range again restores the setup's axis and locks the edits.
    page.m_FullRangeCheck->click();
    // The typed 500 is dropped in favour of the setup file's start, and the page can still be used
    // after OnOK because the sheet object lives until the end of the test.
    EXPECT_EQ(Text(page.m_BeginEdit), "350");
    EXPECT_TRUE(page.m_BeginEdit->isReadOnly());
}

// A range the user types lies inside the setup's and ends after it begins: anything else is refused with the
// range the field takes, and the sheet stays open.
TEST_F(DeviceSheets, TypedRangeOutsideTheSetupOrBackwardsIsRefusedWithItsRange) {
    Register(0);
    const std::string setup = home / "unit.stp";
    WriteTextFile(setup, SetupText(2, 2048, 1, 350, 1050, 1401));
    // The lower limit for the end is the typed beginning, not the setup's: after 900 the end must
    // lie in 900 to 1050, after 400 in 400 to 1050. A beginning of 100 is itself refused against
    // 350 to 1050, before the end matters. Text with trailing letters is not a number at all, so
    // its message names no range.
    const struct {
        const char *begin, *end, *refusal;
    } cases[] = {
        {"900", "-5", "Please enter a number between 900 and 1050."},
        {"100", "900", "Please enter a number between 350 and 1050."},
        {"400", "2000", "Please enter a number between 400 and 1050."},
        {"0.2abc", "900", "Please enter a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " to " + c.end);
        // A refused sheet stays open with its texts, so every case gets a new one and starts from
        // the setup's range.
        CDeviceSheet sheet("Create Configuration File");
        ASSERT_TRUE(sheet.InitDialog());
        CDevicePage& page = *sheet.m_Pages[0];
        ScriptedPrompt prompts;
        prompts.ExpectFile(setup);
        page.m_Browse->click();
        page.m_FullRangeCheck->click();
        page.m_BeginEdit->setText(c.begin);
        page.m_EndEdit->setText(c.end);
        // Queued after the browse, so the refusal is the next prompt expected; VerifyAllShown then
        // proves it appeared, and the result proves the sheet did not accept the range.
        prompts.ExpectMessage(c.refusal);
        sheet.OnOK();
        prompts.VerifyAllShown();
        EXPECT_NE(sheet.Result(), plat::IDOK);
    }
}

// With LinearizeLive=0 the range comes from the .wc file that shares the setup file's folder and
// stem: its first and last points become the beginning and end. Where that file cannot serve, the
// page falls back to Xstart and Xstop.
TEST_F(DeviceSheets, UnlinearisedSetupTakesItsAxisFromTheWavelengthFile) {
    Register(0);
    struct Case {
        std::vector<float> axis;
        int points;
        const char* begin;
        const char* end;
    };
    // The 5000-point file is complete, so it is the count alone that rules it out; its points are
    // all 1, which would show as 1 and not 350 if the axis were taken.
    const Case cases[] = {
        {{901.5f, 950.0f, 1010.25f}, 3, "901.5", "1010.25"},
        {{901.5f, 950.0f}, 3, "350", "1050"},                   // short file: the setup's own range
        {std::vector<float>(5000, 1.0f), 5000, "350", "1050"},  // more points than the page holds
    };
    for (const Case& c : cases) {
        WriteTextFile(home / "unit.stp", SetupText(1, 256, 0, 350, 1050, c.points));
        WriteAxis(home / "unit.wc", c.axis);
        CDeviceSheet sheet("Create Configuration File");
        // Set before InitDialog, which loads the named file while filling the page, so no browse
        // and no scripted prompt are needed.
        sheet.m_Pages[0]->m_SetupFile = home / "unit.stp";
        ASSERT_TRUE(sheet.InitDialog());
        EXPECT_EQ(Text(sheet.m_Pages[0]->m_BeginEdit), c.begin) << c.points;
        EXPECT_EQ(Text(sheet.m_Pages[0]->m_EndEdit), c.end) << c.points;
    }
}

TEST_F(DeviceSheets, DetectorTextsByType) {
    Register(0);
    struct Case {
        int type;
        const char* detector;
        const char* serial;
    };
    // Types 0 and 5 share one text, as do 1 and 3, and the pixel count in it comes from NumPix. An
    // unknown type such as 9 blanks the detector and serial labels entirely, heading included,
    // although the file does hold a serial number.
    const Case cases[] = {
        {0, "Detector: 512-Pixel TE Cooled MPP CCD", "Serial No: SIM1001"},
        {5, "Detector: 512-Pixel TE Cooled MPP CCD", "Serial No: SIM1001"},
        {1, "Detector: 512-Pixel TE Cooled InGaAs NIR PDA", "Serial No: SIM1001"},
        {3, "Detector: 512-Pixel TE Cooled InGaAs NIR PDA", "Serial No: SIM1001"},
        {4, "Detector: 512-Pixel Silicon PDA", "Serial No: SIM1001"},
        {9, "", ""},
    };
    for (const Case& c : cases) {
        WriteTextFile(home / "unit.stp", SetupText(c.type, 512, 1, 200, 1100, 512));
        CDeviceSheet sheet("x");
        sheet.m_Pages[0]->m_SetupFile = home / "unit.stp";
        ASSERT_TRUE(sheet.InitDialog());
        EXPECT_EQ(Text(sheet.m_Pages[0]->m_Detector), c.detector) << c.type;
        EXPECT_EQ(Text(sheet.m_Pages[0]->m_Serial), c.serial) << c.type;
    }
}

// Create Configuration after a second unit was installed: each page starts on the setup file the open
// configuration loads for its device (the program's default where it names none), so the pages show which
// unit each device is; a device the configuration does not use shows the serial it was installed with.
TEST_F(DeviceSheets, PagesStartOnTheSetupFilesTheOpenConfigurationLoads) {
    Register(0);
    Register(1);
    Register(2);
    Register(3, 0, 0x300);  // a plug-in board
    WriteTextFile(home / "default.stp", SetupText(2, 2048, 1, 200, 1100, 2048, "SNKT1001"));
    WriteTextFile(home / "second.stp", SetupText(1, 512, 1, 900, 1700, 512, "SIM2002"));
    CLumo32Doc doc;
    // Gives the document two devices before Device(1) is touched, and leaves its number of views
    // as it was.
    doc.SetCounts(2, doc.ViewCount());
    // The order is crossed on purpose: the document's first entry is device 1 and its second is
    // device 0. Pages must therefore be matched by DeviceNum; matching by position would put
    // second.stp on page 0. The second entry names no setup file, so page 0 falls back to
    // default.stp.
    doc.Device(0)->DeviceNum = 1;
    doc.Device(0)->SetupFilename = home / "second.stp";
    doc.Device(1)->DeviceNum = 0;
    CDeviceSheet sheet("Create Configuration File", &doc);
    ASSERT_TRUE(sheet.InitDialog());
    // Devices 2 and 3 are not in the document, so they get no setup file and their detector
    // heading stays bare. Device 2 is a USB unit and shows its registered serial; device 3 is a
    // plug-in board and shows none.
    const struct {
        int device;
        const char *setup, *serial, *detector, *begin;
    } pages[] = {
        {0, "default.stp", "Serial No: SNKT1001", "Detector: 2048-Pixel Silicon PDA", "200"},
        {1, "second.stp", "Serial No: SIM2002", "Detector: 512-Pixel TE Cooled InGaAs NIR PDA", "900"},
        {2, "", "Serial No: SN0002", "Detector:", ""},
        {3, "", "Serial No: ", "Detector:", ""},
    };
    for (const auto& expected : pages) {
        SCOPED_TRACE(expected.device);
        CDevicePage& page = *sheet.m_Pages[expected.device];
        sheet.SetActivePage(expected.device);
        EXPECT_EQ(Text(page.m_SetupEdit), *expected.setup ? home / expected.setup : "");
        EXPECT_EQ(Text(page.m_Serial), expected.serial);
        EXPECT_EQ(Text(page.m_Detector), expected.detector);
        // An empty begin in the table means the device has no setup file to give a range, so the
        // edit is not checked.
        if (*expected.begin) {
            EXPECT_EQ(Text(page.m_BeginEdit), expected.begin);
        }
    }
}

// These functions need no sheet, application or registry, hence the plain TEST. Type 0 gives the
// general plug-in card text. The second address appears for the PC-DIO-24 card and is left out for
// USB even when one is passed, and a zero address prints as 0 without the 0x prefix.
TEST(DeviceTexts, InterfaceAndAddressByBoardType) {
    EXPECT_EQ(InterfaceText(1), "Interface: ISA bus PC-DIO-24 card.");
    EXPECT_EQ(InterfaceText(2), "Interface: PCI bus PCI-6503 card.");
    EXPECT_EQ(InterfaceText(3), "Interface Type: PCMCIA bus DaqCard-DIO-24 card.");
    EXPECT_EQ(InterfaceText(4), "Interface: VRN USB Interface.");
    EXPECT_EQ(InterfaceText(0), "Interface: ISA bus plug-in card.");
    EXPECT_EQ(AddressText(1, 0x300, 0x240),
              "Spectrograph Unit Base Address: 0x300\r\nPC-DIO-24 Base Address: 0x240");
    EXPECT_EQ(AddressText(4, 0x310, 0x240), "Spectrograph Unit Base Address: 0x310");
    EXPECT_EQ(AddressText(2, 0, 0), "Spectrograph Unit Base Address: 0");
}

TEST_F(DeviceSheets, InstalledDevicesShowTheOpenConfigurationsUnits) {
    Register(0, kInterfaceDio24, 0x300);
    Register(1, kInterfaceUsb);
    Register(2, kInterfaceUsb);
    Register(3, kInterfaceUsb);
    CLumo32Doc doc;
    doc.SetCounts(2, doc.ViewCount());
    doc.Device(0)->DeviceNum = 2;
    // The values run serial number, EPLD number, buffer in K, detector type and pixels. For this
    // unit 64 K over 128 pixels gives 65536 / 128 = 512 spectra, and the serial and EPLD numbers
    // are padded with zeros to 6 and 12 digits.
    doc.Device(0)->SetupInfo = {42, 17, 64, 1, 128};
    doc.Device(1)->DeviceNum = 3;
    doc.Device(1)->SetupInfo = {43, 17, 16, 1, 256};
    CHwParamsSheet sheet(&doc, "Installed Devices");
    ASSERT_TRUE(sheet.InitDialog());
    ASSERT_EQ(sheet.GetPageCount(), 4);
    EXPECT_EQ(sheet.TabText(3), "Device 3");
    // This card is neither a USB unit nor used by the document, so nothing but its interface and
    // address can be known and the other texts read N/A.
    const CHwParamsPage& card = *sheet.m_Pages[0];
    EXPECT_EQ(Text(card.m_Serial), "Serial No: N/A");
    EXPECT_EQ(Text(card.m_Epld), "EPLD Rev: N/A");
    EXPECT_EQ(Text(card.m_Buffer), "Buffer Size: N/A");
    EXPECT_EQ(Text(card.m_Detector), "Detector: N/A");
    EXPECT_EQ(Text(card.m_Interface), "Interface: ISA bus PC-DIO-24 card.");
    EXPECT_EQ(Text(sheet.m_Pages[1]->m_Serial), "Serial No: SN0001")
        << "a USB unit shows its registered serial";
    const CHwParamsPage& nir128 = *sheet.m_Pages[2];
    EXPECT_EQ(Text(nir128.m_Serial), "Serial No: SNGN000042");
    EXPECT_EQ(Text(nir128.m_Detector), "Detector: 128-Pixel TE Cooled InGaAs NIR PDA");
    EXPECT_EQ(Text(nir128.m_Buffer), "Buffer Size: 512 spectra");
    EXPECT_EQ(Text(nir128.m_Epld), "EPLD Rev: QZ000000000017");
    // Both units have detector type 1, yet the serial prefix differs between the 128-pixel unit
    // with 64 K (SNGN) and the 256-pixel unit with 16 K (SNQN).
    EXPECT_EQ(Text(sheet.m_Pages[3]->m_Serial), "Serial No: SNQN000043");
}

TEST_F(DeviceSheets, ListDevicesConnectedShowsTheInstalledDevicesSheet) {
    Register(0);
    Register(1);
    CLumo32Doc doc;
    std::string caption;
    int pages = 0;
    // The hook stands in for showing the sheet, so the command returns at once. It copies out the
    // title and page count because the sheet is reachable only through its argument.
    app->Parts().runDeviceSheet = [&](ui::CPropertySheet& sheet) {
        caption = sheet.windowTitle().toStdString();
        pages = sheet.GetPageCount();
        return plat::IDOK;
    };
    EXPECT_TRUE(doc.OnCmdMsg(ID_LIST_DEVICES));
    // The hook refers to this test's local variables and must be cleared before they go out of
    // scope.
    app->Parts().runDeviceSheet = nullptr;
    EXPECT_EQ(caption, "Installed Devices");
    EXPECT_EQ(pages, 2);

    // The same object is reused for both queries: each update overwrites its check mark, and the
    // command between them toggles the setting from 1 to 0.
    ui::CCmdUI pause(ID_SCAN_PAUSE);
    doc.OnUpdateCmdMsg(pause);
    EXPECT_EQ(pause.checked, 1) << "scans pause by default";
    doc.OnCmdMsg(ID_SCAN_PAUSE);
    doc.OnUpdateCmdMsg(pause);
    EXPECT_EQ(pause.checked, 0);
}

TEST_F(DeviceSheets, CreateConfigurationWithOneCheckedDeviceWritesOneView) {
    Register(0);
    Register(1, kInterfaceUsb, 0x320);
    app->Parts().runDeviceSheet = [](ui::CPropertySheet& s) {
        auto& sheet = dynamic_cast<CDeviceSheet&>(s);
        sheet.m_Pages[0]->m_SetupFile = "c:\\vrn32\\unit.stp";
        // Page 0 keeps its default graph of its own. Clearing that choice on page 1 leaves device
        // 1 with no graph, so it gets neither a view nor a source.
        sheet.m_Pages[1]->m_Dedicated = 0;
        return plat::IDOK;
    };
    const std::string path = home / "created.txt";
    ScriptedPrompt prompts;
    // The prompts are answered in the order queued: the file name first, then the question.
    // Answering no ends the command with the file written but not loaded.
    prompts.ExpectFile(path).ExpectMessage(
        "Configuration saved. Do you want to use the new configuration now?", plat::IDNO);
    app->OnCmdMsg(ID_CREATE_CONFIGURATION);
    app->Parts().runDeviceSheet = nullptr;
    EXPECT_EQ(prompts.Seen()[0].caption, "Save Configuration File");
    EXPECT_EQ(prompts.Seen()[1].caption, "Load New Configuration");
    // Addr is written in decimal, 0x310 being 784. The setup path goes in exactly as the page
    // holds it.
    EXPECT_EQ(
        ReadTextFile(path),
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n\r\n"
        "[View0]\r\nGrCode=1\r\nndxSource0=0\r\n\r\n"
        "[Source0]\r\nSetupFilename=c:\\vrn32\\unit.stp\r\nDeviceNum=0\r\nAddr=784\r\nFlashFileNum=-1\r\n\r\n");
}

// File > Create Configuration with three installed devices: each device tab is visited for the first time,
// the focus in the setup file's box, and the sheet is left without a word; the pages were never filled in
// wrong.
TEST_F(DeviceSheets, VisitingEachDeviceTabAsksNothing) {
    Register(0);
    Register(1, kInterfaceUsb, 0x320);
    Register(2, kInterfaceUsb, 0x330);
    ScriptedPrompt prompts;
    std::vector<std::string> visited;
    // Must exist before the command is sent: the command does not return until the sheet closes,
    // so the walk has to run from inside it.
    NextDialog<CDeviceSheet> walk([&visited](CDeviceSheet& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        // The sheet opens on tab 0, so the focus leaves pages 0, 1, 2 and 0 in turn, which covers
        // first visits and returns. Events are processed after each step so that the focus change
        // and the page switch take effect before the next one.
        for (int tab : {1, 2, 0, 2}) {
            sheet.m_Pages[tabs->currentIndex()]->m_SetupEdit->setFocus();
            QApplication::processEvents();
            tabs->tabBar()->setCurrentIndex(tab);
            QApplication::processEvents();
            visited.push_back(sheet.TabText(tabs->currentIndex()));
        }
        // Closes the sheet, which lets the command below return.
        sheet.OnCancel();
    });
    app->OnCmdMsg(ID_CREATE_CONFIGURATION);
    ASSERT_TRUE(walk.Shown());
    EXPECT_EQ(visited, (std::vector<std::string>{"Device 1", "Device 2", "Device 0", "Device 2"}));
    prompts.VerifyAllShown();
}

// The last three numbers of an entry choose its own graph, superimposing and combining. Device 1
// and 2 combine into View1 (GrCode=2), where each source carries its own range; 2 and 3
// superimpose in View2 (GrCode=3), which writes no ranges. Device 2 is in both views but is one
// source, so devices 0 to 3 give nSources=4, and device 4 is dropped.
TEST(CreatedConfiguration, SharedViewsNeedTwoMembers) {
    plat::testing::TempHome home;
    DeviceRegistry registry;
    // Makes one address differ from the rest, so a source that took another device's address would
    // show: 0x320 is written as 800 for Source2, the others as 0.
    registry.Devices[2].BaseAddress = 0x320;
    const std::string path = home / "shared.txt";
    WriteCreatedConfiguration(path, registry,
                              {
                                  {0, "a.stp", 200, 1100, 1, 0, 0},
                                  {1, "b.stp", 400.5f, 900, 0, 0, 1},
                                  {2, "", 1000, 1700, 0, 1, 1},
                                  {3, "d.stp", 200, 2200, 0, 1, 0},  // superimposed with device 2
                                  {4, "", 200, 2200, 0, 0, 0},       // nothing asked: left out
                              });
    // Written whole, the program's section first.
    EXPECT_EQ(ReadTextFile(path),
              "[Lumo32]\r\nnSources=4\r\nnViews=3\r\n\r\n"
              "[View0]\r\nGrCode=1\r\nndxSource0=0\r\n\r\n"
              "[Source0]\r\nSetupFilename=a.stp\r\nDeviceNum=0\r\nAddr=0\r\nFlashFileNum=-1\r\n\r\n"
              "[View1]\r\nGrCode=2\r\nndxSource0=1\r\nSourceListSize=2\r\nWavelenStart0=400."
              "5\r\nWavelenStop0=900\r\n"
              "ndxSource1=2\r\nWavelenStart1=1000\r\nWavelenStop1=1700\r\n\r\n"
              "[Source1]\r\nSetupFilename=b.stp\r\nDeviceNum=1\r\nAddr=0\r\nFlashFileNum=-1\r\n\r\n"
              "[View2]\r\nGrCode=3\r\nndxSource0=2\r\nSourceListSize=2\r\nndxSource1=3\r\n\r\n"
              "[Source2]\r\nSetupFilename=\r\nDeviceNum=2\r\nAddr=800\r\nFlashFileNum=-1\r\n\r\n"
              "[Source3]\r\nSetupFilename=d.stp\r\nDeviceNum=3\r\nAddr=0\r\nFlashFileNum=-1\r\n\r\n");
}

TEST_F(DeviceSheets, CreatedConfigurationCanBeOpenedAtOnce) {
    Register(0);
    // Answering yes below opens the new configuration at once, so device 0 needs a driver to load.
    InstallDriverCopy(FAKE_DRIVER_FULL, 0);
    app->Parts().runDeviceSheet = [](ui::CPropertySheet& s) {
        dynamic_cast<CDeviceSheet&>(s).m_Pages[0]->m_SetupFile = "c:\\vrn32\\unit.stp";
        return plat::IDOK;
    };
    const std::string path = home / "created.txt";
    // Set before the command, so that the recent file list has a store to be written to and read
    // back from.
    app->SetRegistryKey("VRN Lumo32");
    ScriptedPrompt prompts;
    // Part of the question's text is enough here; the full wording is checked in the test that
    // answers no.
    prompts.ExpectFile(path).ExpectMessage("Configuration saved.", plat::IDYES);
    app->OnCmdMsg(ID_CREATE_CONFIGURATION);
    app->Parts().runDeviceSheet = nullptr;
    EXPECT_EQ(app->m_ConfigPath, path);
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1"), "created.txt");
    // Opening the created file must not leave this flag set for later opens.
    EXPECT_FALSE(app->m_OpenWithoutDialog);
}

TEST_F(DeviceSheets, CancelledSheetOrFileWritesNothing) {
    Register(0);
    ScriptedPrompt prompts;
    // Cancelling the sheet must end the command before the file prompt, so no answer is queued for
    // this first run.
    app->Parts().runDeviceSheet = [](ui::CPropertySheet&) { return plat::IDCANCEL; };
    app->OnCmdMsg(ID_CREATE_CONFIGURATION);
    app->Parts().runDeviceSheet = [](ui::CPropertySheet&) { return plat::IDOK; };
    // The second run accepts the sheet but gives no file name, so the question about using the
    // configuration must not follow.
    prompts.ExpectFile(std::nullopt);
    app->OnCmdMsg(ID_CREATE_CONFIGURATION);
    app->Parts().runDeviceSheet = nullptr;
    // No prompt from the first run and one file prompt from the second: 0 + 1 = 1.
    EXPECT_EQ(prompts.Seen().size(), 1u);
}

}  // namespace
