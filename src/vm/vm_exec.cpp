// Runs byte code: the stack blocks, the run context, the call frames, the two loops, returning and
// leaving code, branches, and the interpreter's error function.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "core/code.h"
#include "core/console.h"
#include "core/function_entry.h"
#include "core/memory_manager.h"
#include "core/profile_section.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/library.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_disasm.h"
#include "vm/vm_internal.h"
#include "vm/vm_operand.h"

VMExecContext* VM_CurrentContext = nullptr;
uint32_t VM_BranchCounter = 0;
bool VM_StopRequested = false;
bool VM_DisassemblyFlag = false;

static bool s_debugLoop = false;
static void (*s_reportError)(const char* text) = nullptr;
static void (*s_stackOverflowBox)(const char* text, const char* caption) = nullptr;
static void (*s_branchPump)() = nullptr;
static int32_t s_nesting = 0;

void VM_SetDebugLoop(bool on) { s_debugLoop = on; }
bool VM_DebugLoop() { return s_debugLoop; }
void VM_SetErrorReporter(void (*report)(const char* text)) { s_reportError = report; }
const char* VM_CurrentCodeName() {
  const VMExecContext* ctx = VM_CurrentContext;
  return ctx && ctx->code ? ctx->name : nullptr;
}

bool VM_CurrentPlace(std::string* codeName, bool* hasLines, std::string* fileName, int32_t* line,
                     std::string* lineText) {
  const VMExecContext* ctx = VM_CurrentContext;
  if (!ctx || !ctx->code) return false;
  *codeName = ctx->name ? ctx->name : "";
  *hasLines = VM_CodeHasLines(ctx->codeObject);
  fileName->clear();
  lineText->clear();
  *line = -1;
  if (!*hasLines) return true;
  const CCode* code = ctx->codeObject;
  const VMLinePair* pair = VMLineTableFind(code->lines, code->lineCount, ctx->current);
  // Lines, but none at or before this instruction: the report names no line.
  if (!pair) {
    *hasLines = false;
    return true;
  }
  char* directive = nullptr;
  *line = VMSourceLineNumber(pair, code->source, &directive);
  if (directive) *fileName = directive;
  delete[] directive;
  *lineText = VMSourceLineText(pair, code->source);
  return true;
}
void VM_SetStackOverflowBox(void (*box)(const char* text, const char* caption)) { s_stackOverflowBox = box; }
void VM_SetBranchPump(void (*pump)()) { s_branchPump = pump; }
void (*VM_BranchPump())() { return s_branchPump; }
uint32_t VM_BranchCount() { return VM_BranchCounter; }
void VM_RequestStop() { VM_StopRequested = true; }

// --------------------------------------------------------------------------------------------------
// Stack blocks: 32 KiB blocks carved from 1 MiB pages and recycled; a code whose stack needs more gets
// a block of its own from the memory manager. Blocks never move: a call that needs room continues
// in a new block, so every pointer into the stack stays valid.

static VMStackSegment* s_freeBlocks = nullptr;

static VMStackSegment* SegmentNew(int32_t need) {
  need += 64;  // the header
  VMStackSegment* s;
  if (need <= VM_STACK_BLOCK) {
    if (!s_freeBlocks) {
      const int32_t perPage = 32;
      uint8_t* page = static_cast<uint8_t*>(KQ_ALLOC(size_t(VM_STACK_BLOCK) * perPage + 64));
      uint8_t* first = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(page) + 63) & ~uintptr_t(63));
      for (int32_t i = perPage - 1; i >= 0; i--) {
        VMStackSegment* b = reinterpret_cast<VMStackSegment*>(first + size_t(i) * VM_STACK_BLOCK);
        b->previous = s_freeBlocks;
        s_freeBlocks = b;
      }
    }
    s = s_freeBlocks;
    s_freeBlocks = s->previous;
    s->size = VM_STACK_BLOCK;
    s->pooled = 1;
  } else {
    uint32_t size = (uint32_t(need) + 63u) & ~63u;
    void* block = KQ_ALLOC(size_t(size) + 64);
    s = reinterpret_cast<VMStackSegment*>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(63));
    s->allocation = block;
    s->size = size;
    s->pooled = 0;
  }
  s->previous = nullptr;
  return s;
}

static void SegmentFree(VMStackSegment* s) {
  if (s->pooled) {
    s->previous = s_freeBlocks;
    s_freeBlocks = s;
  } else {
    KQ_FREE(s->allocation);
  }
}

static inline uint8_t* AlignDown(uint8_t* p, uintptr_t a) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~(a - 1));
}

// --------------------------------------------------------------------------------------------------
// Items.

RefString* VMStringWithLength(int32_t n) {
  char* text = static_cast<char*>(KQ_ALLOC(size_t(n) + 1));
  return RefString::Adopt(text, n);
}

RefString* VMStringCopy(const char* text) { return text ? new RefString(text) : nullptr; }

// The copy of the fast loop's pushes, inlined there.
static inline __attribute__((always_inline)) void CopyToCell(uint8_t* cell, const RValue* src) {
  RValue v = *src;
  uint32_t k = src->kind & VALUE_KIND_MASK;
  if (k == VALUE_STRING) {
    if (v.str) v.str->Inc();
  } else if (k == VALUE_ARRAY) {
    if (v.arr) v.arr->refcount++;
  }
  VMStoreValue(cell, v);
}

void VMCopyToCell(uint8_t* cell, const RValue* src) {
  RValue v = *src;
  uint32_t k = src->kind & VALUE_KIND_MASK;
  if (k == VALUE_STRING) {
    if (v.str) v.str->Inc();
  } else if (k == VALUE_ARRAY) {
    if (v.arr) v.arr->refcount++;
  } else if (k == VALUE_OBJECT) {
    // Objects are counted by the collector, not by references.
  }
  VMStoreValue(cell, v);
}

const uint8_t* VMStackItemToValue(RValue* out, int32_t type, const uint8_t* sp) {
  switch (type) {
    case VM_TYPE_DOUBLE: ValueMakeReal(out, VMLoad<double>(sp)); return sp + 8;
    case VM_TYPE_FLOAT: ValueMakeReal(out, double(VMLoad<float>(sp))); return sp + 4;
    case VM_TYPE_INT32: ValueMakeReal(out, double(VMLoad<int32_t>(sp))); return sp + 4;
    case VM_TYPE_INT64: ValueMakeReal(out, double(VMLoad<int64_t>(sp))); return sp + 8;
    case VM_TYPE_BOOL: ValueMakeBool(out, VMLoad<int32_t>(sp) != 0); return sp + 4;
    case VM_TYPE_VARIABLE: *out = VMLoadValue(sp); return sp + 16;
    case VM_TYPE_STRING:
      out->str = VMLoadString(sp);
      out->flags = 0;
      out->kind = VALUE_STRING;
      return sp + 8;
    case VM_TYPE_UNDEFINED:
      out->v64 = 0;
      out->kind = VALUE_UNDEFINED;
      return sp;
    default:
      // No item: an unset value, so that a caller never reads memory no one wrote.
      out->v64 = 0;
      out->flags = 0;
      out->kind = VALUE_UNSET;
      return sp;
  }
}

