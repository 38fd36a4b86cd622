// The arithmetic operators that compiled script code calls on values.
// Integer arithmetic wraps in two's complement (done on unsigned types, where C++ defines wrapping).
#include <cstring>

#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/string_builder.h"
#include "core/value.h"

// Signed overflow is undefined in C++, so the sum is formed on the unsigned bits and cast back:
// 2147483647 + 1 gives -2147483648.
static inline int32_t Add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static inline int32_t Sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// Only the low 32 bits of the product survive: 65536 * 65536 gives 0, and 100000 * 100000 gives
// 1410065408.
static inline int32_t Mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
static inline int64_t Add64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
static inline int64_t Sub64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
static inline int64_t Mul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// The right operand as a real: its double when it is a real, else its conversion.
static inline double RightReal(const RValue* right) {
  return ValueKind(right) == VALUE_REAL ? right->real : ValueToReal(right);
}

// A bool keeps its number in the same double field as a real, so the operators handle both through
// left->real. They leave the kind alone there: a bool on the left stays a bool after an
// assignment.
static inline bool IsRealOrBool(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }

void ValueOpTypeError(const char* op, const RValue* left, const RValue* right) {
  StringBuilder l = {}, r = {};
  l.AppendValue(left);
  r.AppendValue(right);
  RuntimeError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.Text(), (int)ValueKind(left),
               r.Text(), (int)ValueKind(right));
  // The message arguments point into the builders' text, so the builders are freed only after
  // RuntimeError has used it.
  l.Free();
  r.Free();
}

// The left kind picks the operation and, for numbers, stays the result kind: an int32 left
// converts the right operand to int32 first, where ValueMulAssign would switch to a real. Strings
// join only with strings; a string plus a number is a type error.
RValue* ValueAddAssign(RValue* left, const RValue* right) {
  uint32_t lk = ValueKind(left);
  if (lk == VALUE_INT32) {
    left->v32 = Add32(left->v32, ValueToInt32(right));
  } else if (lk == VALUE_INT64) {
    left->v64 = Add64(left->v64, ValueToInt64(right));
  } else if (IsRealOrBool(lk)) {
    left->real += RightReal(right);
  } else if (lk == VALUE_STRING && ValueKind(right) == VALUE_STRING && left->str &&
             left->str->refcount == 1) {
    // Held by this value alone: no holder can see the text change, so it grows where it is.
    left->str->AppendInPlace(right->str ? right->str->text : nullptr);
    left->kind = VALUE_STRING;
  } else if (lk == VALUE_STRING && ValueKind(right) == VALUE_STRING) {
    const char* a = left->str ? left->str->text : nullptr;
    const char* b = right->str ? right->str->text : nullptr;
    // The joined block becomes the new record's text as it is: the one copy of the text is the join.
    char* text = StringConcat(a, b);
    RefString* joined = RefString::Adopt(text, text ? (int32_t)strlen(text) : 0);
    // The join has read both texts by now. Releasing left any earlier could free the text that a,
    // or b when both share one record, still points to.
    ValueRelease(left);
    left->str = joined;
    left->kind = VALUE_STRING;
  } else {
    ValueOpTypeError("+=", left, right);
  }
  return left;
}

// Follows the kind rules of ValueAddAssign without the string cases, so a string on the left is a
// type error and left keeps its value.
RValue* ValueSubAssign(RValue* left, const RValue* right) {
  uint32_t lk = ValueKind(left);
  if (lk == VALUE_INT32) {
    left->v32 = Sub32(left->v32, ValueToInt32(right));
  } else if (lk == VALUE_INT64) {
    left->v64 = Sub64(left->v64, ValueToInt64(right));
  } else if (IsRealOrBool(lk)) {
    left->real -= RightReal(right);
  } else {
    ValueOpTypeError("-=", left, right);
  }
  return left;
}

// Unlike addition, the right kind can widen the result: int32 by int32 stays int32 and wraps,
// int32 by int64 becomes int64, and an integer by anything else becomes a real. So int32 3 times
// real 0.5 gives real 1.5.
RValue* ValueMulAssign(RValue* left, const RValue* right) {
  uint32_t lk = ValueKind(left), rk = ValueKind(right);
  if (lk == VALUE_INT32) {
    if (rk == VALUE_INT32) {
      left->v32 = Mul32(left->v32, right->v32);
    } else if (rk == VALUE_INT64) {
      left->v64 = Mul64((int64_t)left->v32, right->v64);
      // Only the kind bits are replaced; the bits of the word outside VALUE_KIND_MASK are carried
      // over to the widened result.
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_INT64;
    } else {
      double d = (double)left->v32 * RightReal(right);
      left->real = d;
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_REAL;
    }
  } else if (lk == VALUE_INT64) {
    if (rk == VALUE_INT64) {
      left->v64 = Mul64(left->v64, right->v64);
    } else if (rk == VALUE_INT32) {
      left->v64 = Mul64(left->v64, (int64_t)right->v32);
    } else {
      // The int64 becomes a double first, so beyond 2^53 the low bits may be rounded:
      // 9007199254740993 enters the product as 9007199254740992.
      double d = (double)left->v64 * RightReal(right);
      left->real = d;
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_REAL;
    }
  } else if (IsRealOrBool(lk)) {
    left->real *= RightReal(right);
  } else {
    ValueOpTypeError("*=", left, right);
  }
  return left;
}

