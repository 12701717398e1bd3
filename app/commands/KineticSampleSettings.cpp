#include "KineticSampleSettings.h"

#include "DriverTable.h"
#include "KineticSampleDlg.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "plat/Prompt.h"

void KineticSampleSettings(CLumo32View& view, QWidget* parent, int (&kinetic)[kMaxConfiguredDevices]) {
    CKineticSampleDlg dialog(parent);
    bool first = true;
    for (int k = 0; k < view.ViewDeviceCount() && k < kViewDevices; ++k) {
        const int index = view.ViewDeviceIndex(k);
        const DriverTable* driver = view.ViewDriver(k);
        if (!driver) continue;
        if (first) dialog.m_Enable = kinetic[index];
        first = false;
        // The board library writes the series when it ends, where nobody can be asked: a typed name over a
        // file is asked about now, and No shows the settings again, for another name.
        int answer = plat::IDCANCEL;
        do answer = dialog.DoModal();
        while (answer == plat::IDOK && dialog.m_Enable &&
               !dialog.m_Chosen.MayReplaceNow(dialog.m_FileName, "Kinetic Sample Settings"));
        if (answer != plat::IDOK) continue;
        kinetic[index] = dialog.m_Enable ? 1 : 0;
        if (kinetic[index])
            driver->Call(&DriverTable::VRN_SetKineticMode, dialog.m_FileName.c_str(),
                         dialog.m_SampleLengthSeconds, dialog.m_PreTriggerMs);
        else
            driver->Call(&DriverTable::VRN_SetKineticMode, "", 0, 0);
    }
}
