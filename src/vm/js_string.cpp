// The String object: texts are UTF-8, positions count UTF-16 code units; the methods without a
// pattern, fromCharCode, and the wrapper's index properties.
#include <cmath>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "vm/js_runtime.h"
#include "vm/js_text.h"

static RValue Undef() {
  RValue t;
  ValueSetUndefined(&t);
  return t;
}
static RValue UnsetValue() {
  RValue t;
  t.v64 = 0;
  t.flags = 0;
  t.kind = VALUE_UNSET;
  return t;
}

uint32_t JS_Utf8NextCodePoint(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  uint32_t c = *p;
  if (!c) return 0;
  p++;
  int32_t extra = 0;
  if (c >= 0x80) {
    if (!(c & 0x20))
      c &= 0x1F, extra = 1;
    else if (c & 0x10)
      c &= 0x07, extra = 3;
    else
      c &= 0x0F, extra = 2;
  }
  for (int32_t k = 0; k < extra && *p; k++) c = (c << 6) | (*p++ & 0x3F);
  *cursor = p;
  return c;
}

// Two units for every code point from U+10000 up, those past U+10FFFF (four-byte leads F5 to F7, or
// F4 with a high second byte) included: their pair is made by the same arithmetic, so such a text
// counts the units its four bytes stand for.
std::u16string JS_ToUnits(const char* text) {
  std::u16string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*p) {
    uint32_t c = JS_Utf8NextCodePoint(&p);
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c & 0xFFFF));
    }
  }
  return out;
}

static void PutUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (c >> 18)));
    out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// Units back to UTF-8: pairs joined, a lone surrogate written as its own three bytes, a high
// surrogate followed by another unit dropped. A zero unit ends the text (texts are zero-terminated).
std::string JS_FromUnits(const char16_t* u, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      uint32_t next = u[i + 1];
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        i++;
      } else {
        continue;  // the high surrogate is dropped; the next unit is read as itself
      }
    }
    if (c == 0) break;
    PutUtf8(&out, c);
  }
  return out;
}

static void ResultString(RValue* r, const std::string& text) {
  ValueRelease(r);
  JS_MakeString(r, text.c_str());
}
static void ResultReal(RValue* r, double d) {
  ValueRelease(r);
  ValueMakeReal(r, d);
}
static const RValue* Arg(int32_t argc, RValue* args, int32_t i) {
  static RValue undef = Undef();
  return i < argc ? &args[i] : &undef;
}

bool JS_TextOf(const RValue* v, std::string* out) { return JS_TextOf(v, out, "NoMessage"); }

bool JS_TextOf(const RValue* v, std::string* out, const char* failure) {
  RValue s;
  int32_t r = JS_ToString(&s, v);
  if (r != JS_OK) {
    ValueRelease(&s);
    if (r == JS_FAILED) JS_ThrowTypeError(failure);
    return false;
  }
  const char* t = ValueGetString(&s);
  *out = t ? t : "";
  ValueRelease(&s);
  return true;
}

// The receiver's text: the this object converted (a wrapper gives its text).
static bool ThisText(CInstance* self, std::string* out) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  RValue v;
  ValueMakeObject(&v, o);
  return JS_TextOf(&v, out);
}

static bool PrimitiveText(ZVObjectBase* o, std::string* out) {
  if (!o || !o->className || strcmp(o->className, "String") != 0) return false;
  RValue v;
  JS_GetOwnPropertyDefault(o, &v, "[[PrimitiveValue]]");
  if (ValueKind(&v) != VALUE_STRING) return false;
  *out = ValueGetString(&v) ? ValueGetString(&v) : "";
  return true;
}

static void JS_StringCall(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An unset first argument (a name never given a value) is no value to convert.
  if (argc < 1 || ValueKind(&args[0]) == VALUE_UNSET) return ResultString(r, "");
  std::string t;
  if (JS_TextOf(&args[0], &t)) ResultString(r, t);
}
static void JS_StringConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (argc > 0) {
    RValue s;
    if (JS_ToString(&s, &args[0]) != JS_OK) {
      ValueRelease(&s);
      if (!JS_ExceptionPending()) JS_ThrowTypeError("Could not convert argument to a string in new String");
      return;
    }
    t = ValueGetString(&s) ? ValueGetString(&s) : "";
    ValueRelease(&s);
  }
  RValue s;
  JS_MakeString(&s, t.c_str());
  ValueRelease(r);
  F_JS_ToObject(r, &s);
  ValueRelease(&s);
}
static void JS_StringToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  std::string t;
  if (!PrimitiveText(JS_Self(self), &t)) return JS_ThrowTypeError("NoMessage");
  ResultString(r, t);
}

// A position argument as the runtime reads it: the integer part taken as a signed 32-bit integer, so
// the infinities and values beyond its range become -2147483648.
static double IntegerArg(int32_t argc, RValue* args, int32_t i, double otherwise) {
  if (i >= argc || ValueKind(&args[i]) == VALUE_UNDEFINED) return otherwise;
  double d = JS_ToInteger(&args[i]);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return -2147483648.0;
  return d;
}

