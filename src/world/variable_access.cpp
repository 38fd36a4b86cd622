/*
 * Reads and writes variables by number for one object or for a target that may stand for many
 * instances. Target calls first turn the target into instances, from the room's active list, an
 * object's list plus the pending lists, or an id lookup, and then go through direct access, which
 * picks a built-in getter or setter or a slot by the range of the id. The slot calls skip that
 * choice and take a bare slot number. Built-ins must be registered before their ids are used. The
 * last part keeps one flag per global slot and saves and loads these with the globals.
 */
#include "world/variable_access.h"

#include <cstdio>
#include <cstring>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/hash_map.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "core/value_serialise.h"
#include "core/variable_names.h"
#include "gfx/game_window.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"

// When a target read answers false, this tells the causes apart: true means no instance was found,
// false that the instance was there but the variable could not be read. The slot reads leave it
// alone.
bool MissingInstanceFlag;

// ---------------------------------------------------------------------------------------------
// The built-in variable table

static BuiltinVariableEntry s_entries[BUILTIN_VARIABLE_CAPACITY];
// The next free index, which becomes the id of the next built-in; entries below it are filled.
static int32_t s_entryCount;
static CHashMap<const char*, int>* s_names;
static void (*s_report)(const char* text);

void VariableAccess_SetErrorReporter(void (*report)(const char* text)) { s_report = report; }

void BuiltinVariableAdd(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  if (!name) return;
  if (s_entryCount >= BUILTIN_VARIABLE_CAPACITY) {
    // A fault of the runner itself, met as the built-ins register: a box, so it cannot go unseen.
    Display_MessageBox("INTERNAL ERROR: Adding too many variables");
    return;
  }
  BuiltinVariableEntry* e = &s_entries[s_entryCount];
  // A fresh or freed entry has a null name here, since the table starts zeroed and
  // BuiltinVariablesFree clears it again.
  KQ_FREE(e->name);
  size_t n = strlen(name) + 1;
  e->name = static_cast<char*>(KQ_ALLOC(n));
  memcpy(e->name, name, n);
  e->getter = getter;
  e->setter = setter;
  e->canSet = setter != nullptr;
  // The map keeps the key pointer: the entry's own copy outlives whatever the caller passed.
  if (!s_names) s_names = new CHashMap<const char*, int>(128);
  s_names->Insert(e->name, s_entryCount);
  s_entryCount++;
}

int32_t BuiltinVariableFind(const char* name) {
  if (!name || !s_names) return -1;
  // FindByHash answers a position inside the map, not the variable's index; ValueAt turns it into
  // the index stored by BuiltinVariableAdd.
  int i = s_names->FindByHash(name);
  return i < 0 ? -1 : s_names->ValueAt(i);
}

const char* BuiltinVariableName(int32_t index) {
  if (index < 0 || index >= s_entryCount) return "<unknown built-in variable>";
  return s_entries[index].name;
}

int32_t BuiltinVariableCount() { return s_entryCount; }

const BuiltinVariableEntry* BuiltinVariableGet(int32_t index) {
  return index >= 0 && index < s_entryCount ? &s_entries[index] : nullptr;
}

// One byte per global slot, indexed by slot number and not by id. The pointer and s_flagCount
// describe one table and must change together.
static uint8_t* s_flags;
static int32_t s_flagCount;

