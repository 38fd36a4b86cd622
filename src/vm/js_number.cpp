// Number text of the object runtime: the decimal text (shortest round trip, exponent form beyond 21
// digits or below 1e-6), radix texts, the character tests of number reading, and ToNumber with its
// integer forms.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "core/number_text.h"
#include "vm/js_runtime.h"

double JS_NaN() {
  // Exponent bits all set with a non-zero mantissa make a NaN; the top mantissa bit makes it a
  // quiet one. The bytes are copied because reading them through a cast pointer would break the
  // aliasing rules.
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  memcpy(&d, &bits, 8);
  return d;
}

static uint64_t Bits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

bool JS_IsNotFinite(double d) { return (Bits(d) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }

// decpt says how many digits stand before the point: for the digits 125, decpt 1 gives 1.25, 5
// gives 12500 and -1 gives 0.0125. At least one digit is needed. Returns the address of the
// closing zero, or null when the buffer is too small, which may by then hold part of the text.
char* JS_FormatDigits(char* out, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                      int32_t bufferSize) {
  int32_t n = (int32_t)(digitsEnd - digits);
  // Covers the sign, point, e, exponent sign, n digits, one exponent digit and the closing zero.
  // Further exponent digits are tested one by one below.
  if (bufferSize < n + 6) return nullptr;
  char* last = out + bufferSize - 1;
  char* b = out;
  if (negative) *b++ = '-';
  // With the single digit 1, decpt -5 is still written 0.000001 and -6 becomes 1e-7; at the other
  // end 21 gives 1 and 20 zeros, and 22 gives 1e+21.
  if (decpt < -5 || decpt > n + 20) {
    *b++ = digits[0];
    if (n > 1) {
      *b++ = '.';
      memcpy(b, digits + 1, (size_t)n - 1);
      b += n - 1;
    }
    *b++ = 'e';
    int32_t e = decpt - 1;
    *b++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    char text[16];
    int32_t len = snprintf(text, sizeof text, "%d", e);
    for (int32_t k = 0; k < len; k++) {
      if (b >= last) return nullptr;
      *b++ = text[k];
    }
    *b = 0;
    return b;
  }
  if (decpt < 1) {
    if ((b - out) + 2 + (-decpt) + n + 1 > bufferSize) return nullptr;
    *b++ = '0';
    *b++ = '.';
    for (int32_t k = decpt; k < 0; k++) *b++ = '0';
    memcpy(b, digits, (size_t)n);
    b += n;
    *b = 0;
    return b;
  }
  int32_t zeros = decpt > n ? decpt - n : 0;
  int32_t point = decpt < n ? 1 : 0;
  if ((b - out) + n + point + zeros + 1 > bufferSize) return nullptr;
  for (int32_t k = 0; k < n; k++) {
    *b++ = digits[k];
    if (k + 1 == decpt && k + 1 < n) *b++ = '.';
  }
  for (int32_t k = 0; k < zeros; k++) *b++ = '0';
  *b = 0;
  return b;
}

char* JS_NumberToText(char* buffer, double value, int32_t digits, int32_t bufferSize) {
  int32_t d = digits > 0 ? digits : 0;
  // Ten bytes hold the longest fixed text, -Infinity with its closing zero, so the strcpy calls
  // below need no test of their own.
  if (bufferSize < d + 10) return nullptr;
  uint64_t bits = Bits(value);
  bool negative = (bits >> 63) != 0;
  char* b = buffer;
  if (JS_IsNotFinite(value)) {
    if ((bits & 0x000FFFFFFFFFFFFFull) == 0) {
      if (negative) *b++ = '-';
      strcpy(b, "Infinity");
      return b + 8;
    }
    strcpy(b, "NaN");
    return b + 3;
  }
  if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0) {
    if (negative) *b++ = '-';
    strcpy(b, "0");
    return b + 1;
  }
  char text[40];
  int32_t decpt;
  bool neg;
  int32_t n = NumberText_Digits(value, d > 30 ? 30 : d, text, &decpt, &neg);
  return JS_FormatDigits(buffer, text, text + n, decpt, negative, bufferSize);
}

static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Takes the digits off from the right and then turns them round: 26 in radix 16 gives a, then 1,
// and the text 1a. The value must be whole and not negative, the radix 2 to 36. Zero still gives
// one digit, as the loop tests last. The largest double has 1,024 binary digits, which scratch can
// hold.
void JS_IntegerDigits(double value, int32_t radix, char* out) {
  char scratch[1280];
  int32_t n = 0;
  do {
    int32_t digit = (int32_t)std::fmod(value, (double)radix);
    value = std::floor(value / radix);
    scratch[n++] = kLower[digit];
  } while (value > 0 && n < (int32_t)sizeof scratch);
  for (int32_t k = 0; k < n; k++) out[k] = scratch[n - 1 - k];
  out[n] = 0;
}

