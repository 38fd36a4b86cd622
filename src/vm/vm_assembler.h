// A text assembler for byte code: it reads the disassembler's mnemonics (opcode name, then the type
// suffixes in the order the listing prints them) with operands, labels and a few directives, and gives
// the code buffers, their code entries, the string table and the names the code still has to have
// resolved (variables and functions), each with the places of its operand words. The game-data builder
// writes these as the CODE, VARI, FUNC and STRG chunks; tests link them directly (VMAsmLink).
//
//   ; comment                        everything after ';' (outside a string)
//   .code NAME [args=N] [locals=N] [flags=N]   a new code buffer and its first code entry
//   .entry NAME [args=N] [locals=N] [flags=N]  another code entry inside the current buffer, here
//   .local NAME ...                  local variables of the buffer, in slot order (others are added
//                                    in order of first use)
//   .word 0xWORD / .operand32 N / .operand64 N / .double X   raw words (any encoding at all)
//   LABEL:                           a branch target
//
// Instructions (type 1 suffix first, then type 2, as listed):
//   push.d 1.5   push.f 1.5   push.i 7   push.l 7   push.b true   push.s "text"   push.e -4
//   push.v REF   push.i.e 5 (the short form: the immediate)   pushv.v TARGET
//   push.l.v NAME   push.g.v NAME   push.b.v NAME|INDEX
//   pop.v.v REF   pop.i.d REF   pop.e.v IMM (move form)   popv.v.v TARGET   popz.v
//   dup.v N      conv.i.v      add.v.v [mode=N]     shr.i.i [unsigned]     neg.v   not.b
//   set.i.v lt|le|eq|ne|ge|gt|N [mode=N]
//   call.i NAME|INDEX ARGC   call.v ARGC   ret.v   exit.i
//   b LABEL|N   bt LABEL|N   bf LABEL|N   pushenv LABEL|N [object]   popenv LABEL|N   popenv.break   break N
// Any instruction also takes imm=N (the whole 16-bit immediate).
//
// A variable reference REF is TARGET.NAME with optional "[]" (an array index is popped first) and "!"
// (not configurable). TARGET is self, other, all, noone, global, gself (-6), local, lself (-8),
// member (-9), keyed (-10), scoped (-11), nested (-12), arg, unset (-14), stack (an int32 target popped
// from the stack) or a number (an object index, or an instance id from 100000). NAME is a game
// variable, "@name" a built-in variable; for arg it is N or N:DEPTH.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum VMAsmVariableKind : int32_t {
  VM_ASM_INSTANCE = 0,  // an instance variable (self, other, objects, instances, members)
  VM_ASM_GLOBAL = 1,    // a global variable (global, scoped)
  VM_ASM_BUILTIN = 2,   // a built-in variable of the runner ("@name")
};

struct VMAsmEntry {
  std::string name;
  int32_t buffer = 0;   // the code buffer that holds it
  uint32_t offset = 0;  // its first instruction in that buffer
  int32_t args = 0;     // argument count (13 bits)
  int32_t locals = -1;  // local count; -1: the buffer's
  int32_t flags = 0;    // call flags (3 bits)
};

struct VMAsmBuffer {
  std::string name;
  std::vector<uint8_t> code;
  std::vector<std::string> locals;  // slot order
};

// One operand word to fill in: the buffer, the byte offset of the operand word in it.
struct VMAsmPlace {
  int32_t buffer;
  uint32_t offset;
};

struct VMAsmVariable {
  std::string name;
  VMAsmVariableKind kind;
  std::vector<VMAsmPlace> places;  // the low 28 bits of each operand word get the id
};

struct VMAsmFunction {
  std::string name;
  std::vector<VMAsmPlace> places;  // each operand word gets the function index
};

struct VMAsmString {
  VMAsmPlace place;  // the operand word gets the index of the text in the game's string table
  uint32_t string;   // index into VMAsmProgram::strings
};

struct VMAsmProgram {
  std::vector<VMAsmBuffer> buffers;
  std::vector<VMAsmEntry> entries;       // the code entries in order: their positions are code entry indices
  std::vector<std::string> strings;      // every text pushed, once each
  std::vector<VMAsmVariable> variables;  // every variable name used, once per (name, kind)
  std::vector<VMAsmFunction> functions;  // every function named by call.i
  std::vector<VMAsmString> stringUses;
  int32_t EntryLocals(size_t entry) const;           // the entry's local count (its own or its buffer's)
  int32_t FindEntry(const std::string& name) const;  // -1 when absent
};

// False with "line N: what is wrong" in *error.
bool VMAssemble(const std::string& text, VMAsmProgram* out, std::string* error);

// Fills in the operand words: each variable's id, each function's index and each string's index, by
// the answers of the callbacks (a negative answer fails the link with the name in *error).
struct VMAsmResolver {
  void* context = nullptr;
  int32_t (*variable)(void* context, const std::string& name, VMAsmVariableKind kind) = nullptr;
  int32_t (*function)(void* context, const std::string& name) = nullptr;
  // Null: a string's index is its place in VMAsmProgram::strings.
  int32_t (*string)(void* context, const std::string& text) = nullptr;
};
bool VMAsmLink(VMAsmProgram* program, const VMAsmResolver& resolver, std::string* error);
