#include "core/value.h"

#include <cmath>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "core/arg_readers.h"
#include "core/ref_string.h"

#include "error_capture.h"
#include "value_test_util.h"

namespace {

enum Op { ADD, SUB, MUL, DIV };
const char* OpName(Op op) { return op == ADD ? "+" : op == SUB ? "-" : op == MUL ? "*" : "/"; }

RValue* Apply(Op op, RValue* dest, const RValue* l, const RValue* r) {
  switch (op) {
    case ADD: return ValueAdd(dest, l, r);
    case SUB: return ValueSub(dest, l, r);
    case MUL: return ValueMul(dest, l, r);
    default: return ValueDiv(dest, l, r);
  }
}

struct OpCase {
  Val left;
  Op op;
  Val right;
  uint32_t kind;  // expected kind of the result
  double number;  // expected result read as a number (payload for reals/bools, the integer otherwise)
};

double Number(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return (double)v->v64;
    default: return v->real;
  }
}

TEST(ValueOperators, ResultsAndKinds) {
  const double inf = std::numeric_limits<double>::infinity();
  OpCase cases[] = {
      {I32(2), ADD, Real(1), VALUE_INT32, 3},  // an int32 left keeps its kind
      {Real(1), ADD, I32(2), VALUE_REAL, 3},
      {Bool(1), ADD, I32(2), VALUE_BOOL, 3},                  // a bool holds the sum
      {I32(INT32_MAX), ADD, I32(1), VALUE_INT32, INT32_MIN},  // wraps
      {I64(INT64_MAX), ADD, I64(1), VALUE_INT64, (double)INT64_MIN},
      {I64(10), ADD, Real(2.9), VALUE_INT64, 12},  // the right truncated to an integer
      {I32(7), DIV, I32(2), VALUE_INT32, 3},
      {I32(-7), DIV, I32(2), VALUE_INT32, -3},
      {I32(7), DIV, Real(2), VALUE_REAL, 3.5},
      {I32(7), DIV, I64(2), VALUE_INT64, 3},
      {I64(-9), DIV, I32(2), VALUE_INT64, -4},
      {I64(9), DIV, Real(2), VALUE_REAL, 4.5},
      {Real(1), DIV, Real(0), VALUE_REAL, inf},  // IEEE for reals
      {Bool(1), DIV, Real(4), VALUE_BOOL, 0.25},
      {I32(-3), MUL, I64(4), VALUE_INT64, -12},
      {I32(65536), MUL, I32(65536), VALUE_INT32, 0},  // 32-bit product wraps
      {I32(3), MUL, Real(2.5), VALUE_REAL, 7.5},
      {I64(3), MUL, I32(-2), VALUE_INT64, -6},
      {I64(3), MUL, Real(0.5), VALUE_REAL, 1.5},
      {Real(1.5), MUL, Str("4"), VALUE_REAL, 6},  // the right converted as by atof
      {I32(5), SUB, Real(2.9), VALUE_INT32, 3},
      {I32(5), SUB, I64(0x100000002LL), VALUE_INT32, 3},  // an int64 right cut to its low word
      {Real(5), SUB, I32(2), VALUE_REAL, 3},
      {I64(5), SUB, Str("7"), VALUE_INT64, -2},
      {Real(2), ADD, Kind(VALUE_UNDEFINED), VALUE_REAL, 2},
  };
  ErrorCapture errors;
  for (OpCase& c : cases) {
    SCOPED_TRACE(Text(&c.left) + " " + OpName(c.op) + " " + Text(&c.right));
    Val out;
    Apply(c.op, &out, &c.left, &c.right);
    EXPECT_EQ(ValueKind(&out), c.kind);
    EXPECT_TRUE(SameReal(Number(&out), c.number)) << Number(&out);
    EXPECT_EQ(ErrorCapture::Only(), "");
    ErrorCapture::Clear();
  }
}

