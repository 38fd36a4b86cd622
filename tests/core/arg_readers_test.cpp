/*
 * Checks how the argument readers turn a script value into a C++ number, flag or text, and what
 * they report and return for a kind they refuse. Each reader takes the argument array and a
 * zero-based index, while the built-in's name and the argument count come from globals that the
 * fixture sets and puts back. Messages are gathered by ErrorCapture, and the tests compare them
 * with the exact expected text, or with an empty one where nothing may be reported. One test
 * replaces the global conversions and has to restore them before it ends.
 */
#include "core/arg_readers.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/function_entry.h"

#include "error_capture.h"
#include "value_test_util.h"

namespace {

// Readers name the built-in being called through the gate.
class ArgReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&m_entry, 0, sizeof m_entry);
    strcpy(m_entry.name, "test_builtin");
    m_savedEntry = FunctionEntryCurrent;
    m_savedArgc = FunctionArgCountCurrent;
    FunctionEntryCurrent = &m_entry;
    // A count of -1 sets no limit, so most tests can pass bare values.
    // ReadingPastTheArgumentsGivenIsAnError sets a real one.
    FunctionArgCountCurrent = -1;
  }
  // The globals would otherwise keep pointing at m_entry after the fixture is destroyed.
  void TearDown() override {
    FunctionEntryCurrent = m_savedEntry;
    FunctionArgCountCurrent = m_savedArgc;
  }
  FunctionEntry m_entry;
  FunctionEntry* m_savedEntry;
  int32_t m_savedArgc;
  ErrorCapture m_errors;
};

