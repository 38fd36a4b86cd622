// Scripts: the game's named functions. The SCPT chunk lists them by name with the code entry that
// holds each one's code; in this compiled build that is a native function of the compiled-script
// table. Script_Prepare binds every script and runs the game's global initialisation code once;
// Script_Execute runs a script by index with arguments, for the runner's own callers (time lines,
// script_execute, callbacks). Compiled code calls compiled scripts directly.
#pragma once
#include <cstdint>

#include "core/value.h"

class CCode;
class CInstance;
struct CompiledScript;
struct RefArrayRow;

class CScript {
 public:
  explicit CScript(const char* name);
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  void LoadFromChunk(const uint8_t* entry, const uint8_t* formBase);
  bool Compile();
  CCode* GetCode() const { return code; }
  // Compiled scripts carry no source text.
  const char* GetText() const { return ""; }

  void* stream = nullptr;                    // byte-code stream (interpreter builds)
  CCode* code = nullptr;                     // byte-code builds
  const CompiledScript* compiled = nullptr;  // the compiled-script table entry
  int32_t codeIndex = -1;
  const char* name;  // points into the game data for loaded scripts
  int32_t index = -1;
};

// The arguments of the script being run by Script_Execute (read by the argument variables).
extern int32_t ScriptArgumentCount;
extern RValue* ScriptArguments;

void Script_Clear();
bool Script_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
// Binds every script; then runs each GLOB code entry with the global object as self and other; with
// the object runtime, then runs every script's own code once (self and other the global object).
bool Script_Prepare();
// Called before those runs: the remote debugger holds the game there while it is asked to wait
// (null: nothing).
void Script_SetPrepareWait(void (*wait)());
// True while those runs go on: the game's code runs before the game has started.
bool Script_RunningTopLevels();
void Script_Free();

// The global object and the GLOB list that Script_Prepare uses (the loader keeps the list).
void Script_SetGlobalObject(CInstance* globalObject);
CInstance* Script_GlobalObject();

int32_t Script_Number();
bool Script_Exists(int32_t index);
const char* Script_GetName(int32_t index);
// The script table, read inline by Script_Data: the interpreter goes through it at every script call.
extern CScript** Script_Table;
extern int32_t Script_TableCount;
inline CScript* Script_Data(int32_t index) {
  return index >= 0 && index < Script_TableCount ? Script_Table[index] : nullptr;
}
// The last script with that exact name, -1 when none.
int32_t Script_Find(const char* name);
// The script whose code owns the byte code (starts at its first byte) that the named script's code
// runs in: for a function defined inside another script, that script. Searched from the last script;
// null when no script has the name or none owns that byte code.
const CScript* Script_FindSameCode(const char* name);

// What an unset global variable named like a built-in function or a script reads as: a reference to that
// function, a script reference (an object value) that the object runtime calls (a built-in through the
// call gate, a script through its code). False, and nothing written, for any other name.
bool Script_FunctionReference(const char* name, RValue* out);

// Runs script `index` with `count` arguments taken from row (which may be null). The arguments are
// consumed: the row's values are undefined afterwards. The current arguments are restored. False for
// an index that names no script.
bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* result,
                    RefArrayRow* row);
