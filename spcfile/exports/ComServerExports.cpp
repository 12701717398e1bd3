// The in-process server's exports, bound by name by the object model, and the library's ordinal table.
#include "ServerModule.h"
#include "plat/DllEntry.h"
#include "plat/Module.h"

using namespace plat;

// Passes the request on unchanged, and the server module's result goes back as it is. The exported
// name must stay exactly as spelled, because lookup is by name.
PLAT_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return datrix::ServerGetClassObject(clsid, iid, object);
}

// Under COM's rules S_OK lets the host unload the library and S_FALSE keeps it loaded, so the
// module's answer must pass through untouched.
PLAT_EXPORT HRESULT DllCanUnloadNow() {
    return datrix::ServerCanUnloadNow();
}

PLAT_EXPORT HRESULT DllRegisterServer() {
    // Looks the path up from the address of a function inside this library. That yields the
    // library's own file; asking for the process's main module would name the host program and
    // register the wrong path.
    const std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    // An empty path means the lookup failed. Stopping here keeps a registration without a usable
    // file from being written.
    if (path.empty()) return SELFREG_E_CLASS;
    return datrix::ServerRegister(path);
}

// Unlike registration, removal takes no path, so it does not depend on the module lookup.
PLAT_EXPORT HRESULT DllUnregisterServer() {
    return datrix::ServerUnregister();
}

// Returns a pointer without a length, so a reader has to walk the table until the entry with
// ordinal 0 and a null name. New rows go above that entry.
PLAT_EXPORT const OrdinalEntry* PlatOrdinalTable() {
    // Static storage keeps the pointer valid after the call, and the caller must not free it.
    // Numbers run 1 to 4 for the COM entry points and 101 to 195 without gaps for the DATRIX
    // functions. Anything that finds a function by number relies on its pairing, so add new ones
    // from 196 up and do not renumber to tidy the groups: GetXCustomLabel is 188 although its
    // setter is 149. The names are plain strings, so the compiler will not notice a renamed
    // function.
    static const OrdinalEntry table[] = {
        {1, "DllCanUnloadNow"},
        {2, "DllGetClassObject"},
        {3, "DllRegisterServer"},
        {4, "DllUnregisterServer"},
        {101, "DATRIX_Create"},
        {102, "DATRIX_Destroy"},
        {103, "DATRIX_GetComment"},
        {104, "DATRIX_SetComment"},
        {105, "DATRIX_GetDate"},
        {106, "DATRIX_SetDate"},
        {107, "DATRIX_GetTechniqueLabel"},
        {108, "DATRIX_GetTechniqueType"},
        {109, "DATRIX_SetTechniqueType"},
        {110, "DATRIX_GetFileType"},
        {111, "DATRIX_GetFirstPoint"},
        {112, "DATRIX_SetFirstPoint"},
        {113, "DATRIX_GetLastPoint"},
        {114, "DATRIX_SetLastPoint"},
        {115, "DATRIX_GetLogBinary"},
        {116, "DATRIX_SetLogBinary"},
        {117, "DATRIX_GetLogBinarySize"},
        {118, "DATRIX_GetLogDisk"},
        {119, "DATRIX_SetLogDisk"},
        {120, "DATRIX_GetLogDiskSize"},
        {121, "DATRIX_GetLogText"},
        {122, "DATRIX_GetLogTextSize"},
        {123, "DATRIX_GetMethod"},
        {124, "DATRIX_SetMethod"},
        {125, "DATRIX_GetModificationBitmask"},
        {126, "DATRIX_SetModificationBitmask"},
        {127, "DATRIX_GetNumPoints"},
        {128, "DATRIX_GetNumScans"},
        {129, "DATRIX_SetNumScans"},
        {130, "DATRIX_GetNumSubfiles"},
        {131, "DATRIX_GetPeakPoint"},
        {132, "DATRIX_SetPeakPoint"},
        {133, "DATRIX_GetResolution"},
        {134, "DATRIX_SetResolution"},
        {135, "DATRIX_GetSource"},
        {136, "DATRIX_SetSource"},
        {137, "DATRIX_GetSpare"},
        {138, "DATRIX_SetSpare"},
        {139, "DATRIX_GetSubFileIndex"},
        {140, "DATRIX_SetSubFileIndex"},
        {141, "DATRIX_GetWIncrement"},
        {142, "DATRIX_SetWIncrement"},
        {143, "DATRIX_GetWLabel"},
        {144, "DATRIX_GetWNumPlanes"},
        {145, "DATRIX_SetWNumPlanes"},
        {146, "DATRIX_GetWPlaneValue"},
        {147, "DATRIX_GetWType"},
        {148, "DATRIX_SetWType"},
        {149, "DATRIX_SetXCustomLabel"},
        {150, "DATRIX_GetXLabel"},
        {151, "DATRIX_GetXPoints"},
        {152, "DATRIX_GetXType"},
        {153, "DATRIX_SetXType"},
        {154, "DATRIX_SetYCustomLabel"},
        {155, "DATRIX_GetYLabel"},
        {156, "DATRIX_GetYPoints"},
        {157, "DATRIX_GetYPrecision"},
        {158, "DATRIX_GetYType"},
        {159, "DATRIX_SetYType"},
        {160, "DATRIX_SetZCustomLabel"},
        {161, "DATRIX_GetZEnd"},
        {162, "DATRIX_SetZEnd"},
        {163, "DATRIX_GetZIncrement"},
        {164, "DATRIX_SetZIncrement"},
        {165, "DATRIX_GetZIncrementType"},
        {166, "DATRIX_SetZIncrementType"},
        {167, "DATRIX_GetZIncrementTypeDefault"},
        {168, "DATRIX_SetZIncrementTypeDefault"},
        {169, "DATRIX_GetZLabel"},
        {170, "DATRIX_GetZStart"},
        {171, "DATRIX_SetZStart"},
        {172, "DATRIX_GetZType"},
        {173, "DATRIX_SetZType"},
        {174, "DATRIX_AddPoints"},
        {175, "DATRIX_AddSubFile"},
        {176, "DATRIX_AppendLogKey"},
        {177, "DATRIX_AppendLogLine"},
        {178, "DATRIX_CreateSpc"},
        {179, "DATRIX_DetermineTechnique"},
        {180, "DATRIX_GetLogKey"},
        {181, "DATRIX_GetLogLine"},
        {182, "DATRIX_OpenFile"},
        {183, "DATRIX_SaveFile"},
        {184, "DATRIX_GetTechniqueTypeString"},
        {185, "DATRIX_GetXTypeString"},
        {186, "DATRIX_GetYTypeString"},
        {187, "DATRIX_SetWPlaneValue"},
        {188, "DATRIX_GetXCustomLabel"},
        {189, "DATRIX_GetYCustomLabel"},
        {190, "DATRIX_GetZCustomLabel"},
        {191, "DATRIX_GetWarningCount"},
        {192, "DATRIX_GetWarningCode"},
        {193, "DATRIX_GetWarningString"},
        {194, "DATRIX_GetYMinMax"},
        {195, "DATRIX_SetIntegrityKey"},
        {0, nullptr},
    };
    return table;
}
