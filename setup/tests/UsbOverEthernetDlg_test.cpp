// The USB-over-Ethernet dialog headless against simulated network modules: what opening reads and writes,
// the module list filled from the search, the ports taken from a module's device text, the controls each
// event fills and enables, restart and configuration requests, and what "Done" and Cancel store.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>

#include "InstallFixture.h"
#include "NetworkNamespace.h"
#include "ScriptedPrompt.h"
#include "UsbOverEthernetDlg.h"
#include "VrnReg.h"
#include "addp/AddpNetwork.h"
#include "chanlink.h"
#include "sim/AddpModule.h"
#include "sim/Instruments.h"

namespace {

constexpr std::array<uint8_t, 6> kMac = {0x00, 0x40, 0x9D, 0x33, 0x44, 0x55};
const std::string kDevice0 = std::string(kParametersKey) + "\\Device0";

class UsbOverEthernet : public InstallTest {
  protected:
    UsbOverEthernet() {
        sim::AddpModuleConfig config;
        config.port = 0;
        config.mac = kMac;
        config.ip = inet_addr("127.0.0.1");
        config.subnetMask = inet_addr("255.0.0.0");
        config.gateway = inet_addr("127.0.0.254");
        config.dhcp = true;
        config.deviceText = "SerialNo=SNKT9000\r\nPort0=5000\r\n";
        module = std::make_unique<sim::AddpModule>(config);
        addp::NetworkSettings settings;
        settings.port = module->Port();
        settings.localAddresses = std::vector<uint32_t>{htonl(INADDR_LOOPBACK)};
        addp::SetNetworkSettingsForTest(settings);
    }
    ~UsbOverEthernet() override {
        dialog.reset();
        addp::SetNetworkSettingsForTest(std::nullopt);
    }

    CUsbOverEthernetDlg& Open(int device = 0) {
        dialog.reset();
        dialog = std::make_unique<CUsbOverEthernetDlg>(device);
        dialog->InitDialog();
        return *dialog;
    }
    // Lets the search's notifications arrive until the list has rows.
    void WaitForRows(int rows) {
        // Up to a minute: a busy machine delays the search's answers, the rows end the wait as they come.
        for (int i = 0; i < 30000 && dialog->RowCount() < rows; ++i) {
            QCoreApplication::processEvents();
            dialog->DrainMessages();
            usleep(2000);
        }
        ASSERT_GE(dialog->RowCount(), rows);
    }
    std::string Cell(int row, int column) {
        return dialog->m_List->topLevelItem(row)->text(column).toStdString();
    }

