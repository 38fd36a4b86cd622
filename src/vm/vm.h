// The byte-code interpreter: code buffers and their preparation, the two execution loops, and what
// the runner calls to run byte code and to load a game shipped as byte code.
//
// A code buffer is outside input. Preparation decodes every instruction once, checks every operand,
// branch target, variable reference and call index against the code and the tables, and follows the
// interpreter stack through every path of the code (the size and the kind of every item: raw numbers,
// string records, whole values, with-environments), so that no instruction ever reads an item it did
// not find or reads past what was pushed. A buffer that fails is refused with a report naming the
// code and the instruction; it never runs.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/code.h"
#include "core/value.h"

class CCode;
class CInstance;
class ZVObjectBase;
struct VMInstr;
struct VMShapeTable;

// Call flags of a code object (a script called through a function value).
enum : int32_t {
  VM_CALL_FLAG_ARGUMENTS = 1,    // builds an arguments array for the callee
  VM_CALL_FLAG_KEEP_LOCALS = 2,  // the locals object the call made outlives the call
  VM_CALL_FLAG_NO_LOCALS = 4,    // the callee runs without a locals object
};

// One block of byte code and its preparation. Several code objects may share one buffer (each starts
// at its own entry offset); the buffer knows all of them, since each is a place where the code starts
// with an empty stack.
struct VMBuffer {
  VMBuffer(const uint8_t* code, int32_t length, bool ownsCode);
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  // Checks and decodes the buffer once; later calls answer the first result. False when the code was
  // refused (the report is in `error`).
  bool Prepare();
  bool Prepared() const { return instrs != nullptr; }

  int32_t length;           // bytes of code
  int32_t localsCount = 0;  // locals of the buffer's first entry (kept for the disassembler)
  int32_t argsAndFlags = 0;
  const uint8_t* code;
  VMInstr* instrs = nullptr;   // one decoded instruction per instruction, then one that ends the code
  int32_t* offsets = nullptr;  // per 4-byte word of the code (and one past the end): instruction index
  int32_t instrCount = 0;
  int32_t maxDepth = 0;  // deepest stack of any path, in bytes below the frame
  VMShapeTable* shapes = nullptr;
  std::vector<int32_t> entries;  // offsets where the code starts
  std::string name;              // for reports
  std::string error;             // why the buffer was refused
  int32_t state = 0;             // 0 not prepared, 1 prepared, -1 refused
  // False when no instruction can reach the running code's locals object (none names a local or an
  // outer scope, none calls a built-in): a script call of it then makes none outside the debugging loop.
  bool usesLocals = true;
  bool ownsCode;
};

// Line tables: pairs {program counter, source position}, sorted by program counter.
using VMLinePair = CodeLinePair;
// The last pair whose program counter is not above pc; null for a null or empty table or one whose
// first pair lies beyond pc.
const VMLinePair* VMLineTableFind(const VMBuffer* lineTable, int32_t pc);
const VMLinePair* VMLineTableFind(const VMLinePair* pairs, int32_t count, int32_t pc);

// What the interpreter needs of a code object beyond CCode: kept by the code object's buffer owner.
// The runner's CCode carries byteCode, name, entryWord, localCount, argumentCount and flags.

// For the collector (inside its marking): every value of the code under way, in every run nested in
// another and every frame of each: stack items, arguments, locals objects and their scope chains, a
// run's result; captured locals a collection does not reach go after it. A collection inside a run
// also keeps the objects made since the outermost run began.
void VM_MarkRoots();
// The shut-down, after the script objects are freed: the captured locals still kept (their functions
// were reachable at the last collection) go too.
void VM_FreeCapturedLocals();
// Runs a code object's byte code to its end. The arguments are copied into the run (each copy takes
// its own reference); `result` (may be null) receives the value a `ret` returned (released first);
// `locals` (may be null) is used instead of a new locals object and outlives the run.
void VMExec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals,
            int32_t argc, RValue* args);

// The debugging loop (the general handler of every slot, one instruction decoded at a time) instead of
// the fast loop. Both give the same results; the remote debugger, when there is one, uses the
// debugging loop.
void VM_SetDebugLoop(bool on);
bool VM_DebugLoop();

// Where interpreter errors go: the fatal report through the run-time errors (RuntimeError) by default.
// A run that meets an error stops after the instruction that raised it.
void VM_SetErrorReporter(void (*report)(const char* text));
// The name of the innermost run's code (a crash report names it): null while no byte code runs or
// when the code has no name.
const char* VM_CurrentCodeName();
// Where the innermost run stands, for error reports: false while no byte code runs. `line` is -1 and
// the texts are empty without the code's source lines; `fileName` is the name a "#line" directive
// above the line gives, else empty.
bool VM_CurrentPlace(std::string* codeName, bool* hasLines, std::string* fileName, int32_t* line,
                     std::string* lineText);
// A run too deep for the stack: with a box installed (a run with a window), the box shows the
// code's name under "Stack overflow..." and the process ends with code 1; without one the error
// "Stack overflow detected - <code>" goes through the reporter above.
void VM_SetStackOverflowBox(void (*box)(const char* text, const char* caption));

