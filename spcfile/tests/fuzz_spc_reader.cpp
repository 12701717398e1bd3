// Fuzz target of the SPC reader: any bytes are read, and whatever reads is written, read back and queried.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "datrix/SpcEngine.h"

namespace {

void Exercise(datrix::SpcEngine& e) {
    using namespace datrix;
    const std::vector<uint8_t> blob = e.SpcMakeBlob(-1);
    if (!blob.empty()) {
        // Our own image of what was read always reads back whole, with a matching digest.
        static SpcEngine again(false);
        if (again.SpcReadImage(blob.data(), blob.size(), kReadEverything) != kSpcOk ||
            again.IntegrityResult() != spcIntegrityNull || again.SubfileCount() != e.SubfileCount())
            std::abort();
    }
    if (e.SubfileCount() > 0) e.SpcMakeBlob(e.SubfileCount() - 1);
    for (uint32_t i = 0; i < e.SubfileCount() && i < 4; ++i) {
        e.SpcSetSubfileIndex(i, 0);
        std::vector<float> x, y;
        e.SpcGetXYArrays(&x, &y);
        uint32_t a, b;
        e.SpcXIndexRange(e.SpcXFirst(), (e.SpcXFirst() + e.SpcXLast()) / 2, &a, &b);
        float lo, hi;
        e.SpcYMinMax(i, 0, 1000, &lo, &hi);
        e.SpcYMinMax(i, 0, 0, &lo, &hi);
        e.SpcWLevel(i);
        e.SpcSubfileZEnd(i);
        e.SpcMakeClipboardText();
    }
    e.SpcSetSubfileIndex(0.5, 3);
    e.SpcDetermineTechnique();
    e.SpcAxisLabel(0, false);
    e.SpcGetLogLine(3, 1023);
    e.SpcGetLogKey("NUCFREQ", 1024);
    e.LogText(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace datrix;
    static SpcEngine withFile(true);
    static SpcEngine inMemory(false);
    SpcEngine& e = (size & 1) ? withFile : inMemory;
    if (e.SpcReadImage(data, size, kReadEverything) == kSpcOk) Exercise(e);
    if (e.SpcReadImage(data, size, kReadFirstSubfile) == kSpcOk) Exercise(e);
    if (e.SpcImportText(reinterpret_cast<const char*>(data), size) == kSpcOk) Exercise(e);
    return 0;
}
