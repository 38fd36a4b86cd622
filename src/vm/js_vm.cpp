// The object runtime and the interpreter: exceptions reach the try blocks of running byte code, and
// the try-block built-ins keep their records on the interpreter's frames.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/code.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "assets/resource_sprites.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"
#include "vm/vm_internal.h"
#include "vm/vm_layout.h"

static void SetPending(bool pending) { VM_ThrowPending = pending ? 1 : 0; }

static void TryHook(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 2) return;
  int32_t catchAt = ArgInt32(args, 0), finallyAt = ArgInt32(args, 1);
  VM_PushTryRecord(catchAt, finallyAt);
}
static void TryUnhook(RValue*, CInstance*, CInstance*, int32_t, RValue*) { VM_PopTryRecord(); }

// A script function runs its code object in a nested run: the arguments padded with undefined up
// to its "length". The run's self is the this object when that is an instance, else the running
// code's self (byte code reads instance variables of self, which a plain object does not have).
static void RunScriptFunction(CScriptRef* f, ZVObjectBase* self, CInstance* other, bool ownOther,
                              RValue* result, int32_t argc, RValue* args) {
  CCode* code = static_cast<CCode*>(f->code);
  if (!code) return;
  RValue len;
  JS_GetProperty(f, &len, "length");
  double declared = ValueKind(&len) == VALUE_REAL ? len.real : 0;
  std::vector<RValue> padded(args, args + argc);
  while ((double)padded.size() < declared && padded.size() < 65536) {
    RValue u;
    ValueSetUndefined(&u);
    padded.push_back(u);
  }
  CInstance* inst = self && self->objectKind == OBJECT_KIND_INSTANCE ? reinterpret_cast<CInstance*>(self)
                    : VM_CurrentContext                              ? VM_CurrentContext->self
                                                                     : nullptr;
  // Code that asks for it (call flag 1) finds the arguments object in slot 0 of its locals; the locals
  // object is then made here and given back after the run.
  // A function made inside other code reads that code's locals as its outer scope (the nested-local and
  // enclosing-argument forms follow the scope links).
  ZVObjectBase* outer =
      ValueKind(f->BoundValue()) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(f->BoundValue()->obj) : nullptr;
  ZVObjectBase* locals = nullptr;
  if (((code->flags & VM_CALL_FLAG_ARGUMENTS) || outer) && !(code->flags & VM_CALL_FLAG_NO_LOCALS)) {
    locals = VM_CreateLocals(VM_LocalsSize());
    locals->SetScope(outer);
  }
  if (locals && (code->flags & VM_CALL_FLAG_ARGUMENTS)) {
    if (locals->capacity > 0) {
      RValue arguments;
      ValueSetUndefined(&arguments);
      JS_CreateArgumentsObject(&arguments, f, argc, args, false);
      ContextStackPush(locals);
      ValueRelease(&locals->Slots()[0]);
      locals->Slots()[0] = arguments;
      locals->Slots()[0].flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE;
      ContextStackPop();
    }
  }
  // Called by byte code, the function runs as a frame of its caller would: the caller's other stays.
  VMExec(code, inst, ownOther ? other : inst, result, locals, (int32_t)padded.size(), padded.data());
  if (locals) VM_FreeLocals(locals);
}

