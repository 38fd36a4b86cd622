/*
 * Keeps code objects in a growable table and in a linked list, and sends each run to a native
 * function, the byte-code runner or a stored value. CodeAdd creates an object, whose constructor
 * looks its index up in the compiled-script table and otherwise hands it to the binder;
 * CodeExecute later chooses the route from what that left in the object. The script table and
 * hooks are shared module state and must be installed before CodeAdd, because existing objects are
 * not resolved again. Code_FreeTable deletes the objects, whose destructors unlink them.
 */
#include "core/code.h"

#include <cstdio>

#include "core/memory_manager.h"
#include "core/runtime_error.h"

static const CompiledScript* s_compiled;
static int32_t s_compiledCount;
static bool s_execution = true;
static ByteCodeRunner s_byteCodeRunner;
static void (*s_byteCodeBinder)(CCode* code);
static void (*s_reportError)(const char* text, bool fatal);

static CCode** s_table;
static int32_t s_tableCount;
static int32_t s_tableCapacity;

static CCode* s_listHead;
static int32_t s_listCount;

void Code_SetCompiledScripts(const CompiledScript* table, int32_t count) {
  s_compiled = table;
  s_compiledCount = table ? count : 0;
}
int32_t Code_CompiledScriptCount() { return s_compiledCount; }
void Code_SetExecution(bool on) { s_execution = on; }
void Code_SetByteCodeRunner(ByteCodeRunner run) { s_byteCodeRunner = run; }
ByteCodeRunner Code_ByteCodeRunner() { return s_byteCodeRunner; }
void Code_SetByteCodeBinder(void (*bind)(CCode* code)) { s_byteCodeBinder = bind; }
auto Code_ByteCodeBinder() -> void (*)(CCode*) { return s_byteCodeBinder; }
void Code_SetErrorReporter(void (*report)(const char* text, bool fatal)) { s_reportError = report; }
auto Code_ErrorReporter() -> void (*)(const char*, bool) { return s_reportError; }

void* CCode::operator new(size_t size) { return KQ_ALLOC_CLEAR(size); }
void CCode::operator delete(void* p) { KQ_FREE(p); }

CCode::CCode(int32_t codeIndex, uint8_t secondForm)
    : next(nullptr),
      kind(secondForm == 1 ? CODE_KIND_SECOND_FORM : CODE_KIND_ORDINARY),
      text(""),
      byteCode(nullptr),
      locals(nullptr),
      source(nullptr),
      name(nullptr),
      index(codeIndex),
      compiled(nullptr),
      borrowed(0),
      entryWord(0),
      localCount(0),
      argumentCount(0),
      flags(0),
      lines(nullptr),
      lineCount(0) {
  value.v64 = 0;
  value.flags = 0;
  value.kind = 0;
  // An index that the compiled-script table does not hold leaves a code object that runs nothing,
  // rather than one that calls through a pointer read from past the table.
  if (s_compiled && codeIndex >= 0 && codeIndex < s_compiledCount) {
    compiled = &s_compiled[codeIndex];
    name = compiled->name;
  }
  // A compiled entry wins, so the binder sees only objects without one. It has to run before
  // source is set below, so that a text it assigns is the one source points to.
  if (!compiled && s_byteCodeBinder && codeIndex >= 0) s_byteCodeBinder(this);
  source = text;
  // Objects with a negative index stay off the list, so the list can be shorter than the number of
  // objects alive.
  if (codeIndex >= 0) {
    next = s_listHead;
    s_listHead = this;
    ++s_listCount;
  }
}

CCode::~CCode() {
  if (ValueNeedsRelease(&value)) ValueFree(&value);
  // The byte-code buffers belong to the interpreter's loaded program, not to the code object.
  if (borrowed) return;
  // Walking the links instead of the nodes lets one assignment unlink the head or a middle node.
  // An object that was never listed is not found, and the count stays as it is.
  for (CCode** link = &s_listHead; *link; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      --s_listCount;
      break;
    }
  }
}

int32_t CodeAdd(int32_t codeIndex, uint8_t secondForm) {
  if (s_tableCount + 1 > s_tableCapacity) {
    // Grows by about half, so 10 becomes 15. The first growth takes the compiled count instead,
    // which gives room for one object per script without another reallocation.
    int32_t capacity = (3 * s_tableCapacity + 1) / 2;
    if (s_tableCapacity == 0) capacity = s_compiledCount;
    if (capacity < s_tableCount + 1) capacity = s_tableCount + 1;  // an empty start must still grow
    s_table = static_cast<CCode**>(KQ_REALLOC(s_table, sizeof(CCode*) * capacity));
    s_tableCapacity = capacity;
  }
  CCode* code = nullptr;
  // A null still takes a position, so the returned number always equals the count of earlier calls
  // since the table was last empty.
  if ((s_compiled || s_byteCodeRunner) && codeIndex != -1) code = new CCode(codeIndex, secondForm);
  s_table[s_tableCount] = code;
  return s_tableCount++;
}

CCode* CodeByIndex(int32_t i) { return i >= 0 && i < s_tableCount ? s_table[i] : nullptr; }
int32_t CodeCount() { return s_tableCount; }
CCode* CodeListHead() { return s_listHead; }
int32_t CodeListCount() { return s_listCount; }

bool CodeExecute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags) {
  // This returns before ErrorPending is cleared, so with execution off an earlier error stays
  // pending.
  if (!s_execution) return true;
  ErrorPending = 0;
  if (!code) return true;
  switch (code->kind) {
    case CODE_KIND_ORDINARY:
    case CODE_KIND_SECOND_FORM:
      // An entry whose function is null runs nothing; it does not fall back to byte code.
      if (code->compiled) {
        if (code->compiled->function) code->compiled->function(self, other, result, 0, nullptr);
      } else if (code->byteCode && s_byteCodeRunner) {
        s_byteCodeRunner(self, other, code, result, flags);
      }
      break;
    case CODE_KIND_CONSTANT:
      if (result) {
        ValueRelease(result);
        ValueCopy(result, &code->value);
      }
      break;
    default: break;
  }
  return true;
}

bool CodeExecuteAndReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags) {
  bool ok = CodeExecute(self, other, code, result, flags);
  if (!ok) {
    const char* text = "error while running code";
    if (s_reportError) {
      s_reportError(text, false);
    } else {
      fprintf(stderr, "%s\n", text);
    }
    ErrorPending = 0;
  }
  return ok;
}

bool CodeExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flags) {
  bool ok = CodeExecute(self, other, code, result, flags);
  if (!ok && result) ValueSetString(result, "ERROR");
  return ok;
}

void* Code_MemAlloc(size_t size) { return KQ_ALLOC(size); }
void* Code_MemRealloc(void* block, size_t size) { return KQ_REALLOC(block, size); }
void Code_MemFree(void* block) {
  if (block) KQ_FREE(block);
}
void VM_MemFree(void* block) {
  if (block) KQ_FREE(block);
}

void Code_Shutdown() {}

void Code_FreeTable() {
  // The objects must go before the array that holds their pointers; null positions are harmless to
  // delete. Resetting all three variables lets CodeAdd start again from an empty table.
  for (int32_t i = 0; i < s_tableCount; ++i) delete s_table[i];
  KQ_FREE(s_table);
  s_table = nullptr;
  s_tableCount = 0;
  s_tableCapacity = 0;
}