// Integer division faults on a zero divisor and on the most negative integer divided by -1; script data
// must not be able to bring the runner down, so both are run-time errors and leave the left unchanged.
static bool IntDivisionFails(int64_t dividend, int64_t divisor, int64_t mostNegative) {
  if (divisor == 0) {
    RuntimeError("integer division by zero");
    return true;
  }
  // The quotient would be one above the largest integer: -2147483648 / -1 is 2147483648, which an
  // int32 cannot hold. The caller passes the limit of the type in which it divides.
  if (divisor == -1 && dividend == mostNegative) {
    RuntimeError("integer division overflow");
    return true;
  }
  return false;
}

// Chooses the result kind as ValueMulAssign does. Two integers divide as integers and drop the
// fraction, so 7 / 2 gives 3 and -7 / 2 gives -3, while int32 7 by real 2 gives real 3.5.
RValue* ValueDivAssign(RValue* left, const RValue* right) {
  uint32_t lk = ValueKind(left), rk = ValueKind(right);
  if (lk == VALUE_INT32) {
    if (rk == VALUE_INT32) {
      if (IntDivisionFails(left->v32, right->v32, INT32_MIN)) return left;
      left->v32 = left->v32 / right->v32;
    } else if (rk == VALUE_INT64) {
      // The division is done in 64 bits, hence the 64-bit limit. An int32 dividend never reaches
      // it, and -2147483648 / -1 correctly yields 2147483648, so only a zero divisor can fail
      // here.
      if (IntDivisionFails(left->v32, right->v64, INT64_MIN)) return left;
      left->v64 = (int64_t)left->v32 / right->v64;
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_INT64;
    } else {
      double d = (double)left->v32 / RightReal(right);
      left->real = d;
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_REAL;
    }
  } else if (lk == VALUE_INT64) {
    if (rk == VALUE_INT64 || rk == VALUE_INT32) {
      // Widening an int32 divisor lets one check and one division serve both right kinds.
      int64_t divisor = rk == VALUE_INT64 ? right->v64 : (int64_t)right->v32;
      if (IntDivisionFails(left->v64, divisor, INT64_MIN)) return left;
      left->v64 = left->v64 / divisor;
    } else {
      // This is floating-point division, so IntDivisionFails is not consulted and a zero divisor
      // raises no error here.
      double d = (double)left->v64 / RightReal(right);
      left->real = d;
      left->kind = (left->kind & ~VALUE_KIND_MASK) | VALUE_REAL;
    }
  } else if (IsRealOrBool(lk)) {
    left->real /= RightReal(right);
  } else {
    ValueOpTypeError("/=", left, right);
  }
  return left;
}

// dest takes tmp's value (dest is released first, so dest may be one of the operands).
static RValue* StoreResult(RValue* dest, RValue* tmp) {
  // The result must already be complete in tmp, because freeing dest may destroy an operand.
  // Afterwards tmp's own hold is given up, so callers must not use tmp again.
  if (ValueNeedsRelease(dest)) ValueFree(dest);
  ValueCopy(dest, tmp);
  if (ValueNeedsRelease(tmp)) ValueFree(tmp);
  return dest;
}

typedef RValue* (*AssignOp)(RValue*, const RValue*);

