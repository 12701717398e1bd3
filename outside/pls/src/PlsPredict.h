#pragma once
// The prediction component's two automation classes: their ProgIDs, class ids and dispatch ids.
#include "plat/Automation.h"

namespace pls {

inline constexpr const char* kPredictProgId = "RIDavuzar.PLSPredict";
inline constexpr const char* kAutomationProgId = "RIDavuzar.RIDavuzarAutomation";
inline constexpr plat::CLSID CLSID_PLSPredict{
    0x6C3A0E11, 0x52B4, 0x4E0D, {0x9A, 0x61, 0x2F, 0x47, 0x8B, 0x11, 0xC0, 0x01}};
inline constexpr plat::CLSID CLSID_RIDavuzarAutomation{
    0x6C3A0E11, 0x52B4, 0x4E0D, {0x9A, 0x61, 0x2F, 0x47, 0x8B, 0x11, 0xC0, 0x02}};

enum : plat::DISPID {
    // PLSPredict: method (VARIANT SPC image, BSTR VEV path, IDispatch** recordset, BSTR* report).
    kPredict = 0x60030011,
    // RIDavuzarAutomation: the caller's mode word (16-bit), kept and answered back.
    kAutomationMode = 0x68030000,
};

}  // namespace pls
