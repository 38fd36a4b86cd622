/*
 * Holds the state behind the built-in variables and the number conversions their setters share.
 * The service table and the seam state both start zeroed, so the -1 markers of the seam state
 * appear only once BuiltinSeam_Reset has run. The working directory is an owned heap string that
 * Init fills once and Reset frees, so a new folder needs Reset before Init.
 */
#include "world/builtin_variables.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "world/builtin_variables_services.h"
#include "world/variable_access.h"

BuiltinSeamState g_BuiltinSeam;

static BuiltinVariableServices s_services;
static int32_t s_boundary;
static char* s_workingDirectory;

// The table is copied, so the caller's struct may go away afterwards; null puts every member back
// to null.
void BuiltinVariables_SetServices(const BuiltinVariableServices* services) {
  s_services = services ? *services : BuiltinVariableServices{};
}
const BuiltinVariableServices* BuiltinVariables_Services() { return &s_services; }

// ---------------------------------------------------------------------------------------------
// Conversions

double BuiltinNumber(const RValue* v) { return ValueKind(v) == VALUE_REAL ? v->real : ValueToReal(v); }

int32_t BuiltinRoundInt(double d) {
  // nearbyint rounds halves to even in the default rounding mode.
  double r = std::nearbyint(d);
  // The test is negated so that NaN, which fails both comparisons, returns here too and never
  // reaches the cast.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return (int32_t)r;
}

int32_t BuiltinInt(const RValue* v) { return BuiltinRoundInt(BuiltinNumber(v)); }

// Rounding comes first: 0.5 rounds to 0 and is false, 0.6 rounds to 1 and is true.
bool BuiltinFlag(const RValue* v) { return BuiltinInt(v) > 0; }

// ---------------------------------------------------------------------------------------------
// Table

int32_t BuiltinVariables_GlobalBoundary() { return s_boundary; }

// Call it after the last instance variable is entered and before the first global one, since the
// current count becomes the boundary.
void BuiltinVariables_MarkBoundary() { s_boundary = BuiltinVariableCount(); }

// ---------------------------------------------------------------------------------------------
// Seam state

void BuiltinSeam_Reset() {
  g_BuiltinSeam = BuiltinSeamState{};
  g_BuiltinSeam.asyncLoad = -1;
  g_BuiltinSeam.eventData = -1;
}

// ---------------------------------------------------------------------------------------------
// Working directory

void WorkingDirectory_Reset() {
  KQ_FREE(s_workingDirectory);
  s_workingDirectory = nullptr;
}

const char* WorkingDirectory_Get() { return s_workingDirectory ? s_workingDirectory : ""; }

void WorkingDirectory_Init(const char* path) {
  if (s_workingDirectory) return;
  if (!path) path = "";
  const char* cut = strrchr(path, '/');
  if (!cut) cut = strrchr(path, '\\');
  // The separator is kept: "a/b.dat" has its cut at 1, so n is 2 and the folder is "a/". The extra
  // cleared byte ends the string, as memcpy copies no terminator.
  size_t n = cut ? (size_t)(cut - path) + 1 : 0;
  s_workingDirectory = static_cast<char*>(KQ_ALLOC_CLEAR(n + 1));
  memcpy(s_workingDirectory, path, n);
  const char* bar = "#########################################################################\n";
  DebugConsole->Output("%s", bar);
  DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_workingDirectory);
  DebugConsole->Output("%s", bar);
}
