// Runs the setup-reader fuzz target without libFuzzer: given files, each file once; else seeds made here and
// a fixed-seed mutation loop bounded in iterations and time, so it runs as an ordinary test under the
// sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> SeedCorpus() {
    const std::string setup =
        "[Document]\r\nTitle=\"Lamp check\"\r\n[Board]\r\nOffsetVoltage=7.4\r\nIntegrationTime=.1\r\n"
        "[Page]\r\nPage0=c:\\vrn32\\Default0.r$$\r\n"
        "[Setup]\r\nTriggerMode=0\r\nSAMode=300\r\nPix11=1\r\nPix12=500\r\nPix21=501\r\nPix22=1000\r\n"
        "Pix31=1001\r\nPix32=1024\r\niIndx1=-1\r\niIndx2=-1\r\niIndx3=-1\r\nNumPtsLive=1024\r\n"
        "NumPtsUsed=1024\r\nDualBeamMode=1\r\nLinearizeLive=1\r\nreqPts=401\r\nMathOnlineFlag=1\r\n"
        "[ReadOnly]\r\nDetectorType=5\r\nEPLDRev=AREA1024x128 20010911\r\nSerialNo=A25\r\nNumPix=1024\r\n"
        "[EvenCoeffs]\r\nEqn=Polynomial\r\na=1\r\nc=2.5e-007\r\n";
    const std::string defaults =
        "[Setup]\nNumPtsLive=512\nNumPtsUsed=99999\n[pcb_area]\nVoltsPerCount=0.0003\n";
    std::string pi;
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
    for (size_t i = 0; i < 252; ++i) sum += uint8_t(block[i]);
    std::memcpy(&block[252], &sum, 4);
    seeds.push_back(block);
    return seeds;
}

void Mutate(std::string& d, std::mt19937& rng) {
    static const char* const tokens[] = {
        "=",  "\r\n",  "[Setup]",  "NumPtsUsed=", "NumPix=", "Pix12=",        "iIndx1=",
        "-1", "16384", "99999999", "\"",          "\n#--\n", "DetectorType=", "\0"};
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
                d.insert(size ? rng() % size : 0, t, std::max<size_t>(1, std::strlen(t)));
                break;
            }
            case 3:
                if (size) d.resize(rng() % size);
                break;
            case 4:
                if (size >= 8) {
                    const size_t from = rng() % size, len = std::min<size_t>(rng() % (size - from), 256);
                    d.insert(rng() % size, d.substr(from, len));
                }
                break;
            case 5:
                if (size) d.erase(rng() % size, rng() % 32);
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        }
        return 0;
    }
    constexpr int kIterations = 5000;
    constexpr auto kTimeLimit = std::chrono::seconds(5);
    const auto seeds = SeedCorpus();
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    std::mt19937 rng(20261212);
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (; done < kIterations && std::chrono::steady_clock::now() - start < kTimeLimit; ++done) {
        std::string d = seeds[rng() % seeds.size()];
        Mutate(d, rng);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    }
    std::printf("%zu seeds, %d mutated inputs, no finding\n", seeds.size(), done);
    return 0;
}
