// push, push.l, push.g, push.b, push.i, dup, pop (its stores and its move form), popz and break.
#include <cstdio>

#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"

namespace {

// Puts a value read into a temporary onto the stack: a stack cell never owns an array, so an array
// that the temporary came to own gets no owner instead.
void PushTemp(uint8_t* cell, RValue* temp) {
  if ((temp->kind & VALUE_KIND_MASK) == VALUE_ARRAY && temp->arr && temp->arr->owner == temp)
    temp->arr->owner = nullptr;
  VMStoreValue(cell, *temp);
}

bool ObjectRuntimeOn() { return ScriptObject_ObjectRuntime(); }

// Slot n of the frame's locals object, or null when the frame has none (or the slot is beyond it).
RValue* LocalSlot(VMExecContext* ctx, int32_t id) {
  ZVObjectBase* l = ctx->locals;
  int32_t n = id - 100000;
  if (!l || l->slotCount <= 0 || n < 0 || n >= l->capacity) return nullptr;
  return &l->Slots()[n];
}

const char* CodeName(VMExecContext* ctx) { return ctx->name ? ctx->name : ""; }

int32_t SelfId(VMExecContext* ctx) { return ctx->self ? ctx->self->id : -1; }

struct VarOperand {
  int32_t target;
  int32_t index = VM_NO_ARRAY_INDEX;
  int32_t id = -1;
};

// Decodes a variable operand, popping the index and then the target when the operand asks for them.
uint8_t* DecodeVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VarOperand* v) {
  v->target = VMWordImmediateSigned(word);
  if (!VMWordHasOperand(word)) return sp;
  uint32_t op = VMLoad<uint32_t>(operand);
  if (!(op & VM_VAR_NO_INDEX)) {
    v->index = VMLoad<int32_t>(sp);
    sp += 4;
  }
  if (!(op & VM_VAR_TARGET_IMMEDIATE)) {
    v->target = VMLoad<int32_t>(sp);
    sp += 4;
    // A member target takes its object (and key) off the stack, which preparation only knows of when
    // the target is the immediate: one computed at run time names no instance.
    if (v->target == VM_TARGET_MEMBER || v->target == VM_TARGET_KEYED) v->target = VM_TARGET_NOONE;
  }
  if (op & VM_VAR_ADD_100000) v->target += 100000;
  v->id = int32_t(op & VM_VAR_ID_MASK);
  return sp;
}

// The first locals object along the scope links from the frame's whose slot n holds something (the
// frame's own slot when none does and `orOwn`); null when there is none.
RValue* NestedLocal(VMExecContext* ctx, int32_t id, bool orOwn) {
  int32_t n = id - 100000;
  if (n < 0) return nullptr;
  int32_t guard = 0;
  for (ZVObjectBase* o = ctx->locals; o && guard < 65536; o = o->Scope(), guard++) {
    RValue* slots = o->Slots();  // one pass through the read barrier a link
    if (slots && n < o->slotCount && n < o->capacity && slots[n].kind != VALUE_UNSET) return &slots[n];
  }
  return orOwn ? LocalSlot(ctx, id) : nullptr;
}

// The locals object `depth` scope links out from the frame's; null when the chain ends first.
ZVObjectBase* ArgumentScope(VMExecContext* ctx, int32_t id) {
  ZVObjectBase* o = ctx->locals;
  for (int32_t d = 0, depth = (id >> 8) & 0xFF; d < depth && o; d++) o = o->Scope();
  return o;
}

// An argument of the running script (depth 0), or of the code whose locals lie `depth` scope links out:
// element n of the arguments object in slot 0 of those locals. Null where there is none.
RValue* Argument(VMExecContext* ctx, int32_t id) {
  int32_t n = id & 0xFF, depth = (id >> 8) & 0xFF;
  if (depth == 0) {
    if (!ScriptArguments || n >= ScriptArgumentCount) return nullptr;
    return &ScriptArguments[n];
  }
  ZVObjectBase* o = ArgumentScope(ctx, id);
  if (!o || !o->Slots() || o->capacity < 1) return nullptr;
  const RValue& a = o->Slots()[0];
  if ((a.kind & VALUE_KIND_MASK) != VALUE_OBJECT || !a.obj) return nullptr;
  // The arguments object keeps its elements in the object under its internal slot -3.
  ZVObjectBase* args = static_cast<ZVObjectBase*>(a.obj);
  if (!args->HashedSlots()) return nullptr;
  int at = args->HashedSlots()->Find(-3);
  if (at < 0) return nullptr;
  const RValue* store = args->HashedSlots()->ValueAt(at);
  if ((store->kind & VALUE_KIND_MASK) != VALUE_OBJECT || !store->obj) return nullptr;
  ZVObjectBase* elements = static_cast<ZVObjectBase*>(store->obj);
  if (n >= elements->slotCount || elements->Slots()) return nullptr;
  return elements->FindOrCreateHashedSlot(n);
}

}  // namespace

