/*
 * Converts the script values passed to a built-in into C types. Each reader fetches its value
 * through ArgAt, switches on its kind, and reports a kind it does not take through ReaderError
 * before returning a default. Where strings and objects are accepted as numbers, ToNumber converts
 * them, mostly by way of ScriptTextToNumber, which hands over to an installed parser when there is
 * one. Text arguments come back as a CArgString, which remembers whether its text has to be freed.
 */
#include "core/arg_readers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "core/function_entry.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"

const char* ValueKindName(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT: {
      const ValueObjectHooks* hooks = Value_GetObjectHooks();
      // The isCallable hook is optional; without it a callable object is reported as a plain
      // "object".
      if (v->obj && hooks->isCallable && hooks->isCallable(v->obj)) return "method";
      return "object";
    }
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_MATRIX: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    default: return "unknown";
  }
}

// ---------------------------------------------------------------------------------------------------
// The script language's text-to-number rule.

static bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static locale_t CLocale() {
  // Made once, on first use, and kept, so that the decimal separator is a point whatever locale
  // the process has set.
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

static double (*s_textToNumber)(const char* text);

void ArgReaders_SetTextToNumber(double (*parse)(const char* text)) { s_textToNumber = parse; }

double ScriptTextToNumber(const char* text) {
  // An installed parser decides everything, null text included; none of the rules below then
  // apply.
  if (s_textToNumber) return s_textToNumber(text);
  if (!text) return 0.0;
  const char* p = text;
  while (IsSpace(*p)) p++;
  const char* end = p + strlen(p);
  while (end > p && IsSpace(end[-1])) end--;
  if (p == end) return 0.0;
  // From here q moves past the sign while p stays on it, so the copy made from p further down
  // still carries the sign.
  const char* q = p;
  bool negative = false, sign = *q == '+' || *q == '-';
  if (sign) negative = *q++ == '-';
  size_t rest = (size_t)(end - q);
  if (rest == 8 && memcmp(q, "Infinity", 8) == 0) return negative ? -INFINITY : INFINITY;
  // Hexadecimal takes no sign (a sign before "0x" leaves trailing letters: NaN below) and keeps the
  // low 32 bits of its value, read as a signed integer.
  if (!sign && rest > 2 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
    uint32_t n = 0;
    for (const char* h = q + 2; h < end; h++) {
      int digit;
      if (*h >= '0' && *h <= '9')
        digit = *h - '0';
      else if (*h >= 'a' && *h <= 'f')
        digit = *h - 'a' + 10;
      else if (*h >= 'A' && *h <= 'F')
        digit = *h - 'A' + 10;
      else
        return NAN;
      // Unsigned arithmetic lets high digits drop off without undefined overflow: "0x1FFFFFFFF"
      // leaves 0xFFFFFFFF, which is returned as -1.
      n = n * 16u + (uint32_t)digit;
    }
    return (double)(int32_t)n;
  }
  // Decimal: digits [. digits] [e, E, d or D [sign] digits], with at least one mantissa digit. Checked
  // here so that the C library's extras (inf, nan, hex floats) are not accepted.
  const char* s = q;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." alone
  // is NaN.
  int mantissaDigits = 0;
  while (s < end && *s >= '0' && *s <= '9') s++, mantissaDigits++;
  if (s < end && *s == '.') {
    s++;
    while (s < end && *s >= '0' && *s <= '9') s++, mantissaDigits++;
  }
  if (mantissaDigits == 0) return NAN;
  const char* exponent = nullptr;
  if (s < end && (*s == 'e' || *s == 'E' || *s == 'd' || *s == 'D')) {
    exponent = s++;
    if (s < end && (*s == '+' || *s == '-')) s++;
    int expDigits = 0;
    while (s < end && *s >= '0' && *s <= '9') s++, expDigits++;
    if (expDigits == 0) return NAN;
  }
  if (s != end) return NAN;
  char small[128];
  size_t n = (size_t)(end - p);
  // Texts of up to 127 characters use the stack buffer; longer ones need a heap block, freed after
  // the conversion.
  char* buf = n < sizeof small ? small : (char*)KQ_ALLOC(n + 1);
  memcpy(buf, p, n);
  buf[n] = 0;
  // strtod_l does not know "d" as an exponent mark, so "1d3" becomes "1e3" and gives 1000. The
  // offset from p holds in buf because the copy starts at p.
  if (exponent) buf[exponent - p] = 'e';
  double d = strtod_l(buf, nullptr, CLocale());
  if (buf != small) KQ_FREE(buf);
  return d;
}

// ---------------------------------------------------------------------------------------------------
// Readers

// A missing argument reads as an unset one: the gate passed fewer arguments than the built-in reads.
static const RValue g_MissingArgument = {{0.0}, 0, VALUE_UNSET};

// Does not return null: a null args or a refused index gives the shared unset value, which the
// readers' default cases then report as an error.
static inline const RValue* ArgAt(const RValue* args, int32_t i) {
  return FunctionArgInRange(i) && args ? &args[i] : &g_MissingArgument;
}

static void ReaderError(const RValue* v, int32_t i, const char* expecting) {
  RuntimeError("%s argument %d incorrect type (%s) expecting a %s", FunctionCurrentName(), i + 1,
               ValueKindName(v), expecting);
}

// Applied before the truncations to integer, so that they are not handed a NaN or an infinity.
static inline double Finite(double d) { return std::isfinite(d) ? d : 0.0; }

// A string or object argument as the script language reads it as a number.
static double ToNumber(const RValue* v) {
  // Callers must pass a string or an object only, since any other kind would be read through
  // v->obj below.
  if (ValueKind(v) == VALUE_STRING) return v->str ? ScriptTextToNumber(v->str->text) : 0.0;
  if (!v->obj) return 0.0;  // null reads as 0
  const ValueObjectHooks* hooks = Value_GetObjectHooks();
  // A toNumber hook has the final say. Without one the object is turned into text and parsed, and
  // the result stays NaN when that yields no string.
  if (hooks->toNumber) return hooks->toNumber(v->obj);
  double d = NAN;
  RValue text;
  // Gives text a valid kind, so that the release below is sound even when the hook is absent or
  // fails.
  ValueSetUndefined(&text);
  if (hooks->callToString && hooks->callToString(v->obj, &text) && ValueKind(&text) == VALUE_STRING)
    d = text.str ? ScriptTextToNumber(text.str->text) : 0.0;
  ValueRelease(&text);
  return d;
}

// Integers are narrowed to 32 bits, so the int64 4294967297 reads as 1. Bools, strings and objects
// are refused, and the default after an error is -1, not 0.
int64_t ArgNumberOrPtr(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL: return TruncToInt32(v->real);
    case VALUE_PTR: return (int64_t)(intptr_t)v->ptr;
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return (int32_t)v->v64;
    default: ReaderError(v, i, "Number or Pointer"); return -1;
  }
}

