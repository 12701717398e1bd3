#pragma once
// The installer run in this process on a data root, its sheet worked the way a user works it: each device
// page visited in turn, its interface picked from the list, its fields typed, and for a USB-over-Ethernet
// unit the Ethernet dialog opened from the page and the unit's module picked from the search, which fills in
// its address. The search runs as the installer runs it, on the interfaces' addresses: the caller keeps it on
// the machine with a network namespace. Only a network unit that lives on loopback (where no namespace can be
// made) is searched for on loopback.
#include <cstdint>
#include <string>
#include <vector>

namespace road {

struct DevicePageEntry {
    std::string interfaceName;  // the entry of the page's interface list
    std::string boardAddress;   // typed when the field is open ("" leaves it)
    std::string serialNo;       // typed when the field is open
    // Over Ethernet: the module that lists `serialNo` picked in the Ethernet dialog, whose address is
    // `networkAddress`.
    bool overEthernet = false;
    std::string networkAddress;
};

// A TCP port free on `address` now, for a network unit to listen on.
uint16_t FreePort(const std::string& address);
// The suite's driver libraries, beside the program's folder.
std::string LibraryFolder();

// Runs the installer on `home` and gives the text of the message it ends with; a step the user could not take
// fails the test. The pages from `first` on get `devices[first...]`, the others are only visited.
// `libraryFolder` holds the suite's driver libraries.
std::string RunInstaller(const std::string& home, const std::vector<DevicePageEntry>& devices, int first,
                         const std::string& libraryFolder);

// Runs the installer on `home` with "Remove Driver" chosen on its driver page and closed with OK; gives the
// text of the last message it showed ("" when it showed none).
std::string RemoveDriverWithInstaller(const std::string& home, const std::string& libraryFolder);

}  // namespace road
