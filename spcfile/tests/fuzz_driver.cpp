// The SPC reader's fuzz target run as an ordinary test: seeds made by the fixtures and the writer, and a
// mutation that aims at the header fields the reader trusts most.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FuzzDriver.h"
#include "SpcFixtures.h"
#include "datrix/SpcEngine.h"

namespace {

using datrix::testing::Bytes;

// Builds each seed in memory, so the test needs no sample files. Mutate only makes small local
// edits, which makes it hard to get from one layout to another; a layout that should be explored
// needs a seed of its own here.
std::vector<std::vector<uint8_t>> SeedCorpus() {
    using namespace datrix;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(testing::EvenImage(16, 3, 3).b);
    seeds.push_back(testing::EvenImage(8, 2, 0, 'L').b);
    {
        Bytes img = testing::EvenImage(8, 1, 1);
        testing::AppendLog(img, {1, 2, 3}, {4, 5}, "NUCFREQ=100\r\nSW_PPM=220\r\n");
        seeds.push_back(img.b);
    }
    {
        Bytes img = testing::EvenImage(4, 2, 2);
        // Only the header bytes change; the data behind them stays as EvenImage laid it out.
        img.Put<uint8_t>(hdr::ftflgs, kFlag16Bit | kFlagMultifile);
        img.Put<uint8_t>(hdr::fexp, 8);
        seeds.push_back(img.b);
    }
    {
        Bytes img;
        img.b.resize(224);
        img.Put<uint8_t>(1, 'M');
        img.Put<float>(oldhdr::npts, 4.0f);
        img.Put<uint16_t>(oldhdr::exponent, 20);
        // Two blocks of 32 + 16 bytes, where 16 is the 4 points of the header at 4 bytes each. The
        // image ends at 224 + 96 = 320 bytes.
        img.AppendZeros(2 * (32 + 16));
        seeds.push_back(img.b);
    }
    // Images of the writer: XYY, XYXY with directory, log and labels.
    for (int type : {spcFileTypeXYY, spcFileTypeXYXY}) {
        SpcEngine e(false);
        e.CreateSpc(type);
        for (uint32_t s = 0; s < 3; ++s) {
            // The sizes are 6, 7 and 8, so the XYXY subfiles differ in length. For XYY the call
            // below passes 6 each time, and the extra values go unused.
            std::vector<float> x(6 + s), y(6 + s);
            for (size_t i = 0; i < x.size(); ++i) {
                x[i] = 400.0f + i * (s + 1);
                y[i] = float(i * s);
            }
            e.SpcSetSubfileIndex(s, 0);
            // In XYY the X values come with subfile 0 alone and later ones pass null; in XYXY each
            // subfile brings its own.
            e.SpcPutSubfile(nullptr, nullptr, (type == spcFileTypeXYXY || s == 0) ? x.data() : nullptr,
                            y.data(), type == spcFileTypeXYXY ? uint32_t(x.size()) : 6u, 4);
        }
        e.SpcAppendLog("RAMANWL", "785");
        e.SetLogBinary({9, 9, 9});
        e.SpcSetCustomLabels(0, "Wave");
        seeds.push_back(e.SpcMakeBlob(-1));
    }
    // XYXY with subfiles of no points, with float and with integer Y values.
    seeds.push_back(testing::XyxyWithPoints({0, 3, 2}).b);
    // The empty subfile comes first in one seed and between filled ones in the other.
    seeds.push_back(testing::XyxyWithPoints({3, 0, 2}, true).b);
    const std::string text = "X\tY\r\n1,5\r\n2,6\r\n4,7\r\n";
    seeds.emplace_back(text.begin(), text.end());
    return seeds;
}

// Applies one to six random edits in place. The size is taken anew for each step because an
// earlier one may have cut the data, even to nothing; an edit that needs more bytes than are left
// does nothing.
void Mutate(std::vector<uint8_t>& d, std::mt19937& rng) {
    static const uint32_t interesting[] = {0,   1,   2,          0x80,       0xFF,      511,
                                           512, 513, 0x7FFFFFFF, 0xFFFFFFFF, 0x04034B50};
    const int steps = 1 + rng() % 6;
    for (int s = 0; s < steps; ++s) {
        const size_t size = d.size();
        switch (rng() % 7) {
            case 0:
                if (size) d[rng() % size] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (size) d[rng() % size] = uint8_t(rng());
                break;
            case 2:
                if (size >= 4) {
                    // One time in three the value lies near the image size, as an offset or length
                    // close to the end would: 600 bytes give 537 to 600. Below 64 bytes it can
                    // wrap: 10 - 20 becomes 0xFFFFFFF6.
                    uint32_t v = (rng() % 3 == 0) ? uint32_t(size - rng() % 64)
                                                  : interesting[rng() % std::size(interesting)];
                    // The modulus size - 3 keeps all four bytes inside; with size 4 the only start
                    // is 0.
                    std::memcpy(&d[rng() % (size - 3)], &v, 4);
                }
                break;
            case 3:
                if (size) d.resize(rng() % size);
                break;
            case 4:
                // Adds 0 to 127 copies of one byte, and is the only edit that can revive an empty
                // input.
                d.resize(size + rng() % 128, uint8_t(rng()));
                break;
            case 5:
                if (size >= 8) {
                    const size_t from = rng() % size, len = rng() % (size - from);
                    d.insert(d.begin() + rng() % size, d.begin() + from,
                             d.begin() + from + std::min<size_t>(len, 256));
                }
                break;
            case 6:
                // The fields the reader trusts most.
                if (size >= 512) {
                    // The last field ends at 316 + 4 = 320, well within the 512 bytes checked
                    // above.
                    static const size_t fields[] = {4, 24, 248, 316};
                    uint32_t v = interesting[rng() % std::size(interesting)];
                    std::memcpy(&d[fields[rng() % std::size(fields)]], &v, 4);
                }
                break;
        }
    }
}

}  // namespace

#ifndef LUMO_LIBFUZZER
// libFuzzer brings its own main, so this one must drop out when LUMO_LIBFUZZER is defined.
int main(int argc, char** argv) {
    return plat::testing::RunFuzzDriver(argc, argv, SeedCorpus(), Mutate, 20000, 20240611);
}
#endif
