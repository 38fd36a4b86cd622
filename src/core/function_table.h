// The built-in function table and the call gate.
//
// Every built-in is one entry, indexed by position; indices never change because entries are never
// removed. Compiled code turns names into indices once, when its function references are bound at load,
// and then calls built-ins by index through CallBuiltinByIndex.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

// Name indices that Function_Find gives besides table positions.
enum : int32_t {
  FUNCTION_SCRIPT_BASE = 100000,     // + script index
  FUNCTION_SCRIPT_EXECUTE = 499999,  // "script_execute" of a byte-code game
  FUNCTION_EXTENSION_BASE = 500000,  // + extension function id
  FUNCTION_TABLE_GROWTH = 500,
};

// Appends an entry (name cut to 63 bytes). Duplicated names are kept; Function_Find finds the first.
void Function_Add(const char* name, BuiltinFunction function, int32_t argc, bool pure);
// Replaces the function of the first entry of that exact name; nothing when there is none.
void Function_Replace(const char* name, BuiltinFunction function);
// The index of a callable name: a script (100000 + i) before an extension function (500000 + id) before
// "script_execute" of a byte-code game (499999) before a built-in (its position). -1 and false when
// nothing defines it, or for a null or empty name.
bool Function_Find(const char* name, int32_t* index);
// For an index from 0 to count - 1 stores the entry and its fields; for any other index stores nothing.
// Any output may be null.
void Function_GetEntry(int32_t index, FunctionEntry** entry, BuiltinFunction* function, int32_t* argc,
                       bool* pure);
int32_t Function_Count();
int32_t Function_Capacity();
// Frees the table (shut-down); count and capacity become 0.
void Function_FreeTable();

// What the scripts and the extension packages answer for a name: an index or id, or -1. Either may be
// null. The compiled-game switch decides whether "script_execute" is the byte-code call (off) or an
// ordinary table entry (on, the default: this runner runs compiled games).
struct FunctionNameHooks {
  int32_t (*scriptFind)(const char* name);
  int32_t (*extensionFind)(const char* name);
};
void Function_SetNameHooks(const FunctionNameHooks* hooks);
// The table as installed (every member null until then).
const FunctionNameHooks& Function_NameHooks();
void Function_SetCompiledGame(bool compiled);

// The call gate: copies the argc values that args points to into one contiguous array (shallow, no
// reference counts change), releases result and presets it to undefined, makes the entry current while
// the built-in runs, and returns result. An index outside the table (or a negative count) is a run-time
// error and calls nothing. The count is not compared with the registered one: a call with fewer
// arguments runs the built-in, whose own check speaks, on an array holding at least the registered
// count, those not given unset.
RValue* CallBuiltinByIndex(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                           RValue** args);

// debug_get_callstack: one row holding, innermost frame first, "name:line+1" (or the bare name of a
// frame whose line is negative) and a final real 0.
void F_DebugGetCallstack(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The call stack as one text for error objects: the empty text in this runner.
const char* GetCallStackText();
