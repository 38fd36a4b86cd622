/*
 * Keeps the runner's state behind script variables such as score, captions and the working
 * directory, and turns script values into numbers, integers and flags. Start-up rebuilds the
 * variable table, instance entries first, and the boundary between the two kinds is the table's
 * size at the moment it is marked. Text in the run state sits in reference-counted records, while
 * the keyboard string and working directory are plain allocations freed here. Replacing any of
 * them gives up the old text first, so resets can be repeated across restarts.
 */
#include "runner/builtin_variables.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "runner/builtin_variables_services.h"
#include "runner/variable_access.h"

RunState g_RunState;
BuiltinSeamState g_BuiltinSeam;

static BuiltinVariableServices s_services;
static int32_t s_boundary;
static char* s_workingDirectory;

void BuiltinVariables_SetServices(const BuiltinVariableServices* services) {
  // The table is copied, so the caller's struct may go away afterwards. Null empties it, which
  // sends RunState_StartGame back to the local step counter.
  s_services = services ? *services : BuiltinVariableServices{};
}
const BuiltinVariableServices* BuiltinVariables_Services() { return &s_services; }

// ---------------------------------------------------------------------------------------------
// Conversions

double BuiltinNumber(const RValue* v) { return ValueKind(v) == VALUE_REAL ? v->real : ValueToReal(v); }

// For example, 2.5 gives 2 and 3.5 gives 4.
int32_t BuiltinRoundInt(double d) {
  // nearbyint rounds halves to even in the default rounding mode.
  double r = std::nearbyint(d);
  // Written as a negated range test so that NaN, which fails every comparison, is caught too;
  // casting such values would be undefined.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return (int32_t)r;
}

int32_t BuiltinInt(const RValue* v) { return BuiltinRoundInt(BuiltinNumber(v)); }

// 0.5 rounds to 0 and is false, 0.51 is true. Negative numbers and NaN are false.
bool BuiltinFlag(const RValue* v) { return BuiltinInt(v) > 0; }

// ---------------------------------------------------------------------------------------------
// Table

void BuiltinVariables_Init() {
  // A second start in the same process (restart loop) begins from an empty table; freeing it also
  // drops the global slot flags, which start out all 0 anyway.
  if (BuiltinVariableCount() > 0) {
    BuiltinVariablesFree();
    GlobalSlotFlagsInit();
  }
  RegisterInstanceVariables();
  RegisterGlobalVariables();
}

int32_t BuiltinVariables_GlobalBoundary() { return s_boundary; }

// Must run after the last instance entry and before the first global one, because it simply takes
// the current count.
void BuiltinVariables_MarkBoundary() { s_boundary = BuiltinVariableCount(); }

// ---------------------------------------------------------------------------------------------
// Run state

void RunState_SetText(RefString** slot, const char* text) {
  *slot = StringRelease(*slot);
  // The old record is already released here, so text must not point into it.
  if (text) *slot = new RefString(text);
}

void RunState_Free() {
  RunState& s = g_RunState;
  s.captionScore = StringRelease(s.captionScore);
  s.captionLives = StringRelease(s.captionLives);
  s.captionHealth = StringRelease(s.captionHealth);
  s.errorLast = StringRelease(s.errorLast);
}

void RunState_Reset() {
  // Releases the old records before the fields are set again; the score and lives captions then
  // stay without text.
  RunState_Free();
  RunState& s = g_RunState;
  s.score = 0;
  s.lives = -1;
  s.health = 100.0;
  s.showScore = true;
  s.showLives = false;
  s.showHealth = false;
  s.showScoreSet = false;
  RunState_SetText(&s.captionHealth, "Health: ");
  s.cursorSprite = -1;
  s.transitionKind = 0;
  s.stepCounter = 0;
  s.drawEventsEnabled = true;
  s.errorOccurred = false;
}

// Health, captions and the last error carry over from one game to the next; only RunState_Reset
// restores them.
void RunState_StartGame() {
  RunState& s = g_RunState;
  s.score = 0;
  s.lives = -1;
  s.cursorSprite = -1;
  s.transitionKind = 0;
  const BuiltinVariableServices* svc = BuiltinVariables_Services();
  // Only one counter is reset: with a service installed, the local one keeps its value.
  if (svc->stepCounterSet)
    svc->stepCounterSet(0);
  else
    s.stepCounter = 0;
}

void BuiltinVariables_SetLastError(const char* text) {
  RunState_SetText(&g_RunState.errorLast, text);
  g_RunState.errorOccurred = true;
}

// ---------------------------------------------------------------------------------------------
// Seam state

void BuiltinSeam_SetKeyboardString(const char* text) {
  // Frees before copying, so text must not be the current keyboard string.
  KQ_FREE(g_BuiltinSeam.keyboardString);
  g_BuiltinSeam.keyboardString = TrackedStrDup(text);
}

void BuiltinSeam_Reset() {
  // Has to precede the assignment below, which would overwrite the pointer and leak the string.
  BuiltinSeam_SetKeyboardString(nullptr);
  g_BuiltinSeam = BuiltinSeamState{};
  g_BuiltinSeam.applicationSurface = (int32_t)0xFEEEDEADu;
  g_BuiltinSeam.asyncLoad = -1;
  g_BuiltinSeam.eventData = -1;
  g_BuiltinSeam.fontTexturePageSize = 1024;
}

// ---------------------------------------------------------------------------------------------
// Working directory

void WorkingDirectory_Reset() {
  KQ_FREE(s_workingDirectory);
  s_workingDirectory = nullptr;
}

const char* WorkingDirectory_Get() { return s_workingDirectory ? s_workingDirectory : ""; }

void WorkingDirectory_Init(const char* path) {
  // The first path wins until WorkingDirectory_Reset. Even an empty result counts as set.
  if (s_workingDirectory) return;
  if (!path) path = "";
  const char* cut = strrchr(path, '/');
  if (!cut) cut = strrchr(path, '\\');
  // Keeps the separator: "games/data.win" gives 6 characters, "games/".
  size_t n = cut ? (size_t)(cut - path) + 1 : 0;
  // The extra cleared byte terminates the string, since memcpy copies only the n characters.
  s_workingDirectory = static_cast<char*>(KQ_ALLOC_CLEAR(n + 1));
  memcpy(s_workingDirectory, path, n);
  const char* bar = "#########################################################################\n";
  DebugConsole->Output("%s", bar);
  DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_workingDirectory);
  DebugConsole->Output("%s", bar);
}