// Reals are cut towards zero, so -3.9 gives -3, and as unsigned that wraps to 0xFFFFFFFD. Infinity
// and NaN read as 0 in every numeric reader. A real is true only above 0.5, which makes infinity
// true and NaN false. Beyond the int32 range a real gives INT32_MIN, while an int64 keeps its low
// word: 0x100000007 becomes 7.
TEST_F(ArgReaders, Numbers) {
  const double inf = INFINITY, nan = NAN;
  struct {
    Val v;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    double real;
    float f;
    bool b;
  } cases[] = {
      {Real(3.9), 3, 3, 3, 3.9, 3.9f, true},
      {Real(-3.9), -3, 0xFFFFFFFDu, -3, -3.9, -3.9f, false},
      {Real(inf), 0, 0, 0, 0.0, 0.0f, true},
      {Real(nan), 0, 0, 0, 0.0, 0.0f, false},
      {Real(0.5), 0, 0, 0, 0.5, 0.5f, false},
      {Real(0.51), 0, 0, 0, 0.51, 0.51f, true},
      {Real(3000000000.0), INT32_MIN, 3000000000u, 3000000000LL, 3e9, 3e9f, true},
      {Bool(1), 1, 1, 1, 1.0, 1.0f, true},
      {Bool(0.5), 0, 0, 0, 0.5, 0.5f, true},  // a bool is true when its payload is not 0
      {I32(-2), -2, 0xFFFFFFFEu, -2, -2.0, -2.0f, false},
      {I64(0x100000007LL), 7, 7, 0x100000007LL, 4294967303.0, 4294967303.0f, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(Text(&c.v));
    EXPECT_EQ(ArgInt32(&c.v.v, 0), c.i32);
    EXPECT_EQ(ArgUInt32(&c.v.v, 0), c.u32);
    EXPECT_EQ(ArgInt64(&c.v.v, 0), c.i64);
    EXPECT_EQ(ArgReal(&c.v.v, 0), c.real);
    EXPECT_EQ(ArgFloat(&c.v.v, 0), c.f);
    EXPECT_EQ(ArgBool(&c.v.v, 0), c.b);
  }
  // Checked once after the loop, so no case may have reported anything.
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// The whole text must be a number apart from surrounding blanks: "12abc" is NaN, and NaN becomes 0
// as an integer. An empty text is 0. The letter d works as an exponent mark, so "2D-1" is 2 times
// 0.1, or 0.2. Hex keeps its low 32 bits as a signed value, so 0xFFFFFFFF is -1 and 0x100000010 is
// 16, and a sign before it makes it NaN.
TEST_F(ArgReaders, StringsReadAsScriptNumbers) {
  struct {
    const char* text;
    double real;
    int32_t i32;
  } cases[] = {
      {"1.5", 1.5, 1},
      {"abc", NAN, 0},
      {"12abc", NAN, 0},
      {"", 0, 0},
      {"  42  ", 42, 42},
      {"0x10", 16, 16},
      {"-Infinity", -INFINITY, 0},
      {"1e3", 1000, 1000},
      {"inf", NAN, 0},
      {".5", 0.5, 0},
      {"5.", 5, 5},
      {"1e", NAN, 0},
      {"+7", 7, 7},
      {"1d5", 1e5, 100000},
      {"2D-1", 0.2, 0},
      {"1d", NAN, 0},
      {"0xFFFFFFFF", -1, -1},
      {"0x100000010", 16, 16},
      {"-0x10", NAN, 0},
      {"+0x10", NAN, 0},
  };
  for (auto& c : cases) {
    Val s = Str(c.text);
    // NaN never equals itself, so a plain comparison would fail the cases that expect it.
    EXPECT_TRUE(SameReal(ArgReal(&s.v, 0), c.real)) << c.text << " -> " << ArgReal(&s.v, 0);
    EXPECT_EQ(ArgInt32(&s.v, 0), c.i32) << c.text;
  }
  // A string value with no text behind it reads as 0, like the empty text, and not as NaN.
  Val nullRecord;
  ValueSetString(&nullRecord, nullptr);
  EXPECT_EQ(ArgReal(&nullRecord.v, 0), 0.0);
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// Once the object runtime installs its conversions, texts and objects are read through them (the
// installed text rule also serves everyone who calls ScriptTextToNumber).
TEST_F(ArgReaders, TextsAndObjectsGoThroughTheObjectRuntimesConversions) {
  ArgReaders_SetTextToNumber([](const char* text) { return text ? (double)strlen(text) + 0.5 : -1.0; });
  ValueObjectHooks hooks = {};
  hooks.toNumber = [](CInstanceBase*) { return -7.9; };
  Value_SetObjectHooks(&hooks);
  // The hook ignores its argument, so any non-null address will do as the object.
  int object = 0;
  Val s = Str("abc"), o;
  ValueMakeObject(&o.v, reinterpret_cast<CInstanceBase*>(&object));
  EXPECT_EQ(ArgReal(&s.v, 0), 3.5);
  EXPECT_EQ(ArgInt32(&s.v, 0), 3);
  EXPECT_EQ(ScriptTextToNumber("0x10"), 4.5);
  EXPECT_EQ(ArgReal(&o.v, 0), -7.9);
  EXPECT_EQ(ArgInt64(&o.v, 0), -7);
  EXPECT_EQ(ArgReal(&NullObject(), 0), 0.0);  // a null object is no object to convert
  // Both conversions are global and would stay in force for later tests. Passing null brings back
  // the built-in text rule, as the 16 below shows.
  Value_SetObjectHooks(nullptr);
  ArgReaders_SetTextToNumber(nullptr);
  EXPECT_EQ(ScriptTextToNumber("0x10"), 16);
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// The readers are given index 1 and the message says argument 2, because messages count from 1.
// After reporting, a reader still returns a value: 0 for numbers, false for a flag, a null text
// for a string and -1 for NumberOrPtr.
TEST_F(ArgReaders, RejectedKindsNameTheBuiltinAndGiveTheDefault) {
  struct {
    const char* reader;
    Val v;
    const char* message;
  } cases[] = {
      {"NumberOrPtr", Bool(1), "test_builtin argument 2 incorrect type (bool) expecting a Number or Pointer"},
      {"Int32", Kind(VALUE_UNSET),
       "test_builtin argument 2 incorrect type (unknown) expecting a Number (ZVGI32)"},
      {"Bool", Ptr(8), "test_builtin argument 2 incorrect type (ptr) expecting a Number (ZVGB)"},
      // A flag is a number: neither a text (whatever it says) nor an object is read as one.
      {"Bool", Str("1"), "test_builtin argument 2 incorrect type (string) expecting a Number (ZVGB)"},
      {"Bool", Kind(VALUE_OBJECT),
       "test_builtin argument 2 incorrect type (object) expecting a Number (ZVGB)"},
      {"UInt32", Kind(VALUE_UNDEFINED),
       "test_builtin argument 2 incorrect type (undefined) expecting a Number (ZVGU32)"},
      {"Int64", Kind(VALUE_ARRAY), "test_builtin argument 2 incorrect type (array) expecting a Number"},
      {"Real", Kind(VALUE_NULL), "test_builtin argument 2 incorrect type (null) expecting a Number (ZVGR)"},
      {"Float", Str("1"), "test_builtin argument 2 incorrect type (string) expecting a Number (ZVGF)"},
      {"String", Kind(VALUE_ARRAY),
       "test_builtin argument 2 incorrect type (array) expecting a String (ZVGS)"},
      {"String", Kind(VALUE_UNDEFINED),
       "test_builtin argument 2 incorrect type (undefined) expecting a String (ZVGS)"},
  };
  for (auto& c : cases) {
    // Messages from the case before must go, so that Only() holds this case's alone.
    ErrorCapture::Clear();
    RValue args[2];
    ValueMakeReal(&args[0], 1);
    args[1] = c.v.v;  // a shallow copy, as the gate passes them
    // The name picks the reader. The last branch takes whatever matched nothing before it, so a
    // new reader needs its own branch or its cases run ArgString.
    std::string r = c.reader;
    if (r == "NumberOrPtr") {
      EXPECT_EQ(ArgNumberOrPtr(args, 1), -1);
    } else if (r == "Int32") {
      EXPECT_EQ(ArgInt32(args, 1), 0);
    } else if (r == "Bool") {
      EXPECT_FALSE(ArgBool(args, 1));
    } else if (r == "UInt32") {
      EXPECT_EQ(ArgUInt32(args, 1), 0u);
    } else if (r == "Int64") {
      EXPECT_EQ(ArgInt64(args, 1), 0);
    } else if (r == "Real") {
      EXPECT_EQ(ArgReal(args, 1), 0.0);
    } else if (r == "Float") {
      EXPECT_EQ(ArgFloat(args, 1), 0.0f);
    } else {
      EXPECT_TRUE(ArgString(args, 1).IsNull());
    }
    EXPECT_EQ(ErrorCapture::Only(), c.message) << c.reader;
  }
}

TEST_F(ArgReaders, NumberOrPointer) {
  int target = 0;
  EXPECT_EQ(ArgNumberOrPtr(&Ptr((uintptr_t)&target), 0), (int64_t)(intptr_t)&target);  // all 64 bits
  EXPECT_EQ(ArgNumberOrPtr(&Real(-7.9), 0), -7);
  // -1 is also what a refused kind returns, so the empty error text below is what tells this
  // result from a failure.
  EXPECT_EQ(ArgNumberOrPtr(&I64(0x1FFFFFFFFLL), 0), -1);  // the low word
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// The gate passed fewer arguments than the built-in reads: a type error, never a read past them.
TEST_F(ArgReaders, ReadingPastTheArgumentsGivenIsAnError) {
  RValue one[1];
  ValueMakeReal(&one[0], 5);
  // From here index 1 and above count as missing. TearDown restores the old count.
  FunctionArgCountCurrent = 1;
  EXPECT_EQ(ArgInt32(one, 0), 5);
  EXPECT_EQ(ErrorCapture::Only(), "");
  // The array has one element, so the reader must decide from the count before it touches args[1].
  // With no value to name, the type is given as unknown.
  EXPECT_EQ(ArgInt32(one, 1), 0);
  EXPECT_EQ(ErrorCapture::Only(),
            "test_builtin argument 2 incorrect type (unknown) expecting a Number (ZVGI32)");
  ErrorCapture::Clear();
  EXPECT_TRUE(ArgString(one, 3).IsNull());
  EXPECT_EQ(ErrorCapture::Only(),
            "test_builtin argument 4 incorrect type (unknown) expecting a String (ZVGS)");
}

// A string value lends its own text; other kinds are formatted into text of the reader's own. A
// real with a fraction gets two decimals, so 2.5 is "2.50", while a whole one has none. A null
// object reads as "null".
TEST_F(ArgReaders, StringTexts) {
  struct {
    Val v;
    const char* text;  // null for none
    bool borrowed;
  } cases[] = {
      {Str("hello"), "hello", true}, {Real(2.5), "2.50", false}, {Real(3.0), "3", false},
      {NullObject(), "null", false}, {I32(-4), "-4", false},     {I64(12), "12", false},
      {Bool(1), "1", false},
  };
  for (auto& c : cases) {
    CArgString s = ArgString(&c.v.v, 0);
    // Stops the test at a null text, before its characters are compared.
    ASSERT_FALSE(s.IsNull()) << c.text;
    EXPECT_STREQ(s.c_str(), c.text);
    // Compares addresses, not characters: equal pointers mean that the text was borrowed and not
    // copied.
    EXPECT_EQ(s.c_str() == ValueGetString(&c.v.v), c.borrowed) << c.text;
  }
  Val nullRecord;
  ValueSetString(&nullRecord, nullptr);
  // Missing text stays null and reports nothing, unlike the null object above, which gives the
  // word "null".
  EXPECT_TRUE(ArgString(&nullRecord.v, 0).IsNull());
  // Reading a number as text many times costs nothing that outlives the reader (checked by the leak
  // sanitizer in sanitized builds).
  for (int k = 0; k < 1000; k++) {
    CArgString s = ArgString(&Real(k + 0.5), 0);
    ASSERT_NE(s.c_str(), nullptr);
  }
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// Needs no fixture, since the name depends on the value alone. Mark bits are ignored, so a real
// carrying VALUE_MARK_MAP is still "number", and a kind without a name, such as 15, is "unknown".
TEST(ValueKindNames, ByKind) {
  struct {
    uint32_t kind;
    const char* name;
  } cases[] = {
      {VALUE_REAL, "number"},   {VALUE_STRING, "string"}, {VALUE_ARRAY, "array"},
      {VALUE_PTR, "ptr"},       {VALUE_VEC3, "vec3"},     {VALUE_UNDEFINED, "undefined"},
      {VALUE_OBJECT, "object"}, {VALUE_INT32, "int32"},   {VALUE_VEC4, "vec4"},
      {VALUE_MATRIX, "vec44"},  {VALUE_INT64, "int64"},   {VALUE_ACCESSOR, "accessor"},
      {VALUE_NULL, "null"},     {VALUE_BOOL, "bool"},     {VALUE_ITERATOR, "iterator"},
      {VALUE_UNSET, "unknown"}, {15, "unknown"},          {VALUE_REAL | VALUE_MARK_MAP, "number"},
  };
  for (auto& c : cases) {
    // Only the kind is filled in, so the name must be found without using the payload, which stays
    // zero.
    RValue v = {};
    v.kind = c.kind;
    EXPECT_STREQ(ValueKindName(&v), c.name) << c.kind;
  }
}

}  // namespace
