// The classic two-operand operators (add, sub, mul, div, rem, mod, and, or, xor, shl, shr) and neg.
// Every member takes its operands the same way (vm_layout.h), looks the pair of effective types up in
// its own rows, and writes its result slot; a pair without a row is reported and leaves a defined
// value (0, a null string, undefined) in the slot.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "vm/vm.h"
#include "vm/vm_layout.h"
#include "vm/vm_operand.h"

// The default is 512 MiB (536870912 bytes). TooLong compares in 64 bits, but the string rows then
// compute the length in int32, so the limit has to stay below INT32_MAX or that sum could
// overflow.
int64_t VM_StringLimit = int64_t(512) << 20;

namespace {

// What sets one operator apart from the others. A message pointer may be null where the flags make
// it unreachable: the string messages when `strings` is set, and `divideByZero` for operators that
// do not pass through DivisionRow.
struct Member {
  int32_t slot;
  bool strings;  // string items and values holding strings take part (add, mul)
  bool bitwise;  // bool items take part (and, or, xor, shl, shr)
  const char* stringItemRight;
  const char* stringItemLeft;
  const char* stringValueRight;
  const char* stringValueLeft;
  const char* prefixRight;  // before "illegal array use", "illegal pointer use", "undefined value"
  const char* prefixLeft;
  const char* malformedRight;
  const char* malformedLeft;
  const char* executionError;
  const char* divideByZero;
};

// Joined to the operator's tag by literal concatenation, so the leading blank matters: "DoSub ::"
// STR reads "DoSub :: Execution Engine - Cannot operate on string type".
#define STR " Execution Engine - Cannot operate on string type"
// In the tagged messages ":1:" stands for the right operand, the one on top of the stack, and
// ":2:" for the left.
const Member kAdd = {VM_SLOT_ADD,
                     true,
                     false,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     "DoAdd :1: ",
                     "DoAdd :2: ",
                     "DoAdd :1: Malformed variable",
                     "DoAdd :2: Malformed variable",
                     "DoAdd :: Execution Error",
                     nullptr};
// The same text serves all four string refusals, so the message does not tell which operand was
// the string.
const Member kSub = {VM_SLOT_SUB,
                     false,
                     false,
                     "DoSub ::" STR,
                     "DoSub ::" STR,
                     "DoSub ::" STR,
                     "DoSub ::" STR,
                     "DoSub :1: ",
                     "DoSub :2: ",
                     "DoSub :1: Malformed variable",
                     "DoSub :2: Malformed variable",
                     "DoSub:: Execution Error",
                     nullptr};
// The prefixes are empty rather than null because ReadOperand passes them to a %s format. An array
// operand is then reported as plain "illegal array use".
const Member kMul = {VM_SLOT_MUL,
                     true,
                     false,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     "",
                     "",
                     "Variable is malformed",
                     "Variable is malformed",
                     "DoMul :: Execution Error",
                     nullptr};
// A string held in a value on the right is marked ":1:", while a string item on either side and a
// string value on the left carry no side.
const Member kDiv = {VM_SLOT_DIV,
                     false,
                     false,
                     "DoDiv ::" STR,
                     "DoDiv ::" STR,
                     "DoDiv :1:" STR,
                     "DoDiv ::" STR,
                     "DoDiv :1: ",
                     "DoDiv :2: ",
                     "DoDiv :1: Malformed variable",
                     "DoDiv :2: Malformed variable",
                     "DoDiv :: Execution Error",
                     "DoDiv :: Divide by zero"};
const Member kRem = {VM_SLOT_REM,
                     false,
                     false,
                     "DoRem ::" STR,
                     "DoRem ::" STR,
                     "DoRem :1:" STR,
                     "DoRem ::" STR,
                     "DoRem :1: ",
                     "DoRem :2: ",
                     "DoRem :1: Malformed variable",
                     "DoRem :2: Malformed variable",
                     "DoRem :: Execution Error",
                     "DoRem :: Divide by zero"};
const Member kMod = {VM_SLOT_MOD,
                     false,
                     false,
                     "DoMod ::" STR,
                     "DoMod ::" STR,
                     "DoMod :1:" STR,
                     "DoMod ::" STR,
                     "DoMod :1: ",
                     "DoMod :2: ",
                     "DoMod :1: Malformed variable",
                     "DoMod :2: Malformed variable",
                     "DoMod :: Execution Error",
                     "DoMod :: Divide by zero"};
// With `bitwise` set, bool items are read as VM_EFF_BOOL. BitwiseRow has rows for them under and,
// or and xor, but none under the shifts.
const Member kAnd = {VM_SLOT_AND,
                     false,
                     true,
                     "DoAnd ::" STR,
                     "DoAnd ::" STR,
                     "DoAnd :1:" STR,
                     "DoAnd :2:" STR,
                     "DoAnd :1: ",
                     "DoAnd :2: ",
                     "DoAnd :1: Malformed variable",
                     "DoAnd :2: Malformed variable",
                     "DoAnd :: Execution Error",
                     nullptr};
const Member kOr = {VM_SLOT_OR,
                    false,
                    true,
                    "DoOr ::" STR,
                    "DoOr :2:" STR,
                    "DoOr :1:" STR,
                    "DoOr :2:" STR,
                    "DoOr :1: ",
                    "DoOr :2: ",
                    "DoOr :1: Malformed variable",
                    "DoOr :2: Malformed variable",
                    "DoOr :: Execution Error",
                    nullptr};
const Member kXor = {VM_SLOT_XOR,
                     false,
                     true,
                     "DoXor :1:" STR,
                     "DoXor :2:" STR,
                     "DoXor :1:" STR,
                     "DoXor :2:" STR,
                     "DoXor :1: ",
                     "DoXor :2: ",
                     "DoXor :1: Malformed variable",
                     "DoXor :2: Malformed variable",
                     "DoXor :: Execution Error",
                     nullptr};
// The right operand's messages carry a bare "::" here, so the shift count is told from the shifted
// value by the absence of ":2:".
const Member kShl = {VM_SLOT_SHL,
                     false,
                     true,
                     "DoShl ::" STR,
                     "DoShl :2:" STR,
                     "DoShl ::" STR,
                     "DoShl :2:" STR,
                     "DoShl :: ",
                     "DoShl :2: ",
                     "DoShl :: Malformed variable",
                     "DoShl :2: Malformed variable",
                     "DoShl :: Execution Error",
                     nullptr};
const Member kShr = {VM_SLOT_SHR,
                     false,
                     true,
                     "DoShr :1:" STR,
                     "DoShr :2:" STR,
                     "DoShr :1:" STR,
                     "DoShr :2:" STR,
                     "DoShr :1: ",
                     "DoShr :2: ",
                     "DoShr :1: Malformed variable",
                     "DoShr :2: Malformed variable",
                     "DoShr :: Execution Error",
                     nullptr};
#undef STR

// Reads one operand by its type; messages for what the member refuses.
void ReadOperand(const Member& m, bool right, int32_t type, const uint8_t* p, VMOperand* o,
                 VMExecContext* ctx) {
  // The branches that refuse an operand with a message of its own leave `eff` untouched. They rely
  // on the value a fresh VMOperand starts with being one that no row accepts.
  switch (type) {
    case VM_TYPE_DOUBLE:
      o->eff = VM_EFF_DOUBLE;
      o->d = VMLoad<double>(p);
      return;
    case VM_TYPE_FLOAT:
      o->eff = VM_EFF_NONE;  // no row takes a float item
      return;
    case VM_TYPE_INT32:
      o->eff = VM_EFF_INT32;
      o->i = VMLoad<int32_t>(p);
      return;
    case VM_TYPE_INT64:
      o->eff = VM_EFF_INT64;
      o->l = VMLoad<int64_t>(p);
      return;
    case VM_TYPE_BOOL:
      // Outside the bitwise operators a bool item matches no row and ends in the execution error.
      // A bool held in a value is different: it is read as a double further down.
      o->eff = m.bitwise ? VM_EFF_BOOL : VM_EFF_NONE;
      // Any non-zero item becomes 1. The bool row of xor compares the two ints directly, so 2 and
      // 1 must both arrive as 1 to count as equal.
      o->i = VMLoad<int32_t>(p) != 0;
      return;
    case VM_TYPE_STRING:
      if (m.strings) {
        o->eff = VM_EFF_STRING;
        o->s = VMLoadString(p);
        // Marks the operand for VMOperandRelease, which Binary calls once the row has finished
        // with the text.
        o->owned = true;
      } else {
        VMError(ctx, "%s", right ? m.stringItemRight : m.stringItemLeft);
      }
      return;
    case VM_TYPE_VARIABLE: {
      o->isVariable = true;
      o->owned = true;
      o->v = VMLoadValue(p);
      // The switch looks at the masked bits alone, so other bits set in the kind word do not make
      // a good value look malformed.
      o->kind = o->v.kind & VALUE_KIND_MASK;
      const char* prefix = right ? m.prefixRight : m.prefixLeft;
      switch (o->kind) {
        // A bool value keeps its truth as a real, 1.0 or 0.0, which is also how WriteSlot stores
        // it. Adding two true values therefore gives the double 2.0.
        case VALUE_REAL:
        case VALUE_BOOL:
          o->eff = VM_EFF_DOUBLE;
          o->d = o->v.real;
          return;
        case VALUE_INT32:
          o->eff = VM_EFF_INT32;
          o->i = o->v.v32;
          return;
        case VALUE_INT64:
          o->eff = VM_EFF_INT64;
          o->l = o->v.v64;
          return;
        case VALUE_STRING:
          if (m.strings) {
            o->eff = VM_EFF_STRING;
            o->s = o->v.str;
          } else {
            VMError(ctx, "%s", right ? m.stringValueRight : m.stringValueLeft);
          }
          return;
        case VALUE_ARRAY: VMError(ctx, "%sillegal array use", prefix); return;
        case VALUE_PTR: VMError(ctx, "%sillegal pointer use", prefix); return;
        case VALUE_UNDEFINED: VMError(ctx, "%sundefined value", prefix); return;
        default: VMError(ctx, "%s", right ? m.malformedRight : m.malformedLeft); return;
      }
    }
    default: return;
  }
}

// `eff` says which of the other fields counts. VM_EFF_NONE is the starting state, and WriteSlot
// turns it into the slot's default, so a row that fails can simply leave the result alone.
struct Result {
  int32_t eff = VM_EFF_NONE;
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  RefString* s = nullptr;
};

// An int64 beyond 2^53 may lose its low bits here: 9007199254740993 becomes 9007199254740992.
double AsDouble(const VMOperand& o) {
  switch (o.eff) {
    case VM_EFF_INT32: return double(o.i);
    case VM_EFF_INT64: return double(o.l);
    case VM_EFF_BOOL: return double(o.i);
    default: return o.d;
  }
}
// Everything that is not an int or a bool falls through to the double field, so callers must have
// ruled out strings and empty operands first.
int64_t AsInt64(const VMOperand& o) {
  switch (o.eff) {
    case VM_EFF_INT32:
    case VM_EFF_BOOL: return int64_t(o.i);
    case VM_EFF_INT64: return o.l;
    default: return VMTruncToInt64(o.d);
  }
}

// Bools are left out on purpose of the rows: BitwiseRow handles its bool pairs before asking this,
// and a bool paired with an int32 or int64 fails the test.
bool Numeric(int32_t e) { return e == VM_EFF_DOUBLE || e == VM_EFF_INT32 || e == VM_EFF_INT64; }

// The nine numeric rows of add, sub and mul.
bool NumericRow(int32_t slot, const VMOperand& l, const VMOperand& r, Result* out) {
  // False means that no row exists, and Binary then reports the execution error. A string plus an
  // int32 ends here, for example.
  if (!Numeric(l.eff) || !Numeric(r.eff)) return false;
  // One double makes the whole row double. Two int32 stay int32, and an int64 paired with either
  // integer type widens the row to int64, so an int32 sum is not widened even when it overflows.
  if (l.eff == VM_EFF_DOUBLE || r.eff == VM_EFF_DOUBLE) {
    double a = AsDouble(l), b = AsDouble(r);
    out->eff = VM_EFF_DOUBLE;
    out->d = slot == VM_SLOT_ADD ? a + b : slot == VM_SLOT_SUB ? a - b : a * b;
  } else if (l.eff == VM_EFF_INT32 && r.eff == VM_EFF_INT32) {
    out->eff = VM_EFF_INT32;
    // The helpers stand in for plain operators because overflow of signed integers is undefined in
    // C++.
    out->i = slot == VM_SLOT_ADD   ? VMWrapAdd32(l.i, r.i)
             : slot == VM_SLOT_SUB ? VMWrapSub32(l.i, r.i)
                                   : VMWrapMul32(l.i, r.i);
  } else {
    int64_t a = AsInt64(l), b = AsInt64(r);
    out->eff = VM_EFF_INT64;
    out->l = slot == VM_SLOT_ADD   ? VMWrapAdd64(a, b)
             : slot == VM_SLOT_SUB ? VMWrapSub64(a, b)
                                   : VMWrapMul64(a, b);
  }
  return true;
}

// A length equal to the limit is still allowed. The message is raised here, so a caller has only
// to give up and leave its result empty.
bool TooLong(int64_t bytes, VMExecContext* ctx) {
  if (bytes <= VM_StringLimit) return false;
  VMError(ctx, "a string of %lld bytes is beyond the interpreter's limit of %lld", (long long)bytes,
          (long long)VM_StringLimit);
  return true;
}

// Builds the left text followed by the right in a new string. When the length is refused, `out`
// stays at VM_EFF_NONE and the slot receives its default.
bool Concatenate(const VMOperand& l, const VMOperand& r, Result* out, VMExecContext* ctx) {
  int32_t ln, rn;
  const char* lt = VMOperandText(l, &ln);
  const char* rt = VMOperandText(r, &rn);
  // One length is widened before the addition. Two texts of 1500000000 bytes add up to 3000000000,
  // which would overflow int32 and could slip past the test.
  if (TooLong(int64_t(ln) + rn, ctx)) return false;
  RefString* s = VMStringWithLength(ln + rn);
  std::memcpy(s->text, lt, size_t(ln));
  std::memcpy(s->text + ln, rt, size_t(rn));
  // The terminator lies one past the counted length, so the allocation must have room for ln + rn
  // + 1 bytes.
  s->text[ln + rn] = 0;
  out->eff = VM_EFF_STRING;
  out->s = s;
  return true;
}

// The count is the left operand and the text the right one. Binary sends only double and int32
// counts here; an int64 count falls to NumericRow, which refuses the string.
bool Repeat(const VMOperand& count, const VMOperand& text, Result* out, VMExecContext* ctx) {
  int32_t n = count.eff == VM_EFF_INT32 ? count.i : VMTruncToInt32(count.d);
  int32_t len;
  const char* t = VMOperandText(text, &len);
  // A negative count gives an empty string, not an error.
  if (n < 0) n = 0;
  // The product is taken in 64 bits: 100000 bytes repeated 50000 times is 5000000000, too large
  // for int32. Past this test `total` fits.
  if (TooLong(int64_t(len) * n, ctx)) return false;
  int32_t total = len * n;
  RefString* s = VMStringWithLength(total);
  for (int32_t k = 0; k < n; k++) std::memcpy(s->text + int64_t(k) * len, t, size_t(len));
  s->text[total] = 0;
  out->eff = VM_EFF_STRING;
  out->s = s;
  return true;
}

// div, rem and mod: the division-by-zero test on the divisor, then the rows.
bool DivisionRow(const Member& m, const VMOperand& l, const VMOperand& r, Result* out, VMExecContext* ctx) {
  // True means the pair was dealt with, and that includes a reported division by zero. False
  // leaves it to Binary to report the missing row.
  if (!Numeric(l.eff) || !Numeric(r.eff)) return false;
  // Left type in the high digit, right type in the low one: 0 is double, 2 is int32, 3 is int64.
  // So 0x23 is an int32 divided by an int64.
  int32_t pair = l.eff << 4 | r.eff;
  bool intRow = l.eff != VM_EFF_DOUBLE && r.eff != VM_EFF_DOUBLE;
  bool zero = false;
  if (r.eff == VM_EFF_DOUBLE) {
    // The rem rows divide by the truncated divisor, so a divisor of 0.5 truncates to 0 and counts
    // as zero.
    if (m.slot == VM_SLOT_REM) zero = VMTruncToInt32(std::fabs(r.d)) == 0;
    // For mod, any divisor closer to zero than 1e-10 counts as zero. Under div a double divisor is
    // not tested at all, and the division follows floating-point rules.
    if (m.slot == VM_SLOT_MOD) zero = std::fabs(r.d) < 1e-10;
  } else {
    // A zero integer divisor is an error for rem and mod whatever the left type. For div it is one
    // only when both sides are integers: 5.0 divided by int32 0 goes on to the double row and
    // gives infinity.
    zero = (r.eff == VM_EFF_INT32 ? r.i == 0 : r.l == 0) && (m.slot != VM_SLOT_DIV || intRow);
  }
  if (zero) {
    VMError(ctx, "%s", m.divideByZero);
    // The slot gets its default. Returning true keeps Binary from adding the execution error to
    // the message just raised.
    out->eff = VM_EFF_NONE;
    return true;
  }
  switch (m.slot) {
    case VM_SLOT_DIV:
      // A double on either side gives a double quotient; two integers keep an integer one, so 7.0
      // / 2 is 3.5 and int32 7 / 2 is 3.
      if (!intRow) {
        out->eff = VM_EFF_DOUBLE;
        out->d = AsDouble(l) / AsDouble(r);
      } else if (pair == 0x22) {
        out->eff = VM_EFF_INT32;
        out->i = VMDiv32(l.i, r.i);
      } else {
        out->eff = VM_EFF_INT64;
        out->l = VMDiv64(AsInt64(l), AsInt64(r));
      }
      return true;
    case VM_SLOT_REM:
      // These rows produce the integer quotient, not a remainder: 7.9 and 2.5 truncate to 7 and 2
      // and give 3.0. The result type depends on the order too, as a double by an int64 (0x03)
      // gives int64 while the reverse (0x30) gives double.
      switch (pair) {
        case 0x00:
        case 0x02:
          out->eff = VM_EFF_DOUBLE;
          out->d = double(VMDiv64(AsInt64(l), AsInt64(r)));
          return true;
        case 0x03:
          out->eff = VM_EFF_INT64;
          out->l = VMDiv64(AsInt64(l), r.l);
          return true;
        case 0x20:
          out->eff = VM_EFF_DOUBLE;
          out->d = double(VMDiv32(l.i, VMTruncToInt32(r.d)));
          return true;
        case 0x22:
          out->eff = VM_EFF_INT32;
          out->i = VMDiv32(l.i, r.i);
          return true;
        case 0x30:
          out->eff = VM_EFF_DOUBLE;
          out->d = double(VMDiv64(l.l, VMTruncToInt64(r.d)));
          return true;
        default:  // 0x23, 0x32, 0x33
          out->eff = VM_EFF_INT64;
          out->l = VMDiv64(AsInt64(l), AsInt64(r));
          return true;
      }
    default:  // mod
      if (!intRow) {
        out->eff = VM_EFF_DOUBLE;
        // An int64 operand takes part with its exact value.
        long double a = l.eff == VM_EFF_INT64 ? (long double)l.l : (long double)AsDouble(l);
        long double b = r.eff == VM_EFF_INT64 ? (long double)r.l : (long double)AsDouble(r);
        // fmodl gives its result the sign of the left operand: -5.5 mod 2.0 is -1.5.
        out->d = double(fmodl(a, b));
      } else if (pair == 0x22) {
        out->eff = VM_EFF_INT32;
        out->i = VMRem32(l.i, r.i);
      } else {
        out->eff = VM_EFF_INT64;
        out->l = VMRem64(AsInt64(l), AsInt64(r));
      }
      return true;
  }
}

// Shifts: a 32-bit shift uses the count modulo 32; a 64-bit one the low 8 bits of the count, 0 or the
// sign beyond 63.
int64_t Shift64(int64_t v, int64_t count, bool left) {
  // A count of 256 masks to 0 and leaves the value as it is, while -1 masks to 255 and shifts
  // everything out. The test against 64 is needed because C++ leaves a shift by the full width
  // undefined.
  uint32_t c = uint32_t(count) & 0xFF;
  if (left) return c >= 64 ? 0 : int64_t(uint64_t(v) << c);
  return c >= 64 ? (v < 0 ? -1 : 0) : v >> c;
}
int32_t Shift32(int32_t v, int32_t count, bool left) {
  // A count of 33 acts as 1, so 5 shifted left gives 10, and -1 acts as 31.
  uint32_t c = uint32_t(count) & 31;
  return left ? int32_t(uint32_t(v) << c) : v >> c;
}

bool BitwiseRow(const Member& m, const VMOperand& l, const VMOperand& r, Result* out, bool unsignedShift) {
  int32_t pair = l.eff << 4 | r.eff;
  bool shift = m.slot == VM_SLOT_SHL || m.slot == VM_SLOT_SHR;
  bool left = m.slot == VM_SLOT_SHL;
  // Serves and, or and xor. Shifts have their own rows below and must not reach it, since anything
  // that is not and or or is treated as xor.
  auto op64 = [&](int64_t a, int64_t b) -> int64_t {
    if (m.slot == VM_SLOT_AND) return a & b;
    if (m.slot == VM_SLOT_OR) return a | b;
    return a ^ b;
  };
  // Two bools combine logically and stay bool. This relies on ReadOperand having reduced both to 0
  // or 1.
  if (pair == 0x44) {
    if (shift) return false;
    out->eff = VM_EFF_BOOL;
    out->i = m.slot == VM_SLOT_AND ? (l.i && r.i) : m.slot == VM_SLOT_OR ? (l.i || r.i) : (l.i != r.i);
    return true;
  }
  // A bool beside a double works for and and or, giving a double: true and 3.0 is 1.0. For xor and
  // the shifts the pair falls through to the numeric test and has no row.
  if ((pair == 0x04 || pair == 0x40) && m.slot != VM_SLOT_XOR && !shift) {
    out->eff = VM_EFF_DOUBLE;
    out->d = double(op64(AsInt64(l), AsInt64(r)));
    return true;
  }
  if (!Numeric(l.eff) || !Numeric(r.eff)) return false;
  if (!shift) {
    if (pair == 0x22) {
      out->eff = VM_EFF_INT32;
      // Both ints are sign-extended for the 64-bit operation, so the upper half holds copies of
      // the sign and cutting back to int32 loses nothing.
      out->i = int32_t(op64(l.i, r.i));
    } else if (l.eff == VM_EFF_DOUBLE || r.eff == VM_EFF_DOUBLE) {
      // Doubles are truncated first: 6.7 and int32 3 becomes 6 & 3, which is returned as 2.0.
      out->eff = VM_EFF_DOUBLE;
      out->d = double(op64(AsInt64(l), AsInt64(r)));
    } else {
      out->eff = VM_EFF_INT64;
      out->l = op64(AsInt64(l), AsInt64(r));
    }
    return true;
  }
  // Shift rows: value = left, count = right.
  auto top64 = [&](int64_t v) {
    // With the unsigned flag, a right shift is still arithmetic and then loses its top bit,
    // whatever the count: -8 shifted by 1 gives -4, then 0x7FFFFFFFFFFFFFFC. Left shifts ignore
    // the flag.
    return unsignedShift && !left ? int64_t(uint64_t(v) & 0x7FFFFFFFFFFFFFFFull) : v;
  };
  auto top32 = [&](int32_t v) { return unsignedShift && !left ? int32_t(uint32_t(v) & 0x7FFFFFFFu) : v; };
  switch (pair) {
    // The left operand chooses the width here. An int32 1 shifted left by 32.0 uses the count
    // modulo 32 and gives 1.0, while a double 1.0 shifted by int32 32 takes the 64-bit path and
    // gives 4294967296.0.
    case 0x20:
      out->eff = VM_EFF_DOUBLE;
      out->d = double(top32(Shift32(l.i, VMTruncToInt32(r.d), left)));
      return true;
    case 0x22:
      out->eff = VM_EFF_INT32;
      out->i = top32(Shift32(l.i, r.i, left));
      return true;
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x30:
      out->eff = VM_EFF_DOUBLE;
      out->d = double(top64(Shift64(AsInt64(l), AsInt64(r), left)));
      return true;
    default:  // 0x23, 0x32, 0x33
      out->eff = VM_EFF_INT64;
      out->l = top64(Shift64(AsInt64(l), AsInt64(r), left));
      return true;
  }
}

// Writes the result into its slot; a result the slot cannot hold leaves the slot's default.
void WriteSlot(uint8_t* slot, const VMBinaryLayout& layout, const Result& r) {
  switch (layout.slotBytes) {
    case 16: {
      RValue v;
      v.flags = 0;
      switch (r.eff) {
        case VM_EFF_DOUBLE:
          v.real = r.d;
          v.kind = VALUE_REAL;
          break;
        case VM_EFF_INT32:
          // Clearing the wide field first leaves no stray bytes beside the 32-bit number.
          v.v64 = 0;
          v.v32 = r.i;
          v.kind = VALUE_INT32;
          break;
        case VM_EFF_INT64:
          v.v64 = r.l;
          v.kind = VALUE_INT64;
          break;
        case VM_EFF_BOOL:
          v.real = r.i ? 1.0 : 0.0;
          v.kind = VALUE_BOOL;
          break;
        case VM_EFF_STRING:
          // The reference made by the row moves into the slot, so no extra count is taken here.
          v.str = r.s;
          v.kind = VALUE_STRING;
          break;
        default:
          v.v64 = 0;
          v.kind = VALUE_UNDEFINED;
          break;
      }
      VMStoreValue(slot, v);
      return;
    }
    case 8:
      if (layout.slotType == VM_TYPE_STRING) {
        VMStoreString(slot, r.eff == VM_EFF_STRING ? r.s : nullptr);
      } else if (r.eff == VM_EFF_INT64) {
        VMStore<int64_t>(slot, r.l);
      } else {
        // Without a double or int64 result this writes 0.0, whose bits are all zero, so the slot
        // also reads as 0 if it is taken for an int64.
        VMStore<double>(slot, r.eff == VM_EFF_DOUBLE ? r.d : 0.0);
      }
      return;
    case 4: VMStore<int32_t>(slot, r.eff == VM_EFF_INT32 || r.eff == VM_EFF_BOOL ? r.i : 0); return;
    default:
      // The result holds a reference of its own, which would leak if it were dropped without this.
      if (r.eff == VM_EFF_STRING && r.s) r.s->Dec();  // nowhere to put it
      return;
  }
}

// The right operand lies at `sp` and the left one just above it. The result is placed so that its
// end meets the end of both operands, and its start is the new stack pointer: with a 4-byte right,
// a 16-byte left and a 16-byte slot, the slot starts at sp + 4.
uint8_t* Binary(const Member& m, uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  VMBinaryLayout layout = VM_BinaryLayout(m.slot, word);
  VMOperand r, l;
  // The right operand is read first, so when both are refused its message comes first.
  ReadOperand(m, true, layout.rightType, sp, &r, ctx);
  ReadOperand(m, false, layout.leftType, sp + layout.rightBytes, &l, ctx);
  uint8_t* above = sp + layout.rightBytes + layout.leftBytes;
  Result res;
  bool row = false;
  switch (m.slot) {
    case VM_SLOT_ADD:
      // The `|| true` counts the row as found even when Concatenate refuses the length, because
      // that refusal has already been reported.
      row = (l.eff == VM_EFF_STRING && r.eff == VM_EFF_STRING) ? Concatenate(l, r, &res, ctx) || true
                                                               : NumericRow(m.slot, l, r, &res);
      break;
    case VM_SLOT_SUB: row = NumericRow(m.slot, l, r, &res); break;
    case VM_SLOT_MUL:
      // Only a string on the right can be repeated. A string on the left goes to NumericRow and
      // ends in the execution error.
      if (r.eff == VM_EFF_STRING && (l.eff == VM_EFF_DOUBLE || l.eff == VM_EFF_INT32))
        row = Repeat(l, r, &res, ctx) || true;
      else
        row = NumericRow(m.slot, l, r, &res);
      break;
    case VM_SLOT_DIV:
    case VM_SLOT_REM:
    case VM_SLOT_MOD: row = DivisionRow(m, l, r, &res, ctx); break;
    default:
      // Bit 15 of the word's immediate asks for the unsigned shift and is looked at for shr alone.
      row = BitwiseRow(m, l, r, &res, m.slot == VM_SLOT_SHR && (VMWordImmediate(word) & 0x8000));
      break;
  }
  if (!row) VMError(ctx, "%s", m.executionError);
  // Operands go before the result is written: the slot lies over them. The right one goes first.
  VMOperandRelease(&r);
  // Releasing cannot harm the result, since the string rows copy the text into a new RefString and
  // the other rows hold plain numbers.
  VMOperandRelease(&l);
  uint8_t* slot = above - layout.slotBytes;
  WriteSlot(slot, layout, res);
  return slot;
}

}  // namespace

