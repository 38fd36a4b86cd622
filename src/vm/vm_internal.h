// The interpreter's own types: the decoded instruction, the stack and its items, the run context, the
// call frame, the with-environment, and the handlers of the 32 slots.
#pragma once
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/ref_string.h"
#include "core/value.h"
#include "lib/library.h"
#include "vm/vm.h"
#include "vm/vm_format.h"

class CCode;
class CInstance;
class ZVObjectBase;

// --------------------------------------------------------------------------------------------------
// Stack items. The stack grows downward; items are raw bytes of 4, 8 or 16 bytes whose size follows
// their data type, so a value item may sit on any 4-byte boundary: every access copies through memcpy.

template <typename T>
inline T VMLoad(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void VMStore(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}
inline RValue VMLoadValue(const uint8_t* p) { return VMLoad<RValue>(p); }
inline void VMStoreValue(uint8_t* p, const RValue& v) { VMStore<RValue>(p, v); }
inline RefString* VMLoadString(const uint8_t* p) { return VMLoad<RefString*>(p); }
inline void VMStoreString(uint8_t* p, RefString* s) { VMStore<RefString*>(p, s); }

// What the preparation knows of every item on the stack at every instruction.
enum VMItemClass : uint8_t {
  VM_ITEM_RAW = 0,     // numbers: nothing to release
  VM_ITEM_STRING = 1,  // a string record pointer holding one reference (or null)
  VM_ITEM_VALUE = 2,   // a whole value owning what it refers to
  VM_ITEM_ENV = 3,     // a with-environment (VMWithEnv)
};
struct VMShapeItem {
  uint8_t cls;
  uint16_t size;  // bytes (raw runs are kept merged)
  bool operator==(const VMShapeItem& o) const { return cls == o.cls && size == o.size; }
};
// The stack pictures of a buffer, bottom item first, each kept once.
struct VMShapeTable {
  std::vector<std::vector<VMShapeItem>> shapes;
  int32_t Intern(const std::vector<VMShapeItem>& shape);
  std::unordered_map<uint64_t, std::vector<int32_t>> byHash;
};

// A with-block's environment on the stack, from the block's pushenv to the popenv that ends it.
struct VMWithEnv {
  CInstance** list;  // entry 0 is null, then the instances still to visit; null when none are left
  int64_t cursor;    // the entry after the one that runs now
  CInstance* savedOther;
  CInstance* savedSelf;
};
constexpr int32_t VM_ENV_SIZE = int32_t(sizeof(VMWithEnv));
static_assert(VM_ENV_SIZE == 32, "the with-environment is four words");

// --------------------------------------------------------------------------------------------------
// Decoded instructions.

// The operations of the fast loop: most instructions run their slot's general handler; the common ones
// have a path of their own, chosen when the buffer is prepared, with the same behaviour.
enum VMFastOp : uint16_t {
  VM_FAST_GENERAL = 0,   // the slot's handler
  VM_FAST_END,           // past the last instruction
  VM_FAST_PUSH4,         // push.i.e, push.e, push.i, push.f, push.b: k's low 32 bits
  VM_FAST_PUSH8,         // push.d, push.l: k's 64 bits
  VM_FAST_PUSH_LOCAL,    // push.v local.x / push.l.v x (a = slot)
  VM_FAST_PUSH_SELF,     // push.v self.x without index (a = slot), a game variable
  VM_FAST_POP_LOCAL,     // the fast local pop (a = slot)
  VM_FAST_POP_SELF,      // pop.v.v self.x without index (a = slot)
  VM_FAST_CONV_I_V,      // int32 to a real value, in place
  VM_FAST_CALL_BUILTIN,  // call.i of a built-in (k = index)
  VM_FAST_CALL_SCRIPT,   // call.i of a script (k = index)
  VM_FAST_B,
  VM_FAST_BT,
  VM_FAST_BF,
  VM_FAST_ADD_VV,  // add.v.v, sub.v.v, mul.v.v of two numbers
  VM_FAST_SUB_VV,
  VM_FAST_MUL_VV,
  VM_FAST_SET_VV,  // classic set.v.v (a = kind)
  VM_FAST_SET_IV,  // classic set.i.v (a = kind)
  VM_FAST_POPZ_V,
  VM_FAST_RET_V,  // ret.v at call depth 0 or above
  // Fused sequences: one handler for several instructions, taken only when no branch lands inside
  // and the values are numbers; otherwise the first instruction runs as itself.
  VM_FAST_LOCAL_CMP_K_BRANCH,  // push.v local.a; push.e/push.i.e/push.i K; set.i.v kind; bf/bt L
  VM_FAST_LOCAL_ARITH_LOCAL,   // push.v local.a; push.v local.b; add/sub/mul.v.v; pop.v.v local.c
  VM_FAST_LOCAL_ADD_K,         // push.v local.a; push.e/push.i.e K; add.i.v / sub.i.v; pop.v.v local.c
  VM_FAST_PUSH_ARG,            // push.v arg.n of the running script, without index (a = n)
  VM_FAST_ADD_IV,              // add.i.v and sub.i.v: an int32 item on a real value
  VM_FAST_SUB_IV,
  VM_FAST_ARG_CMP_K_BRANCH,  // push.v arg.n; push.e/push.i.e/push.i K; set.i.v kind; bf/bt L
  VM_FAST_ARG_ADD_K,         // push.v arg.n; push.e/push.i.e/push.i K; add.i.v / sub.i.v
  VM_FAST_CONV_V_I,          // a number value to int32, in place
  VM_FAST_PUSH_LOCAL_INDEX,  // push.v local.x[] with the index popped (a = slot), a number element
  VM_FAST_POP_LOCAL_INDEX,   // pop.v.v local.x[] with the index popped (a = slot): a number stored in place
  VM_FAST_OP_COUNT
};

struct VMInstr {
  uint16_t op;     // VMFastOp
  uint8_t slot;    // the word's handler slot
  uint8_t length;  // instructions this one stands for (fused sequences: more than 1)
  uint32_t word;
  int32_t pc;        // offset of the word
  int32_t next;      // offset of the next instruction
  int32_t target;    // branch target (instruction index), or -1
  int32_t a, b, c;   // decoded fields of the fast paths
  int64_t k;         // a decoded constant
  int32_t shapeIn;   // the stack before the instruction (VMShapeTable index)
  int32_t shapeOut;  // the stack after it, on the way it falls through
};

// --------------------------------------------------------------------------------------------------
// Stack segments, the run context, the call frame.

struct VMStackSegment {
  VMStackSegment* previous;  // the next free block (pooled blocks on the free list)
  void* allocation;          // a block of its own: what the memory manager gave
  uint32_t size;             // bytes of the block, this header included
  uint32_t pooled;           // from the pool of 32 KiB blocks
  uint8_t* Top() { return reinterpret_cast<uint8_t*>(this) + size; }
  uint8_t* Limit() { return reinterpret_cast<uint8_t*>(this) + 64; }
};
constexpr int32_t VM_STACK_BLOCK = 32768;
constexpr int32_t VM_STACK_SLACK = 1024;  // room kept free below the deepest item

struct VMExecContext;

// One active try block, on its frame's chain (innermost first).
struct VMTryRecord {
  VMTryRecord* previous;
  int32_t catchPc;    // -1 for none
  int32_t finallyPc;  // -1 for none
};

// Written below a called script's arguments; the frame pointer points at it.
struct VMCallFrame {
  int32_t callerPc;
  int32_t callerArgCount;
  int32_t callerOwnsLocals;
  int32_t argc;       // the callee's argument count
  uint8_t* callerFp;  // null: the caller had none
  CInstance* callerSelf;
  CInstance* callerOther;
  VMBuffer* callerBuffer;  // null marks the base record of a run
  CCode* callerCode;
  void* tryChain;  // for the exception records of the object runtime
  ZVObjectBase* callerLocals;
  RValue* callerArgs;
  VMStackSegment* callerSegment;  // the caller's segment when the callee runs in a new one, else null
  RValue* args;                   // the callee's arguments
  uint8_t* argsEnd;               // the caller's address just above the arguments (the result goes below it)
  int32_t callerIndex;            // the caller's instruction index (its call instruction)
};

struct VMExecContext {
  VMExecContext* child;
  VMExecContext* parent;
  VMStackSegment* segment;  // the block the running code's stack lies in
  int32_t ownsLocals;       // caller-owns-locals: 0 when this run or frame made the locals and frees them
  ZVObjectBase* locals;
  CInstance* self;
  CInstance* other;
  RValue* args;  // the outermost code's arguments
  int32_t argc;
  const uint8_t* code;
  uint8_t* fp;  // frame pointer: the innermost frame, or the run's base record
  VMBuffer* buffer;
  CCode* codeObject;
  const char* name;
  int32_t pc;     // the next instruction's offset
  int32_t index;  // the next instruction's index
  int32_t depth;  // frames pushed by script calls in this run
  int32_t length;
  int32_t current;  // offset of the instruction being run
  VMInstr* instrs;
  int32_t* offsets;
  uint8_t* base;    // the run's base record (the outermost frame pointer)
  bool stop;        // an error or a request ends the run after the current instruction
  bool stopBefore;  // ... and the instruction did nothing (its stack is as before it)
  bool done;        // the outermost code returned, left or was stopped
  bool hasResult;
  RValue result;  // what a ret at depth 0 returned
  uint64_t run;   // names this run among all runs so far (stepping follows its frames)
};

// --------------------------------------------------------------------------------------------------
// Process-wide interpreter state.

extern VMExecContext* VM_CurrentContext;
extern uint32_t VM_BranchCounter;
extern bool VM_StopRequested;
extern bool VM_DisassemblyFlag;
// The script trace names every byte-code run and script call on the release console: -trace or Trace
// in the options file switch it on at start, a script's debug_event("VMTraceOn") or ("VMTraceOff")
// at any time.
inline bool VM_Tracing() { return g_DebugSwitches.vmTrace; }
// Member access through an undefined or unset value gives undefined instead of an error while the
// script's debug_event("VMBadRefsIgnore") holds (until "VMBadRefsCrash").
inline bool VM_IgnoreBadRefs() { return g_DebugSwitches.vmBadRefsIgnore; }

typedef uint8_t* (*VMOpHandler)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx);
extern const VMOpHandler VM_HandlerTable[32];

