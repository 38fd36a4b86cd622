// Variables of the global object and of the global scope chain, instance access that never hands a
// missing instance to a built-in variable, and variable names for messages.
#include <map>
#include <string>

#include "core/ref_array.h"
#include "core/variable_names.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "vm/vm_internal.h"

// The global scope chain starts at the global object and follows the scope links (outer scopes). The
// object runtime links the built-in object after the global object; without it the chain is the
// global object alone. A slot is read where the object keeps it, without making one on an object that
// lacks it.
static ZVObjectBase* ScopeHead() { return GlobalObject_Get(); }
static ZVObjectBase* ScopeNext(ZVObjectBase* o) { return o->Scope(); }

static inline bool Holds(const RValue* v) { return v->kind != VALUE_UNSET; }

static inline bool IsAccessorPair(const RValue* v) {
  return ValueKind(v) == VALUE_OBJECT && v->obj &&
         static_cast<ZVObjectBase*>(v->obj)->objectKind == OBJECT_KIND_ACCESSOR;
}

// An unset variable named like a built-in function or a script reads as a reference to it. Ids along
// the scope chain are global slots: their names are the globals'.
static bool FunctionNamed(int32_t id, RValue* out) {
  return Script_FunctionReference(VariableName(nullptr, VM_TARGET_GLOBAL, id), out);
}

bool VariableGetGlobal(int32_t id, int32_t index, RValue* out) {
  ZVObjectBase* g = GlobalObject_Get();
  if (!g || g->slotCount == 0) return false;
  bool found = ValueIndexGet(out, SlotRef(g, id - 100000), index);
  if (!Holds(out) && FunctionNamed(id, out)) return true;
  return found;
}

void VariableSetGlobal(int32_t id, int32_t index, const RValue* value) {
  ZVObjectBase* g = GlobalObject_Get();
  if (!g || g->slotCount == 0) return;
  RValue* s = SlotRef(g, id - 100000);
  uint32_t flags = s->flags;
  bool held = Holds(s);
  ValueAssign(s, value, index);
  s->flags = held ? flags : 7u;
}

bool VariableGetScoped(int32_t id, int32_t index, RValue* out) {
  VMMakeUnset(out);
  bool found = false;
  ZVObjectBase* holder = nullptr;
  for (ZVObjectBase* o = ScopeHead(); o; o = ScopeNext(o)) {
    RValue* s = o->slotCount == 0 ? nullptr : o->FindSlot(id - 100000);
    if (!s) continue;
    found = ValueIndexGet(out, s, index);
    if (Holds(out)) {
      found = true;
      holder = o;
      break;
    }
  }
  // An accessor pair reads as what its getter gives, with the object holding it as this.
  const VMObjectOps* ops = VM_ObjectOps();
  if (holder && IsAccessorPair(out) && ops && ops->accessorGet) {
    RValue pair = *out;
    ValueSetUndefined(out);
    ops->accessorGet(holder, out, &pair);
    ValueRelease(&pair);
  }
  if (!Holds(out) && FunctionNamed(id, out)) return true;
  return found;
}

void VariableSetScoped(int32_t id, int32_t index, const RValue* value) {
  RValue* s = nullptr;
  ZVObjectBase* holder = nullptr;
  for (ZVObjectBase* o = ScopeHead(); o && !s; o = ScopeNext(o)) {
    RValue* cell = o->slotCount == 0 ? nullptr : o->FindSlot(id - 100000);
    if (cell && Holds(cell)) {
      s = cell;
      holder = o;
    }
  }
  if (!s) {
    ZVObjectBase* head = ScopeHead();
    if (!head || head->slotCount == 0) return;
    s = SlotRef(head, id - 100000);
    holder = head;
  }
  // An accessor pair is written through its setter; the slot keeps the pair.
  const VMObjectOps* ops = VM_ObjectOps();
  if (IsAccessorPair(s) && ops && ops->accessorSet) {
    RValue pair;
    ValueCopy(&pair, s);  // the setter may replace what the slot holds
    ops->accessorSet(holder, value, &pair);
    ValueRelease(&pair);
    return;
  }
  uint32_t flags = s->flags;
  bool held = Holds(s);
  ValueAssign(s, value, index);
  s->flags = held ? flags : 7u;
}

bool VariableDeleteScoped(int32_t id, int32_t index) {
  if (!ScopeHead()) return true;
  for (ZVObjectBase* o = ScopeHead(); o; o = ScopeNext(o)) {
    RValue* s = o->slotCount == 0 ? nullptr : o->FindSlot(id - 100000);
    if (!s || !Holds(s)) continue;
    if (!(s->flags & VALUE_FLAG_CONFIGURABLE)) return false;
    RValue unset;
    VMMakeUnset(&unset);
    ValueAssign(s, &unset, index);
    return true;
  }
  return true;
}

bool VM_VariableGet(CInstance* inst, int32_t id, int32_t index, RValue* out) {
  // A built-in variable's getter reads the instance it is given: without one there is nothing to read.
  if (!inst && id >= 0 && id < 100000) return false;
  return VariableGetDirect(inst, id, index, out);
}

bool VM_VariableSet(CInstance* inst, int32_t id, int32_t index, const RValue* value) {
  if (!inst && id >= 0 && id < 100000) return false;
  return VariableSetDirect(inst, id, index, value);
}