void VMReleaseItem(uint8_t cls, uint8_t* at) {
  switch (cls) {
    case VM_ITEM_STRING: {
      RefString* s = VMLoadString(at);
      if (s) s->Dec();
      VMStoreString(at, nullptr);
      break;
    }
    case VM_ITEM_VALUE: {
      RValue v = VMLoadValue(at);
      if (ValueNeedsRelease(&v)) ValueFree(&v);
      ValueSetUndefined(&v);
      VMStoreValue(at, v);
      break;
    }
    case VM_ITEM_ENV: {
      VMWithEnv env = VMLoad<VMWithEnv>(at);
      if (env.list) KQ_FREE(env.list);
      env.list = nullptr;
      VMStore(at, env);
      break;
    }
    default: break;
  }
}

void VMReleaseTop(const VMBuffer* buffer, int32_t shape, uint8_t* base, int32_t keepTop) {
  if (!buffer || !buffer->shapes || shape < 0) return;
  const std::vector<VMShapeItem>& items = buffer->shapes->shapes[size_t(shape)];
  size_t count = items.size() > size_t(keepTop) ? items.size() - size_t(keepTop) : 0;
  uint8_t* at = base;
  for (size_t i = 0; i < count; i++) {
    at -= items[i].size;
    VMReleaseItem(items[i].cls, at);
  }
}

void VMReleaseShape(const VMBuffer* buffer, int32_t shape, uint8_t* base) {
  VMReleaseTop(buffer, shape, base, 0);
}

// --------------------------------------------------------------------------------------------------
// Errors.

// An opcode's error ends the process with -1, a stack overflow with 1.
static void ReportText(const char* text, int exitCode) {
  if (s_reportError) {
    s_reportError(text);
    return;
  }
  RuntimeErrorExit(exitCode, "%s", text);
}

static void VMErrorV(VMExecContext* ctx, bool before, int exitCode, const char* format, va_list args) {
  ErrorPending = 1;
  if (ctx) {
    ctx->stop = true;
    ctx->stopBefore = ctx->stopBefore || before;
  }
  if (ErrorsSuppressed) return;
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  if (ErrorsSuppressed) return;
  ReportText(text, exitCode);
}

void VMError(VMExecContext* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VMErrorV(ctx, false, -1, format, args);
  va_end(args);
}

void VMErrorBefore(VMExecContext* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VMErrorV(ctx, true, -1, format, args);
  va_end(args);
}

static void ReportStackOverflow(VMExecContext* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VMErrorV(ctx, true, 1, format, args);
  va_end(args);
}

static void StackOverflow(VMExecContext* ctx, const char* name) {
  if (s_stackOverflowBox && !ErrorsSuppressed) {
    s_stackOverflowBox(name, "Stack overflow...");
    fflush(nullptr);
    exit(1);
  }
  ReportStackOverflow(ctx, "Stack overflow detected - %s", name);
}

// --------------------------------------------------------------------------------------------------
// Locals objects: pooled with their slot arrays, since every script call makes one.

static ZVObjectBase* s_freeLocals = nullptr;

ZVObjectBase* VM_CreateLocals(int32_t slots) {
  // Every locals object gets the game's largest locals count, so the pooled ones all fit every code.
  int32_t capacity = slots > VM_LocalsSlots ? slots : VM_LocalsSlots;
  ZVObjectBase* o = s_freeLocals;
  while (o && o->capacity < capacity) {
    // Made for a game with fewer locals: not reused.
    s_freeLocals = o->freeLink;
    KQ_FREE(o->Slots());
    o->SetSlots(nullptr);
    delete o;
    o = s_freeLocals;
  }
  if (o) {
    s_freeLocals = o->freeLink;
    o->freeLink = nullptr;
  } else {
    o = new ZVObjectBase(0, int32_t(VALUE_UNSET));
    o->className = "Locals";
    if (capacity > 0) {
      o->SetSlots(static_cast<RValue*>(KQ_ALLOC(sizeof(RValue) * size_t(capacity))));
      for (int32_t i = 0; i < capacity; i++) VMMakeUnset(&o->Slots()[i]);
    }
    o->capacity = capacity;
  }
  GC_MadeBlack(o);  // taken from the pool: as good as made
  o->slotCount = slots;
  o->SetScope(nullptr);
  o->flags &= ~ZVOBJECT_FLAG_CAPTURED;
  return o;
}

// VM_CreateLocals for a script call, inlined: the pool's first object when it fits (it does but after a
// game with fewer locals), else the general way.
static inline __attribute__((always_inline)) ZVObjectBase* TakeLocals(int32_t slots) {
  ZVObjectBase* o = s_freeLocals;
  int32_t capacity = slots > VM_LocalsSlots ? slots : VM_LocalsSlots;
  if (__builtin_expect(!o || o->capacity < capacity, 0)) return VM_CreateLocals(slots);
  s_freeLocals = o->freeLink;
  o->freeLink = nullptr;
  GC_MadeBlack(o);  // taken from the pool: as good as made
  o->slotCount = slots;
  o->SetScope(nullptr);
  o->flags &= ~ZVOBJECT_FLAG_CAPTURED;
  return o;
}

// Captured locals: kept while a function holds them as its outer scope. After a collection, those it
// did not reach go, unless a running context (or a frame of one) uses them or their scope chain.
static std::vector<ZVObjectBase*> s_captured;

static void DeleteLocals(ZVObjectBase* o) {
  for (int32_t i = 0; i < o->capacity; i++)
    if (o->Slots()[i].kind != VALUE_UNSET && ValueNeedsRelease(&o->Slots()[i])) ValueFree(&o->Slots()[i]);
  KQ_FREE(o->Slots());
  o->SetSlots(nullptr);
  o->FreeSlots();
  delete o;
}

static void SweepCaptured(uint32_t epoch) {
  std::vector<ZVObjectBase*> running;
  auto keepChain = [&](ZVObjectBase* l) {
    for (int32_t guard = 0; l && guard < 65536; l = l->Scope(), guard++) running.push_back(l);
  };
  for (VMExecContext* c = VM_CurrentContext; c; c = c->parent) {
    keepChain(c->locals);
    for (uint8_t* fp = c->fp; fp;) {
      VMCallFrame* f = reinterpret_cast<VMCallFrame*>(fp);
      if (!f->callerBuffer) break;  // the run's base record
      keepChain(f->callerLocals);
      fp = f->callerFp;
    }
  }
  size_t kept = 0;
  for (ZVObjectBase* o : s_captured) {
    bool used = o->markEpoch == epoch;
    for (ZVObjectBase* r : running) used = used || r == o;
    if (used)
      s_captured[kept++] = o;
    else
      DeleteLocals(o);
  }
  s_captured.resize(kept);
}

void VM_FreeCapturedLocals() {
  for (ZVObjectBase* o : s_captured) DeleteLocals(o);
  s_captured.clear();
}

void VM_CaptureLocals(ZVObjectBase* o) {
  if (!o || (o->flags & ZVOBJECT_FLAG_CAPTURED)) return;
  o->flags |= ZVOBJECT_FLAG_CAPTURED;
  s_captured.push_back(o);
  GC_SetSweepHook(SweepCaptured);
}

static inline __attribute__((always_inline)) void GiveBackLocals(ZVObjectBase* o) {
  // A function made while it ran keeps it as its outer scope: it stays (the collector reaches what it
  // holds through the function) and never goes back to the pool.
  if (!o || (o->flags & ZVOBJECT_FLAG_CAPTURED)) return;
  RValue* slots = o->Slots();
  for (int32_t i = 0, n = o->capacity; i < n; i++) {
    RValue* v = &slots[i];
    if (v->kind != VALUE_UNSET) {
      if (ValueNeedsRelease(v)) ValueFree(v);
      VMMakeUnset(v);
    }
  }
  if (__builtin_expect(o->HashedSlots() != nullptr, 0)) {
    // Slots beyond the array went to the hashed map: that object does not go back to the pool.
    o->FreeSlots();
    delete o;
    return;
  }
  o->freeLink = s_freeLocals;
  s_freeLocals = o;
}

