// The classic paths of conv, not and set.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/number_text.h"
#include "lib/library.h"
#include "vm/vm_layout.h"
#include "vm/vm_operand.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The longest leading decimal number of a text (after white space): sign, digits, fraction, exponent.
double TextToReal(const char* t) {
  if (!t) return 0.0;
  while (IsSpace(*t)) t++;
  // From here p marks the end of what has been accepted and moves only over complete parts, while
  // q tries out the next part. For "-.5e2z" p ends before the z and the result is -50.
  const char* p = t;
  if (*p == '+' || *p == '-') p++;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') p++;
  bool any = p > digits;
  if (*p == '.') {
    const char* q = p + 1;
    while (*q >= '0' && *q <= '9') q++;
    // A point counts with digits on either side, so "12." and ".5" are numbers and a lone "." is
    // not.
    if (q > p + 1 || any) {
      any = any || q > p + 1;
      p = q;
    }
  }
  if (!any) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') q++;
    // The exponent is taken only when it has a digit; "1e+" therefore reads as 1 instead of
    // failing as a whole.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') q++;
      p = q;
    }
  }
  // The number alone (the text may go on with anything, a hex "x" included), read whole: leading
  // zeros or a long fraction can make a long text a small number.
  return NumberText_ParseReal(std::string(t, size_t(p - t)).c_str());
}

// The leading decimal integer of a text, saturating at the int32 limits.
int32_t TextToInt32(const char* t) {
  if (!t) return 0;
  while (IsSpace(*t)) t++;
  bool negative = false;
  // The sign is stepped over in either case, but only a minus sets the flag.
  if (*t == '+' || *t == '-') negative = *t++ == '-';
  int64_t v = 0;
  while (*t >= '0' && *t <= '9') {
    v = v * 10 + (*t++ - '0');
    // Clamping after each digit keeps v * 10 far inside int64 however long the text is. The clamp
    // is one above INT32_MAX so that "-2147483648" still reaches INT32_MIN; the positive side is
    // cut to INT32_MAX below.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return int32_t(v);
}

RefString* Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer and hands the caller a new RefString. vsnprintf cuts longer output
// to 63 characters, which the number formats used by DoConv do not reach: the longest int64 takes
// 20.
RefString* Formatted(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return new RefString(text);
}

}  // namespace

