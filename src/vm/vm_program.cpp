// A game shipped as byte code: its CODE chunk (copied out of the game data, so that the VARI and FUNC
// chunks can fill in variable ids and function indices without changing the data), the code objects
// bound to its entries, the string table, and the interpreter's place in the runner.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/code.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/builtin_variables.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/extension_packages.h"
#include "vm/vm_internal.h"

const VMOpHandler VM_HandlerTable[32] = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI, DoPop,  DoDup,     DoConv,
    DoMul,  DoDiv,       DoRem,        DoMod,         DoAdd,   DoSub,  DoAnd,     DoOr,
    DoXor,  DoNeg,       DoNot,        DoShl,         DoShr,   DoSet,  DoB,       DoBT,
    DoBF,   DoCall,      DoPushEnv,    DoPopEnv,      DoRet,   DoExit, DoPopNull, DoPopNull};

namespace {

struct Entry {
  std::string name;
  VMBuffer* buffer = nullptr;
  int32_t entryOffset = 0;
  int32_t locals = 0;
  int32_t args = 0;
  int32_t flags = 0;
};

// How a load failure is said: damaged data by the preparation's own message; a name the runner does
// not know as the fatal error of its own text, a variable of the new tables as a run-time error.
enum class LinkFailure { kDamaged, kShown, kRunTime };

struct Program {
  bool oldFormat = false;   // data version before 15: old layouts and opcode numbers
  uint8_t* copy = nullptr;  // the CODE chunk's body, ours to patch
  uint32_t bodyStart = 0;   // its offset in the game data
  uint32_t bodyLength = 0;
  std::vector<VMBuffer*> buffers;
  std::vector<Entry> entries;  // by code entry index
  std::string error;           // the first load failure (an unknown variable or function)
  LinkFailure errorKind = LinkFailure::kDamaged;
  int32_t variLocals = 0;
  DebugLineData lines;  // source lines from the debug-symbol file
  ~Program() {
    for (VMBuffer* b : buffers) delete b;
    KQ_FREE(copy);
  }
};

Program* s_program = nullptr;
int32_t ScriptFind(const char* name) { return Script_Find(name); }
const std::vector<std::string>* s_testStrings = nullptr;
const std::vector<std::optional<std::string>>* s_debugStrings = nullptr;
std::map<std::string, std::vector<std::string>> s_localNames;

bool FindChunk(const char* code, uint32_t* body, uint32_t* length) {
  const GameDataState& g = g_GameData;
  if (!g.data || g.size < 8) return false;
  for (uint32_t pos = 8; pos + 8 <= g.size;) {
    uint32_t len = Le_ReadU32(g.data + pos + 4);
    if (len > g.size - pos - 8) return false;
    if (std::memcmp(g.data + pos, code, 4) == 0 && len > 0) {
      *body = pos + 8;
      *length = len;
      return true;
    }
    pos += 8 + len;
  }
  return false;
}

const char* Text(uint32_t offset) {
  return offset ? reinterpret_cast<const char*>(g_GameData.data + offset) : "";
}

// The operand word at `offset` + 4 (an offset in the game data) inside our copy, or null.
uint8_t* Occurrence(uint32_t offset) {
  Program* p = s_program;
  uint64_t at = uint64_t(offset) + 4;
  if (!p || at < p->bodyStart || at + 4 > uint64_t(p->bodyStart) + p->bodyLength) return nullptr;
  return p->copy + (at - p->bodyStart);
}

void Fail(const std::string& what, LinkFailure kind = LinkFailure::kDamaged) {
  if (s_program && s_program->error.empty()) {
    s_program->error = what;
    s_program->errorKind = kind;
  }
}

// Writes variable `name`'s id into the `count` operand words of its occurrence chain from `occurrence`,
// keeping each word's top four bits; the next link is the low `linkBits` bits of the word, signed.
void PatchVariableChain(const char* name, int32_t id, int32_t count, uint32_t occurrence, int linkBits) {
  const int shift = 32 - linkBits;
  for (int32_t k = 0; k < count; k++) {
    uint8_t* w = Occurrence(occurrence);
    if (!w) {
      Fail(std::string("variable ") + name + ": an occurrence lies outside the byte code");
      break;
    }
    uint32_t old = Le_ReadU32(w);
    Le_WriteU32(w, (old & 0xF0000000u) | (uint32_t(id) & VM_VAR_ID_MASK));
    occurrence = uint32_t(int64_t(occurrence) + (int32_t(old << shift) >> shift));
  }
}

// The source lines of the loaded debug symbols; a damaged file leaves every code without them (the
// debugger then steps by instruction).
void ReadLines(Program* p) {
  std::string why;
  if (!DebugSymbols_ReadLines(g_DebugSymbols, &p->lines, &why))
    ErrorConsole->Output("Debug symbols: %s; source lines are not used\n", why.c_str());
}

void AttachLines(CCode* code) {
  code->lines = nullptr;
  code->lineCount = 0;
  code->text = "";
  if (s_program && code->index >= 0) {
    const DebugLineData& d = s_program->lines;
    size_t i = size_t(code->index);
    if (i < d.tableOf.size() && d.tableOf[i] >= 0) {
      const std::vector<CodeLinePair>& t = d.tables[size_t(d.tableOf[i])];
      code->lines = t.data();
      code->lineCount = int32_t(t.size());
    }
    if (i < d.sourceOf.size() && d.sourceOf[i] >= 0) code->text = d.sources[size_t(d.sourceOf[i])].c_str();
  }
  code->source = code->text;
}

// A local of the function that runs now, by name: the first of its local names that equals it (the
// remote debugger's watches link the locals of the code where the game stands this way).
int32_t FindCurrentLocal(const char* name) {
  const char* code = VM_CurrentCodeName();
  if (!code || !name) return -1;
  auto it = s_localNames.find(code);
  if (it == s_localNames.end()) return -1;
  for (size_t k = 0; k < it->second.size(); k++)
    if (it->second[k] == name) return int32_t(k);
  return -1;
}

// Builds the program from the loaded data's CODE chunk (before the chunks are walked: code objects are
// made while objects and rooms load).
void ResetProgram() {
  VM_FreeProgram();
  Variable_SetNewCodeFormat(true);
  uint32_t body, length;
  bool hasCode = FindChunk("CODE", &body, &length);
  // Byte code names scripts, extension functions and script_execute by name; a compiled game's
  // references never bind to them.
  static const FunctionNameHooks kNames = {ScriptFind, Extension_FindFunction};
  Function_SetCompiledGame(!hasCode);
  Function_SetNameHooks(hasCode ? &kNames : nullptr);
  VariableFindByName_SetLocalFinder(FindCurrentLocal);
  if (!hasCode) return;
  Program* p = new Program();
  s_program = p;
  p->oldFormat = g_GameHeader.dataVersion < 15;
  // Variable ids of the old format are places in one list of the code's variable names.
  if (p->oldFormat) Variable_SetNewCodeFormat(false);
  p->bodyStart = body;
  p->bodyLength = length;
  p->copy = static_cast<uint8_t*>(KQ_ALLOC(length));
  std::memcpy(p->copy, g_GameData.data + body, length);
  // The checked layout (chunk_check): u32 count, count offsets of 20-byte entries {name, length,
  // u16 locals, u16 arguments and flags, distance from entry + 12 to the code, entry offset}; before
  // version 15, 8-byte entries {name, length} with the code right behind, in the old opcode numbers.
  uint32_t count = Le_ReadU32(g_GameData.data + body);
  // Entries over the same bytes (functions inside one code, each at its own entry offset) share one
  // buffer and its preparation. A buffer is known by its code's address and length together: an entry
  // without code lies at the address of the code that follows it and must not take that code's place.
  std::map<std::pair<uint32_t, uint32_t>, VMBuffer*> byCode;
  int32_t maxLocals = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t e = Le_ReadU32(g_GameData.data + body + 4 + 4 * i);
    const uint8_t* rec = g_GameData.data + e;
    Entry entry;
    entry.name = Text(Le_ReadU32(rec));
    uint32_t codeLength = Le_ReadU32(rec + 4);
    uint16_t argsFlags = 0;
    uint32_t codeAt = e + 8;
    if (!p->oldFormat) {
      entry.locals = Le_ReadU16(rec + 8);
      argsFlags = Le_ReadU16(rec + 10);
      entry.args = argsFlags & 0x1FFF;
      entry.flags = argsFlags >> 13;
      codeAt = uint32_t(int64_t(e) + 12 + Le_ReadS32(rec + 12));
      entry.entryOffset = int32_t(Le_ReadU32(rec + 16));
    }
    VMBuffer*& b = byCode[{codeAt, codeLength}];
    if (!b) {
      if (p->oldFormat) VM_RemapOldCode(p->copy + (codeAt - body), codeLength);
      b = new VMBuffer(p->copy + (codeAt - body), int32_t(codeLength), false);
      b->name = entry.name;
      b->localsCount = entry.locals;
      b->argsAndFlags = argsFlags;
      p->buffers.push_back(b);
    }
    if (entry.entryOffset == 0) b->name = entry.name;
    b->entries.push_back(entry.entryOffset);
    entry.buffer = b;
    if (entry.locals > maxLocals) maxLocals = entry.locals;
    p->entries.push_back(entry);
  }
  uint32_t vari, variLength;
  if (p->oldFormat) {
    // Every name of the old VARI has a slot in the global object, in every instance and in every
    // locals object: at most one a record.
    if (FindChunk("VARI", &vari, &variLength)) {
      int32_t names = int32_t(variLength / 12);
      GameDataState& g = g_GameData;
      if (names > g.globalCount) g.globalCount = names;
      if (names > g.instanceCount) g.instanceCount = names;
      p->variLocals = names;
    }
  } else if (FindChunk("VARI", &vari, &variLength) && variLength >= 12) {
    // The global object and every instance get the game's variable slots.
    GameDataState& g = g_GameData;
    int32_t globals = Le_ReadS32(g.data + vari), instances = Le_ReadS32(g.data + vari + 4);
    if (instances == 0) instances = 2;
    if (globals > g.globalCount) g.globalCount = globals;
    if (instances > g.instanceCount) g.instanceCount = instances;
    p->variLocals = Le_ReadS32(g.data + vari + 8);
  }
  VM_LocalsSlots = maxLocals > p->variLocals ? maxLocals : p->variLocals;
  ReadLines(p);
}