void VM_FreeLocals(ZVObjectBase* o) { GiveBackLocals(o); }

// --------------------------------------------------------------------------------------------------
// Frames.

static inline __attribute__((always_inline)) void SwitchCode(VMExecContext* ctx, CCode* code,
                                                             VMBuffer* buffer) {
  ctx->codeObject = code;
  ctx->buffer = buffer;
  ctx->code = buffer->code;
  ctx->length = buffer->length;
  ctx->instrs = buffer->instrs;
  ctx->offsets = buffer->offsets;
  ctx->name = code ? code->name : nullptr;
}

uint8_t VM_ThrowPending = 0;
static void (*s_deliverException)(RValue* out) = nullptr;
void VM_SetExceptionDelivery(void (*deliver)(RValue* out)) { s_deliverException = deliver; }

static void FreeTryChainRecords(VMCallFrame* f) {
  VMTryRecord* r = static_cast<VMTryRecord*>(f->tryChain);
  while (r) {
    VMTryRecord* previous = r->previous;
    delete r;
    r = previous;
  }
  f->tryChain = nullptr;
}

static inline __attribute__((always_inline)) void FreeTryChain(VMCallFrame* f) {
  if (__builtin_expect(f->tryChain != nullptr, 0)) FreeTryChainRecords(f);
}

bool VM_PushTryRecord(int32_t catchPc, int32_t finallyPc) {
  VMExecContext* ctx = VM_CurrentContext;
  if (!ctx || !ctx->fp) return false;
  VMCallFrame* f = reinterpret_cast<VMCallFrame*>(ctx->fp);
  f->tryChain = new VMTryRecord{static_cast<VMTryRecord*>(f->tryChain), catchPc, finallyPc};
  return true;
}

void VM_PopTryRecord() {
  VMExecContext* ctx = VM_CurrentContext;
  if (!ctx || !ctx->fp) return;
  VMCallFrame* f = reinterpret_cast<VMCallFrame*>(ctx->fp);
  if (VMTryRecord* r = static_cast<VMTryRecord*>(f->tryChain)) {
    f->tryChain = r->previous;
    delete r;
  }
}

static bool HasHandler(const VMCallFrame* f) {
  for (const VMTryRecord* r = static_cast<const VMTryRecord*>(f->tryChain); r; r = r->previous)
    if (r->catchPc != -1 || r->finallyPc != -1) return true;
  return false;
}

bool VM_AnyTryRecord() {
  for (VMExecContext* ctx = VM_CurrentContext; ctx; ctx = ctx->parent)
    for (const uint8_t* fp = ctx->fp; fp; fp = reinterpret_cast<const VMCallFrame*>(fp)->callerFp)
      if (HasHandler(reinterpret_cast<const VMCallFrame*>(fp))) return true;
  return false;
}

// VM_PopFrame, inlined in the fast loop's return.
static inline __attribute__((always_inline)) uint8_t* PopFrame(VMExecContext* ctx) {
  VMCallFrame* f = reinterpret_cast<VMCallFrame*>(ctx->fp);
  FreeTryChain(f);
  ctx->depth--;
  if (!f->callerBuffer) return ctx->fp + sizeof(VMCallFrame);
  // The callee's profiler section, opened by its call.
  if (__builtin_expect(ProfilerActive, 0)) Profile_End();
  if (ctx->ownsLocals == 0 && ctx->locals) GiveBackLocals(ctx->locals);
  for (int32_t i = 0, n = f->argc; i < n; i++) ValueRelease(&f->args[i]);
  ctx->self = f->callerSelf;
  ctx->other = f->callerOther;
  ctx->pc = f->callerPc;
  SwitchCode(ctx, f->callerCode, f->callerBuffer);
  ctx->fp = f->callerFp;
  ctx->ownsLocals = f->callerOwnsLocals;
  ctx->locals = f->callerLocals;
  ctx->index = f->callerIndex + 1;  // the instruction after the call, which callerPc names
  ScriptArguments = f->callerArgs;
  ScriptArgumentCount = f->callerArgCount;
  uint8_t* argsEnd = f->argsEnd;
  if (f->callerSegment) {
    SegmentFree(ctx->segment);
    ctx->segment = f->callerSegment;
  }
  return argsEnd;
}

uint8_t* VM_PopFrame(uint8_t* sp, VMExecContext* ctx) {
  (void)sp;
  return PopFrame(ctx);
}

// The script's name; its code object's only when the script lookup knows no name.
static __attribute__((noinline, cold)) void TraceCall(int32_t scriptIndex, CCode* code) {
  const char* name = VM_ScriptName(scriptIndex);
  if (!name) name = code->name ? code->name : "";
  ReleaseConsole->Output("script call = %s\n", name);
}

// Writes a script call's frame at f and switches the context to the callee: its arguments (argc at
// calleeArgs; the caller's cells end at argsEnd), the caller's call instruction (index callerIndex, the
// next one at callerPc), the caller's block when the callee runs in a new one.
static inline __attribute__((always_inline)) void EnterFrame(VMExecContext* ctx, VMCallFrame* f, CCode* code,
                                                             VMBuffer* buffer, int32_t argc,
                                                             RValue* calleeArgs, uint8_t* argsEnd,
                                                             VMStackSegment* callerSegment, int32_t callerPc,
                                                             int32_t callerIndex, ZVObjectBase* locals) {
  f->callerPc = callerPc;
  f->callerArgCount = ScriptArgumentCount;
  f->callerOwnsLocals = ctx->ownsLocals;
  f->argc = argc;
  f->callerFp = ctx->fp;
  f->callerSelf = ctx->self;
  f->callerOther = ctx->other;
  f->callerBuffer = ctx->buffer;
  f->callerCode = ctx->codeObject;
  f->tryChain = nullptr;
  f->callerLocals = ctx->locals;
  f->callerArgs = ScriptArguments;
  f->callerSegment = callerSegment;
  f->args = calleeArgs;
  f->argsEnd = argsEnd;
  f->callerIndex = callerIndex;
  // The callee's code is measured until its return or exit (PopFrame closes the section).
  if (__builtin_expect(ProfilerActive, 0)) Profile_Begin(PROFILE_CODE, uint32_t(code->index) & 0x0FFFFFFFu);

  ctx->fp = reinterpret_cast<uint8_t*>(f);
  SwitchCode(ctx, code, buffer);
  ctx->pc = code->entryWord;
  ctx->index = ctx->offsets[ctx->pc / 4];
  ScriptArguments = calleeArgs;
  ScriptArgumentCount = argc;
  if (code->flags & VM_CALL_FLAG_NO_LOCALS) {
    ctx->locals = nullptr;
    ctx->ownsLocals = 1;
  } else if (locals) {
    ctx->locals = locals;
    ctx->ownsLocals = 1;
  } else if (!buffer->usesLocals && !s_debugLoop) {
    // Nothing the callee runs can reach a locals object; the debugger, which lists them, runs the
    // debugging loop.
    ctx->locals = nullptr;
    ctx->ownsLocals = 1;
  } else {
    ctx->locals = TakeLocals(VM_LocalsSlots);
    ctx->ownsLocals = 0;
  }
  ctx->depth++;
}

