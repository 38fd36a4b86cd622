// Date values: days since 30 December 1899 00:00 UTC with the time of day as the fraction, always
// made from a count t of seconds since 1970 as (t + 0.5) / 86400 + 25569. Values are taken apart in
// local time or in UTC (date_set_timezone); the date_inc built-ins always work in UTC.
#include <cmath>
#include <cstring>
#include <ctime>

#include <locale.h>

#include "core/arg_readers.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/builtin_variables_services.h"
#include "lib/builtins.h"
#include "lib/library.h"

namespace {

// Position of 1 January 1970 on the day scale. It is added after the seconds are divided by 86400,
// so t = 0 becomes about 25569.0000058.
constexpr double kUnixEpochDays = 25569;
constexpr int64_t kSecondsPerDay = 86400;

// False means local time, the zone in force until it is switched. Switching changes only how
// values are taken apart and made from fields: a value already made stays the same moment.
bool g_DateUtc = false;

inline void Real(RValue* r, double d) { ValueMakeReal(r, d); }

// The half second puts the value in the middle of its second, so rounding in the double cannot
// push it into a neighbour when TakeApart truncates. For t = 86400 the value is about
// 25570.0000058, which multiplies back to about 86400.5 and truncates to 86400.
double MakeValue(int64_t t) { return ((double)t + 0.5) / kSecondsPerDay + kUnixEpochDays; }

// Moments are counted from 1 January 1970 00:00 UTC up to the end of the year 3000: the range the
// date built-ins take apart and make, in either zone. Outside it the getters give their defaults
// and date_inc its -1 moment, instead of dates no other built-in can make.
constexpr int64_t kLastSecond = 32535215999;  // 3000-12-31 23:59:59 UTC
// Also catches a failed mktime or timegm: both return -1, which lies below the range, so callers
// need no separate test.
bool InDateRange(int64_t t) { return t >= 0 && t <= kLastSecond; }

// The broken-down time of a value; false when it cannot be taken apart.
bool TakeApart(double value, bool utc, struct tm* out) {
  // Undoes MakeValue except for the half second, which the truncation below drops.
  double seconds = (value - kUnixEpochDays) * kSecondsPerDay;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // limits lie inside the int64_t range, which keeps the cast below defined.
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) return false;
  // Anything less than one second before 1970 becomes 0. The t = -1 moment of date_inc comes back
  // as about -0.5 seconds, so it reads as 1 January 1970 00:00 UTC.
  time_t t = (time_t)(int64_t)seconds;  // truncated toward zero
  // The test is on the moment, not on the local fields: in a zone five hours behind UTC, t = 0
  // passes and reads as 31 December 1969 19:00.
  if (!InDateRange(int64_t(t))) return false;
  // The _r forms fill the caller's struct instead of a shared static one, so a second conversion
  // cannot overwrite the first.
  return utc ? gmtime_r(&t, out) != nullptr : localtime_r(&t, out) != nullptr;
}

// Follows the selected zone. Increment calls TakeApart directly instead, because it must stay in
// UTC.
bool TakeApartArg(RValue* a, struct tm* out) { return TakeApart(ArgReal(a, 0), g_DateUtc, out); }