void BuiltinVariablesFree() {
  // Resetting the whole table, with the count and the map, lets registration start again from
  // index 0.
  for (BuiltinVariableEntry& e : s_entries) {
    KQ_FREE(e.name);
    e = BuiltinVariableEntry{};
  }
  s_entryCount = 0;
  delete s_names;
  s_names = nullptr;
  KQ_FREE(s_flags);
  s_flags = nullptr;
  s_flagCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Direct access

bool VariableGetDirect(CInstance* object, int32_t id, int32_t arrayIndex, RValue* result) {
  // The unsigned comparison turns a negative id into a huge number, so it misses the built-in
  // branch and is refused by the slot range test below.
  if ((uint32_t)id < (uint32_t)BUILTIN_VARIABLE_ID_LIMIT) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(id);
    if (!e || !e->getter) return false;
    return e->getter(object, arrayIndex, result);
  }
  // Ids between the two ranges name nothing: 10000 is past the built-ins and still below the first
  // slot id.
  if (!object || object->slotCount <= 0 || id < VARIABLE_SLOT_BASE) return false;
  return ValueIndexGet(result, SlotRef(object, id - VARIABLE_SLOT_BASE), arrayIndex);
}

bool VariableSetDirect(CInstance* object, int32_t id, int32_t arrayIndex, const RValue* value) {
  // A negative id does enter this branch, unlike in the getter, and is refused because
  // BuiltinVariableGet answers null for it.
  if (id < BUILTIN_VARIABLE_ID_LIMIT) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(id);
    if (!e || !e->canSet || !e->setter) return false;
    return e->setter(object, arrayIndex, value);
  }
  if (object && object->slotCount > 0 && id >= VARIABLE_SLOT_BASE)
    ValueAssign(SlotRef(object, id - VARIABLE_SLOT_BASE), value, arrayIndex);
  // True here does not prove a store: a null object, one without slots, or an id between the two
  // ranges writes nothing and still gives true, where VariableGetDirect gives false.
  return true;
}

// ---------------------------------------------------------------------------------------------
// Targets

static CInstance* FirstActiveLive() {
  if (!CurrentRoom) return nullptr;
  for (CInstance* inst = CurrentRoom->active.head; inst; inst = inst->next)
    if (inst->IsLive()) return inst;
  return nullptr;
}

// The instance of an id that is not marked for removal (a deactivated one counts).
static CInstance* ById(int32_t id) {
  CInstance* inst = InstanceById(id);
  return inst && !inst->markedForRemoval ? inst : nullptr;
}

// With exact set, just the instance's own object index counts; otherwise an instance of any
// descendant of the target matches too.
static bool Matches(const CInstance* inst, int32_t target, bool exact) {
  if (inst->object_index == target) return true;
  return !exact && inst->object && inst->object->IsDescendantOf(target);
}

// The first live instance of an object target: its descendants list, then the pending lists.
static CInstance* FirstOfObject(int32_t target, bool exact) {
  // The exact flag narrows the pending lists alone. The object's own list is walked as it stands,
  // with descendants' instances on it, in both modes.
  if (CObject* object = ObjectByIndex(target))
    for (ObjectInstanceNode* n = object->descendantInstances.head; n; n = n->next)
      if (n->instance && n->instance->IsLive()) return n->instance;
  int32_t count = 0;
  CInstance** items = Instance_ObjectChanges(&count);
  for (int32_t i = 0; i < count; i++)
    if (items[i] && items[i]->IsLive() && Matches(items[i], target, exact)) return items[i];
  items = Instance_ActivationChanges(&count);
  for (int32_t i = 0; i < count; i++)
    if (items[i] && items[i]->IsLive() && Matches(items[i], target, exact)) return items[i];
  return nullptr;
}