bool ArgBool(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    // Reals are compared with 0.5, not 0: 0.5 and negative numbers are false, 0.6 is true.
    case VALUE_REAL: return v->real > 0.5;
    case VALUE_BOOL: return v->real != 0.0;
    // Strings and objects are not read as truth values: "true" or "0" given for a flag is an error.
    case VALUE_INT32: return v->v32 > 0;
    case VALUE_INT64: return v->v64 > 0;
    default: ReaderError(v, i, "Number (ZVGB)"); return false;
  }
}

int32_t ArgInt32(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncToInt32(Finite(v->real));
    case VALUE_STRING:
    case VALUE_OBJECT: return TruncToInt32(Finite(ToNumber(v)));
    case VALUE_INT32: return v->v32;
    // Keeps the low 32 bits without clamping.
    case VALUE_INT64: return (int32_t)v->v64;
    default: ReaderError(v, i, "Number (ZVGI32)"); return 0;
  }
}

uint32_t ArgUInt32(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL:
    // Goes through int64 so that values above the signed 32-bit range survive: 4294967295.0 stays
    // as it is, and -1.0 wraps to the same number.
    case VALUE_BOOL: return (uint32_t)TruncToInt64(Finite(v->real));
    case VALUE_STRING:
    case VALUE_OBJECT: return (uint32_t)TruncToInt64(Finite(ToNumber(v)));
    case VALUE_INT32: return (uint32_t)v->v32;
    case VALUE_INT64: return (uint32_t)v->v64;
    default: ReaderError(v, i, "Number (ZVGU32)"); return 0;
  }
}

int64_t ArgInt64(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL:
    // Reals and bools share the double field, so whole numbers beyond 2^53 may already have lost
    // precision; only the int64 kind carries all 64 bits.
    case VALUE_BOOL: return TruncToInt64(Finite(v->real));
    case VALUE_STRING:
    case VALUE_OBJECT: return TruncToInt64(Finite(ToNumber(v)));
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    default: ReaderError(v, i, "Number"); return 0;
  }
}

double ArgReal(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return Finite(v->real);
    case VALUE_STRING:
    case VALUE_OBJECT: return ToNumber(v);  // as converted, NaN included
    case VALUE_INT32: return (double)v->v32;
    case VALUE_INT64: return (double)v->v64;
    default: ReaderError(v, i, "Number (ZVGR)"); return 0.0;
  }
}

// Unlike ArgReal, takes no strings or objects: they raise the error and give 0.
float ArgFloat(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return (float)Finite(v->real);
    case VALUE_INT32: return (float)v->v32;
    case VALUE_INT64: return (float)(double)v->v64;
    default: ReaderError(v, i, "Number (ZVGF)"); return 0.0f;
  }
}

// ---------------------------------------------------------------------------------------------------
// Text arguments

CArgString& CArgString::operator=(CArgString&& o) noexcept {
  if (this != &o) {
    // The block held so far is freed before the other's is taken over; the self-assignment test
    // keeps that from freeing the very text being moved.
    if (m_owned) KQ_FREE(m_owned);
    m_text = o.m_text;
    m_owned = o.m_owned;
    // Leaves the source empty, so its destructor does not free the block a second time.
    o.m_text = o.m_owned = nullptr;
  }
  return *this;
}

CArgString::~CArgString() {
  if (m_owned) KQ_FREE(m_owned);
}

// m_owned stays null, so nothing is freed here and the text must outlive the returned object.
CArgString CArgString::Borrow(const char* text) {
  CArgString s;
  s.m_text = text;
  return s;
}

// The block must come from KQ_ALLOC or KQ_ALLOC_CLEAR, because the destructor gives it to KQ_FREE.
CArgString CArgString::Own(char* block) {
  CArgString s;
  s.m_text = s.m_owned = block;
  return s;
}

CArgString ArgString(const RValue* args, int32_t i) {
  const RValue* v = ArgAt(args, i);
  switch (ValueKind(v)) {
    case VALUE_STRING: return CArgString::Borrow(v->str ? v->str->text : nullptr);
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
      int32_t cap = 16;
      char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
      char* wp = start;
      // Takes the addresses of start and cap and so can replace the block; ownership therefore
      // goes to whatever start holds after the call.
      ValueToText(&wp, &start, &cap, v);
      return CArgString::Own(start);
    }
    default: ReaderError(v, i, "String (ZVGS)"); return CArgString();
  }
}

std::string ArgText(const RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  // A std::string cannot be built from a null pointer, hence the test. The copy is made before the
  // CArgString goes away.
  return text.IsNull() ? std::string() : std::string(text.c_str());
}