TEST(ValueOperators, NumberForms) {
  ErrorCapture errors;
  struct {
    const char* name;
    Val result;
    uint32_t kind;
    double number;
  } cases[] = {
      {"ValueMulInt int32", {}, VALUE_REAL, 6},          {"ValueMulReal int64", {}, VALUE_REAL, 5},
      {"ValueDivReal int32", {}, VALUE_REAL, 3.5},       {"RealAddValue int32", {}, VALUE_REAL, 3.5},
      {"RealMulValue int64", {}, VALUE_REAL, 8},         {"IntMulValue real", {}, VALUE_REAL, 7.5},
      {"IntSubValue int32", {}, VALUE_REAL, 7},          {"ValueAddInt int32", {}, VALUE_INT32, 5},
      {"ValueAddInt int64", {}, VALUE_INT64, 5},         {"ValueAddInt bool", {}, VALUE_BOOL, 4},
      {"ValueAddInt undefined", {}, VALUE_UNDEFINED, 0}, {"ValueSubInt int32", {}, VALUE_INT32, -1},
      {"ValueSubInt real", {}, VALUE_REAL, 0.5},
  };
  ValueMulInt(&cases[0].result, &I32(3), 2);
  ValueMulReal(&cases[1].result, &I64(2), 2.5);
  ValueDivReal(&cases[2].result, &I32(7), 2);
  RealAddValue(&cases[3].result, 1.5, &I32(2));
  RealMulValue(&cases[4].result, 2, &I64(4));
  IntMulValue(&cases[5].result, 3, &Real(2.5));
  IntSubValue(&cases[6].result, 10, &I32(3));
  ValueAddInt(&cases[7].result, &I32(3), 2);
  ValueAddInt(&cases[8].result, &I64(3), 2);
  ValueAddInt(&cases[9].result, &Bool(1), 3);
  ValueAddInt(&cases[10].result, &Kind(VALUE_UNDEFINED), 3);
  ValueSubInt(&cases[11].result, &I32(1), 2);
  ValueSubInt(&cases[12].result, &Real(2.5), 2);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueKind(&c.result), c.kind);
    if (c.kind != VALUE_UNDEFINED) {
      EXPECT_EQ(Number(&c.result), c.number);
    }
  }
  EXPECT_EQ(ErrorCapture::Only(), "");
}

TEST(ValueOperators, Strings) {
  ErrorCapture errors;
  Val out;
  ValueAdd(&out, &Str("ab"), &Str("cd"));
  EXPECT_STREQ(ValueGetString(&out), "abcd");
  EXPECT_EQ(out.v.str->length, 4);

  Val nulls, nullRecord;
  ValueSetString(&nulls, nullptr);
  ValueSetString(&nullRecord, nullptr);
  ValueAddAssign(&nulls, &nullRecord);  // both null: a null text
  EXPECT_EQ(ValueKind(&nulls), VALUE_STRING);
  EXPECT_EQ(ValueGetString(&nulls), nullptr);
  ValueAddAssign(&nulls, &Str("x"));
  EXPECT_STREQ(ValueGetString(&nulls), "x");

  // a = a + a, with the destination one of the operands
  Val a = Str("ha");
  ValueAdd(&a, &a, &a);
  EXPECT_STREQ(ValueGetString(&a), "haha");
  EXPECT_EQ(ErrorCapture::Only(), "");
}

