#include "vm/vm_format.h"

int32_t VMOperandSize(int32_t type) {
  static const int32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 15];
}

int32_t VMDataTypeSize(int32_t type) {
  static const int32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 15];
}

int32_t VMStackItemSize(int32_t type) {
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64:
    case VM_TYPE_STRING:
      return 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_BOOL:
      return 4;
    case VM_TYPE_VARIABLE:
      return 16;
    default:
      return 0;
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

bool VMOpcodeIsKnown(uint8_t opcode) { return VMOpcodeName(opcode)[0] != 'u'; }

const char* VMDataTypeSuffix(int32_t type) {
  static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                          ".~", ".u", "",   "",   "",   "",   "",   ".e"};
  return kSuffix[type & 15];
}

int32_t VMOpcodeSuffixCount(uint8_t opcode) {
  if (opcode & 0x20) return 0;
  return (opcode & 0x80) ? 1 : 2;
}