// VMCallScript, inlined in the fast loop's call. The context's pc and index are the call's (SET_CURRENT).
static inline __attribute__((always_inline)) uint8_t* CallScript(int32_t scriptIndex, CCode* code,
                                                                 int32_t argc, uint8_t* args,
                                                                 VMExecContext* ctx, ZVObjectBase* locals) {
  uint8_t* argsEnd = args + 16 * argc;
  VMBuffer* buffer = code ? code->byteCode : nullptr;
  if (__builtin_expect(!buffer || buffer->length < 1, 0)) {
    // No byte code: the call returns real 0 at once (and runs nothing the trace would name).
    for (int32_t i = 0; i < argc; i++) VMReleaseItem(VM_ITEM_VALUE, args + 16 * i);
    RValue zero;
    ValueMakeReal(&zero, 0.0);
    VMStoreValue(argsEnd - 16, zero);
    return argsEnd - 16;
  }
  if (__builtin_expect(VM_Tracing(), 0)) TraceCall(scriptIndex, code);
  if (__builtin_expect(!buffer->Prepared(), 0) && !buffer->Prepare()) {
    VMErrorBefore(ctx, "code %s refused: %s", code->name ? code->name : "", buffer->error.c_str());
    return args;
  }
  if (__builtin_expect(ctx->depth >= VM_MAX_CALL_DEPTH, 0)) {
    StackOverflow(ctx, code->name ? code->name : "");
    return args;
  }
  // The frame goes below the arguments; arguments that are not aligned for values are moved below it.
  bool misaligned = (reinterpret_cast<uintptr_t>(args) & 7) != 0;
  int32_t need =
      int32_t(sizeof(VMCallFrame)) + (misaligned ? 16 * argc + 16 : 0) + buffer->maxDepth + VM_STACK_SLACK;
  VMStackSegment* newSegment = nullptr;
  uint8_t* top = args;
  if (__builtin_expect(top - ctx->segment->Limit() < need + 32, 0)) {
    newSegment = SegmentNew(need + 32);
    top = newSegment->Top();
  }
  RValue* calleeArgs = reinterpret_cast<RValue*>(args);
  uint8_t* below = top;
  if (misaligned) {
    below = AlignDown(top - 16 * argc, 16);
    std::memcpy(below, args, size_t(16) * size_t(argc));
    calleeArgs = reinterpret_cast<RValue*>(below);
  }
  VMCallFrame* f = reinterpret_cast<VMCallFrame*>(AlignDown(below - sizeof(VMCallFrame), 16));
  EnterFrame(ctx, f, code, buffer, argc, calleeArgs, argsEnd, newSegment ? ctx->segment : nullptr, ctx->pc,
             ctx->index - 1, locals);
  if (newSegment) ctx->segment = newSegment;
  return ctx->fp;
}

uint8_t* VMCallScript(int32_t scriptIndex, int32_t argc, uint8_t* args, VMExecContext* ctx,
                      ZVObjectBase* locals) {
  return CallScript(scriptIndex, VM_ScriptCode(scriptIndex), argc, args, ctx, locals);
}

// --------------------------------------------------------------------------------------------------
// Leaving code: ret, exit, the end of the code, and a stop.

// The run is over at depth 0; `pc` at the end tells the loops.
static void Finish(VMExecContext* ctx) {
  ctx->done = true;
  ctx->pc = ctx->length;
  ctx->index = ctx->buffer->instrCount;
}

void VM_Jump(VMExecContext* ctx, uint32_t word) {
  ctx->pc = ctx->current + 4 * VMWordBranchOffset(word);
  ctx->index = ctx->offsets[ctx->pc / 4];
}

void VM_CountBranch(VMExecContext* ctx) {
  if ((++VM_BranchCounter & 4095u) == 0) {
    if (s_branchPump) s_branchPump();
    if (VM_StopRequested) {
      ctx->stop = true;
      ctx->stopBefore = true;
    }
  }
}

uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  VM_CountBranch(ctx);
  if (ctx->stop) return sp;
  VM_Jump(ctx, word);
  return sp;
}

uint8_t* DoBT(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  VM_CountBranch(ctx);
  if (ctx->stop) return sp;
  int32_t v = VMLoad<int32_t>(sp);
  if (v != 0) VM_Jump(ctx, word);
  return sp + 4;
}

uint8_t* DoBF(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  VM_CountBranch(ctx);
  if (ctx->stop) return sp;
  int32_t v = VMLoad<int32_t>(sp);
  if (v == 0) VM_Jump(ctx, word);
  return sp + 4;
}

// The returned item as a value; true when the item was taken off the stack.
static bool ReturnedValue(uint32_t types, const uint8_t* sp, RValue* out) {
  switch (types) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_INT64:
    case VM_TYPE_BOOL:
    case VM_TYPE_VARIABLE:
    case VM_TYPE_STRING: VMStackItemToValue(out, int32_t(types), sp); return true;
    default: ValueSetUndefined(out); return false;
  }
}

static int32_t CurrentIndex(VMExecContext* ctx) { return ctx->offsets[ctx->current / 4]; }

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  RValue r;
  bool took = ReturnedValue(VMWordTypes(word), sp, &r);
  const VMInstr& in = ctx->instrs[CurrentIndex(ctx)];
  VMReleaseTop(ctx->buffer, in.shapeIn, ctx->fp, took ? 1 : 0);
  if (ctx->depth == 0) {
    if (ctx->hasResult) ValueRelease(&ctx->result);
    ctx->result = r;
    ctx->hasResult = true;
    Finish(ctx);
    return sp;
  }
  uint8_t* argsEnd = VM_PopFrame(sp, ctx);
  VMStoreValue(argsEnd - 16, r);
  return argsEnd - 16;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  const VMInstr& in = ctx->instrs[CurrentIndex(ctx)];
  VMReleaseShape(ctx->buffer, in.shapeIn, ctx->fp);
  if (ctx->depth == 0) {
    Finish(ctx);
    return sp;
  }
  uint8_t* argsEnd = VM_PopFrame(sp, ctx);
  RValue zero;
  ValueMakeReal(&zero, 0.0);
  VMStoreValue(argsEnd - 16, zero);
  return argsEnd - 16;
}

// Running off the end of the code: a called script gives its caller real 0; the outermost code's result
// is its top value, when it left one.
static uint8_t* RunOffEnd(uint8_t* sp, VMExecContext* ctx) {
  const VMInstr& end = ctx->instrs[ctx->buffer->instrCount];
  if (ctx->depth > 0) {
    VMReleaseShape(ctx->buffer, end.shapeIn, ctx->fp);
    uint8_t* argsEnd = VM_PopFrame(sp, ctx);
    RValue zero;
    ValueMakeReal(&zero, 0.0);
    VMStoreValue(argsEnd - 16, zero);
    return argsEnd - 16;
  }
  const std::vector<VMShapeItem>& items = ctx->buffer->shapes->shapes[size_t(end.shapeIn)];
  bool topValue = !items.empty() && items.back().cls == VM_ITEM_VALUE;
  if (topValue) {
    if (ctx->hasResult) ValueRelease(&ctx->result);
    ctx->result = VMLoadValue(sp);
    ctx->hasResult = true;
  }
  VMReleaseTop(ctx->buffer, end.shapeIn, ctx->fp, topValue ? 1 : 0);
  return sp;
}

// A stop: the innermost code's items (after its instruction, or before it when it did nothing), then
// frame after frame, each caller's items below the arguments of its call.
static void Unwind(VMExecContext* ctx) {
  int32_t index = ctx->offsets[ctx->current / 4];
  const VMInstr& in = ctx->instrs[index];
  VMReleaseShape(ctx->buffer, ctx->stopBefore ? in.shapeIn : in.shapeOut, ctx->fp);
  while (ctx->depth > 0) {
    VMCallFrame* f = reinterpret_cast<VMCallFrame*>(ctx->fp);
    int32_t argc = f->argc;
    int32_t callIndex = f->callerIndex;
    VM_PopFrame(nullptr, ctx);
    VMReleaseTop(ctx->buffer, ctx->instrs[callIndex].shapeIn, ctx->fp, argc);
  }
  Finish(ctx);
}

