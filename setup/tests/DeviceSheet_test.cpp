// The device setup sheet headless: tab captions, the chain and field rules that enable the fields of each
// interface, the serial-number list, the driver file chooser, and the pages' values going back out.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "DeviceSheet.h"
#include "ScriptedPrompt.h"
#include "UsbOverEthernetDlg.h"

namespace {

// The first entries become USB and the rest stay unset, so CountDevices gives the number passed
// in. It must not exceed the size of the devices array.
install::Configuration Usb(int devices) {
    install::Configuration config;
    for (int n = 0; n < devices; ++n) config.devices[n].interfaceType = install::kInterfaceUsb;
    return config;
}

// Tab 0 holds the driver's settings and device n sits on tab n + 1, which makes 1 + 16 = 17 pages.
// The m_DevicePages array counts from 0, so device 15 is on tab 16 but at index 15.
TEST(SetupSheet, CaptionsAndTabs) {
    CDeviceSheet sheet("Setup Devices", 5, nullptr);
    sheet.InitDialog();
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Setup Devices");
    ASSERT_EQ(sheet.GetPageCount(), 17);
    EXPECT_EQ(sheet.TabText(0), "Common Device Parameters");
    EXPECT_EQ(sheet.TabText(1), "Device 0");
    EXPECT_EQ(sheet.TabText(16), "Device 15");
    EXPECT_EQ(sheet.m_DevicePages[15]->m_DeviceNumber, 15);
}

// Every text of the installer's windows, as the user reads them.
std::vector<std::string> Texts(const QWidget& window) {
    std::vector<std::string> texts;
    // findChildren searches the whole tree below the window, so labels inside the pages are found
    // as well.
    for (const QLabel* label : window.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        texts.push_back(button->text().toStdString());
    // Row labels of a form may already be in the list from the first loop. A text that appears
    // twice does no harm, as the caller looks at each one on its own.
    for (const QFormLayout* form : window.findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // A row need not have a label, in which case itemAt returns null.
            if (const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                if (const auto* label = qobject_cast<const QLabel*>(item->widget()))
                    texts.push_back(label->text().toStdString());
            }
        }
    }
    return texts;
}

// The texts speak of what the user has: no variable of the test set-up, no Windows kernel term, no clipped
// word; the note on the 9x family only where that family is reported.
TEST(SetupSheet, TextsSayWhatTheUserHas) {
    // One code of the 9x family and one of the NT family, as the texts differ between them.
    for (const int osCode : {3, 5}) {
        SCOPED_TRACE(osCode);
        CDeviceSheet sheet("Setup Devices", osCode, nullptr);
        sheet.InitDialog();
        CUsbOverEthernetDlg dialog(0);
        std::vector<std::string> texts = Texts(sheet);
        for (std::string& text : Texts(dialog)) texts.push_back(std::move(text));
        // Collected over all texts and checked once after the loop, because the note has to appear
        // somewhere under code 3 and nowhere under code 5.
        bool nineX = false;
        for (const std::string& text : texts) {
            for (const char* wrong : {"LUMO_OS_VERSION", "NonPaged", "Pool"})
                EXPECT_EQ(text.find(wrong), std::string::npos) << text;
            // Compares the whole text, unlike the searches above, so a longer caption that begins
            // with these words is accepted.
            EXPECT_NE(text, "Insert Test Dev");
            nineX = nineX || text.find("Windows 95, 98 and ME") != std::string::npos;
        }
        EXPECT_EQ(nineX, osCode == 3);
    }
}

TEST(SetupSheet, ADeviceAfterAnUnconnectedOneIsDisabledAndCleared) {
    CDeviceSheet sheet("Setup Devices", 5, nullptr);
    sheet.LoadPages(Usb(4));
    sheet.InitDialog();
    // Tab 3 belongs to device 2, because the driver page takes tab 0.
    ASSERT_TRUE(sheet.SetActivePage(3));
    CDevicePage* device2 = sheet.m_DevicePages[2];
    // The interface constants serve as positions in the list too, so its order must match their
    // values.
    device2->m_InterfaceList->setCurrentIndex(install::kInterfaceNoConnection);
    device2->OnInterfaceSelected();
    // The chain rule is applied when a page is entered: device 3 was loaded as USB and loses its
    // type now that device 2 is unconnected.
    ASSERT_TRUE(sheet.SetActivePage(4));
    CDevicePage* device3 = sheet.m_DevicePages[3];
    EXPECT_FALSE(device3->isEnabled());
    // An index of -1 is Qt's way of saying that nothing is selected.
    EXPECT_EQ(device3->m_InterfaceList->currentIndex(), -1);
    EXPECT_EQ(device3->m_InterfaceType, install::kInterfaceUnset);
    // Device 1 after a configured device 0 stays open.
    ASSERT_TRUE(sheet.SetActivePage(2));
    EXPECT_TRUE(sheet.m_DevicePages[1]->isEnabled());

    install::Configuration out;
    sheet.SavePages(out);
    EXPECT_EQ(out.devices[2].interfaceType, install::kInterfaceNoConnection);
    // Devices 0 and 1 remain; the unconnected device 2 ends the count.
    EXPECT_EQ(install::CountDevices(out), 2);
}

TEST(SetupSheet, FieldsFollowTheInterface) {
    // Each row gives an interface and the fields it opens. The ISA card, for example, opens the
    // board address alone, while the PCI card opens bus, slot and the automatic box.
    const struct {
        int selection;
        bool board, dio, bus, slot, autoBox, serial, ethernet;
    } cases[] = {
        {install::kInterfaceDirectIsa, true, false, false, false, false, false, false},
        {install::kInterfacePcDio24, false, true, false, false, false, false, false},
        {install::kInterfacePci6503, false, false, true, true, true, false, false},
        {install::kInterfaceDaqCard, false, false, false, false, false, false, false},
        {install::kInterfaceUsb, false, false, false, false, false, true, true},
        {install::kInterfaceNoConnection, false, false, false, false, false, false, false},
    };
    for (int os : {3, 5}) {
        CDeviceSheet sheet("Setup Devices", os, nullptr);
        sheet.InitDialog();
        sheet.SetActivePage(1);
        CDevicePage* p = sheet.m_DevicePages[0];
        // The cases run one after another on the same page, so each selection must also close the
        // fields that the one before had opened.
        for (const auto& c : cases) {
            p->m_InterfaceList->setCurrentIndex(c.selection);
            p->OnInterfaceSelected();
            EXPECT_EQ(p->m_BoardEdit->isEnabled(), c.board) << c.selection;
            EXPECT_EQ(p->m_DioEdit->isEnabled(), c.dio) << c.selection;
            EXPECT_EQ(p->m_BusEdit->isEnabled(), c.bus) << c.selection;
            EXPECT_EQ(p->m_SlotEdit->isEnabled(), c.slot) << c.selection;
            EXPECT_EQ(p->m_AutoCheck->isEnabled(), c.autoBox) << c.selection;
            EXPECT_EQ(p->m_SerialList->isEnabled(), c.serial) << c.selection;
            EXPECT_EQ(p->m_UsbOverEthernet->isEnabled(), c.ethernet) << c.selection;
            // Scan size and the kernel driver's tuning are for the NT family only.
            EXPECT_EQ(p->m_ScanEdit->isEnabled(), os >= 4) << c.selection;
        }
        // The driver page has no interface to follow; its fields depend on the family alone,
        // closed for code 3 and open for code 5.
        CDriverPage* d = sheet.m_DriverPage;
        EXPECT_EQ(d->m_PoolEdit->isEnabled(), os >= 4);
        EXPECT_EQ(d->m_TimerCheck->isEnabled(), os >= 4);
        EXPECT_EQ(d->m_RealtimeCheck->isEnabled(), os >= 4);
        EXPECT_EQ(d->m_PauseCheck->isEnabled(), os >= 4);
    }
}

TEST(SetupSheet, SerialListOffersEachAttachedUnitOnce) {
    // The empty entry and the second KT1 must both be missing from the lists below.
    UsbSerialNumbers serials{"KT1", "", "KT2", "KT1", "KT3"};
    CDeviceSheet sheet("Setup Devices", 5, &serials);
    install::Configuration config = Usb(2);
    config.devices[0].serialNo = "KT2";
    sheet.LoadPages(config);
    sheet.InitDialog();
    sheet.SetActivePage(1);
    auto entries = [](QComboBox* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    };
    CDevicePage* p0 = sheet.m_DevicePages[0];
    // The number the device is configured with comes first and is selected, followed by the other
    // units in the order they were reported.
    p0->RebuildSerialList();
    EXPECT_EQ(entries(p0->m_SerialList), (std::vector<std::string>{"KT2", "KT1", "KT3"}));
    EXPECT_EQ(p0->m_SerialList->currentText().toStdString(), "KT2");
    sheet.SetActivePage(2);
    CDevicePage* p1 = sheet.m_DevicePages[1];
    p1->RebuildSerialList();
    // Device 1 has no number of its own, so the order stays as reported. KT2 is still offered,
    // although device 0 uses it.
    EXPECT_EQ(entries(p1->m_SerialList), (std::vector<std::string>{"KT1", "KT2", "KT3"}));
    // Position 2 in that list is KT3, the value expected in the saved configuration.
    p1->m_SerialList->setCurrentIndex(2);
    sheet.SetActivePage(0);
    install::Configuration out;
    sheet.SavePages(out);
    EXPECT_EQ(out.devices[1].serialNo, "KT3");
}

TEST(SetupSheet, BrowseChoosesTheDriverFileAndTheButtonOpensTheNetworkDialog) {
    CDeviceSheet sheet("Setup Devices", 5, nullptr);
    install::Configuration config = Usb(1);
    config.driver.driverFilePath = "C:\\VRN32\\VarnelDrv.sys";
    sheet.LoadPages(config);
    sheet.InitDialog();
    plat::testing::ScriptedPrompt prompts;
    // The scripted answer stands in for the file chooser, so the click below returns at once with
    // this path.
    prompts.ExpectFile("D:\\drivers\\VarnelDrv.sys");
    sheet.m_DriverPage->m_Browse->click();
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "Select Driver File");
    EXPECT_EQ(sheet.m_DriverPage->m_PathEdit->text().toStdString(), "D:\\drivers\\VarnelDrv.sys");

    // Starts at -1 because 0 is a valid device number and the one expected.
    int opened = -1;
    // Replaces the global function that runs the network dialog, so the click only records which
    // device it was asked for.
    g_RunUsbOverEthernet = [&](int device) {
        opened = device;
        return plat::IDOK;
    };
    sheet.SetActivePage(1);
    sheet.m_DevicePages[0]->m_UsbOverEthernet->click();
    // The function holds a reference to a local variable and must not stay in the global after
    // this test ends.
    g_RunUsbOverEthernet = nullptr;
    EXPECT_EQ(opened, 0);

    // The path now differs from the loaded one, so finding it in the saved configuration shows
    // that the choice went from the field through OK to SavePages.
    sheet.OnOK();
    install::Configuration out;
    sheet.SavePages(out);
    EXPECT_EQ(out.driver.driverFilePath, "D:\\drivers\\VarnelDrv.sys");
}

}  // namespace
