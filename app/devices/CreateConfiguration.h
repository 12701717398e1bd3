#pragma once
// "Create Configuration": a configuration file written from the device configuration sheet's pages, one
// source per device that gets a view, each view of its own or shared by the devices that asked to share it.
#include <optional>
#include <string>
#include <vector>

struct DeviceRegistry;

// What one page of the sheet reports; `device` is the registry device of the page.
struct DevicePageChoice {
    int device = 0;
    std::string setupFile;
    float wavelenBegin = 200.0f;
    float wavelenEnd = 2200.0f;
    int dedicated = 0;    // a view of its own
    int superimpose = 0;  // member of the shared view of GrCode 3
    int combine = 0;      // member of the shared view of GrCode 2
};

// Writes the sources and views as the configuration file `path`, each source at its device's registered
// address; a file that was there is replaced whole. Nothing when it was written, else why it could not be.
std::optional<std::string> WriteCreatedConfiguration(const std::string& path, const DeviceRegistry& registry,
                                                     const std::vector<DevicePageChoice>& pages);