// A stop while an exception is pending: the frames are unwound (as a stop unwinds them) down to the
// innermost try block with an address; its record is used up, the frame's stack is reset to its frame
// pointer with the exception value pushed, and true is answered with the new stack pointer. False
// when this run has none: the run is over and its caller's loop goes on looking.
static bool ResumeAtHandler(VMExecContext* ctx, uint8_t** spOut) {
  if (!VM_ThrowPending) {
    Unwind(ctx);
    return false;
  }
  int32_t index = ctx->offsets[ctx->current / 4];
  const VMInstr& in = ctx->instrs[index];
  VMReleaseShape(ctx->buffer, ctx->stopBefore ? in.shapeIn : in.shapeOut, ctx->fp);
  for (;;) {
    VMCallFrame* f = reinterpret_cast<VMCallFrame*>(ctx->fp);
    while (VMTryRecord* r = static_cast<VMTryRecord*>(f->tryChain)) {
      f->tryChain = r->previous;
      int32_t target = r->catchPc != -1 ? r->catchPc : r->finallyPc;
      delete r;
      if (target < 0 || target >= ctx->length || ctx->offsets[target / 4] < 0) continue;
      RValue v;
      ValueSetUndefined(&v);
      if (s_deliverException) s_deliverException(&v);
      VM_ThrowPending = 0;
      uint8_t* sp = ctx->fp - 16;
      VMStoreValue(sp, v);  // the cell takes over the delivered value's reference
      ctx->pc = target;
      ctx->index = ctx->offsets[target / 4];
      ctx->stop = false;
      ctx->stopBefore = false;
      *spOut = sp;
      return true;
    }
    if (ctx->depth == 0) break;
    int32_t argc = f->argc;
    int32_t callIndex = f->callerIndex;
    VM_PopFrame(nullptr, ctx);
    VMReleaseTop(ctx->buffer, ctx->instrs[callIndex].shapeIn, ctx->fp, argc);
  }
  Finish(ctx);
  return false;
}

// --------------------------------------------------------------------------------------------------
// The loops.

// A real or a bool without mark bits.
static inline bool IsNumber(const RValue& v) { return v.kind == VALUE_REAL || v.kind == VALUE_BOOL; }

static inline bool Compare(double d, int32_t kind) {
  double e = g_MathEpsilon;
  switch (kind) {
    case VM_CMP_LT: return d < -e;
    case VM_CMP_LE: return d <= e;
    case VM_CMP_EQ: return d >= -e && d <= e;
    case VM_CMP_NE: return d < -e || d > e;
    case VM_CMP_GE: return d >= -e;
    default: return d > e;
  }
}

// A value whose copy is its bits: nothing counted, owned or traced, and set.
static inline bool PlainValue(const RValue& v) {
  uint32_t k = v.kind & VALUE_KIND_MASK;
  return !ValueNeedsRelease(&v) && k != VALUE_OBJECT && k != VALUE_UNSET;
}

static inline void StoreNumber(RValue* slot, double r) {
  if (ValueNeedsRelease(slot)) ValueFree(slot);
  slot->real = r;
  slot->flags = 0;
  slot->kind = VALUE_REAL;
}

