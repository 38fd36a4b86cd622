#include "world/script.h"

#include <cstring>

#include "core/code.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/script_object.h"

int32_t ScriptArgumentCount;
RValue* ScriptArguments;

CScript** Script_Table;
static char** s_names;
int32_t Script_TableCount;
static CInstance* s_globalObject;
static void (*s_prepareWait)() = nullptr;
static bool s_runningTopLevels = false;

CScript::CScript(const char* name_) : name(name_) {}
CScript::~CScript() { delete code; }

void CScript::LoadFromChunk(const uint8_t* entry, const uint8_t* formBase) {
  name = (const char*)(formBase + Le_ReadU32(entry));
  stream = nullptr;
  delete code;
  code = nullptr;
  codeIndex = Le_ReadS32(entry + 4);
}

bool CScript::Compile() {
  if (codeIndex < 0) return false;
  if (codeIndex >= Code_CompiledScriptCount()) {
    // A game shipped as byte code: the code object gets its entry's byte code; an index that no
    // entry holds cannot be run.
    delete code;
    code = new CCode(codeIndex, 0);
    return code->byteCode != nullptr;
  }
  // A compiled build binds the script to its entry of the compiled-script table.
  // The table itself is private to the code module: a code object for the index finds its entry.
  CCode* bound = new CCode(codeIndex, 0);
  compiled = bound->compiled;
  delete bound;
  return compiled != nullptr && compiled->function != nullptr;
}

void Script_Clear() {
  for (int32_t i = 0; i < Script_TableCount; i++) {
    delete Script_Table[i];
    KQ_FREE(s_names[i]);
  }
  KQ_FREE(Script_Table);
  KQ_FREE(s_names);
  Script_Table = nullptr;
  s_names = nullptr;
  Script_TableCount = 0;
}

void Script_Free() { Script_Clear(); }

bool Script_Load(uint8_t* body, uint32_t length, uint8_t* formBase) {
  Script_Clear();
  int32_t n = (int32_t)Le_ReadU32(body);
  if (n <= 0) return true;
  Script_Table = static_cast<CScript**>(KQ_ALLOC_CLEAR(sizeof(CScript*) * (size_t)n));
  s_names = static_cast<char**>(KQ_ALLOC_CLEAR(sizeof(char*) * (size_t)n));
  Script_TableCount = n;
  for (int32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(body + 4 + 4 * i);
    if (at == 0) continue;
    CScript* s = new CScript("");
    s->LoadFromChunk(formBase + at, formBase);
    s->index = i;
    size_t len = strlen(s->name) + 1;
    s_names[i] = static_cast<char*>(KQ_ALLOC(len));
    memcpy(s_names[i], s->name, len);
    Script_Table[i] = s;
  }
  return true;
}

void Script_SetGlobalObject(CInstance* globalObject) { s_globalObject = globalObject; }
CInstance* Script_GlobalObject() { return s_globalObject; }

bool Script_Prepare() {
  for (int32_t i = 0; i < Script_TableCount; i++) {
    CScript* s = Script_Table[i];
    if (!s || s->Compile()) continue;
    char text[1024];
    snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s", s->name,
             "its code entry is not in the compiled-script table");
    Error_Show(text, true);
    return false;
  }
  const GameDataState& g = g_GameData;
  for (uint32_t i = 0; g.globList && i < g.globCount; i++) {
    CCode* code = new CCode(Le_ReadS32(g.globList + 4 * i), 0);
    RValue scratch;
    ValueSetUndefined(&scratch);
    CodeExecuteAndReport(s_globalObject, s_globalObject, code, &scratch, 0);
    ValueRelease(&scratch);
    delete code;
  }
  if (!g_GameHeader.objectRuntime) return true;
  // With the object runtime a script's own code is its top level (the functions it defines, its
  // globals): each runs once now. A debugger the game waits for gets its say first, so its
  // breakpoints meet that code.
  if (s_prepareWait) s_prepareWait();
  s_runningTopLevels = true;
  for (int32_t i = 0; i < Script_TableCount; i++) {
    CScript* s = Script_Table[i];
    // Only code that owns its byte code: a function defined inside another shares its byte code.
    if (!s || !s->code || !s->code->byteCode || s->code->entryWord != 0) continue;
    RValue scratch;
    ValueSetUndefined(&scratch);
    Script_Execute(i, s_globalObject, s_globalObject, 0, &scratch, nullptr);
    ValueRelease(&scratch);
  }
  s_runningTopLevels = false;
  return true;
}

