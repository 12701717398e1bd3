#include "KineticSampleSettings.h"

#include "DriverTable.h"
#include "KineticSampleDlg.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace {

// A name typed over an existing file is asked about when the settings are taken: the board library writes the
// series when it ends, where nobody can be asked. A name chosen with Browse was asked about in its file
// dialog.
bool MayReplace(const CKineticSampleDlg& dialog) {
    if (!dialog.m_Enable || dialog.m_FileName.empty() || dialog.m_FileName == dialog.m_Chosen) return true;
    const std::string path = plat::ResolvePath(dialog.m_FileName);
    return !plat::FileExists(path) || plat::AskToReplace(path, "Kinetic Sample Settings");
}

}  // namespace

void KineticSampleSettings(CLumo32View& view, QWidget* parent, int (&kinetic)[kMaxConfiguredDevices]) {
    CKineticSampleDlg dialog(parent);
    bool first = true;
    for (int k = 0; k < view.ViewDeviceCount() && k < kViewDevices; ++k) {
        const int index = view.ViewDeviceIndex(k);
        const DriverTable* driver = view.ViewDriver(k);
        if (!driver) continue;
        if (first) dialog.m_Enable = kinetic[index];
        first = false;
        // No to replacing the file shows the settings again, for another name.
        int answer = plat::IDCANCEL;
        do answer = dialog.DoModal();
        while (answer == plat::IDOK && !MayReplace(dialog));
        if (answer != plat::IDOK) continue;
        kinetic[index] = dialog.m_Enable ? 1 : 0;
        if (kinetic[index])
            driver->Call(&DriverTable::VRN_SetKineticMode, dialog.m_FileName.c_str(),
                         dialog.m_SampleLengthSeconds, dialog.m_PreTriggerMs);
        else
            driver->Call(&DriverTable::VRN_SetKineticMode, "", 0, 0);
    }
}
