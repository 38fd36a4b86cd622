#include "vm/vm_breakpoints.h"

#include <algorithm>
#include <cstring>

#include "vm/vm.h"
#include "vm/vm_disasm.h"
#include "vm/vm_internal.h"

namespace {

BreakpointEntry s_table[VM_BREAKPOINT_COUNT];
bool s_armed = false;
VMBreakHandler s_handler = nullptr;

// Where a step started: the place (source line, or instruction offset in code without lines) and the
// call frame, named by its run and its depth within the run.
struct StepState {
  int32_t kind = VM_STEP_NONE;
  int32_t place = -1;
  const void* code = nullptr;  // the code object (or buffer) that ran; null: no run stood anywhere
  uint64_t run = 0;
  int32_t frame = 0;
  bool returned = false;      // the frame has returned (or its run ended) since
  bool startCleared = false;  // a pause or resume forgot the place: any place is another one
};
StepState s_step;

// The line last looked up: a loop stepped over asks for the same few lines again and again.
struct LineCache {
  const VMLinePair* pair = nullptr;
  const char* source = nullptr;
  int32_t line = -1;
};
LineCache s_lineCache;

std::vector<VMBuffer*>& Buffers() {
  static std::vector<VMBuffer*> buffers;
  return buffers;
}

uint32_t ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
void WriteWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

void Free(BreakpointEntry& e) {
  e.address = nullptr;
  e.savedWord = 0;
  e.condition.clear();
  e.buffer = nullptr;
}

// Runs a change of the table while disarmed, arming again when it was armed.
template <typename F>
void Disarmed(F change) {
  bool was = s_armed;
  if (was) VM_DisarmBreakpoints();
  change();
  if (was) VM_ArmBreakpoints();
}

}  // namespace

void VM_RegisterBuffer(VMBuffer* buffer) { Buffers().push_back(buffer); }

void VM_UnregisterBuffer(VMBuffer* buffer) {
  auto& b = Buffers();
  b.erase(std::remove(b.begin(), b.end(), buffer), b.end());
  // Its breakpoints go with it: nothing may write into code that is gone.
  for (BreakpointEntry& e : s_table)
    if (e.address && e.buffer == buffer) Free(e);
}

const std::vector<VMBuffer*>& VM_LiveBuffers() { return Buffers(); }

VMBuffer* VM_BufferHolding(const uint8_t* address, int32_t* instructionOffset) {
  if (instructionOffset) *instructionOffset = -1;
  for (VMBuffer* b : Buffers()) {
    if (!b->code || b->length <= 0) continue;
    const uint8_t* start = b->code;
    if (address < start || address >= start + b->length) continue;
    int32_t offset = int32_t(address - start);
    if (instructionOffset && b->Prepared() && offset % 4 == 0 && offset + 4 <= b->length) {
      int32_t index = b->offsets[offset / 4];
      if (index >= 0 && index < b->instrCount && b->instrs[index].pc == offset) *instructionOffset = offset;
    }
    return b;
  }
  return nullptr;
}

BreakpointResult VM_SetBreakpoint(const uint8_t* address, uint32_t conditionLength,
                                  const uint8_t* condition) {
  int32_t offset = -1;
  VMBuffer* buffer = VM_BufferHolding(address, &offset);
  if (!buffer || offset < 0) return BreakpointResult::kRefused;
  if (VM_FindBreakpoint(address)) return BreakpointResult::kAlreadySet;
  BreakpointResult result = BreakpointResult::kTableFull;
  Disarmed([&] {
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; i++) {
      BreakpointEntry& e = s_table[i];
      if (e.address) continue;
      e.address = const_cast<uint8_t*>(address);
      e.buffer = buffer;
      e.savedWord = ReadWord(address);
      if (condition && conditionLength > 0) e.condition.assign(condition, condition + conditionLength);
      result = BreakpointResult::kSet;
      return;
    }
  });
  return result;
}

const BreakpointEntry* VM_FindBreakpoint(const uint8_t* address) {
  if (!address) return nullptr;
  for (const BreakpointEntry& e : s_table)
    if (e.address == address) return &e;
  return nullptr;
}

void VM_RemoveBreakpoint(const uint8_t* address) {
  if (!address) return;
  Disarmed([&] {
    for (BreakpointEntry& e : s_table)
      if (e.address == address) {
        Free(e);
        return;
      }
  });
}

void VM_ArmBreakpoints() {
  for (BreakpointEntry& e : s_table)
    if (e.address) WriteWord(e.address, VM_BREAK_WORD);
  s_armed = true;
}

void VM_DisarmBreakpoints() {
  for (int32_t i = VM_BREAKPOINT_COUNT - 1; i >= 0; i--)
    if (s_table[i].address) WriteWord(s_table[i].address, s_table[i].savedWord);
  s_armed = false;
}

bool VM_BreakpointsArmed() { return s_armed; }

void VM_ClearBreakpoints() {
  if (s_armed) VM_DisarmBreakpoints();
  for (BreakpointEntry& e : s_table) Free(e);
}

int32_t VM_BreakpointCount() {
  int32_t n = 0;
  for (const BreakpointEntry& e : s_table) n += e.address != nullptr;
  return n;
}

const BreakpointEntry& VM_BreakpointAt(int32_t i) { return s_table[i]; }

void VM_SetBreakHandler(VMBreakHandler handler) { s_handler = handler; }

uint8_t VM_StepActive = 0;

namespace {
// What names the running code: several code objects may share one buffer, so the code object first.
const void* CodeIdentity(const VMExecContext* ctx) {
  return ctx->codeObject ? static_cast<const void*>(ctx->codeObject) : static_cast<const void*>(ctx->buffer);
}
}  // namespace

