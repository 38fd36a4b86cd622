/*
 * Answers size, name and suffix questions about instruction words, and converts words between the
 * old and current opcode numbering. One slot table drives both directions: it is indexed to go
 * forward and searched to go back. Nothing here keeps state between calls, but converting a buffer
 * overwrites it.
 */
#include "vm/vm_format.h"

int32_t VMOperandSize(int32_t type) {
  // A string operand takes 4 bytes in the code, though its stack item takes 8. The mask below
  // keeps the index inside the table even for a negative type.
  static const int32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 15];
}

int32_t VMDataTypeSize(int32_t type) {
  static const int32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 15];
}

int32_t VMStackItemSize(int32_t type) {
  // The type is matched whole, not masked: 18 gives 0 here, while VMOperandSize(18) reads entry 2
  // and gives 4.
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64:
    case VM_TYPE_STRING: return 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_BOOL: return 4;
    case VM_TYPE_VARIABLE: return 16;
    default: return 0;
  }
}

const char* VMOpcodeName(uint8_t opcode) {
  switch (opcode) {
    case VM_OP_POPV: return "popv";
    case VM_OP_CONV: return "conv";
    case VM_OP_MUL: return "mul";
    case VM_OP_DIV: return "div";
    case VM_OP_REM: return "rem";
    case VM_OP_MOD: return "mod";
    case VM_OP_ADD: return "add";
    case VM_OP_SUB: return "sub";
    case VM_OP_AND: return "and";
    case VM_OP_OR: return "or";
    case VM_OP_XOR: return "xor";
    case VM_OP_NEG: return "neg";
    case VM_OP_NOT: return "not";
    case VM_OP_SHL: return "shl";
    case VM_OP_SHR: return "shr";
    case VM_OP_SET: return "set";
    case VM_OP_POP: return "pop";
    case VM_OP_PUSHV: return "pushv";
    case VM_OP_PUSHI: return "push.i";
    case VM_OP_DUP: return "dup";
    // Shares its name with VM_OP_CALL, so a name alone doesn't identify the opcode.
    case VM_OP_CALLV: return "call";
    case VM_OP_CALL: return "call";
    case VM_OP_RET: return "ret";
    case VM_OP_EXIT: return "exit";
    case VM_OP_POPZ: return "popz";
    case VM_OP_B: return "b";
    case VM_OP_BT: return "bt";
    case VM_OP_BF: return "bf";
    case VM_OP_PUSHENV: return "pushenv";
    case VM_OP_POPENV: return "popenv";
    case VM_OP_PUSH: return "push";
    case VM_OP_PUSHLOC: return "push.l";
    case VM_OP_PUSHGLB: return "push.g";
    case VM_OP_PUSHBLTN: return "push.b";
    case VM_OP_BREAK: return "break";
    default: return "unknown";
  }
}

// Relies on no table name starting with 'u'; an opcode named that way would count as unknown.
bool VMOpcodeIsKnown(uint8_t opcode) { return VMOpcodeName(opcode)[0] != 'u'; }

const char* VMDataTypeSuffix(int32_t type) {
  static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                          ".~", ".u", "",   "",   "",   "",   "",   ".e"};
  return kSuffix[type & 15];
}

int32_t VMOpcodeSuffixCount(uint8_t opcode) {
  // Must come first, since branch forms such as 0xB6 have bit 7 set as well.
  if (opcode & 0x20) return 0;
  return (opcode & 0x80) ? 1 : 2;
}

// An old slot's current one.
static const uint8_t VM_OldSlotMap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                          20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

uint32_t VM_RemapOldWord(uint32_t word) {
  uint32_t top = word >> 24;
  uint32_t slot = VM_OldSlotMap[top & 31u];
  uint32_t w = (word & ~(31u << 24)) | slot << 24;
  // Old 0x11520000 has top 17, so it becomes 0x15520100: `set` with kind 1.
  if (slot == VM_SLOT_SET) w = (w & ~0xFF00u) | ((top - 16u) & 0xFFu) << 8;
  return w;
}

// Run this once per buffer: a second pass would map converted slots again (old 1 becomes 5, then
// 9).
void VM_RemapOldCode(uint8_t* code, uint32_t length) {
  for (uint32_t pc = 0; pc + 4 <= length;) {
    uint32_t w = uint32_t(code[pc]) | uint32_t(code[pc + 1]) << 8 | uint32_t(code[pc + 2]) << 16 |
                 uint32_t(code[pc + 3]) << 24;
    uint32_t r = VM_RemapOldWord(w);
    for (int i = 0; i < 4; i++) code[pc + uint32_t(i)] = uint8_t(r >> (8 * i));
    // The old word serves for the size because remapping leaves the operand bit and first type
    // alone.
    pc += uint32_t(VMInstructionSize(w));
  }
}

bool VM_OldWord(uint32_t word, uint32_t* old) {
  int32_t slot = VMWordSlot(word);
  int32_t from = -1;
  if (slot == VM_SLOT_SET) {
    int32_t kind = VMWordMode(word);
    // Old comparisons have no room for flags in the top three bits, so a word with them set can't
    // be expressed.
    if (kind < VM_CMP_LT || kind > VM_CMP_GT || (word >> 29) != 0) return false;
    // The old comparison opcodes are plain bytes: the kind is in the opcode, not in bits 8-15.
    *old = (word & 0x00FF00FFu) | uint32_t(16 + kind) << 24;
    return true;
  }
  // Only slot 21 repeats in the map, and it was handled above, so at most one entry matches.
  for (int32_t o = 0; o < 32; o++)
    if (VM_OldSlotMap[o] == slot) from = o;
  if (from < 0) return false;
  *old = (word & ~(31u << 24)) | uint32_t(from) << 24;
  return true;
}