bool Script_RunningTopLevels() { return s_runningTopLevels; }

void Script_SetPrepareWait(void (*wait)()) { s_prepareWait = wait; }

bool Script_FunctionReference(const char* name, RValue* out) {
  if (!name || !*name) return false;
  int32_t index = -1;
  bool found = Function_Find(name, &index);
  BuiltinFunction builtin = nullptr;
  CScript* script = nullptr;
  if (found && index >= 0 && index < Function_Count()) {
    Function_GetEntry(index, nullptr, &builtin, nullptr, nullptr);
  } else if (found && index >= FUNCTION_SCRIPT_BASE && index < FUNCTION_SCRIPT_EXECUTE) {
    script = Script_Data(index - FUNCTION_SCRIPT_BASE);
  } else if (!found) {
    // A compiled game's scripts are not callable names; their table still knows them.
    script = Script_Data(Script_Find(name));
  }
  if (!builtin && !script) return false;
  RValue v;
  ValueMakeScriptRef(&v, InstanceVariableCount());
  CScriptRef* f = static_cast<CScriptRef*>(static_cast<ZVObjectBase*>(v.obj));
  if (builtin) {
    f->native = reinterpret_cast<void*>(builtin);
    f->word = uint32_t(index) + 1;  // its table position: a call goes through the gate
  } else {
    f->script = script;
    f->code = script->code;
  }
  ValueRelease(out);
  *out = v;
  return true;
}

int32_t Script_Number() { return Script_TableCount; }
bool Script_Exists(int32_t index) { return index >= 0 && index < Script_TableCount && Script_Table[index]; }
const char* Script_GetName(int32_t index) {
  return Script_Exists(index) ? Script_Table[index]->name : "<undefined>";
}

int32_t Script_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = Script_TableCount - 1; i >= 0; i--)
    if (Script_Table[i] && strcmp(Script_Table[i]->name, name) == 0) return i;
  return -1;
}

const CScript* Script_FindSameCode(const char* name) {
  const CScript* named = Script_Data(Script_Find(name));
  if (!named || !named->code || !named->code->byteCode) return nullptr;
  for (int32_t i = Script_TableCount - 1; i >= 0; i--) {
    const CScript* s = Script_Table[i];
    if (s && s->code && s->code->entryWord == 0 && s->code->byteCode == named->code->byteCode) return s;
  }
  return nullptr;
}

bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* result,
                    RefArrayRow* row) {
  int32_t savedCount = ScriptArgumentCount;
  RValue* savedArgs = ScriptArguments;
  if (!Script_Exists(index)) return false;
  CScript* s = Script_Table[index];
  // Never read past the row: a count beyond it passes only what the row holds.
  RValue* values = row ? row->items : nullptr;
  if (!values || count < 0) count = 0;
  if (row && count > row->length) count = row->length;
  ScriptArgumentCount = count;
  ScriptArguments = values;
  if (s->compiled && s->compiled->function) {
    RValue* inline_[16];
    RValue** args = count <= 16 ? inline_ : static_cast<RValue**>(KQ_ALLOC(sizeof(RValue*) * (size_t)count));
    for (int32_t i = 0; i < count; i++) args[i] = &values[i];
    s->compiled->function(self, other, result, count, args);
    if (args != inline_) KQ_FREE(args);
  } else if (s->code) {
    // An error of the run names the script in front of its text.
    const char* outer = RuntimeError_SetScript(s->name);
    CodeExecuteOrErrorValue(self, other, s->code, result, 1);
    RuntimeError_SetScript(outer);
  }
  for (int32_t i = 0; i < count; i++) ValueRelease(&values[i]);
  ScriptArgumentCount = savedCount;
  ScriptArguments = savedArgs;
  return true;
}
