#include "Lumo32Doc.h"

#include "ConfigurationCheck.h"
#include "IniReaders.h"

bool CLumo32Doc::OnOpenDocument(const std::string& pathName) {
    if (!ui::CDocument::OnOpenDocument(pathName)) return false;
    m_ConfigurationPath = pathName;
    if (!CheckConfigurationCounts(pathName)) return false;
    return LoadConfiguration() == 0;
}

int CLumo32Doc::LoadConfiguration() {
    int found = 0;
    m_nSources = ReadConfigInt(found, m_ConfigurationPath, "LUMO32", "nSources", 1);
    m_nViews = ReadConfigInt(found, m_ConfigurationPath, "LUMO32", "nViews", 1);
    // The device records, each device's driver binding and its setup file are loaded here by the
    // configuration document's device code; until that is in, a configuration opens with its counts only.
    return 0;
}
