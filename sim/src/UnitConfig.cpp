/*
 * Turns the text of units.ini into the settings of the simulated units. The text is split into
 * sections with lower-case keys, then each unit section is laid over a UnitConfig that already
 * holds defaults, so an absent or unreadable value leaves the default. Order matters while a unit
 * is read: the detector type fixes the board timing, explicit timing keys may then replace it, and
 * most limits are applied last. The built-in description goes through the same parser as a file.
 */
#include "sim/UnitConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/LineSources.h"

namespace sim {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Also removes the carriage return that getline leaves on CRLF lines; text of blanks only gives an
// empty string.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

using Section = std::map<std::string, std::string>;
using IniText = std::map<std::string, Section>;

// Entries before the first section header and lines without = are dropped. A section that appears
// twice is merged, since both headers reach the same map entry. A comment after a value is not cut
// off: NumPix=512 ; half keeps the whole rest of the line, which the numeric read then rejects.
IniText ParseIni(std::istream& in) {
    IniText ini;
    // Points into the map; std::map leaves its elements in place when others are added, so the
    // pointer stays valid.
    Section* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // A header without ] is ignored, and the keys below it still go to the section before.
            if (close == std::string::npos) continue;
            current = &ini[Lower(Trim(line.substr(1, close - 1)))];
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == std::string::npos) continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        // The first entry of a key wins, as in the profile files of the rest of the system.
        current->emplace(key, Trim(line.substr(eq + 1)));
    }
    return ini;
}

// Reads typed values from one section into variables that already hold their defaults. It keeps a
// reference, so the section must outlive it.
class Reader {
  public:
    explicit Reader(const Section& s) : s_(s) {}
    const std::string* Find(const char* key) const {
        auto it = s_.find(Lower(key));
        return it == s_.end() ? nullptr : &it->second;
    }
    void Text(const char* key, std::string& v) const {
        if (auto* t = Find(key)) v = *t;
    }
    template <typename T>
    void Int(const char* key, T& v) const {
        if (auto* t = Find(key)) {
            char* end = nullptr;
            // Base 0 also makes a leading zero select octal, so 010 reads as 8.
            long long x = std::strtoll(t->c_str(), &end, 0);  // 0x300 and 768 both read
            // Trailing text such as 12ms rejects the whole value, and v keeps what it had.
            if (end != t->c_str() && *end == '\0') v = static_cast<T>(x);
        }
    }
    // Goes through a number, so 0 is false and other integers such as 1 are true, while words such
    // as yes leave v unchanged.
    void Bool(const char* key, bool& v) const {
        int x = v ? 1 : 0;
        Int(key, x);
        v = x != 0;
    }
    void Real(const char* key, double& v) const {
        if (auto* t = Find(key)) {
            char* end = nullptr;
            double x = std::strtod(t->c_str(), &end);
            if (end != t->c_str() && *end == '\0') v = x;
        }
    }

  private:
    const Section& s_;
};

// An unknown name returns false and leaves out as it was, so ReadUnit, which does not look at the
// result, keeps the default interface.
bool ParseInterface(std::string text, Interface& out) {
    text = Lower(text);
    if (text == "usb")
        out = Interface::Usb;
    else if (text == "network")
        out = Interface::Network;
    else if (text == "port")
        out = Interface::Port;
    else if (text == "adapter")
        out = Interface::Adapter;
    else if (text == "nidaq")
        out = Interface::Nidaq;
    else
        return false;
    return true;
}

// Timer periods of the board the driver configures for the family: the family 2 and 4 boards count 10 us /
// 2.56 ms; the others keep 0.5 us / 1.024 ms. The family-2 boards' pixels lag 3 us each, as their driver
// corrects for; the other families are modelled without a lag.
void SetBoardTiming(UnitConfig& u) {
    const bool pdaBoard = u.detectorType == 2 || u.detectorType == 4;
    u.secPerCountLow = pdaBoard ? 0.00001 : UnitConfig{}.secPerCountLow;
    u.secPerCountHigh = pdaBoard ? 0.00256 : UnitConfig{}.secPerCountHigh;
    u.spectrum.pixelLagSeconds = u.detectorType == 2 ? SpectrumSettings{}.pixelLagSeconds : 0.0;
}

