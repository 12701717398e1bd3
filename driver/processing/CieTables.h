#pragma once
// Published CIE tables, read-only data of the library. CieTables.cpp is generated from the CSV files in cie/
// by cie/GenerateCieTables.cmake, which checks their recorded SHA-256 sums.

namespace vrn32::cie {

// Colour-matching functions of the standard observers, 380 to 780 nm in 5 nm steps, four decimals.
constexpr int kObserverRows = 81;
struct ObserverFunctions {
    float x[kObserverRows];
    float y[kObserverRows];
    float z[kObserverRows];
};
extern const float kObserverNm[kObserverRows];
extern const ObserverFunctions kCie1931;  // 2 degree
extern const ObserverFunctions kCie1964;  // 10 degree

// Photopic luminous efficiency V(lambda), 380 to 780 nm in 10 nm steps.
constexpr int kVLambdaRows = 41;
extern const float kVLambdaNm[kVLambdaRows];
extern const float kVLambda[kVLambdaRows];

// 300 to 830 nm in 5 nm steps. Column 0 wavelength; 1 A; 2 B; 3 C; 4 D65; 5..16 F1..F12; 17..19 the daylight
// components S0, S1, S2. Outside its published range a column holds 0 (B and C are kept to 320..765 nm).
constexpr int kIlluminantRows = 107;
constexpr int kIlluminantColumns = 20;
enum IlluminantColumn {
    kColumnA = 1,
    kColumnB,
    kColumnC,
    kColumnD65,
    kColumnF1,
    kColumnF12 = 16,
    kColumnS0,
    kColumnS1,
    kColumnS2
};
extern const double kIlluminantTable[kIlluminantRows][kIlluminantColumns];

// 360 to 830 nm in 5 nm steps: wavelength, then the spectral radiance factors of test colour samples 1 to 8.
constexpr int kTestColorRows = 95;
constexpr int kTestColorColumns = 9;
extern const double kTestColorSampleTable[kTestColorRows][kTestColorColumns];

}  // namespace vrn32::cie