// One hook for the whole process, null until VM_SetObjectArith installs it. Passing null there
// takes it out again.
static VMObjectArith s_objectArith = nullptr;
void VM_SetObjectArith(VMObjectArith arith) { s_objectArith = arith; }
bool VM_HasObjectArith() { return s_objectArith != nullptr; }
// Calls the hook without testing it, so the caller must first know from VM_HasObjectArith that one
// is installed.
uint8_t* VM_ObjectArith(uint32_t w, uint8_t* sp, VMExecContext* ctx) { return s_objectArith(w, sp, ctx); }

// The object runtime, once installed, takes the instructions whose word asks for its rules.
static uint8_t* BinaryOrObject(const Member& m, uint32_t w, uint8_t* sp, VMExecContext* ctx) {
  // Without a hook, a word that asks for the object rules is run by Binary like any other.
  if (s_objectArith && VM_UsesObjectRuntime(w)) return s_objectArith(w, sp, ctx);
  return Binary(m, w, sp, ctx);
}

uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kAdd, w, sp, ctx);
}
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kSub, w, sp, ctx);
}
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kMul, w, sp, ctx);
}
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kDiv, w, sp, ctx);
}
// Goes straight to Binary, so the installed hook does not see rem even when the word asks for it.
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return Binary(kRem, w, sp, ctx);
}
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kMod, w, sp, ctx);
}
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kAnd, w, sp, ctx);
}
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kOr, w, sp, ctx);
}
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kXor, w, sp, ctx);
}
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kShl, w, sp, ctx);
}
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  return BinaryOrObject(kShr, w, sp, ctx);
}

