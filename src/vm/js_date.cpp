// The Date object: time values in UTC milliseconds, the calendar arithmetic of ECMAScript 5, the
// constructor with now, UTC and parse, and toISOString. The other prototype methods are names only
// (ReferenceError "unimplemented function"), as the runtime always had them.
#include "vm/js_date.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/arg_readers.h"
#include "vm/js_runtime.h"
#include "vm/js_text.h"

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
ZVObjectBase* s_dateProto = nullptr;
}  // namespace

double JS_DaysInYear(double y) {
  if (std::fmod(y, 4) != 0) return 365;
  if (std::fmod(y, 100) != 0) return 366;
  if (std::fmod(y, 400) != 0) return 365;
  return 366;
}
double JS_DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
         std::floor((y - 1601) / 400);
}
double JS_TimeFromYear(double y) { return JS_DayFromYear(std::floor(y)) * kMsPerDay; }

double JS_YearFromTime(double t) {
  if (!std::isfinite(t)) return 1970;
  // The largest year whose first moment is not after t: the estimate by the mean year is off by at
  // most one, so at most two steps each way correct it. Past 2^53 a step of one changes nothing and
  // the estimate is as exact as the numbers allow.
  double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
  for (int i = 0; i < 2 && JS_TimeFromYear(y) > t; i++) y -= 1;
  for (int i = 0; i < 2 && JS_TimeFromYear(y + 1) <= t; i++) y += 1;
  return y;
}

static double DayInYear(double t, double* leap) {
  double y = JS_YearFromTime(t);
  *leap = JS_DaysInYear(y) != 365 ? 1 : 0;
  return std::floor(t / kMsPerDay) - JS_DayFromYear(y);
}

double JS_MonthFromTime(double t) {
  double L;
  double d = DayInYear(t, &L);
  if (d < 0) return -1;
  if (d < 31) return 0;
  static const double bounds[11] = {59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  for (int m = 0; m < 11; m++)
    if (d < bounds[m] + L) return m + 1;
  return -1;
}

double JS_DateFromTime(double t) {
  double L;
  double d = DayInYear(t, &L);
  int m = (int)JS_MonthFromTime(t);
  if (m == 0) return d + 1;
  if (m == 1) return d - 30;
  if (m >= 2 && m <= 10) return d - (kMonthStart[m] - 1) - L;
  return d - 333 - L;
}

double JS_MakeTime(double h, double m, double s, double ms) {
  if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return JS_NaN();
  return std::floor(h) * 3600000.0 + std::floor(m) * 60000.0 + std::floor(s) * 1000.0 + std::floor(ms);
}

double JS_MakeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return JS_NaN();
  double m = std::floor(month);
  double ym = std::floor(year) + std::floor(m / 12);
  // Past 2^53 the remainder is no longer exact and can fall outside 0 to 11; such a month lies far
  // beyond any time value, so it makes no day (rather than a month start read out of the table).
  double r = m - 12 * std::floor(m / 12);
  if (!(r >= 0 && r < 12)) return JS_NaN();
  int mn = (int)r;
  double start = kMonthStart[mn] * kMsPerDay;
  if (mn >= 2 && JS_DaysInYear(ym) == 366) start += kMsPerDay;
  return std::floor((JS_TimeFromYear(ym) + start) / kMsPerDay) + std::floor(date) - 1;
}

double JS_MakeDate(double day, double time) {
  if (!std::isfinite(day) || !std::isfinite(time)) return JS_NaN();
  return day * kMsPerDay + time;
}

double JS_TimeClip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
  return std::floor(t);
}

