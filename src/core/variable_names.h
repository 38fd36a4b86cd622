// Variable names and ids: the number space that compiled code and the runner use for variables, and the
// name tables that map names to slots and back.
//
// Ids: 0..99999 a built-in variable (its index in the built-in variable table, in practice below 10000);
// 100000 + s the variable in slot s of its scope; negative: not found.
//
// Scopes (the same numbers as the special targets): -1 self (instance variables; -9, -11 and instance ids
// above 100000 also name instances), -5 global, -6 look up only, -7 and -12 locals of a code object.
//
// Tables: the global name list (position = global slot), the instance name list (position = instance
// slot) with a name -> slot map beside it, and the code-variable name list whose positions are the slots
// the compiled code's variable references receive. Names are never removed. Under the object runtime
// the global object's properties are named through the instance names, so a global defined at slot k
// also names instance slot k (one name, one slot of the global object).
#pragma once
#include <cstdint>

class CInstanceBase;

enum : int32_t {
  VARIABLE_SLOT_BASE = 100000,
  VARIABLE_SCOPE_SELF = -1,
  VARIABLE_SCOPE_GLOBAL = -5,
  VARIABLE_SCOPE_LOOKUP = -6,
  VARIABLE_SCOPE_LOCAL = -7,
  VARIABLE_SCOPE_SELF_ALT1 = -9,
  VARIABLE_SCOPE_SELF_ALT2 = -11,
  VARIABLE_SCOPE_LOCAL_ALT = -12,
  // The instance slot of "arguments" in byte-code games: far past any slot a game's names take.
  VARIABLE_ARGUMENTS_SLOT = 10000000,
};

// What the built-in variable table (kept with variable access) answers: the index of a name or -1, and
// the name of an index or null. Either may be null: then no name is a built-in variable.
struct BuiltinVariableHooks {
  int32_t (*find)(const char* name);
  const char* (*name)(int32_t index);
};
void Variable_SetBuiltinHooks(const BuiltinVariableHooks* hooks);
// The table as installed (every member null until then).
const BuiltinVariableHooks& Variable_BuiltinHooks();

// The global object (slots named by the global name list while the object runtime is off), the object
// runtime switch, and the code format (newer for byte-code version 15 and up; the default).
void Variable_SetGlobalObject(const CInstanceBase* globalObject);
void Variable_SetObjectRuntime(bool on);
void Variable_SetNewCodeFormat(bool newer);

// Frees the global and instance name lists and makes them empty with the given capacities, and makes a
// new instance-variable name map.
void VariableTablesInit(int32_t globalCount, int32_t instanceCount, int32_t localCount = 0);
// Shut-down hook of the name tables (the tables live until the process ends).
void VariableTablesFree();
// Releases every table; for tests and a full restart.
void VariableTablesReset();

int32_t VariableNameListFindOrAdd(const char* name);
int32_t VariableIdFromName(const char* name);
int32_t GlobalVariableFind(const char* name);
// Puts a copy of name into the first free slot of the global name list (appending when none is free),
// whether or not the name is already there, and returns the slot. The variable set-up from the
// compiled-game descriptor fills the list this way.
int32_t GlobalVariableAdd(const char* name);
int32_t InstanceVariableFind(const char* name);
// scopeKind: 0 global, 1 instance, 2 local, 3 any.
int32_t VariableFindByName(const char* name, int32_t scopeKind);
// The interpreter's answer for locals: the position of name among the local names of the byte-code
// function that runs now, or -1 (none runs, it has no such local). Null (the default): no locals.
void VariableFindByName_SetLocalFinder(int32_t (*find)(const char* name));
int32_t VariableDefine(const char* name, int32_t scope, int32_t slot);
int32_t VariableSlotFind(const CInstanceBase* object, const char* name);
int32_t VariableSlotFindOrAdd(const CInstanceBase* object, const char* name);

const char* VariableNameFromSlot(const char* codeName, int32_t scope, int32_t id);
const char* VariableName(const char* codeName, int32_t scope, int32_t id);

// Counts and capacities of the two name lists, for the variable access and the save record.
int32_t GlobalVariableCount();
int32_t InstanceVariableCount();