// The interpreter's error: reports (unless errors are suppressed; a process it ends exits with -1) and
// stops the run.
void VMError(VMExecContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A VMError that leaves the instruction undone (its stack as before it).
void VMErrorBefore(VMExecContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads a stack item of a data type as a value (numbers become reals, bools bools, a string item a
// string value with the same record, a variable item itself, undefined for type 9 and an unset value
// for a type with no item); returns the address past it. Nothing is counted: the value takes over what
// the item held.
const uint8_t* VMStackItemToValue(RValue* out, int32_t type, const uint8_t* sp);
// The installed object-runtime operator handler (VM_SetObjectArith); only when one is installed.
uint8_t* VM_ObjectArith(uint32_t word, uint8_t* sp, VMExecContext* ctx);
// The object runtime's part of variable access and calls: members of object values (targets -9 and
// -10, by the id's name slot or by a key value), the delete form of pop, and calls of function values.
// Installed by the object runtime; until then preparation refuses those forms.
struct VMObjectOps {
  // A member read: `object` and `key` (unset for -9) are the popped values, which the hook releases;
  // `out` (unset) receives the value: undefined when there is none, left unset when the read threw.
  void (*get)(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, RValue* object, RValue* key,
              RValue* out);
  // A member store of `value` (kept by the caller), or with `deleted` the delete form, whose answer (a
  // bool value, or undefined after a throw) goes there. The hook releases `object` and `key`. False
  // when a store was refused in a way the caller reports (none so far: refusals are silent).
  bool (*put)(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, RValue* object, RValue* key,
              const RValue* value, RValue* deleted);
  // A call of a function value: the function at `sp`, this above it, then `argc` arguments. Every one
  // of them is consumed and the result (undefined after a throw) takes the last cell; the new stack
  // pointer.
  uint8_t* (*call)(VMExecContext* ctx, uint8_t* sp, int32_t argc);
  // Raises a ReferenceError with a message (the interpreter's own: an unset value stored, a delete of a
  // member of nothing).
  void (*throwReference)(const char* message);
  // An accessor pair read or written along the global scope chain: its getter's result (into `out`,
  // undefined to start with) or its setter called with `value`, `self` (the object holding the pair)
  // as this.
  void (*accessorGet)(ZVObjectBase* self, RValue* out, const RValue* accessor);
  void (*accessorSet)(ZVObjectBase* self, const RValue* value, const RValue* accessor);
};
void VM_SetObjectOps(const VMObjectOps* ops);  // null: none
const VMObjectOps* VM_ObjectOps();

// Releases what a stack item of a class holds.
void VMReleaseItem(uint8_t cls, uint8_t* at);
// Releases every item of a stack picture standing below `base`, bottom first.
void VMReleaseShape(const VMBuffer* buffer, int32_t shape, uint8_t* base);
// Releases the top `items` items of a picture (the rest stays).
void VMReleaseTop(const VMBuffer* buffer, int32_t shape, uint8_t* base, int32_t keepBottom);

// A new string record of n characters (n + 1 bytes, not cleared), one reference.
RefString* VMStringWithLength(int32_t n);
// A new record holding a copy of text (null for null).
RefString* VMStringCopy(const char* text);
inline RefString* VMStringCopyRecord(const RefString* s) {
  return s ? VMStringCopy(s->text ? s->text : "") : nullptr;
}

// Copying a value into a stack cell: as ValueCopy, but a stack cell never becomes an array's owner (it
// moves and dies with the instruction), so the array keeps the owner it had.
void VMCopyToCell(uint8_t* cell, const RValue* src);
// The unset value.
inline void VMMakeUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNSET;
}

// The running code's frame bookkeeping (vm_exec.cpp).
uint8_t* VM_PopFrame(uint8_t* sp, VMExecContext* ctx);
// Calls script `scriptIndex` (its code from the script lookup): writes the frame and switches the
// context to the callee; the new stack pointer. With no byte code the call returns real 0 at once.
uint8_t* VMCallScript(int32_t scriptIndex, int32_t argc, uint8_t* args, VMExecContext* ctx,
                      ZVObjectBase* locals);
CCode* VM_ScriptCode(int32_t scriptIndex);
// The script's name for the trace; null when the lookup knows none.
const char* VM_ScriptName(int32_t scriptIndex);
// True while the runner's script table is the lookup (not a test's own): the fast loop then reads the
// table itself, without the lookup's indirect call.
extern bool VM_RunnerScripts;
bool VM_ScriptExists(int32_t scriptIndex);
// A locals object of n slots, all unset (pooled).
ZVObjectBase* VM_CreateLocals(int32_t slots);
void VM_FreeLocals(ZVObjectBase* locals);
// A locals object a function keeps as its outer scope: it no longer goes back to the pool, and goes
// after a collection that finds no function or running code using it.
void VM_CaptureLocals(ZVObjectBase* locals);

// Variables of the global object and the scope chain (vm_variables.cpp).
bool VariableGetGlobal(int32_t id, int32_t index, RValue* out);
void VariableSetGlobal(int32_t id, int32_t index, const RValue* value);
bool VariableGetScoped(int32_t id, int32_t index, RValue* out);
void VariableSetScoped(int32_t id, int32_t index, const RValue* value);
bool VariableDeleteScoped(int32_t id, int32_t index);
// Instance access that never hands a missing instance to a built-in variable.
bool VM_VariableGet(CInstance* inst, int32_t id, int32_t index, RValue* out);
bool VM_VariableSet(CInstance* inst, int32_t id, int32_t index, const RValue* value);
// The name of a variable for messages, locals of the running code included.
const char* VM_VariableName(const char* codeName, int32_t scope, int32_t id);

// The strings of push.s.
const char* VM_StringText(int32_t index, int32_t* length);

// The handlers (VMOpHandler), by slot.
uint8_t* DoPush(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushI(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPop(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoB(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBT(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBF(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCall(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoExit(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopNull(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// The fast variants (the same behaviour for the instructions they are chosen for).
uint8_t* DoCallBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCallScript(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopVariable(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConvIntToReal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);

// A jump of the branch forms: to the instruction at the word's offset from the current instruction.
void VM_Jump(VMExecContext* ctx, uint32_t word);
// Counts a branch and pumps messages at every 4,096th.
void VM_CountBranch(VMExecContext* ctx);

// The stack picture checks and decoding of a buffer (vm_verify.cpp).
struct VMVerifyTables {
  int32_t strings;
  int32_t debugStrings;  // the evaluation's string table; -1 outside an evaluation
  int32_t globals;
  int32_t instances;
  int32_t builtins;
  int32_t builtinGlobalBoundary;
  int32_t locals;
  int32_t functions;
  bool objectRuntime;
};
VMVerifyTables VM_CurrentTables();
// VM_LocalsSize() for the interpreter's own hot paths.
extern int32_t VM_LocalsSlots;
bool VM_Verify(VMBuffer* buffer, const VMVerifyTables& tables);
