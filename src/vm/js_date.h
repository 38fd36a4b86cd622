// The calendar arithmetic of the Date object (ECMAScript 5's day and time functions) and Date objects.
#pragma once
#include "core/value.h"

class ZVObjectBase;

double JS_DaysInYear(double year);
double JS_DayFromYear(double year);
double JS_TimeFromYear(double year);
double JS_YearFromTime(double t);
double JS_MonthFromTime(double t);  // 0..11, -1 out of range
double JS_DateFromTime(double t);   // 1..31
double JS_MakeTime(double hour, double minute, double second, double ms);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
double JS_TimeClip(double t);
// Date.parse: year-month-dayThours:minutes:seconds.millis and an optional +hh:mm or -hh:mm; the
// fields read before the first that does not fit, the rest at their defaults. Not clipped.
double JS_DateParseText(const char* text);
void JS_MakeDateObject(RValue* result, double t);
void JS_InitDate(ZVObjectBase* global);