// Turns a compound assignment into a three-operand operator: left is copied, op changes the copy,
// and the copy is stored in dest. Neither operand is modified unless dest is that operand.
static RValue* Binary(AssignOp op, RValue* dest, const RValue* left, const RValue* right) {
  // Two reals (the common case in game code): the same result without the temporary.
  if (left->kind == VALUE_REAL && right->kind == VALUE_REAL) {
    // Both numbers are read before dest is touched, since dest may be left or right.
    double l = left->real, r = right->real;
    if (ValueNeedsRelease(dest)) ValueFree(dest);
    dest->flags = left->flags;
    dest->kind = VALUE_REAL;
    // The operator is recognised by its function address, and the last branch takes whatever is
    // not add, subtract or multiply. A further AssignOp would need its own branch here.
    dest->real = op == ValueAddAssign   ? l + r
                 : op == ValueSubAssign ? l - r
                 : op == ValueMulAssign ? l * r
                                        : l / r;
    return dest;
  }
  // a = a + b on a string: the same as a += b, which may grow a's text in place.
  if (dest == left && op == ValueAddAssign && ValueKind(left) == VALUE_STRING &&
      ValueKind(right) == VALUE_STRING)
    return op(dest, right);
  // Working on a copy keeps left intact and lets op read right before StoreResult frees dest, so a
  // = b - a works.
  RValue tmp;
  ValueCopy(&tmp, left);
  op(&tmp, right);
  return StoreResult(dest, &tmp);
}

RValue* ValueAdd(RValue* dest, const RValue* l, const RValue* r) {
  return Binary(ValueAddAssign, dest, l, r);
}
RValue* ValueSub(RValue* dest, const RValue* l, const RValue* r) {
  return Binary(ValueSubAssign, dest, l, r);
}
RValue* ValueMul(RValue* dest, const RValue* l, const RValue* r) {
  return Binary(ValueMulAssign, dest, l, r);
}
RValue* ValueDiv(RValue* dest, const RValue* l, const RValue* r) {
  return Binary(ValueDivAssign, dest, l, r);
}

static inline RValue RealValue(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

// The integer is passed as a real, so the product is a real even for an int32 left: 3 times 2
// gives real 6. ValueAddInt, in contrast, keeps integer kinds.
RValue* ValueMulInt(RValue* dest, const RValue* left, int32_t n) {
  RValue r = RealValue(n);
  return Binary(ValueMulAssign, dest, left, &r);
}
RValue* ValueMulReal(RValue* dest, const RValue* left, double d) {
  RValue r = RealValue(d);
  return Binary(ValueMulAssign, dest, left, &r);
}
RValue* ValueDivReal(RValue* dest, const RValue* left, double d) {
  RValue r = RealValue(d);
  return Binary(ValueDivAssign, dest, left, &r);
}
// With a real on the left, ValueAddAssign takes its numeric branch, so a string on the right is
// converted to a number and not joined.
RValue* RealAddValue(RValue* dest, double d, const RValue* right) {
  RValue l = RealValue(d);
  return Binary(ValueAddAssign, dest, &l, right);
}
RValue* RealMulValue(RValue* dest, double d, const RValue* right) {
  RValue l = RealValue(d);
  return Binary(ValueMulAssign, dest, &l, right);
}
RValue* IntMulValue(RValue* dest, int32_t n, const RValue* right) {
  RValue l = RealValue(n);
  return Binary(ValueMulAssign, dest, &l, right);
}
// The integer operand is on the left, so its conversion to a real makes the result a real whatever
// the kind of right.
RValue* IntSubValue(RValue* dest, int32_t n, const RValue* right) {
  RValue l = RealValue(n);
  return Binary(ValueSubAssign, dest, &l, right);
}

// Adds without Binary so that n stays an integer: int32 2147483647 plus 1 wraps to -2147483648,
// and an int64 never passes through a double.
RValue* ValueAddInt(RValue* dest, const RValue* left, int32_t n) {
  RValue tmp;
  ValueCopy(&tmp, left);
  uint32_t k = ValueKind(&tmp);
  if (k == VALUE_INT32)
    tmp.v32 = Add32(tmp.v32, n);
  else if (k == VALUE_INT64)
    tmp.v64 = Add64(tmp.v64, n);
  else if (IsRealOrBool(k))
    tmp.real += n;
  else if (k == VALUE_STRING)
    RuntimeError("unable to add a number to string");
  // After the string error tmp is still a plain copy of left, and that is what dest receives.
  return StoreResult(dest, &tmp);
}

RValue* ValueSubInt(RValue* dest, const RValue* left, int32_t n) {
  RValue tmp;
  ValueCopy(&tmp, left);
  uint32_t k = ValueKind(&tmp);
  if (k == VALUE_INT32)
    tmp.v32 = Sub32(tmp.v32, n);
  else if (k == VALUE_INT64)
    tmp.v64 = Sub64(tmp.v64, n);
  else if (IsRealOrBool(k))
    tmp.real -= n;
  else {
    // The number is wrapped in a value only because the error report takes two values; tmp stays a
    // copy of left.
    RValue r = RealValue(n);
    ValueOpTypeError("-=", left, &r);
  }
  return StoreResult(dest, &tmp);
}