UnitConfig ReadUnit(const Section& section) {
    UnitConfig u;
    Reader r(section);
    if (auto* t = r.Find("Interface")) ParseInterface(*t, u.iface);
    r.Text("SerialNo", u.serialNo);
    r.Text("EPLDRev", u.epldRev);
    r.Int("NewFIFOs", u.newFifos);
    r.Int("FifoSizeK", u.fifoSizeK);
    r.Int("DetectorType", u.detectorType);
    r.Int("NumPix", u.numPix);
    r.Int("NumInputs", u.numInputs);
    r.Bool("InterleaveOddEven", u.interleaveOddEven);
    r.Bool("HighSpeed", u.highSpeed);
    r.Int("XdetTyp", u.xdetTyp);
    r.Int("FillerWords", u.fillerWords);
    r.Real("ExternalTriggerHz", u.externalTriggerHz);
    r.Bool("BurstCard", u.burstCard);
    r.Int("BaseAddress", u.baseAddress);
    r.Int("AdapterBase", u.adapterBase);
    r.Int("NidaqDevice", u.nidaqDevice);
    r.Int("NidaqTypeCode", u.nidaqTypeCode);
    r.Int("NidaqBase", u.nidaqBase);
    r.Text("Address", u.address);
    r.Int("Port", u.port);
    r.Int("AddpPort", u.addpPort);
    r.Text("AddpPassword", u.addpPassword);
    r.Bool("Sw1ActvLo", u.sw1ActiveLow);
    // The type is limited before SetBoardTiming chooses by it: 9 becomes 5 and -1 becomes 0.
    u.detectorType = std::clamp(u.detectorType, 0, 5);
    // This overwrites both timer periods and the pixel lag, so it must run before the keys that
    // can set them are read.
    SetBoardTiming(u);
    // Kept for the checks near the end, so that a bad period returns to the value for this board
    // and not to the struct's default.
    const double boardLow = u.secPerCountLow, boardHigh = u.secPerCountHigh;
    r.Real("SecPerCountLow", u.secPerCountLow);
    r.Real("SecPerCountHigh", u.secPerCountHigh);

    SpectrumSettings& s = u.spectrum;
    r.Bool("Noise", s.noise);
    r.Int("Seed", s.seed);
    r.Bool("Pattern", s.pattern);
    r.Int("PatternBase", s.patternBase);
    r.Int("PatternStep", s.patternStep);
    r.Real("DarkBase", s.darkBase);
    r.Real("DarkPerDacCount", s.darkPerDacCount);
    r.Real("DarkCurrent", s.darkCurrent);
    r.Real("ReadNoise", s.readNoise);
    r.Real("CountsPerElectron", s.countsPerElectron);
    r.Real("LampKelvin", s.lampKelvin);
    r.Real("LampCountsPerSecond", s.lampCountsPerSecond);
    r.Real("CalLineCountsPerSecond", s.calLineCountsPerSecond);
    r.Real("CalLineFwhmNm", s.calLineFwhmNm);
    r.Real("CalLineShiftNm", s.calLineShiftNm);
    r.Real("CalLineSlope", s.calLineSlope);
    r.Int("CalWarmupMs", s.calWarmupMs);
    r.Real("ReferenceFraction", s.referenceFraction);
    r.Real("EtalonPeriodWavenumbers", s.etalonPeriodWavenumbers);
    r.Real("EtalonDepth", s.etalonDepth);
    r.Real("ResponseNonlinearity", s.responseNonlinearity);
    r.Real("PixelLagSeconds", s.pixelLagSeconds);
    r.Real("HighGain", s.highGain);
    r.Real("SceneCountsPerSecond", s.sceneCountsPerSecond);
    r.Real("SceneKelvin", s.sceneKelvin);
    r.Real("SceneLineCountsPerSecond", s.sceneLineCountsPerSecond);
    // Once the key exists the whole list is replaced. Items that are not plain numbers are
    // dropped, so 404.656,x,435.833 gives two lines, and an empty value gives an empty list.
    auto readLines = [&](const char* key, std::vector<double>& out) {
        auto* t = r.Find(key);
        if (!t) return;
        std::vector<double> lines;
        std::stringstream ss(*t);
        std::string item;
        while (std::getline(ss, item, ',')) {
            char* end = nullptr;
            std::string v = Trim(item);
            double x = std::strtod(v.c_str(), &end);
            if (end != v.c_str() && *end == '\0') lines.push_back(x);
        }
        out = lines;
    };
    // A named source gives its line table; a list of its own given beside it wins.
    if (auto* source = r.Find("CalSource")) {
        // An unknown source name leaves the default lines in place.
        if (const std::vector<double>* lines = SourceLinesByName(*source)) s.calLinesNm = *lines;
    }
    readLines("CalLinesNm", s.calLinesNm);
    readLines("SceneLinesNm", s.sceneLinesNm);
    const char* coeff[] = {"WavelengthC0", "WavelengthC1", "WavelengthC2", "WavelengthC3"};
    // These are the terms of the polynomial in the pixel number that SpectrumModel::Wavelength
    // evaluates: 200 and 0.44, with the other two at 0, put pixel 1000 at 640 nm.
    for (int i = 0; i < 4; ++i) r.Real(coeff[i], s.wavelength[i]);

    ThermalSettings& th = u.thermal;
    r.Int("TsVer", th.tsVer);
    r.Real("tsBeta", th.tsBeta);
    r.Real("tsOffset", th.tsOffset);
    r.Real("tsNumber", th.tsNumber);
    r.Int("ADbias", th.adBias);
    r.Int("DAbias", th.daBias);
    r.Real("AmbientC", th.ambientC);
    r.Real("ExternalC", th.externalC);
    r.Real("CoolerTauS", th.coolerTauS);

    Faults& f = u.faults;
    r.Bool("Unplugged", f.unplugged);
    r.Bool("ShortReplies", f.shortReplies);
    r.Bool("MissingReplies", f.missingReplies);
    r.Int("SlowReplyMs", f.slowReplyMs);
    r.Bool("LostSync", f.lostSync);
    r.Bool("FifoOverflow", f.fifoOverflow);
    r.Bool("FlashProgramFail", f.flashProgramFail);
    r.Bool("FlashEraseFail", f.flashEraseFail);
    r.Bool("CorruptChecksum", f.corruptChecksum);

    // Counts and sizes that index arrays are kept in range here, once.
    u.numPix = std::clamp(u.numPix, 4, 16383);
    u.fifoSizeK = std::clamp(u.fifoSizeK, 1, 1024);
    u.fillerWords = std::clamp(u.fillerWords, 0, 4096);
    // Physical settings that would give no curve at all fall back to the defaults.
    const SpectrumSettings defaults;
    // The negated form also catches NaN, which strtod accepts as text: NaN > 0 is false, so the
    // default is taken, where a test for <= 0 would let it through.
    if (!(s.countsPerElectron > 0)) s.countsPerElectron = defaults.countsPerElectron;
    // SpectrumModel divides by these temperatures to find the peak of its curves, so 0 must not
    // get through; 450 or 12000 also returns to the default.
    if (!(s.lampKelvin >= 500 && s.lampKelvin <= 10000)) s.lampKelvin = defaults.lampKelvin;
    if (!(s.sceneKelvin >= 500 && s.sceneKelvin <= 10000)) s.sceneKelvin = defaults.sceneKelvin;
    // A negative or NaN scene rate becomes 0, and with both rates at 0 ShapeScene leaves the scene
    // dark.
    if (!(s.sceneCountsPerSecond >= 0)) s.sceneCountsPerSecond = 0;
    if (!(s.sceneLineCountsPerSecond >= 0)) s.sceneLineCountsPerSecond = 0;
    if (!(s.calLineFwhmNm > 0)) s.calLineFwhmNm = defaults.calLineFwhmNm;
    if (!(s.readNoise >= 0)) s.readNoise = defaults.readNoise;
    if (!(u.secPerCountLow > 0)) u.secPerCountLow = boardLow;
    if (!(u.secPerCountHigh > 0)) u.secPerCountHigh = boardHigh;
    // A rate above 1e6 is not cut to the limit: 2e6 becomes 0, as do negative values and NaN.
    if (!(u.externalTriggerHz > 0) || u.externalTriggerHz > 1e6) u.externalTriggerHz = 0;
    if (th.coolerTauS <= 0) th.coolerTauS = 1;
    return u;
}

}  // namespace