static void VMExecLoop(VMExecContext* ctx) {
  static void* const kLabels[VM_FAST_OP_COUNT] = {&&L_GENERAL,
                                                  &&L_END,
                                                  &&L_PUSH4,
                                                  &&L_PUSH8,
                                                  &&L_PUSH_LOCAL,
                                                  &&L_GENERAL,
                                                  &&L_POP_LOCAL,
                                                  &&L_GENERAL,
                                                  &&L_CONV_I_V,
                                                  &&L_CALL_BUILTIN,
                                                  &&L_CALL_SCRIPT,
                                                  &&L_B,
                                                  &&L_BT,
                                                  &&L_BF,
                                                  &&L_ARITH_VV,
                                                  &&L_ARITH_VV,
                                                  &&L_ARITH_VV,
                                                  &&L_SET_VV,
                                                  &&L_SET_IV,
                                                  &&L_POPZ_V,
                                                  &&L_RET_V,
                                                  &&L_LOCAL_CMP_K,
                                                  &&L_LOCAL_ARITH,
                                                  &&L_LOCAL_ADD_K,
                                                  &&L_PUSH_ARG,
                                                  &&L_ARITH_IV,
                                                  &&L_ARITH_IV,
                                                  &&L_ARG_CMP_K,
                                                  &&L_ARG_ADD_K,
                                                  &&L_CONV_V_I,
                                                  &&L_PUSH_LOCAL_INDEX,
                                                  &&L_POP_LOCAL_INDEX};
  static_assert(sizeof kLabels / sizeof kLabels[0] == VM_FAST_OP_COUNT, "a label for every fast operation");
  uint8_t* sp = ctx->fp;
  VMInstr* instrs = ctx->instrs;
  VMInstr* ip = &instrs[ctx->index];
  const uint8_t* code = ctx->code;
  RValue* localSlots = ctx->locals ? ctx->locals->Slots() : nullptr;

#define DISPATCH() goto* kLabels[ip->op]
#define NEXT()  \
  do {          \
    ip++;       \
    DISPATCH(); \
  } while (0)
#define RELOAD()                                               \
  do {                                                         \
    instrs = ctx->instrs;                                      \
    code = ctx->code;                                          \
    localSlots = ctx->locals ? ctx->locals->Slots() : nullptr; \
    ip = &instrs[ctx->offsets[ctx->pc >> 2]];                  \
  } while (0)
// RELOAD where the context's index is known to be its pc's (a call made, a frame popped).
#define ENTER()                                                \
  do {                                                         \
    instrs = ctx->instrs;                                      \
    code = ctx->code;                                          \
    localSlots = ctx->locals ? ctx->locals->Slots() : nullptr; \
    ip = &instrs[ctx->index];                                  \
  } while (0)
#define SET_CURRENT()                      \
  do {                                     \
    ctx->current = ip->pc;                 \
    ctx->pc = ip->next;                    \
    ctx->index = int32_t(ip - instrs) + 1; \
  } while (0)
#define STOP_BEFORE()       \
  do {                      \
    SET_CURRENT();          \
    ctx->stop = true;       \
    ctx->stopBefore = true; \
    goto L_STOPPED;         \
  } while (0)
#define COUNT_BRANCH()                                            \
  do {                                                            \
    if (__builtin_expect((++VM_BranchCounter & 4095u) == 0, 0)) { \
      if (s_branchPump) s_branchPump();                           \
      if (VM_StopRequested) STOP_BEFORE();                        \
    }                                                             \
  } while (0)

  DISPATCH();

L_GENERAL : {
  SET_CURRENT();
  const VMInstr* was = ip;
  int32_t depth = ctx->depth;
  sp = VM_HandlerTable[ip->slot](ip->word, sp, code + ip->pc + 4, ctx);
  if (__builtin_expect(ctx->stop, 0)) goto L_STOPPED;
  if (__builtin_expect(ctx->pc != was->next || ctx->depth != depth, 0)) {
    RELOAD();
    DISPATCH();
  }
  NEXT();
}

L_END:
  if (ctx->done) goto L_DONE;
  if (ctx->depth == 0) {
    ctx->current = ip->pc;
    sp = RunOffEnd(sp, ctx);
    goto L_DONE;
  }
  ctx->current = ip->pc;
  sp = RunOffEnd(sp, ctx);
  RELOAD();
  DISPATCH();

L_PUSH4:
  sp -= 4;
  VMStore<uint32_t>(sp, uint32_t(ip->k));
  NEXT();

L_PUSH8:
  sp -= 8;
  VMStore<int64_t>(sp, ip->k);
  NEXT();

L_PUSH_LOCAL : {
  if (!localSlots) goto L_GENERAL;
  const RValue* v = &localSlots[ip->a];
  if (__builtin_expect(v->kind == VALUE_UNSET, 0)) goto L_GENERAL;
  sp -= 16;
  CopyToCell(sp, v);
  NEXT();
}

L_POP_LOCAL : {
  if (!localSlots) goto L_GENERAL;
  RValue* slot = &localSlots[ip->a];
  RValue v = VMLoadValue(sp);
  if (ValueNeedsRelease(slot)) ValueFree(slot);
  *slot = v;
  if ((v.kind & VALUE_KIND_MASK) == VALUE_ARRAY && v.arr && !v.arr->owner) v.arr->owner = slot;
  sp += 16;
  NEXT();
}

L_PUSH_ARG : {
  if (ip->a >= ScriptArgumentCount || !ScriptArguments) goto L_GENERAL;
  const RValue* v = &ScriptArguments[ip->a];
  if (__builtin_expect(v->kind == VALUE_UNSET, 0)) goto L_GENERAL;
  sp -= 16;
  CopyToCell(sp, v);
  NEXT();
}

L_CONV_I_V : {
  RValue v;
  ValueMakeReal(&v, double(VMLoad<int32_t>(sp)));
  sp -= 12;
  VMStoreValue(sp, v);
  NEXT();
}

L_CONV_V_I : {
  // A real or bool value truncated to int32, as the general conversion does; anything else goes there.
  RValue v = VMLoadValue(sp);
  uint32_t k = v.kind & VALUE_KIND_MASK;
  if (k != VALUE_REAL && k != VALUE_BOOL) goto L_GENERAL;
  sp += 12;
  VMStore<int32_t>(sp, VMTruncToInt32(v.real));
  NEXT();
}

L_PUSH_LOCAL_INDEX : {
  // An element of a local array that exists and holds a plain value: copied as the general push copies
  // it. Anything else (not an array, out of range, an element holding a reference, an unset one) goes
  // the general way, which reports what needs reporting.
  if (!localSlots) goto L_GENERAL;
  RValue* s = &localSlots[ip->a];
  if ((s->kind & VALUE_KIND_MASK) != VALUE_ARRAY || !s->arr) goto L_GENERAL;
  RefArray* r = s->arr;
  if (!r->owner) r->owner = s;  // as the general read does, found or not
  int32_t index = VMLoad<int32_t>(sp);
  if (index < 0) goto L_GENERAL;
  int32_t i = index / ARRAY_INDEX_STRIDE, j = index % ARRAY_INDEX_STRIDE;
  if (i >= r->rowCount || j >= r->rows[i].length) goto L_GENERAL;
  const RValue* e = &r->rows[i].items[j];
  if (!PlainValue(*e)) goto L_GENERAL;
  MissingInstanceFlag = false;
  g_ArrayError.failed = 0;
  sp -= 12;
  VMStoreValue(sp, *e);
  NEXT();
}

L_POP_LOCAL_INDEX : {
  // A plain value (a number, a bool...) into an element of a local array this local may write: an
  // element that exists, or the one just past a row's end while the row has spare room (zero bytes,
  // nothing to release). The rest (growth, copy on write, references, bad indices) goes the general way.
  if (!localSlots) goto L_GENERAL;
  RValue* s = &localSlots[ip->a];
  if ((s->kind & VALUE_KIND_MASK) != VALUE_ARRAY || !s->arr) goto L_GENERAL;
  RefArray* r = s->arr;
  if (r->owner != s && r->refcount != 1) goto L_GENERAL;
  RValue v = VMLoadValue(sp + 4);
  if (!PlainValue(v)) goto L_GENERAL;
  int32_t index = VMLoad<int32_t>(sp);
  if (index < 0) goto L_GENERAL;
  int32_t i = index / ARRAY_INDEX_STRIDE, j = index % ARRAY_INDEX_STRIDE;
  if (i >= r->rowCount) goto L_GENERAL;
  RefArrayRow* row = &r->rows[i];
  RValue* e;
  if (j < row->length) {
    e = &row->items[j];
    if (ValueNeedsRelease(e)) ValueFree(e);
  } else if (j == row->length && row->capacity > row->length) {
    e = &row->items[j];
    row->length = j + 1;
  } else {
    goto L_GENERAL;
  }
  if (!r->owner) r->owner = s;
  g_ArrayError.failed = 0;
  *e = v;
  sp += 20;
  NEXT();
}

L_CALL_BUILTIN:
  SET_CURRENT();
  sp = DoCallBuiltin(ip->word, sp, code + ip->pc + 4, ctx);
  if (__builtin_expect(ctx->stop, 0)) goto L_STOPPED;
  NEXT();

L_CALL_SCRIPT : {
  // DoCallScript with the call and the frame inlined.
  int32_t index = int32_t(ip->k) - VM_CALL_SCRIPT_BASE;
  CCode* callee;
  if (__builtin_expect(VM_RunnerScripts, 1)) {
    CScript* script = Script_Data(index);
    callee = script ? script->code : nullptr;
  } else {
    callee = VM_ScriptCode(index);
  }
  VMBuffer* buffer = callee ? callee->byteCode : nullptr;
  int32_t argc = int32_t(VMWordImmediate(ip->word));
  // The common call: prepared byte code, aligned arguments and room for the frame in this block. The
  // rest (no code, a refusal, the depth bound, a trace, moved arguments, a new block) goes the general
  // way, which knows where the call stands.
  if (__builtin_expect(buffer && buffer->length >= 1 && buffer->Prepared() &&
                           ctx->depth < VM_MAX_CALL_DEPTH && !VM_Tracing() &&
                           (reinterpret_cast<uintptr_t>(sp) & 7) == 0 &&
                           sp - ctx->segment->Limit() >=
                               int32_t(sizeof(VMCallFrame)) + buffer->maxDepth + VM_STACK_SLACK + 32,
                       1)) {
    VMCallFrame* f = reinterpret_cast<VMCallFrame*>(AlignDown(sp - sizeof(VMCallFrame), 16));
    EnterFrame(ctx, f, callee, buffer, argc, reinterpret_cast<RValue*>(sp), sp + 16 * argc, nullptr, ip->next,
               int32_t(ip - instrs), nullptr);
    sp = reinterpret_cast<uint8_t*>(f);
    ENTER();
    DISPATCH();
  }
  SET_CURRENT();
  sp = CallScript(index, callee, argc, sp, ctx, nullptr);
  if (__builtin_expect(ctx->stop, 0)) goto L_STOPPED;
  ENTER();
  DISPATCH();
}

L_B:
  COUNT_BRANCH();
  ip = &instrs[ip->target];
  DISPATCH();

L_BT : {
  COUNT_BRANCH();
  int32_t v = VMLoad<int32_t>(sp);
  sp += 4;
  if (v != 0) {
    ip = &instrs[ip->target];
    DISPATCH();
  }
  NEXT();
}

L_BF : {
  COUNT_BRANCH();
  int32_t v = VMLoad<int32_t>(sp);
  sp += 4;
  if (v == 0) {
    ip = &instrs[ip->target];
    DISPATCH();
  }
  NEXT();
}

L_ARITH_VV : {
  RValue r = VMLoadValue(sp), l = VMLoadValue(sp + 16);
  if (!IsNumber(l) || !IsNumber(r)) goto L_GENERAL;
  double d = ip->op == VM_FAST_ADD_VV   ? l.real + r.real
             : ip->op == VM_FAST_SUB_VV ? l.real - r.real
                                        : l.real * r.real;
  sp += 16;
  RValue out;
  ValueMakeReal(&out, d);
  VMStoreValue(sp, out);
  NEXT();
}

L_ARITH_IV : {
  // A real value below an int32 item gives a real, as the operator's rows say; anything else goes the
  // general way.
  int32_t r = VMLoad<int32_t>(sp);
  RValue l = VMLoadValue(sp + 4);
  if (l.kind != VALUE_REAL) goto L_GENERAL;
  sp += 4;
  RValue out;
  ValueMakeReal(&out, ip->op == VM_FAST_ADD_IV ? l.real + double(r) : l.real - double(r));
  VMStoreValue(sp, out);
  NEXT();
}

L_SET_VV : {
  RValue r = VMLoadValue(sp), l = VMLoadValue(sp + 16);
  if (!IsNumber(l) || !IsNumber(r)) goto L_GENERAL;
  double d = l.real - r.real;
  sp += 28;
  VMStore<int32_t>(sp, Compare(d, ip->a) ? 1 : 0);
  NEXT();
}

L_SET_IV : {
  int32_t r = VMLoad<int32_t>(sp);
  RValue l = VMLoadValue(sp + 4);
  if (!IsNumber(l)) goto L_GENERAL;
  double d = l.real - double(r);
  sp += 16;
  VMStore<int32_t>(sp, Compare(d, ip->a) ? 1 : 0);
  NEXT();
}

L_POPZ_V : {
  RValue v = VMLoadValue(sp);
  if (v.kind == VALUE_UNSET) goto L_GENERAL;
  if (ValueNeedsRelease(&v)) ValueFree(&v);
  sp += 16;
  NEXT();
}

L_RET_V : {
  // A called script returns its one value: the frame goes and the value takes the arguments' place.
  // The value moves as two words: it was mostly just written as two (a number and its kind), and a
  // wider read of it would wait for both writes to reach memory.
  if (ctx->depth == 0) goto L_GENERAL;
  uint64_t low = VMLoad<uint64_t>(sp), high = VMLoad<uint64_t>(sp + 8);
  __asm__("" : "+r"(low), "+r"(high));  // kept apart: the compiler would make them one wide read
  uint8_t* argsEnd = PopFrame(ctx);
  sp = argsEnd - 16;
  VMStore<uint64_t>(sp, low);
  VMStore<uint64_t>(sp + 8, high);
  ENTER();
  DISPATCH();
}

L_LOCAL_CMP_K : {
  if (!localSlots) goto L_PUSH_LOCAL;
  const RValue* v = &localSlots[ip->a];
  if (!IsNumber(*v)) goto L_PUSH_LOCAL;
  bool truth = Compare(v->real - double(int32_t(ip->k)), ip->b);
  ip += 3;  // the branch, counted as it runs
  COUNT_BRANCH();
  if (truth == (ip[-3].c != 0)) {
    ip = &instrs[ip[-3].target];
    DISPATCH();
  }
  NEXT();
}

L_LOCAL_ARITH : {
  if (!localSlots) goto L_PUSH_LOCAL;
  const RValue& a = localSlots[ip->a];
  const RValue& b = localSlots[ip->b];
  if (!IsNumber(a) || !IsNumber(b)) goto L_PUSH_LOCAL;
  double d = ip->k == VM_FAST_ADD_VV   ? a.real + b.real
             : ip->k == VM_FAST_SUB_VV ? a.real - b.real
                                       : a.real * b.real;
  StoreNumber(&localSlots[ip->c], d);
  ip += 4;
  DISPATCH();
}

L_LOCAL_ADD_K : {
  if (!localSlots) goto L_PUSH_LOCAL;
  const RValue& a = localSlots[ip->a];
  if (!IsNumber(a)) goto L_PUSH_LOCAL;
  StoreNumber(&localSlots[ip->c], ip->b ? a.real - double(-ip->k) : a.real + double(ip->k));
  ip += 4;
  DISPATCH();
}

L_ARG_CMP_K : {
  if (ip->a >= ScriptArgumentCount || !ScriptArguments) goto L_PUSH_ARG;
  const RValue* v = &ScriptArguments[ip->a];
  if (!IsNumber(*v)) goto L_PUSH_ARG;
  bool truth = Compare(v->real - double(int32_t(ip->k)), ip->b);
  ip += 3;  // the branch, counted as it runs
  COUNT_BRANCH();
  if (truth == (ip[-3].c != 0)) {
    ip = &instrs[ip[-3].target];
    DISPATCH();
  }
  NEXT();
}

L_ARG_ADD_K : {
  if (ip->a >= ScriptArgumentCount || !ScriptArguments) goto L_PUSH_ARG;
  const RValue* v = &ScriptArguments[ip->a];
  if (v->kind != VALUE_REAL) goto L_PUSH_ARG;
  RValue out;
  ValueMakeReal(&out, ip->b ? v->real - double(-ip->k) : v->real + double(ip->k));
  sp -= 16;
  VMStoreValue(sp, out);
  ip += 3;
  DISPATCH();
}

L_STOPPED:
  if (ResumeAtHandler(ctx, &sp)) {
    RELOAD();
    DISPATCH();
  }
L_DONE:
  return;

#undef DISPATCH
#undef NEXT
#undef RELOAD
#undef ENTER
#undef SET_CURRENT
#undef STOP_BEFORE
#undef COUNT_BRANCH
}