// The old VARI: 12-byte records {name, occurrence count, first occurrence}; a name's id is its place in
// the list of the code's variable names (or a built-in variable's index), the same slot for a global,
// an instance variable and a local; each occurrence's link is the low 29 bits of its operand.
bool LoadVariablesOld(uint8_t* body, uint32_t length) {
  VariableTablesReset();
  int32_t records = int32_t(length / 12);
  VariableTablesInit(records, records, records);
  for (uint32_t at = 0; at + 12 <= length; at += 12) {
    const uint8_t* r = body + at;
    const char* name = Text(Le_ReadU32(r));
    int32_t count = Le_ReadS32(r + 4);
    uint32_t occurrence = Le_ReadU32(r + 8);
    int32_t id = VariableIdFromName(name);
    if (id < 0) {
      Fail(std::string("Error on load\nUnable to find variable ") + name + "\n", LinkFailure::kShown);
      continue;
    }
    if (id >= 100000) {
      // Named in both lists, so the name finds its slot (variable_global_get, messages).
      VariableDefine(name, VARIABLE_SCOPE_GLOBAL, id - 100000);
      VariableDefine(name, VARIABLE_SCOPE_SELF, id - 100000);
    }
    PatchVariableChain(name, id, count, occurrence, 29);
  }
  return true;
}

