#pragma once
// vrnsetup's application object: the whole job runs in start-up. It programs the attached USB units'
// identities, shows the device setup sheet filled from the registry, and on OK installs or removes the board
// service and the devices. The program then ends.
#include <string>
#include <vector>

#include "UsbIdentity.h"
#include "plat/Module.h"

class CDriverSetupApp {
  public:
    // Always false: there is nothing to run after start-up.
    bool InitInstance();

    std::vector<std::string> m_Arguments;
    int m_OsCode = 0;
    UsbSerialNumbers m_UsbSerialNumbers;
    // Where Device 0's folder gets the driver libraries it lacks: the module loader's own folder.
    std::string m_LibraryFolder = plat::LibraryFolder();
};