static const VMObjectOps* s_objectOps = nullptr;
void VM_SetObjectOps(const VMObjectOps* ops) { s_objectOps = ops; }
const VMObjectOps* VM_ObjectOps() { return s_objectOps; }

namespace {

bool MemberTarget(int32_t target) { return target == VM_TARGET_MEMBER || target == VM_TARGET_KEYED; }

// The object value of a member access, then the key of a keyed one (the object is the top item).
uint8_t* PopMember(int32_t target, uint8_t* sp, RValue* object, RValue* key) {
  VMMakeUnset(object);
  VMMakeUnset(key);
  if (!MemberTarget(target)) return sp;
  *object = VMLoadValue(sp);
  sp += 16;
  if (target == VM_TARGET_KEYED) {
    *key = VMLoadValue(sp);
    sp += 16;
  }
  return sp;
}

}  // namespace

// --------------------------------------------------------------------------------------------------
// push

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t type = VMWordType1(word);
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64:
      sp -= 8;
      std::memcpy(sp, operand, 8);
      return sp;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_BOOL:
      sp -= 4;
      std::memcpy(sp, operand, 4);
      return sp;
    case VM_TYPE_IMMEDIATE:
      sp -= 4;
      VMStore<int32_t>(sp, VMWordImmediateSigned(word));
      return sp;
    case VM_TYPE_STRING: {
      int32_t length = 0;
      const char* text = VM_StringText(VMLoad<int32_t>(operand), &length);
      sp -= 8;
      VMStoreString(sp, text ? new RefString(text, length) : nullptr);
      return sp;
    }
    case VM_TYPE_DEBUG_STRING: {
      // Checked at preparation against the evaluation's table, which stays set while the code runs.
      const std::vector<std::optional<std::string>>* table = VM_DebugStrings();
      int32_t index = VMLoad<int32_t>(operand);
      const std::optional<std::string>* entry =
          table && index >= 0 && size_t(index) < table->size() ? &(*table)[size_t(index)] : nullptr;
      sp -= 8;
      VMStoreString(sp,
                    entry && *entry ? new RefString((*entry)->c_str(), int32_t((*entry)->size())) : nullptr);
      return sp;
    }
    case VM_TYPE_VARIABLE: break;
    default: return sp;  // nothing to push
  }

  VarOperand v;
  sp = DecodeVariable(word, sp, operand, &v);
  RValue object, key;
  sp = PopMember(v.target, sp, &object, &key);
  RValue result;
  VMMakeUnset(&result);
  MissingInstanceFlag = false;
  g_ArrayError.failed = 0;
  bool found = false;
  switch (v.target) {
    case VM_TARGET_UNSET: found = true; break;
    case VM_TARGET_MEMBER:
    case VM_TARGET_KEYED:
      // Preparation lets these through only when the object runtime is installed.
      if (s_objectOps) s_objectOps->get(ctx, v.target, v.id, v.index, &object, &key, &result);
      sp -= 16;
      PushTemp(sp, &result);
      if (result.kind == VALUE_UNSET && VM_ThrowPending) ctx->stop = true;
      return sp;
    case VM_TARGET_ARGUMENT:
      if (RValue* a = Argument(ctx, v.id)) {
        ValueCopy(&result, a);
        found = true;
      }
      break;
    case VM_TARGET_NESTED_LOCAL:
      // The first local scope along the scope links that holds it, else the frame's own.
      if (RValue* s = NestedLocal(ctx, v.id, true)) found = ValueIndexGet(&result, s, v.index);
      break;
    case VM_TARGET_LOCAL:
      if (RValue* s = LocalSlot(ctx, v.id)) found = ValueIndexGet(&result, s, v.index);
      break;
    case VM_TARGET_SCOPED: found = VariableGetScoped(v.id, v.index, &result); break;
    case VM_TARGET_LOCAL_OR_SELF: {
      RValue* s = v.id >= 100000 ? LocalSlot(ctx, v.id) : nullptr;
      if (s && ValueIndexGet(&result, s, v.index))
        found = true;
      else
        found = VM_VariableGet(ctx->self, v.id, v.index, &result);
      break;
    }
    case VM_TARGET_GLOBAL_OR_SELF:
      if (GlobalSlotFlag(v.id) == 1)
        found = VariableGetGlobal(v.id, v.index, &result);
      else
        found = VM_VariableGet(ctx->self, v.id, v.index, &result);
      break;
    case VM_TARGET_GLOBAL: found = VariableGetGlobal(v.id, v.index, &result); break;
    case VM_TARGET_NOONE: MissingInstanceFlag = true; break;
    case VM_TARGET_OTHER: found = VM_VariableGet(ctx->other, v.id, v.index, &result); break;
    case VM_TARGET_SELF: found = VM_VariableGet(ctx->self, v.id, v.index, &result); break;
    default: found = VariableGetOnTarget(v.target, v.id, v.index, &result); break;
  }
  sp -= 16;
  PushTemp(sp, &result);

  if (__builtin_expect(found && result.kind != VALUE_UNSET, 1)) return sp;
  // The instance's id stands for self where the text names an instance; the out-of-range report names
  // the target as the instruction gives it, as the store's report does.
  int32_t shown = v.target == VM_TARGET_SELF ? SelfId(ctx) : v.target;
  const char* name = VM_VariableName(CodeName(ctx), v.target, v.id);
  if (result.kind == VALUE_UNSET && !ObjectRuntimeOn())
    VMError(ctx, "Variable %s.%s(%d, %d) not set before reading it.", TargetObjectName(shown), name, v.id,
            v.index);
  if (!found) {
    if (g_ArrayError.failed)
      VMError(ctx, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
              g_ArrayError.first, g_ArrayError.second, g_ArrayError.rowCount, g_ArrayError.rowLength,
              v.target, name, v.id, v.index);
    else if (MissingInstanceFlag)
      VMError(ctx, "Unable to find any instance for object index '%d' name '%s'", v.target,
              Object_GetName(v.target));
    else
      VMError(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, name, v.id, v.index);
  }
  return sp;
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t id = int32_t(VMLoad<uint32_t>(operand) & VM_VAR_ID_MASK);
  RValue result;
  VMMakeUnset(&result);
  if (RValue* s = LocalSlot(ctx, id)) ValueCopy(&result, s);
  sp -= 16;
  PushTemp(sp, &result);
  if (result.kind == VALUE_UNSET)
    VMError(ctx, "local variable %s(%d, %d) not set before reading it.",
            VM_VariableName(CodeName(ctx), VM_TARGET_LOCAL, id), id, VM_NO_ARRAY_INDEX);
  return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t id = int32_t(VMLoad<uint32_t>(operand) & VM_VAR_ID_MASK);
  RValue result;
  VMMakeUnset(&result);
  CInstance* g = GlobalObject_Get();
  if (g && g->slotCount > 0) ValueCopy(&result, SlotRef(g, id - 100000));
  sp -= 16;
  PushTemp(sp, &result);
  if (result.kind == VALUE_UNSET)
    VMError(ctx, "global variable name '%s' index (%d) not set before reading it.",
            VM_VariableName(CodeName(ctx), VM_TARGET_GLOBAL, id), id);
  return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t index = int32_t(VMLoad<uint32_t>(operand) & VM_VAR_ID_MASK);
  RValue result;
  ValueMakeReal(&result, 0.0);
  int32_t count = BuiltinVariableCount();
  if (index >= count) {
    sp -= 16;
    VMStoreValue(sp, result);
    VMError(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
    return sp;
  }
  const BuiltinVariableEntry* e = BuiltinVariableGet(index);
  if (e && e->getter) e->getter(nullptr, VM_NO_ARRAY_INDEX, &result);
  sp -= 16;
  PushTemp(sp, &result);
  return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext*) {
  sp -= 4;
  VMStore<int32_t>(sp, VMWordImmediateSigned(word));
  return sp;
}