TEST(ValueOperators, AppendsToAStringHeldOnceGrowItInPlaceAndNoOtherHolderSeesIt) {
  ErrorCapture errors;
  Val s = Str("");
  std::string expected;
  for (int i = 0; i < 1000; i++) {
    Val piece = Str(i % 3 ? "ab" : "xyz");
    if (i % 2)
      ValueAddAssign(&s, &piece);
    else
      ValueAdd(&s, &s, &piece);  // a = a + b takes the same way
    expected += i % 3 ? "ab" : "xyz";
    if (i == 500) {
      // A second holder keeps the text it saw; the next append copies for the first.
      Val copy;
      ValueCopy(&copy, &s);
      RefString* shared = copy.v.str;
      ValueAddAssign(&s, &piece);
      EXPECT_EQ(copy.v.str, shared);
      EXPECT_EQ(std::string(ValueGetString(&copy)), expected);
      EXPECT_EQ(copy.v.str->length, int32_t(expected.size()));
      expected += i % 3 ? "ab" : "xyz";
    }
  }
  ASSERT_STREQ(ValueGetString(&s), expected.c_str());
  EXPECT_EQ(s.v.str->length, int32_t(expected.size()));
  EXPECT_GT(s.v.str->capacity, s.v.str->length);  // room kept for the next append
  RefString* record = s.v.str;
  char* text = record->text;
  Val two = Str("cd");
  ValueAddAssign(&s, &two);
  EXPECT_EQ(s.v.str, record);  // grew where it was
  EXPECT_EQ(s.v.str->text, text);
  // Appended to itself, held once: from a pooled block through header blocks the manager extends
  // (and moves) while the text being appended is read from the block itself.
  Val self = Str("ha");
  for (int i = 0; i < 4; i++) ValueAddAssign(&self, &self);
  EXPECT_STREQ(ValueGetString(&self), "hahahahahahahahahahahahahahahaha");
  std::string doubled = ValueGetString(&self);
  for (int i = 0; i < 14; i++) {
    ValueAddAssign(&self, &self);
    doubled += doubled;
    ASSERT_EQ(self.v.str->length, int32_t(doubled.size()));
    ASSERT_EQ(std::string(ValueGetString(&self)), doubled);
  }
  // The appended text may also lie in the record's own block past a zero, where a grown block moves.
  RefString* inner = new RefString("abc\0de", 6);
  const char* steps[] = {"abcde", "abcdee", "abcdeeee"};  // each reads from offset 4 to its zero
  for (const char* want : steps) {
    inner->AppendInPlace(inner->text + 4);
    EXPECT_STREQ(inner->text, want);
    EXPECT_EQ(inner->length, int32_t(strlen(want)));
  }
  inner->Dec();
  // A text holding a zero before its length (read from a data structure) is joined up to the zero,
  // as a new joined record would be, and later appends go on from there.
  Val zero;
  zero.v.kind = VALUE_STRING;
  zero.v.flags = 0;
  zero.v.str = new RefString("ab\0cd", 5);
  ValueAddAssign(&zero, &two);
  EXPECT_STREQ(ValueGetString(&zero), "abcd");
  EXPECT_EQ(zero.v.str->length, 4);
  ValueAddAssign(&zero, &two);
  EXPECT_STREQ(ValueGetString(&zero), "abcdcd");
  EXPECT_EQ(zero.v.str->length, 6);
  EXPECT_EQ(ErrorCapture::Only(), "");
}

TEST(ValueOperators, TypeErrorsNameBothValues) {
  ErrorCapture errors;
  struct {
    Val left;
    Op op;
    Val right;
    const char* message;
  } cases[] = {
      {Str("ab"), ADD, Real(1), "invalid type for += lhs=ab (type=1), rhs=1 (type=0)"},
      {Str("ab"), SUB, Real(2.5), "invalid type for -= lhs=ab (type=1), rhs=2.50 (type=0)"},
      {Kind(VALUE_UNDEFINED), MUL, I32(2), "invalid type for *= lhs=undefined (type=5), rhs=2 (type=7)"},
      {NullObject(), DIV, Str(""), "invalid type for /= lhs=null (type=6), rhs= (type=1)"},
      {Kind(VALUE_NULL), ADD, Kind(VALUE_VEC3), "invalid type for += lhs= (type=12), rhs= (type=4)"},
  };
  for (auto& c : cases) {
    ErrorCapture::Clear();
    Val out;
    Apply(c.op, &out, &c.left, &c.right);
    EXPECT_EQ(ErrorCapture::Only(), c.message);
    EXPECT_EQ(ValueKind(&out), ValueKind(&c.left));  // the left operand unchanged
  }
  // The string operand of a failed += is kept as it was.
  Val s = Str("keep");
  ErrorCapture::Clear();
  ValueAddAssign(&s, &I32(1));
  EXPECT_STREQ(ValueGetString(&s), "keep");

  ErrorCapture::Clear();
  Val out;
  ValueAddInt(&out, &Str("ab"), 1);
  EXPECT_EQ(ErrorCapture::Only(), "unable to add a number to string");
  EXPECT_STREQ(ValueGetString(&out), "ab");

  ErrorCapture::Clear();
  ValueSubInt(&out, &Str("ab"), 3);
  EXPECT_EQ(ErrorCapture::Only(), "invalid type for -= lhs=ab (type=1), rhs=3 (type=0)");
}