static void JS_StringCharAt(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::u16string u = JS_ToUnits(t.c_str());
  double pos = IntegerArg(argc, args, 0, 0);
  if (pos < 0 || pos >= (double)u.size()) return ResultString(r, "");
  char16_t unit = u[(size_t)pos];
  std::string one;
  if (unit >= 0xD800 && unit <= 0xDFFF)
    PutUtf8(&one, unit);
  else
    one = JS_FromUnits(&unit, 1);
  ResultString(r, one);
}
static void JS_StringCharCodeAt(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::u16string u = JS_ToUnits(t.c_str());
  double pos = IntegerArg(argc, args, 0, 0);
  // Beyond the text: 0, as the runtime's unit lookup answers.
  ResultReal(r, pos < 0 || pos >= (double)u.size() ? 0 : u[(size_t)pos]);
}
static void JS_StringConcat(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  for (int32_t i = 0; i < argc; i++) {
    std::string a;
    if (!JS_TextOf(&args[i], &a)) return;
    t += a;
  }
  ResultString(r, t);
}
static void JS_StringIndexOf(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t, n;
  if (!ThisText(self, &t) || !JS_TextOf(Arg(argc, args, 0), &n)) return;  // missing: "undefined"
  std::u16string u = JS_ToUnits(t.c_str()), needle = JS_ToUnits(n.c_str());
  double from = IntegerArg(argc, args, 1, 0);
  if (from < 0) from = 0;
  if (from > (double)u.size()) from = (double)u.size();
  size_t f = (size_t)from;
  if (needle.empty()) return ResultReal(r, (double)f);
  size_t at = u.find(needle, f);
  ResultReal(r, at == std::u16string::npos ? -1 : (double)at);
}
static void JS_StringLastIndexOf(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t, n;
  if (!ThisText(self, &t) || !JS_TextOf(Arg(argc, args, 0), &n)) return;
  std::u16string u = JS_ToUnits(t.c_str()), needle = JS_ToUnits(n.c_str());
  // A second argument, even undefined (read as 0), replaces the length as the start.
  double from = argc > 1 ? IntegerArg(argc, args, 1, 0) : (double)u.size();
  if (from < 0) return ResultReal(r, -1);
  if (from > (double)u.size()) from = (double)u.size();
  size_t at = u.rfind(needle, (size_t)from);
  ResultReal(r, at == std::u16string::npos ? -1 : (double)at);
}
static void JS_StringLocaleCompare(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t, o;
  if (!ThisText(self, &t) || !JS_TextOf(Arg(argc, args, 0), &o)) return;
  int c = strcmp(t.c_str(), o.c_str());  // bytes, not letters
  ResultReal(r, c < 0 ? -1 : c > 0 ? 1 : 0);
}
static void Clamp(double* v, double len) {
  if (*v < 0)
    *v = std::max(len + *v, 0.0);
  else if (*v > len)
    *v = len;
}
static void JS_StringSlice(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::u16string u = JS_ToUnits(t.c_str());
  double len = (double)u.size();
  double start = IntegerArg(argc, args, 0, 0), end = IntegerArg(argc, args, 1, len);
  Clamp(&start, len);
  Clamp(&end, len);
  if (end <= start) return ResultString(r, "");
  ResultString(r, JS_FromUnits(u.data() + (size_t)start, (size_t)(end - start)));
}
static void JS_StringSubstring(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::u16string u = JS_ToUnits(t.c_str());
  double len = (double)u.size();
  double a = IntegerArg(argc, args, 0, 0), b = IntegerArg(argc, args, 1, len);
  a = std::min(std::max(a, 0.0), len);
  b = std::min(std::max(b, 0.0), len);
  if (a > b) std::swap(a, b);
  ResultString(r, JS_FromUnits(u.data() + (size_t)a, (size_t)(b - a)));
}
static void JS_StringSubstr(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::u16string u = JS_ToUnits(t.c_str());
  double len = (double)u.size();
  double start = IntegerArg(argc, args, 0, 0), count = IntegerArg(argc, args, 1, INFINITY);
  if (start < 0) start = std::max(len + start, 0.0);
  count = std::min(std::max(count, 0.0), len - std::min(start, len));
  if (count <= 0) return ResultString(r, "");
  ResultString(r, JS_FromUnits(u.data() + (size_t)start, (size_t)count));
}
// Cased letters that came after the case tables the runtime carries (Unicode 8.0): the library's
// newer data maps to and from them (Georgian Mtavruli, Osage, Adlam, the later Latin letters, ...),
// where the runtime leaves both sides as they are.
static bool CasedAfterItsTables(uint32_t c) {
  static const uint32_t kRanges[][2] = {
      {0x1C80, 0x1C8A},   {0x1C90, 0x1CBF},   {0x2C2F, 0x2C2F},   {0x2C5F, 0x2C5F},   {0xA7AE, 0xA7AF},
      {0xA7B8, 0xA7CD},   {0xA7D0, 0xA7DC},   {0xA7F5, 0xA7F6},   {0x104B0, 0x104FB}, {0x10570, 0x105BC},
      {0x10D50, 0x10D85}, {0x16E40, 0x16E7F}, {0x1E900, 0x1E94B},
  };
  for (const auto& r : kRanges)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// Case mapping one code point to one (no mapping to two letters). The text is read code point by
// code point and written back by the UTF-8 rule, so what has no mapping comes out as it went in: two
// surrogates written one after the other stay two, and a code point past U+10FFFF stays itself.
static void MapCase(RValue* r, CInstance* self, bool upper) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.c_str());
  while (uint32_t c = JS_Utf8NextCodePoint(&p)) {
    uint32_t m = c;
    // One letter to one, by the simple mappings: sharp s has none upward (newer Unicode data maps it
    // to the capital sharp s, which the runtime's tables never did).
    if (c <= 0x10FFFF)
      m = (uint32_t)(upper ? utf8proc_toupper((utf8proc_int32_t)c) : utf8proc_tolower((utf8proc_int32_t)c));
    if ((upper && c == 0xDF) || CasedAfterItsTables(c) || CasedAfterItsTables(m)) m = c;
    PutUtf8(&out, m);
  }
  ResultString(r, out);
}
static void JS_StringToLowerCase(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  MapCase(r, self, false);
}
static void JS_StringToUpperCase(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  MapCase(r, self, true);
}
// trim's own white space, not the runtime's general test: tab, line feed, form feed, carriage return,
// space, no-break space and the line and paragraph separators. The vertical tab, U+FEFF and the other
// space separators stay.
static bool TrimSpace(uint32_t c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}
// By code points, each written back by the UTF-8 rule: a lone surrogate inside the text stays.
static void JS_StringTrim(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  std::string t;
  if (!ThisText(self, &t)) return;
  std::string out;
  size_t kept = 0;  // the end of the last code point that is not white space
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.c_str());
  while (uint32_t c = JS_Utf8NextCodePoint(&p)) {
    if (out.empty() && TrimSpace(c)) continue;
    PutUtf8(&out, c);
    if (!TrimSpace(c)) kept = out.size();
  }
  out.resize(kept);
  ResultString(r, out);
}
static void JS_StringFromCharCode(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::u16string u;
  for (int32_t i = 0; i < argc; i++) {
    RValue n = UnsetValue();
    JS_ToUint16(&n, &args[i]);
    u.push_back((char16_t)n.real);
  }
  // A lone surrogate at the end keeps its three bytes.
  std::string out;
  for (size_t i = 0; i < u.size(); i++) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < u.size()) {
        uint32_t next = u[i + 1];
        if (next >= 0xDC00 && next <= 0xDFFF) {
          PutUtf8(&out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
          i++;
        }
        continue;  // dropped before another unit
      }
    }
    if (c == 0) break;
    PutUtf8(&out, c);
  }
  ResultString(r, out);
}

