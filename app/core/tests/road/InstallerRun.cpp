#include "InstallerRun.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "DeviceSheet.h"
#include "DriverSetupApp.h"
#include "ScriptedPrompt.h"
#include "UsbOverEthernetDlg.h"
#include "addp/AddpNetwork.h"
#include "sim/Instruments.h"

namespace road {

namespace {

constexpr int kSerialColumn = 2;
constexpr int kSearchPolls = 2500;  // 2 ms each

// A network unit on loopback, where no namespace could be made, is searched for there: the discovery port of
// the unit, the loopback address only, and a time-to-live of 0, so the search's datagrams are delivered on
// this machine and nowhere else. Any other unit is searched for as the installer searches.
void SearchOnLoopbackForALoopbackUnit() {
    addp::NetworkSettings settings = addp::CurrentNetworkSettings();
    for (const auto& unit : sim::Instruments::Get().Units()) {
        if (unit->Config().iface != sim::Interface::Network || unit->Config().address != "127.0.0.1")
            continue;
        if (auto port = sim::Instruments::Get().DiscoveryPort(unit)) settings.port = *port;
        settings.localAddresses = std::vector<uint32_t>{htonl(INADDR_LOOPBACK)};
        settings.ttl = 0;
        addp::SetNetworkSettingsForTest(settings);
        return;
    }
}

// The simulated units of this process go with the installer, so the program started next listens on the
// network unit's port itself.
void ReleaseUnits() {
    char folder[] = "/tmp/lumo-nothing-XXXXXX";
    if (!mkdtemp(folder)) return;
    setenv("LUMO_HOME", folder, 1);
    sim::Instruments::Get().Reload();
    std::filesystem::remove_all(folder);
}

int RowListing(CUsbOverEthernetDlg& dialog, const std::string& serial) {
    for (int row = 0; row < dialog.RowCount(); ++row) {
        if (dialog.m_List->topLevelItem(row)->text(kSerialColumn).toStdString() == serial) return row;
    }
    return -1;
}

// The Ethernet dialog as the user works it: the network choice, the module of the unit picked once the
// search lists it, its address typed, Done.
int WorkEthernetDialog(int deviceNumber, const DevicePageEntry& entry) {
    CUsbOverEthernetDlg dialog(deviceNumber);
    dialog.InitDialog();
    dialog.m_Network->click();
    int row = -1;
    for (int i = 0; i < kSearchPolls && row < 0; ++i) {
        QCoreApplication::processEvents();
        dialog.DrainMessages();
        row = RowListing(dialog, entry.serialNo);
        if (row < 0) usleep(2000);
    }
    if (row < 0) {
        ADD_FAILURE() << "the search did not list the module of " << entry.serialNo;
        dialog.OnCancel();
        return dialog.Result();
    }
    dialog.SelectRow(row);
    // Picking the module fills in its address: nothing is typed.
    EXPECT_EQ(dialog.m_IpEdit->text().toStdString(), entry.networkAddress);
    dialog.OnOK();
    return dialog.Result();
}

void FillPage(CDevicePage& page, const DevicePageEntry& entry) {
    EXPECT_TRUE(page.isEnabled()) << "device page " << page.m_DeviceNumber << " is closed";
    const int index = page.m_InterfaceList->findText(QString::fromStdString(entry.interfaceName));
    ASSERT_GE(index, 0) << entry.interfaceName;
    page.m_InterfaceList->setCurrentIndex(index);
    emit page.m_InterfaceList->activated(index);
    if (!entry.boardAddress.empty() && page.m_BoardEdit->isEnabled())
        page.m_BoardEdit->setText(QString::fromStdString(entry.boardAddress));
    if (!entry.serialNo.empty() && page.m_SerialList->isEnabled())
        page.m_SerialList->setCurrentText(QString::fromStdString(entry.serialNo));
    if (!entry.overEthernet) return;
    ASSERT_TRUE(page.m_UsbOverEthernet->isEnabled());
    g_RunUsbOverEthernet = [&entry](int deviceNumber) { return WorkEthernetDialog(deviceNumber, entry); };
    page.m_UsbOverEthernet->click();
    g_RunUsbOverEthernet = nullptr;
}

}  // namespace

uint16_t FreePort(const std::string& address) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(address.c_str());
    socklen_t length = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    close(s);
    return ntohs(addr.sin_port);
}

std::string LibraryFolder() {
    return (std::filesystem::path(LUMO32_FILE).parent_path().parent_path() / "lib").string();
}

namespace {

// The installer run on `home` with its sheet worked by `work`: the text of the last message it showed.
std::string RunInstallerWith(const std::string& home, const std::string& libraryFolder,
                             const std::function<void(CDeviceSheet&)>& work) {
    setenv("LUMO_HOME", home.c_str(), 1);
    sim::Instruments::Get().Reload();
    SearchOnLoopbackForALoopbackUnit();
    g_RunSetupSheet = [&](CDeviceSheet& sheet) {
        sheet.InitDialog();
        work(sheet);
        sheet.OnOK();
        return sheet.Result();
    };
    std::string report;
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        CDriverSetupApp app;
        app.m_LibraryFolder = libraryFolder;
        app.InitInstance();
        if (!prompts.Seen().empty()) report = prompts.Seen().back().text;
    }
    g_RunSetupSheet = nullptr;
    addp::SetNetworkSettingsForTest(std::nullopt);
    ReleaseUnits();
    unsetenv("LUMO_HOME");
    return report;
}

}  // namespace

std::string RunInstaller(const std::string& home, const std::vector<DevicePageEntry>& devices, int first,
                         const std::string& libraryFolder) {
    return RunInstallerWith(home, libraryFolder, [&](CDeviceSheet& sheet) {
        for (size_t d = 0; d < sheet.m_DevicePages.size(); ++d) {
            sheet.SetActivePage(static_cast<int>(d) + 1);
            if (d >= static_cast<size_t>(first) && d < devices.size())
                FillPage(*sheet.m_DevicePages[d], devices[d]);
        }
    });
}

std::string RemoveDriverWithInstaller(const std::string& home, const std::string& libraryFolder) {
    return RunInstallerWith(home, libraryFolder, [](CDeviceSheet& sheet) {
        sheet.SetActivePage(0);
        sheet.m_DriverPage->m_Remove->click();
    });
}

}  // namespace road
