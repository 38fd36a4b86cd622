// Operands of the classic operator paths: a stack item read by its data type, the effective type a
// variable item takes from the value it holds, and the integer conversions the rows use.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/ref_string.h"
#include "vm/vm_internal.h"

// Effective types of an operand.
enum VMEff : int32_t {
  VM_EFF_DOUBLE = 0,
  VM_EFF_FLOAT = 1,
  VM_EFF_INT32 = 2,
  VM_EFF_INT64 = 3,
  VM_EFF_BOOL = 4,
  VM_EFF_STRING = 6,
  VM_EFF_UNDEFINED = 9,
  VM_EFF_NONE = 15,  // no row takes it
};

struct VMOperand {
  int32_t eff = VM_EFF_NONE;
  double d = 0;   // double, float, bool (as 0/1)
  int32_t i = 0;  // int32, bool
  int64_t l = 0;  // int64
  RefString* s = nullptr;
  bool owned = false;  // a string or value this operand must release
  RValue v{};          // the value of a variable item
  bool isVariable = false;
  uint32_t kind = 0;  // the variable's kind
};

// Truncation toward zero; NaN and values outside the range give the smallest value.
inline int32_t VMTruncToInt32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return int32_t(d);
}
inline int64_t VMTruncToInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return int64_t(d);
}
// Two's-complement wrapping arithmetic.
inline int32_t VMWrapAdd32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t VMWrapSub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t VMWrapMul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int64_t VMWrapAdd64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t VMWrapSub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t VMWrapMul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// Quotient and remainder truncated toward zero; the smallest value divided by -1 wraps to itself with
// remainder 0 (the division would trap). The divisor is not 0.
inline int32_t VMDiv32(int32_t a, int32_t b) { return b == -1 ? int32_t(0u - uint32_t(a)) : a / b; }
inline int32_t VMRem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t VMDiv64(int64_t a, int64_t b) { return b == -1 ? int64_t(0ull - uint64_t(a)) : a / b; }
inline int64_t VMRem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// The text of a string operand: a null record counts as the empty text.
inline const char* VMOperandText(const VMOperand& o, int32_t* length) {
  if (!o.s || !o.s->text) {
    *length = 0;
    return "";
  }
  *length = o.s->length;
  return o.s->text;
}

// Releases what the operand took off the stack.
inline void VMOperandRelease(VMOperand* o) {
  if (!o->owned) return;
  if (o->isVariable) {
    if (ValueNeedsRelease(&o->v)) ValueFree(&o->v);
  } else if (o->s) {
    o->s->Dec();
  }
  o->owned = false;
}

// The string limit of concatenation, repetition and conversion results (a script cannot make the
// runner allocate without bound).
extern int64_t VM_StringLimit;