// conv: the item on top becomes the target type.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  // Both conditions are needed: without an installed object handler, a word with an object mode
  // still runs through the classic conversion below.
  if (VM_UsesObjectRuntime(word) && VM_HasObjectArith()) return VM_ObjectArith(word, sp, ctx);
  VMConvLayout layout = VM_ConvLayout(word);
  // The target comes from the layout and not from the word, so a type without a stack size arrives
  // here as VM_TYPE_NONE.
  int32_t source = VMWordType1(word), target = layout.slotType;
  VMOperand o;
  switch (source) {
    case VM_TYPE_DOUBLE:
      o.eff = VM_EFF_DOUBLE;
      o.d = VMLoad<double>(sp);
      break;
    case VM_TYPE_FLOAT:
      o.eff = VM_EFF_FLOAT;
      o.d = double(VMLoad<float>(sp));
      break;
    case VM_TYPE_INT32:
      o.eff = VM_EFF_INT32;
      o.i = VMLoad<int32_t>(sp);
      break;
    case VM_TYPE_INT64:
      o.eff = VM_EFF_INT64;
      o.l = VMLoad<int64_t>(sp);
      break;
    case VM_TYPE_BOOL:
      o.eff = VM_EFF_BOOL;
      // Reduced to 0 or 1, so any non-zero raw bool, negative ones included, counts as true.
      o.i = VMLoad<int32_t>(sp) != 0;
      break;
    case VM_TYPE_STRING:
      o.eff = VM_EFF_STRING;
      o.s = VMLoadString(sp);
      o.owned = true;
      break;
    case VM_TYPE_VARIABLE: {
      o.isVariable = true;
      o.owned = true;
      o.v = VMLoadValue(sp);
      o.kind = o.v.kind & VALUE_KIND_MASK;
      switch (o.kind) {
        // A bool held in a variable is read as a real. Converted to a string it gives "1", where a
        // raw bool item gives "true".
        case VALUE_REAL:
        case VALUE_BOOL:
          o.eff = VM_EFF_DOUBLE;
          o.d = o.v.real;
          break;
        case VALUE_STRING:
          o.eff = VM_EFF_STRING;
          o.s = o.v.str;
          break;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
          o.eff = VM_EFF_BOOL;
          o.i = o.v.v32 != 0;
          break;
        case VALUE_INT32:
          o.eff = VM_EFF_INT32;
          o.i = o.v.v32;
          break;
        case VALUE_INT64:
          o.eff = VM_EFF_INT64;
          o.l = o.v.v64;
          break;
        // The kinds that are only reported keep VM_EFF_NONE, which leads to the default row of the
        // conversion switch.
        case VALUE_ARRAY: VMError(ctx, "DoConv :1: illegal array use"); break;
        case VALUE_PTR: VMError(ctx, "DoConv :1: illegal pointer use"); break;
        case VALUE_UNSET:
          // Reported; the conversion still leaves its slot (with its default) so the stack stays as
          // every path expects it.
          VMError(ctx, "DoConv :1: Could not find variable");
          o.eff = VM_EFF_UNDEFINED;
          break;
        default: VMError(ctx, "DoConv :1: Malformed variable"); break;
      }
      break;
    }
    default: break;
  }

  // The conversion, read before the slot (which lies over the source) is written.
  bool row = true;
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  RefString* s = nullptr;
  RValue v;
  ValueSetUndefined(&v);
  bool keepString = false;  // the source's record moves into the result
  // This points into the source's record, so the record must not be released before the conversion
  // is done.
  const char* text = o.s && o.s->text ? o.s->text : "";
  switch (o.eff) {
    case VM_EFF_DOUBLE:
    case VM_EFF_FLOAT:
      d = o.d;
      f = o.eff == VM_EFF_FLOAT ? float(o.d) : float(d);
      i = VMTruncToInt32(d);
      l = VMTruncToInt64(d);
      // The bool target replaces the truncated integer with a threshold test: 0.6 gives 1, while
      // 0.5 and -3 give 0. The integer sources below test for greater than 0 instead.
      if (target == VM_TYPE_BOOL) i = d > 0.5 ? 1 : 0;
      if (target == VM_TYPE_VARIABLE) ValueMakeReal(&v, d);
      // "%g" keeps six significant digits, so 1234567 becomes "1.23457e+06".
      if (target == VM_TYPE_STRING) s = Formatted("%g", d);
      break;
    case VM_EFF_INT32:
      d = o.i;
      f = float(o.i);
      l = o.i;
      i = target == VM_TYPE_BOOL ? (o.i > 0 ? 1 : 0) : o.i;
      if (target == VM_TYPE_VARIABLE) ValueMakeReal(&v, d);
      if (target == VM_TYPE_STRING) s = Formatted("%d", o.i);
      break;
    case VM_EFF_INT64:
      d = double(o.l);
      f = float(o.l);
      // Narrowing keeps the low 32 bits and does not saturate: 4294967297 becomes 1. The bool test
      // looks at the full 64 bits.
      i = target == VM_TYPE_BOOL ? (o.l > 0 ? 1 : 0) : int32_t(uint32_t(uint64_t(o.l)));
      l = o.l;
      if (target == VM_TYPE_VARIABLE) ValueMakeInt64(&v, o.l);
      if (target == VM_TYPE_STRING) s = Formatted("%lld", (long long)o.l);
      break;
    case VM_EFF_BOOL:
      d = o.i ? 1.0 : 0.0;
      f = float(d);
      i = o.i ? 1 : 0;
      l = i;
      if (target == VM_TYPE_VARIABLE) ValueMakeBool(&v, o.i != 0);
      if (target == VM_TYPE_STRING) s = Formatted("%s", o.i ? "true" : "false");
      break;
    case VM_EFF_STRING:
      d = TextToReal(text);
      f = float(d);
      // The integer reading stops at the first character that is not a digit, so "1e3" gives 1
      // here but 1000 as a double.
      i = TextToInt32(text);
      l = i;
      if (target == VM_TYPE_BOOL) i = std::strcmp(text, "true") == 0 ? 1 : 0;
      if (target == VM_TYPE_VARIABLE || target == VM_TYPE_STRING) {
        // The reference taken off the stack moves into the result, as a plain string or inside a
        // value. No new reference is made, so the release below has to be skipped.
        keepString = true;
        s = o.s;
        v.str = o.s;
        v.flags = 0;
        v.kind = VALUE_STRING;
      }
      break;
    case VM_EFF_UNDEFINED: break;  // an unset value, reported: the slot gets its default
    default:
      // A value without an effective type (already reported) and types outside the table.
      row = o.isVariable && target != VM_TYPE_VARIABLE && target != VM_TYPE_NONE;
      break;
  }
  if (!row || (target == VM_TYPE_NONE && o.eff != VM_EFF_UNDEFINED))
    VMError(ctx, "DoConv :: Execution Error");
  if (!keepString) VMOperandRelease(&o);

  // The end of the item away from the stack pointer stays fixed, and the new top follows from the
  // size difference. A double made a variable starts at sp + 8 - 16 = sp - 8; a variable made an
  // int32 lies at sp + 16 - 4 = sp + 12.
  uint8_t* slot = sp + layout.sourceBytes - layout.slotBytes;
  switch (target) {
    case VM_TYPE_DOUBLE: VMStore<double>(slot, d); break;
    case VM_TYPE_FLOAT: VMStore<float>(slot, f); break;
    case VM_TYPE_INT32: VMStore<int32_t>(slot, i); break;
    case VM_TYPE_INT64: VMStore<int64_t>(slot, l); break;
    case VM_TYPE_BOOL: VMStore<int32_t>(slot, i); break;
    case VM_TYPE_STRING: VMStoreString(slot, s); break;
    case VM_TYPE_VARIABLE: VMStoreValue(slot, v); break;
    default: break;
  }
  return slot;
}