// 2024 and 2000 are leap years; 2100 is not, being divisible by 100 but not by 400.
bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A month outside 1 .. 12 gives 0 instead of reading past the table. February gives 29 in 2024 and
// 28 in 2100.
int32_t DaysInMonth(int64_t year, int32_t month) {  // month 1 .. 12
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Takes day, month, year, the reverse of the order in which the built-ins receive them. The month
// is tested before DaysInMonth is asked, and the year has only a lower limit, 1970.
bool DateIsValid(int32_t day, int32_t month, int32_t year) {
  if (year < 0 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  return year >= 1970;
}

// Days of the months before tm's month in its year.
int64_t DaysBeforeMonth(const struct tm& parts) {
  // tm_year counts from 1900 and tm_mon from 0, so tm_mon is also the number of full months gone
  // by. For March 2024 it is 2, and the sum is 31 + 29 = 60.
  int64_t year = (int64_t)parts.tm_year + 1900, days = 0;
  for (int32_t m = 1; m <= parts.tm_mon; m++) days += DaysInMonth(year, m);
  return days;
}

// Counts from 0 at 1 January 00:00:00, using the calendar fields alone, so each day counts as 24
// hours even where the clocks change. 2 February 01:00 is 32 days and 1 hour: 769 hours, or
// 2768400 seconds.
int64_t SecondsOfYear(const struct tm& parts) {
  return (((DaysBeforeMonth(parts) + parts.tm_mday - 1) * 24 + parts.tm_hour) * 60 + parts.tm_min) * 60 +
         parts.tm_sec;
}

// Counts from 1, so it is one more than tm_yday: 1 January is 1 and 31 December is 365 or 366.
int64_t DayOfYear(const struct tm& parts) { return DaysBeforeMonth(parts) + parts.tm_mday; }

// The value of a broken-down time in the selected zone; false when the conversion fails or lands
// outside the range of moments (before 1970 or after 3000).
bool MakeFromParts(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                   double* value) {
  // The fields are not checked one by one, since mktime and timegm carry any excess onward: 31
  // February 2023 becomes 3 March 2023, and month 13 is January of the next year. On failure
  // *value is left untouched.
  struct tm parts;
  // Also clears the members not set below, such as the platform's zone fields.
  memset(&parts, 0, sizeof parts);
  int64_t y = year - 1900;
  // Years before 1900 count as 1900, which the range test then refuses unless the other fields
  // carry the date past 1970.
  if (y < 0) y = 0;
  // Keeps the cast to int below within range; the limit is already far beyond the year 3000.
  if (y > 100000) return false;
  parts.tm_year = (int)y;
  // tm_mon counts from 0. The subtraction is unsigned because INT32_MIN - 1 would overflow a
  // signed integer, which is undefined.
  parts.tm_mon = int32_t(uint32_t(month) - 1u);  // the lowest month wraps, as it always did
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Lets mktime work out whether summer time applies on that date. With 0, a summer time in a zone
  // that has it would come out an hour off.
  parts.tm_isdst = -1;
  time_t t = g_DateUtc ? timegm(&parts) : mktime(&parts);
  if (!InDateRange(int64_t(t))) return false;
  *value = MakeValue((int64_t)t);
  return true;
}

void CreateOrFail(RValue* r, int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second) {
  double value = 0;
  if (!MakeFromParts(year, month, day, hour, minute, second, &value)) {
    // The result is still set to 0 in case RuntimeError returns. date_create_time differs: it
    // gives -1 and reports nothing.
    RuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    Real(r, 0);
    return;
  }
  Real(r, value);
}

int64_t NowSeconds() { return (int64_t)time(nullptr); }

// Changes one field of the value taken apart in UTC; -1 when it cannot be taken apart.
enum Field { kYear, kMonth, kDay, kHour, kMinute, kSecond };
// Adds to a single field and lets timegm carry the excess, so the day is not held to the month's
// length: 31 January 2023 plus one month is 31 February, which becomes 3 March.
void Increment(RValue* r, RValue* a, Field field, int64_t factor) {
  struct tm parts;
  // In UTC a step of one day is always 24 hours, whatever the local clocks do.
  if (!TakeApart(ArgReal(a, 0), true, &parts)) {
    Real(r, -1);
    return;
  }
  // Multiplied in 64 bits, because a large count of weeks times 7 would overflow 32.
  int64_t amount = (int64_t)ArgInt32(a, 1) * factor;
  // The fields are plain ints, so a sum outside their range is held at the nearest limit instead
  // of wrapping round to a plausible date.
  auto add = [&](int& f) {
    int64_t v = (int64_t)f + amount;
    f = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
  };
  switch (field) {
    case kYear: add(parts.tm_year); break;
    case kMonth: add(parts.tm_mon); break;
    case kDay: add(parts.tm_mday); break;
    case kHour: add(parts.tm_hour); break;
    case kMinute: add(parts.tm_min); break;
    case kSecond: add(parts.tm_sec); break;
  }
  time_t t = timegm(&parts);
  // This gives the value of the moment one second before 1970, about 25568.999994, and not the
  // plain -1 returned above for a value that cannot be taken apart.
  Real(r, MakeValue(InDateRange(int64_t(t)) ? (int64_t)t : -1));  // a moment out of range is t = -1
}

// The field reader is a plain function pointer, so the lambdas passed in cannot capture anything.
// Each caller picks the fallback that suits its result.
void Getter(RValue* r, RValue* a, double fallback, double (*field)(const struct tm&)) {
  struct tm parts;
  Real(r, TakeApartArg(a, &parts) ? field(parts) : fallback);
}

// Two unequal operands of which one is NaN give -1, since both tests fail.
int32_t Compare(double x, double y) { return x == y ? 0 : x > y ? 1 : -1; }

double WholeDays(double v) {
  // The bounds are one beyond the int32_t limits because truncation brings such values back
  // inside: 2147483647.9 gives 2147483647. NaN fails the range test, is not below 0, and so gives
  // INT32_MAX.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return v < 0 ? INT32_MIN : INT32_MAX;
  return std::trunc(v);
}

void Format(RValue* r, RValue* a, const char* format) {
  struct tm parts;
  if (!TakeApartArg(a, &parts)) {
    ValueSetString(r, "invalid time");
    return;
  }
  char text[1024];
  // Only the month and day names and the order of the fields come from the user's locale.
  locale_t loc = TextLocale_Get();
  size_t n =
      loc ? strftime_l(text, sizeof text, format, &parts, loc) : strftime(text, sizeof text, format, &parts);
  // strftime returns 0 and leaves the buffer's contents undefined when the text does not fit;
  // ending it at position 0 then makes it empty.
  text[n < sizeof text ? n : sizeof text - 1] = 0;
  ValueSetString(r, text);
}

}  // namespace

// Handed out as a function by Date_InstallVariableService, so whoever calls it sees the setting of
// that moment and not an old copy.
bool Date_UseUtc() { return g_DateUtc; }
void Date_SetUseUtc(bool utc) { g_DateUtc = utc; }

struct tm Date_CurrentTime() {
  struct tm parts;
  memset(&parts, 0, sizeof parts);
  time_t t = time(nullptr);
  if (g_DateUtc)
    gmtime_r(&t, &parts);
  else
    localtime_r(&t, &parts);
  return parts;
}

// ---------------------------------------------------------------------------------------------------
// Making values

void F_date_current_datetime(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  // No zone is needed here, since a moment is the same in both.
  Real(r, MakeValue(NowSeconds()));
}

void F_date_create_datetime(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Read into variables first because C++ does not fix the order in which function arguments are
  // evaluated.
  int32_t year = ArgInt32(a, 0), month = ArgInt32(a, 1), day = ArgInt32(a, 2), hour = ArgInt32(a, 3),
          minute = ArgInt32(a, 4), second = ArgInt32(a, 5);
  CreateOrFail(r, year, month, day, hour, minute, second);
}

void F_date_create_date(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Midnight is that of the selected zone, so the fraction is near 0 only in UTC; two hours ahead
  // of UTC it is about 22 / 24.
  int32_t year = ArgInt32(a, 0), month = ArgInt32(a, 1), day = ArgInt32(a, 2);
  CreateOrFail(r, year, month, day, 0, 0, 0);
}

// A time alone is today's date (in the selected zone) at that time, so that date_time_of and the
// time getters read it back; -1 when no such moment can be made.
void F_date_create_time(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t hour = ArgInt32(a, 0), minute = ArgInt32(a, 1), second = ArgInt32(a, 2);
  // Must come from the same zone setting that MakeFromParts uses, or the date could be a day off.
  // The hour is not checked: 25 gives 01:00 tomorrow.
  struct tm today = Date_CurrentTime();
  double value = 0;
  bool made = MakeFromParts((int64_t)today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, hour, minute,
                            second, &value);
  Real(r, made ? value : -1);
}

// ---------------------------------------------------------------------------------------------------
// Tests

static bool ValidTime(int32_t hour, int32_t minute, int32_t second) {
  // The casts turn negative numbers into huge ones, so one comparison covers both ends: -1 becomes
  // 4294967295. A leap second, 60, is refused.
  return (uint32_t)hour <= 23 && (uint32_t)minute <= 59 && (uint32_t)second <= 59;
}

void F_date_valid_datetime(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t year = ArgInt32(a, 0), month = ArgInt32(a, 1), day = ArgInt32(a, 2), hour = ArgInt32(a, 3),
          minute = ArgInt32(a, 4), second = ArgInt32(a, 5);
  bool ok = DateIsValid(day, month, year) && ValidTime(hour, minute, second);
  Real(r, ok ? 1 : 0);
}

void F_date_valid_date(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t year = ArgInt32(a, 0), month = ArgInt32(a, 1), day = ArgInt32(a, 2);
  Real(r, DateIsValid(day, month, year) ? 1 : 0);
}

void F_date_valid_time(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t hour = ArgInt32(a, 0), minute = ArgInt32(a, 1), second = ArgInt32(a, 2);
  Real(r, ValidTime(hour, minute, second) ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------
// Changing values

void F_date_inc_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kYear, 1); }
void F_date_inc_month(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kMonth, 1); }
// A week is seven steps of the day field.
void F_date_inc_week(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kDay, 7); }
void F_date_inc_day(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kDay, 1); }
void F_date_inc_hour(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kHour, 1); }
void F_date_inc_minute(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kMinute, 1); }
void F_date_inc_second(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Increment(r, a, kSecond, 1); }

