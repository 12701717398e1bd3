#include "vrn32/FrameReadout.h"

#include <cstring>
#include <type_traits>

#include "portbus.h"
#include "vrn32/BoardControls.h"
#include "vrn32/FrameScaling.h"

namespace vrn32 {

namespace {

constexpr uint16_t kInvertBit15 = 0x8000;
// Family 0 marks the frame start in the word itself.
constexpr uint16_t kFamily0StartBit = 0x0002;
constexpr int kFamily0Shift = 2;
// Fewer pixels than this leave no data words between the frame-start pair and the last word.
constexpr int kMinFramePixels = 4;

// Direct port I/O at the board's base port.
struct DirectBus {
    uint16_t base;
    uint8_t In8(uint16_t offset) const { return PortIn8(static_cast<uint16_t>(base + offset)); }
    uint16_t In16() const { return PortIn16(base); }
    uint8_t Status() const { return In8(kRegStatus); }
};

// Register reads through the adapter card or NI-DAQ; there is no 16-bit access on this path.
struct RegisterBus {
    UnitState* unit;
    uint8_t In8(uint16_t offset) const { return ReadRegister(*unit, offset); }
    uint16_t In16() const {
        const uint8_t high = In8(kRegControlC);
        return static_cast<uint16_t>(high << 8 | In8(kRegControlB));
    }
    uint8_t Status() const { return In8(kRegStatus); }
};

// Reads the words of one family's format. `waited` marks the reads a board-timed readout makes with waiting
// for pixel data; averaging readouts skip those waits (the block is complete), except where a family needs
// one between the two bytes of a word.
template <typename Bus>
class WordReader {
  public:
    WordReader(const UnitState& unit, Bus bus, bool averaging)
        : bus_(bus), family_(unit.DetectorFamily), averaging_(averaging) {}

    bool NoData() const { return !(bus_.Status() & kStatusPixelData); }
    uint8_t Status() const { return bus_.Status(); }
    // A wait that ran out ends the frame: no later wait of the frame waits again.
    bool Stalled() const { return stalled_; }

    uint16_t Word(bool waited, bool sixteen = false) {
        const bool wait = waited && !averaging_;
        switch (family_) {
            case 2:
                if (wait) Wait();
                return bus_.In16();
            case 3: {
                if (wait) Wait();
                const uint8_t high = bus_.In8(kRegControlC);
                if (waited) Wait();  // the second byte waits even while averaging
                return static_cast<uint16_t>(high << 8 | bus_.In8(kRegControlC));
            }
            case 4: {
                if (wait) Wait();
                const uint8_t high = bus_.In8(kRegControlB);
                if (wait) Wait();
                return static_cast<uint16_t>(high << 8 | bus_.In8(kRegControlB));
            }
            default: {
                if (wait) Wait();
                if (sixteen) return bus_.In16();
                const uint8_t high = bus_.In8(kRegControlC);
                return static_cast<uint16_t>(high << 8 | bus_.In8(kRegControlB));
            }
        }
    }

  private:
    void Wait() {
        if (stalled_) return;
        if (!PollUntil([&] { return !NoData(); }, kPixelWaitMs)) stalled_ = true;
    }