// --------------------------------------------------------------------------------------------------
// dup

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext*) {
  int32_t type = VMWordType1(word);
  uint32_t imm = VMWordImmediate(word);
  if (imm & 0x7F00) {
    // Swap mode: the top block of a values and the b values below it change places.
    if (type != VM_TYPE_VARIABLE) {
      if (type <= VM_TYPE_STRING)
        RuntimeError("Argument type %d currently unhandled by DoDup swap mode", type);
      return sp;
    }
    int32_t a = int32_t((imm >> 4) & 15), b = int32_t(imm & 15);
    if (a == 0 || b == 0) return sp;
    std::vector<uint8_t> top(sp, sp + 16 * a);
    std::memmove(sp, sp + 16 * a, size_t(16) * size_t(b));
    std::memcpy(sp + 16 * b, top.data(), top.size());
    return sp;
  }
  int32_t size = VMStackItemSize(type);
  if (size == 0) return sp;
  int32_t count = 1, offset = 0;
  if (imm & 0x8000)
    offset = int32_t(imm & 0x7FFF);
  else
    count = int32_t(imm & 0x7FFF) + 1;
  uint8_t* from = sp + offset * size;
  uint8_t* to = sp - count * size;
  if (type == VM_TYPE_VARIABLE) {
    for (int32_t i = 0; i < count; i++) {
      RValue v = VMLoadValue(from + 16 * i);
      VMCopyToCell(to + 16 * i, &v);
    }
  } else if (type == VM_TYPE_STRING) {
    for (int32_t i = 0; i < count; i++)
      VMStoreString(to + 8 * i, VMStringCopyRecord(VMLoadString(from + 8 * i)));
  } else {
    std::memmove(to, from, size_t(count) * size_t(size));
  }
  return to;
}