// ---------------------------------------------------------------------------------------------------
// Taking values apart

void F_date_get_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_year + 1900; });
}
void F_date_get_month(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_mon + 1; });
}
void F_date_get_day(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_mday; });
}
void F_date_get_hour(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_hour; });
}
void F_date_get_minute(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_min; });
}
void F_date_get_second(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_sec; });
}
void F_date_get_weekday(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // 0 is Sunday and 6 is Saturday.
  Getter(r, a, -1, [](const struct tm& p) { return (double)p.tm_wday; });
}
void F_date_get_week(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The day of the year counts from 1, so days 1 to 6 are week 0, day 7 starts week 1 and day 365
  // falls in week 52. These are not ISO weeks.
  Getter(r, a, -1, [](const struct tm& p) { return (double)(DayOfYear(p) / 7); });
}
void F_date_get_day_of_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Real results start at 1, so 0 marks a value that cannot be taken apart.
  Getter(r, a, 0, [](const struct tm& p) { return (double)DayOfYear(p); });
}
void F_date_get_hour_of_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Here 0 is also the true answer for the first hour of the year, so the fallback cannot be told
  // from it. 1 January 01:30 is 5400 seconds, which gives 1.
  Getter(r, a, 0, [](const struct tm& p) { return (double)(SecondsOfYear(p) / 3600); });
}
void F_date_get_minute_of_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, 0, [](const struct tm& p) { return (double)(SecondsOfYear(p) / 60); });
}
void F_date_get_second_of_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, 0, [](const struct tm& p) { return (double)SecondsOfYear(p); });
}
void F_date_days_in_month(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, 0,
         [](const struct tm& p) { return (double)DaysInMonth((int64_t)p.tm_year + 1900, p.tm_mon + 1); });
}
void F_date_days_in_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, 365, [](const struct tm& p) { return IsLeapYear((int64_t)p.tm_year + 1900) ? 366.0 : 365.0; });
}
void F_date_leap_year(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Getter(r, a, 0, [](const struct tm& p) { return IsLeapYear((int64_t)p.tm_year + 1900) ? 1.0 : 0.0; });
}

