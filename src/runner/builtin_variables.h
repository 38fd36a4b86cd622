// Built-in variables: the names scripts read and assign like variables whose values live in the
// runner's own state. BuiltinVariables_Init fills the built-in variable table (variable_access.h):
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
struct RefString;

// Clears the table and registers the instance variables, then the global ones.
void BuiltinVariables_Init();
void RegisterInstanceVariables();
// Records the boundary (the first global entry) and enters the global variables.
void RegisterGlobalVariables();
// The index of the first global entry; entries below it are instance variables.
int32_t BuiltinVariables_GlobalBoundary();
void BuiltinVariables_MarkBoundary();

// Sets working_directory to the folder of the game data file (up to and including the last '/',
// else the last '\\', else empty) when it has no value yet; prints the folder on the debug console.
void WorkingDirectory_Init(const char* gameDataPath);
const char* WorkingDirectory_Get();
// Forgets working_directory (a new pass of the restart loop).
void WorkingDirectory_Reset();

// The run state that scripts see through score, lives, health and the other game-wide variables,
// and that the game save writes. The start-up and StartGame set the start values
// (RunState_Reset); the frame step advances stepCounter at the end of every step and tests
// drawEventsEnabled before drawing.
struct RunState {
  int32_t score;
  int32_t lives;
  double health;
  bool showScore, showLives, showHealth;
  bool showScoreSet;            // a script assigned show_score (the caption-in-use flag)
  RefString* captionScore;      // shared records; null: none stored
  RefString* captionLives;
  RefString* captionHealth;
  int32_t cursorSprite;
  int32_t transitionKind;
  int32_t stepCounter;
  bool drawEventsEnabled;
  bool errorOccurred;
  RefString* errorLast;
};
extern RunState g_RunState;
// The start-up values: score 0, lives -1, health 100, show score on, captions none but the health
// caption "Health: ", cursor -1, step counter 0, draw events on, no error.
void RunState_Reset();
// What a game start resets: score 0, lives -1, cursor -1, step counter 0, transition kind 0.
void RunState_StartGame();
// Releases the caption and error records (shut-down).
void RunState_Free();
// Replaces a caption or error record with a new one holding text (null: no record).
void RunState_SetText(RefString** slot, const char* text);
// What the error display stores for error_last and error_occurred.
void BuiltinVariables_SetLastError(const char* text);

// The value conversions of the setters, for the tests and the other variable families.
double BuiltinNumber(const RValue* v);
int32_t BuiltinRoundInt(double d);  // halves to even; NaN and out of range give INT32_MIN
int32_t BuiltinInt(const RValue* v);
bool BuiltinFlag(const RValue* v);
// The index rule of indexed families: index when inside 0 .. count-1, else 0.
inline int32_t BuiltinIndex(int32_t index, int32_t count) {
  return index >= 0 && index < count ? index : 0;
}