// Integer division faults in hardware on these operands; script data must not bring the runner down.
TEST(ValueOperators, IntegerDivisionFaultsAreRunTimeErrors) {
  ErrorCapture errors;
  struct {
    Val left;
    Val right;
    const char* message;
  } cases[] = {
      {I32(1), I32(0), "integer division by zero"},
      {I32(1), I64(0), "integer division by zero"},
      {I64(1), I64(0), "integer division by zero"},
      {I64(1), I32(0), "integer division by zero"},
      {I32(INT32_MIN), I32(-1), "integer division overflow"},
      {I64(INT64_MIN), I64(-1), "integer division overflow"},
      {I64(INT64_MIN), I32(-1), "integer division overflow"},
  };
  for (auto& c : cases) {
    ErrorCapture::Clear();
    Val left(c.left);
    ValueDivAssign(&left, &c.right);
    EXPECT_EQ(ErrorCapture::Only(), c.message);
    EXPECT_EQ(ValueKind(&left), ValueKind(&c.left));
    EXPECT_EQ(left.v.v64, c.left.v.v64) << "left changed";
  }
  // int32 by int64 -1: the most negative int32 fits comfortably in 64 bits.
  ErrorCapture::Clear();
  Val out;
  ValueDiv(&out, &I32(INT32_MIN), &I64(-1));
  EXPECT_EQ(ErrorCapture::Only(), "");
  EXPECT_EQ(out.v.v64, 2147483648LL);
}

// Every kind into every operator and conversion: a value or a run-time error, never a crash.
TEST(ValueOperators, AnyKindIntoAnyOperatorIsSafe) {
  ErrorCapture errors;
  auto all = [] {
    std::vector<Val> v;
    v.push_back(Real(2.5));
    v.push_back(Str("7"));
    Val arr;
    FillRow(&arr, {1, 2});
    v.push_back(arr);
    v.push_back(Ptr(0x10));
    for (uint32_t k : {VALUE_VEC3, VALUE_UNDEFINED, VALUE_VEC4, VALUE_MATRIX, VALUE_ACCESSOR, VALUE_NULL,
                       VALUE_ITERATOR, VALUE_UNSET, 77u})
      v.push_back(Kind(k));
    v.push_back(NullObject());
    v.push_back(I32(-3));
    v.push_back(I64(0));
    v.push_back(Bool(1));
    Val s;
    ValueSetString(&s, nullptr);
    v.push_back(s);
    Val emptyArray = Kind(VALUE_ARRAY);
    v.push_back(emptyArray);
    return v;
  }();
  for (const Val& l : all) {
    for (const Val& r : all) {
      for (Op op : {ADD, SUB, MUL, DIV}) {
        Val out, left(l), right(r);
        Apply(op, &out, &left, &right);
        Val out2(left);
        ValueAddInt(&out2, &left, 3);
        ValueSubInt(&out2, &left, 3);
        IntSubValue(&out2, 3, &right);
      }
    }
    Val v(l);
    ValueToReal(&v);
    ValueToInt32(&v);
    ValueToInt64(&v);
    ValueToPtr(&v);
    ValueToBool(&v);
    Text(&v);
  }
  SUCCEED();
}

struct ConvCase {
  Val v;
  double real;
  int32_t i32;
  int64_t i64;
  uintptr_t ptr;
  bool b;
};