void F_date_is_today(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  struct tm parts;
  if (!TakeApartArg(a, &parts)) {
    Real(r, 0);
    return;
  }
  struct tm now = Date_CurrentTime();
  // Both sides are in the selected zone, so "today" begins at that zone's midnight.
  bool today = parts.tm_year == now.tm_year && parts.tm_mon == now.tm_mon && parts.tm_yday == now.tm_yday;
  Real(r, today ? 1 : 0);
}

void F_date_date_of(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Cuts the number itself, so days change at midnight UTC whatever zone is selected.
  Real(r, WholeDays(ArgReal(a, 0)));
}

void F_date_time_of(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The fraction keeps the sign of the value: -1.25 gives -0.25. Taken as a date, a bare fraction
  // lies around 30 December 1899, which the getters refuse.
  double whole;
  Real(r, std::modf(ArgReal(a, 0), &whole));
}

// ---------------------------------------------------------------------------------------------------
// Spans and comparisons

static double Span(RValue* a) {
  // The order of the two values does not matter, and the half seconds added by MakeValue cancel
  // out.
  double x = ArgReal(a, 0), y = ArgReal(a, 1);
  return std::fabs(x - y);
}

void F_date_year_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The factor is 1 / 365.25, an average year, so 365 days give about 0.9993 and not 1.
  Real(r, Span(a) * 0.0027378507871321013);
}
void F_date_month_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The factor is 12 / 365.25, which makes a month 30.4375 days whatever months the span covers.
  Real(r, Span(a) * 0.03285420944558522);
}
void F_date_week_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Span(a) * 0.14285714285714285);
}
void F_date_day_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, Span(a)); }
// Spans are not cut to whole units: 1.5 days give 36 hours.
void F_date_hour_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, Span(a) * 24); }
void F_date_minute_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, Span(a) * 1440); }
void F_date_second_span(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, Span(a) * 86400); }