// Calls visit on every live instance of an object target, each once: an instance deactivated and
// activated again in one phase is both on its object's lists and on the activation-change list.
template <typename Visit>
static int32_t ForEachOfObject(int32_t target, bool exact, Visit visit) {
  int32_t visited = 0;
  CObject* object = ObjectByIndex(target);
  if (object)
    for (ObjectInstanceNode* n = object->descendantInstances.head; n;) {
      // The next node is taken before the visit, so a visit that unlinks the current node does not
      // break the walk.
      ObjectInstanceNode* next = n->next;
      if (n->instance && n->instance->IsLive()) {
        visit(n->instance);
        visited++;
      }
      n = next;
    }
  // Tells whether the first loop already covered a pending instance. It searches the object's list
  // from the head, so each pending candidate costs a full walk when it is not there.
  auto onObjectLists = [object](const CInstance* inst) {
    if (!object || inst->deactivated) return false;
    for (ObjectInstanceNode* n = object->descendantInstances.head; n; n = n->next)
      if (n->instance == inst) return true;
    return false;
  };
  for (int32_t pass = 0; pass < 2; pass++) {
    int32_t count = 0;
    CInstance** items = pass == 0 ? Instance_ObjectChanges(&count) : Instance_ActivationChanges(&count);
    for (int32_t i = 0; i < count; i++) {
      CInstance* inst = items[i];
      if (!inst || !inst->IsLive() || !Matches(inst, target, exact) || onObjectLists(inst)) continue;
      bool earlier = false;
      // An instance can sit twice on the same pending list: with A, B, A the third item finds A at
      // position 0 and is passed over.
      for (int32_t j = 0; j < i && !earlier; j++) earlier = items[j] == inst;
      if (earlier) continue;
      visit(inst);
      visited++;
    }
  }
  // The count includes instances whose write failed, so 0 means that nothing live matched.
  return visited;
}

// Sets the missing flag but does not clear it; VariableGetOnTarget does that first. A deactivated
// instance can be read by its id, while object targets need a live one.
bool VariableGetOnInstanceId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result) {
  CInstance* inst = ById(target);
  if (!inst) {
    MissingInstanceFlag = true;
    return false;
  }
  return VariableGetDirect(inst, id, arrayIndex, result);
}

bool VariableGetOnObject(int32_t target, int32_t id, int32_t arrayIndex, RValue* result) {
  CInstance* inst = FirstOfObject(target, false);
  if (!inst) {
    MissingInstanceFlag = true;
    return false;
  }
  return VariableGetDirect(inst, id, arrayIndex, result);
}

bool VariableGetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result) {
  // Cleared before any routing, so a flag left by an earlier read cannot be taken for this one's
  // result.
  MissingInstanceFlag = false;
  if (target == -3) {
    CInstance* inst = FirstActiveLive();
    if (!inst) {
      MissingInstanceFlag = true;
      return false;
    }
    return VariableGetDirect(inst, id, arrayIndex, result);
  }
  if (target < 0) {
    MissingInstanceFlag = true;
    return false;
  }
  if (target >= OBJECT_INDEX_LIMIT) return VariableGetOnInstanceId(target, id, arrayIndex, result);
  return VariableGetOnObject(target, id, arrayIndex, result);
}

// Both arguments are passed for either format; the one without a name ignores the extra argument,
// as printf formatting allows. Text for the reporter is cut to 511 characters.
static void ReportMissing(const char* format, int32_t target, const char* name) {
  if (s_report) {
    char text[512];
    snprintf(text, sizeof text, format, target, name);
    s_report(text);
    return;
  }
  RuntimeError(format, target, name);
}

// With several instances the answer is that of the last one written: if the first write fails and
// the second succeeds, the result is true. Finding no instance is reported, but a refused write is
// not.
bool VariableSetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
  bool answer = false;
  if (target == -3) {
    int32_t written = 0;
    if (CurrentRoom)
      for (CInstance* inst = CurrentRoom->active.head; inst;) {
        // Saved before the write because a built-in setter runs arbitrary code that may move the
        // instance off this list.
        CInstance* next = inst->next;
        if (inst->IsLive()) {
          answer = VariableSetDirect(inst, id, arrayIndex, value);
          written++;
        }
        inst = next;
      }
    if (written == 0) {
      ReportMissing("Unable to find any instance for object index '%d'", -3, "");
      return false;
    }
    return answer;
  }
  if (target < 0) return false;
  if (target >= OBJECT_INDEX_LIMIT) {
    CInstance* inst = ById(target);
    if (!inst) {
      ReportMissing("Unable to find any instance for object index '%d'", target, "");
      return false;
    }
    return VariableSetDirect(inst, id, arrayIndex, value);
  }
  int32_t written = ForEachOfObject(
      target, false, [&](CInstance* inst) { answer = VariableSetDirect(inst, id, arrayIndex, value); });
  if (written == 0) {
    CObject* object = ObjectByIndex(target);
    // An object that does not exist and one without a name both show as "(null)" in the report.
    const char* name = object && object->name ? object->name : "(null)";
    ReportMissing("Unable to find any instance for object index '%d' name '%s'", target, name);
    return false;
  }
  return answer;
}

