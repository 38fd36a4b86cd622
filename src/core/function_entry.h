// One entry of the built-in function table, and the entry of the built-in being called right now.
//
// Kept apart from function_table.h so that the argument readers (which name the built-in in their
// messages) can include it without pulling in the table's interface.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

// The one signature of every built-in. args is a contiguous array of argc shallow copies owned by the
// caller: a built-in reads them through the argument readers and never releases them. result is preset
// to undefined by the caller.
typedef void (*BuiltinFunction)(RValue* result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args);

enum { FUNCTION_NAME_SIZE = 64 };  // name field, terminator included

struct FunctionEntry {
  char name[FUNCTION_NAME_SIZE];  // first field: a pointer to the entry is a pointer to its name
  BuiltinFunction function;
  int32_t argc;  // registered argument count; -1 for a variable count
  uint8_t pure;
};

// The entry of the built-in being called through the call gate (null before the first call). A built-in
// called in any other way leaves it as it was.
extern FunctionEntry* FunctionEntryCurrent;

// The number of arguments the gate passed to the built-in being called; -1 when no gate call is running,
// so that a built-in called directly is not limited by a stale count. Argument readers compare their
// position with it and never read past the arguments actually passed.
extern int32_t FunctionArgCountCurrent;

// The name for messages: the current entry's name, or "" before any gate call.
inline const char* FunctionCurrentName() { return FunctionEntryCurrent ? FunctionEntryCurrent->name : ""; }

// True when argument i may be read: the gate passed more than i arguments (or no gate call is running).
inline bool FunctionArgInRange(int32_t i) {
  return i >= 0 && (FunctionArgCountCurrent < 0 || i < FunctionArgCountCurrent);
}