// --------------------------------------------------------------------------------------------------
// pop

namespace {

// The move form: the top item goes n bytes deeper, then the stack pointer moves by m bytes.
uint8_t* MoveForm(uint32_t word, uint8_t* sp) {
  int32_t e = VMStackItemSize(VMWordType2(word));
  int32_t n = 4 * int32_t(int8_t(word & 0xFF));
  int32_t m = 4 * int32_t(int8_t((word >> 8) & 0xFF));
  if (e > 0 && n > 0) {
    uint8_t saved[16];
    std::memcpy(saved, sp, size_t(e));
    std::memmove(sp, sp + e, size_t(n));
    std::memcpy(sp + n, saved, size_t(e));
  }
  return sp + m;
}

// The value of a pop by its data type; *sp moves past the item. False for a type without a value.
bool TakeValue(int32_t type2, bool valueAbove, uint8_t** sp, RValue* value) {
  uint8_t* p = *sp;
  switch (type2) {
    case VM_TYPE_DOUBLE:
      ValueMakeReal(value, VMLoad<double>(p));
      *sp = p + 8;
      return true;
    case VM_TYPE_INT32:
      ValueMakeReal(value, double(VMLoad<int32_t>(p)));
      *sp = p + 4;
      return true;
    case VM_TYPE_INT64:
      if (valueAbove)
        ValueMakeReal(value, double(VMLoad<int64_t>(p)));
      else
        ValueMakeInt64(value, VMLoad<int64_t>(p));
      *sp = p + 8;
      return true;
    case VM_TYPE_BOOL:
      ValueMakeBool(value, VMLoad<int32_t>(p) != 0);
      *sp = p + 4;
      return true;
    case VM_TYPE_VARIABLE:
      *value = VMLoadValue(p);
      *sp = p + 16;
      return true;
    case VM_TYPE_STRING:
      value->str = VMLoadString(p);
      value->flags = 0;
      value->kind = VALUE_STRING;
      *sp = p + 8;
      return true;
    case VM_TYPE_UNDEFINED: return !valueAbove;  // the value stays unset
    default: return false;
  }
}

}  // namespace