TEST(ValueConversions, ByKind) {
  ErrorCapture errors;
  const double nan = std::nan("");
  ConvCase cases[] = {
      {Real(-3.9), -3.9, -3, -3, (uintptr_t)-3, false},
      {Real(0.5), 0.5, 0, 0, 0, false},
      {Real(0.6), 0.6, 0, 0, 0, true},
      {Real(3e9), 3e9, INT32_MIN, 3000000000LL, 3000000000u, true},  // out of int32 range: indefinite
      {Real(nan), nan, INT32_MIN, INT64_MIN, 0, false},
      {Bool(1), 1, 1, 1, 1, true},
      {Str("12abc"), 12, 12, 12, 0x12abc, true},
      {Str("1e3"), 1000, 1, 1, 0x1e3, true},
      {Str("99999999999"), 99999999999.0, INT32_MAX, 99999999999LL, 0x99999999999u, true},
      {Str(" -7"), -7, -7, -7, (uintptr_t)-7, false},
      {Str("ff"), 0, 0, 0, 0xff, false},
      {Kind(VALUE_UNDEFINED), 0, 0, 0, 0, false},
      {I32(-5), -5, -5, -5, (uintptr_t)-5, false},
      {I64(0x100000005LL), 4294967301.0, 5, 0x100000005LL, 0x100000005u, true},
  };
  for (ConvCase& c : cases) {
    SCOPED_TRACE(Text(&c.v));
    EXPECT_TRUE(SameReal(ValueToReal(&c.v), c.real)) << ValueToReal(&c.v);
    EXPECT_EQ(ValueToInt32(&c.v), c.i32);
    EXPECT_EQ(ValueToInt64(&c.v), c.i64);
    EXPECT_EQ((uintptr_t)ValueToPtr(&c.v), c.ptr);
    EXPECT_EQ(ValueToBool(&c.v), c.b);
  }
  EXPECT_EQ(ErrorCapture::Only(), "");
}