// Each multiplication moves the next digit in front of the point: 0.625 in radix 2 gives 1, 0, 1.
// Digits past maxDigits are cut off, not rounded, and out needs one byte more for the closing
// zero.
void JS_FractionDigits(double fraction, int32_t radix, char* out, int32_t maxDigits) {
  int32_t n = 0;
  while (fraction > 0 && n < maxDigits) {
    double product = fraction * radix;
    double whole = std::floor(product);
    out[n++] = kLower[(int32_t)whole];
    fraction = product - whole;
  }
  out[n] = 0;
}

void JS_NumberToRadixText(double value, int32_t radix, char* out, int32_t outSize) {
  if (radix == 10 || std::isnan(value) || std::isinf(value) || value == 0) {
    if (std::isnan(value))
      snprintf(out, (size_t)outSize, "NaN");
    else if (std::isinf(value))
      snprintf(out, (size_t)outSize, "%s", value < 0 ? "-Infinity" : "Infinity");
    else if (value == 0)
      snprintf(out, (size_t)outSize, "0");
    else if (!JS_NumberToText(out, value, 0, outSize))
      out[0] = 0;
    return;
  }
  char text[2600];
  char* b = text;
  if (value < 0) {
    *b++ = '-';
    value = -value;
  }
  double whole = std::floor(value);
  JS_IntegerDigits(whole, radix, b);
  b += strlen(b);
  double fraction = value - whole;
  if (fraction > 0) {
    *b++ = '.';
    // A double's fraction has at most 1,074 binary digits; in another radix the expansion may not
    // end, so it stops after as many digits as the 52-bit mantissa can carry.
    int32_t cap = (int32_t)(52.0 * std::log(2.0) / std::log((double)radix)) + 1;
    // These radices are powers of two, so the expansion ends and 1100 has room for all of it.
    // Radix 3 keeps the cap above: 52 / 1.585 is 32.8, cut to 32, plus 1 makes 33 digits.
    if (radix == 2 || radix == 4 || radix == 8 || radix == 16 || radix == 32) cap = 1100;
    JS_FractionDigits(fraction, radix, b, cap);
  }
  snprintf(out, (size_t)outSize, "%s", text);
}

int32_t JS_DigitValue(int32_t c, int32_t radix) {
  if (radix < 1) return -1;
  // The bound of 36 leaves out the tables' closing zero, so a 0 byte is no digit and the hex loop
  // in JS_StringToNumber stops at the end of the text.
  for (int32_t i = 0; i < radix && i < 36; i++)
    if (kLower[i] == c || kUpper[i] == c) return i;
  return -1;
}

bool JS_IsRadixDigit(int32_t c, int32_t radix) { return JS_DigitValue(c, radix) >= 0; }

bool JS_IsWhiteSpace(int32_t cp) {
  if (cp == 9 || cp == 10 || cp == 11 || cp == 12 || cp == 13 || cp == 32 || cp == 160 || cp == 0x2028)
    return true;
  if (cp < 161 || cp > 0x10FFFF) return false;
  // Wider than the space separators: format characters such as U+FEFF and private-use ones count
  // as white too.
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO: return true;
    default: return false;
  }
}

// One character of UTF-8 text: its code point and length (a malformed byte counts as itself).
static int32_t DecodeAt(const char* s, int32_t* cp) {
  utf8proc_int32_t c;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s), -1, &c);
  if (n <= 0) {
    *cp = (uint8_t)*s;
    // A length of 1 keeps SkipWhite moving over bad bytes; a lone byte 0xA0 then counts as code
    // point 160, which is white.
    return 1;
  }
  *cp = c;
  return (int32_t)n;
}

static const char* SkipWhite(const char* p) {
  while (*p) {
    int32_t cp;
    int32_t n = DecodeAt(p, &cp);
    if (!JS_IsWhiteSpace(cp)) break;
    p += n;
  }
  return p;
}

// The decimal literal: sign, digits with an optional point, an exponent letter (e, E, d, D) with
// digits. Null when no prefix matches. Read in the C locale whatever the user's locale is.
static const char* DecimalLiteral(const char* p, double* value) {
  const char* q = p;
  std::string text;
  if (*q == '+' || *q == '-') text += *q++;
  int32_t digits = 0;
  while (*q >= '0' && *q <= '9') text += *q++, digits++;
  if (*q == '.') {
    text += *q++;
    while (*q >= '0' && *q <= '9') text += *q++, digits++;
  }
  if (digits == 0) return nullptr;
  if (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D') {
    const char* e = q + 1;
    // The letter is written as e whichever it was, so 1.5d3 is parsed as 1.5e3. q moves on only
    // when digits follow: 5e stops at the e, and the caller finds text left over.
    std::string exp = "e";
    if (*e == '+' || *e == '-') exp += *e++;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') exp += *e++;
      text += exp;
      q = e;
    }
  }
  *value = NumberText_ParseReal(text.c_str());
  return q;
}

