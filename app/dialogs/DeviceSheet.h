#pragma once
// The device configuration sheets, one tab per installed device: CDeviceSheet lets the user pick each
// device's setup file, wavelength range and graph sharing for "Create Configuration"; CHwParamsSheet shows
// each installed device's interface and, for devices of the open configuration, its unit parameters.
#include <functional>
#include <string>
#include <vector>

#include "ui/PropertySheet.h"

class CLumo32Doc;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What a setup file (and its wavelength companion file) tells about its unit.
struct SetupFileSummary {
    std::string SerialNo;
    std::string EPLDRev;
    int FifoSizeK = 8;
    int DetectorType = 1;
    int NumPix = 512;
    int LinearizeLive = 1;
    float Xincr = 0.1f;
    float Xstart = 200.0f;
    float Xstop = 2200.0f;
    int NumPtsUsed = 512;
};

// Reads the [ReadOnly] and [Setup] keys; with LinearizeLive 0 the axis ends come from the ".wc" file beside
// it, when that holds the NumPtsUsed values (at most 4096); otherwise Xstart and Xstop stay.
void ReadSetupFileSummary(const std::string& setupFile, SetupFileSummary& summary);
// Only the axis: LinearizeLive, Xstart, Xstop, NumPtsUsed and the ".wc" ends.
void ReadSetupAxis(const std::string& setupFile, SetupFileSummary& summary);

// "Interface: ..." and "Spectrograph Unit Base Address: ..." of a registered board type.
std::string InterfaceText(unsigned boardType);
std::string AddressText(unsigned boardType, unsigned unitAddress, unsigned dioAddress);

class CDevicePage : public ui::CPropertyPage {
    Q_OBJECT
  public:
    CDevicePage();

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnSetActive() override;
    void OnInitDialog();
    void OnBrowse();
    void OnFullRange();
    void OnSetupKillFocus();
    // Reads the setup file named in the member and fills the statics.
    void ShowDeviceTexts();

    std::string m_SetupFile;
    float m_WavelenBegin = 200.0f;
    float m_WavelenEnd = 2200.0f;
    int m_FullRange = 1;
    int m_Dedicated = 1;
    int m_Combine = 0;
    int m_Superimpose = 0;
    int m_DeviceIndex = 0;
    int m_InstalledDevices = 1;
    SetupFileSummary m_Setup;

    QLineEdit* m_SetupEdit;
    QLineEdit* m_BeginEdit;
    QLineEdit* m_EndEdit;
    QLabel* m_Serial;
    QLabel* m_Interface;
    QLabel* m_Buffer;
    QLabel* m_Epld;
    QLabel* m_Detector;
    QLabel* m_Address;
    QCheckBox* m_FullRangeCheck;
    QCheckBox* m_DedicatedCheck;
    QCheckBox* m_CombineCheck;
    QCheckBox* m_SuperimposeCheck;
    QPushButton* m_Browse;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool initialised_ = false;
};

class CDeviceSheet : public ui::CPropertySheet {
    Q_OBJECT
  public:
    // Each page starts on the setup file the open configuration `inUse` loads for its device, so the pages
    // tell the units apart before a file is picked.
    explicit CDeviceSheet(const std::string& caption, const CLumo32Doc* inUse = nullptr);
    bool OnInitDialog() override;

    // One page per installed device, owned by the sheet's window.
    std::vector<CDevicePage*> m_Pages;
    int m_InstalledDevices = 0;
};

class CHwParamsPage : public ui::CPropertyPage {
    Q_OBJECT
  public:
    CHwParamsPage();
    void OnInitDialog(const CLumo32Doc* document);

    int m_DeviceIndex = 0;
    std::string m_Work;
    int m_FifoSizeK = 0;
    int m_DetectorClass = 0;
    int m_PixelCount = 0;

    QLabel* m_Serial;
    QLabel* m_Interface;
    QLabel* m_Buffer;
    QLabel* m_Epld;
    QLabel* m_Detector;
    QLabel* m_Address;
};

class CHwParamsSheet : public ui::CPropertySheet {
    Q_OBJECT
  public:
    CHwParamsSheet(const CLumo32Doc* document, const std::string& caption);
    bool OnInitDialog() override;

    std::vector<CHwParamsPage*> m_Pages;
    int m_InstalledDevices = 0;
    const CLumo32Doc* m_pDocument;
};

// Runs a sheet modally, or through the program's runDeviceSheet seam (tests drive the pages without a modal
// loop).
int RunDeviceSheet(ui::CPropertySheet& sheet);