double JS_DateParseText(const char* text) {
  // Characters past the end read as 0; each field is read whole before it is tested.
  std::u16string u = JS_ToUnits(text ? text : "");
  size_t pos = 0;
  auto next = [&]() -> int { return pos < u.size() ? u[pos++] : (pos++, 0); };
  double fields[7] = {1970, 1, 1, 0, 0, 0, 0};
  double sign = 1, zh = 0, zm = 0;
  static const int widths[7] = {4, 2, 2, 2, 2, 2, 3};
  static const char seps[7] = {'-', '-', 'T', ':', ':', '.', 0};
  auto field = [&](int width, double* out) {
    double v = 0;
    bool ok = true;
    for (int k = 0; k < width; k++) {
      int c = next();
      if (c < '0' || c > '9') ok = false;
      v = v * 10 + (c - '0');
    }
    if (ok) *out = v;
    return ok;
  };
  bool go = true;
  for (int f = 0; f < 7 && go; f++) {
    go = field(widths[f], &fields[f]);
    if (go && f < 6) go = next() == seps[f];
  }
  if (go) {
    int c = next();
    if (c == '+' || c == '-') {
      double s = c == '-' ? -1 : 1;
      if (field(2, &zh)) {
        sign = s;
        if (next() == ':') field(2, &zm);
      } else {
        zh = 0;
      }
    }
  }
  double day = JS_MakeDay(fields[0], fields[1] - 1, fields[2]);
  double time = JS_MakeTime(fields[3], fields[4], fields[5], fields[6]);
  double value = !std::isfinite(day) || !std::isfinite(time) ? JS_NaN() : day * kMsPerDay + time;
  return value - sign * JS_MakeTime(zh, zm, 0, 0);
}

static void ResultReal(RValue* r, double d) {
  ValueRelease(r);
  ValueMakeReal(r, d);
}

static double Now() { return (double)time(nullptr) * 1000.0; }

// Argument i as the built-ins' number reader takes it: a number or bool as it is, but NaN and the
// infinities as 0; a string or object converted, its NaN kept; integers by value. Any other kind
// (undefined, null, an array, a pointer, ...) is the reader's run-time error and reads as 0.
static double NumberArg(RValue* args, int32_t i) {
  switch (ValueKind(&args[i])) {
    case VALUE_REAL:
    case VALUE_BOOL: return std::isfinite(args[i].real) ? args[i].real : 0.0;
    case VALUE_INT32: return double(args[i].v32);
    case VALUE_INT64: return double(args[i].v64);
    case VALUE_STRING:
    case VALUE_OBJECT: {
      RValue n;
      n.v64 = 0;
      n.flags = 0;
      n.kind = VALUE_UNSET;
      JS_ToNumber(&n, &args[i]);
      return ValueKind(&n) == VALUE_REAL ? n.real : 0;
    }
    default: return ArgReal(args, i);
  }
}

static double FromParts(int32_t argc, RValue* args, int32_t first) {
  double p[7] = {0, 0, 1, 0, 0, 0, 0};
  for (int32_t i = 0; i < 7 && first + i < argc; i++) p[i] = NumberArg(args, first + i);
  if (std::isfinite(p[0]) && std::floor(p[0]) >= 0 && std::floor(p[0]) <= 99) p[0] = 1900 + std::floor(p[0]);
  return JS_TimeClip(JS_MakeDate(JS_MakeDay(p[0], p[1], p[2]), JS_MakeTime(p[3], p[4], p[5], p[6])));
}

void JS_MakeDateObject(RValue* result, double t) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(s_dateProto);
  o->className = "Date";
  o->AddReal("[[PrimitiveValue]]", t, 0);
  ValueRelease(result);
  ValueMakeObject(result, o);
}