    Bus bus_;
    int family_;
    bool averaging_;
    bool stalled_ = false;
};

bool UsableFrameSize(const UnitState& unit) {
    return unit.NumPix >= kMinFramePixels && unit.NumPix <= kArrayElements - 2 && unit.Arrays.PixelWords &&
           unit.Arrays.RawFrame && unit.Arrays.FrameSums && unit.Arrays.FifoBuffer;
}

uint16_t Family0Value(uint16_t word) {
    return static_cast<uint16_t>(word >> kFamily0Shift);
}

// Words of a family 1-5 frame delivered odd pixels first.
bool SplitHalves(const UnitState& unit) {
    return unit.DetectorFamily == 3 || (unit.DetectorFamily == 1 && unit.InterleaveOddEven);
}

// Word k to RawFrame by the family's layout.
void PlaceFrame(UnitState& unit) {
    const int numPix = unit.NumPix;
    const uint16_t* words = unit.Arrays.PixelWords.get();
    float* raw = unit.Arrays.RawFrame.get();
    if (SplitHalves(unit)) {
        for (int k = 0; k < numPix; ++k) raw[InterleavedIndex(k, numPix)] = words[k];
    } else if (unit.DetectorFamily == 1 || unit.DetectorFamily == 5) {
        for (int k = 0; k < numPix; ++k) raw[k + 1] = words[k];
    } else {
        PlaceFromZero(words, WordsSentPerFrame(unit), numPix, raw);
    }
}

void AddToSums(UnitState& unit, bool first) {
    const uint16_t* words = unit.Arrays.PixelWords.get();
    uint32_t* sums = unit.Arrays.FrameSums.get();
    for (int k = unit.DetectorFamily == 0 ? 1 : 0; k < WordsSentPerFrame(unit); ++k) {
        sums[k] = first ? words[k] : sums[k] + words[k];
    }
}

void ScaleSums(UnitState& unit, int frames) {
    switch (unit.DetectorFamily) {
        case 1:
        case 5:
            ScaleSumsInterleaved(unit, frames);
            break;
        case 3:
            ScaleSumsSplitHalves(unit, frames);
            break;
        case 0:
            ScaleSumsFromOne(unit, frames);
            break;
        default:
            ScaleSumsFromZero(unit, frames, WordsSentPerFrame(unit));
            break;
    }
}

// Copies the frame into the buffered-spectra store when it still fits there.
void BufferFrame(UnitState& unit, int frameIndex) {
    const size_t bytes = size_t(unit.NumPix) * sizeof(uint16_t);
    const size_t offset = bytes * size_t(frameIndex);
    if (offset + bytes > kFifoBufferBytes) return;
    std::memcpy(unit.Arrays.FifoBuffer.get() + offset, unit.Arrays.PixelWords.get(), bytes);
}

template <typename Bus>
int BoardTimedFrames(UnitState& unit, Bus bus) {
    if (unit.NoBoard || !UsableFrameSize(unit)) return 0;
    const int family = unit.DetectorFamily;
    const int numPix = unit.NumPix;
    const int limit = unit.SyncSearchLimit;
    const bool averaging = unit.AverageFrames != 0;
    const bool sixteen = family == 1 && unit.io16 && std::is_same_v<Bus, DirectBus>;
    uint16_t* words = unit.Arrays.PixelWords.get();
    float* raw = unit.Arrays.RawFrame.get();

    if (!(bus.Status() & kStatusNoFrames) || unit.MultiFrameRead) SetReadoutEnable(unit, 0);

    float counted = 0.0f;  // the frame counter the buffer cap is compared with
    int complete = 0;
    // A floating bus reads as endless frames: never more than the buffered-spectra store holds, whatever the
    // cap.
    const float maxFrames = static_cast<float>(kFifoBufferBytes / (size_t(numPix) * sizeof(uint16_t)));
    for (;;) {
        WordReader<Bus> reader(unit, bus, averaging);
        uint16_t pos0 = 0, pos1 = 0;
        int count = 0;
        if (family == 0) {
            do {
                pos1 = reader.Word(true);
                ++count;
            } while (!(pos1 & kFamily0StartBit) && count <= limit - 2);
            if (reader.NoData()) break;
            do {
                pos0 = pos1;
                pos1 = reader.Word(true);
                ++count;
            } while ((pos1 & kFamily0StartBit) && count <= limit - 2);
            if (reader.NoData()) break;
            words[0] = pos0;
            words[1] = pos1;
            for (int k = 2; k <= numPix - 1; ++k) words[k] = Family0Value(reader.Word(true));
        } else {
            // A search that runs out goes on with the words it holds.
            do {
                pos1 = reader.Word(true);
                ++count;
            } while (!(reader.Status() & kStatusFrameStart) && count <= limit);
            if (reader.NoData()) break;
            do {
                pos0 = pos1;
                pos1 = reader.Word(true);
                ++count;
            } while ((reader.Status() & kStatusFrameStart) && count <= limit);
            if (reader.NoData()) break;
            words[0] = pos0 ^ kInvertBit15;
            words[1] = pos1 ^ kInvertBit15;
            raw[0] = words[0];
            raw[1] = words[1];
            for (int k = 2; k <= numPix - 2; ++k) words[k] = reader.Word(true, sixteen) ^ kInvertBit15;
        }
        // The data stopped inside the frame: it is not counted.
        if (reader.Stalled() || reader.NoData()) break;
        ++complete;
        if (family == 0) {
            words[numPix] = Family0Value(reader.Word(false));
        } else {
            words[numPix - 1] = reader.Word(false) ^ kInvertBit15;
        }

        if (!averaging) {
            PlaceFrame(unit);
            if (unit.SingleFrameRead && !unit.MultiFrameRead) return complete;
        } else {
            AddToSums(unit, complete == 1);
        }
        if (unit.DisplayBufferLoad && family != 3) BufferFrame(unit, static_cast<int>(counted));
        counted += 1.0f;
        if (reader.NoData() || counted >= unit.Buffer_Cap || counted >= maxFrames) break;
    }
    if (averaging && complete > 0) ScaleSums(unit, complete);
    return complete;
}

template <typename Bus>
bool PolledFrame(UnitState& unit, Bus bus, bool statusBeforeWords) {
    if (unit.NoBoard || !UsableFrameSize(unit)) return false;
    const int family = unit.DetectorFamily;
    const int numPix = unit.NumPix;
    uint16_t* words = unit.Arrays.PixelWords.get();
    float* raw = unit.Arrays.RawFrame.get();
    WordReader<Bus> reader(unit, bus, false);
    auto word = [&](bool sixteen = false) {
        if (statusBeforeWords) reader.Status();
        return reader.Word(false, sixteen);
    };

    uint16_t pos0 = 0, pos1 = 0;
    int count = 0;
    if (family == 0) {
        const int limit = unit.SyncSearchLimit - 2;
        do {
            pos1 = word();
            ++count;
        } while (!(pos1 & kFamily0StartBit) && count <= limit);
        if (count > limit) return false;
        do {
            pos0 = pos1;
            pos1 = word();
            ++count;
        } while ((pos1 & kFamily0StartBit) && count <= limit);
        if (count > limit) return false;
        raw[0] = pos0;
        raw[1] = pos1;
        for (int k = 2; k <= numPix; ++k) raw[k] = Family0Value(word());
        return true;
    }

    // A frame whose start is not found is abandoned.
    const int limit = unit.SyncSearchLimit;
    do {
        pos1 = word();
        ++count;
    } while (!(reader.Status() & kStatusFrameStart) && count <= limit);
    if (count > limit) return false;
    do {
        pos0 = pos1;
        pos1 = word();
        ++count;
    } while ((reader.Status() & kStatusFrameStart) && count <= limit);
    if (count > limit) return false;

    if (family == 4) {
        // Only the words after the frame start are kept: word k goes to k + 1, the first also to 0. The frame
        // holds NumPix - 1 of them; a further read would take the next frame's start word, or an empty FIFO's
        // 0x7FFF, so the last pixel, which no word brings, repeats the one before as on the other readouts.
        words[0] = pos1 ^ kInvertBit15;
        for (int k = 1; k < numPix - 1; ++k) words[k] = word() ^ kInvertBit15;
        words[numPix - 1] = words[numPix - 2];
        raw[0] = words[0];
        for (int k = 0; k < numPix; ++k) raw[k + 1] = words[k];
        return true;
    }
    words[0] = pos0 ^ kInvertBit15;
    words[1] = pos1 ^ kInvertBit15;
    raw[0] = words[0];
    raw[1] = words[1];
    // Family 1 on ports reads the data words between the frame-start pair and the last word as 16 bits.
    const bool sixteen = family == 1 && unit.io16 && std::is_same_v<Bus, DirectBus>;
    for (int k = 2; k < numPix; ++k) words[k] = word(sixteen && k <= numPix - 2) ^ kInvertBit15;
    if (SplitHalves(unit)) {
        for (int k = 0; k < numPix; ++k) raw[InterleavedIndex(k, numPix)] = words[k];
    } else if (family == 1 || family == 5) {
        for (int k = 0; k < numPix; ++k) raw[k + 1] = words[k];
    } else {
        PlaceFromZero(words, numPix, numPix, raw);
    }
    return true;
}

}  // namespace

bool HasBoardTimedReadout(int family, ReadoutPath path) {
    if (family < 0 || family > 5) return false;
    return path == ReadoutPath::Direct || family != 3;
}

bool HasPolledReadout(int family, ReadoutPath path) {
    if (family < 0 || family > 5) return false;
    return path == ReadoutPath::Direct || (family != 2 && family != 3);
}

int ReadBoardTimedFrames(UnitState& unit, ReadoutPath path) {
    if (!HasBoardTimedReadout(unit.DetectorFamily, path)) return 0;
    if (path == ReadoutPath::Direct) return BoardTimedFrames(unit, DirectBus{unit.BoardBase});
    return BoardTimedFrames(unit, RegisterBus{&unit});
}

bool ReadPolledFrame(UnitState& unit, ReadoutPath path) {
    if (!HasPolledReadout(unit.DetectorFamily, path)) return false;
    if (unit.DetectorFamily == 5 && unit.BoardTimed) return ReadBoardTimedFrames(unit, path) > 0;
    if (path == ReadoutPath::Direct) return PolledFrame(unit, DirectBus{unit.BoardBase}, false);
    // The card's family 0 readout looks at the status before every word.
    return PolledFrame(unit, RegisterBus{&unit}, unit.DetectorFamily == 0);
}

}  // namespace vrn32