int32_t VM_CallDepth(const VMExecContext* ctx) {
  int32_t depth = 0;
  for (; ctx; ctx = ctx->parent) depth += 1 + ctx->depth;
  return depth;
}

bool VM_CodeHasLines(const CCode* code) {
  return code && code->lines && code->lineCount > 0 && code->source && *code->source;
}

int32_t VM_StepPlace(const VMExecContext* ctx, int32_t pc, bool* known) {
  *known = true;
  const CCode* code = ctx->codeObject;
  if (!VM_CodeHasLines(code)) return pc;
  // The tables a code object gets are checked to be in program-counter order: the last pair at or
  // before pc is found by halves, as a long table stepped through a long loop asks at every instruction.
  const VMLinePair* end = code->lines + code->lineCount;
  const VMLinePair* after =
      std::upper_bound(code->lines, end, pc, [](int32_t at, const VMLinePair& p) { return at < p.pc; });
  const VMLinePair* pair = after == code->lines ? nullptr : after - 1;
  if (!pair) {
    *known = false;
    return -1;
  }
  if (pair != s_lineCache.pair || code->source != s_lineCache.source)
    s_lineCache = {pair, code->source, VMSourceLineNumber(pair, code->source, nullptr)};
  *known = s_lineCache.line >= 0;
  return s_lineCache.line;
}

void VM_SetStep(int32_t kind) {
  if (kind < VM_STEP_INTO || kind > VM_STEP_OUT) return VM_ClearStep();
  const VMExecContext* ctx = VM_CurrentContext;
  s_step = StepState{};
  s_lineCache = LineCache{};
  s_step.kind = kind;
  if (ctx && ctx->code) {
    bool known;
    s_step.place = VM_StepPlace(ctx, ctx->current, &known);
    s_step.code = CodeIdentity(ctx);
    s_step.run = ctx->run;
    s_step.frame = ctx->depth;
  }
  VM_StepActive = 1;
}

void VM_ClearStep() {
  s_step = StepState{};
  VM_StepActive = 0;
}

void VM_ClearStepStart() {
  s_step.place = -1;
  s_step.startCleared = true;
}

int32_t VM_StepKind() { return s_step.kind; }

namespace {
// Whether the step has reached its stop at the instruction at `pc` of the run. Into: the first other
// place, in this frame or any other; over: the first other place in this frame, or the first place
// once the frame has returned; out: the first place once the frame has returned. A frame has returned
// when its run stands at a lower depth or has ended (the next code to run is then the stop). In code
// with lines, instructions of no known line are never a stop.
bool StepReached(const VMExecContext* ctx, int32_t pc) {
  if (s_step.kind == VM_STEP_NONE) return false;
  // Stepped while no byte code ran: the first instruction to run is the stop.
  if (!s_step.code) return true;
  const VMExecContext* start = ctx;
  while (start && start->run != s_step.run) start = start->parent;
  if (!start || start->depth < s_step.frame) s_step.returned = true;
  bool known;
  int32_t place = VM_StepPlace(ctx, pc, &known);
  if (!known) return false;
  if (s_step.returned) return true;
  bool startFrame = ctx == start && ctx->depth == s_step.frame;
  // Without its starting place a step stops at the next instruction it may stop at: into anywhere,
  // over and out in the frame it started in (or once that frame has returned).
  if (s_step.startCleared) return s_step.kind == VM_STEP_INTO || startFrame;
  switch (s_step.kind) {
    case VM_STEP_INTO: return !startFrame || place != s_step.place;
    case VM_STEP_OVER: return startFrame && place != s_step.place;
    default: return false;
  }
}
}  // namespace

void VM_StepCheck(VMExecContext* ctx) {
  if (ctx->pc >= ctx->length || !StepReached(ctx, ctx->pc)) return;
  // A breakpoint on the same instruction stops there itself (its trap ends the step): one stop.
  if (s_armed && VM_FindBreakpoint(ctx->code + ctx->pc)) return;
  // The step ends before the handler runs, so a step asked for while the game stands here holds.
  VM_ClearStep();
  ctx->current = ctx->pc;
  bool wasArmed = s_armed;
  if (wasArmed) VM_DisarmBreakpoints();
  if (s_handler) s_handler(nullptr, ctx);
  if (wasArmed || VM_BreakpointCount() > 0) VM_ArmBreakpoints();
}

uint8_t* VM_BreakpointTrap(uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  const uint8_t* address = ctx->code + ctx->current;
  const BreakpointEntry* entry = VM_FindBreakpoint(address);
  // A break word that no breakpoint planted is nothing.
  if (!entry) return sp;
  uint32_t saved = entry->savedWord;
  bool wasArmed = s_armed;
  // A step that ends here stops whatever the breakpoint's condition says (a null entry).
  bool stepStops = VM_StepActive && StepReached(ctx, ctx->current);
  if (stepStops) VM_ClearStep();
  VM_DisarmBreakpoints();
  if (s_handler) s_handler(stepStops ? nullptr : entry, ctx);
  // The covered instruction, as the loop would have run it.
  ctx->pc = ctx->current + VMInstructionSize(saved);
  sp = VM_HandlerTable[VMWordSlot(saved)](saved, sp, operand, ctx);
  if (wasArmed || VM_BreakpointCount() > 0) VM_ArmBreakpoints();
  return sp;
}

namespace {
VMDebugService s_service = nullptr;
}

void VM_SetDebugService(VMDebugService service) { s_service = service; }

void VM_DebugService(VMExecContext* ctx) {
  if (!s_service) return;
  // The link reads and changes the code without break words.
  bool wasArmed = s_armed;
  if (wasArmed) VM_DisarmBreakpoints();
  ctx->current = ctx->pc;
  s_service(ctx);
  if (wasArmed || VM_BreakpointCount() > 0) VM_ArmBreakpoints();
}