static void ConstructMarker(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// "@@script_ref@@" (script index + 100000): a function object for a script, with its own prototype
// object of class "FunctionPrototype".
static void ScriptRef(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return;
  int32_t index = ArgInt32(args, 0) - 100000;
  if (!VM_ScriptExists(index)) return;
  CCode* code = VM_ScriptCode(index);
  CScriptRef* f = JS_NewNativeFunction(nullptr, code ? code->argumentCount : 0, false);
  f->native = nullptr;
  f->code = code;
  // The script it was made from names it (Function.prototype.toString); a test's own script lookup
  // has no runner scripts.
  if (VM_RunnerScripts) f->script = Script_Data(index);
  // The running code's locals become the function's outer scope and outlive the run.
  if (VM_CurrentContext && VM_CurrentContext->locals) {
    ZVObjectBase* outer = VM_CurrentContext->locals;
    VM_CaptureLocals(outer);
    ValueMakeObject(f->BoundValue(), outer);
  }
  f->constructHook = reinterpret_cast<void*>(&ConstructMarker);
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  proto->className = "FunctionPrototype";
  proto->getOwnProperty = nullptr;  // borrows the Object prototype's
  proto->AddObject("constructor", f, 6);
  // Its "prototype" is the one home of what `new` and instanceof use: a script may replace it.
  f->AddObject("prototype", proto, 6);
  ValueRelease(r);
  ValueMakeObject(r, f);
}

static void This(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  ValueMakeObject(r, self);
}
static void Other(RValue* r, CInstance*, CInstance* other, int32_t, RValue*) {
  ValueRelease(r);
  ValueMakeObject(r, other);
}

// set kinds 7 to 15 on the object runtime's rules. Both operands are read as values and released; the
// 4-byte answer always takes their place (0 when a conversion threw: the loop then unwinds to the
// try block, or the fatal report has already been made).
static uint8_t* ObjectCompare(uint32_t word, uint8_t* sp, void* context) {
  VMExecContext* ctx = static_cast<VMExecContext*>(context);
  int32_t kind = VMWordMode(word);
  int32_t rb = VMCompareBytes(VMWordType1(word)), lb = VMCompareBytes(VMWordType2(word));
  RValue right, left;
  VMStackItemToValue(&right, VMWordType1(word), sp);
  VMStackItemToValue(&left, VMWordType2(word), sp + rb);
  uint8_t* above = sp + rb + lb;
  bool unsetLeft = ValueKind(&left) == VALUE_UNSET, unsetRight = ValueKind(&right) == VALUE_UNSET;
  int32_t result = 0;
  if (kind >= 7 && kind <= 10) {
    if (unsetLeft || unsetRight) {
      JS_ThrowReferenceError("could not find lhs variable on assignment");
    } else {
      RValue r;
      ValueSetUndefined(&r);
      bool leftFirst = kind == 7 || kind == 10;
      int32_t code = leftFirst ? JS_RelationalCompare(&r, &left, &right, true)
                               : JS_RelationalCompare(&r, &right, &left, false);
      if (code == JS_OK) {
        bool number = ValueKind(&r) == VALUE_REAL;
        if (kind <= 8)
          result = number && r.real != 0;
        else
          result = number && r.real != 1.0;
      }
    }
  } else if (kind == 11) {
    if (unsetLeft) {
      JS_ThrowReferenceError("could not find variable before 'in'");
    } else if (unsetRight) {
      JS_ThrowReferenceError("could not find variable after 'in'");
    } else if (ValueKind(&right) != VALUE_OBJECT || !right.obj) {
      JS_ThrowTypeError("right-hand side of in operator must be an object");
    } else {
      RValue name;
      int32_t converted = JS_ToString(&name, &left);
      if (converted == JS_FAILED)
        JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
      if (converted == JS_OK && ValueGetString(&name)) {
        RValue found;
        JS_GetProperty(static_cast<ZVObjectBase*>(right.obj), &found, ValueGetString(&name));
        result = ValueKind(&found) != VALUE_UNSET;
      }
      ValueRelease(&name);
    }
  } else if (kind == 12 || kind == 13) {
    if (unsetLeft) {
      JS_ThrowReferenceError("could not find variable before comparison");
    } else if (unsetRight) {
      JS_ThrowReferenceError("could not find variable after comparison");
    } else {
      RValue r;
      ValueSetUndefined(&r);
      if (JS_AbstractEquals(&r, &left, &right) == JS_OK) result = (r.real != 0.0) == (kind == 12);
    }
  } else if (kind == 14 || kind == 15) {
    if (unsetLeft) {
      JS_ThrowReferenceError("could not find variable before '==='/'!=='");
    } else if (unsetRight) {
      JS_ThrowReferenceError("could not find variable after '==='/'!=='");
    } else {
      result = JS_StrictEquals(&left, &right) == (kind == 14);
    }
  }
  ValueRelease(&right);
  ValueRelease(&left);
  VMStore<int32_t>(above - 4, result ? 1 : 0);
  if (VM_ThrowPending) ctx->stop = true;
  return above - 4;
}

// The operators on the object runtime's rules (add modes 1 and 2; sub, mul, div and mod mode 1; neg
// and not modes 1 and 2; the bitwise members and shifts in any mode but 0; conv with mode bit 0 or
// 1). Operands are popped as values whatever their stack types and the answer is a 16-byte value (a
// 4-byte bool for the truth conversion and the logical not). A throw leaves a placeholder of the same
// size (undefined, or 0), so the stack holds what the preparation pictured when the loop unwinds it.
namespace {

struct ArithMessages {
  const char* before;
  const char* after;
  const char* leftNumber;
  const char* rightNumber;
};
const ArithMessages kAddNumeric = {"could not find variable before '+'", "could not find variable after '+'",
                                   "Could not convert left-hand-side of add operator to a number # 2",
                                   "Could not convert right-hand-side of add operator to a number # 2"};
const ArithMessages kSubNumeric = {"could not find variable before '-'", "could not find variable after '-'",
                                   "Could not convert left-hand-side of subtraction operator to a number",
                                   "Could not convert right-hand-side of subtraction operator to a number"};
const ArithMessages kMulNumeric = {"could not find lhs variable on multiply",
                                   "could not find lhs variable on multiply",
                                   "Could not convert left-hand-side of '*' operator to a number",
                                   "Could not convert right-hand-side of '*' operator to a number"};
const ArithMessages kDivNumeric = {"could not find lhs variable on div", "could not find lhs variable on div",
                                   "Could not convert left-hand-side of '/' operator to a number",
                                   "Could not convert right-hand-side of '/' operator to a number"};
const ArithMessages kModNumeric = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                                   "Could not convert left-hand-side of '%' operator to a number",
                                   "Could not convert right-hand-side of '%' operator to a number"};

RValue UnsetValue() {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNSET;
  return v;
}

// JS_ToNumber with the thrower's message on "cannot convert"; false when the caller must stop. A kind
// it does not convert leaves *n at 0.
bool ToNumberOrThrow(double* n, const RValue* value, const char* message) {
  RValue out = UnsetValue();
  out.real = 0;
  int32_t code = JS_ToNumber(&out, value);
  if (code == JS_FAILED) JS_ThrowTypeError(message);
  if (code != JS_OK) {
    ValueRelease(&out);
    return false;
  }
  *n = ValueKind(&out) == VALUE_UNSET ? 0.0 : out.real;
  ValueRelease(&out);
  return true;
}

// The same through JS_ToInt32 or JS_ToUint32: the 32 bits of the answer.
bool ToBitsOrThrow(uint32_t* bits, const RValue* value, bool isUnsigned, const char* message) {
  RValue out = UnsetValue();
  out.real = 0;
  int32_t code = isUnsigned ? JS_ToUint32(&out, value) : JS_ToInt32(&out, value);
  if (code == JS_FAILED) JS_ThrowTypeError(message);
  if (code != JS_OK) return false;
  double d = ValueKind(&out) == VALUE_UNSET ? 0.0 : out.real;
  *bits = isUnsigned ? uint32_t(d) : uint32_t(int32_t(d));
  return true;
}

// The remainder of the object runtime: NaN for a NaN, an infinite dividend or a zero divisor; the
// dividend itself for an infinite divisor or a zero dividend.
double Remainder(double l, double r) {
  if (std::isnan(l) || std::isnan(r) || std::isinf(l) || r == 0) return JS_NaN();
  if (std::isinf(r) || l == 0) return l;
  return std::fmod(l, r);
}

// Ends an operator: the answer (or, after a throw, a placeholder of its size) below `above`.
uint8_t* PushAnswer(VMExecContext* ctx, uint8_t* above, bool pushed, const RValue& answer) {
  RValue v = answer;
  if (!pushed) ValueSetUndefined(&v);
  v.flags = 0;
  VMStoreValue(above - 16, v);
  if (!pushed && VM_ThrowPending) ctx->stop = true;
  return above - 16;
}
uint8_t* PushTruth(VMExecContext* ctx, uint8_t* above, bool pushed, bool truth) {
  VMStore<int32_t>(above - 4, pushed && truth ? 1 : 0);
  if (!pushed && VM_ThrowPending) ctx->stop = true;
  return above - 4;
}

}  // namespace