bool LoadVariables(uint8_t* body, uint32_t length, uint8_t* formBase) {
  if (s_program && s_program->oldFormat) return LoadVariablesOld(body, length);
  if (!s_program || length < 12) return true;
  int32_t globals = Le_ReadS32(body), instances = Le_ReadS32(body + 4), locals = Le_ReadS32(body + 8);
  if (instances == 0) instances = 2;
  // A compiled game has set its own tables up; a byte-code game's come from here.
  if (!g_GameData.haveDescriptor || !g_GameData.descriptor.variableRefs ||
      !g_GameData.descriptor.variableRefs[0])
    VariableTablesInit(globals, instances, locals);
  DebugConsole->Output("got %d global variables\n", globals);
  DebugConsole->Output("got %d instance variables\n", instances);
  DebugConsole->Output("got %d local variables\n", locals);
  VariableDefine("arguments", VARIABLE_SCOPE_SELF, VARIABLE_ARGUMENTS_SLOT);
  for (uint32_t at = 12; at + 20 <= length; at += 20) {
    const uint8_t* r = body + at;
    const char* name = Text(Le_ReadU32(r));
    int32_t scope = Le_ReadS32(r + 4), slot = Le_ReadS32(r + 8), count = Le_ReadS32(r + 12);
    uint32_t occurrence = Le_ReadU32(r + 16);
    // A name only looked up is found where it was defined; "arguments" is always the instance's.
    if (scope == VARIABLE_SCOPE_LOOKUP && std::strcmp(name, "arguments") == 0) {
      scope = VARIABLE_SCOPE_SELF;
      slot = VARIABLE_ARGUMENTS_SLOT;
    }
    int32_t id = VariableDefine(name, scope, slot);
    if (id < 0) {
      Fail(std::string("Error on load\nUnable to find variable ") + name + "\n", LinkFailure::kRunTime);
      continue;
    }
    PatchVariableChain(name, id, count, occurrence, 28);
  }
  (void)formBase;
  return true;
}