// not: the top item changes where it lies.
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  // As in DoConv, an object mode without an installed handler falls back to the classic path.
  if (VM_UsesObjectRuntime(word) && VM_HasObjectArith()) return VM_ObjectArith(word, sp, ctx);
  switch (VMWordType1(word)) {
    // The complement is taken on the truncated integer: 5.7 becomes 5 and then -6. The item keeps
    // its type and size, so sp does not move.
    case VM_TYPE_DOUBLE: VMStore<double>(sp, double(~VMTruncToInt64(VMLoad<double>(sp)))); return sp;
    case VM_TYPE_FLOAT: VMStore<float>(sp, float(~VMTruncToInt32(double(VMLoad<float>(sp))))); return sp;
    case VM_TYPE_INT32: VMStore<int32_t>(sp, ~VMLoad<int32_t>(sp)); return sp;
    case VM_TYPE_INT64: VMStore<int64_t>(sp, ~VMLoad<int64_t>(sp)); return sp;
    // A raw bool is negated logically, because the bitwise complement of 1 is -2 and would still
    // count as true.
    case VM_TYPE_BOOL: VMStore<int32_t>(sp, VMLoad<int32_t>(sp) == 0 ? 1 : 0); return sp;
    case VM_TYPE_STRING: VMError(ctx, "DoNot :: Execution Engine - Cannot operate on string type"); return sp;
    case VM_TYPE_VARIABLE: {
      // The work is done on a local copy that is stored back only on success; the error returns
      // leave the item on the stack as it was, with its reference.
      RValue v = VMLoadValue(sp);
      switch (v.kind & VALUE_KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL: v.real = double(~VMTruncToInt64(v.real)); break;
        case VALUE_INT32: v.v32 = ~v.v32; break;
        case VALUE_INT64: v.v64 = ~v.v64; break;
        case VALUE_STRING:
          VMError(ctx, "DoNot :: Execution Engine - Cannot operate on string type");
          return sp;
        case VALUE_ARRAY: VMError(ctx, "DoNot :: illegal array use"); return sp;
        default: VMError(ctx, "DoNot :: Malformed variable"); return sp;
      }
      VMStoreValue(sp, v);
      return sp;
    }
    default: return sp;
  }
}