// conv with mode bit 0: a 4-byte truth; with bit 1 (bit 0 clear): a number value.
static uint8_t* ObjectConv(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  RValue value = UnsetValue();
  uint8_t* above = const_cast<uint8_t*>(VMStackItemToValue(&value, VMWordType1(word), sp));
  const bool truth = (VMWordMode(word) & 1) != 0;
  bool pushed = false, t = false;
  RValue number = UnsetValue();
  double n = 0;
  if (ValueKind(&value) == VALUE_UNSET) {
    JS_ThrowReferenceError("could not find lhs variable on conv");
  } else if (truth) {
    t = JS_ToBoolean(&value);
    pushed = true;
  } else if (ToNumberOrThrow(&n, &value, "DoConv - could not convert expr to a number")) {
    ValueMakeReal(&number, n);
    pushed = true;
  }
  ValueRelease(&value);
  return truth ? PushTruth(ctx, above, pushed, t) : PushAnswer(ctx, above, pushed, number);
}

// neg (mode 1 the negation, mode 2 the number) and not (mode 1 the logical not, a 4-byte truth; mode
// 2 the complement of the 32-bit integer).
static uint8_t* ObjectUnary(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  RValue value = UnsetValue();
  uint8_t* above = const_cast<uint8_t*>(VMStackItemToValue(&value, VMWordType1(word), sp));
  const bool neg = VMWordSlot(word) == VM_SLOT_NEG;
  const int32_t mode = VMWordMode(word);
  const bool unset = ValueKind(&value) == VALUE_UNSET;
  RValue answer = UnsetValue();
  bool pushed = false;
  if (!neg && mode == 1) {
    bool truth = false;
    if (unset) {
      JS_ThrowReferenceError("could not find lhs variable in logical not");
    } else {
      truth = !JS_ToBoolean(&value);
      pushed = true;
    }
    ValueRelease(&value);
    return PushTruth(ctx, above, pushed, truth);
  }
  if (neg) {
    double n = 0;
    if (unset) {
      JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in unary-"
                                       : "could not find lhs variable in unary - #2");
    } else if (ToNumberOrThrow(&n, &value, "Unary - could not convert expr to a number")) {
      ValueMakeReal(&answer, mode == 1 && !std::isnan(n) ? -n : n);
      pushed = true;
    }
  } else {
    uint32_t bits = 0;
    if (unset) {
      JS_ThrowReferenceError("could not find lhs variable in binary not");
    } else if (ToBitsOrThrow(&bits, &value, false, "Unary ~ could not convert expr to a number")) {
      ValueMakeReal(&answer, double(int32_t(~bits)));
      pushed = true;
    }
  }
  ValueRelease(&value);
  return PushAnswer(ctx, above, pushed, answer);
}

