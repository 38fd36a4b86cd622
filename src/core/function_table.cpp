#include "core/function_table.h"

#include <cstdio>
#include <cstring>

#include "core/call_frame.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"

int32_t FunctionArgCountCurrent = -1;

static FunctionEntry* s_entries;
static int32_t s_count;
static int32_t s_capacity;
// Entries the table's block has room for; the capacity grows in its steps inside it.
static int32_t s_room;

// The room the first entry takes: more than every built-in the runner registers (about 3,000), so
// the table is never copied while it fills. A block grown step by step was copied and cleared at
// each step, about a hundred new pages at start-up where the table's own 60 are needed.
constexpr int32_t kFunctionTableRoom = 4096;

// Positions of the entries by name (open addressing on a hash of the name; a slot holds the position
// of the first entry of its name plus one, 0 is empty), kept as entries are added: a compiled game
// binds a hundred or more built-in names at its start, each a walk through the whole table before.
static int32_t* s_index;
static uint32_t s_indexSlots;  // a power of two, at least twice the entries

static uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (h ^ *p) * 16777619u;
  return h;
}

// The slot of `name` in the index: its entry's, or the empty one where it would go.
static uint32_t IndexSlot(const char* name) {
  const uint32_t mask = s_indexSlots - 1;
  uint32_t at = NameHash(name) & mask;
  while (s_index[at] != 0 && strcmp(s_entries[s_index[at] - 1].name, name) != 0) at = (at + 1) & mask;
  return at;
}

static void IndexEntry(int32_t position) {
  uint32_t at = IndexSlot(s_entries[position].name);
  if (s_index[at] == 0) s_index[at] = position + 1;  // a repeated name keeps its first entry
}

static void IndexNewEntry() {
  if (uint32_t(s_count) * 2 > s_indexSlots) {
    KQ_FREE(s_index);
    s_indexSlots = s_indexSlots ? s_indexSlots * 2 : 8192;
    s_index = static_cast<int32_t*>(KQ_ALLOC_CLEAR(sizeof(int32_t) * s_indexSlots));
    for (int32_t i = 0; i < s_count - 1; ++i) IndexEntry(i);
  }
  IndexEntry(s_count - 1);
}

static FunctionNameHooks s_nameHooks;
static bool s_compiledGame = true;

void Function_Add(const char* name, BuiltinFunction function, int32_t argc, bool pure) {
  if (s_count >= s_capacity) {
    s_capacity += FUNCTION_TABLE_GROWTH;
    if (s_capacity > s_room) {
      s_room = s_room == 0 && s_capacity < kFunctionTableRoom ? kFunctionTableRoom : s_capacity;
      // Past the first room, grown in place (large blocks by remapping their pages).
      s_entries = static_cast<FunctionEntry*>(KQ_GROW(s_entries, sizeof(FunctionEntry) * s_room, nullptr));
    }
  }
  FunctionEntry* e = &s_entries[s_count];
  memset(e, 0, sizeof(*e));
  if (name) strncpy(e->name, name, FUNCTION_NAME_SIZE - 1);
  e->function = function;
  e->argc = argc;
  e->pure = pure ? 1 : 0;
  ++s_count;
  IndexNewEntry();
}

void Function_Replace(const char* name, BuiltinFunction function) {
  if (!name) return;
  for (int32_t i = 0; i < s_count; ++i) {
    if (strcmp(s_entries[i].name, name) == 0) {
      s_entries[i].function = function;
      return;
    }
  }
}

void Function_SetNameHooks(const FunctionNameHooks* hooks) {
  s_nameHooks = hooks ? *hooks : FunctionNameHooks{};
}
const FunctionNameHooks& Function_NameHooks() { return s_nameHooks; }
void Function_SetCompiledGame(bool compiled) { s_compiledGame = compiled; }

bool Function_Find(const char* name, int32_t* index) {
  *index = -1;
  if (!name || !name[0]) return false;
  if (s_nameHooks.scriptFind) {
    int32_t i = s_nameHooks.scriptFind(name);
    if (i >= 0) {
      *index = FUNCTION_SCRIPT_BASE + i;
      return true;
    }
  }
  if (s_nameHooks.extensionFind) {
    int32_t id = s_nameHooks.extensionFind(name);
    if (id >= 0) {
      *index = FUNCTION_EXTENSION_BASE + id;
      return true;
    }
  }
  if (!s_compiledGame && strcmp(name, "script_execute") == 0) {
    *index = FUNCTION_SCRIPT_EXECUTE;
    return true;
  }
  if (s_count > 0) {
    const int32_t at = s_index[IndexSlot(name)];
    if (at != 0) {
      *index = at - 1;
      return true;
    }
  }
  return false;
}

