#include "vrn32/BurstAcquisition.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ProcessingPipeline.h"
#include "plat/MessageQueue.h"
#include "plat/Prompt.h"
#include "portbus.h"
#include "vrn32/BoardControls.h"
#include "vrn32/FrameScaling.h"

namespace vrn32 {
namespace {

constexpr uint8_t kStatusEnd = 0x01;
constexpr uint8_t kStatusScanStart = 0x04;
constexpr uint8_t kStatusNotHalfFull = 0x08;
constexpr uint8_t kStatusDataReady = 0x10;
constexpr uint8_t kLowScanStartMark = 0x02;
constexpr plat::UINT kWmKeyFirst = 0x0100;
constexpr plat::UINT kWmKeyLast = 0x0109;
// The card has no time-out of its own: a pixel that does not come within this many status reads ends the
// burst as the end flag would.
constexpr int kMaxStatusReads = 1 << 20;
// Trigger modes of the two burst loops.
constexpr int kSoftwareBurstLastMode = 1;
constexpr int kCardBurstFirstMode = 8;
constexpr int kCardBurstLastMode = 13;

// The read loop over the card's ports for one call: the end flag latches once seen.
class BurstCard {
  public:
    BurstCard(UnitState& unit, bool watchHalfFull) : unit_(unit), watchHalfFull_(watchHalfFull) {}

    bool Ended() const { return ended_; }

    // Waits for a pixel: true when data is ready; false once the burst ended without data.
    bool WaitPixel() {
        for (int reads = 0; reads < kMaxStatusReads; ++reads) {
            const uint8_t status = ReadStatus();
            if (status & kStatusDataReady) return true;
            if (ended_) return false;
        }
        ended_ = true;
        return false;
    }

    uint8_t ReadStatus() {
        const uint8_t status = PortIn8(kBurstStatusPort);
        if (status & kStatusEnd) ended_ = true;
        if (watchHalfFull_ && !(status & kStatusNotHalfFull) && !ended_) {
            ended_ = true;
            SetReadoutEnable(unit_, 0);
        }
        return status;
    }

    // One pixel, high byte then low byte, as the card hands them over.
    void ReadPair(uint8_t* out) {
        out[0] = PortIn8(kBurstHighPort);
        out[1] = PortIn8(kBurstLowPort);
    }

