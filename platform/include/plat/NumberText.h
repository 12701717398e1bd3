#pragma once
// Numbers as text, as the original C runtime wrote and read them. The numeric locale is "C" everywhere.
#include <cstdarg>
#include <string>

namespace plat {

// printf with the original runtime's exponent form: at least three exponent digits ("1e-005", "1.5E+100").
// Only the e/E/g/G conversions are changed; %s arguments are copied as they are.
std::string CrtFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string CrtFormatV(const char* format, va_list args);
// printf for what the user reads on screen (messages, status, dialog fields): exponents as people write them,
// two digits at least ("1e-05", "1e+09"); files keep CrtFormat's form.
std::string ShownFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// snprintf into a caller's buffer with the same rules; returns the characters written (cut to size-1).
int CrtPrint(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "%.*g" of one value in the same form as CrtFormat, without a format string to parse: for code that prints
// millions of numbers (a data table). Writes a terminated text into `out`; returns its length.
int CrtFormatG(char (&out)[32], double value, int precision);

// _gcvt: the general form with `digits` significant digits. Fixed notation for magnitudes from 0.1 to below
// 10^digits and for zero, else mantissa with digits-1 decimals and a signed three-digit exponent; trailing
// zeros after the point are removed, the point stays: 7.4 -> "7.4", 100 -> "100.", 5e-7 -> "5.e-007", 0 ->
// "0.".
std::string GcvtText(double value, int digits);

// atof/atoi/atol: leading white space, optional sign, decimal digits only (no hex, no "inf", no "nan"),
// trailing text ignored, 0 when there is no number. Out-of-range integers saturate.
double AtoF(const char* text);
int AtoI(const char* text);
long AtoL(const char* text);

}  // namespace plat
