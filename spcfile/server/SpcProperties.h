#pragma once
// Header and subfile properties as both faces of the library (the TDatrix class and the DATRIX_* functions)
// read and write them: text fields with their length limits, the current subfile's values, dates.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datrix/SpcEngine.h"
#include "plat/Automation.h"

namespace datrix {

inline constexpr unsigned kOpenOptions = kReadEverything;

std::string GetComment(const SpcEngine& e);
// At most 129 characters with custom labels in the catalog area, else 159 (running on into it).
void PutComment(SpcEngine& e, const std::string& text);
std::string GetMethod(const SpcEngine& e);
void PutMethod(SpcEngine& e, const std::string& text);  // at most 47 characters
std::string GetResolution(const SpcEngine& e);
void PutResolution(SpcEngine& e, const std::string& text);  // at most 8
std::string GetSource(const SpcEngine& e);
void PutSource(SpcEngine& e, const std::string& text);  // at most 8

int YPrecision(const SpcEngine& e);  // 0 16-bit, 2 float, else 1
int16_t PeakPoint(const SpcEngine& e);
void SetPeakPoint(SpcEngine& e, int32_t value);  // low 16 bits

// The current index limited to the subfile count.
uint32_t SubFileIndex(const SpcEngine& e);
// False when the engine keeps another index than the one asked.
bool SetSubFileIndex(SpcEngine& e, int32_t index);

// Values of the current subfile; gets give 0 and sets do nothing without one.
int32_t NumScans(const SpcEngine& e);
void SetNumScans(SpcEngine& e, int32_t value);
float WPlaneValue(const SpcEngine& e);
void SetWPlaneValue(SpcEngine& e, float value);
float ZStart(const SpcEngine& e);
void SetZStart(SpcEngine& e, float value);
float ZEnd(const SpcEngine& e);
void SetZEnd(SpcEngine& e, float value);

// The X axis of an evenly spaced spectrum of n points, from the header's first to its last X.
std::vector<float> EvenX(const SpcEngine& e, uint32_t n);

// Stores a new subfile after the last one and makes it current. X values are required for XYXY spectra and
// for X-valued ones without subfiles. False when refused; the current index then stays at the subfile count.
bool AddSubfile(SpcEngine& e, const float* y, const float* x, uint32_t count, float zStart, float zEnd);

// The header date through the automation date conversion: none when no date is stored or the stored one is
// no calendar date.
std::optional<plat::SYSTEMTIME> SpcGetDate(const SpcEngine& e);
// Packs year, month, day, hour and minute; a year below 100 is widened to four digits first as the date
// conversion reads it (2000-2029, 1930-1999).
void SpcSetDate(SpcEngine& e, int year, int month, int day, int hour, int minute);

// Reads a file with every subfile and the log (a Windows path is mapped first), then repacks a valid date.
// The engine's reader code; errno holds the system's reason when the file could not be read.
int OpenSpcFile(SpcEngine& e, const std::string& path);
// The path a file operation uses: Windows paths mapped below the data root.
std::string NativePath(const std::string& path);

}  // namespace datrix
