#pragma once
// The basis: up to ten target traces on one shared X axis, with the settings of the match.
#include <array>
#include <string>
#include <vector>

namespace rexid {

constexpr int kMaxPoints = 16384;
constexpr int kMaxTargets = 10;
// Texts travel in caller buffers of 256 characters.
constexpr size_t kTextSize = 256;

struct BasisTarget {
    float gain = 0.0f;
    float error = 0.0f;
    std::vector<float> data = std::vector<float>(kMaxPoints, 0.0f);
    std::string fileName;
    std::string name;
    float ratio = 0.0f;
    // The file the target was added or loaded from. It stays when a save gives the target a file of its own:
    // no save writes another target's data there.
    std::string sourceFile;
    // Added from the user's own file rather than loaded with a basis: a save never replaces that file.
    bool usersFile = false;
};

struct Basis {
    float wavelenMin = 0.0f;
    float wavelenMax = 0.0f;
    int gain = 0;
    int criteria = 0;
    // A new basis accepts a target at half its amplitude or more and a tenth of it in error at most, and asks
    // for no smoothing: limits of 0 would accept no target but a perfect one, and method 0 is a smoothing.
    float signalMin = 50.0f;
    float spare = 0.0f;
    float noiseMax = 10.0f;
    int savitskyMethod = -1;
    int convNumPts = 25;
    float bestGain = 0.0f;
    float bestError = 0.0f;
    int bestIndex = -1;
    std::vector<float> axis = std::vector<float>(kMaxPoints, 0.0f);
    int pointCount = kMaxPoints;
    std::string title;
    int targetCount = 0;
    std::array<BasisTarget, kMaxTargets> targets;
};

// A text cut to what fits a 256-character buffer with its terminator.
std::string BoundedText(const std::string& text);

// Appends a target read from a trace file. The first target of an empty basis sets the point count and the
// axis; later ones must stand on that axis, point for point. False when the basis is full, the file cannot be
// read or holds no point, stands on another axis, or the path does not fit a text buffer (a cut path names
// another file); `why`, when given, then says so, naming the file.
bool AddTarget(Basis& basis, const std::string& traceFile, const std::string& name, bool usersFile = false,
               std::string* why = nullptr);

// Removes target `index` and moves the following ones down. False for an index outside the targets.
bool DeleteTarget(Basis& basis, int index);

// Clears every target (the load starts from an empty list).
void ClearTargets(Basis& basis);

}  // namespace rexid