bool LoadFunctions(uint8_t* body, uint32_t length, uint8_t* formBase) {
  if (!s_program || length < 4) return true;
  // The old FUNC: the same records to the end of the chunk, without a count and without locals.
  const bool old = s_program->oldFormat;
  uint32_t count = old ? length / 12 : Le_ReadU32(body);
  uint32_t at = old ? 0 : 4;
  for (uint32_t i = 0; i < count && at + 12 <= length; i++, at += 12) {
    const char* name = Text(Le_ReadU32(body + at));
    int32_t occurrences = Le_ReadS32(body + at + 4);
    uint32_t occurrence = Le_ReadU32(body + at + 8);
    int32_t index = -1;
    if (!Function_Find(name, &index)) {
      Fail(std::string("Error on load\nUnable to find function ") + name + "\n", LinkFailure::kShown);
      continue;
    }
    for (int32_t k = 0; k < occurrences; k++) {
      uint8_t* w = Occurrence(occurrence);
      if (!w) {
        Fail(std::string("function ") + name + ": an occurrence lies outside the byte code");
        break;
      }
      int32_t link = Le_ReadS32(w);
      Le_WriteU32(w, uint32_t(index));
      occurrence = uint32_t(int64_t(occurrence) + link);
    }
  }
  // The code locals: per function its local count, its name, then {a word, a name} per local.
  if (!old && at + 4 <= length) {
    uint32_t functions = Le_ReadU32(body + at);
    at += 4;
    for (uint32_t f = 0; f < functions && at + 8 <= length; f++) {
      uint32_t locals = Le_ReadU32(body + at);
      std::string fname = Text(Le_ReadU32(body + at + 4));
      at += 8;
      std::vector<std::string>& names = s_localNames[fname];
      names.clear();
      for (uint32_t k = 0; k < locals && at + 8 <= length; k++, at += 8)
        names.push_back(Text(Le_ReadU32(body + at + 4)));
    }
  }
  (void)formBase;
  return true;
}

// The byte-code runner of the code objects.
bool RunByteCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t) {
  VMExec(code, self, other, result, nullptr, ScriptArgumentCount, ScriptArguments);
  return true;
}

}  // namespace

// --------------------------------------------------------------------------------------------------

void VM_SetStrings(const std::vector<std::string>* strings) { s_testStrings = strings; }
const std::vector<std::string>* VM_Strings() { return s_testStrings; }

void VM_SetDebugStrings(const std::vector<std::optional<std::string>>* strings) { s_debugStrings = strings; }
const std::vector<std::optional<std::string>>* VM_DebugStrings() { return s_debugStrings; }

int32_t VM_StringCount() {
  if (s_testStrings) return int32_t(s_testStrings->size());
  return g_GameData.strgList ? int32_t(g_GameData.strgCount) : 0;
}

const char* VM_StringText(int32_t index, int32_t* length) {
  *length = 0;
  if (index < 0 || index >= VM_StringCount()) return nullptr;
  if (s_testStrings) {
    const std::string& s = (*s_testStrings)[size_t(index)];
    *length = int32_t(s.size());
    return s.c_str();
  }
  uint32_t entry = Le_ReadU32(g_GameData.strgList + 4 * size_t(index));
  if (entry == 0) return nullptr;  // an empty entry: a null string
  *length = int32_t(Le_ReadU32(g_GameData.formBase + entry));
  return reinterpret_cast<const char*>(g_GameData.formBase + entry + 4);
}

int32_t VM_LocalsSlots = 0;
void VM_SetLocalsSize(int32_t slots) { VM_LocalsSlots = slots < 0 ? 0 : slots; }
int32_t VM_LocalsSize() { return VM_LocalsSlots; }

const std::map<std::string, std::vector<std::string>>& VM_LocalNames() { return s_localNames; }

void VM_SetLocalNames(const std::string& codeName, const std::vector<std::string>& names) {
  s_localNames[codeName] = names;
}

