#pragma once
// The installer's only window: the modal sheet "Setup Devices" with the common driver page and one page per
// device number 0 to 15. The pages validate nothing; they enable only the fields that mean something for the
// chosen interface.
#include <functional>
#include <string>
#include <vector>

#include "UsbIdentity.h"
#include "install/DeviceInstall.h"
#include "ui/PropertySheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CDriverPage : public ui::CPropertyPage {
    Q_OBJECT
  public:
    explicit CDriverPage(int osCode);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnSetActive() override;
    void OnBrowse();

    int m_TimerResolution = 0;
    int m_Realtime = 0;
    unsigned m_PoolSize = install::kDefaultPoolBytes;
    // Where the driver file really is, as the page shows it; the registry's own form of it as it was read.
    std::string m_DriverPath;
    std::string m_StoredDriverPath;
    int m_Pause = 0;
    int m_Action = 0;
    int m_UsbSupport = 1;

    QCheckBox* m_TimerCheck;
    QCheckBox* m_RealtimeCheck;
    QLineEdit* m_PoolEdit;
    QLineEdit* m_PathEdit;
    QCheckBox* m_PauseCheck;
    QRadioButton* m_Install;
    QRadioButton* m_Remove;
    QRadioButton* m_BothVendors;
    QRadioButton* m_NewVendorOnly;
    QPushButton* m_Browse;

  private:
    int osCode_;
};

class CDevicePage : public ui::CPropertyPage {
    Q_OBJECT
  public:
    CDevicePage(int deviceNumber, int osCode, const UsbSerialNumbers* serials);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnSetActive() override;
    // Devices are configured without gaps: a page whose predecessor is unset or unconnected is disabled.
    void ApplyChainRule();
    void ApplyFieldRule();
    void OnInterfaceSelected();
    // The list offers the page's own serial, then the attached units' serials.
    void RebuildSerialList();
    void OnUsbOverEthernet();

    std::string m_DioBase = "210";
    int m_PciAuto = 1;
    int m_BusNumber = 0;
    int m_InterfaceType = install::kInterfaceUnset;
    std::string m_BoardAddress = "310";
    unsigned m_ScanSize = 4096;
    int m_SlotNumber = 0;
    std::string m_SerialNo;
    const int m_DeviceNumber;
    CDevicePage* m_Previous = nullptr;

    QLineEdit* m_DioEdit;
    QCheckBox* m_AutoCheck;
    QLineEdit* m_BusEdit;
    QComboBox* m_InterfaceList;
    QLineEdit* m_BoardEdit;
    QLineEdit* m_ScanEdit;
    QLineEdit* m_SlotEdit;
    QComboBox* m_SerialList;
    QPushButton* m_UsbOverEthernet;

  private:
    int osCode_;
    const UsbSerialNumbers* serials_;
};

class CDeviceSheet : public ui::CPropertySheet {
    Q_OBJECT
  public:
    CDeviceSheet(const std::string& caption, int osCode, const UsbSerialNumbers* serials);
    bool OnInitDialog() override;

    void LoadPages(const install::Configuration& config);
    // The pages that were never shown keep what was loaded into them.
    void SavePages(install::Configuration& config) const;

    CDriverPage* m_DriverPage;
    std::vector<CDevicePage*> m_DevicePages;
};

// Runs the sheet and the USB-over-Ethernet dialog modally; tests replace them to drive the pages without a
// modal loop.
extern std::function<int(CDeviceSheet&)> g_RunSetupSheet;
extern std::function<int(int deviceNumber)> g_RunUsbOverEthernet;
