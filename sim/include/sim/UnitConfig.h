#pragma once
// How the simulated units are described: one INI file, $LUMO_HOME/sim/units.ini, with a section [Unit0],
// [Unit1] ... per unit. With no file, one USB unit with a 2048-pixel detector is simulated.
#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sim {

enum class Interface {
    Usb,      // USB pipes through chanlink
    Network,  // USB-over-Ethernet module on a loopback TCP port
    Port,     // board plugged in at BaseAddress on the port bus
    Adapter,  // board behind an 8255 adapter card at AdapterBase on the port bus
    Nidaq,    // board behind a NI-DAQ digital I/O device
};

// Faults a unit can be told to show; each can also be switched at run time (Unit::SetFaults).
struct Faults {
    bool unplugged = false;         // every open, read and write fails
    bool shortReplies = false;      // replies arrive with half their bytes
    bool missingReplies = false;    // commands that reply send nothing
    uint32_t slowReplyMs = 0;       // replies become readable only this long after the command
    bool lostSync = false;          // frames carry no frame-start mark
    bool fifoOverflow = false;      // the FIFO takes no frame: every frame is dropped and counted
    bool flashProgramFail = false;  // byte programs and block writes do not take
    bool flashEraseFail = false;    // erases never finish (DQ5 time-out)
    bool corruptChecksum = false;   // the unit information block reads back with a wrong checksum
};

struct SpectrumSettings {
    bool noise = true;
    uint32_t seed = 1;
    // Bit-exact test pattern instead of the light model: pixel i = PatternBase + i * PatternStep.
    bool pattern = false;
    uint32_t patternBase = 1000;
    uint32_t patternStep = 7;
    double darkBase = 2000;          // counts at offset DAC word 32768
    double darkPerDacCount = 0.1;    // counts per offset DAC step
    double darkCurrent = 200;        // counts per second at 25 degC, doubling every 7 degC
    double readNoise = 6;            // counts rms
    // Shot noise: a photodiode array's wells hold some 6e7 electrons, about a thousand a count at 16 bits.
    double countsPerElectron = 0.001;
    double lampKelvin = 2850;
    double lampCountsPerSecond = 150000;  // at the peak of the lamp curve, low gain
    double calLineCountsPerSecond = 300000;
    double calLineFwhmNm = 2.5;
    std::vector<double> calLinesNm{1013.975, 1128.74, 1529.582};
    // The source's lines appear at nm + shift + slope x (nm - first line): how far the unit's true
    // wavelengths have moved from its calibration.
    double calLineShiftNm = 0;
    double calLineSlope = 0;
    uint32_t calWarmupMs = 0;        // the lines show only this long after the source was switched on
    double referenceFraction = 0.6;  // the reference channel sees this share of the lamp
    // An etalon in the beam: the lamp's light is modulated by 1 + depth x cos(2 pi v / period), v the
    // wavenumber (1e7 / nm) and the period in wavenumbers (0 = no etalon), as a plate's fringes repeat.
    double etalonPeriodWavenumbers = 0;
    double etalonDepth = 0.1;
    // The detector's response bends: counts above dark become s x (1 - k x s / full scale) (0 = linear).
    double responseNonlinearity = 0;
    // Pixels read one after another go on collecting light and dark current until read: pixel p integrates
    // p x this longer than the timer's time (0 = every pixel the timer's time). The family-2 boards' 3 us a
    // pixel, as the driver corrects for on them.
    double pixelLagSeconds = 0.000003;
    // Light the unit looks at whatever the lamp does (none unless described): a continuum (Planck curve at
    // SceneKelvin, counts per second at its peak) and emission lines, as a room's fluorescent lamp shows.
    double sceneCountsPerSecond = 0;
    double sceneKelvin = 4000;
    double sceneLineCountsPerSecond = 0;
    std::vector<double> sceneLinesNm;
    double highGain = 2.0;           // signal factor with control B bit 7 clear
    std::array<double, 4> wavelength{850.0, 0.42, 0.0,
                                     0.0};  // nm = c0 + c1 p + c2 p^2 + c3 p^3, p = 1..NumPix
};

// Thermistor and DAC model: the same constants the driver's setup holds for the unit, so the driver's
// conversions give back the modelled temperatures.
struct ThermalSettings {
    int tsVer = 3;
    double tsBeta = 0.5;
    double tsOffset = 60.0;
    double tsNumber = 1.0;
    int adBias = 0;
    int daBias = 0;
    double ambientC = 25.0;
    double boardAboveAmbientC = 6.0;
    double externalC = 22.0;
    double maxCoolingC = 60.0;  // below ambient
    double coolerTauS = 20.0;   // time constant of the detector temperature
    double vrefVolts = 2.5;
};

struct UnitConfig {
    Interface iface = Interface::Usb;
    std::string serialNo = "SIM1001";
    std::string epldRev = "QZ20050614 SIPDA";
    // True when the EPLD revision names the keyword, as the drivers tell unit variants apart.
    bool EpldNames(const char* keyword) const { return epldRev.find(keyword) != std::string::npos; }
    int newFifos = 1;
    int fifoSizeK = 64;
    int detectorType = 2;  // detector family 0..5
    int numPix = 2048;
    int numInputs = 1;
    bool interleaveOddEven = false;  // family 1: odd pixels first, as the driver's detector table says
    bool highSpeed = false;          // USB unit with the third pipe
    int xdetTyp = 0;                 // "CHILLUSB2" units send inverted pixels unless 1
    int fillerWords = 0;             // unmarked words before each frame on the register path
    double externalTriggerHz = 0;    // external trigger pulses per second, 0 = none
    bool burstCard = false;          // a port unit that also feeds the burst card
    uint16_t baseAddress = 0x300;
    uint16_t adapterBase = 0x240;
    int nidaqDevice = 1;
    int nidaqTypeCode = 256;
    uint16_t nidaqBase = 0x260;  // register-level cards (type codes 35, 7, 65)
    std::string address = "127.0.0.1";
    uint16_t port = 1234;
    // The network unit's discovery (ADDP) module: its UDP port (0 takes a free one) and password.
    uint16_t addpPort = 2362;
    std::string addpPassword = "dbps";
    bool sw1ActiveLow = false;  // lamp bit sense of the board
    // Timer periods; the description's defaults follow the family's board (see LoadSimConfig).
    double secPerCountLow = 0.0000005;
    double secPerCountHigh = 0.001024;
    SpectrumSettings spectrum;
    ThermalSettings thermal;
    Faults faults;
};

struct SimConfig {
    std::vector<UnitConfig> units;
    bool paddlePresent = false;
    int paddleUnit = 0;
    bool nidaqPresent = true;
};

// Path of the description file below the given home.
std::string UnitsFilePath(const std::string& home);
// Reads the description; a missing file gives the default single USB unit. Unknown keys are ignored and
// bad numbers keep the default.
SimConfig LoadSimConfig(const std::string& home);

// Reads a description from its text, as LoadSimConfig reads the file.
SimConfig ParseSimConfig(std::istream& in);

// The unit a fresh machine is installed with when no instrument is attached: a 2048-pixel silicon array
// calibrated to 200-1100 nm, looking at a fluorescent room light, with a tungsten lamp and an Hg-Ar internal
// source. Its description (the text of a units file) and the unit it describes.
const std::string& EmbeddedUnitDescription();
UnitConfig EmbeddedUnit();

// Frame words one frame of this unit occupies in the FIFO.
int FrameWords(const UnitConfig& unit);

}  // namespace sim