// neg: the operand changes where it lies.
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  // Neg has no second operand and does not pass through BinaryOrObject, so it repeats the test for
  // the hook.
  if (s_objectArith && VM_UsesObjectRuntime(word)) return s_objectArith(word, sp, ctx);
  switch (VMWordType1(word)) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_INT64:
      // Flipping the sign bit turns 0.0 into -0.0, which subtracting from zero would not do. The
      // int64 is negated as unsigned, so the smallest value maps to itself instead of overflowing.
      if (VMWordType1(word) == VM_TYPE_DOUBLE)
        VMStore<uint64_t>(sp, VMLoad<uint64_t>(sp) ^ 0x8000000000000000ull);
      else
        VMStore<int64_t>(sp, int64_t(0ull - uint64_t(VMLoad<int64_t>(sp))));
      return sp;
    case VM_TYPE_FLOAT: VMStore<uint32_t>(sp, VMLoad<uint32_t>(sp) ^ 0x80000000u); return sp;
    case VM_TYPE_INT32:
    // A bool item is negated as a plain int, so a stored 1 becomes -1.
    case VM_TYPE_BOOL: VMStore<int32_t>(sp, int32_t(0u - uint32_t(VMLoad<int32_t>(sp)))); return sp;
    case VM_TYPE_STRING: VMError(ctx, "DoNeg :: Execution Engine - Cannot operate on string type"); return sp;
    case VM_TYPE_VARIABLE: {
      RValue v = VMLoadValue(sp);
      switch (v.kind & VALUE_KIND_MASK) {
        case VALUE_REAL:
        // The sign is flipped through the integer view of the real, and the kind is kept: negating
        // a true value leaves a bool that holds -1.0.
        case VALUE_BOOL: v.v64 = int64_t(uint64_t(v.v64) ^ 0x8000000000000000ull); break;
        case VALUE_INT32: v.v32 = int32_t(0u - uint32_t(v.v32)); break;
        case VALUE_INT64: v.v64 = int64_t(0ull - uint64_t(v.v64)); break;
        case VALUE_STRING:
          VMError(ctx, "DoNeg :1: Execution Engine - Cannot operate on string type");
          return sp;
        case VALUE_ARRAY: VMError(ctx, "DoNeg :1: illegal array use"); return sp;
        case VALUE_PTR: VMError(ctx, "DoNeg :1: illegal pointer use"); return sp;
        case VALUE_UNDEFINED: VMError(ctx, "DoNeg :1: undefined value"); return sp;
        default: VMError(ctx, "DoNeg :1: Malformed variable"); return sp;
      }
      // Only numbers reach this store. The refused kinds have returned with their slot untouched,
      // so a string or array there keeps the reference it had.
      VMStoreValue(sp, v);
      return sp;
    }
    default: return sp;
  }
}