// The debugging loop: each word decoded here and its slot's general handler run, so the fast paths
// never run in it.
static uint32_t s_debugInstructions = 0;

static void VMExecLoopDebug(VMExecContext* ctx) {
  uint8_t* sp = ctx->fp;
  for (;;) {
    if (ctx->pc >= ctx->length) {
      if (ctx->done) return;
      ctx->current = ctx->pc;
      bool outermost = ctx->depth == 0;
      sp = RunOffEnd(sp, ctx);
      if (outermost) return;
      continue;
    }
    VM_CurrentContext = ctx;
    if (__builtin_expect(VM_StepActive, 0)) VM_StepCheck(ctx);
    if (__builtin_expect(++s_debugInstructions >= 20001, 0)) {
      s_debugInstructions = 0;
      VM_DebugService(ctx);
    }
    uint32_t word = VMLoad<uint32_t>(ctx->code + ctx->pc);
    ctx->current = ctx->pc;
    ctx->pc += VMInstructionSize(word);
    ctx->index = ctx->offsets[ctx->current / 4] + 1;
    sp = VM_HandlerTable[VMWordSlot(word)](word, sp, ctx->code + ctx->current + 4, ctx);
    VM_CurrentContext = ctx;
    if (ctx->stop) {
      if (ResumeAtHandler(ctx, &sp)) continue;
      return;
    }
  }
}

// --------------------------------------------------------------------------------------------------
// A run.

// Room left on the machine stack of this thread (bytes), or a large number when it cannot be told.
static size_t MachineStackLeft() {
  static thread_local uintptr_t low = 0;
  if (!low) {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &addr, &size);
      pthread_attr_destroy(&attr);
    }
    low = addr ? reinterpret_cast<uintptr_t>(addr) : 1;
  }
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return low > 1 && here > low ? here - low : size_t(1) << 40;
}