TEST(ValueConversions, RejectedKindsReportAndGiveZero) {
  ErrorCapture errors;
  struct {
    Val v;
    const char* real;
    const char* i32;
    const char* i64;
    const char* ptr;
    const char* b;
  } cases[] = {
      {Kind(VALUE_UNSET), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
       "PTR argument is unset", "bool argument is unset"},
      {Kind(VALUE_VEC3), "REAL argument incorrect type 4", "I32 argument incorrect type 4",
       "I64 argument incorrect type 4", "PTR argument incorrect type 4", "bool argument incorrect type 4"},
      {Kind(VALUE_NULL), "REAL argument incorrect type 12", "I32 argument incorrect type 12",
       "I64 argument incorrect type 12", "PTR argument incorrect type 12", "bool argument incorrect type 12"},
      {Ptr(0x20), "REAL argument incorrect type 3", "", "", "", ""},
      {NullObject(), "REAL argument incorrect type 6", "I32 argument incorrect type 6",
       "I64 argument incorrect type 6", "", "bool argument incorrect type 6"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(ValueKind(&c.v));
    ErrorCapture::Clear();
    EXPECT_EQ(ValueToReal(&c.v), 0.0);
    EXPECT_EQ(ErrorCapture::Only(), c.real);
    ErrorCapture::Clear();
    ValueToInt32(&c.v);
    EXPECT_EQ(ErrorCapture::Only(), c.i32);
    ErrorCapture::Clear();
    int64_t n = ValueToInt64(&c.v);
    EXPECT_EQ(ErrorCapture::Only(), c.i64);
    if (*c.i64) {
      EXPECT_EQ(n, 0);
    }
    ErrorCapture::Clear();
    ValueToPtr(&c.v);
    EXPECT_EQ(ErrorCapture::Only(), c.ptr);
    ErrorCapture::Clear();
    ValueToBool(&c.v);
    EXPECT_EQ(ErrorCapture::Only(), c.b);
  }
}

TEST(ValueConversions, ArrayConvertsThroughFirstElement) {
  ErrorCapture errors;
  // An empty array grows a first row holding the real 0.
  Val empty = Kind(VALUE_ARRAY);
  EXPECT_EQ(ValueToReal(&empty), 0.0);
  ASSERT_NE(empty.v.arr, nullptr);
  EXPECT_EQ(empty.v.arr->rowCount, 1);
  EXPECT_EQ(empty.v.arr->rows[0].length, 1);
  EXPECT_EQ(ValueKind(&empty.v.arr->rows[0].items[0]), VALUE_REAL);

  // A shared copy converting takes its own array (copy on write); the maker's record is untouched.
  Val a;
  FillRow(&a, {4.5});
  Val b(a);
  RefArray* shared = a.v.arr;
  EXPECT_EQ(ValueToInt32(&b), 4);
  EXPECT_NE(b.v.arr, shared);
  EXPECT_EQ(a.v.arr, shared);
  EXPECT_EQ(shared->refcount, 1);

  // An array holding itself in its first element converts without running away.
  Val self;
  FillRow(&self, {1});
  ValueAssign(&self, &self, 0);
  ValueToReal(&self);
  EXPECT_EQ(ErrorCapture::Only(), "REAL argument is an array nested too deeply");
  // Break the cycle so the test leaves no leak behind.
  Val zero = Real(0);
  ValueAssign(&self, &zero, 0);
  EXPECT_EQ(ErrorCapture::Messages().size(), 1u);
}

TEST(ValueText, ByKind) {
  ErrorCapture errors;
  struct {
    Val v;
    const char* text;
  } cases[] = {
      {Real(3), "3"},
      {Real(0.5), "0.50"},
      {Real(-2.25), "-2.25"},
      {Real(2.5), "2.50"},
      {Real(2.0), "2"},
      {Real(-0.0), "0"},
      {Real(0.125), "0.12"},  // the exact binary value rounds half to even
      {Real(1.005), "1.00"},  // 1.005 is stored just below
      {Real(1e15 + 0.5), "1000000000000000.50"},
      {Real(-9223372036854775808.0), "-9223372036854775808"},
      {Real(9223372036854775808.0), "9223372036854775808.00"},  // beyond int64: always "%.2f"
      {Real(std::nan("")), "NaN"},
      {Real(INFINITY), "inf"},
      {Real(-INFINITY), "-inf"},
      {Bool(0.5), "1"},
      {Bool(0), "0"},
      {Bool(std::nan("")), "1"},
      {I32(-5), "-5"},
      {I64(-1), "-1"},
      {I64(INT64_MIN), "-9223372036854775808"},
      {Ptr(0xABCDEF), "0000000000ABCDEF"},
      {Str("hi"), "hi"},
      {Kind(VALUE_UNDEFINED), "undefined"},
      {NullObject(), "null"},
      {Kind(VALUE_VEC3), ""},
      {Kind(VALUE_NULL), ""},
      {Kind(VALUE_ITERATOR), ""},
      {Kind(VALUE_ARRAY), "{  }"},
  };
  for (auto& c : cases) EXPECT_EQ(Text(&c.v), c.text);
  EXPECT_EQ(ErrorCapture::Only(), "");

  EXPECT_EQ(Text(&Kind(VALUE_UNSET)), "");
  EXPECT_EQ(ErrorCapture::Only(), "STRING argument is unset");
}

TEST(ValueText, Arrays) {
  Val row;
  FillRow(&row, {1, 2, 3});
  EXPECT_EQ(Text(&row), "{ { 1,2,3 },  }");

  Val grid;
  FillRow(&grid, {1});
  Val s = Str("x");
  ValueAssign(&grid, &s, 1 * ARRAY_INDEX_STRIDE + 1);  // row 1: 0, "x"
  EXPECT_EQ(Text(&grid), "{ { 1 }, { 0,x },  }");

  // The same array twice in one row prints twice.
  Val inner;
  FillRow(&inner, {5});
  Val twice;
  ValueAssign(&twice, &inner, 0);
  ValueAssign(&twice, &inner, 1);
  EXPECT_EQ(Text(&twice), "{ { { { 5 },  },{ { 5 },  } },  }");
}

// An array holding itself as a later element stops instead of recursing forever.
TEST(ValueText, ArrayHoldingItselfStops) {
  Val a;
  FillRow(&a, {1});
  ValueAssign(&a, &a, 1);
  EXPECT_EQ(Text(&a), "{ { 1,{  } },  }");
  Val b;
  FillRow(&b, {1});
  ValueAssign(&b, &b, 0);
  EXPECT_EQ(Text(&b), "{ { {  } },  }");
  // Unlink the cycles so nothing is left behind.
  RValue zero;
  ValueMakeReal(&zero, 0);
  ValueAssign(&a, &zero, 1);
  ValueAssign(&b, &zero, 0);
}

TEST(ValueText, AppendGrowsByDoubling) {
  int32_t cap = 4;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  char* wp = start;
  ValueTextAppend(&wp, &start, &cap, "ab");  // used 1 + 2 fits in 4
  EXPECT_EQ(cap, 4);
  ValueTextAppend(&wp, &start, &cap, "c");  // used 3 + 1 fits in 4
  EXPECT_EQ(cap, 4);
  ValueTextAppend(&wp, &start, &cap, "d");  // 4 < 5: doubles to 8
  EXPECT_EQ(cap, 8);
  ValueTextAppend(&wp, &start, &cap, "0123456789");  // 8 < 15, and 16 > 16 fails: 16
  EXPECT_EQ(cap, 16);
  EXPECT_STREQ(start, "abcd0123456789");
  EXPECT_EQ(wp - start, 14);
  KQ_FREE(start);
}

TEST(ValueCopyRelease, MarksAndOwnership) {
  Val listIndex = Real(3);
  listIndex.v.kind |= VALUE_MARK_LIST;
  Val copy(listIndex);
  EXPECT_EQ(copy.v.kind, VALUE_REAL | VALUE_MARK_LIST);
  EXPECT_FALSE(ValueNeedsRelease(&copy.v));

  Val marked = Str("m");
  marked.v.kind |= VALUE_MARK_MAP;
  EXPECT_TRUE(ValueNeedsRelease(&marked.v));

  // Releasing an array someone else holds only lowers its count.
  Val a;
  FillRow(&a, {1});
  Val s = Str("nested");
  ValueAssign(&a, &s, 1);
  Val b(a);
  EXPECT_EQ(a.v.arr->refcount, 2);
  RefArray* r = a.v.arr;
  ValueFree(&a.v);
  EXPECT_EQ(a.v.arr, r);  // the payload stays
  EXPECT_EQ(r->refcount, 1);
  ValueSetUndefined(&a.v);
  EXPECT_EQ(s.v.str->refcount, 2);
  ValueRelease(&b.v);  // the last release frees the elements too
  EXPECT_EQ(s.v.str->refcount, 1);
}

struct Counted : IOwnedObject {
  static int deleted;
  ~Counted() override { deleted++; }
};
int Counted::deleted = 0;

TEST(ValueCopyRelease, OwnedPointerIsDeletedOnRelease) {
  RValue owned;
  ValueMakePtr(&owned, new Counted);
  owned.flags = VALUE_FLAG_OWNED;
  Counted plainObject;
  RValue plain;
  ValueMakePtr(&plain, &plainObject);
  ValueRelease(&plain);
  EXPECT_EQ(Counted::deleted, 0);
  ValueRelease(&owned);
  EXPECT_EQ(Counted::deleted, 1);
}

TEST(ValueCopyRelease, PointerCopiesAllEightBytes) {
  int local = 0;
  RValue p, q;
  ValueMakePtr(&p, &local);
  ValueCopy(&q, &p);
  EXPECT_EQ(q.ptr, (void*)&local);
}

TEST(ValueStrings, SetGet) {
  Val v;
  ValueSetString(&v, nullptr);  // a record with no text
  ASSERT_NE(v.v.str, nullptr);
  EXPECT_EQ(v.v.str->text, nullptr);
  EXPECT_EQ(v.v.str->length, 0);
  EXPECT_EQ(ValueGetString(&v), nullptr);
  EXPECT_EQ(ValueGetString(&Real(1)), nullptr);

  Val s = Str("self");
  ValueSetString(&s, ValueGetString(&s));  // its own text, released only after the copy
  EXPECT_STREQ(ValueGetString(&s), "self");

  Val rec;
  ValueSetStringRecord(&rec, s.v.str);
  EXPECT_NE(rec.v.str, s.v.str);
  EXPECT_STREQ(ValueGetString(&rec), "self");
  EXPECT_EQ(rec.v.str->refcount, 1);
}

// Compiled games measure fixed-size text fields with StringLengthMax: it stops at the first zero byte
// and never reads a byte at or past max, so a field that fills its whole size is safe to measure.
TEST(ValueStrings, StringLengthMaxStopsAtZeroOrMax) {
  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator within the field
  struct Case {
    const char* text;
    int32_t max, length;
  } cases[] = {{"abc", 10, 3}, {"abc", 3, 3}, {"abc", 2, 2}, {"", 5, 0}, {"abc", 0, 0}, {full, 4, 4}};
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(StringLengthMax(cases[i].text, cases[i].max), cases[i].length) << "case " << i;
}

TEST(ValueScriptArgs, ArgumentArraysAreProtectedByCopyOnWrite) {
  Val caller;
  FillRow(&caller, {1, 2});
  RValue* src[1] = {&caller.v};
  RValue storage[1];
  RValue* pointers[1];
  ScriptArgs args;
  ScriptArgsCopy(&args, 1, src, storage, pointers);
  EXPECT_EQ(args.argc, 1);
  EXPECT_EQ(args.args[0], &storage[0]);
  Val nine = Real(9);
  ValueAssign(args.args[0], &nine, 0);  // the script writes its argument
  EXPECT_EQ(Text(args.args[0]), "{ { 9,2 },  }");
  EXPECT_EQ(Text(&caller), "{ { 1,2 },  }");
  ValueRelease(&storage[0]);
}

}  // namespace

