// The classic operators, conversion and comparison: for every types byte of every operator, and every
// kind a variable operand can hold, a program pushes the operands, runs the instruction (under both
// loops) and returns its result slot; an oracle written from the operators' row tables says what the
// slot holds, which messages come, or that the preparation refuses the instruction (when it would read
// a string or a value where none lies). Then the edge rows one by one.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/variable_names.h"
#include "world/instance.h"
#include "lib/library.h"
#include "vm/vm_internal.h"
#include "tests/vm/vm_test_support.h"

namespace {

// ---- the operands -----------------------------------------------------------------------------------

// Kinds a variable operand holds in the tables.
enum Kind { K_REAL, K_BOOL, K_INT32, K_INT64, K_STRING, K_ARRAY, K_PTR, K_UNDEFINED, K_NULL, K_COUNT };

// The value each side takes, by item type and by variable kind.
double Dbl(bool left) { return left ? 7.5 : 2.0; }
// The right-hand numbers (2.0, 2, 3, and the 1 of a bool) are all nonzero, so the oracle can use
// plain / and % without a guard; zero divisors appear only in EdgeRows. The negative left value
// makes the rounding direction visible: -7 / 2 is -3 and -7 % 2 is -1.
int32_t Int(bool left) { return left ? -7 : 2; }
// The left value needs more than 32 bits, so a path that wrongly narrows it shows up: cut to its
// low 32 bits, 9000000000 would become 410065408.
int64_t Lng(bool left) { return left ? 9000000000LL : 3; }
const char* Str(bool left) { return left ? "ab" : "cd"; }

// The kind's enum number is part of the name, so the left int32 variable is "L2" and the right
// string variable is "R4". SetUp, SetGlobals and Push all build their names here and must agree.
std::string GlobalName(bool left, int kind) { return std::string(left ? "L" : "R") + std::to_string(kind); }

// Stores one value per side and kind in the global object. The names have to be registered first,
// which SetUp does, because the slot number is worked out from the id of the name.
void SetGlobals() {
  for (bool left : {true, false})
    for (int k = 0; k < K_COUNT; k++) {
      RValue v;
      switch (k) {
        case K_REAL: ValueMakeReal(&v, Dbl(left)); break;
        case K_BOOL: ValueMakeBool(&v, true); break;
        case K_INT32: ValueMakeInt32(&v, Int(left)); break;
        case K_INT64: ValueMakeInt64(&v, Lng(left)); break;
        case K_STRING: ValueMakeString(&v, Str(left)); break;
        // The array is made by assigning a real 1 to element 0 of an undefined value. Its contents
        // do not matter to the tables, which only expect a message or a comparison by address.
        case K_ARRAY: {
          ValueSetUndefined(&v);
          RValue one;
          ValueMakeReal(&one, 1);
          ValueAssign(&v, &one, 0);
          break;
        }
        // The address is arbitrary. The oracle expects either an "illegal pointer use" style
        // message or a comparison of the address as a number, so the test never needs memory
        // behind it.
        case K_PTR: ValueMakePtr(&v, reinterpret_cast<void*>(0x1000)); break;
        case K_UNDEFINED: ValueSetUndefined(&v); break;
        // K_NULL is put together field by field, with the payload and flags zeroed so that nothing
        // but the kind tells it apart.
        default:
          v.v64 = 0;
          v.flags = 0;
          v.kind = VALUE_NULL;
          break;
      }
      // Ids from VmGlobalId are offset by 100000 from the slot numbers that SlotRef takes, so the
      // offset is removed here.
      RValue* slot = SlotRef(GlobalObject_Get(), VmGlobalId(GlobalName(left, k)) - 100000);
      // The old content is released before it is overwritten, and the local value is released
      // after the copy. Leaving out either release would drop a string or array reference without
      // giving it back.
      ValueRelease(slot);
      ValueCopy(slot, &v);
      ValueRelease(&v);
    }
}

// The text that pushes an operand of a type (a variable of a kind); nothing for the types without items.
std::string Push(int type, int kind, bool left) {
  // Only the double is formatted into the buffer, and %.17g needs at most 24 characters, so 96
  // bytes are ample. Seventeen significant digits also bring a double back exactly when the text
  // is parsed.
  char text[96];
  switch (type) {
    case 0: std::snprintf(text, sizeof text, " push.d %.17g\n", Dbl(left)); return text;
    case 1: return " push.f 1.5\n";
    case 2: return " push.i " + std::to_string(Int(left)) + "\n";
    case 3: return " push.l " + std::to_string(Lng(left)) + "\n";
    case 4: return " push.b 1\n";
    case 5: return " push.v global." + GlobalName(left, kind) + "\n";
    case 6: return std::string(" push.s \"") + Str(left) + "\"\n";
    default: return "";
  }
}

// The stack bytes each pushed item takes (a string item is a native pointer).
int PushedBytes(int type) {
  // The types that give 0 here are the ones for which Push emits nothing, and callers use 0 as the
  // test for "no item". The two switches must be changed together.
  switch (type) {
    case 0:
    case 3:
    case 6: return 8;
    case 1:
    case 2:
    case 4: return 4;
    case 5: return 16;
    default: return 0;
  }
}

// ---- what the oracle says -----------------------------------------------------------------------------

enum Eff { E_D, E_I, E_L, E_B, E_S, E_NONE };

// One operand as the operator sees it after reading. Only the field that matches eff carries a
// meaning: d for E_D, i for E_I and E_B, l for E_L, s for E_S. E_NONE means the operator has no
// row for it, whether or not a message was reported.
struct Operand {
  Eff eff = E_NONE;
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  std::string s;
  int bytes = 0;  // what the member steps over
};

struct Outcome {
  bool refused = false;
  std::string text;  // result and messages, as VmResult::Text
};

// Renders the expected result in the form in which ReturnSlot brings it back. A 16-byte slot keeps
// the kind, but a 4-byte slot returns through conv.i.v and becomes a real, so add on the items -7
// and 2 is described as "real -5" while the same sum in a variable is an int32.
std::string Describe(Eff eff, double d, int32_t i, int64_t l, const std::string& s, int slotBytes,
                     bool slotString) {
  RValue v;
  std::string out;
  if (slotBytes == 16) {
    switch (eff) {
      case E_D: ValueMakeReal(&v, d); break;
      case E_I: ValueMakeInt32(&v, i); break;
      case E_L: ValueMakeInt64(&v, l); break;
      case E_B: ValueMakeBool(&v, i != 0); break;
      case E_S: ValueMakeString(&v, s.c_str()); break;
      default: ValueSetUndefined(&v); break;
    }
  } else if (slotString) {
    ValueMakeString(&v, s.c_str());
  } else if (slotBytes == 8) {
    // Eight bytes hold either a double or an int64, so the effective type decides the kind;
    // ReturnSlot makes the matching choice with its int64Result flag.
    if (eff == E_L)
      ValueMakeInt64(&v, l);
    else
      ValueMakeReal(&v, d);
  } else {
    ValueMakeReal(&v, double(i));
  }
  out = VmDescribe(v);
  // The description is already a separate std::string, so a string value can be released before
  // returning.
  ValueRelease(&v);
  return out;
}

// The texts of a member (right operand, left operand) as its row tables give them.
struct Texts {
  // Index 0 is the right operand and 1 the left, the same numbering as side in Read. A string
  // pushed as an item and a string held in a variable have separate entries because some operators
  // word them differently.
  const char* stringItem[2];  // right, left
  const char* stringValue[2];
  const char* prefix[2];  // before "illegal array use" / "illegal pointer use" / "undefined value"
  const char* malformed[2];
  const char* error;
  const char* zero;
};

// Starts with a space and relies on literal concatenation, so "DoSub ::" CS becomes one text. It
// is undefined again once the tables are built.
#define CS " Execution Engine - Cannot operate on string type"
// The string entries are empty because add accepts strings: Read gives them E_S and never looks up
// a message for them.
const Texts kAddTexts = {{"", ""},
                         {"", ""},
                         {"DoAdd :1: ", "DoAdd :2: "},
                         {"DoAdd :1: Malformed variable", "DoAdd :2: Malformed variable"},
                         "DoAdd :: Execution Error",
                         ""};
// The texts are compared literally. The error text here has no space before the colons, unlike
// those of the other operators, and tidying it would break the match.
const Texts kSubTexts = {
    {"DoSub ::" CS, "DoSub ::" CS}, {"DoSub ::" CS, "DoSub ::" CS},
    {"DoSub :1: ", "DoSub :2: "},   {"DoSub :1: Malformed variable", "DoSub :2: Malformed variable"},
    "DoSub:: Execution Error",      ""};
// Multiplication puts no operand mark before its messages, so an array operand on either side
// gives just "illegal array use".
const Texts kMulTexts = {{"", ""},
                         {"", ""},
                         {"", ""},
                         {"Variable is malformed", "Variable is malformed"},
                         "DoMul :: Execution Error",
                         ""};
// Builds the table shared by div, rem and mod, which differ only in the name. Texts holds bare
// pointers into the static deque; push_back on a deque does not move existing elements, whereas a
// growing vector would move short strings and leave the pointers dangling.
Texts DivLike(const char* n) {
  static std::deque<std::string> keep;  // the texts stay where they are
  auto k = [&](std::string s) {
    keep.push_back(s);
    return keep.back().c_str();
  };
  std::string name(n);
  Texts t;
  t.stringItem[0] = t.stringItem[1] = k(name + " ::" CS);
  // For a string in a variable, the right operand is marked ":1:" but the left has no number, so
  // the two entries cannot be merged.
  t.stringValue[0] = k(name + " :1:" CS);
  t.stringValue[1] = k(name + " ::" CS);
  t.prefix[0] = k(name + " :1: ");
  t.prefix[1] = k(name + " :2: ");
  t.malformed[0] = k(name + " :1: Malformed variable");
  t.malformed[1] = k(name + " :2: Malformed variable");
  t.error = k(name + " :: Execution Error");
  t.zero = k(name + " :: Divide by zero");
  return t;
}
// The bitwise and shift operators mark their operands inconsistently, so each mark is passed in.
// prefixRight must end in a space because it is joined directly to "Malformed variable": "DoShl"
// with " :: " gives "DoShl :: Malformed variable".
Texts BitTexts(const char* n, const char* itemRight, const char* itemLeft, const char* valueRight,
               const char* valueLeft, const char* prefixRight) {
  static std::deque<std::string> keep;
  auto k = [&](std::string s) {
    keep.push_back(s);
    return keep.back().c_str();
  };
  std::string name(n);
  Texts t;
  t.stringItem[0] = k(name + itemRight + CS);
  t.stringItem[1] = k(name + itemLeft + CS);
  t.stringValue[0] = k(name + valueRight + CS);
  t.stringValue[1] = k(name + valueLeft + CS);
  t.prefix[0] = k(name + prefixRight);
  t.prefix[1] = k(name + " :2: ");
  t.malformed[0] = k(name + prefixRight + "Malformed variable");
  t.malformed[1] = k(name + " :2: Malformed variable");
  t.error = k(name + " :: Execution Error");
  t.zero = "";
  return t;
}
#undef CS

// The order carries meaning: everything up to MOD is treated as arithmetic, everything from AND on
// as bitwise, and the values index kOpcode and kMemberName. A new member needs its place in all
// three lists and in the range tests of SlotOf and Read.
enum Member { ADD, SUB, MUL, DIV, REM, MOD, AND, OR, XOR, SHL, SHR, MEMBER_COUNT };
const uint8_t kOpcode[] = {0x0C, 0x0D, 0x08, 0x09, 0x0A, 0x0B, 0x0E, 0x0F, 0x10, 0x13, 0x14};
const char* kMemberName[] = {"add", "sub", "mul", "div", "rem", "mod", "and", "or", "xor", "shl", "shr"};

// The tables are function statics, built on the first call, so the returned references stay valid
// for the whole run. The arguments spell out how each bitwise operator numbers its operands.
const Texts& TextsOf(Member m) {
  static const Texts div = DivLike("DoDiv"), rem = DivLike("DoRem"), mod = DivLike("DoMod");
  static const Texts band = BitTexts("DoAnd", " ::", " ::", " :1:", " :2:", " :1: ");
  static const Texts bor = BitTexts("DoOr", " ::", " :2:", " :1:", " :2:", " :1: ");
  static const Texts bxor = BitTexts("DoXor", " :1:", " :2:", " :1:", " :2:", " :1: ");
  static const Texts bshl = BitTexts("DoShl", " ::", " :2:", " ::", " :2:", " :: ");
  static const Texts bshr = BitTexts("DoShr", " :1:", " :2:", " :1:", " :2:", " :1: ");
  switch (m) {
    case ADD: return kAddTexts;
    case SUB: return kSubTexts;
    case MUL: return kMulTexts;
    case DIV: return div;
    case REM: return rem;
    case MOD: return mod;
    case AND: return band;
    case OR: return bor;
    case XOR: return bxor;
    case SHL: return bshl;
    default: return bshr;
  }
}

bool In(int pair, std::initializer_list<int> list) {
  for (int p : list)
    if (p == pair) return true;
  return false;
}

// The result slot of a member by the instruction's pair: bytes, and whether it is a string item.
int SlotOf(Member m, int pair, bool* isString) {
  *isString = false;
  // The slot depends on the types written in the instruction, not on what a variable holds: pair
  // 0x52 reserves 16 bytes whether the left variable is a real or an array. Zero means that the
  // pair has no result slot.
  bool arith = m <= MOD;
  if (arith) {
    bool asm3 = m == ADD || m == SUB || m == MUL;
    // A variable on either side makes the result a variable. A string item beside a variable
    // (0x56, 0x65) has a slot only for add, sub and mul.
    if (In(pair, {0x05, 0x25, 0x35, 0x50, 0x52, 0x53, 0x55}) || (asm3 && In(pair, {0x56, 0x65}))) return 16;
    if (pair == 0x22) return 4;
    // For mul the string is the right operand: 0x06 and 0x26 are a double or int32 count with a
    // string. Mul also reserves a string slot for 0x66, although Binary finds no row for two
    // strings and expects an error there.
    if (((m == ADD || m == MUL) && pair == 0x66) || (m == MUL && In(pair, {0x06, 0x26}))) {
      *isString = true;
      return 8;
    }
    if (In(pair, {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33})) return 8;
    return 0;
  }
  bool shift = m == SHL || m == SHR;
  // Unlike arithmetic, the bitwise operators and the shifts also have a 4-byte slot for two bools
  // (0x44). For the shifts that slot exists without a row to fill it.
  if (In(pair, {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33})) return 8;
  if (In(pair, {0x22, 0x44})) return 4;
  if (In(pair, {0x05, 0x25, 0x50, 0x52, 0x55})) return 16;
  if (!shift && In(pair, {0x35, 0x53})) return 16;
  if ((m == AND || m == OR) && In(pair, {0x45, 0x54})) return 16;
  return 0;
}

// Out-of-range values and NaN give INT32_MIN; NaN fails both comparisons. The lower bound is
// exclusive at -2147483649 because -2147483648.9 still truncates to a valid int32. The cast alone
// would be undefined outside the range.
int32_t Trunc32(double d) { return (d > -2147483649.0 && d < 2147483648.0) ? int32_t(d) : INT32_MIN; }
// Here the lower bound is inclusive, as no double lies between -2^63 and -2^63 - 1. The upper
// bound must stay exclusive, since 2^63 itself does not fit.
int64_t Trunc64(double d) {
  return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? int64_t(d) : INT64_MIN;
}

// Turns a pushed operand into its effective type, or appends the message the operator would
// report. Messages are added in call order, so Binary has to read the right operand before the
// left.
Operand Read(Member m, bool left, int type, int kind, std::vector<std::string>* messages) {
  const Texts& t = TextsOf(m);
  int side = left ? 1 : 0;
  bool strings = m == ADD || m == MUL, bitwise = m >= AND;
  Operand o;
  o.bytes = PushedBytes(type);
  switch (type) {
    case 0:
      o.eff = E_D;
      o.d = Dbl(left);
      break;
    // None of these operators has a row for a float item. It still counts its 4 bytes, and the
    // missing row later produces the Execution Error text.
    case 1: o.eff = E_NONE; break;
    case 2:
      o.eff = E_I;
      o.i = Int(left);
      break;
    case 3:
      o.eff = E_L;
      o.l = Lng(left);
      break;
    case 4:
      // A bool item is an operand only for the bitwise group; in arithmetic it is stepped over and
      // ends in the error row.
      o.eff = bitwise ? E_B : E_NONE;
      o.i = 1;
      break;
    case 6:
      if (strings) {
        o.eff = E_S;
        o.s = Str(left);
      } else {
        messages->push_back(t.stringItem[side]);
        o.bytes = 0;  // reported, not stepped over
      }
      break;
    case 5:
      switch (kind) {
        case K_REAL:
          o.eff = E_D;
          o.d = Dbl(left);
          break;
        // A bool inside a variable reads as the double 1, so it takes part in arithmetic even
        // though a bool item does not.
        case K_BOOL:
          o.eff = E_D;
          o.d = 1;
          break;
        case K_INT32:
          o.eff = E_I;
          o.i = Int(left);
          break;
        case K_INT64:
          o.eff = E_L;
          o.l = Lng(left);
          break;
        case K_STRING:
          if (strings) {
            o.eff = E_S;
            o.s = Str(left);
          } else {
            // In contrast to a string item, the variable is still stepped over: bytes stays 16.
            messages->push_back(t.stringValue[side]);
          }
          break;
        case K_ARRAY: messages->push_back(std::string(t.prefix[side]) + "illegal array use"); break;
        case K_PTR: messages->push_back(std::string(t.prefix[side]) + "illegal pointer use"); break;
        case K_UNDEFINED: messages->push_back(std::string(t.prefix[side]) + "undefined value"); break;
        // Only K_NULL gets here, and it is reported as malformed rather than as undefined.
        default: messages->push_back(t.malformed[side]); break;
      }
      break;
    default: o.bytes = 0; break;
  }
  return o;
}

double AsD(const Operand& o) {
  return o.eff == E_I || o.eff == E_B ? double(o.i) : o.eff == E_L ? double(o.l) : o.d;
}
// Doubles are truncated toward zero, with Trunc64's INT64_MIN for values out of range: 7.5 becomes
// 7.
int64_t AsL(const Operand& o) {
  return o.eff == E_I || o.eff == E_B ? int64_t(o.i) : o.eff == E_L ? o.l : Trunc64(o.d);
}
// E_B is left out, so bool items need rows of their own in the bitwise part of Binary.
bool Num(const Operand& o) { return o.eff == E_D || o.eff == E_I || o.eff == E_L; }

// Would the preparation refuse the instruction? It does when a string or a value would be read (or
// popped in part) where the pushed items do not put one.
bool Refused(int rightType, int leftType, int rightBytes, int leftBytes, bool rightRead, bool leftRead) {
  // The pushed items, top first: right, then left (types without items push nothing).
  struct It {
    int cls;  // 0 number, 1 string, 2 value
    int size;
  };
  // The vector models the stack from the top down, and an item's offset is the sum of the sizes
  // before it. The left operand is looked for at rightBytes, which is 0 when the right one was a
  // reported string and was not stepped over.
  std::vector<It> stack;
  auto clsOf = [](int type) { return type == 5 ? 2 : type == 6 ? 1 : 0; };
  if (PushedBytes(rightType)) stack.push_back({clsOf(rightType), PushedBytes(rightType)});
  if (PushedBytes(leftType)) stack.push_back({clsOf(leftType), PushedBytes(leftType)});
  auto itemAt = [&](int off, int* cls, int* size) {
    int pos = 0;
    for (const It& it : stack) {
      if (pos == off) {
        *cls = it.cls;
        *size = it.size;
        return true;
      }
      pos += it.size;
    }
    return false;
  };
  auto read = [&](int type, int off) {
    int n = PushedBytes(type);
    if (n == 0) return true;
    int total = 0;
    for (const It& it : stack) total += it.size;
    if (off + n > total) return false;
    // Numbers may be read from whatever bytes lie there. Strings and values need an item of the
    // same class and size that starts exactly at the offset.
    if (clsOf(type) == 0) return true;
    int cls, size;
    return itemAt(off, &cls, &size) && cls == clsOf(type) && size == n;
  };
  if (rightRead && !read(rightType, 0)) return true;
  if (leftRead && !read(leftType, rightBytes)) return true;
  // Popping: numbers may be cut, strings and values only go whole.
  int n = rightBytes + leftBytes, pos = 0;
  // Example: sub with an int32 below a string item steps over 0 bytes for the string and 4 for the
  // int32. Popping 4 bytes would cut the 8-byte string on top, so the instruction is refused.
  for (const It& it : stack) {
    if (pos >= n) break;
    if (pos + it.size > n && it.cls != 0) return true;
    pos += it.size;
  }
  return false;
}

// The oracle for one operator, pair and choice of kinds. It reads both operands, checks for
// refusal, computes the result from the effective types, and only then fits it to the slot that
// the pair reserves. A refused outcome has no text.
Outcome Binary(Member m, int pair, int leftKind, int rightKind) {
  int rightType = pair & 15, leftType = pair >> 4;
  std::vector<std::string> messages;
  Operand r = Read(m, false, rightType, rightKind, &messages);
  Operand l = Read(m, true, leftType, leftKind, &messages);
  Outcome out;
  // Read marks a reported string by setting its bytes to 0. Such an operand is not read as a
  // string from the stack, so Refused must not demand one.
  bool rightStringRefused = rightType == 6 && r.bytes == 0;
  bool leftStringRefused = leftType == 6 && l.bytes == 0;
  if (Refused(rightType, leftType, r.bytes, l.bytes, !rightStringRefused, !leftStringRefused)) {
    out.refused = true;
    return out;
  }
  bool isString = false;
  int slot = SlotOf(m, pair, &isString);
  Eff eff = E_NONE;
  double d = 0;
  int32_t i = 0;
  int64_t lv = 0;
  std::string s;
  bool row = false;
  // The effective pair has the same layout as the instruction's pair, left in the high four bits,
  // but variables are replaced by what they hold. Pair 0x55 with an int32 on the left and a real
  // on the right gives 0x20; strings and missing operands give 9.
  int ep = (l.eff == E_D   ? 0
            : l.eff == E_I ? 2
            : l.eff == E_L ? 3
            : l.eff == E_B ? 4
                           : 9)
               << 4 |
           (r.eff == E_D   ? 0
            : r.eff == E_I ? 2
            : r.eff == E_L ? 3
            : r.eff == E_B ? 4
                           : 9);
  // Shared by add, sub and mul. A double on either side gives a double, two int32 give an int32,
  // and the remaining mixes give an int64. It returns false when an operand is not a number, which
  // becomes the error row.
  auto arith = [&](char op) {
    if (!Num(l) || !Num(r)) return false;
    if (l.eff == E_D || r.eff == E_D) {
      double a = AsD(l), b = AsD(r);
      eff = E_D;
      d = op == '+' ? a + b : op == '-' ? a - b : a * b;
    } else if (l.eff == E_I && r.eff == E_I) {
      eff = E_I;
      // The sums are done unsigned because signed overflow is undefined in C++, and the operators
      // are expected to wrap: 2147483647 + 1 gives -2147483648.
      uint32_t a = uint32_t(l.i), b = uint32_t(r.i);
      i = int32_t(op == '+' ? a + b : op == '-' ? a - b : a * b);
    } else {
      eff = E_L;
      uint64_t a = uint64_t(AsL(l)), b = uint64_t(AsL(r));
      lv = int64_t(op == '+' ? a + b : op == '-' ? a - b : a * b);
    }
    return true;
  };
  switch (m) {
    case ADD:
      if (l.eff == E_S && r.eff == E_S) {
        eff = E_S;
        s = l.s + r.s;
        row = true;
      } else {
        row = arith('+');
      }
      break;
    case SUB: row = arith('-'); break;
    case MUL:
      // The left operand is the count and the right one the text. A left 7.5 repeats "cd" seven
      // times and -7 gives an empty string. An int64 count, or the string on the left, has no row.
      if (r.eff == E_S && (l.eff == E_D || l.eff == E_I)) {
        int32_t n = l.eff == E_I ? l.i : Trunc32(l.d);
        eff = E_S;
        for (int k = 0; k < n; k++) s += r.s;
        row = true;
      } else {
        row = arith('*');
      }
      break;
    case DIV:
      if (Num(l) && Num(r)) {
        row = true;
        // Integer operands divide as integers and round toward zero: -7 / 2 is -3 and 9000000000 /
        // 2 is 4500000000. One double makes the whole division floating point.
        if (l.eff != E_D && r.eff != E_D) {
          if (ep == 0x22) {
            eff = E_I;
            i = l.i / r.i;
          } else {
            eff = E_L;
            lv = AsL(l) / AsL(r);
          }
        } else {
          eff = E_D;
          d = AsD(l) / AsD(r);
        }
      }
      break;
    case REM:
      if (Num(l) && Num(r)) {
        row = true;
        // rem is the whole quotient, not the remainder: 7.5 and 2.0 give 7 / 2 = 3. The result
        // type depends on the order of operands, since a double with an int64 on the right gives
        // an int64 (7.5 and 3 give 2), while an int64 with a double on the right gives a double.
        switch (ep) {
          case 0x00:
          case 0x02:
            eff = E_D;
            d = double(AsL(l) / AsL(r));
            break;
          case 0x03:
            eff = E_L;
            lv = AsL(l) / r.l;
            break;
          case 0x20:
            eff = E_D;
            d = double(l.i / Trunc32(r.d));
            break;
          case 0x22:
            eff = E_I;
            i = l.i / r.i;
            break;
          case 0x30:
            eff = E_D;
            d = double(l.l / Trunc64(r.d));
            break;
          default:
            eff = E_L;
            lv = AsL(l) / AsL(r);
            break;
        }
      }
      break;
    case MOD:
      if (Num(l) && Num(r)) {
        row = true;
        if (l.eff != E_D && r.eff != E_D) {
          if (ep == 0x22) {
            eff = E_I;
            i = l.i % r.i;
          } else {
            eff = E_L;
            lv = AsL(l) % AsL(r);
          }
        } else {
          eff = E_D;
          // The operands go through long double so that an int64 loses no low bits where that type
          // is wide enough. fmod keeps the sign of the left operand: 7.5 and 2.0 give 1.5, -7 and
          // 2.0 give -1.
          long double a = l.eff == E_L ? (long double)l.l : (long double)AsD(l);
          long double b = r.eff == E_L ? (long double)r.l : (long double)AsD(r);
          d = double(std::fmod(a, b));
        }
      }
      break;
    default: {
      // and, or, xor, shl, shr
      bool shift = m == SHL || m == SHR;
      auto bop = [&](int64_t a, int64_t b) { return m == AND ? a & b : m == OR ? a | b : a ^ b; };
      if (ep == 0x44 && !shift) {
        // Two bools are combined logically and the result stays a bool. Both sides are 1 in the
        // tables, so and and or give 1 and xor gives 0.
        row = true;
        eff = E_B;
        i = m == AND ? (l.i && r.i) : m == OR ? (l.i || r.i) : (l.i != r.i);
      } else if ((ep == 0x04 || ep == 0x40) && (m == AND || m == OR)) {
        // A bool item with a double works on truncated integers and gives a double: 7.5 and 1
        // under and is 7 & 1 = 1. Xor has no such row and ends in the error.
        row = true;
        eff = E_D;
        d = double(bop(AsL(l), AsL(r)));
      } else if (Num(l) && Num(r)) {
        row = true;
        if (!shift) {
          if (ep == 0x22) {
            eff = E_I;
            // The int32 operands are sign-extended to 64 bits for the operation, so the result
            // always fits back: -7 | 2 is -5 at either width.
            i = int32_t(bop(l.i, r.i));
          } else if (l.eff == E_D || r.eff == E_D) {
            eff = E_D;
            d = double(bop(AsL(l), AsL(r)));
          } else {
            eff = E_L;
            lv = bop(AsL(l), AsL(r));
          }
        } else {
          bool left = m == SHL;
          auto s64 = [&](int64_t v, int64_t c) -> int64_t {
            // The count is cut to 8 bits before the test against 64, so 256 shifts by 0 and 64
            // clears a left shift. The test must come before the shift, because C++ leaves shifts
            // by 64 or more undefined.
            uint32_t n = uint32_t(c) & 0xFF;
            if (left) return n >= 64 ? 0 : int64_t(uint64_t(v) << n);
            return n >= 64 ? (v < 0 ? -1 : 0) : v >> n;
          };
          // A 32-bit shift takes its count modulo 32, so 33 shifts by 1. From the table values, -7
          // shl 2 is -28 and -7 shr 2 is -2.
          auto s32 = [&](int32_t v, int32_t c) {
            return left ? int32_t(uint32_t(v) << (c & 31)) : v >> (c & 31);
          };
          if (ep == 0x20) {
            // An int32 shifted by a double uses the 32-bit rule although its result is a double.
            // The opposite order, a double shifted by an int32, goes through the 64-bit rule
            // below.
            eff = E_D;
            d = double(s32(l.i, Trunc32(r.d)));
          } else if (ep == 0x22) {
            eff = E_I;
            i = s32(l.i, r.i);
          } else if (In(ep, {0x00, 0x02, 0x03, 0x30})) {
            eff = E_D;
            d = double(s64(AsL(l), AsL(r)));
          } else {
            // What remains are the pairs of an int32 or int64 with an int64, and int64 with int32;
            // the left side is widened first, so -7 shr 3 is -1.
            eff = E_L;
            lv = s64(AsL(l), AsL(r));
          }
        }
      }
      break;
    }
  }
  if (!row) messages.push_back(TextsOf(m).error);
  if (!messages.empty()) {
    out.text = "<none>";
    for (const std::string& msg : messages) out.text += " | " + msg;
    return out;
  }
  // The row exists but the pair reserves no slot, as for a shift of an int64 item by a variable,
  // so nothing is returned and nothing is reported.
  if (slot == 0) {
    out.text = "<none>";
    return out;
  }
  out.text = Describe(eff, d, i, lv, s, slot, isString);
  return out;
}

// The return sequence for a slot.
std::string ReturnSlot(int bytes, bool isString, bool int64Result) {
  // The slot size alone cannot tell a double from an int64, hence the flag. Returning an int64
  // through conv.d.v would reinterpret its bits. A size of 0 ends the program without a result.
  if (bytes == 16) return " ret.v\n";
  if (isString) return " ret.s\n";
  if (bytes == 8) return int64Result ? " conv.l.v\n ret.v\n" : " conv.d.v\n ret.v\n";
  if (bytes == 4) return " conv.i.v\n ret.v\n";
  return " exit.i\n";
}

// The cases of a pair: each variable operand over every kind.
void ForKinds(int pair, const std::function<void(int, int)>& each) {
  // A side that is not a variable runs once with kind 0, which Push ignores for it. Pair 0x22
  // makes 1 case, 0x52 makes 9 and 0x55 makes 81.
  int lk = (pair >> 4) == 5 ? K_COUNT : 1, rk = (pair & 15) == 5 ? K_COUNT : 1;
  for (int a = 0; a < lk; a++)
    for (int b = 0; b < rk; b++) each(a, b);
}

class VmOps : public ::testing::Test {
 protected:
  // The reset comes first, then all names are registered, and only then are values stored in the
  // slots.
  void SetUp() override {
    VmTestReset();
    for (bool left : {true, false})
      for (int k = 0; k < K_COUNT; k++) VmGlobalId(GlobalName(left, k));
    SetGlobals();
  }
  // Puts back the 1e-10 that Comparison assumes, since one test raises the epsilon and would
  // otherwise affect those that run after it.
  void TearDown() override { Math_SetEpsilon(1e-10); }