const char* VM_VariableName(const char* codeName, int32_t scope, int32_t id) {
  if (scope == VM_TARGET_ARGUMENT) return "argument";
  if (scope == VM_TARGET_LOCAL || scope == VM_TARGET_NESTED_LOCAL || scope == VM_TARGET_LOCAL_OR_SELF) {
    if (!codeName || scope == VM_TARGET_LOCAL_OR_SELF) {
      if (scope == VM_TARGET_LOCAL_OR_SELF && id >= 100000 && codeName) {
        auto it = s_localNames.find(codeName);
        if (it != s_localNames.end() && size_t(id - 100000) < it->second.size())
          return it->second[size_t(id - 100000)].c_str();
      }
      return VariableName(codeName, VM_TARGET_SELF, id);
    }
    auto it = s_localNames.find(codeName);
    // A function defined inside a script keeps no record of its own: with the object runtime its
    // locals are named by the record of the script whose code it shares.
    if (it == s_localNames.end() && ScriptObject_ObjectRuntime())
      if (const CScript* owner = Script_FindSameCode(codeName))
        it = s_localNames.find(std::string("kql_Script_") + owner->name);
    int32_t n = id - 100000;
    if (it != s_localNames.end() && n >= 0 && size_t(n) < it->second.size())
      return it->second[size_t(n)].c_str();
    return "<unknown variable>";
  }
  // Globals by the global names; every other target names an instance variable (or a built-in one).
  bool global = scope == VM_TARGET_GLOBAL || scope == VM_TARGET_SCOPED;
  return VariableName(codeName, global ? VM_TARGET_GLOBAL : VM_TARGET_SELF, id);
}

VMVerifyTables VM_CurrentTables() {
  VMVerifyTables t{};
  t.strings = VM_StringCount();
  t.debugStrings = s_debugStrings ? int32_t(s_debugStrings->size()) : -1;
  t.globals = GlobalVariableCount();
  t.instances = InstanceVariableCount();
  t.builtins = BuiltinVariableCount();
  t.builtinGlobalBoundary = BuiltinVariables_GlobalBoundary();
  t.locals = VM_LocalsSize();
  t.functions = Function_Count();
  t.objectRuntime = VM_ObjectOps() != nullptr;  // installed with the object runtime
  return t;
}

void VM_BindCode(CCode* code) {
  if (!s_program || !code || code->index < 0 || size_t(code->index) >= s_program->entries.size()) return;
  const Entry& e = s_program->entries[size_t(code->index)];
  code->byteCode = e.buffer;
  code->name = e.name.c_str();
  code->entryWord = e.entryOffset;
  code->localCount = e.locals;
  code->argumentCount = e.args;
  code->flags = e.flags;
  AttachLines(code);
}

void VM_LoadDebugLines() {
  if (!s_program) return;
  ReadLines(s_program);
  for (CCode* c = CodeListHead(); c; c = c->next)
    if (c->byteCode && c->index >= 0 && size_t(c->index) < s_program->entries.size()) AttachLines(c);
}

void VM_FreeProgram() {
  delete s_program;
  s_program = nullptr;
  s_localNames.clear();
}

bool VM_PrepareGame(std::string* error) {
  if (!s_program) return true;
  if (!s_program->error.empty()) {
    // A name the runner does not know is said in its own words; the game does not start (error stays
    // empty: nothing more to say).
    if (s_program->errorKind == LinkFailure::kRunTime)
      RuntimeError("%s", s_program->error.c_str());
    else if (s_program->errorKind == LinkFailure::kShown)
      Error_Show(s_program->error.c_str(), true);
    else
      *error = s_program->error;
    return false;
  }
  for (VMBuffer* b : s_program->buffers) {
    if (b->Prepare()) continue;
    *error = "code " + b->name + " refused: " + b->error;
    return false;
  }
  return true;
}

void VM_RegisterLoaders() {
  GameData_RegisterChunkLoader(ChunkCodeOf("VARI"), LoadVariables, nullptr);
  GameData_RegisterChunkLoader(ChunkCodeOf("FUNC"), LoadFunctions, nullptr);
  GameData_RegisterClear(CLEAR_CODE, ResetProgram);
}

void VM_Init() {
  // -trace, or Trace in the options file: every run and script call is named on the release console
  // (a script's debug_event switches the same trace later).
  g_DebugSwitches.vmTrace = g_RunnerFlags.scriptTrace;
  Code_SetByteCodeRunner(RunByteCode);
  Code_SetByteCodeBinder(VM_BindCode);
  // A long loop in byte code keeps the window answering: every 4,096th branch empties its queue.
  VM_SetBranchPump(ProcessMessages);
  VM_StopRequested = false;
}

void VM_Shutdown() { VM_FreeProgram(); }