namespace {

// A stand-in for the object runtime: objects with a stamp and a text.
struct FakeObject {
  uint32_t stamp = 0;
  const char* text = nullptr;
  bool callable = false;
};

ValueObjectHooks FakeHooks() {
  ValueObjectHooks h = {};
  h.isCallable = [](CInstanceBase* o) { return ((FakeObject*)o)->callable; };
  h.printStamp = [](CInstanceBase* o) { return &((FakeObject*)o)->stamp; };
  h.callToString = [](CInstanceBase* o, RValue* out) {
    FakeObject* f = (FakeObject*)o;
    if (!f->text) return false;
    ValueSetString(out, f->text);
    return true;
  };
  return h;
}

TEST(ValueObjects, TextAndKindNameGoThroughTheObjectRuntime) {
  ValueObjectHooks hooks = FakeHooks();
  Value_SetObjectHooks(&hooks);
  FakeObject obj;
  obj.text = "point(1,2)";
  Val v;
  ValueMakeObject(&v.v, (CInstanceBase*)&obj);
  EXPECT_EQ(Text(&v), "point(1,2)");
  // An array holding it twice prints it twice: the pass moves on at each ",".
  Val arr;
  ValueAssign(&arr, &v, 0);
  ValueAssign(&arr, &v, 1);
  EXPECT_EQ(Text(&arr), "{ { point(1,2),point(1,2) },  }");
  FakeObject silent;
  Val s;
  ValueMakeObject(&s.v, (CInstanceBase*)&silent);
  EXPECT_EQ(Text(&s), "");
  EXPECT_STREQ(ValueKindName(&v.v), "object");
  obj.callable = true;
  EXPECT_STREQ(ValueKindName(&v.v), "method");
  Value_SetObjectHooks(nullptr);
  EXPECT_STREQ(ValueKindName(&v.v), "object");
  EXPECT_EQ(Text(&v), "");  // the object runtime is off: a live object prints nothing
}

}  // namespace