    std::unique_ptr<sim::AddpModule> module;
    std::unique_ptr<CUsbOverEthernetDlg> dialog;
};

TEST_F(UsbOverEthernet, OpeningWritesDefaultsAndDoneStoresTheChoice) {
    // No module answers this time.
    module.reset();
    CUsbOverEthernetDlg& d = Open(3);
    const std::string device3 = std::string(kParametersKey) + "\\Device3";
    EXPECT_EQ(Text(device3, "IPAddress"), "0.0.0.0");
    EXPECT_EQ(Dword(device3, "IPMethod"), 0u);
    EXPECT_TRUE(d.m_Local->isChecked());
    EXPECT_FALSE(d.m_List->isEnabled());
    EXPECT_FALSE(d.m_PasswordEdit->isEnabled());
    d.m_Network->click();
    EXPECT_TRUE(d.m_List->isEnabled());
    EXPECT_TRUE(d.m_IpEdit->isEnabled());
    d.OnOK();
    EXPECT_EQ(d.Result(), plat::IDOK);
    EXPECT_EQ(d.RowCount(), 0);
    for (const char* name : {"IPAddress", "IPSubnetMask", "IPDefaultGateway"})
        EXPECT_EQ(Text(device3, name), "0.0.0.0");
    EXPECT_EQ(Dword(device3, "IPMethod"), 1u);
    EXPECT_EQ(Dword(device3, "Port0"), 1234u);
    EXPECT_EQ(Dword(device3, "Port1"), 1235u);
    EXPECT_EQ(Dword(device3, "Port2"), 1236u);

    // Opened again, the stored choice selects the network.
    CUsbOverEthernetDlg& again = Open(3);
    EXPECT_TRUE(again.m_Network->isChecked());
    EXPECT_TRUE(again.m_List->isEnabled());
    again.OnCancel();
    EXPECT_EQ(again.Result(), plat::IDCANCEL);
}

// The three addresses are stored as their text and its terminator, on opening and on "Done": nothing of the
// buffers behind them reaches the registry.
TEST_F(UsbOverEthernet, AddressesAreStoredAsTheirTextOnly) {
    module.reset();
    const std::string device1 = std::string(kParametersKey) + "\\Device1";
    const char* names[] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway"};
    CUsbOverEthernetDlg& d = Open(1);
    for (const char* name : names) EXPECT_EQ(StoredBytes(device1, name), std::string("0.0.0.0", 8)) << name;
    d.m_Network->click();
    d.m_IpEdit->setText("198.18.0.1");
    d.m_MaskEdit->setText("255.255.0.0");
    d.m_GatewayEdit->setText("198.18.0.254");
    d.OnOK();
    EXPECT_EQ(StoredBytes(device1, "IPAddress"), std::string("198.18.0.1", 11));
    EXPECT_EQ(StoredBytes(device1, "IPSubnetMask"), std::string("255.255.0.0", 12));
    EXPECT_EQ(StoredBytes(device1, "IPDefaultGateway"), std::string("198.18.0.254", 13));
}

// An address typed for a module the search does not list is what "Done" stores, and the next visit shows
// what was stored.
TEST_F(UsbOverEthernet, ATypedAddressIsStoredAndShownAgain) {
    module.reset();
    CUsbOverEthernetDlg& d = Open(2);
    d.m_Network->click();
    d.m_IpEdit->setText("10.1.2.3");
    d.m_MaskEdit->setText("255.255.255.0");
    d.m_GatewayEdit->setText("10.1.2.1");
    d.OnOK();
    const std::string device2 = std::string(kParametersKey) + "\\Device2";
    EXPECT_EQ(Text(device2, "IPAddress"), "10.1.2.3");
    EXPECT_EQ(Text(device2, "IPSubnetMask"), "255.255.255.0");
    EXPECT_EQ(Text(device2, "IPDefaultGateway"), "10.1.2.1");
    EXPECT_EQ(Dword(device2, "IPMethod"), 1u);

    CUsbOverEthernetDlg& again = Open(2);
    EXPECT_EQ(again.m_IpEdit->text().toStdString(), "10.1.2.3");
    EXPECT_EQ(again.m_MaskEdit->text().toStdString(), "255.255.255.0");
    EXPECT_EQ(again.m_GatewayEdit->text().toStdString(), "10.1.2.1");
    again.OnCancel();
}

// With no local address to search from the search ends at once, and the list says nothing was found.
TEST_F(UsbOverEthernet, NoInterfaceToSearchFromSaysNoDevicesFound) {
    addp::NetworkSettings settings;
    settings.port = module->Port();
    settings.localAddresses.emplace();
    addp::SetNetworkSettingsForTest(settings);
    Open();
    WaitForRows(1);
    EXPECT_EQ(Cell(0, 0), "No devices found.");
}

TEST_F(UsbOverEthernet, FoundModulesFillTheListAndTheirPortsAreStored) {
    CUsbOverEthernetDlg& d = Open();
    WaitForRows(1);
    EXPECT_EQ(Cell(0, 0), "127.0.0.1");
    EXPECT_EQ(Cell(0, 1), "00:40:9d:33:44:55");
    EXPECT_EQ(Cell(0, 2), "SNKT9000");
    // The MAC address is not cut off.
    EXPECT_GE(d.m_List->columnWidth(1), d.m_List->fontMetrics().horizontalAdvance(QString::fromStdString(Cell(0, 1))));
    EXPECT_EQ(d.SelectedRow(), 0);
    // The selected module's addresses and DHCP setting come into the controls.
    EXPECT_EQ(d.m_IpEdit->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(d.m_MaskEdit->text().toStdString(), "255.0.0.0");
    EXPECT_EQ(d.m_GatewayEdit->text().toStdString(), "127.0.0.254");
    EXPECT_TRUE(d.m_DhcpCheck->isChecked());

    d.OnInsertTestDevice();
    ASSERT_EQ(d.RowCount(), 2);
    EXPECT_EQ(Cell(1, 2), "SNKT8000");
    d.SelectRow(1);
    d.m_Network->click();
    EXPECT_FALSE(d.m_DhcpCheck->isChecked());
    EXPECT_TRUE(d.m_IpEdit->isEnabled());
    std::string opened;
    g_OpenWebPage = [&](const std::string& url) { opened = url; };
    d.OnLaunchWebsite();
    g_OpenWebPage = nullptr;
    EXPECT_EQ(opened, "http://127.0.0.1");

    d.OnOK();
    EXPECT_EQ(Text(kDevice0, "IPAddress"), "127.0.0.1");
    EXPECT_EQ(Text(kDevice0, "IPSubnetMask"), "255.255.255.0");
    EXPECT_EQ(Text(kDevice0, "IPDefaultGateway"), "192.168.0.1");
    EXPECT_EQ(Dword(kDevice0, "IPMethod"), 1u);
    // Port0 from the module's text (the test row's 0 changes nothing), the others from the test row.
    EXPECT_EQ(Dword(kDevice0, "Port0"), 5000u);
    EXPECT_EQ(Dword(kDevice0, "Port1"), 1u);
    EXPECT_EQ(Dword(kDevice0, "Port2"), 2u);
}

TEST_F(UsbOverEthernet, RestartNeedsAPasswordAndRemovesTheRow) {
    CUsbOverEthernetDlg& d = Open();
    WaitForRows(1);
    d.m_Network->click();
    d.OnRebootDevice();
    EXPECT_EQ(module->Current().requests, 0);
    EXPECT_EQ(d.RowCount(), 1);

    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Authentication Failed");
    d.m_PasswordEdit->setText("wrong");
    d.OnRebootDevice();
    prompts.VerifyAllShown();
    EXPECT_EQ(d.RowCount(), 1);

    d.m_PasswordEdit->setText("dbps");
    d.OnRebootDevice();
    EXPECT_EQ(module->Current().reboots, 1);
    EXPECT_EQ(d.RowCount(), 0);
}

TEST_F(UsbOverEthernet, SaveConfigurationSendsTheAddressesOrDhcp) {
    CUsbOverEthernetDlg& d = Open();
    WaitForRows(1);
    d.m_Network->click();
    d.m_DhcpCheck->click();
    EXPECT_FALSE(d.m_DhcpCheck->isChecked());
    EXPECT_TRUE(d.m_IpEdit->isEnabled());
    EXPECT_EQ(d.RowRecord(0)->dhcp, 0);
    d.m_IpEdit->setText("10.9.8.7");
    d.m_MaskEdit->setText("255.255.0.0");
    d.m_GatewayEdit->setText("10.9.0.1");
    d.m_PasswordEdit->setText("dbps");
    d.OnSaveConfiguration();
    EXPECT_EQ(module->Current().ip, inet_addr("10.9.8.7"));
    EXPECT_EQ(module->Current().subnetMask, inet_addr("255.255.0.0"));
    EXPECT_EQ(module->Current().gateway, inet_addr("10.9.0.1"));
    EXPECT_EQ(d.RowRecord(0)->ip, inet_addr("10.9.8.7"));

    d.m_DhcpCheck->click();
    EXPECT_FALSE(d.m_IpEdit->isEnabled());
    d.OnSaveConfiguration();
    EXPECT_TRUE(module->Current().dhcp);

    // A malformed address is refused before anything is sent.
    d.m_DhcpCheck->click();
    d.m_IpEdit->setText("10.9.8");
    const int requests = module->Current().requests;
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Please enter an IP address");
    d.OnSaveConfiguration();
    prompts.VerifyAllShown();
    EXPECT_EQ(module->Current().requests, requests);
}

TEST_F(UsbOverEthernet, RefreshFindsTheModulesAgain) {
    CUsbOverEthernetDlg& d = Open();
    WaitForRows(1);
    d.OnInsertTestDevice();
    ASSERT_EQ(d.RowCount(), 2);
    d.OnRefreshList();
    EXPECT_LE(d.RowCount(), 1);
    WaitForRows(1);
    EXPECT_EQ(Cell(0, 2), "SNKT9000");
}

TEST_F(UsbOverEthernet, PortsNoConnectionCanUseAreNotTaken) {
    sim::AddpModuleConfig config;
    config.port = module->Port();
    config.mac = kMac;
    config.deviceText = "SerialNo=SNKT9001\r\nPort0=70000\r\nPort1=-3\r\nPort2=4000\r\n";
    module.reset();
    module = std::make_unique<sim::AddpModule>(config);
    CUsbOverEthernetDlg& d = Open();
    WaitForRows(1);
    d.OnOK();
    EXPECT_EQ(Dword(kDevice0, "Port0"), 1234u);
    EXPECT_EQ(Dword(kDevice0, "Port1"), 1235u);
    EXPECT_EQ(Dword(kDevice0, "Port2"), 4000u);
}

TEST_F(UsbOverEthernet, ASimulatedNetworkUnitIsReachedWhereDoneSaysItIs) {
    module.reset();
    plat::testing::WriteTextFile(
        home / "sim/units.ini", "[Unit0]\r\nInterface=network\r\nPort=0\r\nAddpPort=0\r\nSerialNo=NET42\r\n");
    sim::Instruments& instruments = sim::Instruments::Get();
    instruments.Reload();
    const std::shared_ptr<sim::Unit> unit = instruments.Units().at(0);
    const std::optional<uint16_t> discovery = instruments.DiscoveryPort(unit);
    const std::optional<uint16_t> listening = instruments.ListeningPort(unit);
    ASSERT_TRUE(discovery && listening);
    addp::NetworkSettings settings;
    settings.port = *discovery;
    settings.localAddresses = std::vector<uint32_t>{htonl(INADDR_LOOPBACK)};
    addp::SetNetworkSettingsForTest(settings);

    CUsbOverEthernetDlg& d = Open(1);
    WaitForRows(1);
    EXPECT_EQ(Cell(0, 2), "NET42");
    d.m_Network->click();
    d.OnOK();
    const std::string device1 = std::string(kParametersKey) + "\\Device1";
    EXPECT_EQ(Dword(device1, "IPMethod"), 1u);
    ASSERT_EQ(Dword(device1, "Port0"), *listening);
    const std::optional<std::string> address = Text(device1, "IPAddress");
    ASSERT_EQ(address, "127.0.0.1");
    // The driver's channel opens where the settings point.
    const int channel = OpenNetworkChannel(address->c_str(), static_cast<uint16_t>(*Dword(device1, "Port0")));
    EXPECT_GE(channel, 0);
    if (channel >= 0) CloseNetworkChannel(channel);
}

// The search as the installer runs it, with the protocol's own port and the machine's interface addresses,
// finds a simulated network unit on the interface it lives on, and "Done" stores where it is: in a network
// namespace of its own, so nothing leaves the machine. Where no namespace can be made the test is skipped.
TEST_F(UsbOverEthernet, TheSearchFindsASimulatedUnitOnItsInterface) {
    module.reset();
    plat::testing::ScopedNetworkNamespace network;
    if (!network.Made()) {
        GTEST_SKIP() << network.Why();
    }
    addp::SetNetworkSettingsForTest(std::nullopt);
    plat::testing::WriteTextFile(home / "sim/units.ini",
                                 std::string("[Unit0]\r\nInterface=network\r\nAddress=") +
                                     plat::testing::ScopedNetworkNamespace::kAddress +
                                     "\r\nPort=0\r\nSerialNo=NET43\r\n");
    sim::Instruments& instruments = sim::Instruments::Get();
    instruments.Reload();
    const std::optional<uint16_t> listening = instruments.ListeningPort(instruments.Units().at(0));
    ASSERT_TRUE(listening);

    CUsbOverEthernetDlg& d = Open(2);
    d.m_Network->click();
    WaitForRows(1);
    EXPECT_EQ(Cell(0, 0), plat::testing::ScopedNetworkNamespace::kAddress);
    EXPECT_EQ(Cell(0, 2), "NET43");
    d.OnOK();
    dialog.reset();
    const std::string device2 = std::string(kParametersKey) + "\\Device2";
    EXPECT_EQ(Text(device2, "IPAddress"), plat::testing::ScopedNetworkNamespace::kAddress);
    EXPECT_EQ(Dword(device2, "IPMethod"), 1u);
    ASSERT_EQ(Dword(device2, "Port0"), *listening);
    const int channel = OpenNetworkChannel(plat::testing::ScopedNetworkNamespace::kAddress, *listening);
    EXPECT_GE(channel, 0);
    if (channel >= 0) CloseNetworkChannel(channel);
    // The unit's sockets go before the namespace does.
    plat::testing::WriteTextFile(home / "sim/units.ini", "");
    instruments.Reload();
}

}  // namespace
