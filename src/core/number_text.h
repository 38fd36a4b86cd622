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
// Returns the digit count.
int32_t NumberText_Digits(double d, int32_t ndigits, char* out, int32_t* decpt, bool* negative);

// The object runtime's number text: shortest (ndigits <= 0) or ndigits significant digits, as a plain
// or exponential decimal text. Null when size is below max(ndigits, 0) + 10; else the text's end.
char* NumberText_Format(char* out, double d, int32_t ndigits, int32_t size);

// Copies src with its terminator; returns the address of the copied terminator.
char* NumberText_StpCpy(char* dest, const char* src);

// A tracked copy of a UTF-16 text keeping the low byte of each unit; for texts known to be ASCII.
char* Utf16ToNarrowDup(const char16_t* text);
