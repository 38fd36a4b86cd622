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

#include "core/memory_manager.h"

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

char* NumberText_StpCpy(char* dest, const char* src) {
  size_t n = strlen(src);
  memcpy(dest, src, n + 1);
  return dest + n;
}

// Writes the text into a local buffer first: a shortest text may be longer than the size rule promises
// (17 digits in a 10-byte buffer), and such a text is refused rather than written past the end.
static char* FormatInto(char* out, double d, int32_t ndigits);

char* NumberText_Format(char* out, double d, int32_t ndigits, int32_t size) {
  if (size < (ndigits > 0 ? ndigits : 0) + 10) return nullptr;
  char text[64];
  char* end = FormatInto(text, d, ndigits > 30 ? 30 : ndigits);
  int32_t n = (int32_t)(end - text);
  if (n + 1 > size) return nullptr;
  memcpy(out, text, (size_t)n + 1);
  return out + n;
}

static char* FormatInto(char* out, double d, int32_t ndigits) {
  char* b = out;
  if (std::isnan(d)) return NumberText_StpCpy(b, "NaN");
  if (std::isinf(d)) return NumberText_StpCpy(b, d < 0 ? "-Infinity" : "Infinity");
  char digits[32];
  int32_t decpt;
  bool negative;
  int32_t n = NumberText_Digits(d, ndigits, digits, &decpt, &negative);
  if (negative) *b++ = '-';
  if (d == 0.0) return NumberText_StpCpy(b, "0");
  if (decpt <= -4 || decpt > n + 5) {
    // Exponential: first digit, the others after a point, then e and the signed exponent.
    *b++ = digits[0];
    if (n > 1) {
      *b++ = '.';
      memcpy(b, digits + 1, (size_t)n - 1);
      b += n - 1;
    }
    *b++ = 'e';
    int32_t e = decpt - 1;
    if (e < 0) {
      *b++ = '-';
      e = -e;
    }
    b += snprintf(b, 8, "%d", e);
    return b;
  }
  if (decpt <= 0) {
    *b++ = '0';
    *b++ = '.';
    for (int32_t k = decpt; k < 0; k++) *b++ = '0';
    memcpy(b, digits, (size_t)n + 1);
    return b + n;
  }
  for (int32_t k = 0; k < n; k++) {
    *b++ = digits[k];
    if (k + 1 == decpt && k + 1 < n) *b++ = '.';
  }
  for (int32_t k = n; k < decpt; k++) *b++ = '0';
  *b = 0;
  return b;
}

char* Utf16ToNarrowDup(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) n++;
  char* out = (char*)KQ_ALLOC_CLEAR(n + 1);
  for (size_t k = 0; k < n; k++) out[k] = (char)(text[k] & 0xFF);
  return out;
}
