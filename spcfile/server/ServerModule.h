#pragma once
// The in-process server around CTDatrix: its class factory, unload check and registration.
#include <string>

#include "plat/Com.h"

namespace datrix {

plat::HRESULT ServerGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object);
plat::HRESULT ServerCanUnloadNow();
// Writes the class, its ProgIDs and the type library's keys below HKEY_CLASSES_ROOT for the module at
// modulePath; SELFREG_E_CLASS when the registry refuses.
plat::HRESULT ServerRegister(const std::string& modulePath);
// Removes what ServerRegister wrote; keys already gone are no error.
plat::HRESULT ServerUnregister();

}  // namespace datrix
