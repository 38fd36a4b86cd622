// Number and text conversion. Everything here is independent of the process locale: formatting goes
// through std::to_chars and parsing through strtod_l with a C locale of its own, so a user locale with a
// decimal comma never changes a value's text or a text's value.
#include "core/number_text.h"

#include <charconv>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <locale.h>

static locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

double NumberText_ParseReal(const char* text) {
  if (!text) return 0.0;
  return strtod_l(text, nullptr, CLocale());
}

int32_t NumberText_FormatValueReal(char* out, int32_t size, double d) {
  if (size <= 0) return 0;
  char piece[512];
  int32_t n;
  if (std::isnan(d)) {
    n = 3;
    memcpy(piece, "NaN", 3);
  } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (double)(int64_t)d == d) {
    // Integral values print as integers: 3.0 is "3", -0.0 is "0".
    n = (int32_t)(std::to_chars(piece, piece + sizeof piece, (int64_t)d).ptr - piece);
  } else {
    // "%.2f": exact decimal rounding of the binary value; "inf"/"-inf" for infinities.
    n = (int32_t)(std::to_chars(piece, piece + sizeof piece, d, std::chars_format::fixed, 2).ptr - piece);
  }
  if (n > size - 1) n = size - 1;
  memcpy(out, piece, (size_t)n);
  out[n] = 0;
  return n;
}

int32_t NumberText_Digits(double d, int32_t ndigits, char* out, int32_t* decpt, bool* negative) {
  *negative = std::signbit(d);
  double a = std::fabs(d);
  if (a == 0.0) {
    out[0] = '0';
    out[1] = 0;
    *decpt = 1;
    return 1;
  }
  // Scientific form gives d.ddde[+-]x: the digits and the exponent in one correctly rounded step.
  char sci[64];
  std::to_chars_result r = ndigits <= 0
                               ? std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific)
                               : std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific,
                                               ndigits > 30 ? 29 : ndigits - 1);
  *r.ptr = 0;
  int32_t n = 0;
  const char* p = sci;
  for (; *p && *p != 'e'; p++)
    if (*p != '.') out[n++] = *p;
  int32_t exponent = atoi(p + 1);
  while (n > 1 && out[n - 1] == '0') n--;
  out[n] = 0;
  *decpt = exponent + 1;
  return n;
}
