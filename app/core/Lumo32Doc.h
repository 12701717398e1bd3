#pragma once
// The one document of Lumo32: an open configuration of up to 16 devices and up to 32 view definitions.
#include <string>

#include "ui/Document.h"

class CLumo32Doc : public ui::CDocument {
  public:
    // The framework's open (the file must open), the configuration's counts, then the load.
    bool OnOpenDocument(const std::string& pathName) override;
    // Reads the configuration into the document: 0 done, -1 configuration unusable, -2 driver binding
    // failed, -3 memory or setup failure.
    int LoadConfiguration();

    std::string m_ConfigurationPath;
    int m_nSources = 1;
    int m_nViews = 1;
};