// Called at every 4,096th executed branch (the window's message pump by default, which keeps a long
// loop responsive). Tests and the fuzzer count or stop runs there.
void VM_SetBranchPump(void (*pump)());
void (*VM_BranchPump())();
uint32_t VM_BranchCount();
// Asks every running loop to stop at its next branch or call (a fuzzer's budget, a game that ends).
void VM_RequestStop();

// Object-runtime exceptions. A built-in that throws (with a try block waiting, or a native catcher)
// sets VM_ThrowPending; the instruction then ends as a stop does, and the loops unwind frames to the
// innermost try block: its stack is reset to its frame, the exception value (from `deliver`, which
// clears the pending state) is pushed, and the run goes on at the catch address, else the finally
// address. A run with no try block ends, and its caller's loop goes on looking. A try block's addresses
// are the two constant arguments of "@@try_hook@@" (catch, finally; -1 for none); preparation starts
// a stack of one value at each.
extern uint8_t VM_ThrowPending;
void VM_SetExceptionDelivery(void (*deliver)(RValue* out));
// The try records of the innermost frame of the running code (@@try_hook@@ / @@try_unhook@@), and
// whether any frame of any running context has one (an exception then has a handler).
bool VM_PushTryRecord(int32_t catchPc, int32_t finallyPc);
void VM_PopTryRecord();
bool VM_AnyTryRecord();

// The object runtime's comparisons (set kinds 7 to 15: relational, in, abstract and strict equality):
// the handler reads both operands, pushes its 4-byte 0 or 1 in their place and returns the new stack
// pointer. Until one is installed, preparation refuses those kinds.
typedef uint8_t* (*VMObjectCompare)(uint32_t word, uint8_t* sp, void* ctx);
void VM_SetObjectCompare(VMObjectCompare compare);
bool VM_HasObjectCompare();
// The object runtime's operator modes (VM_UsesObjectRuntime: add, sub, mul, div, mod, neg, not, the
// bitwise members and shifts, conv): the handler pops the operands as values, pushes a 16-byte value
// (a 4-byte bool for conv's truth and not mode 1; undefined or 0 of that size after a throw) and
// returns the new stack pointer. Until one is installed, preparation refuses those modes.
typedef uint8_t* (*VMObjectArith)(uint32_t word, uint8_t* sp, void* ctx);
void VM_SetObjectArith(VMObjectArith arith);
bool VM_HasObjectArith();

// Limits: script calls within one run, and runs nested inside runs (built-ins that run code).
constexpr int32_t VM_MAX_CALL_DEPTH = 65536;
constexpr int32_t VM_MAX_NESTING = 128;

// The strings of push.s: the game's string table (set from the loaded game data), or a table that a
// test hands over (kept by the caller while in use).
void VM_SetStrings(const std::vector<std::string>* strings);
const std::vector<std::string>* VM_Strings();
int32_t VM_StringCount();

// The strings that come with code the debugger sends for evaluation, present only while such code is
// prepared and runs (null otherwise): operands of push.ds index it, and an entry that is no text pushes
// a null string. The caller keeps the table while it is in use.
void VM_SetDebugStrings(const std::vector<std::optional<std::string>>* strings);
const std::vector<std::optional<std::string>>* VM_DebugStrings();

// The names of a code's locals (slot order), for messages and listings.
void VM_SetLocalNames(const std::string& codeName, const std::vector<std::string>& names);
// Every code's local names, by code name.
const std::map<std::string, std::vector<std::string>>& VM_LocalNames();

// The largest locals count of any code object: the locals object of an outermost run has this many
// slots, and every local slot id must lie below it.
void VM_SetLocalsSize(int32_t slots);
int32_t VM_LocalsSize();

// Scripts called from byte code, by script index: whether the script exists, its code object (null
// when it has none; such a call returns 0 at once) and its name for the script trace (null, or a null
// answer: the code object's name). The runner's script table by default; tests set their own.
struct VMScriptLookup {
  bool (*exists)(int32_t scriptIndex);
  CCode* (*code)(int32_t scriptIndex);
  const char* (*name)(int32_t scriptIndex) = nullptr;
};
void VM_SetScriptLookup(const VMScriptLookup* lookup);

// The runner's hook for CCode: binds a code object to its entry of the loaded byte code, with its line
// table and source text when the game's debug-symbol file gives them.
void VM_BindCode(CCode* code);
// Reads the source lines of the debug symbols loaded now (g_DebugSymbols) again and gives them to
// every live code object of the loaded byte code (the load does this itself; tests load their own).
void VM_LoadDebugLines();

// Installs the interpreter into the runner: the byte-code runner and binder of code objects, the
// script names of Function_Find. VM_Init runs at start-up; VM_Shutdown at shut-down.
void VM_Init();
void VM_Shutdown();
// The chunk loaders of byte-code games (CODE, VARI, FUNC) and the reset of the loaded byte code.
void VM_RegisterLoaders();
// Prepares every code buffer of the loaded game; false with a report naming the first refused code,
// or with an empty report when a variable or function the code names was not found: that is said
// as the fatal error "Error on load\nUnable to find ..." itself.
bool VM_PrepareGame(std::string* error);
// The byte code of the loaded game is gone (a new load, shut-down).
void VM_FreeProgram();