// and, or, xor, shl and shr on 32-bit integers.
static uint8_t* ObjectBitwise(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  RValue right = UnsetValue(), left = UnsetValue();
  const uint8_t* next = VMStackItemToValue(&right, VMWordType1(word), sp);
  uint8_t* above = const_cast<uint8_t*>(VMStackItemToValue(&left, VMWordType2(word), next));
  const int32_t slot = VMWordSlot(word);
  const bool unsignedShift = slot == VM_SLOT_SHR && (word & 0x8000u) != 0;
  struct Texts {
    const char *before, *after, *left, *right;
  } m;
  switch (slot) {
    case VM_SLOT_AND:
      m = {"could not find variable before '&'", "could not find variable after '&'",
           "DoAdd - could not convert lhs expr to a number",
           "DoAdd - could not convert rhs expr to a number"};
      break;
    case VM_SLOT_OR:
      m = {"could not find variable before '|'", "could not find variable after '|'",
           "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
      break;
    case VM_SLOT_XOR:
      m = {"could not find variable before '^'", "could not find variable after '^'",
           "DoXor - could not convert lhs expr to a number",
           "DoXor - could not convert rhs expr to a number"};
      break;
    case VM_SLOT_SHL:
      m = {"could not find variable before '<<'", "could not find variable after '<<'",
           "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
      break;
    default:
      m = {"could not find variable before '>>'", "could not find variable after '>>'",
           unsignedShift ? "DoOr - could not convert lhs expr to a number #1"
                         : "DoOr - could not convert lhs expr to a number #2",
           unsignedShift ? "DoOr - could not convert rhs expr to a number #1"
                         : "DoOr - could not convert rhs expr to a number #2"};
      break;
  }
  RValue answer = UnsetValue();
  bool pushed = false;
  uint32_t l = 0, r = 0;
  if (ValueKind(&left) == VALUE_UNSET) {
    JS_ThrowReferenceError(m.before);
  } else if (ValueKind(&right) == VALUE_UNSET) {
    JS_ThrowReferenceError(m.after);
  } else if (ToBitsOrThrow(&l, &left, unsignedShift, m.left) &&
             ToBitsOrThrow(&r, &right, slot == VM_SLOT_SHR, m.right)) {
    double d = 0;
    switch (slot) {
      case VM_SLOT_AND: d = int32_t(l & r); break;
      case VM_SLOT_OR: d = int32_t(l | r); break;
      case VM_SLOT_XOR: d = int32_t(l ^ r); break;
      case VM_SLOT_SHL: d = int32_t(l << (r & 31)); break;
      default: d = unsignedShift ? double(l >> (r & 31)) : double(int32_t(l) >> (r & 31)); break;
    }
    ValueMakeReal(&answer, d);
    pushed = true;
  }
  ValueRelease(&right);
  ValueRelease(&left);
  return PushAnswer(ctx, above, pushed, answer);
}

static uint8_t* ObjectArith(uint32_t word, uint8_t* sp, void* context) {
  VMExecContext* ctx = static_cast<VMExecContext*>(context);
  const int32_t slot = VMWordSlot(word);
  if (slot == VM_SLOT_CONV) return ObjectConv(word, sp, ctx);
  if (slot == VM_SLOT_NEG || slot == VM_SLOT_NOT) return ObjectUnary(word, sp, ctx);
  if (slot >= VM_SLOT_AND && slot <= VM_SLOT_SHR) return ObjectBitwise(word, sp, ctx);
  const bool add = slot == VM_SLOT_ADD;
  const bool concatenating = add && VMWordMode(word) == 1;
  RValue right = UnsetValue(), left = UnsetValue();
  const uint8_t* next = VMStackItemToValue(&right, VMWordType1(word), sp);
  uint8_t* above = const_cast<uint8_t*>(VMStackItemToValue(&left, VMWordType2(word), next));
  RValue pl = UnsetValue(), pr = UnsetValue(), sl = UnsetValue(), sr = UnsetValue();
  RValue result = UnsetValue();
  bool pushed = false;
  const ArithMessages& m = add                   ? kAddNumeric
                           : slot == VM_SLOT_SUB ? kSubNumeric
                           : slot == VM_SLOT_MUL ? kMulNumeric
                           : slot == VM_SLOT_DIV ? kDivNumeric
                                                 : kModNumeric;
  if (ValueKind(&left) == VALUE_UNSET) {
    JS_ThrowReferenceError(concatenating ? "could not find variable before '+' operator" : m.before);
  } else if (ValueKind(&right) == VALUE_UNSET) {
    JS_ThrowReferenceError(concatenating ? "could not find variable after '+' operator" : m.after);
  } else if (concatenating) {
    int32_t code = F_JS_ToPrimitive(&pl, &left, 0);
    if (code == JS_FAILED)
      JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
    if (code == JS_OK) {
      code = F_JS_ToPrimitive(&pr, &right, 0);
      if (code == JS_FAILED)
        JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
    }
    if (code == JS_OK) {
      if (ValueKind(&pl) == VALUE_STRING || ValueKind(&pr) == VALUE_STRING) {
        JS_ToString(&sl, &pl);
        JS_ToString(&sr, &pr);
        std::string text;
        if (ValueKind(&sl) == VALUE_STRING && ValueGetString(&sl)) text = ValueGetString(&sl);
        if (ValueKind(&sr) == VALUE_STRING && ValueGetString(&sr)) text += ValueGetString(&sr);
        ValueMakeString(&result, text.c_str());
        pushed = true;
      } else {
        double nl = 0, nr = 0;
        if (ToNumberOrThrow(&nl, &pl, "Could not convert left-hand-side of add operator to a number") &&
            ToNumberOrThrow(&nr, &pr, "Could not convert right-hand-side of add operator to a number")) {
          ValueMakeReal(&result, nl + nr);
          pushed = true;
        }
      }
    }
  } else {
    double nl = 0, nr = 0;
    if (ToNumberOrThrow(&nl, &left, m.leftNumber) && ToNumberOrThrow(&nr, &right, m.rightNumber)) {
      double d = slot == VM_SLOT_ADD   ? nl + nr
                 : slot == VM_SLOT_SUB ? nl - nr
                 : slot == VM_SLOT_MUL ? nl * nr
                 : slot == VM_SLOT_DIV ? nl / nr
                                       : Remainder(nl, nr);
      ValueMakeReal(&result, d);
      pushed = true;
    }
  }
  for (RValue* v : {&right, &left, &pl, &pr, &sl, &sr}) ValueRelease(v);
  return PushAnswer(ctx, above, pushed, result);
}

// ---------------------------------------------------------------------------------------------------
// Members of object values, the delete form and calls of function values.

namespace {

// The property with a key (a variable name's slot) that an object holds itself, or null; never made.
RValue* OwnSlot(ZVObjectBase* o, int32_t key) { return o && key >= 0 ? o->FindSlot(key) : nullptr; }

bool IsSet(const RValue* v) { return v && ValueKind(v) != VALUE_UNSET; }

// "Variable %s.%s(%d, %d) cannot be resolved." and its keyed form.
std::string Unresolved(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, bool keyed) {
  char text[2048];
  snprintf(
      text, sizeof text,
      keyed ? "Variable %s[%s](%d, %d) cannot be resolved." : "Variable %s.%s(%d, %d) cannot be resolved.",
      TargetObjectName(target), VM_VariableName(ctx->name ? ctx->name : "", target, id), id, index);
  return text;
}

// A pointer value names no object of this runtime (objects are object values): only the null pointer
// is taken, as the null object; any other pointer is a runner value like an array, never read as an
// object, since what it points at is unknown.
bool NullPointer(const RValue* v) { return ValueKind(v) == VALUE_PTR && !v->ptr; }

// The object a member access works on: an object value's object (null for a null pointer), else the
// object a primitive converts to. False when the access must end (a throw, or nothing to read
// through with bad references ignored: *object null then).
bool ResolveObject(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, const RValue* value,
                   ZVObjectBase** object) {
  *object = nullptr;
  uint32_t kind = ValueKind(value);
  if (kind == VALUE_OBJECT || NullPointer(value)) {
    *object = kind == VALUE_OBJECT ? static_cast<ZVObjectBase*>(value->obj) : nullptr;
    return true;
  }
  if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
    if (target == VM_TARGET_MEMBER && VM_IgnoreBadRefs()) return false;
    std::string text = Unresolved(ctx, target, id, index, false);
    if (kind == VALUE_UNDEFINED)
      JS_ThrowTypeError(text.c_str());
    else
      JS_ThrowReferenceError(text.c_str());
    return false;
  }
  RValue converted;
  ValueSetUndefined(&converted);
  if (F_JS_ToObject(&converted, value) != JS_OK || ValueKind(&converted) != VALUE_OBJECT) {
    JS_ThrowTypeError("unable to convert to object");
    return false;
  }
  *object = static_cast<ZVObjectBase*>(converted.obj);
  return true;
}

// A key without a string form, read or stored by key.
const char* const kKeyWithoutText = "could not convert array-style access key to a string";

// The text of a key value (false when it threw or cannot be converted: a TypeError with `message`).
bool KeyName(const RValue* key, std::string* name, const char* message) {
  RValue text;
  ValueSetUndefined(&text);
  int32_t code = JS_ToString(&text, key);
  if (code == JS_FAILED) JS_ThrowTypeError(message);
  if (code != JS_OK) {
    ValueRelease(&text);
    return false;
  }
  const char* t = ValueKind(&text) == VALUE_STRING ? ValueGetString(&text) : nullptr;
  *name = t ? t : "";
  ValueRelease(&text);
  return true;
}

// A member of an instance value named like a built-in variable (x, depth, sprite_index, ...) reads or
// writes that variable of the instance, as a name of the instance itself would.
bool InstanceBuiltin(ZVObjectBase* o, VMExecContext* ctx, int32_t target, int32_t id, int32_t index,
                     RValue* out, const RValue* value) {
  if (!o || o->objectKind != OBJECT_KIND_INSTANCE) return false;
  int32_t builtin = BuiltinVariableFind(VM_VariableName(ctx->name ? ctx->name : "", target, id));
  if (builtin < 0) return false;
  CInstance* inst = static_cast<CInstance*>(o);
  if (out) {
    if (!VM_VariableGet(inst, builtin, index, out)) ValueSetUndefined(out);
  } else {
    VM_VariableSet(inst, builtin, index, value);
  }
  return true;
}

bool NumericKey(const RValue* key) {
  switch (ValueKind(key)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_UNDEFINED: return true;
    default: return false;
  }
}

// A packed element index from a key's number (truncated; NaN and the out-of-range ones negative).
int32_t ElementIndex(const RValue* key) {
  double d = ValueKind(key) == VALUE_INT32   ? key->v32
             : ValueKind(key) == VALUE_INT64 ? double(key->v64)
                                             : key->real;
  return d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : -1;
}

void MemberGet(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, RValue* objectValue,
               RValue* key, RValue* out) {
  struct Release {
    RValue *a, *b;
    ~Release() {
      ValueRelease(a);
      ValueRelease(b);
    }
  } release{objectValue, key};
  if (target == VM_TARGET_KEYED && ValueKind(objectValue) == VALUE_ARRAY) {
    // A runner array: the element at the key's number.
    ValueIndexGet(out, objectValue, ElementIndex(key));
    return;
  }
  ZVObjectBase* o = nullptr;
  if (target == VM_TARGET_KEYED &&
      (ValueKind(objectValue) == VALUE_UNDEFINED || ValueKind(objectValue) == VALUE_UNSET)) {
    std::string text = Unresolved(ctx, target, id, index, false);
    if (ValueKind(objectValue) == VALUE_UNDEFINED)
      JS_ThrowTypeError(text.c_str());
    else
      JS_ThrowReferenceError(text.c_str());
    if (ValueKind(objectValue) == VALUE_UNSET) ValueSetUndefined(out);
    return;
  }
  if (!ResolveObject(ctx, target, id, index, objectValue, &o)) {
    if (!VM_ThrowPending && !JS_ExceptionPending()) ValueSetUndefined(out);
    return;
  }
  if (!o) {
    ValueSetUndefined(out);
    return;
  }
  if (target == VM_TARGET_KEYED) {
    RValue ov;
    ValueMakeObject(&ov, o);
    if (JS_IsArray(o) && NumericKey(key)) {
      JS_GetElementOrProperty(&ov, key, out);
      if (JS_IsAccessorPair(out)) {
        // An element defined as an accessor answers its getter, as the same element read by name does.
        RValue pair = *out;
        ValueSetUndefined(out);
        JS_CallGetter(o, out, &pair);
        ValueRelease(&pair);
      }
    } else {
      // Arrays take named keys ("length", "push", digit texts) as properties too.
      std::string name;
      if (!KeyName(key, &name, kKeyWithoutText)) return;
      JS_GetPropertyValue(o, out, name.c_str());
    }
    if (ValueKind(out) == VALUE_UNSET) ValueSetUndefined(out);
    return;
  }
  // By the name's slot along the prototype chain; an accessor pair answers its getter's value.
  const int32_t key32 = id - 100000;
  if (InstanceBuiltin(o, ctx, target, id, index, out, nullptr)) return;
  int32_t guard = 0;
  for (ZVObjectBase* p = o; p && guard < 100000; p = p->Prototype(), guard++) {
    RValue* slot = OwnSlot(p, key32);
    if (!IsSet(slot)) continue;
    if (JS_IsAccessorPair(slot)) {
      RValue pair = *slot;
      ValueSetUndefined(out);
      JS_CallGetter(o, out, &pair);
    } else {
      ValueIndexGet(out, slot, index);
    }
    break;
  }
  if (ValueKind(out) == VALUE_UNSET) ValueSetUndefined(out);
}

bool MemberPut(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, RValue* objectValue,
               RValue* key, const RValue* value, RValue* deleted) {
  struct Release {
    RValue *a, *b;
    ~Release() {
      ValueRelease(a);
      ValueRelease(b);
    }
  } release{objectValue, key};
  const uint32_t kind = ValueKind(objectValue);
  if (target == VM_TARGET_KEYED && kind == VALUE_ARRAY) {
    // A runner array written through a key: in place when the stack's copy and one holder are all
    // there is; a shared array is never changed behind its other holders.
    RefArray* a = objectValue->arr;
    if (!deleted && a && a->refcount <= 2) ArraySetValue(objectValue, value, ElementIndex(key));
    return true;
  }
  // By key only an object; by name the null pointer too, which stores nothing.
  const bool object = kind == VALUE_OBJECT || (NullPointer(objectValue) && target != VM_TARGET_KEYED);
  ZVObjectBase* o = object ? static_cast<ZVObjectBase*>(objectValue->obj) : nullptr;
  // A member delete that finds nothing to delete from (a null object, or another kind with bad
  // references ignored) answers the number 0, not a bool.
  if (!object) {
    if (!VM_IgnoreBadRefs())
      JS_ThrowTypeError(Unresolved(ctx, target, id, index, target == VM_TARGET_KEYED).c_str());
    if (deleted && VM_ThrowPending)
      ValueSetUndefined(deleted);
    else if (deleted && target == VM_TARGET_MEMBER)
      ValueMakeReal(deleted, 0.0);
    return true;
  }
  if (!o) {
    if (deleted) ValueMakeReal(deleted, 0.0);
    return true;
  }
  if (target == VM_TARGET_KEYED) {
    std::string name;
    if (!KeyName(key, &name, kKeyWithoutText)) {
      if (deleted) ValueSetUndefined(deleted);
      return true;
    }
    if (deleted) {
      JS_DeleteProperty(o, deleted, name.c_str(), false);
      return true;
    }
    JS_PutProperty(o, value, name.c_str(), false);
    return true;
  }
  const int32_t key32 = id - 100000;
  const char* name = VM_VariableName(ctx->name ? ctx->name : "", target, id);
  if (!deleted && InstanceBuiltin(o, ctx, target, id, index, nullptr, value)) return true;
  if (deleted) {
    JS_DeleteProperty(o, deleted, name, false);
    return true;
  }
  // The own slot, else an accessor pair the nearest prototype that has the name holds.
  RValue* slot = OwnSlot(o, key32);
  if (!IsSet(slot)) {
    int32_t guard = 0;
    for (ZVObjectBase* p = o->Prototype(); p && guard < 100000; p = p->Prototype(), guard++) {
      RValue* inherited = OwnSlot(p, key32);
      if (!IsSet(inherited)) continue;
      if (JS_IsAccessorPair(inherited)) slot = inherited;
      break;
    }
  }
  if (IsSet(slot) && JS_IsAccessorPair(slot)) {
    RValue pair = *slot;
    JS_CallSetter(o, value, &pair);
    return true;
  }
  if (!JS_CanPut(o, name)) return true;
  const bool fresh = !IsSet(slot) || slot == nullptr;
  if (fresh && !o->IsExtensible()) return true;
  if (!fresh && !(slot->flags & VALUE_FLAG_WRITABLE)) return true;
  ContextStackPush(o);
  RValue* s = SlotRef(o, key32);
  uint32_t flags = fresh ? 7u : s->flags;
  ValueAssign(s, value, index);
  s->flags = flags;
  ContextStackPop();
  return true;
}

// A function value called with this and its arguments (bound this and bound arguments through the
// function object); a script function runs in a nested run. The function, this and the arguments are
// released; the result takes the last cell.
uint8_t* CallValue(VMExecContext* ctx, uint8_t* sp, int32_t argc) {
  uint8_t* above = sp + 16 * (argc + 2);
  RValue fn = VMLoadValue(sp), thisValue = VMLoadValue(sp + 16);
  std::vector<RValue> args(static_cast<size_t>(argc));
  for (int32_t i = 0; i < argc; i++) args[size_t(i)] = VMLoadValue(sp + 32 + 16 * i);
  RValue result;
  ValueSetUndefined(&result);
  ZVObjectBase* f = ValueKind(&fn) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(fn.obj) : nullptr;
  RValue converted;
  ValueSetUndefined(&converted);
  if (!JS_IsCallableObject(f)) {
    if (ValueKind(&fn) == VALUE_UNSET)
      JS_ThrowReferenceError("Invalid callv target");
    else if (!VM_IgnoreBadRefs())
      JS_ThrowTypeError("Invalid callv target #2");
  } else if (!static_cast<CScriptRef*>(f)->native && !static_cast<CScriptRef*>(f)->code &&
             !static_cast<CScriptRef*>(f)->script && !JS_IsBoundFunction(f)) {
    JS_ThrowTypeError("Invalid callv target #1");
  } else {
    ZVObjectBase* self = nullptr;
    uint32_t tk = ValueKind(&thisValue);
    if (tk == VALUE_OBJECT || NullPointer(&thisValue)) {
      self = tk == VALUE_OBJECT ? static_cast<ZVObjectBase*>(thisValue.obj) : nullptr;
    } else if (ValueKind(static_cast<CScriptRef*>(f)->HeldValue()) != VALUE_OBJECT) {
      if (F_JS_ToObject(&converted, &thisValue) == JS_OK && ValueKind(&converted) == VALUE_OBJECT)
        self = static_cast<ZVObjectBase*>(converted.obj);
      else
        VMError(ctx, "could not convert rvalue of kind=%d to object", int(thisValue.kind));
    }
    if (!ctx->stop) JS_CallFunctionObjectFromCode(self, ctx->other, &result, f, argc, args.data());
    VM_CurrentContext = ctx;
  }
  ValueRelease(&fn);
  ValueRelease(&thisValue);
  ValueRelease(&converted);
  for (RValue& a : args) ValueRelease(&a);
  if (VM_ThrowPending) {
    ValueRelease(&result);
    ValueSetUndefined(&result);
    ctx->stop = true;
  }
  if ((result.kind & VALUE_KIND_MASK) == VALUE_ARRAY && result.arr && result.arr->owner == &result)
    result.arr->owner = nullptr;
  VMStoreValue(above - 16, result);
  return above - 16;
}

void ThrowReference(const char* message) { JS_ThrowReferenceError(message); }

const VMObjectOps kObjectOps = {MemberGet,      MemberPut,     CallValue,
                                ThrowReference, JS_CallGetter, JS_CallSetter};

}  // namespace

// script_execute of a function object: the call as it stands, self as the receiver.
static bool CallFunctionValue(CInstance* self, RValue* result, const RValue* function, int32_t argc,
                              RValue* args) {
  if (ValueKind(function) != VALUE_OBJECT || !JS_IsCallable(function)) return false;
  JS_Call(JS_Self(self), result, function, argc, args);
  return true;
}

// The interpreter's hooks into the object runtime: exceptions, try blocks, calls of script
// functions from native code, comparisons of objects.
static void InstallVMHooks() {
  static bool once = false;
  if (once) return;
  once = true;
  JS_SetVMHooks(VM_AnyTryRecord, SetPending);
  VM_SetExceptionDelivery(JS_TakeException);
  JS_SetScriptRunner(RunScriptFunction);
  VM_SetObjectCompare(ObjectCompare);
  VM_SetObjectArith(ObjectArith);
  VM_SetObjectOps(&kObjectOps);
  Resource_SetFunctionCaller(CallFunctionValue);
}

// The names byte code calls; the function table is emptied at every shut-down, so each pass adds them.
static void RegisterInterpreterBuiltins() {
  Function_Add("@@try_hook@@", TryHook, 2, true);
  Function_Add("@@try_unhook@@", TryUnhook, 0, true);
  Function_Add("@@script_ref@@", ScriptRef, 0, true);
  Function_Add("@@This@@", This, 0, true);
  Function_Add("@@Other@@", Other, 0, true);
  RegisterJsOperators();
}

void JS_InstallInterpreterHooks() {
  static bool once = false;
  if (once) return;
  once = true;
  InstallVMHooks();
  RegisterInterpreterBuiltins();
}

static void StartupGlobals() {
  InstallVMHooks();
  JS_ForInReleaseAll();  // loops a previous game left open
  CreateJsGlobals();
}

namespace {

bool ValueIsCallable(CInstanceBase* object) {
  return JS_IsCallableObject(static_cast<ZVObjectBase*>(object));
}
// The collector's first word, which nothing else uses, keeps the object's printing-pass stamp.
uint32_t* ValuePrintStamp(CInstanceBase* object) { return &static_cast<ZVObjectBase*>(object)->gcWord; }
bool ValueCallToString(CInstanceBase* object, RValue* out) {
  ZVObjectBase* o = static_cast<ZVObjectBase*>(object);
  RValue method;
  JS_GetProperty(o, &method, "toString");  // a view: nothing to release
  if (!JS_IsCallable(&method)) return false;
  JS_Call(o, out, &method, 0, nullptr);
  return true;
}
// An object argument of a built-in read as a number: made primitive, valueOf first, then read as a
// number. One without a primitive form, or whose conversion threw, reads as 0.
double ValueToNumber(CInstanceBase* object) {
  RValue in;
  in.v64 = 0;
  in.flags = 0;
  in.kind = VALUE_OBJECT;
  in.obj = object;
  RValue out;
  out.v64 = 0;
  out.flags = 0;
  out.kind = VALUE_UNSET;
  JS_ToNumber(&out, &in);
  double d = ValueKind(&out) == VALUE_REAL ? out.real : 0.0;
  ValueRelease(&out);
  return d;
}
const ValueObjectHooks kValueHooks = {ValueIsCallable, nullptr, ValuePrintStamp, ValueCallToString,
                                      ValueToNumber};

}  // namespace

const ValueObjectHooks* JS_ValueObjectHooks() { return &kValueHooks; }

void JS_InstallRunnerHooks() {
  // Built-ins read texts as numbers by this runtime's rule in every game.
  ArgReaders_SetTextToNumber(JS_StringToNumber);
  ObjectRuntimeHooks hooks;
  hooks.registerBuiltins = RegisterInterpreterBuiltins;
  hooks.createGlobals = StartupGlobals;
  hooks.afterChunks = [] { JS_CreateResourceObject(); };
  Runner_SetObjectRuntimeHooks(&hooks);
}
