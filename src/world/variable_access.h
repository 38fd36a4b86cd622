// Variable access for compiled code: a variable of one object (an instance or the global object),
// a variable of a target (all, an object with its descendants, an instance id), and a raw slot of a
// target; the built-in variable table that ids below 10000 index; the per-global-slot flags and the
// globals record of the saved game.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;
class IValueStream;

// Ids below this index the built-in variable table; 100000 + s is slot s.
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 10000;
constexpr int32_t BUILTIN_VARIABLE_CAPACITY = 500;
constexpr int32_t GLOBAL_SLOT_FLAGS_INITIAL = 10000;

// A built-in variable's getter and setter over the runner's own state: (self, array index, value).
// The getter writes into a result the caller prepared; either answers false on failure.
typedef bool (*BuiltinVariableGetter)(CInstance* self, int32_t arrayIndex, RValue* result);
typedef bool (*BuiltinVariableSetter)(CInstance* self, int32_t arrayIndex, const RValue* value);

struct BuiltinVariableEntry {
  char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;  // null: read-only
  bool canSet;
};

// Enters a built-in variable at the next index (the registration order fixes the ids). Past 500
// entries it shows "INTERNAL ERROR: Adding too many variables" in a message box and enters nothing.
void BuiltinVariableAdd(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// The index of a name, -1 when absent.
int32_t BuiltinVariableFind(const char* name);
// "<unknown built-in variable>" outside 0 .. count-1.
const char* BuiltinVariableName(int32_t index);
int32_t BuiltinVariableCount();
// Null outside 0 .. count-1.
const BuiltinVariableEntry* BuiltinVariableGet(int32_t index);
// Frees every entry and the global slot flags (shut-down).
void BuiltinVariablesFree();

// Direct access on one object: id below 10000 a built-in variable, else slot id - 100000.
bool VariableGetDirect(CInstance* object, int32_t id, int32_t arrayIndex, RValue* result);
bool VariableSetDirect(CInstance* object, int32_t id, int32_t arrayIndex, const RValue* value);

// Target access: -3 all, 0 to 99,999 an object with its descendants (and the pending lists),
// 100,000 and above an instance id; other negative targets name nothing (self and other are
// resolved by the caller). Reads take the first live instance and answer false when there is none;
// writes go to every live instance.
bool VariableGetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);
bool VariableSetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
bool VariableGetOnInstanceId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);
bool VariableGetOnObject(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);
bool SlotGetOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result);
bool SlotSetOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const RValue* value);
bool SlotGetOnInstanceId(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result);
bool SlotGetOnObject(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result);
// The name of the target's object for error texts; "<unknown_object>" when there is none.
const char* TargetObjectName(int32_t target);
// Set by a target read that found no instance, cleared at the start of the next one.
extern bool MissingInstanceFlag;

// Per-global-slot flags (1: reached from self-variable accesses of the byte-code interpreter).
void GlobalSlotFlagsInit();
// 0 for a slot outside the table.
uint8_t GlobalSlotFlag(int32_t id);
void GlobalSlotFlagSet(int32_t id, uint8_t flag);
int32_t GlobalSlotFlagCount();
// The globals record of a saved game: the global count, the global values, the flag count and the
// flags. Reading refuses (false) a record cut short.
bool GlobalsSerialise(IValueStream* buffer);
bool GlobalsDeserialise(IValueStream* buffer);

// The error reporter for the target writes that found no instance (run-time errors); null raises
// RuntimeError.
void VariableAccess_SetErrorReporter(void (*report)(const char* text));