void JS_InitString(ZVObjectBase* global, ZVObjectBase* proto, CScriptRef* constructor) {
  (void)global;
  constructor->native = reinterpret_cast<void*>(&JS_StringCall);
  constructor->constructHook = reinterpret_cast<void*>(&JS_StringConstruct);
  JS_AddMethod(constructor, "fromCharCode", JS_StringFromCharCode, 1, 0);
  JS_AddMethod(proto, "toString", JS_StringToString, 0);
  JS_AddMethod(proto, "valueOf", JS_StringToString, 0);
  JS_AddMethod(proto, "charAt", JS_StringCharAt, 1);
  JS_AddMethod(proto, "charCodeAt", JS_StringCharCodeAt, 1);
  JS_AddMethod(proto, "concat", JS_StringConcat, 1);
  JS_AddMethod(proto, "indexOf", JS_StringIndexOf, 1);
  JS_AddMethod(proto, "lastIndexOf", JS_StringLastIndexOf, 1);
  JS_AddMethod(proto, "localeCompare", JS_StringLocaleCompare, 1);
  JS_AddMethod(proto, "slice", JS_StringSlice, 2);
  JS_AddMethod(proto, "substring", JS_StringSubstring, 2);
  JS_AddMethod(proto, "substr", JS_StringSubstr, 2);
  JS_AddMethod(proto, "toLowerCase", JS_StringToLowerCase, 0);
  JS_AddMethod(proto, "toUpperCase", JS_StringToUpperCase, 0);
  JS_AddMethod(proto, "toLocaleLowerCase", JS_Unimplemented, 0);
  JS_AddMethod(proto, "toLocaleUpperCase", JS_Unimplemented, 0);
  JS_AddMethod(proto, "trim", JS_StringTrim, 0);
  proto->AddReal("length", 0, 0);
  proto->AddString("[[PrimitiveValue]]", "", 0);
}