std::string UnitsFilePath(const std::string& home) {
    return home + "/sim/units.ini";
}

SimConfig LoadSimConfig(const std::string& home) {
    std::ifstream in(UnitsFilePath(home));
    // Only a file that cannot be opened gives the default unit; one that opens but has no unit0
    // section gives an empty list.
    if (!in) {
        SimConfig config;
        UnitConfig unit;
        // ReadUnit does this step for units from a file; here it matches the periods and the lag
        // to the default detector type.
        SetBoardTiming(unit);
        config.units.push_back(unit);
        return config;
    }
    return ParseSimConfig(in);
}

SimConfig ParseSimConfig(std::istream& in) {
    SimConfig config;
    IniText ini = ParseIni(in);
    // Units must be numbered from 0 without gaps: with unit0 and unit2, only unit0 is read.
    // Numbers above 63 are not looked at.
    for (int i = 0; i < 64; ++i) {
        auto it = ini.find("unit" + std::to_string(i));
        if (it == ini.end()) break;
        config.units.push_back(ReadUnit(it->second));
    }
    // An absent section or key leaves the value that SimConfig starts with.
    if (auto it = ini.find("paddle"); it != ini.end()) {
        Reader r(it->second);
        r.Bool("Present", config.paddlePresent);
        r.Int("Unit", config.paddleUnit);
    }
    if (auto it = ini.find("nidaq"); it != ini.end()) Reader(it->second).Bool("Present", config.nidaqPresent);
    return config;
}