namespace {

void ReleaseMember(RValue* object, RValue* key) {
  ValueRelease(object);
  ValueRelease(key);
}

// The delete form (pop.v with no value type): one bool value is pushed, whatever the target (false
// where nothing can be deleted; undefined after a throw, where the loop unwinds anyway).
uint8_t* DeleteForm(const VarOperand& v, uint8_t* sp, RValue* object, RValue* key, VMExecContext* ctx) {
  RValue answer;
  ValueMakeBool(&answer, false);
  switch (v.target) {
    case VM_TARGET_MEMBER:
    case VM_TARGET_KEYED:
      if (object->kind == VALUE_UNSET) {
        ReleaseMember(object, key);
        if (s_objectOps) s_objectOps->throwReference("Cannot find variable to delete");
        ValueSetUndefined(&answer);
      } else if (s_objectOps) {
        s_objectOps->put(ctx, v.target, v.id, v.index, object, key, nullptr, &answer);
      } else {
        ReleaseMember(object, key);
      }
      break;
    case VM_TARGET_LOCAL:
      if (RValue* s = LocalSlot(ctx, v.id)) answer.real = s->kind == VALUE_UNDEFINED ? 1.0 : 0.0;
      break;
    case VM_TARGET_SCOPED: answer.real = VariableDeleteScoped(v.id, v.index) ? 1.0 : 0.0; break;
    case VM_TARGET_NESTED_LOCAL:
      if (RValue* s = NestedLocal(ctx, v.id, false); s && (s->flags & VALUE_FLAG_CONFIGURABLE)) {
        RValue undefined;
        ValueSetUndefined(&undefined);
        ValueAssign(s, &undefined, v.index);
        answer.real = 1.0;
      }
      break;
    default: break;  // arguments, instances and globals are not deleted
  }
  sp -= 16;
  VMStoreValue(sp, answer);
  if (VM_ThrowPending) ctx->stop = true;
  return sp;
}

}  // namespace

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t type1 = VMWordType1(word), type2 = VMWordType2(word);
  if (type1 == VM_TYPE_IMMEDIATE) return MoveForm(word, sp);
  if (type1 != VM_TYPE_INT32 && type1 != VM_TYPE_VARIABLE) {
    VMError(ctx, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  bool valueAbove = type1 == VM_TYPE_INT32;
  RValue value;
  VMMakeUnset(&value);
  bool malformed = false;
  if (valueAbove) malformed = !TakeValue(type2, true, &sp, &value);
  VarOperand v;
  sp = DecodeVariable(word, sp, operand, &v);
  RValue object, key;
  sp = PopMember(v.target, sp, &object, &key);
  if (!valueAbove && type2 == VM_TYPE_NONE) return DeleteForm(v, sp, &object, &key, ctx);
  if (!valueAbove) {
    if (type2 == VM_TYPE_UNDEFINED && v.target == VM_TARGET_NESTED_LOCAL) {
      // The clear form: the local becomes undefined.
      if (v.id != 100000)
        if (RValue* s = LocalSlot(ctx, v.id)) {
          RValue undefined;
          ValueSetUndefined(&undefined);
          ValueAssign(s, &undefined, v.index);
        }
      return sp;
    }
    malformed = !TakeValue(type2, false, &sp, &value);
  }
  if (malformed) VMError(ctx, "Pop :: Execution Engine");
  if (valueAbove && VMWordHasOperand(word) && (VMLoad<uint32_t>(operand) & VM_VAR_NOT_CONFIGURABLE))
    value.flags &= ~VALUE_FLAG_CONFIGURABLE;
  if (value.kind == VALUE_UNSET && ObjectRuntimeOn() && s_objectOps) {
    // The object runtime stores no unset value: the name was never declared.
    char text[2048];
    snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value",
             VM_VariableName(CodeName(ctx), v.target, v.id));
    ReleaseMember(&object, &key);
    s_objectOps->throwReference(text);
    if (VM_ThrowPending) ctx->stop = true;
    return sp;
  }

  g_ArrayError.failed = 0;
  bool ok = true;
  const char* name = nullptr;
  auto varName = [&]() {
    if (!name) name = VM_VariableName(CodeName(ctx), v.target, v.id);
    return name;
  };
  switch (v.target) {
    case VM_TARGET_SELF: ok = VM_VariableSet(ctx->self, v.id, v.index, &value); break;
    case VM_TARGET_OTHER: ok = VM_VariableSet(ctx->other, v.id, v.index, &value); break;
    case VM_TARGET_GLOBAL: VariableSetGlobal(v.id, v.index, &value); break;
    case VM_TARGET_GLOBAL_OR_SELF:
    case VM_TARGET_LOCAL_OR_SELF:
      if (GlobalSlotFlag(v.id) == 1)
        VariableSetGlobal(v.id, v.index, &value);
      else
        ok = VM_VariableSet(ctx->self, v.id, v.index, &value);
      break;
    case VM_TARGET_LOCAL:
      if (RValue* s = LocalSlot(ctx, v.id)) ValueAssign(s, &value, v.index);
      break;
    case VM_TARGET_SCOPED: VariableSetScoped(v.id, v.index, &value); break;
    case VM_TARGET_NESTED_LOCAL:
      if (!ctx->locals) break;
      if (RValue* s = NestedLocal(ctx, v.id, false))
        ValueAssign(s, &value, v.index);
      else
        ok = false;
      break;
    case VM_TARGET_ARGUMENT:
      if (((v.id >> 8) & 0xFF) > 0 && !ArgumentScope(ctx, v.id)) {
        // Fewer enclosing scopes than the depth asks for: nothing to store into.
        VMError(ctx, "Unable to find any instance for argument scope '%d / %d'", v.id & 0xFF,
                (v.id >> 8) & 0xFF);
      } else if (RValue* a = Argument(ctx, v.id)) {
        ValueRelease(a);
        ValueCopy(a, &value);
      } else {
        ok = false;
      }
      break;
    case VM_TARGET_MEMBER:
    case VM_TARGET_KEYED:
      if (s_objectOps) ok = s_objectOps->put(ctx, v.target, v.id, v.index, &object, &key, &value, nullptr);
      if (VM_ThrowPending) {
        ctx->stop = true;
        ValueRelease(&value);
        return sp;
      }
      break;
    default:
      if (v.target >= 0) {
        ok = VariableSetOnTarget(v.target, v.id, v.index, &value);
      } else {
        // -3 (all), -4 (no instance) and anything below -13 name no variable to store into.
        VMError(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", v.target,
                varName());
      }
      break;
  }
  if (!ok || g_ArrayError.failed) {
    if (g_ArrayError.failed)
      VMError(ctx, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
              g_ArrayError.first, g_ArrayError.second, g_ArrayError.rowCount, g_ArrayError.rowLength,
              v.target, varName(), v.id, v.index);
    else
      VMError(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", varName());
  }
  ValueRelease(&value);
  return sp;
}

uint8_t* DoPopVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  VarOperand v;
  sp = DecodeVariable(word, sp, operand, &v);
  RValue value = VMLoadValue(sp);
  if (RValue* s = LocalSlot(ctx, v.id)) ValueAssign(s, &value, v.index);
  ValueRelease(&value);
  return sp + 16;
}

