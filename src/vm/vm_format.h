// The byte-code format: the instruction word, the data types, the opcodes and their names, and the
// variable operand. Shared by the interpreter, its disassembler and the assembler (which the game-data
// builder uses), so it depends on nothing else.
//
// An instruction is one 32-bit little-endian word, optionally followed by one operand:
//   bits 24-31 opcode; its low five bits select the handler slot, its 0x40 bit says an operand follows,
//              its 0x20 bit marks the branch forms (b, bt, bf, pushenv, popenv, break)
//   bits 20-23 second data type, bits 16-19 first data type
//   bits 0-15  immediate (argument counts, short integers, scopes, dup counts; bits 8-11 hold the
//              operator mode or the comparison kind)
//   bits 0-22  for the branch forms: a signed offset in words from the branching instruction
// Program counters are byte offsets from the start of a code buffer, always multiples of 4.
#pragma once
#include <cstdint>

enum VMDataType : int32_t {
  VM_TYPE_DOUBLE = 0,
  VM_TYPE_FLOAT = 1,
  VM_TYPE_INT32 = 2,
  VM_TYPE_INT64 = 3,
  VM_TYPE_BOOL = 4,
  VM_TYPE_VARIABLE = 5,
  VM_TYPE_STRING = 6,
  VM_TYPE_DEBUG_STRING = 7,  // a string of the debugger's evaluation table
  VM_TYPE_NONE = 8,
  VM_TYPE_UNDEFINED = 9,
  VM_TYPE_IMMEDIATE = 15,  // an instance or scope number in the immediate
};

enum VMOpcode : uint8_t {
  VM_OP_POPV = 0x05,
  VM_OP_CONV = 0x07,
  VM_OP_MUL = 0x08,
  VM_OP_DIV = 0x09,
  VM_OP_REM = 0x0A,
  VM_OP_MOD = 0x0B,
  VM_OP_ADD = 0x0C,
  VM_OP_SUB = 0x0D,
  VM_OP_AND = 0x0E,
  VM_OP_OR = 0x0F,
  VM_OP_XOR = 0x10,
  VM_OP_NEG = 0x11,
  VM_OP_NOT = 0x12,
  VM_OP_SHL = 0x13,
  VM_OP_SHR = 0x14,
  VM_OP_SET = 0x15,
  VM_OP_POP = 0x45,
  VM_OP_PUSHV = 0x80,
  VM_OP_PUSHI = 0x84,
  VM_OP_DUP = 0x86,
  VM_OP_CALLV = 0x99,
  VM_OP_RET = 0x9C,
  VM_OP_EXIT = 0x9D,
  VM_OP_POPZ = 0x9E,
  VM_OP_B = 0xB6,
  VM_OP_BT = 0xB7,
  VM_OP_BF = 0xB8,
  VM_OP_PUSHENV = 0xBA,
  VM_OP_POPENV = 0xBB,
  VM_OP_PUSH = 0xC0,
  VM_OP_PUSHLOC = 0xC1,
  VM_OP_PUSHGLB = 0xC2,
  VM_OP_PUSHBLTN = 0xC3,
  VM_OP_CALL = 0xD9,
  VM_OP_BREAK = 0xFF,
};

// Handler slots: the low five bits of the opcode.
enum VMSlot : int32_t {
  VM_SLOT_PUSH = 0,
  VM_SLOT_PUSHLOC = 1,
  VM_SLOT_PUSHGLB = 2,
  VM_SLOT_PUSHBLTN = 3,
  VM_SLOT_PUSHI = 4,
  VM_SLOT_POP = 5,
  VM_SLOT_DUP = 6,
  VM_SLOT_CONV = 7,
  VM_SLOT_MUL = 8,
  VM_SLOT_DIV = 9,
  VM_SLOT_REM = 10,
  VM_SLOT_MOD = 11,
  VM_SLOT_ADD = 12,
  VM_SLOT_SUB = 13,
  VM_SLOT_AND = 14,
  VM_SLOT_OR = 15,
  VM_SLOT_XOR = 16,
  VM_SLOT_NEG = 17,
  VM_SLOT_NOT = 18,
  VM_SLOT_SHL = 19,
  VM_SLOT_SHR = 20,
  VM_SLOT_SET = 21,
  VM_SLOT_B = 22,
  VM_SLOT_BT = 23,
  VM_SLOT_BF = 24,
  VM_SLOT_CALL = 25,
  VM_SLOT_PUSHENV = 26,
  VM_SLOT_POPENV = 27,
  VM_SLOT_RET = 28,
  VM_SLOT_EXIT = 29,
  VM_SLOT_POPZ = 30,
  VM_SLOT_BREAK = 31,
  VM_SLOT_COUNT = 32,
};

// Comparison kinds of `set` (bits 8-11): 1-6 the classic ones, 7-15 those of the object runtime.
enum VMCompareKind : int32_t {
  VM_CMP_LT = 1,
  VM_CMP_LE = 2,
  VM_CMP_EQ = 3,
  VM_CMP_NE = 4,
  VM_CMP_GE = 5,
  VM_CMP_GT = 6,
};

// The variable operand: the word after a variable instruction.
constexpr uint32_t VM_VAR_ID_MASK =
                       0x0FFFFFFFu,  // the variable id (a built-in variable index, or 100000 + slot)
    VM_VAR_NOT_CONFIGURABLE = 1u << 28,
                   VM_VAR_TARGET_IMMEDIATE =
                       1u << 29,   // the target is the immediate; clear: an int32 popped first
    VM_VAR_ADD_100000 = 1u << 30,  // the target is the immediate + 100000 (an instance id)
    VM_VAR_NO_INDEX = 1u << 31;    // clear: an int32 array index is popped first