void Function_GetEntry(int32_t index, FunctionEntry** entry, BuiltinFunction* function, int32_t* argc,
                       bool* pure) {
  if (index < 0 || index >= s_count) return;
  FunctionEntry* e = &s_entries[index];
  if (entry) *entry = e;
  if (function) *function = e->function;
  if (argc) *argc = e->argc;
  if (pure) *pure = e->pure != 0;
}

int32_t Function_Count() { return s_count; }
int32_t Function_Capacity() { return s_capacity; }

void Function_FreeTable() {
  KQ_FREE(s_entries);
  s_entries = nullptr;
  s_count = 0;
  s_capacity = 0;
  s_room = 0;
  KQ_FREE(s_index);
  s_index = nullptr;
  s_indexSlots = 0;
}

// Calls of up to this many arguments copy them into a stack array; longer calls use one tracked block.
enum { GATE_STACK_ARGS = 32 };

RValue* CallBuiltinByIndex(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                           RValue** args) {
  ValueRelease(result);
  // Bound references can still hold -1 (unbound), a script or an extension index: none of these is a
  // table position, so they are refused here rather than read past the table.
  if (index < 0 || index >= s_count) {
    RuntimeError("call of unknown built-in function (index %d)", index);
    return result;
  }
  FunctionEntry* entry = &s_entries[index];
  if (argc < 0 || (argc > 0 && !args)) {
    RuntimeError("%s() - wrong number of arguments", entry->name);
    return result;
  }
  if (!entry->function) return result;

  // The count is not compared with the registered one: a built-in checks its own arguments and says
  // what is wrong in its own words. The array it gets holds at least the registered count, the ones
  // not given unset, so one that indexes its arguments directly never reads past them; the argument
  // readers stop at argc and read unset beyond it too.
  const int32_t slots = entry->argc > argc ? entry->argc : argc;
  alignas(16) RValue stackArgs[GATE_STACK_ARGS];
  RValue* copied = stackArgs;
  if (slots > GATE_STACK_ARGS) copied = static_cast<RValue*>(KQ_ALLOC(sizeof(RValue) * slots));
  for (int32_t i = 0; i < argc; ++i) {
    if (args[i]) {
      memcpy(&copied[i], args[i], sizeof(RValue));
    } else {
      ValueSetUndefined(&copied[i]);  // a missing argument reads as undefined rather than crashing
    }
  }
  for (int32_t i = argc; i < slots; ++i) {
    copied[i].v64 = 0;
    copied[i].flags = 0;
    copied[i].kind = VALUE_UNSET;
  }

  FunctionEntry* savedEntry = FunctionEntryCurrent;
  int32_t savedArgc = FunctionArgCountCurrent;
  FunctionEntryCurrent = entry;
  FunctionArgCountCurrent = argc;
  entry->function(result, self, other, argc, slots ? copied : nullptr);
  FunctionEntryCurrent = savedEntry;
  FunctionArgCountCurrent = savedArgc;

  if (copied != stackArgs) KQ_FREE(copied);
  return result;
}

void F_DebugGetCallstack(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  int32_t n = 0;
  for (ScriptStackFrame* f = CallFrame_Current(); f; f = f->previous) ++n;

  ValueRelease(result);
  result->kind = VALUE_ARRAY;
  result->flags = 0;
  result->arr = RefArrayNew(result);
  RefArray* array = result->arr;
  array->rows = static_cast<RefArrayRow*>(KQ_ALLOC_CLEAR(sizeof(RefArrayRow)));
  array->rowCount = 1;
  array->rows[0].length = n + 1;
  array->rows[0].items = static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * (n + 1)));  // real 0s

  int32_t k = 0;
  for (ScriptStackFrame* f = CallFrame_Current(); f; f = f->previous, ++k) {
    const char* name = f->name ? f->name : "";
    RValue* item = &array->rows[0].items[k];
    if (f->line < 0) {
      ValueSetString(item, name);
      continue;
    }
    size_t size = strlen(name) + 16;
    char* text = static_cast<char*>(KQ_ALLOC(size));
    snprintf(text, size, "%s:%d", name, f->line + 1);
    ValueSetString(item, text);
    KQ_FREE(text);
  }
}

const char* GetCallStackText() { return ""; }
