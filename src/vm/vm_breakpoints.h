// Interpreter breakpoints: one table of 256 entries, made effective by patching the code itself. While
// armed, the word of every breakpoint's instruction holds the break word 0xFFFF0000; the debugging
// loop meets it, the break handler stops for the debugger and then runs the instruction the word
// covers. While disarmed every patched word holds its own instruction again.
//
// Addresses come from the remote debugger (outside input): a breakpoint is taken only at the start
// of an instruction of a live, prepared code buffer, so arming can never write anywhere else. A
// buffer that goes away takes its breakpoints with it. The table is changed only while disarmed
// (a change asked for while armed disarms around itself), so a breakpoint never saves a break word.
#pragma once
#include <cstdint>
#include <vector>

class CCode;
struct VMBuffer;
struct VMExecContext;

constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
// Every entry can hold a breakpoint: the 257th distinct one is dropped.
constexpr int32_t VM_BREAKPOINT_COUNT = 256;

struct BreakpointEntry {
  uint32_t savedWord = 0;
  uint8_t* address = nullptr;      // null: a free entry
  std::vector<uint8_t> condition;  // compiled condition the debugger sent; empty: none
  VMBuffer* buffer = nullptr;
};

// Results of VM_SetBreakpoint.
enum class BreakpointResult { kSet, kAlreadySet, kTableFull, kRefused };

// Enters a breakpoint at the instruction word at `address` (the condition bytes are copied).
// kRefused: the address is not the start of an instruction of a live, prepared code buffer.
BreakpointResult VM_SetBreakpoint(const uint8_t* address, uint32_t conditionLength, const uint8_t* condition);
// The entry holding the address, or null.
const BreakpointEntry* VM_FindBreakpoint(const uint8_t* address);
void VM_RemoveBreakpoint(const uint8_t* address);
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
bool VM_BreakpointsArmed();
// Frees every entry (disarming first).
void VM_ClearBreakpoints();
int32_t VM_BreakpointCount();
const BreakpointEntry& VM_BreakpointAt(int32_t i);

// The code buffer whose code holds the address (null: none), and the instruction offset within it
// (-1 when the address is not the start of an instruction of a prepared buffer).
VMBuffer* VM_BufferHolding(const uint8_t* address, int32_t* instructionOffset);
// Every live code buffer, in the order made.
const std::vector<VMBuffer*>& VM_LiveBuffers();
// Code buffers register themselves while they live.
void VM_RegisterBuffer(VMBuffer* buffer);
void VM_UnregisterBuffer(VMBuffer* buffer);

// What a breakpoint does when the debugging loop meets it: the handler (the debugger link) decides
// whether the breakpoint holds (its condition) and services the debugger while the game stands; the
// breakpoints are disarmed around it. Null: breakpoints do not stop.
typedef void (*VMBreakHandler)(const BreakpointEntry* entry, VMExecContext* ctx);
void VM_SetBreakHandler(VMBreakHandler handler);

// The break word met by the debugging loop at ctx->current: stops for the debugger when a breakpoint
// is set there, then runs the instruction the word covers. Returns the stack as that instruction
// leaves it.
uint8_t* VM_BreakpointTrap(uint8_t* sp, const uint8_t* operand, VMExecContext* ctx);

// Stepping: after the debugger asks for a step the debugging loop checks, before each instruction,
// whether the step has reached its stop, and then runs the break handler (entry null) there. Code with
// a line table and a source text steps by source line; other code by instruction (its place is the
// instruction's offset). Into stops at the first other place, in a called script too; over at the
// first other place of the same call frame or, once that frame has returned, at the first place
// anywhere; out once the frame has returned.
enum : int32_t { VM_STEP_NONE = -1, VM_STEP_INTO = 0, VM_STEP_OVER = 1, VM_STEP_OUT = 2 };
// Starts a step of a kind from where the innermost run stands (VM_CurrentContext). With no run
// standing anywhere, any step stops at the first instruction that runs.
void VM_SetStep(int32_t kind);
void VM_ClearStep();
// Forgets where the step started but keeps its kind (a pause or a resume while a step is under way):
// into then stops at the next instruction, over and out at the next one of the frame they started in.
void VM_ClearStepStart();
int32_t VM_StepKind();
// The call depth of a run: its script frames and those of the runs it is nested in, one more per run.
int32_t VM_CallDepth(const VMExecContext* ctx);
// Whether a code object carries source lines (a non-empty line table and a source text).
bool VM_CodeHasLines(const CCode* code);
// Where the instruction at pc of the run's current code stands for stepping: its source line, or its
// offset in code without lines. *known is false for an instruction that a line table leaves out.
int32_t VM_StepPlace(const VMExecContext* ctx, int32_t pc, bool* known);
// Non-zero while a step is asked for; the debugging loop then calls VM_StepCheck before each
// instruction (at ctx->pc).
extern uint8_t VM_StepActive;
void VM_StepCheck(VMExecContext* ctx);

// Every 20,001st instruction of the debugging loop: the debugger's link gets a turn from inside
// long-running code (it may then hold the game right there). Null: nothing.
typedef void (*VMDebugService)(VMExecContext* ctx);
void VM_SetDebugService(VMDebugService service);
void VM_DebugService(VMExecContext* ctx);