// Targets of a variable access.
enum VMVariableTarget : int32_t {
  VM_TARGET_SELF = -1,
  VM_TARGET_OTHER = -2,
  VM_TARGET_ALL = -3,
  VM_TARGET_NOONE = -4,
  VM_TARGET_GLOBAL = -5,
  VM_TARGET_GLOBAL_OR_SELF = -6,  // global when its slot is marked global, else self
  VM_TARGET_LOCAL = -7,
  VM_TARGET_LOCAL_OR_SELF = -8,
  VM_TARGET_MEMBER = -9,         // a member of an object value popped from the stack
  VM_TARGET_KEYED = -10,         // a member named by a key value, of an object value
  VM_TARGET_SCOPED = -11,        // along the global scope chain
  VM_TARGET_NESTED_LOCAL = -12,  // the first local scope that holds it
  VM_TARGET_ARGUMENT = -13,      // an argument (id bits 8-15 depth, 0-7 number)
  VM_TARGET_UNSET = -14,         // nothing: the pushed value stays unset
};

constexpr int32_t VM_NO_ARRAY_INDEX = INT32_MIN;  // 0x80000000: no array index
constexpr int32_t VM_CALL_SCRIPT_BASE = 100000;
constexpr int32_t VM_CALL_SCRIPT_EXECUTE = 499999;
constexpr int32_t VM_CALL_EXTENSION_BASE = 500000;

inline uint8_t VMWordOpcode(uint32_t w) { return uint8_t(w >> 24); }
inline int32_t VMWordSlot(uint32_t w) { return int32_t((w >> 24) & 31u); }
inline bool VMWordHasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
inline bool VMWordIsBranchForm(uint32_t w) { return (w & 0x20000000u) != 0; }
inline int32_t VMWordType1(uint32_t w) { return int32_t((w >> 16) & 15u); }
inline int32_t VMWordType2(uint32_t w) { return int32_t((w >> 20) & 15u); }
inline uint32_t VMWordTypes(uint32_t w) { return (w >> 16) & 0xFFu; }
inline uint32_t VMWordImmediate(uint32_t w) { return w & 0xFFFFu; }
inline int32_t VMWordImmediateSigned(uint32_t w) { return int32_t(int16_t(uint16_t(w & 0xFFFFu))); }
inline int32_t VMWordMode(uint32_t w) { return int32_t((w >> 8) & 15u); }
// The signed 23-bit word offset of the branch forms.
inline int32_t VMWordBranchOffset(uint32_t w) { return int32_t(w << 9) >> 9; }

inline uint32_t VMMakeWord(uint8_t opcode, int32_t type1, int32_t type2, uint32_t immediate) {
  return uint32_t(opcode) << 24 | (uint32_t(type2) & 15u) << 20 | (uint32_t(type1) & 15u) << 16 |
         (immediate & 0xFFFFu);
}
inline uint32_t VMMakeBranchWord(uint8_t opcode, int32_t wordOffset) {
  return uint32_t(opcode) << 24 | (uint32_t(wordOffset) & 0x7FFFFFu);
}

// Operand size of a data type as the interpreter's loops take it: 8, 4, 4, 8, 4, 4, 4, 4 for 0-7, else 0
// (only the low four bits count).
int32_t VMOperandSize(int32_t type);
// The same sizes but 0 for type 7: what the code loader steps over.
int32_t VMDataTypeSize(int32_t type);
// The size of an instruction at `word`: 4, plus the operand when the word says one follows.
inline int32_t VMInstructionSize(uint32_t word) {
  return 4 + (VMWordHasOperand(word) ? VMOperandSize(VMWordType1(word)) : 0);
}

// Byte code of data versions before 15 numbers its handler slots otherwise (bits 24-28); the six old
// comparisons (17-22) are all `set`, their kind (1-6) the old opcode byte less 16, put into bits 8-15.
// One old instruction word in the current numbering.
uint32_t VM_RemapOldWord(uint32_t word);
// Every instruction of a buffer of old byte code, in place (operands stepped over, never changed).
void VM_RemapOldCode(uint8_t* code, uint32_t length);
// The old form of a current instruction word; false when the old numbering has none (push.l, push.g,
// push.b, push.i, popz, and comparisons of the object runtime's kinds).
bool VM_OldWord(uint32_t word, uint32_t* old);

// The size of an item of a data type on the interpreter stack: 8 for double and int64, 4 for float,
// int32 and bool, 8 for a string (a native pointer to its record), 16 for a variable (a whole value),
// 0 for every other type.
int32_t VMStackItemSize(int32_t type);

// "unknown" for values outside the opcode table.
const char* VMOpcodeName(uint8_t opcode);
// ".d" ... ".e"; "" for 10 to 14.
const char* VMDataTypeSuffix(int32_t type);
// How many type suffixes the disassembler prints after the opcode's name: 1 for the opcodes with bit 7
// set and bit 5 clear (push, dup, call, ret, exit, popz), 2 when both are clear (conv, the operators,
// set, pop, popv), 0 otherwise.
int32_t VMOpcodeSuffixCount(uint8_t opcode);
// True for the opcodes of the table (0x05 ... 0xFF).
bool VMOpcodeIsKnown(uint8_t opcode);
