// Calls of built-ins and scripts, and with-environments.
#include "core/arg_readers.h"
#include "core/call_frame.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/profile_section.h"
#include "core/ref_array.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/with_iterator.h"
#include "lib/extension_packages.h"
#include "vm/vm_internal.h"

static bool RunnerScriptExists(int32_t index) { return Script_Exists(index); }
static CCode* RunnerScriptCode(int32_t index) {
  CScript* s = Script_Data(index);
  return s ? s->code : nullptr;
}
static const char* RunnerScriptName(int32_t index) {
  CScript* s = Script_Data(index);
  return s ? s->name : nullptr;
}
static VMScriptLookup s_scripts = {RunnerScriptExists, RunnerScriptCode, RunnerScriptName};
bool VM_RunnerScripts = true;

void VM_SetScriptLookup(const VMScriptLookup* lookup) {
  s_scripts = lookup ? *lookup : VMScriptLookup{RunnerScriptExists, RunnerScriptCode, RunnerScriptName};
  VM_RunnerScripts = s_scripts.code == RunnerScriptCode;
}
bool VM_ScriptExists(int32_t index) { return s_scripts.exists && s_scripts.exists(index); }
CCode* VM_ScriptCode(int32_t index) { return s_scripts.code ? s_scripts.code(index) : nullptr; }
const char* VM_ScriptName(int32_t index) { return s_scripts.name ? s_scripts.name(index) : nullptr; }

// --------------------------------------------------------------------------------------------------
// Built-ins

// A built-in runs on the call's arguments where they lie (moved to an aligned block when they do not sit
// on a value boundary) and its result takes the place of the arguments. A call with fewer arguments
// than the built-in was registered with runs too (the built-in's own check speaks), on a copy that
// holds the registered count, those not given unset: one that indexes its arguments directly reads
// them, never the stack beyond the call's own.
static uint8_t* CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
  FunctionEntry* entry = nullptr;
  BuiltinFunction fn = nullptr;
  int32_t registered = -1;
  bool extension = index > VM_CALL_EXTENSION_BASE;  // a function of an extension package
  if (!extension) Function_GetEntry(index, &entry, &fn, &registered, nullptr);
  const int32_t slots = registered > argc ? registered : argc;
  RValue* args = reinterpret_cast<RValue*>(sp);
  alignas(16) RValue local[8];
  bool moved = ((reinterpret_cast<uintptr_t>(sp) & 7) != 0 && argc > 0) || slots > argc;
  if (moved) {
    args = slots <= 8 ? local : static_cast<RValue*>(KQ_ALLOC(sizeof(RValue) * size_t(slots)));
    if (argc > 0) std::memcpy(static_cast<void*>(args), sp, size_t(16) * size_t(argc));
    for (int32_t i = argc; i < slots; i++) VMMakeUnset(&args[i]);
  }
  RValue result;
  ValueMakeReal(&result, 0.0);
  {
    ScriptStackFrame frame(entry ? entry->name : extension ? "extension function" : "");
    frame.line = -1;
    FunctionEntry* savedEntry = FunctionEntryCurrent;
    int32_t savedCount = FunctionArgCountCurrent;
    FunctionEntryCurrent = entry;
    FunctionArgCountCurrent = argc;
    if (extension) {
      Extension_CallById(index, argc, argc ? args : nullptr, &result);
    } else if (fn) {
      ProfileScope section(PROFILE_BUILTIN, uint32_t(index));  // measured under its table index
      fn(&result, ctx->self, ctx->other, argc, slots ? args : nullptr);
    }
    FunctionEntryCurrent = savedEntry;
    FunctionArgCountCurrent = savedCount;
  }
  VM_CurrentContext = ctx;
  for (int32_t i = 0; i < argc; i++) ValueRelease(&args[i]);
  if (moved && args != local) KQ_FREE(args);
  uint8_t* cell = argc > 0 ? sp + 16 * (argc - 1) : sp - 16;
  if ((result.kind & VALUE_KIND_MASK) == VALUE_ARRAY && result.arr && result.arr->owner == &result)
    result.arr->owner = nullptr;
  VMStoreValue(cell, result);
  if (VM_ThrowPending) ctx->stop = true;  // the loop looks for a try block
  return cell;
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  return CallBuiltin(VMLoad<int32_t>(operand), int32_t(VMWordImmediate(word)), sp, ctx);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t index = VMLoad<int32_t>(operand) - VM_CALL_SCRIPT_BASE;
  return VMCallScript(index, int32_t(VMWordImmediate(word)), sp, ctx, nullptr);
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  int32_t argc = int32_t(VMWordImmediate(word));
  if (VMWordType1(word) == VM_TYPE_VARIABLE && VM_ObjectOps()) return VM_ObjectOps()->call(ctx, sp, argc);
  if (VMWordType1(word) != VM_TYPE_INT32) {
    // Function values belong to the object runtime; the preparation refuses them without it.
    VMErrorBefore(ctx, "DoCall :: Execution Engine type error");
    return sp;
  }
  int32_t index = VMLoad<int32_t>(operand);
  if (index >= 0 && index < VM_CALL_SCRIPT_BASE) return CallBuiltin(index, argc, sp, ctx);
  if (index == VM_CALL_SCRIPT_EXECUTE) {
    // script_execute: the first argument names the script, the rest are its arguments.
    // The script is read as a built-in reads a number, naming script_execute when it cannot be.
    static FunctionEntry s_scriptExecute = {"script_execute", nullptr, -1, 0};
    RValue first = VMLoadValue(sp);
    FunctionEntry* savedEntry = FunctionEntryCurrent;
    int32_t savedCount = FunctionArgCountCurrent;
    FunctionEntryCurrent = &s_scriptExecute;
    FunctionArgCountCurrent = argc;
    int32_t script = ArgInt32(&first, 0);
    FunctionEntryCurrent = savedEntry;
    FunctionArgCountCurrent = savedCount;
    VMReleaseItem(VM_ITEM_VALUE, sp);
    if (!VM_ScriptExists(script)) {
      VMErrorBefore(ctx, "call to non-existent script\n");
      return sp;
    }
    return VMCallScript(script, argc - 1, sp + 16, ctx, nullptr);
  }
  if (index >= VM_CALL_SCRIPT_BASE && index <= VM_CALL_EXTENSION_BASE) {
    if (!VM_ScriptExists(index - VM_CALL_SCRIPT_BASE)) {
      VMErrorBefore(ctx, "call to non-existent script\n");
      return sp;
    }
    return VMCallScript(index - VM_CALL_SCRIPT_BASE, argc, sp, ctx, nullptr);
  }
  if (index > VM_CALL_EXTENSION_BASE) return CallBuiltin(index, argc, sp, ctx);
  VMErrorBefore(ctx, "DoCall :: Execution Engine type error");
  return sp;
}