// The slot is used as given, with no base subtracted. True means the instance was found; the
// outcome of the indexed read itself is not passed on, unlike in VariableGetDirect.
bool SlotGetOnInstanceId(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result) {
  CInstance* inst = ById(target);
  if (!inst) return false;
  ValueIndexGet(result, SlotRef(inst, slot), arrayIndex);
  return true;
}

bool SlotGetOnObject(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result) {
  CInstance* inst = FirstOfObject(target, true);
  if (!inst) return false;
  ValueIndexGet(result, SlotRef(inst, slot), arrayIndex);
  return true;
}

bool SlotGetOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result) {
  if (target == -3) {
    CInstance* inst = FirstActiveLive();
    if (!inst) return false;
    ValueIndexGet(result, SlotRef(inst, slot), arrayIndex);
    return true;
  }
  if (target < 0) return false;
  if (target >= OBJECT_INDEX_LIMIT) return SlotGetOnInstanceId(target, slot, arrayIndex, result);
  return SlotGetOnObject(target, slot, arrayIndex, result);
}

// False is given for negative targets other than -3 alone. A target that matches no instance still
// answers true and reports nothing, in contrast to VariableSetOnTarget.
bool SlotSetOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const RValue* value) {
  if (target == -3) {
    if (CurrentRoom)
      for (CInstance* inst = CurrentRoom->active.head; inst; inst = inst->next)
        if (inst->IsLive()) ValueAssign(SlotRef(inst, slot), value, arrayIndex);
    return true;
  }
  if (target < 0) return false;
  if (target >= OBJECT_INDEX_LIMIT) {
    if (CInstance* inst = ById(target)) ValueAssign(SlotRef(inst, slot), value, arrayIndex);
    return true;
  }
  ForEachOfObject(target, true,
                  [&](CInstance* inst) { ValueAssign(SlotRef(inst, slot), value, arrayIndex); });
  return true;
}

// An instance id gives the name of that instance's object, and -3 the object of the first live
// instance. An empty -3 also sets the missing flag.
const char* TargetObjectName(int32_t target) {
  const char* unknown = "<unknown_object>";
  if (target == -3) {
    CInstance* inst = FirstActiveLive();
    if (!inst) {
      MissingInstanceFlag = true;
      return unknown;
    }
    const char* name = Object_GetName(inst->object_index);
    return name ? name : unknown;
  }
  if (target < 0) return unknown;
  if (target < OBJECT_INDEX_LIMIT) {
    const char* name = Object_GetName(target);
    return name ? name : unknown;
  }
  CInstance* inst = ById(target);
  if (!inst) return unknown;
  const char* name = Object_GetName(inst->object_index);
  return name ? name : unknown;
}

// ---------------------------------------------------------------------------------------------
// Global slot flags and the globals record

void GlobalSlotFlagsInit() {
  // Works on a first call and on a later one: whatever size a loaded save left, the table returns
  // to its initial length with every flag 0.
  s_flags = static_cast<uint8_t*>(KQ_REALLOC(s_flags, GLOBAL_SLOT_FLAGS_INITIAL));
  memset(s_flags, 0, GLOBAL_SLOT_FLAGS_INITIAL);
  s_flagCount = GLOBAL_SLOT_FLAGS_INITIAL;
}