static void JS_DateConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double t;
  if (argc == 0) {
    t = Now();
  } else if (argc == 1) {
    if (ValueKind(&args[0]) == VALUE_STRING) {
      t = JS_DateParseText(ValueGetString(&args[0]));
    } else {
      t = NumberArg(args, 0);
    }
  } else {
    t = FromParts(argc, args, 0);
    if (JS_ExceptionPending()) t = 0;
  }
  JS_MakeDateObject(r, t);
}
static void JS_DateCall(RValue* r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue d;
  ValueSetUndefined(&d);
  JS_DateConstruct(&d, self, other, argc, args);
  RValue s;
  JS_ToString(&s, &d);
  ValueRelease(&d);
  ValueRelease(r);
  *r = s;
}
static void JS_DateNow(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ResultReal(r, Now()); }
static void JS_DateUTC(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultReal(r, FromParts(argc, args, 0));
}
static void JS_DateParse(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  switch (argc > 0 ? ValueKind(&args[0]) : VALUE_STRING) {
    case VALUE_STRING:
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
      // As the built-ins' text reader takes it: a number or bool printed as the runner prints a value,
      // an object by its toString (nothing when it has none).
      if (argc > 0) t = JS_ArgText(&args[0]);
      break;
    default: ArgString(args, 0); break;  // the reader's run-time error; no text
  }
  ResultReal(r, JS_DateParseText(t.c_str()));
}
static double Mod(double a, double b) {
  double m = std::fmod(a, b);
  return m < 0 ? m + b : m;
}
static void JS_DateToISOString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  RValue v;
  if (o) JS_GetOwnPropertyDefault(o, &v, "[[PrimitiveValue]]");
  if (!o || ValueKind(&v) == VALUE_UNSET) return JS_ThrowRangeError("NoMessage");
  double t = ValueToReal(&v);
  // A time value with no calendar date (NaN, the infinities) or whose year does not fit a 32-bit
  // integer gets the error of a missing one; the range is checked before any calendar arithmetic.
  constexpr double kYearBound = 2147483648.0 * 366 * kMsPerDay;  // beyond every such year's moments
  if (!std::isfinite(t) || std::fabs(t) >= kYearBound) return JS_ThrowRangeError("NoMessage");
  double year = JS_YearFromTime(t);
  if (year < -2147483648.0 || year > 2147483647.0) return JS_ThrowRangeError("NoMessage");
  char text[1024];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", (int)year, (int)JS_MonthFromTime(t) + 1,
           (int)JS_DateFromTime(t), (int)Mod(std::floor(t / 3600000.0), 24),
           (int)Mod(std::floor(t / 60000.0), 60), (int)Mod(std::floor(t / 1000.0), 60), (int)Mod(t, 1000));
  ValueRelease(r);
  JS_MakeString(r, text);
}

void JS_InitDate(ZVObjectBase* global) {
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  proto->className = "Date";
  s_dateProto = proto;
  static const char* const kNames[] = {"toString",
                                       "toDateString",
                                       "toTimeString",
                                       "toLocaleString",
                                       "toLocaleDateString",
                                       "toLocaleTimeString",
                                       "valueOf",
                                       "getTime",
                                       "getFullYear",
                                       "getUTCFullYear",
                                       "getMonth",
                                       "getUTCMonth",
                                       "getDate",
                                       "getUTCDate",
                                       "getDay",
                                       "getUTCDay",
                                       "getHours",
                                       "getUTCHours",
                                       "getMinutes",
                                       "getUTCMinutes",
                                       "getSeconds",
                                       "getUTCSeconds",
                                       "getMilliseconds",
                                       "getUTCMilliseconds",
                                       "getTimezoneOffset",
                                       "setTime",
                                       "setMilliseconds",
                                       "setUTCMilliseconds",
                                       "setSeconds",
                                       "setUTCSeconds",
                                       "setMinutes",
                                       "setUTCMinutes",
                                       "setHours",
                                       "setUTCHours",
                                       "setDate",
                                       "setUTCDate",
                                       "setMonth",
                                       "setUTCMonth",
                                       "setFullYear",
                                       "setUTCFullYear",
                                       "toUTCString"};
  for (const char* n : kNames) JS_AddMethod(proto, n, JS_Unimplemented, 0);
  JS_AddMethod(proto, "toISOString", JS_DateToISOString, 0);
  JS_AddMethod(proto, "toJSON", JS_Unimplemented, 0);
  CScriptRef* c = JS_NewNativeFunction(JS_DateCall, 7, false);
  c->constructHook = reinterpret_cast<void*>(&JS_DateConstruct);
  JS_AddMethod(c, "now", JS_DateNow, 0, 0);
  JS_AddMethod(c, "UTC", JS_DateUTC, 7, 0);
  JS_AddMethod(c, "parse", JS_DateParse, 0, 0);
  proto->AddObject("constructor", c, 0);
  c->AddObject("prototype", proto, 6);
  global->AddObject("Date", c, 0);
}

void JS_DateMarkRoots() {
  if (s_dateProto) s_dateProto->Mark(nullptr, 0);
}