// --------------------------------------------------------------------------------------------------
// The collector's roots in running code.

// The collector's pass number when the outermost run began: a collection inside a run keeps what was
// made since (native routines that run code may hold it where no stack item reaches).
static uint32_t s_outerRunPass = 0;

static void MarkValueCell(const uint8_t* at) {
  RValue v = VMLoadValue(at);
  GC_MarkValue(&v, nullptr, 0);
}

// The value items of a stack picture standing below `base`, its top `skipTop` items left out.
static void MarkShape(const VMBuffer* buffer, int32_t shape, const uint8_t* base, int32_t skipTop) {
  if (!buffer || !buffer->shapes || shape < 0 || size_t(shape) >= buffer->shapes->shapes.size()) return;
  const std::vector<VMShapeItem>& items = buffer->shapes->shapes[size_t(shape)];
  size_t count = items.size() > size_t(skipTop) ? items.size() - size_t(skipTop) : 0;
  const uint8_t* at = base;
  for (size_t i = 0; i < count; i++) {
    at -= items[i].size;
    if (items[i].cls == VM_ITEM_VALUE) MarkValueCell(at);
  }
}

static void MarkLocals(ZVObjectBase* locals) {
  if (locals) locals->Mark(nullptr, 0);  // its scope chain with it
}

void VM_MarkRoots() {
  for (VMExecContext* c = VM_CurrentContext; c; c = c->parent) {
    // The innermost frame stands at its current instruction (a call, or an operation that runs code):
    // every item of its picture, the operands it works on included.
    if (c->instrs && c->offsets && c->current >= 0 && c->current < c->length) {
      int32_t index = c->offsets[c->current / 4];
      if (index >= 0) MarkShape(c->buffer, c->instrs[index].shapeIn, c->fp, 0);
    }
    MarkLocals(c->locals);
    for (int32_t i = 0; c->args && i < c->argc; i++) GC_MarkValue(&c->args[i], nullptr, 0);
    if (c->hasResult) GC_MarkValue(&c->result, nullptr, 0);
    // Frame by frame outward: the callee's arguments, then the caller's items below them (as they
    // stood at its call) and its locals.
    for (uint8_t* fp = c->fp; fp;) {
      VMCallFrame* f = reinterpret_cast<VMCallFrame*>(fp);
      if (!f->callerBuffer) break;  // the run's base record
      for (int32_t i = 0; f->args && i < f->argc; i++) GC_MarkValue(&f->args[i], nullptr, 0);
      if (f->callerBuffer->instrs && f->callerIndex >= 0 && f->callerIndex < f->callerBuffer->instrCount) {
        // The call's own items (the arguments, script_execute's script too) are left out: the callee
        // holds its arguments (above), which may have been moved off those cells.
        const VMInstr& call = f->callerBuffer->instrs[f->callerIndex];
        int32_t callItems = int32_t(VMWordImmediate(call.word));
        MarkShape(f->callerBuffer, call.shapeIn, f->callerFp, callItems > f->argc ? callItems : f->argc);
      }
      MarkLocals(f->callerLocals);
      fp = f->callerFp;
    }
  }
  if (VM_CurrentContext) GC_KeepFrom(s_outerRunPass);
}

void VMExec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals,
            int32_t argc, RValue* args) {
  if (!code || !code->byteCode) return;
  VMBuffer* buffer = code->byteCode;
  const char* name = code->name ? code->name : "";
  if (!buffer->Prepare()) {
    VMError(nullptr, "code %s refused: %s", name, buffer->error.c_str());
    return;
  }
  if (s_nesting >= VM_MAX_NESTING || MachineStackLeft() < 256 * 1024) {
    StackOverflow(nullptr, name);
    return;
  }
  if (argc < 0 || !args) argc = 0;
  if (VM_Tracing()) ReleaseConsole->Output("script = %s\n", name);
  if (VM_DisassemblyFlag) VMDisassemble(name, buffer, ReleaseConsole);

  int32_t need = 16 * argc + int32_t(sizeof(VMCallFrame)) + 16 + buffer->maxDepth + VM_STACK_SLACK;
  VMStackSegment* segment = SegmentNew(need);
  uint8_t* top = segment->Top();
  RValue* runArgs = reinterpret_cast<RValue*>(top - 16 * argc);
  for (int32_t i = 0; i < argc; i++) ValueCopy(&runArgs[i], &args[i]);
  VMCallFrame* base = reinterpret_cast<VMCallFrame*>(
      AlignDown(reinterpret_cast<uint8_t*>(runArgs) - sizeof(VMCallFrame), 16));
  std::memset(base, 0, sizeof *base);

  static uint64_t s_runs = 0;
  VMExecContext ctx{};
  ctx.run = ++s_runs;
  ctx.parent = VM_CurrentContext;
  if (ctx.parent) ctx.parent->child = &ctx;
  VM_CurrentContext = &ctx;
  ctx.segment = segment;
  ctx.self = self;
  ctx.other = other;
  ctx.args = runArgs;
  ctx.argc = argc;
  ctx.fp = reinterpret_cast<uint8_t*>(base);
  ctx.base = ctx.fp;
  SwitchCode(&ctx, code, buffer);
  ctx.pc = code->entryWord;
  ctx.index = ctx.offsets[ctx.pc / 4];
  if (locals) {
    ctx.locals = locals;
    ctx.ownsLocals = 1;
  } else {
    ctx.locals = VM_CreateLocals(VM_LocalsSize());
    ctx.ownsLocals = 0;
  }
  RValue* savedArgs = ScriptArguments;
  int32_t savedCount = ScriptArgumentCount;
  ScriptArguments = runArgs;
  ScriptArgumentCount = argc;
  // A run nested in a built-in (event_inherited, script_execute...) is no call of that built-in: the
  // argument readers used meanwhile (a byte buffer's writes, the debugger's replies while a breakpoint
  // holds) must not stop at the outer call's argument count.
  FunctionEntry* savedEntry = FunctionEntryCurrent;
  int32_t savedGateCount = FunctionArgCountCurrent;
  FunctionEntryCurrent = nullptr;
  FunctionArgCountCurrent = -1;
  if (s_nesting == 0) s_outerRunPass = GC_Pass();
  s_nesting++;
  bool profiled = ProfilerActive != 0;
  if (profiled) Profile_Begin(PROFILE_CODE, uint32_t(code->index) & 0x0FFFFFFFu);

  if (s_debugLoop)
    VMExecLoopDebug(&ctx);
  else
    VMExecLoop(&ctx);

  if (profiled && ProfilerActive) Profile_End();
  s_nesting--;
  FreeTryChain(base);
  if (ctx.parent) ctx.parent->child = nullptr;
  VM_CurrentContext = ctx.parent;
  ScriptArguments = savedArgs;
  ScriptArgumentCount = savedCount;
  FunctionEntryCurrent = savedEntry;
  FunctionArgCountCurrent = savedGateCount;
  if (ctx.ownsLocals == 0 && ctx.locals) VM_FreeLocals(ctx.locals);
  if (ctx.hasResult) {
    if (result) {
      ValueRelease(result);
      *result = ctx.result;
    } else {
      ValueRelease(&ctx.result);
    }
  }
  for (int32_t i = 0; i < argc; i++) ValueRelease(&runArgs[i]);
  // Every frame has been popped, and with it every block but the first.
  SegmentFree(ctx.segment);
}