// --------------------------------------------------------------------------------------------------
// with

// A with over an object value: the body runs once with the instance the value holds as self. Any
// other value (a plain object included: built-ins and built-in variables read self as an instance)
// is refused and the block skipped.
static uint8_t* PushEnvObject(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  RValue v = VMLoadValue(sp);
  uint8_t* above = sp + 16;
  uint32_t kind = v.kind & VALUE_KIND_MASK;
  // A pointer value is no object: what it points at is unknown.
  ZVObjectBase* o = kind == VALUE_OBJECT ? static_cast<ZVObjectBase*>(v.obj) : nullptr;
  VMWithEnv env{nullptr, 0, ctx->other, ctx->self};
  sp = above - VM_ENV_SIZE;
  if (!o || o->objectKind != OBJECT_KIND_INSTANCE) {
    VMReleaseItem(VM_ITEM_VALUE, above - 16);
    VMStore(sp, env);
    VMError(ctx, "FOo");
    VM_Jump(ctx, word);
    return sp;
  }
  VMStore(sp, env);
  ctx->other = ctx->self;
  ctx->self = static_cast<CInstance*>(o);
  return sp;
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  if (word & 0x800000u) return PushEnvObject(word, sp, ctx);
  int32_t target = VMLoad<int32_t>(sp);
  sp += 4;
  VMWithEnv env{nullptr, 0, ctx->other, ctx->self};
  bool skip = false;
  switch (target) {
    case VM_TARGET_LOCAL:
      VMError(ctx, "Cannot use local in with statement");
      skip = true;
      break;
    case VM_TARGET_GLOBAL:
      VMError(ctx, "Cannot use global in with statement");
      skip = true;
      break;
    case VM_TARGET_SELF:
    case VM_TARGET_GLOBAL_OR_SELF: ctx->other = ctx->self; break;
    case VM_TARGET_OTHER:
      ctx->self = env.savedOther;
      ctx->other = env.savedSelf;
      break;
    default: {
      if (target < 0 && target != VM_TARGET_ALL) {
        skip = true;  // no instance (-4) and every other negative target
        break;
      }
      WithIterator it;
      CInstance* self = ctx->self;
      CInstance* other = ctx->other;
      int32_t count = WithIteratorBegin(&it, &self, &other, target);
      if (count <= 0) {
        KQ_FREE(it.list);
        skip = true;
        break;
      }
      ctx->self = self;
      ctx->other = env.savedSelf;
      if (count == 1) {
        KQ_FREE(it.list);
      } else {
        // Two instances run in their order; more run from the last gathered to the first.
        if (count == 2) {
          CInstance* first = it.list[1];
          it.list[1] = ctx->self;
          ctx->self = first;
        }
        env.list = it.list;
        env.cursor = count - 1;
      }
      break;
    }
  }
  sp -= VM_ENV_SIZE;
  VMStore(sp, env);
  if (skip) VM_Jump(ctx, word);
  return sp;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  VMWithEnv env = VMLoad<VMWithEnv>(sp);
  bool leave = VMWordTypes(word) == 0xF0;
  if (!leave && env.list && env.cursor > 0) {
    ctx->self = env.list[env.cursor];
    env.cursor--;
    VMStore(sp, env);
    VM_Jump(ctx, word);
    return sp;
  }
  if (env.list) KQ_FREE(env.list);
  ctx->self = env.savedSelf;
  ctx->other = env.savedOther;
  return sp + VM_ENV_SIZE;
}
