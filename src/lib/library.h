// What the general library offers the rest of the runner and the compiled game besides its built-ins
// (builtins.h): the math epsilon, the direct entries compiled code calls, the current time for the
// date variables, the user's locale for text, and the developer switches that debug_event and
// show_debug_overlay set.
#pragma once
#include <cstdint>
#include <ctime>

#include <locale.h>

#include "world/debug_tag.h"  // the remote debugger's tags, which the library's built-ins send

struct RValue;

// The tolerance with which numbers compare equal: 1e-10 at start (math_set_epsilon).
extern double g_MathEpsilon;
// math_set_epsilon's rule: below 0 or 1 and above ignored, exactly 0 becomes 1e-11.
void Math_SetEpsilon(double e);
// Degrees to radians with the single-precision pi every degree conversion uses.
double DegToRad(double degrees);

// Direct entries of compiled code.
int64_t F_IRandom(int32_t n);                             // irandom
void F_Max(RValue* result, int32_t argc, RValue** args);  // max over argument pointers
int32_t F_Ord(const char* text);                          // ord
void F_ShowDebugMessage(const RValue* value);             // show_debug_message

// The user's default locale for case mapping (LC_CTYPE) and date texts (LC_TIME) only; numbers always
// use the C rules. Taken from the environment on first use; Reset makes the next use read it again.
void TextLocale_Reset();
// That locale (user's LC_CTYPE and LC_TIME over the C rules); null when none can be made.
locale_t TextLocale_Get();

// Dates: now taken apart in local time or UTC as date_set_timezone chose (local at start).
struct tm Date_CurrentTime();
bool Date_UseUtc();
void Date_SetUseUtc(bool utc);
// Points the date variables of the runner (current_year ...) at this setting.
void Date_InstallVariableService();

// Developer switches (read by the overlay and the interpreter when they exist).
struct DebugSwitches {
  uint32_t displayFlags;  // bit 1 (value 2): the debug overlay
  bool vmTrace;
  bool vmBadRefsIgnore;
  bool multithreadGc;
};
extern DebugSwitches g_DebugSwitches;
// Told before (true) and after (false) a modal dialog holds the main thread (messages, questions,
// typed answers), so that the remote debugger's link is served meanwhile; null: nothing.
extern void (*g_ModalDialog)(bool open);

// Game speed: the rate of the game-speed timer (0 when none is set).
void GameSpeed_Set(double value, int32_t type);
double GameSpeed_Get(int32_t type);