// --------------------------------------------------------------------------------------------------
// popz and break

static uint8_t* DoBreak(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  uint32_t code = VMWordImmediate(word);
  if (code == 0xFFFF) {
    int32_t index = VMLoad<int32_t>(sp);
    if (index < 0)
      VMError(ctx, "Array index must be positive");
    else if (index >= 32000)
      VMError(ctx, "Array index must be < %d", 32000);
  }
  return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  // Sub-code 0 is a breakpoint the debugger planted over an instruction (a break 0 that none planted
  // is nothing).
  if (VMWordOpcode(word) == VM_OP_BREAK && VMWordImmediate(word) == 0)
    return VM_BreakpointTrap(sp, operand, ctx);
  if (VMWordOpcode(word) == VM_OP_BREAK) return DoBreak(word, sp, ctx);
  switch (VMWordType1(word)) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64: return sp + 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_BOOL: return sp + 4;
    case VM_TYPE_STRING: VMReleaseItem(VM_ITEM_STRING, sp); return sp + 8;
    case VM_TYPE_VARIABLE: {
      // An unset value is a ReferenceError a try block can catch (a fatal report without the object
      // runtime, which has no exceptions).
      RValue v = VMLoadValue(sp);
      bool unset = v.kind == VALUE_UNSET, throws = unset && ObjectRuntimeOn() && s_objectOps;
      if (unset && !throws) VMError(ctx, "DoPopNull : Could not find variable");
      VMReleaseItem(VM_ITEM_VALUE, sp);
      if (throws) {
        s_objectOps->throwReference("DoPopNull : Could not find variable");
        if (VM_ThrowPending) ctx->stop = true;
      }
      return sp + 16;
    }
    default: return sp;
  }
}
