#pragma once
// Kinetic sampling: every processed spectrum of a time window, with its time stamp, collected by a thread of
// its own from the board service's ring while the acquisition thread is held, and written as a kinetic data
// file.
#include <cstdint>
#include <string>
#include <vector>

#include "BoardState.h"
#include "plat/Clock.h"

namespace vrn32nt {

// The frames of the last 128 slots of the buffer are margin.
constexpr int64_t kKineticMarginFrames = 128;

struct KineticSizes {
    int64_t frames = 0;  // F
    int64_t values = 0;  // V
};
// Buffer sizes for a window of `durationS` seconds after `preTriggerMs` ms at `seconds` per frame.
KineticSizes SizeKineticBuffers(float seconds, int detectorFamily, int durationS, int preTriggerMs, int points);

// The file of N frames of P points: the count twice, P, the start time moved back to where the frame that
// repeats the first stamp would be, the mean frame interval, the X axis, then the frames. Returns the bytes
// written, -1 when the file cannot be created, -2 when it cannot be written; on -1, `failure` (when given)
// says why, naming the file.
int64_t WriteKineticFile(const std::string& path, const std::vector<plat::FILETIME>& stamps, int frames,
                         int points, const float* x, const float* values, std::string* failure = nullptr);

int SetKineticMode(BoardState& board, const char* fileName, int durationS, int preTriggerMs);
int StartKineticSampling(BoardState& board);
int EndKineticSampling(BoardState& board, int mode);
int GetKineticStatus(BoardState& board, int* limit, int* collected);
// Ends a series at unload, without saving.
void AbandonKineticSampling(BoardState& board);

}  // namespace vrn32nt