int FrameWords(const UnitConfig& unit) {
    // Family 0 boards send a second start word ahead of the pixels.
    return unit.detectorType == 0 ? unit.numPix + 1 : unit.numPix;
}

// Keys not given here take the defaults of UnitConfig. The text is a function-local static, so the
// returned reference stays valid.
const std::string& EmbeddedUnitDescription() {
    // Hg lines and the europium and terbium phosphor lines of a fluorescent tube; an Hg-Ar pencil lamp's
    // lines as the internal source, spaced so that the unit resolves every one. Its serial has the form the
    // program titles a silicon-array unit with, as a real unit's has.
    static const std::string text =
        "[Unit0]\r\n"
        "Interface=usb\r\n"
        "SerialNo=SNKT1001\r\n"
        "WavelengthC0=200\r\n"
        "WavelengthC1=0.44\r\n"
        "SceneCountsPerSecond=40000\r\n"
        "SceneKelvin=4000\r\n"
        "SceneLineCountsPerSecond=100000\r\n"
        "SceneLinesNm=404.656,435.833,487.7,542.4,546.074,587.6,611.6,631.1,707.0,763.5\r\n"
        "CalLinesNm=706.722,710.748,727.294,738.398\r\n";
    return text;
}

// Each call parses the text again and returns a separate copy, so a caller can change its unit
// without touching another's.
UnitConfig EmbeddedUnit() {
    std::istringstream in(EmbeddedUnitDescription());
    SimConfig config = ParseSimConfig(in);
    // front() on an empty vector is undefined, so a list without units is tested for first.
    return config.units.empty() ? UnitConfig{} : config.units.front();
}

}  // namespace sim