uint8_t GlobalSlotFlag(int32_t id) {
  // Widened to 64 bits so that taking the base from a very negative id cannot overflow. Id 100007
  // gives slot 7.
  int64_t slot = (int64_t)id - VARIABLE_SLOT_BASE;
  return slot >= 0 && slot < s_flagCount ? s_flags[slot] : 0;
}

void GlobalSlotFlagSet(int32_t id, uint8_t flag) {
  int64_t slot = (int64_t)id - VARIABLE_SLOT_BASE;
  // A slot past the table is dropped silently; the table does not grow here.
  if (slot >= 0 && slot < s_flagCount) s_flags[slot] = flag;
}

int32_t GlobalSlotFlagCount() { return s_flagCount; }

static bool WriteS32(IValueStream* buffer, int32_t n) {
  RValue v;
  ValueMakeReal(&v, n);
  return buffer->Write(VALUE_ITEM_S32, &v) == 0;
}

bool GlobalsSerialise(IValueStream* buffer) {
  CInstance* global = GlobalObject_Get();
  int32_t count = GlobalVariableCount();
  bool ok = WriteS32(buffer, count);
  for (int32_t i = 0; i < count; i++) {
    RValue unset;
    unset.kind = VALUE_UNSET;
    unset.flags = 0;
    unset.v64 = 0;
    // A global without a slot yet is written as an unset value, so the number of values always
    // equals the count written before them.
    RValue* slot = global && i < global->slotCount ? SlotRef(global, i) : &unset;
    // The call stands before "&& ok" so that it runs even after a failure; the other way round,
    // later items would be left out.
    ok = ValueSerialise(slot, buffer) && ok;
  }
  ok = WriteS32(buffer, s_flagCount) && ok;
  for (int32_t i = 0; i < s_flagCount; i++) ok = WriteS32(buffer, s_flags[i] ? 1 : 0) && ok;
  return ok;
}

// The record is read value by value; the flag count does not size anything until the flags
// behind it have actually been read, so a short or forged record cannot make a huge table.
bool GlobalsDeserialise(IValueStream* buffer) {
  int32_t count = 0;
  if (!ValueStream_ReadInt32(buffer, &count)) return false;
  int32_t current = GlobalVariableCount();
  if (count != current) RuntimeError("Save game format has changed");
  CInstance* global = GlobalObject_Get();
  // The loop runs to this program's own count, never to the number read from the stream.
  for (int32_t i = 0; i < current; i++) {
    RValue scratch;
    scratch.kind = VALUE_UNSET;
    scratch.flags = 0;
    scratch.v64 = 0;
    RValue* slot = global && i < global->slotCount ? SlotRef(global, i) : &scratch;
    // The old value is released before the slot is overwritten. Globals are replaced in place, so
    // a false answer can come after some of them have already changed.
    ValueRelease(slot);
    bool read = ValueDeserialise(slot, buffer);
    if (slot == &scratch) ValueRelease(&scratch);
    if (!read) return false;
  }
  int32_t flags = 0;
  if (!ValueStream_ReadInt32(buffer, &flags) || flags < 0) return false;
  uint8_t* table = nullptr;
  int32_t read = 0, capacity = 0;
  for (; read < flags; read++) {
    int32_t flag = 0;
    if (!ValueStream_ReadInt32(buffer, &flag)) {
      KQ_FREE(table);
      return false;
    }
    if (read >= capacity) {
      // Room grows only behind flags really read: 3000 flags take 1024, 2048, then 4096 bytes,
      // while a count of a million with ten flags behind it stops at 1024.
      capacity = capacity ? capacity * 2 : 1024;
      table = static_cast<uint8_t*>(KQ_REALLOC(table, (size_t)capacity));
    }
    table[read] = flag > 0 ? 1 : 0;
  }
  // The old table is given up only once the new one is complete, so a failed read leaves the flags
  // as they were. A count of 0 leaves a null table, which lookups never touch.
  KQ_FREE(s_flags);
  s_flags = table;
  s_flagCount = flags;
  return true;
}
