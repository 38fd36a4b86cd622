/*
 * Turns the type and mode fields of an instruction word into its effect on the stack: the bytes
 * each operand takes, and the size and data type of the result slot. The functions keep no state
 * and read no stack memory, so they can be asked about a word without running it. DoConv places
 * its result by VM_ConvLayout, and both DoConv and DoNot ask VM_UsesObjectRuntime before they take
 * their classic path.
 */
#include "vm/vm_layout.h"

#include <initializer_list>

static bool In(uint32_t pair, std::initializer_list<uint32_t> pairs) {
  for (uint32_t p : pairs)
    if (p == pair) return true;
  return false;
}

// One range test covers mul, div, rem, mod, add and sub, so it holds only while their slot numbers
// stay consecutive.
static bool IsArithmetic(int32_t slot) { return slot >= VM_SLOT_MUL && slot <= VM_SLOT_SUB; }

VMBinaryLayout VM_BinaryLayout(int32_t slot, uint32_t word) {
  // Zeroed first, so a type pair that matches no row below leaves slotBytes at 0: nothing is
  // pushed.
  VMBinaryLayout l{};
  l.rightType = VMWordType1(word);
  l.leftType = VMWordType2(word);
  // A string item: add and mul take it; the other members report it and do not step over it.
  bool takesStrings = slot == VM_SLOT_ADD || slot == VM_SLOT_MUL;
  l.rightStringError = l.rightType == VM_TYPE_STRING && !takesStrings;
  l.leftStringError = l.leftType == VM_TYPE_STRING && !takesStrings;
  l.rightBytes = l.rightStringError ? 0 : VMOperandBytes(l.rightType);
  l.leftBytes = l.leftStringError ? 0 : VMOperandBytes(l.leftType);

  uint32_t pair = VMWordTypes(word);
  l.slotType = VM_TYPE_NONE;
  if (IsArithmetic(slot)) {
    bool addSubMul = slot == VM_SLOT_ADD || slot == VM_SLOT_SUB || slot == VM_SLOT_MUL;
    if (In(pair, {0x05, 0x25, 0x35, 0x50, 0x52, 0x53, 0x55}) || (addSubMul && In(pair, {0x56, 0x65}))) {
      l.slotBytes = 16;
      l.slotType = VM_TYPE_VARIABLE;
    } else if (pair == 0x22) {
      l.slotBytes = 4;
      l.slotType = VM_TYPE_INT32;
    } else if ((takesStrings && pair == 0x66) || (slot == VM_SLOT_MUL && (pair == 0x06 || pair == 0x26))) {
      // Concatenation and repetition give a string item.
      l.slotBytes = 8;
      // For mul the order of the types counts: pairs 0x06 and 0x26 give a string, 0x60 and 0x62
      // match no row.
      l.slotType = VM_TYPE_STRING;
    } else if (In(pair, {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33})) {
      l.slotBytes = 8;
      l.slotType = VM_TYPE_DOUBLE;
    }
    return l;
  }
  // and, or, xor, shl, shr
  bool andOr = slot == VM_SLOT_AND || slot == VM_SLOT_OR;
  bool shift = slot == VM_SLOT_SHL || slot == VM_SLOT_SHR;
  if (In(pair, {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33})) {
    l.slotBytes = 8;
    l.slotType = VM_TYPE_DOUBLE;
  } else if (In(pair, {0x22, 0x44})) {
    l.slotBytes = 4;
    l.slotType = VM_TYPE_INT32;
  } else if (In(pair, {0x05, 0x25, 0x50, 0x52, 0x55}) || (!shift && In(pair, {0x35, 0x53})) ||
             (andOr && In(pair, {0x45, 0x54}))) {
    l.slotBytes = 16;
    l.slotType = VM_TYPE_VARIABLE;
  }
  return l;
}

VMConvLayout VM_ConvLayout(uint32_t word) {
  VMConvLayout l{};
  l.sourceBytes = VMOperandBytes(VMWordType1(word));
  l.slotType = VMWordType2(word);
  l.slotBytes = VMOperandBytes(l.slotType);
  // A target type without a size becomes VM_TYPE_NONE, so a caller has one value to test for "no
  // slot".
  if (l.slotBytes == 0) l.slotType = VM_TYPE_NONE;
  return l;
}

bool VM_UsesObjectRuntime(uint32_t word) {
  int32_t slot = VMWordSlot(word);
  int32_t mode = VMWordMode(word);
  switch (slot) {
    case VM_SLOT_ADD: return mode == 1 || mode == 2;
    case VM_SLOT_SUB:
    case VM_SLOT_MUL:
    case VM_SLOT_DIV:
    case VM_SLOT_MOD: return mode == 1;
    case VM_SLOT_NEG:
    case VM_SLOT_NOT: return mode == 1 || mode == 2;
    case VM_SLOT_AND:
    case VM_SLOT_OR:
    case VM_SLOT_XOR:
    case VM_SLOT_SHL:
    case VM_SLOT_SHR: return mode != 0;
    // The low two bits of the mode decide here: mode 4 leaves 0 and stays classic, mode 5 leaves 1
    // and does not.
    case VM_SLOT_CONV: return (mode & 3) != 0;
    case VM_SLOT_SET: return mode >= 7;
    default: return false;
  }
}
