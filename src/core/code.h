// Code objects: every piece of script code the runner can run (an object's event, a script, a time-line
// moment, a room's or a placed instance's creation code) is one CCode, kept in the code table and named
// by its position there.
//
// Compiled code: a code object carries the native function that the compiled-script table gives for
// its code entry index. A game shipped as byte code: the interpreter binds the code object to the
// byte code of its entry and runs it, through the two hooks below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/value.h"

class CInstance;
struct VMBuffer;

// The signature of every compiled event, script and room function.
typedef void (*CompiledFunction)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv);

// One entry of the compiled-script table; a code entry index is a position in it.
struct CompiledScript {
  const char* name;  // kql_Script_..., kql_Object_..., kql_Room_..., kql_RoomCC_...
  CompiledFunction function;
};

// One entry of a code object's line table: a program counter of its byte code and the byte position,
// in its source text, of the source line there. A table is sorted by program counter.
struct CodeLinePair {
  int32_t pc;
  int32_t position;
};

enum : int32_t {
  CODE_KIND_ORDINARY = 1,
  CODE_KIND_SECOND_FORM = 2,
  CODE_KIND_CONSTANT = 3,  // its result is its stored value
};

class CCode {
 public:
  CCode(int32_t index, uint8_t secondForm);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;
  static void* operator new(size_t size);  // through the memory manager, like all runner objects
  static void operator delete(void* p);

  CCode* next;  // code list link, newest first
  int32_t kind;
  const char* text;                // source text of byte-code games; "" here
  RValue value;                    // stored value of a constant code object
  VMBuffer* byteCode;              // null in compiled games
  VMBuffer* locals;                // null in compiled games
  const char* source;              // copy of text
  const char* name;                // the compiled-script table entry's name, or null
  int32_t index;                   // code entry index; -1 outside the table
  const CompiledScript* compiled;  // the entry {name, function}, or null
  uint32_t borrowed;               // not 0: the destructor leaves the code list alone
  int32_t entryWord, localCount, argumentCount, flags;
  // Source lines of byte code, from the game's debug-symbol file (null and 0 without one); owned by
  // the interpreter's loaded program, like the byte code.
  const CodeLinePair* lines;
  int32_t lineCount;
};

// The compiled-script table of the linked game; code objects made afterwards use it.
void Code_SetCompiledScripts(const CompiledScript* table, int32_t count);
int32_t Code_CompiledScriptCount();
// Off with -oldexec: CodeExecute then runs nothing.
void Code_SetExecution(bool on);
// Runs byte code for the interpreter; null when there is none.
typedef bool (*ByteCodeRunner)(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags);
void Code_SetByteCodeRunner(ByteCodeRunner run);
ByteCodeRunner Code_ByteCodeRunner();  // as installed
// Gives a code object whose index has no compiled entry its byte code (the interpreter's), if the
// loaded game has an entry of that index.
void Code_SetByteCodeBinder(void (*bind)(CCode* code));
auto Code_ByteCodeBinder() -> void (*)(CCode*);  // as installed

// Appends a code object for a code entry index (null for -1) and returns its position.
int32_t CodeAdd(int32_t index, uint8_t secondForm);
// The table's entry i; null outside the table.
CCode* CodeByIndex(int32_t i);
int32_t CodeCount();
// The live code objects, newest first, and their number.
CCode* CodeListHead();
int32_t CodeListCount();

// Runs a code object; true in every case (also when execution is switched off).
bool CodeExecute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags);
// CodeExecute; a failure is reported as a non-fatal error and ErrorPending is cleared.
bool CodeExecuteAndReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags);
// CodeExecute; a failure turns result into the string "ERROR".
bool CodeExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags);
// Where CodeExecuteAndReport sends its text (the error report); null prints it to standard error.
void Code_SetErrorReporter(void (*report)(const char* text, bool fatal));
auto Code_ErrorReporter() -> void (*)(const char*, bool);  // as installed

// Allocation entries for compiled code and the value module: tracked blocks, not cleared; null is
// ignored when freeing.
void* Code_MemAlloc(size_t size);
void* Code_MemRealloc(void* block, size_t size);
void Code_MemFree(void* block);
void VM_MemFree(void* block);

// Shut-down hook of the code module: nothing to do.
void Code_Shutdown();
// Deletes every code object of the table and frees it (the game data is being freed).
void Code_FreeTable();