// set: the classic comparisons (kinds 1 to 6) of the two items on top, a 4-byte 0 or 1 in their place.
namespace {

// Reads a comparison operand; arrays, pointers and objects compare by their full address (as int64).
void CompareOperand(int32_t type, const uint8_t* p, bool right, VMOperand* o, VMExecContext* ctx) {
  switch (type) {
    case VM_TYPE_DOUBLE:
      o->eff = VM_EFF_DOUBLE;
      o->d = VMLoad<double>(p);
      return;
    case VM_TYPE_FLOAT: o->eff = VM_EFF_FLOAT; return;
    case VM_TYPE_INT32:
      o->eff = VM_EFF_INT32;
      o->i = VMLoad<int32_t>(p);
      return;
    case VM_TYPE_INT64:
      o->eff = VM_EFF_INT64;
      o->l = VMLoad<int64_t>(p);
      return;
    case VM_TYPE_BOOL:
      o->eff = VM_EFF_BOOL;
      o->i = VMLoad<int32_t>(p);
      return;
    case VM_TYPE_STRING:
      o->eff = VM_EFF_STRING;
      o->s = VMLoadString(p);
      o->owned = true;
      return;
    case VM_TYPE_VARIABLE:
      o->isVariable = true;
      // The operand now holds the reference that was on the stack, and DoSet has to release it
      // after comparing.
      o->owned = true;
      o->v = VMLoadValue(p);
      switch (o->v.kind & VALUE_KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL:
          o->eff = VM_EFF_DOUBLE;
          o->d = o->v.real;
          return;
        case VALUE_INT32:
          o->eff = VM_EFF_INT32;
          o->i = o->v.v32;
          return;
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
          o->eff = VM_EFF_INT64;
          o->l = int64_t(reinterpret_cast<uintptr_t>(o->v.ptr));
          return;
        case VALUE_INT64:
          o->eff = VM_EFF_INT64;
          o->l = o->v.v64;
          return;
        case VALUE_STRING:
          o->eff = VM_EFF_STRING;
          o->s = o->v.str;
          return;
        case VALUE_UNDEFINED:
          o->eff = VM_EFF_UNDEFINED;
          o->i = o->v.v32;
          return;
        default:
          VMError(ctx, right ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
          return;
      }
    default: return;
  }
}

// Gives -1, 0 or 1 for two records; a missing record and a record without text are treated alike.
// The order is that of strcmp, byte by byte, so "10" sorts before "9".
int CompareTexts(const RefString* a, const RefString* b) {
  const char* x = a && a->text ? a->text : nullptr;
  const char* y = b && b->text ? b->text : nullptr;
  if (!x || !y) {
    const char* t = x ? x : y;
    if (!t || !*t) return 0;  // null against null or the empty text
    return 1;                 // null against a non-empty text, whichever side
  }
  return std::strcmp(x, y) < 0 ? -1 : std::strcmp(x, y) > 0 ? 1 : 0;
}

}  // namespace

static VMObjectCompare s_objectCompare = nullptr;
// Passing null removes the hook, and DoSet then handles every kind itself.
void VM_SetObjectCompare(VMObjectCompare compare) { s_objectCompare = compare; }
bool VM_HasObjectCompare() { return s_objectCompare != nullptr; }

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx) {
  int32_t type1 = VMWordType1(word), type2 = VMWordType2(word);
  int32_t kind = VMWordMode(word);
  // Kinds from 7 up belong to the hook. Without one they go through the classic code, where no
  // comparison row matches them and the result is 0.
  if (kind >= 7 && s_objectCompare) return s_objectCompare(word, sp, ctx);
  int32_t rb = VMCompareBytes(type1), lb = VMCompareBytes(type2);
  VMOperand r, l;
  CompareOperand(type1, sp, true, &r, ctx);
  // The right operand lies on top, so the left one starts after the right one's bytes.
  CompareOperand(type2, sp + rb, false, &l, ctx);
  uint8_t* above = sp + rb + lb;
  // The left effective type is the high digit and the right one the low digit: an int32 on the
  // left of a double is 0x20. Effective types must stay below 16 for this to work.
  int32_t pair = l.eff << 4 | r.eff;
  bool numeric = true;
  double d = 0;
  int32_t result = 0;
  switch (pair) {
    case 0x00: d = l.d - r.d; break;
    case 0x02: d = l.d - double(r.i); break;
    case 0x20: d = double(l.i) - r.d; break;
    case 0x03: d = double((long double)l.d - (long double)r.l); break;
    case 0x30: d = double((long double)l.l - (long double)r.d); break;
    case 0x23: d = double(VMWrapSub64(l.i, r.l)); break;
    case 0x32: d = double(VMWrapSub64(l.l, r.i)); break;
    // Integers are subtracted as integers and only the difference becomes a double, so
    // 9007199254740993 and 9007199254740992 still differ by 1, which doubles could not show.
    case 0x33: d = double(VMWrapSub64(l.l, r.l)); break;
    case 0x22:
    case 0x24:
    case 0x42:
    case 0x44: d = double(VMWrapSub32(l.i, r.i)); break;
    // Between a double and a bool the difference is cut to an integer, so 1.5 against true gives
    // 0.5, then 0, and compares equal.
    case 0x04: d = double(VMTruncToInt32(l.d - double(r.i))); break;
    case 0x40: d = double(VMTruncToInt32(double(l.i) - r.d)); break;
    // Against a bool a string counts as 1 when it has a record and 0 when it has none; its text is
    // not read.
    case 0x46: d = double(VMWrapSub32(l.i, r.s ? 1 : 0)); break;
    case 0x64: d = double(VMWrapSub32(l.s ? 1 : 0, r.i)); break;
    case 0x99: d = double(VMWrapSub32(l.i, r.i)); break;
    case 0x66: {
      numeric = false;
      int c = CompareTexts(l.s, r.s);
      switch (kind) {
        case VM_CMP_LT: result = c < 0; break;
        case VM_CMP_LE: result = c <= 0; break;
        case VM_CMP_EQ: result = c == 0; break;
        case VM_CMP_NE: result = c != 0; break;
        case VM_CMP_GE: result = c >= 0; break;
        case VM_CMP_GT: result = c > 0; break;
        default: result = 0; break;
      }
      break;
    }
    default:
      // Types with no row in common, such as a string and a double, are simply unequal: "not
      // equal" gives 1 and the other kinds give 0.
      numeric = false;
      result = kind == VM_CMP_NE;
      break;
  }
  if (numeric) {
    // Every numeric row is judged by its difference within this tolerance. With a tolerance of
    // 0.00001, a difference of 0.000005 satisfies EQ, LE and GE but not LT, GT or NE.
    double e = g_MathEpsilon;
    if (std::isnan(d)) {
      // With NaN every kind gives 0, "not equal" included.
      result = 0;
    } else {
      switch (kind) {
        case VM_CMP_LT: result = d < -e; break;
        case VM_CMP_LE: result = d <= e; break;
        case VM_CMP_EQ: result = d >= -e && d <= e; break;
        case VM_CMP_NE: result = d < -e || d > e; break;
        case VM_CMP_GE: result = d >= -e; break;
        case VM_CMP_GT: result = d > e; break;
        default: result = 0; break;
      }
    }
  }
  // Released only now, because the text comparison reads straight from the operands' records.
  VMOperandRelease(&r);
  VMOperandRelease(&l);
  // The result takes the last 4 bytes of the space both operands held. For an int32 on top of a
  // double, above is sp + 12 and the new top is sp + 8.
  VMStore<int32_t>(above - 4, result ? 1 : 0);
  return above - 4;
}
