// Number and text conversion, always in the C locale whatever the user's locale says.
#pragma once
#include <cstdint>

// atof in the C locale: leading white space, sign, decimal or hex float, inf/nan; the longest valid prefix;
// 0 when there is none.
double NumberText_ParseReal(const char* text);

// Value texts: "%lld" for a real that is an exact 64-bit integer, else "%.2f" ("inf"/"-inf" for
// infinities), "NaN" for NaN. Writes at most size bytes with the terminator; returns the length.
int32_t NumberText_FormatValueReal(char* out, int32_t size, double d);

// Correctly rounded decimal digits of a finite double: mode 0 (ndigits <= 0) the shortest digits that
// read back to d; otherwise at most ndigits significant digits. Digits carry no leading or trailing
// zeros; *decpt is the decimal point's position relative to them (0.1 -> "1", 0; 1e21 -> "1", 22);
// *negative is the sign. Zero gives "0" with decpt 1. At most 30 digits; out needs 32 bytes.
// Returns the digit count. The object runtime's number text (JS_NumberToText) lays these out.
int32_t NumberText_Digits(double d, int32_t ndigits, char* out, int32_t* decpt, bool* negative);
