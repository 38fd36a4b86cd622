// How the operator, conversion and comparison instructions take their operands off the stack and
// where their result goes: one description for the handlers and for the preparation, which follows
// the stack through the code with it.
#pragma once
#include <cstdint>

#include "vm/vm_format.h"

// Operands of a two-operand instruction: the right one (type 1) lies at the stack pointer, the left one
// (type 2) after the bytes the right one took; the result slot lies directly below the address above
// both and becomes the new top.
struct VMBinaryLayout {
  int32_t rightType, leftType;
  int32_t rightBytes, leftBytes;           // what each operand takes (0: not stepped over)
  bool rightStringError, leftStringError;  // a string item this member refuses (not stepped over)
  int32_t slotBytes;                       // 0 (nothing pushed), 4, 8 or 16
  int32_t slotType;                        // the data type of the slot: raw numbers, a string, a value
};

// The stack bytes of an item of a type as the classic paths step over it.
inline int32_t VMOperandBytes(int32_t type) {
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64: return 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT32:
    case VM_TYPE_BOOL: return 4;
    case VM_TYPE_STRING: return 8;
    case VM_TYPE_VARIABLE: return 16;
    default: return 0;
  }
}

// The members of the arithmetic family and the bitwise members, by slot (8-16, 19, 20).
VMBinaryLayout VM_BinaryLayout(int32_t slot, uint32_t word);

// conv: the source by type 1, the slot by type 2.
struct VMConvLayout {
  int32_t sourceBytes;
  int32_t slotBytes;
  int32_t slotType;
};
VMConvLayout VM_ConvLayout(uint32_t word);

// set: the right operand by type 1, the left by type 2 (strings and values included); the result is a
// 4-byte int at the address above both minus 4.
inline int32_t VMCompareBytes(int32_t type) { return VMOperandBytes(type); }

// True when the instruction takes the object runtime's path (its operator mode or comparison kind).
bool VM_UsesObjectRuntime(uint32_t word);
