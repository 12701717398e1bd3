#pragma once
// The value that marks a point without data in the program's spectra and traces: the writers skip it and the
// chart leaves a gap.
constexpr float kNoValueMarker = -9999.0f;
