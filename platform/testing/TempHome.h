#pragma once
// A fresh, empty $LUMO_HOME for one test; the previous value is restored and the folder removed afterwards.
#include <string>

namespace plat::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative path.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Where the test keeps a picture of a window for a reader: the folder LUMO_TEST_PICTURES names, else this
    // home, which goes with the test; never the working folder.
    std::string Picture(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A test process that died (a sanitizer's abort, a killed run) left its homes behind: removes those of
// processes that no longer exist. The first TempHome of a process runs it.
void RemoveHomesOfEndedTests();

// Writes a file (creating its folders), for fixtures made by code.
void WriteTextFile(const std::string& path, const std::string& contents);
std::string ReadTextFile(const std::string& path);

}  // namespace plat::testing
