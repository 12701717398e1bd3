// The persistence fuzz targets run as ordinary tests: seeds of setup text, companion files and a unit
// information block, and a mutation that splices in the keys and values the readers trust most.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FuzzDriver.h"

namespace {

// The seeds cover a plain setup, the same setup joined to its companion data by separator lines, a
// setup with negative and far too large values, the defaults alone, and a unit information block.
std::vector<std::string> SeedCorpus() {
    const std::string setup =
        "[Document]\r\nTitle=\"Lamp check\"\r\n[Board]\r\nOffsetVoltage=7.4\r\nIntegrationTime=.1\r\n"
        "[Page]\r\nPage0=c:\\vrn32\\Default0.r$$\r\n"
        "[Setup]\r\nTriggerMode=0\r\nSAMode=300\r\nPix11=1\r\nPix12=500\r\nPix21=501\r\nPix22=1000\r\n"
        "Pix31=1001\r\nPix32=1024\r\niIndx1=-1\r\niIndx2=-1\r\niIndx3=-1\r\nNumPtsLive=1024\r\n"
        "NumPtsUsed=1024\r\nDualBeamMode=1\r\nLinearizeLive=1\r\nreqPts=401\r\nMathOnlineFlag=1\r\n"
        "[ReadOnly]\r\nDetectorType=5\r\nEPLDRev=AREA1024x128 20010911\r\nSerialNo=A25\r\nNumPix=1024\r\n"
        "[EvenCoeffs]\r\nEqn=Polynomial\r\na=1\r\nc=2.5e-007\r\n";
    // NumPtsUsed is far above the 1024 pixels of the setup seed, so a value taken from the
    // defaults meets the range checks too.
    const std::string defaults =
        "[Setup]\nNumPtsLive=512\nNumPtsUsed=99999\n[pcb_area]\nVoltsPerCount=0.0003\n";
    std::string pi;
    // The numbers 0 to 2047 as raw 16-bit values give 4096 bytes, the same size as the block of
    // ones below.
    for (int16_t i = 0; i < 2048; ++i) pi.append(reinterpret_cast<const char*>(&i), 2);
    const std::string bg(4096, '\x01');
    std::vector<std::string> seeds = {setup, setup + "\n#--\n" + defaults + "\n#--\n" + pi + "\n#--\n" + bg,
                                      "[Setup]\nNumPtsLive=-5\nPix11=-30000\nPix12=30000\n", defaults};
    // A unit information block.
    std::string block(256, '\0');
    const std::string text =
        "SerialNo=U77\r\nEPLDRev=QZ39990514\r\nNewFIFOs=3\r\nFifoSizeK=32\r\nDetectorType=2\r\n"
        "NumPix=0\r\nNumInputs=1\r\n";
    const uint32_t length = 256;
    std::memcpy(&block[0], &length, 4);
    std::memcpy(&block[4], text.data(), text.size());
    uint32_t sum = 0;
    // The sum covers the length and the text, so both must be in place first. With a matching sum
    // the unmutated seed gets past the record check and reaches the parser.
    for (size_t i = 0; i < 252; ++i) sum += uint8_t(block[i]);
    std::memcpy(&block[252], &sum, 4);
    seeds.push_back(block);
    return seeds;
}

void Mutate(std::string& d, std::mt19937& rng) {
    static const char* const tokens[] = {
        "=",  "\r\n",  "[Setup]",  "NumPtsUsed=", "NumPix=", "Pix12=",        "iIndx1=",
        "-1", "16384", "99999999", "\"",          "\n#--\n", "DetectorType=", "\0"};
    // One to six edits are applied in a row, and the size is read again for each because the one
    // before may have changed it, even to zero.
    const int steps = 1 + int(rng() % 6);
    for (int s = 0; s < steps; ++s) {
        const size_t size = d.size();
        switch (rng() % 6) {
            case 0:
                if (size) d[rng() % size] ^= char(1u << (rng() % 8));
                break;
            case 1:
                if (size) d[rng() % size] = char(rng());
                break;
            case 2: {
                const char* t = tokens[rng() % std::size(tokens)];
                // The last token is a single zero byte, for which strlen gives 0. Taking at least
                // one character inserts that byte instead of nothing.
                d.insert(size ? rng() % size : 0, t, std::max<size_t>(1, std::strlen(t)));
                break;
            }
            case 3:
                if (size) d.resize(rng() % size);
                break;
            case 4:
                if (size >= 8) {
                    // Since from is below size, the divisor is at least 1. With size 8 and from 7
                    // the length is 0 and nothing is inserted.
                    const size_t from = rng() % size, len = std::min<size_t>(rng() % (size - from), 256);
                    d.insert(rng() % size, d.substr(from, len));
                }
                break;
            case 5:
                // An erase that runs past the end is cut off there by std::string.
                if (size) d.erase(rng() % size, rng() % 32);
                break;
        }
    }
}

}  // namespace

#ifndef LUMO_LIBFUZZER
// This main is left out of libFuzzer builds, where the library brings its own.
int main(int argc, char** argv) {
    std::vector<plat::testing::FuzzInput> seeds;
    for (const std::string& s : SeedCorpus()) seeds.emplace_back(s.begin(), s.end());
    auto mutate = [](plat::testing::FuzzInput& d, std::mt19937& rng) {
        std::string text(d.begin(), d.end());
        Mutate(text, rng);
        d.assign(text.begin(), text.end());
    };
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 5000, 20261212);
}
#endif
