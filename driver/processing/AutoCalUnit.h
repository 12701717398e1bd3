#pragma once
// What the auto-calibration routines do to the unit besides reading and writing its state: acquisition steps,
// integration time, averaging, acquisition mode, offset DAC, detector flush, the calibration-source switch,
// probe reference, gains and the calibration-source file. The library binds these to its own acquisition
// road; tests bind them to a frame source of their own.
#include "PeakFinder.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

class AutoCalUnit {
  public:
    virtual ~AutoCalUnit() = default;
    // One acquisition step (VRN_Convert); true when it completed an averaged frame.
    virtual bool Convert() = 0;
    virtual void ResetIntTime(float seconds) = 0;
    virtual void SetupAveraging(float samples) = 0;
    virtual void ResetAveraging() = 0;
    virtual void ConfigureAcquisitionMode(int mode) = 0;
    virtual void SetOffsetDac(float volts) = 0;
    // True while the board has no pixel data (also true without a board).
    virtual bool NoPixelData() = 0;
    virtual void FlushDetector() = 0;
    virtual void OpticSwitch2(int on) = 0;
    virtual void ProbeReference(int on) = 0;
    virtual void ChangeGain(int flag) = 0;
    virtual void ChangeDetectorMuxSettings(int decode) = 0;
    virtual int DetectorMuxDecode() = 0;
    virtual void ChangeProgrammableGain(float gain) = 0;
    virtual float ProgrammableGain() = 0;
    virtual void Usb2SkipPacket() = 0;
    virtual void Usb2EndThread() = 0;
    // "calsource.dat": the peak block with the note, the end of the header, then x and y of count points.
    virtual void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) = 0;
    // The unit's lock. Where an acquisition thread of its own processes frames while a routine runs, it reads
    // the settings and the wavelength table and writes the live arrays: a routine copies a frame, changes
    // those settings and rebuilds the axis only while it holds the frames, that is between two of them. Where
    // the routine steps the acquisition itself, the caller's thread still calls the exports beside it: the
    // steps and the exports take the same lock. Never held across the calls above, which may wait for that
    // thread.
    virtual void HoldFrames() {}
    virtual void ReleaseFrames() {}
};

// Holds the frames of a unit for one scope.
class BetweenFrames {
  public:
    explicit BetweenFrames(AutoCalUnit& hw) : hw_(hw) { hw_.HoldFrames(); }
    ~BetweenFrames() { hw_.ReleaseFrames(); }
    BetweenFrames(const BetweenFrames&) = delete;
    BetweenFrames& operator=(const BetweenFrames&) = delete;

  private:
    AutoCalUnit& hw_;
};

// The library's own binding, on the unit of this loaded copy (defined in the library only).
AutoCalUnit& LibraryAutoCalUnit();
// The unit of this loaded copy as the routines take it (defined in the library only): they reach what its
// acquisition thread shares only while they hold the frames. The exports read and write the unit through
// UnitBetweenFrames.
UnitState& LibraryUnitState();

// The unit of this loaded copy with its frames held for the scope: the auto-calibration settings and results
// are the exports' and the worker's at once.
class UnitBetweenFrames {
  public:
    UnitBetweenFrames() : hold_(LibraryAutoCalUnit()), unit_(LibraryUnitState()) {}
    UnitState& operator*() const { return unit_; }
    UnitState* operator->() const { return &unit_; }

  private:
    BetweenFrames hold_;
    UnitState& unit_;
};

}  // namespace vrn32
