#include "vm/vm_breakpoints.h"

#include <algorithm>
#include <cstring>

#include "vm/vm.h"
#include "vm/vm_internal.h"

namespace {

BreakpointEntry s_table[VM_BREAKPOINT_COUNT];
bool s_armed = false;
VMBreakHandler s_handler = nullptr;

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

BreakpointResult VM_SetBreakpoint(const uint8_t* address, uint32_t conditionLength, const uint8_t* condition) {
  int32_t offset = -1;
  VMBuffer* buffer = VM_BufferHolding(address, &offset);
  if (!buffer || offset < 0) return BreakpointResult::kRefused;
  if (VM_FindBreakpoint(address)) return BreakpointResult::kAlreadySet;
  BreakpointResult result = BreakpointResult::kTableFull;
  Disarmed([&] {
    for (BreakpointEntry& e : s_table) {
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

uint8_t* VM_BreakpointTrap(uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
  const uint8_t* address = ctx->code + ctx->current;
  const BreakpointEntry* entry = VM_FindBreakpoint(address);
  // A break word that no breakpoint planted is nothing.
  if (!entry) return sp;
  uint32_t saved = entry->savedWord;
  bool wasArmed = s_armed;
  VM_DisarmBreakpoints();
  if (s_handler) s_handler(entry, ctx);
  // The covered instruction, as the loop would have run it.
  ctx->pc = ctx->current + VMInstructionSize(saved);
  sp = VM_HandlerTable[VMWordSlot(saved)](saved, sp, operand, ctx);
  if (wasArmed) VM_ArmBreakpoints();
  return sp;
}
