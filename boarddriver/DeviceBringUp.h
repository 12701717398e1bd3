#pragma once
// VRN_Init of the board library: the work folder and its files, the setup, the acquisition mode, the board
// words handed to the acquisition thread and the wavelength axis; and the integration-time change.
#include <cstdint>

#include "BoardState.h"

namespace vrn32nt {

constexpr int16_t kLowestBoardAddress = 512;
constexpr int16_t kHighestBoardAddress = 1008;

// Everything here runs under the device lock, which the caller holds (the unit comes from a LockedUnit).
// The setup load holds the acquisition thread off the frames; a prompt it shows lets the lock go meanwhile.
int16_t InitBoard(BoardState& board, vrn32::UnitState& unit, const char* setupFile, float* x, int* points,
                  int16_t flags, int16_t boardAddress);
// A setup just loaded (file or flash) reaches the board: detector configuration, compensation, acquisition
// mode, board words handed to the thread, temperatures and the wavelength axis (copied to x and points).
void ApplySetupToBoard(BoardState& board, vrn32::UnitState& unit, float* x, int* points);
// Frames that a FIFO of the given size (KiB) holds, by the detector's frame.
int FramesPerFifoBuffer(const vrn32::UnitState& unit, int32_t fifoSizeK);
// The unit information block at board memory address 0: 1 when it was valid and taken, else 0.
int ReadBoardIdentity(BoardState& board, vrn32::UnitState& unit);
// Clamps the time to the detector's range, quantises it to the board's counts, refreshes the compensation
// and hands the settings over with the given change code; the cycle time follows the tick period.
void ChangeIntegrationTime(BoardState& board, vrn32::UnitState& unit, float seconds, uint16_t changeCode);
// The counts the board would take for a time, leaving the counts in force as they are.
uint16_t CountsFor(BoardState& board, vrn32::UnitState& unit, float seconds);
// The loaded copy's counter, for the reference-time correction of the shared compensation code.
uint16_t BoardIntegrationCounter(vrn32::UnitState& unit, float seconds);
// The time within the detector's limits of the acquisition mode in force (unchanged while none is set).
float ClampIntegrationTime(const BoardState& board, const vrn32::UnitState& unit, float seconds);
// The clamp, quantisation and board counts of a new integration time, without handing them over; the
// reported time (0 when the time is not positive).
float SettleIntegrationTime(BoardState& board, vrn32::UnitState& unit, float seconds);

}  // namespace vrn32nt
