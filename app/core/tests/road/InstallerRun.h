#pragma once
// The installer run in this process on a data root, its sheet worked the way a user works it: each device
// page visited in turn, its interface picked from the list, its fields typed, and for a USB-over-Ethernet
// unit the Ethernet dialog opened from the page, the unit's module picked from the search and its address
// typed. The search looks only on loopback: no packet leaves the machine.
#include <string>
#include <vector>

namespace road {

struct DevicePageEntry {
    std::string interfaceName;  // the entry of the page's interface list
    std::string boardAddress;   // typed when the field is open ("" leaves it)
    std::string serialNo;       // typed when the field is open
    // Over Ethernet: the address typed in the Ethernet dialog after picking the module that lists `serialNo`.
    std::string typedAddress;
};

// Runs the installer on `home` and gives the text of the message it ends with; a step the user could not take
// fails the test. The pages from `first` on get `devices[first...]`, the others are only visited.
// `libraryFolder` holds the suite's driver libraries.
std::string RunInstaller(const std::string& home, const std::vector<DevicePageEntry>& devices, int first,
                         const std::string& libraryFolder);

}  // namespace road