// Null or blank text is 0. Otherwise one literal has to fill the text up to trailing white space:
// 12 with blanks around it reads as 12, while 12px is NaN.
double JS_StringToNumber(const char* text) {
  if (!text || !*text) return 0.0;
  const char* p = SkipWhite(text);
  if (!*p) return 0.0;
  double result = JS_NaN();
  const char* rest = p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (!JS_IsRadixDigit((uint8_t)p[2], 16)) return JS_NaN();
    uint32_t v = 0;
    rest = p + 2;
    while (JS_IsRadixDigit((uint8_t)*rest, 16)) v = v * 16u + (uint32_t)JS_DigitValue((uint8_t)*rest++, 16);
    // v wraps at 32 bits and is then read as signed, so 0xFFFFFFFF gives -1.
    result = (double)(int32_t)v;
  } else if (*p == 'I') {
    if (strncmp(p, "Infinity", 8) != 0) return JS_NaN();
    result = INFINITY;
    rest = p + 8;
  } else if ((*p == '-' || *p == '+') && strncmp(p + 1, "Infinity", 8) == 0) {
    result = *p == '-' ? -INFINITY : INFINITY;
    rest = p + 9;
  } else if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
    const char* end = DecimalLiteral(p, &result);
    if (!end) return JS_NaN();
    rest = end;
  } else {
    return JS_NaN();
  }
  rest = SkipWhite(rest);
  return *rest ? JS_NaN() : result;
}

static RValue FreshTemp() {
  RValue t;
  t.v64 = 0;
  t.flags = 0;
  t.kind = VALUE_UNSET;
  return t;
}

// out is overwritten without a release, so it must not own anything on entry. When an object
// cannot be made a primitive, the error code is returned and out stays as it was.
int32_t JS_ToNumber(RValue* out, const RValue* value) {
  switch (ValueKind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      out->real = value->real;
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_INT32:
      out->real = value->v32;
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_INT64:
      out->real = (double)value->v64;
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_STRING:
      out->real = JS_StringToNumber(ValueGetString(value));
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_UNDEFINED:
      out->real = JS_NaN();
      out->flags = 0;
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_NULL:
      out->real = 0.0;
      out->kind = VALUE_REAL;
      return JS_OK;
    case VALUE_OBJECT: {
      RValue prim = FreshTemp();
      int32_t r = F_JS_ToPrimitive(&prim, value, 0);
      if (r != JS_OK) {
        ValueRelease(&prim);
        return r;
      }
      r = JS_ToNumber(out, &prim);
      ValueRelease(&prim);
      return r;
    }
    // Other kinds leave out untouched and still report JS_OK; a caller starting from FreshTemp
    // then has an unset value, which NumberOf reads as 0.
    default: return JS_OK;
  }
}

static double NumberOf(const RValue* t) { return ValueKind(t) == VALUE_REAL ? t->real : 0.0; }

double JS_ToInteger(const RValue* value) {
  RValue t = FreshTemp();
  JS_ToNumber(&t, value);
  double x = NumberOf(&t);
  if (std::isnan(x)) return 0.0;
  if (std::isinf(x) || x == 0) return x;
  // Rounds toward zero by way of the magnitude: -2.7 becomes 2.7, then 2, then -2.
  return x < 0 ? -std::floor(-x) : std::floor(x);
}

static uint32_t Low32(double x) {
  if (std::isnan(x) || std::isinf(x) || x == 0) return 0;
  double n = std::trunc(x);
  // Beyond the int64_t range the cast below would be undefined, so magnitudes from 2^63 up give 0.
  // Under that the low half is kept: 4294967297 gives 1 and -1 gives 0xFFFFFFFF.
  if (std::fabs(n) >= 9223372036854775808.0) return 0;
  return (uint32_t)(uint64_t)(int64_t)n;
}

int32_t JS_ToInt32(RValue* out, const RValue* value) {
  RValue t = FreshTemp();
  int32_t r = JS_ToNumber(&t, value);
  if (r != JS_OK) return r;
  // The low bits are read as signed here: 4294967295 gives -1, while JS_ToUint32 keeps it as
  // 4294967295.
  out->real = (double)(int32_t)Low32(NumberOf(&t));
  out->kind = VALUE_REAL;
  return JS_OK;
}

int32_t JS_ToUint32(RValue* out, const RValue* value) {
  RValue t = FreshTemp();
  int32_t r = JS_ToNumber(&t, value);
  if (r != JS_OK) return r;
  out->real = (double)Low32(NumberOf(&t));
  out->kind = VALUE_REAL;
  return JS_OK;
}

void JS_ToUint16(RValue* out, const RValue* value) {
  out->kind = VALUE_REAL;
  RValue t = FreshTemp();
  JS_ToNumber(&t, value);
  // 65537 gives 1 and -1 gives 65535. No code is returned, so a failed conversion shows only as 0.
  out->real = (double)(Low32(NumberOf(&t)) & 0xFFFFu);
}