  // Runs one generated case; returns the run's text or "refused".
  std::string RunCase(const std::string& body) {
    // The body must always assemble; a failure there is a fault in the test's own text. A refusal
    // by the preparation, on the other hand, is a valid outcome and is returned as a string so
    // that it can be compared like a result.
    VmProgram p(".code main\n" + body);
    EXPECT_TRUE(p.Ok()) << p.Error() << "\n" << body;
    if (!p.Prepare().empty()) return "refused";
    // The operators never change the globals, whose arrays keep their addresses for both runs.
    std::string fast = p.Run("main", false).Text();
    // The second argument selects the debug loop. Both runs must produce the same text, so the
    // callers only compare one of them with the oracle.
    std::string debug = p.Run("main", true).Text();
    EXPECT_EQ(fast, debug) << "the two loops differ:\n" << body;
    return fast;
  }
};

std::string WordText(uint8_t opcode, int pair, uint32_t immediate) {
  char text[48];
  // The opcode fills the top byte, the type pair the next one and the immediate the low 16 bits:
  // add with pair 0x52 is 0x0c520000. Writing the raw word also reaches type codes for which Push
  // has no item.
  std::snprintf(text, sizeof text, " .word 0x%08x\n",
                uint32_t(opcode) << 24 | uint32_t(pair) << 16 | immediate);
  return text;
}

TEST_F(VmOps, EveryPairOfEveryBinaryOperator) {
  int checked = 0;
  for (int mi = 0; mi < MEMBER_COUNT; mi++) {
    Member m = Member(mi);
    for (int pair = 0; pair < 256; pair++) {
      ForKinds(pair, [&](int lk, int rk) {
        Outcome want = Binary(m, pair, lk, rk);
        bool isString = false;
        int slot = SlotOf(m, pair, &isString);
        // The return sequence is chosen from the expected text: a result that starts with "int64 "
        // needs conv.l.v. For other slot sizes the flag has no effect.
        bool int64Result = want.text.rfind("int64 ", 0) == 0;
        // The left operand is pushed first, which leaves the right one on top of the stack, as
        // Refused models it.
        std::string body = Push(pair >> 4, lk, true) + Push(pair & 15, rk, false) +
                           WordText(kOpcode[mi], pair, 0) + ReturnSlot(slot, isString, int64Result);
        std::string got = RunCase(body);
        EXPECT_EQ(got, want.refused ? "refused" : want.text)
            << kMemberName[mi] << " pair 0x" << std::hex << pair << std::dec << " kinds " << lk << "/" << rk
            << "\n"
            << body;
        checked++;
      });
      // Stops at the first pair with a failure, so that one broken operator does not flood the log
      // with thousands of reports.
      if (HasFailure()) return;
    }
  }
  // Guards against a loop that silently covers too little. Each operator has 225 pairs without a
  // variable, 30 pairs with one (9 cases each) and one with two (81 cases): 576 cases, or 6336 for
  // the eleven operators.
  EXPECT_GT(checked, 5000);
}

// ---- conv ----------------------------------------------------------------------------------------------

Outcome Conversion(int pair, int kind) {
  // The low four bits are the source and the high four the target, so conv.i.v is pair 0x52. The
  // source takes the right-hand values.
  int source = pair & 15, target = pair >> 4;
  Outcome out;
  std::vector<std::string> messages;
  // The source's effective type.
  Eff eff = E_NONE;
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  std::string s;
  bool isFloat = false;
  switch (source) {
    case 0:
      eff = E_D;
      d = Dbl(false);
      break;
    case 1:
      eff = E_D;
      d = 1.5;
      isFloat = true;
      break;
    case 2:
      eff = E_I;
      i = Int(false);
      break;
    case 3:
      eff = E_L;
      l = Lng(false);
      break;
    case 4:
      eff = E_B;
      i = 1;
      break;
    case 6:
      eff = E_S;
      s = Str(false);
      break;
    case 5:
      switch (kind) {
        case K_REAL:
          eff = E_D;
          d = Dbl(false);
          break;
        case K_BOOL:
          // A bool held in a variable is read as a number, so converting it to a string gives "1",
          // and converting it to a variable gives a real.
          eff = E_D;
          d = 1;
          break;
        case K_STRING:
          eff = E_S;
          s = Str(false);
          break;
        // Undefined and null convert as a false bool without a message: 0 as a number, "false" as
        // a string.
        case K_UNDEFINED:
        case K_NULL:
          eff = E_B;
          i = 0;
          break;
        case K_INT32:
          eff = E_I;
          i = Int(false);
          break;
        case K_INT64:
          eff = E_L;
          l = Lng(false);
          break;
        case K_ARRAY: messages.push_back("DoConv :1: illegal array use"); break;
        case K_PTR: messages.push_back("DoConv :1: illegal pointer use"); break;
        default: messages.push_back("DoConv :1: Malformed variable"); break;
      }
      break;
    default: break;
  }
  int targetBytes = PushedBytes(target);
  bool row = eff != E_NONE && targetBytes > 0;
  // An array or pointer that was already reported adds no Execution Error when the target is a
  // plain item. With a variable as target the row stays missing, and both messages are expected.
  if (eff == E_NONE && source == 5 && targetBytes > 0 && target != 5)
    row = true;  // reported; a default follows
  if (!row) messages.push_back("DoConv :: Execution Error");
  if (!messages.empty()) {
    out.text = "<none>";
    for (const std::string& m : messages) out.text += " | " + m;
    return out;
  }
  // The conversion by the table.
  RValue v;
  char text[64];
  switch (target) {
    case 0:
    case 1: {
      double x = eff == E_D                 ? d
                 : eff == E_I || eff == E_B ? double(i)
                 : eff == E_L               ? double(l)
                                            : std::strtod(s.c_str(), nullptr);
      if (target == 1 && !isFloat) x = double(float(x));
      ValueMakeReal(&v, target == 1 ? double(float(x)) : x);
      break;
    }
    case 2: {
      // Doubles truncate, an int64 keeps its low 32 bits, and a string is read by its leading
      // digits, so "cd" gives 0.
      int32_t x = eff == E_D                 ? Trunc32(d)
                  : eff == E_I || eff == E_B ? i
                  : eff == E_L               ? int32_t(uint32_t(uint64_t(l)))
                                             : int32_t(std::atoi(s.c_str()));
      // The 4-byte result returns through conv.i.v, which makes it a real.
      ValueMakeReal(&v, x);
      break;
    }
    case 3: {
      int64_t x = eff == E_D                 ? Trunc64(d)
                  : eff == E_I || eff == E_B ? int64_t(i)
                  : eff == E_L               ? l
                                             : int64_t(std::atoi(s.c_str()));
      ValueMakeInt64(&v, x);
      break;
    }
    case 4: {
      // Each source has its own test for true: a double must exceed 0.5, an integer must be
      // positive, so -1 is false, and a string must be exactly "true".
      int32_t x = eff == E_D   ? (d > 0.5)
                  : eff == E_I ? (i > 0)
                  : eff == E_B ? (i != 0)
                  : eff == E_L ? (l > 0)
                               : s == "true";
      ValueMakeReal(&v, x);
      break;
    }
    case 5:
      // An int32 turns into a real inside a variable, while an int64 and a bool keep their kinds.
      if (eff == E_D) ValueMakeReal(&v, d);
      if (eff == E_I) ValueMakeReal(&v, i);
      if (eff == E_L) ValueMakeInt64(&v, l);
      if (eff == E_B) ValueMakeBool(&v, i != 0);
      if (eff == E_S) ValueMakeString(&v, s.c_str());
      break;
    default:  // 6
      // %g keeps six significant digits, so 2.0 becomes "2" and 1234567.0 becomes "1.23457e+06".
      if (eff == E_D) std::snprintf(text, sizeof text, "%g", d);
      if (eff == E_I) std::snprintf(text, sizeof text, "%d", i);
      if (eff == E_L) std::snprintf(text, sizeof text, "%lld", (long long)l);
      if (eff == E_B) std::snprintf(text, sizeof text, "%s", i ? "true" : "false");
      if (eff == E_S) std::snprintf(text, sizeof text, "%s", s.c_str());
      ValueMakeString(&v, text);
      break;
  }
  out.text = VmDescribe(v);
  ValueRelease(&v);
  return out;
}

TEST_F(VmOps, EveryPairOfConv) {
  for (int pair = 0; pair < 256; pair++) {
    int source = pair & 15, target = pair >> 4;
    for (int kind = 0; kind < (source == 5 ? int(K_COUNT) : 1); kind++) {
      Outcome want = Conversion(pair, kind);
      std::string ret;
      switch (PushedBytes(target)) {
        case 16: ret = " ret.v\n"; break;
        case 8: ret = target == 6 ? " ret.s\n" : target == 3 ? " conv.l.v\n ret.v\n" : " ret.d\n"; break;
        case 4: ret = target == 1 ? " ret.f\n" : " conv.i.v\n ret.v\n"; break;
        default: ret = " exit.i\n"; break;
      }
      std::string body = Push(source, kind, false) + WordText(0x07, pair, 0) + ret;
      std::string got = RunCase(body);
      // A source type without an item leaves nothing to convert (the slot lies over nothing).
      if (PushedBytes(source) == 0 && PushedBytes(target) > 0 && got != "refused") {
        // Only the message is checked here, because the returned slot covers bytes that no push
        // supplied.
        EXPECT_NE(got.find("DoConv :: Execution Error"), std::string::npos) << body;
        continue;
      }
      EXPECT_EQ(got, want.text) << "conv pair 0x" << std::hex << pair << std::dec << " kind " << kind << "\n"
                                << body;
    }
    if (HasFailure()) return;
  }
}

// ---- set ------------------------------------------------------------------------------------------------

// The comparison of the classic kinds by the comparison table (epsilon 1e-10).
Outcome Comparison(int pair, int kind, int leftKind, int rightKind) {
  int rightType = pair & 15, leftType = pair >> 4;
  std::vector<std::string> messages;
  // The codes follow the instruction's type numbers, so the effective pair reads like a written
  // one. The default -1 makes the combined pair negative, which matches no row.
  struct C {
    int eff = -1;  // 0 double, 1 float, 2 int32, 3 int64, 4 bool, 6 string, 9 undefined
    double d = 0;
    int64_t n = 0;
    std::string s;
  };
  auto read = [&](int type, int k, bool left) {
    C c;
    switch (type) {
      case 0:
        c.eff = 0;
        c.d = Dbl(left);
        break;
      // A float item has no comparison row, not even with another float, so it falls to the
      // default, where only "ne" is true.
      case 1: c.eff = 1; break;
      case 2:
        c.eff = 2;
        c.n = Int(left);
        break;
      case 3:
        c.eff = 3;
        c.n = Lng(left);
        break;
      case 4:
        c.eff = 4;
        c.n = 1;
        break;
      case 6:
        c.eff = 6;
        c.s = Str(left);
        break;
      case 5:
        switch (k) {
          case K_REAL:
            c.eff = 0;
            c.d = Dbl(left);
            break;
          case K_BOOL:
            c.eff = 0;
            c.d = 1;
            break;
          case K_INT32:
            c.eff = 2;
            c.n = Int(left);
            break;
          case K_INT64:
            c.eff = 3;
            c.n = Lng(left);
            break;
          case K_STRING:
            c.eff = 6;
            c.s = Str(left);
            break;
          case K_UNDEFINED:
            c.eff = 9;
            c.n = 0;
            break;
          case K_ARRAY:
          case K_PTR:
            c.eff = 3;
            c.n = -1;
            break;  // an address: compared as a 64-bit number
          default:
            messages.push_back(left ? "DoSet :2: Malformed variable" : "DoSet :1: Malformed variable");
            break;
        }
        break;
      default: break;
    }
    return c;
  };
  C r = read(rightType, rightKind, false);
  C l = read(leftType, leftKind, true);
  Outcome out;
  // Set steps over both operands at full size, strings included, so no byte count is set to 0 as
  // in Binary.
  if (Refused(rightType, leftType, PushedBytes(rightType), PushedBytes(leftType), true, true)) {
    out.refused = true;
    return out;
  }
  bool addresses = (leftType == 5 && (leftKind == K_ARRAY || leftKind == K_PTR)) ||
                   (rightType == 5 && (rightKind == K_ARRAY || rightKind == K_PTR));
  int result = 0;
  bool numeric = true;
  double d = 0;
  int ep = l.eff << 4 | r.eff;
  switch (ep) {
    case 0x00: d = l.d - r.d; break;
    case 0x02: d = l.d - double(r.n); break;
    case 0x20: d = double(l.n) - r.d; break;
    // long double keeps the low bits of a large int64 where the type is wide enough; the
    // difference is rounded to double only afterwards.
    case 0x03: d = double((long double)l.d - (long double)r.n); break;
    case 0x30: d = double((long double)l.n - (long double)r.d); break;
    // The integers are subtracted before the conversion to double. Thus 9007199254740993 and
    // 9007199254740992 differ by 1, while converting each one first would make them equal.
    case 0x23:
    case 0x32:
    case 0x33: d = double(int64_t(uint64_t(l.n) - uint64_t(r.n))); break;
    // The 32-bit difference wraps, and its sign then decides: 2147483647 - (-1) is -2147483648, so
    // "gt" is false for that pair.
    case 0x22:
    case 0x24:
    case 0x42:
    case 0x44: d = double(int32_t(uint32_t(l.n) - uint32_t(r.n))); break;
    // With a bool on one side the difference is truncated to an integer, which makes 0.5 equal to
    // true: 0.5 - 1 = -0.5 becomes 0.
    case 0x04: d = double(Trunc32(l.d - double(r.n))); break;
    case 0x40: d = double(Trunc32(double(l.n) - r.d)); break;
    case 0x46: d = double(int32_t(l.n) - 1); break;  // a string with a record
    case 0x64: d = double(1 - int32_t(r.n)); break;
    case 0x99: d = 0; break;
    case 0x66: {
      numeric = false;
      int c = l.s < r.s ? -1 : l.s > r.s ? 1 : 0;
      // Indexed by the comparison kind: 1 lt, 2 le, 3 eq, 4 ne, 5 ge, 6 gt. Entry 0 only fills the
      // place. Strings are compared directly, without the epsilon.
      int table[] = {0, c<0, c <= 0, c == 0, c != 0, c >= 0, c> 0};
      result = table[kind];
      break;
    }
    default:
      numeric = false;
      // Types without a common row count as unequal, so only "ne" gives 1 and no message is
      // expected.
      result = kind == 4;
      break;
  }
  if (addresses && numeric) {
    // The addresses of the test's values are not known here: only whether the two are the same.
    out.text = "addresses";
    return out;
  }
  if (numeric) {
    double e = 1e-10;
    // Differences within the epsilon count as equal in all six kinds: 1 and 1.00000000001 differ
    // by -1e-11, so "le", "eq" and "ge" hold while "lt" does not. NaN needs the separate test
    // below it, since "ne" is also expected to be false.
    int table[] = {0, d < -e, d <= e, d >= -e && d <= e, d < -e || d > e, d >= -e, d > e};
    result = std::isnan(d) ? 0 : table[kind];
  }
  out.text = messages.empty() ? (result ? "real 1" : "real 0") : "<none>";
  for (const std::string& m : messages) out.text += " | " + m;
  return out;
}

TEST_F(VmOps, EveryPairOfSet) {
  for (int kind = 1; kind <= 6; kind++)
    for (int pair = 0; pair < 256; pair++) {
      ForKinds(pair, [&](int lk, int rk) {
        Outcome want = Comparison(pair, kind, lk, rk);
        // The comparison kind sits in bits 8 to 15 of the word, so "eq" on two doubles is
        // 0x15000300.
        std::string body = Push(pair >> 4, lk, true) + Push(pair & 15, rk, false) +
                           WordText(0x15, pair, uint32_t(kind) << 8) + " conv.i.v\n ret.v\n";
        std::string got = RunCase(body);
        if (want.text == "addresses") return;  // compared by address: the two loops agree (VmRunBoth)
        EXPECT_EQ(got, want.refused ? "refused" : want.text)
            << "set kind " << kind << " pair 0x" << std::hex << pair << std::dec << " kinds " << lk << "/"
            << rk << "\n"
            << body;
      });
      if (HasFailure()) return;
    }
}

// ---- neg and not ------------------------------------------------------------------------------------------

std::string UnaryWant(bool isNot, int type, int kind) {
  // The expected text for neg and not, both applied to the right-hand values. Not on a number
  // complements its truncated integer: 2.0 gives ~2 = -3 and the float 1.5 gives ~1 = -2. On a
  // bool item it is logical, so 1 gives 0.
  const char* cs = isNot ? "DoNot :: Execution Engine - Cannot operate on string type"
                         : "DoNeg :: Execution Engine - Cannot operate on string type";
  RValue v;
  switch (type) {
    case 0: ValueMakeReal(&v, isNot ? -3.0 : -2.0); break;
    case 1: ValueMakeReal(&v, isNot ? -2.0 : -1.5); break;
    case 2: ValueMakeReal(&v, isNot ? -3 : -2); break;
    case 3: ValueMakeInt64(&v, isNot ? -4 : -3); break;
    case 4: ValueMakeReal(&v, isNot ? 0 : -1); break;
    case 6: return std::string("<none> | ") + cs;
    case 5:
      switch (kind) {
        case K_REAL: ValueMakeReal(&v, isNot ? -3.0 : -2.0); break;
        case K_BOOL:
          // The result keeps the bool kind, but its payload is a number that ValueMakeBool cannot
          // produce, so the field is overwritten afterwards: -1 for neg, ~1 = -2 for not.
          ValueMakeBool(&v, true);
          v.real = isNot ? -2.0 : -1.0;
          break;
        case K_INT32: ValueMakeInt32(&v, isNot ? -3 : -2); break;
        case K_INT64: ValueMakeInt64(&v, isNot ? -4 : -3); break;
        case K_STRING:
          return isNot ? std::string("<none> | ") + cs
                       : "<none> | DoNeg :1: Execution Engine - Cannot operate on string type";
        case K_ARRAY:
          return isNot ? "<none> | DoNot :: illegal array use" : "<none> | DoNeg :1: illegal array use";
        // Not reports pointers, undefined and null with one common text, while neg has a separate
        // text for each.
        case K_PTR:
          return isNot ? "<none> | DoNot :: Malformed variable" : "<none> | DoNeg :1: illegal pointer use";
        case K_UNDEFINED:
          return isNot ? "<none> | DoNot :: Malformed variable" : "<none> | DoNeg :1: undefined value";
        default:
          return isNot ? "<none> | DoNot :: Malformed variable" : "<none> | DoNeg :1: Malformed variable";
      }
      break;
    // Type codes without an item leave no result and, unlike in the binary operators, no message
    // either.
    default: return "<none>";
  }
  std::string text = VmDescribe(v);
  ValueRelease(&v);
  return text;
}

TEST_F(VmOps, NegAndNotOfEveryType) {
  // Indexed by type code, and each entry must fit the size of that type's item. Int32 and bool
  // come back as reals through conv.i.v; codes from 7 on have nothing to return.
  const char* ret[16] = {
      " ret.d\n",  " ret.f\n",  " conv.i.v\n ret.v\n", " conv.l.v\n ret.v\n", " conv.i.v\n ret.v\n",
      " ret.v\n",  " ret.s\n",  " exit.i\n",           " exit.i\n",           " exit.i\n",
      " exit.i\n", " exit.i\n", " exit.i\n",           " exit.i\n",           " exit.i\n",
      " exit.i\n"};
  for (bool isNot : {false, true})
    for (int type = 0; type < 16; type++)
      for (int kind = 0; kind < (type == 5 ? int(K_COUNT) : 1); kind++) {
        std::string body = Push(type, kind, false) + WordText(isNot ? 0x12 : 0x11, type, 0) + ret[type];
        EXPECT_EQ(RunCase(body), UnaryWant(isNot, type, kind))
            << (isNot ? "not" : "neg") << " type " << type << " kind " << kind << "\n"
            << body;
      }
}

// ---- the edge rows ----------------------------------------------------------------------------------------

TEST_F(VmOps, EdgeRows) {
  // The two long texts are named locals because the table below stores only their c_str()
  // pointers, so they must live until the loop has finished. In the second, 600 zeros and a 1
  // after the point are 1e-601, which the exponent 601 brings back to 1.
  const std::string kLongZeros = "push.s \"" + std::string(600, '0') + "5\"\n conv.s.d\n conv.d.v\n ret.v";
  const std::string kLongFraction =
      "push.s \"0." + std::string(600, '0') + "1e601\"\n conv.s.d\n conv.d.v\n ret.v";
  // In the instruction names the right operand's type comes first: rem.l.d divides a double,
  // pushed first, by an int64 on top. The last line of each program has no newline; the loop
  // appends it.
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      // Integer division and remainder of the smallest value by -1 wrap instead of trapping.
      {"push.i -2147483648\n push.i -1\n div.i.i\n conv.i.v\n ret.v", "real -2147483648"},
      {"push.i -2147483648\n push.i -1\n rem.i.i\n conv.i.v\n ret.v", "real -2147483648"},
      {"push.i -2147483648\n push.i -1\n mod.i.i\n conv.i.v\n ret.v", "real 0"},
      {"push.l -9223372036854775808\n push.l -1\n div.l.l\n conv.l.v\n ret.v", "int64 -9223372036854775808"},
      {"push.l -9223372036854775808\n push.l -1\n mod.l.l\n conv.l.v\n ret.v", "int64 0"},
      {"push.i 7\n push.i 2\n div.i.i\n conv.i.v\n ret.v", "real 3"},
      {"push.i 7\n push.i 0\n div.i.i\n conv.i.v\n ret.v", "<none> | DoDiv :: Divide by zero"},
      {"push.d 1.0\n push.d 0.0\n div.d.d\n conv.d.v\n ret.v", "real inf"},
      {"push.i 2147483647\n push.i 1\n add.i.i\n conv.i.v\n ret.v", "real -2147483648"},
      {"push.l -9223372036854775808\n push.l 1\n sub.l.l\n conv.l.v\n ret.v", "int64 9223372036854775807"},
      // Shifts: 32-bit counts modulo 32; 64-bit counts by their low 8 bits, 0 or the sign from 64 on.
      {"push.i 1\n push.i 33\n shl.i.i\n conv.i.v\n ret.v", "real 2"},
      {"push.l 1\n push.l 64\n shl.l.l\n conv.l.v\n ret.v", "int64 0"},
      {"push.l 1\n push.l 256\n shl.l.l\n conv.l.v\n ret.v", "int64 1"},
      {"push.l -1\n push.l 100\n shr.l.l\n conv.l.v\n ret.v", "int64 -1"},
      {"push.i -8\n push.i 1\n shr.i.i\n conv.i.v\n ret.v", "real -4"},
      {"push.i -8\n push.d 1.0\n shr.d.i\n conv.d.v\n ret.v", "real -4"},
      {"push.i -8\n push.i 1\n shr.i.i unsigned\n conv.i.v\n ret.v", "real 2147483644"},
      {"push.i 12\n push.i 10\n and.i.i\n conv.i.v\n ret.v", "real 8"},
      {"push.d 5.9\n push.d 2.2\n or.d.d\n conv.d.v\n ret.v", "real 7"},
      {"push.b 1\n push.b 1\n xor.b.b\n conv.i.v\n ret.v", "real 0"},
      // rem and mod.
      {"push.d 7.9\n push.d 2.5\n rem.d.d\n conv.d.v\n ret.v", "real 3"},
      {"push.d -7.5\n push.d 2.0\n rem.d.d\n conv.d.v\n ret.v", "real -3"},
      {"push.d 5.0\n push.d 0.5\n rem.d.d\n conv.d.v\n ret.v", "<none> | DoRem :: Divide by zero"},
      {"push.d 5.0\n push.d nan\n rem.d.d\n conv.d.v\n ret.v", "real 0"},
      {"push.l 8589934592\n push.i 2\n rem.i.l\n conv.l.v\n ret.v", "int64 4294967296"},
      {"push.d 9.0\n push.l 2\n rem.l.d\n conv.l.v\n ret.v", "int64 4"},
      {"push.d 5.5\n push.d 2.0\n mod.d.d\n conv.d.v\n ret.v", "real 1.5"},
      {"push.d -5.5\n push.d 2.0\n mod.d.d\n conv.d.v\n ret.v", "real -1.5"},
      {"push.d 5.0\n push.d 1e-11\n mod.d.d\n conv.d.v\n ret.v", "<none> | DoMod :: Divide by zero"},
      {"push.i -7\n push.i 3\n mod.i.i\n conv.i.v\n ret.v", "real -1"},
      {"push.i 7\n push.i -3\n mod.i.i\n conv.i.v\n ret.v", "real 1"},
      {"push.l 7\n push.l 0\n mod.l.l\n conv.l.v\n ret.v", "<none> | DoMod :: Divide by zero"},
      // Repetition.
      {"push.d 3.7\n push.s \"ab\"\n mul.s.d\n ret.s", "string \"ababab\""},
      {"push.i -1\n push.s \"ab\"\n mul.s.i\n ret.s", "string \"\""},
      {"push.s \"ab\"\n push.i 3\n mul.i.s\n exit.i", "<none> | DoMul :: Execution Error"},
      // Comparisons within the epsilon; NaN compares false every way; int32 differences wrap.
      {"push.d 0.1\n push.d 0.2\n add.d.d\n push.d 0.3\n set.d.d eq\n conv.i.v\n ret.v", "real 1"},
      {"push.d 1\n push.d 1.00000000001\n set.d.d eq\n conv.i.v\n ret.v", "real 1"},
      {"push.d 1\n push.d 1.0000001\n set.d.d eq\n conv.i.v\n ret.v", "real 0"},
      {"push.d nan\n push.d nan\n set.d.d ne\n conv.i.v\n ret.v", "real 0"},
      {"push.d nan\n push.d 1\n set.d.d lt\n conv.i.v\n ret.v", "real 0"},
      {"push.i 2147483647\n push.i -1\n set.i.i gt\n conv.i.v\n ret.v", "real 0"},
      {"push.l 9007199254740993\n push.l 9007199254740992\n set.l.l ne\n conv.i.v\n ret.v", "real 1"},
      {"push.d 0.5\n push.b 1\n set.b.d eq\n conv.i.v\n ret.v", "real 1"},
      {"push.i 5\n push.d 5.0\n set.d.i eq\n conv.i.v\n ret.v", "real 1"},
      {"push.s \"abc\"\n push.s \"abd\"\n set.s.s lt\n conv.i.v\n ret.v", "real 1"},
      // Conversions.
      {"push.d 3e9\n conv.d.i\n conv.i.v\n ret.v", "real -2147483648"},
      {"push.d 2.9\n conv.d.i\n conv.i.v\n ret.v", "real 2"},
      {"push.d -2.9\n conv.d.i\n conv.i.v\n ret.v", "real -2"},
      {"push.d 0.5\n conv.d.b\n conv.i.v\n ret.v", "real 0"},
      {"push.d 0.6\n conv.d.b\n conv.i.v\n ret.v", "real 1"},
      {"push.i -1\n conv.i.b\n conv.i.v\n ret.v", "real 0"},
      {"push.d 0.1\n conv.d.s\n ret.s", "string \"0.1\""},
      {"push.d 1234567.0\n conv.d.s\n ret.s", "string \"1.23457e+06\""},
      {"push.i -5\n conv.i.s\n ret.s", "string \"-5\""},
      {"push.s \"true\"\n conv.s.b\n conv.i.v\n ret.v", "real 1"},
      {"push.s \"True\"\n conv.s.b\n conv.i.v\n ret.v", "real 0"},
      {"push.s \"  12abc\"\n conv.s.i\n conv.i.v\n ret.v", "real 12"},
      {"push.s \"-1.5e2x\"\n conv.s.d\n conv.d.v\n ret.v", "real -150"},
      {"push.s \"99999999999\"\n conv.s.i\n conv.i.v\n ret.v", "real 2147483647"},
      // A number text longer than any fixed buffer is read whole: leading zeros, a long fraction.
      {kLongZeros.c_str(), "real 5"},
      {kLongFraction.c_str(), "real 1"},
      // neg and not.
      {"push.i -2147483648\n neg.i.i\n conv.i.v\n ret.v", "real -2147483648"},
      {"push.d 0.0\n neg.d.d\n conv.d.v\n ret.v", "real -0"},
      {"push.d 5.7\n not.d.d\n conv.d.v\n ret.v", "real -6"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCase(std::string(c.code) + "\n"), c.want) << c.code;
}

TEST_F(VmOps, TheEpsilonIsReadAtEveryComparison) {
  // The difference 1 - 1.005 is -0.005. Under the default epsilon "lt" would be true; with 0.01
  // the two count as equal, so "lt" is false and "le" is true. This shows that the current setting
  // is used rather than a fixed constant.
  Math_SetEpsilon(0.01);
  EXPECT_EQ(RunCase("push.d 1\n push.d 1.005\n set.d.d lt\n conv.i.v\n ret.v\n"), "real 0");
  EXPECT_EQ(RunCase("push.d 1\n push.d 1.005\n set.d.d le\n conv.i.v\n ret.v\n"), "real 1");
}

}  // namespace
