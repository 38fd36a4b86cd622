// Debug text, the debug overlay switch, debug events, and the built-ins that reach global and
// instance variables by name. Names are looked up among the built-in variables first, then among
// the object's own slots; reading never creates a slot.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "lib/builtins.h"
#include "lib/library.h"
#include "lib/utf8.h"

DebugSwitches g_DebugSwitches = {0, false, false, false};
void (*g_ModalDialog)(bool open) = nullptr;

namespace {

constexpr int32_t kDebugLineLimit = 1024;
constexpr int32_t kDebugPiece = 1023;

// The slot's cell when it exists; null otherwise (and nothing is made).
RValue* PeekSlot(ZVObjectBase* object, int32_t slot) {
  return object && slot >= 0 ? object->FindSlot(slot) : nullptr;
}

bool IsSet(const RValue* v) { return v && ValueKind(v) != VALUE_UNSET; }

// A built-in variable's value through its getter; false when it has none.
bool ReadBuiltin(CInstance* object, int32_t index, RValue* out) {
  ValueSetUndefined(out);
  if (!VariableGetDirect(object, index, ARRAY_NO_INDEX, out)) {
    ValueRelease(out);
    return false;
  }
  return true;
}

void ReadSlotInto(RValue* result, ZVObjectBase* object, const char* name) {
  RValue* cell = PeekSlot(object, VariableSlotFind(object, name));
  if (IsSet(cell)) ValueCopy(result, cell);  // otherwise the result stays undefined
}

// A slot written for the first time gets flags 7. A global's slot keeps its own flags through every
// later write, as the interpreter's global stores keep them (a global that could be deleted still can,
// one that could not still cannot); an instance's slot takes the value's.
void WriteSlot(ZVObjectBase* object, const char* name, const RValue* value, bool keepFlags) {
  int32_t slot = VariableSlotFindOrAdd(object, name);
  if (slot < 0) return;
  bool fresh = !IsSet(PeekSlot(object, slot));
  RValue* cell = SlotRef(object, slot);
  const uint32_t flags = cell->flags;
  ValueAssign(cell, value, ARRAY_NO_INDEX);
  if (fresh)
    cell->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
  else if (keepFlags)
    cell->flags = flags;
}

bool IsInstanceBuiltin(int32_t index) { return index >= 0 && index < BuiltinVariables_GlobalBoundary(); }

bool ExistsOn(CInstance* object, const char* name) {
  int32_t index = BuiltinVariableFind(name);
  if (index >= 0) {
    RValue v;
    bool got = ReadBuiltin(object, index, &v);
    bool set = got && IsSet(&v);
    ValueRelease(&v);
    return set;
  }
  return IsSet(PeekSlot(object, VariableSlotFind(object, name)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Debug text

void F_ShowDebugMessage(const RValue* value) {
  PrintedText printed(value);
  const char* text = printed.c_str();
  int32_t length = (int32_t)strlen(text);
  if (length <= kDebugLineLimit) {
    ErrorConsole->Output("%s\n", text);
  } else {
    // Long texts go out in pieces the console takes whole; a cut may fall inside a character.
    int32_t pieces = (length - 1) / kDebugPiece;
    for (int32_t i = 0; i < pieces; i++) ErrorConsole->Output("%.*s", kDebugPiece, text + i * kDebugPiece);
    ErrorConsole->Output("%s\n", text + pieces * kDebugPiece);
  }
  if (DebugTag_Wanted()) g_DebugTag(1, text);
}

void F_show_debug_message(RValue*, CInstance*, CInstance*, int32_t, RValue* a) { F_ShowDebugMessage(&a[0]); }

void F_show_debug_overlay(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  if (ArgBool(a, 0))
    g_DebugSwitches.displayFlags |= 2u;
  else
    g_DebugSwitches.displayFlags &= ~2u;
}

void F_debug_event(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString arg = ArgString(a, 0);
  const char* text = arg.c_str() ? arg.c_str() : "";
  MemoryEventLog("%s", text);
  // Only the leading characters count, so the text need only begin with the keyword.
  if (Utf8CompareN(text, "DumpMemory", 6) == 0)
    MemPrintTotal();
  else if (Utf8CompareN(text, "VMTraceOn", 9) == 0)
    g_DebugSwitches.vmTrace = true;
  else if (Utf8CompareN(text, "VMTraceOff", 10) == 0)
    g_DebugSwitches.vmTrace = false;
  else if (Utf8CompareN(text, "VMBadRefsIgnore", 15) == 0)
    g_DebugSwitches.vmBadRefsIgnore = true;
  else if (Utf8CompareN(text, "VMBadRefsCrash", 14) == 0)
    g_DebugSwitches.vmBadRefsIgnore = false;
  else if (Utf8CompareN(text, "MultithreadGCOn", 15) == 0)
    g_DebugSwitches.multithreadGc = true;
  else if (Utf8CompareN(text, "MultithreadGCOff", 15) == 0)
    g_DebugSwitches.multithreadGc = false;
  // The debugger hears of the event once it has acted.
  if (DebugTag_Wanted()) g_DebugTag(1, text);
}

// ---------------------------------------------------------------------------------------------------
// Global variables

void F_variable_global_exists(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString name = ArgString(a, 0);
  CInstance* global = GlobalObject_Get();
  bool exists = false;
  if (name.c_str() && global) {
    int32_t index = BuiltinVariableFind(name.c_str());
    exists = !IsInstanceBuiltin(index) && ExistsOn(global, name.c_str());
  }
  ValueMakeBool(r, exists);
}

void F_variable_global_get(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString name = ArgString(a, 0);
  CInstance* global = GlobalObject_Get();
  // A name that is no global (an instance's built-in variable, a name never given a slot) is undefined.
  ValueRelease(r);
  ValueSetUndefined(r);
  if (!name.c_str() || !global) return;
  int32_t index = BuiltinVariableFind(name.c_str());
  if (index >= 0) {
    if (IsInstanceBuiltin(index)) return;
    RValue v;
    if (ReadBuiltin(global, index, &v)) ValueMove(r, &v);
    return;
  }
  const int32_t slot = VariableSlotFind(global, name.c_str());
  if (slot < 0) return;  // no global of that name, even one named like a function
  RValue* cell = PeekSlot(global, slot);
  if (IsSet(cell)) {
    ValueCopy(r, cell);
  } else if (!Script_FunctionReference(name.c_str(), r) && cell) {
    // A global's slot never assigned: its unset value (a built-in function's or a script's name
    // gives a reference to it instead).
    ValueCopy(r, cell);
  }
}

void F_variable_global_set(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString name = ArgString(a, 0);
  CInstance* global = GlobalObject_Get();
  if (!name.c_str() || !*name.c_str() || !global) return;
  int32_t index = BuiltinVariableFind(name.c_str());
  if (index >= 0) {
    if (!IsInstanceBuiltin(index)) VariableSetDirect(global, index, ARRAY_NO_INDEX, &a[1]);
    return;
  }
  WriteSlot(global, name.c_str(), &a[1], true);
}

// ---------------------------------------------------------------------------------------------------
// Instance variables

void F_variable_instance_exists(RValue* r, CInstance* self, CInstance* other, int32_t, RValue* a) {
  int32_t target = ArgInt32(a, 0);
  CArgString name = ArgString(a, 1);
  bool exists = false;
  if (name.c_str()) {
    for (InstanceIterator it(target, self, other, false); !exists && it.Current(); it.Next()) {
      CInstance* inst = it.Current();
      if (inst->IsLive() && ExistsOn(inst, name.c_str())) exists = true;
    }
  }
  ValueMakeBool(r, exists);
}

void F_variable_instance_get(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  CArgString name = ArgString(a, 1);
  // No instance, no such variable or an unset one: undefined.
  ValueRelease(r);
  ValueSetUndefined(r);
  CInstance* inst = id >= 0 ? InstanceById(id) : nullptr;
  if (!inst || !name.c_str()) return;
  int32_t index = BuiltinVariableFind(name.c_str());
  if (index >= 0) {
    RValue v;
    if (!ReadBuiltin(inst, index, &v)) return;
    if (IsSet(&v))
      ValueMove(r, &v);
    else
      ValueRelease(&v);
    return;
  }
  ReadSlotInto(r, inst, name.c_str());
}

void F_variable_instance_set(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  CArgString name = ArgString(a, 1);
  CInstance* inst = id >= 0 ? InstanceById(id) : nullptr;
  if (!inst || !name.c_str() || !*name.c_str()) return;
  int32_t index = BuiltinVariableFind(name.c_str());
  if (index >= 0) {
    VariableSetDirect(inst, index, ARRAY_NO_INDEX, &a[2]);
    return;
  }
  WriteSlot(inst, name.c_str(), &a[2], false);
}

void F_variable_instance_get_names(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  CInstance* inst = id >= 0 ? InstanceById(id) : nullptr;
  if (!inst) return;
  int32_t n = 0;
  auto add = [&](int32_t slot) {
    const char* name = VariableNameFromSlot(nullptr, VARIABLE_SCOPE_SELF, slot + VARIABLE_SLOT_BASE);
    if (!name) return;
    RValue text;
    ValueSetUndefined(&text);
    ValueSetString(&text, name);
    ArraySetValue(r, &text, n++);
    ValueRelease(&text);
  };
  if (inst->Slots()) {
    for (int32_t s = 0; s < inst->capacity; s++)
      if (IsSet(&inst->Slots()[s])) add(s);
  } else if (inst->HashedSlots()) {
    for (int i = 0; i < inst->HashedSlots()->count; i++) {
      int key = 0;
      RValue** cell = inst->HashedSlots()->GetNth(i, &key);
      if (cell && IsSet(*cell)) add(key);
    }
  }
}
