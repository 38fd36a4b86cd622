// The compiled game's meeting point with the runner: the descriptor that lists its native
// functions (the compiled-script table), the variable and function names its code uses, and the
// embedded game data; the set-up of the variable tables from it and the binding of its references
// by name.
#pragma once
#include <cstdint>
#include <string>

#include "core/code.h"

struct ScriptStackFrame;

// A variable the compiled code names. Before binding: the game's own variables carry their
// position in the list, built-in variables -1. After binding: the id the code passes to variable
// access (a built-in variable index below 10000, or 100000 + slot).
struct VariableRef {
  const char* name;
  int32_t id;
};

// A built-in (or script) the compiled code calls; after binding, its index for the call gate.
struct FunctionRef {
  const char* name;
  int32_t index;
};

// One entry of the compiled-script table; a code entry index in the game data indexes this table.
// The same record the code objects run from, so the descriptor's table is handed over as it is.
using CompiledScriptEntry = CompiledScript;

struct CompiledGameDescriptor {
  uint8_t* data;                       // the embedded container (writable), null when not embedded
  uint32_t dataLength;                 // its length, "FORM" header included
  int32_t globalCount;                 // global-variable slots
  int32_t instanceCount;               // instance-variable slots
  int32_t functionCount;               // entries of the compiled-script table
  VariableRef** variableRefs;          // ended by a null pointer
  FunctionRef** functionRefs;          // ended by a null pointer
  const CompiledScriptEntry* scripts;  // functionCount entries
  ScriptStackFrame** currentFrame;     // head of the call-frame chain
};

// Fills the descriptor; false when no compiled game is linked. The program provides it.
typedef bool (*CompiledGameDescribeFn)(CompiledGameDescriptor* descriptor);

// What binding needs from the variable names, the built-in variable registry and the function
// table. Null members fall back to stand-ins: game variables numbered 100000 + their place in a
// list of their own, no built-in variables, no functions (every function reference stays unbound).
struct BindingServices {
  void (*variableTablesInit)(int32_t globals, int32_t instances, int32_t locals);
  int32_t (*variableDefine)(const char* name, int32_t scope, int32_t slot);
  void (*globalNameAdd)(const char* name);
  int32_t (*builtinVariableFind)(const char* name);
  int32_t (*variableIdFromName)(const char* name);
  bool (*functionFind)(const char* name, int32_t* index);
};
// Null restores the stand-ins.
void CompiledGame_SetServices(const BindingServices* services);

// The descriptor is sound: a table entry for every function count, names in each reference list
// distinct, slot counts no larger than the game's own variables. False lists what is wrong.
bool CompiledGame_CheckDescriptor(const CompiledGameDescriptor* d, std::string* error);
// The variable tables from the descriptor (before the chunks are read); the slot counts it used
// come back in *globalCount and *instanceCount.
void CompiledGame_SetupVariables(const CompiledGameDescriptor* d, int32_t* globalCount,
                                 int32_t* instanceCount);
// Binds every reference by name (after the chunks are read). False when any reference does not
// bind; *unbound then lists every such name.
bool CompiledGame_BindReferences(const CompiledGameDescriptor* d, std::string* unbound);
// The table index of a compiled function's name, -1 when absent.
int32_t CompiledGame_FindFunction(const CompiledGameDescriptor* d, const char* name);