  private:
    UnitState& unit_;
    bool watchHalfFull_;
    bool ended_ = false;
};

// The card reports its end only with the FIFO empty, so end and data ready never read together: both at
// once is a bus that nothing drives (no card at its fixed ports, or a unit reached over USB or the network).
bool BurstCardAnswers(const UnitState& unit) {
    if (unit.IsUsbUnit) return false;
    const uint8_t status = PortIn8(kBurstStatusPort);
    return (status & (kStatusEnd | kStatusDataReady)) != (kStatusEnd | kStatusDataReady);
}

bool KeyPressWaiting() {
    plat::MSG msg;
    return plat::PeekMessage(&msg, nullptr, kWmKeyFirst, kWmKeyLast, plat::PM_NOREMOVE) != 0;
}

// Scans after the start: each synchronised on the pixels that carry the scan-start mark.
int ReadScans(UnitState& unit, BurstCard& card, uint8_t* buffer, size_t bytes, int scans) {
    const int numPix = unit.NumPix;
    if (numPix < 2 || numPix > kArrayElements - 2 || !buffer) return 0;
    const size_t scanBytes = size_t(numPix) * 2;
    const int fit = static_cast<int>(std::min<size_t>(bytes / scanBytes, size_t(INT32_MAX)));
    const int wanted = std::min(scans, fit);
    int count = 0;
    // A scan start comes within a scan's worth of pixels, and its mark lasts less than a scan: longer runs
    // are not a card's data.
    const int searchLimit = 2 * numPix;
    while (count < wanted && (!card.Ended() || (card.ReadStatus() & kStatusDataReady))) {
        uint8_t* scan = buffer + scanBytes * size_t(count);
        uint8_t previous[2] = {0, 0}, current[2] = {0, 0};
        // Find the marked pixels, then read on while the mark stays: the last marked one and the first after
        // it open the scan.
        bool marked = false;
        for (int read = 0; read < searchLimit && card.WaitPixel(); ++read) {
            card.ReadPair(current);
            if (current[1] & kLowScanStartMark) {
                marked = true;
                break;
            }
        }
        if (!marked) break;
        int run = 0;
        do {
            std::memcpy(previous, current, 2);
            if (++run > numPix || !card.WaitPixel()) break;
            card.ReadPair(current);
        } while (current[1] & kLowScanStartMark);
        if (run > numPix) break;
        std::memcpy(scan, previous, 2);
        std::memcpy(scan + 2, current, 2);
        int pixel = 2;
        for (; pixel < numPix && card.WaitPixel(); ++pixel) card.ReadPair(scan + 2 * pixel);
        if (pixel < numPix) break;  // the burst ended inside the scan: it is not delivered
        ++count;
    }
    return count;
}

int PointsOfCurrentTrace(const UnitState& unit, const float** y) {
    const DocumentRecord* doc = unit.Documents[std::clamp(unit.CurrentDocument, 0, 7)].get();
    if (!doc || !doc->Traces[0].y) return 0;
    *y = doc->Traces[0].y.get();
    return std::clamp(doc->Traces[0].Points, 0, kArrayElements);
}

}  // namespace

int RunBurstAcquisition(UnitState& unit, uint8_t* buffer, size_t bytes, int scans) {
    FlushDetector(unit);
    BurstCard card(unit, false);
    for (int reads = 0;; ++reads) {
        if (reads > 0 && KeyPressWaiting()) return 0;
        const uint8_t status = card.ReadStatus();
        if ((status & kStatusScanStart) || card.Ended()) break;
        if (reads >= kMaxStatusReads) return 0;
    }
    return ReadScans(unit, card, buffer, bytes, scans);
}

int RunBurstAcquisition2(UnitState& unit, uint8_t* buffer, size_t bytes, int scans) {
    FlushDetector(unit);
    BurstCard card(unit, true);
    const int count = ReadScans(unit, card, buffer, bytes, scans);
    FlushDetector(unit);
    return count;
}

void UnpackBurstFrame(UnitState& unit, const uint8_t* scan) {
    const int numPix = std::clamp(unit.NumPix, 0, kArrayElements - 2);
    uint16_t* words = unit.Arrays.PixelWords.get();
    float* raw = unit.Arrays.RawFrame.get();
    for (int i = 0; i < numPix; ++i)
        words[i] = static_cast<uint16_t>((scan[2 * i] << 8 | scan[2 * i + 1]) >> 2);
    PlaceFromZero(words, numPix, numPix, raw);
}

int TriggerBurst(UnitState& unit, void* out, int bytes, int scans, int* scansDone, int* points) {
    const int mode = unit.TriggerMode;
    const bool software = mode >= 0 && mode <= kSoftwareBurstLastMode;
    const bool card = mode >= kCardBurstFirstMode && mode <= kCardBurstLastMode;
    if (!software && !card) return 0;
    if (!out || bytes <= 0 || scans <= 0) return 0;
    if (!BurstCardAnswers(unit)) return 0;
    auto* buffer = static_cast<uint8_t*>(out);
    const size_t capacity = size_t(bytes) / sizeof(float);
    std::vector<float> processed;
    try {
        processed.resize(capacity);
    } catch (const std::bad_alloc&) {
        plat::MessageBox("Not Enough Memory", "GlobalAlloc(hBurstOut)", plat::MB_OK);
        return 0;
    }

    const int read = software ? RunBurstAcquisition2(unit, buffer, size_t(bytes), scans)
                              : RunBurstAcquisition(unit, buffer, size_t(bytes), scans);
    const size_t scanBytes = size_t(std::max(unit.NumPix, 1)) * 2;
    int delivered = 0, perScan = 0;
    for (int k = 0; k < read; ++k) {
        UnpackBurstFrame(unit, buffer + scanBytes * size_t(k));
        ProcessSpectrum(unit, nullptr, nullptr, nullptr, 0);
        const float* y = nullptr;
        const int n = PointsOfCurrentTrace(unit, &y);
        // Only whole scans go back, as many as the caller's bytes hold.
        if (n == 0 || size_t(delivered + 1) * size_t(n) > capacity) break;
        std::copy_n(y, n, processed.data() + size_t(delivered) * size_t(n));
        perScan = n;
        ++delivered;
    }
    if (scansDone) *scansDone = delivered;
    if (points) *points = perScan;
    std::memcpy(out, processed.data(), size_t(delivered) * size_t(perScan) * sizeof(float));
    return delivered;
}

int UnpackBufferedSpectra(UnitState& unit, float* out, size_t capacity) {
    const int numPix = unit.NumPix;
    const int family = unit.DetectorFamily;
    const bool fromZero = family == 0 || family == 2 || family == 4;
    const bool onePast = family == 1 || family == 5;
    if ((!fromZero && !onePast) || numPix < 1 || numPix > kArrayElements - 2 || !unit.Arrays.FifoBuffer)
        return 0;
    const float cap = unit.Buffer_Cap;
    int frames = cap >= 1.0f && cap < 2147483647.0f ? static_cast<int>(cap) : 0;
    // No more frames than the frame buffer holds.
    frames = std::min<int>(frames, static_cast<int>(kFifoBufferBytes / (size_t(numPix) * 2)));
    const uint8_t* fifo = unit.Arrays.FifoBuffer.get();
    uint16_t* words = unit.Arrays.PixelWords.get();
    float* raw = unit.Arrays.RawFrame.get();
    size_t written = 0;
    int done = 0;
    for (int k = 0; k < frames; ++k) {
        std::memcpy(words, fifo + size_t(k) * size_t(numPix) * 2, size_t(numPix) * 2);
        if (fromZero) {
            PlaceFromZero(words, numPix, numPix, raw);
        } else {
            for (int i = 0; i < numPix; ++i)
                raw[unit.InterleaveOddEven ? InterleavedIndex(i, numPix) : i + 1] = words[i];
        }
        ProcessSpectrum(unit, nullptr, nullptr, nullptr, 0);
        const float* y = nullptr;
        const int n = PointsOfCurrentTrace(unit, &y);
        if (out) {
            if (written + size_t(n) > capacity) break;
            std::copy_n(y, n, out + written);
        }
        written += size_t(n);
        ++done;
    }
    return done;
}

}  // namespace vrn32
