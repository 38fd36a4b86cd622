// Built-in variables: the names scripts read and assign like variables whose values live in the
// runner's own state. BuiltinVariables_Init (app/builtin_globals.h) fills the built-in variable table
// (variable_access.h):
// first the 85 instance variables (self's position, motion, sprite, path, time line, physics...),
// then the 118 global ones (room, score, views, backgrounds, arguments, input, clock...). The order
// fixes the ids the compiled game binds to.
//
// Setter conventions: a value is taken as a number (a real as it is, anything else through
// ValueToReal), as an integer (that number rounded to nearest, halves to even) or as a flag (1 when
// that integer is above 0.5). An indexed family takes entry 0 for an index outside its range,
// including the absent index. State that belongs to subsystems not in this build is reached through
// builtin_variables_services.h.
#pragma once
#include <cstdint>

struct RValue;

// The instance variables; the program enters the global ones after them (app/builtin_globals.h).
void RegisterInstanceVariables();
// The index of the first global entry; entries below it are instance variables.
int32_t BuiltinVariables_GlobalBoundary();
void BuiltinVariables_MarkBoundary();

// Sets working_directory to the folder of the game data file (up to and including the last '/',
// else the last '\\', else empty) when it has no value yet; prints the folder on the debug console.
void WorkingDirectory_Init(const char* gameDataPath);
const char* WorkingDirectory_Get();
// Forgets working_directory (a new pass of the restart loop).
void WorkingDirectory_Reset();

// Score, lives, health, their captions and display flags, the cursor, the transition kind and the
// draw-event flag live in the runner globals (program_state.h); error_last and error_occurred in the
// error report (error_report.h); the step counter and delta time in the frame clock (frame_clock.h).

// The value conversions of the setters, for the tests and the other variable families.
double BuiltinNumber(const RValue* v);
int32_t BuiltinRoundInt(double d);  // halves to even; NaN and out of range give INT32_MIN
int32_t BuiltinInt(const RValue* v);
bool BuiltinFlag(const RValue* v);
// The index rule of indexed families: index when inside 0 .. count-1, else 0.
inline int32_t BuiltinIndex(int32_t index, int32_t count) { return index >= 0 && index < count ? index : 0; }