void F_date_compare_datetime(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x = ArgReal(a, 0), y = ArgReal(a, 1);
  Real(r, Compare(x, y));
}
void F_date_compare_date(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x = ArgReal(a, 0), y = ArgReal(a, 1);
  // Compares days in UTC, so two moments on one local date can still differ here.
  Real(r, Compare(WholeDays(x), WholeDays(y)));
}
void F_date_compare_time(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double w;
  // Only the fractions are compared; w takes the whole days and is not used.
  double x = std::modf(ArgReal(a, 0), &w), y = std::modf(ArgReal(a, 1), &w);
  Real(r, Compare(x, y));
}

// ---------------------------------------------------------------------------------------------------
// Printing and the setting

void F_date_datetime_string(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Format(r, a, "%c"); }
void F_date_date_string(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Format(r, a, "%x"); }
void F_date_time_string(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Format(r, a, "%X"); }

void F_date_set_timezone(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Any number but 0 selects UTC, and date_get_timezone then gives 1, not the number passed.
  g_DateUtc = ArgInt32(a, 0) != 0;
  Real(r, 0);
}

void F_date_get_timezone(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, g_DateUtc ? 1 : 0); }

// The current_* variables take now apart by the same setting.
void Date_InstallVariableService() {
  BuiltinVariableServices services = {};
  // The services are replaced as a set, so the current ones are copied first; otherwise setting
  // this one would clear the rest.
  if (const BuiltinVariableServices* current = BuiltinVariables_Services()) services = *current;
  services.dateUseUtc = Date_UseUtc;
  BuiltinVariables_SetServices(&services);
}
