// Number text, ToNumber and its integer forms, ToString/ToBoolean/ToPrimitive, strict and abstract
// equality, relational comparison and typeof.
#include <cmath>
#include <cstring>

#include "core/ref_array.h"

#include "js_test_support.h"

namespace {

// Zero digits asks for the shortest text that reads back as the same number, a positive count for
// that many significant digits. size is just what the callee is told: buf holds 256 bytes either
// way, so small sizes test the refusal, which comes back as null.
std::string NumText(double d, int32_t digits = 0, int32_t size = 256) {
  char buf[256];
  char* end = JS_NumberToText(buf, d, digits, size);
  return end ? std::string(buf) : "<null>";
}

// Compares what == can't, such as one NaN with another. memcpy reads the bytes without breaking
// the aliasing rules.
uint64_t BitsOf(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

TEST(JsNumberText, DecimalTexts) {
  // Magnitude alone doesn't decide between plain digits and an exponent: 1e21 gets one, while the
  // larger 1.5e21, with one digit more, is written out. At the small end 1e-6 is plain and 1e-7 is
  // not. The sign of negative zero is kept here, while string conversion, tested further down,
  // drops it.
  struct Case {
    double d;
    const char* text;
  } cases[] = {{0.1 + 0.2, "0.30000000000000004"},
               {1e21, "1e+21"},
               {1.5e21, "1500000000000000000000"},
               {1e20, "100000000000000000000"},
               {100, "100"},
               {123.456, "123.456"},
               {1e-6, "0.000001"},
               {1e-7, "1e-7"},
               {0.5, "0.5"},
               {-2.5e-10, "-2.5e-10"},
               {-0.0, "-0"},
               {INFINITY, "Infinity"},
               {-INFINITY, "-Infinity"},
               {NAN, "NaN"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {123456789012345680000.0, "123456789012345680000"},
               {-1, "-1"}};
  for (const Case& c : cases) EXPECT_EQ(NumText(c.d), c.text) << c.text;
  EXPECT_EQ(NumText(1.0, 0, 9), "<null>");          // fewer than 10 bytes: never
  // These sizes fit a need of the digit count plus 10: 5 needs 15 and 17 needs 27. The need is a
  // bound and not the text's length: the 17-digit text accepted below has 19 characters.
  EXPECT_EQ(NumText(1.0, 5, 14), "<null>");         // 5 digits need 15
  EXPECT_EQ(NumText(1.0 / 3.0, 17, 26), "<null>");  // 17 digits need 27
  EXPECT_EQ(NumText(1.0 / 3.0, 17, 27), "0.33333333333333331");
  EXPECT_EQ(NumText(0.1 + 0.2, 0, 10), "<null>");  // a 17-digit shortest text is refused, not overrun
  EXPECT_EQ(NumText(2.0 / 3.0, 3), "0.667");       // a digit count rounds correctly
}

TEST(JsNumberText, RadixTexts) {
  char out[3000];
  JS_NumberToRadixText(255, 16, out, sizeof out);
  EXPECT_STREQ(out, "ff");
  JS_NumberToRadixText(0.5, 2, out, sizeof out);
  EXPECT_STREQ(out, "0.1");
  JS_NumberToRadixText(-10, 2, out, sizeof out);
  EXPECT_STREQ(out, "-1010");
  // One tenth has no finite base-3 form, its digits repeat 0022, so the writer has to stop by
  // itself. The first 20 digits are compared and the length is kept under 40.
  JS_NumberToRadixText(0.1, 3, out, sizeof out);  // ends after a bounded number of digits
  EXPECT_EQ(strncmp(out, "0.00220022002200220022", 22), 0) << out;
  EXPECT_LT(strlen(out), 40u);
  // 5e-324 is 2 to the power -1074: "0." and 1074 binary digits make 1076 characters.
  JS_NumberToRadixText(5e-324, 2, out, sizeof out);  // the longest binary expansion fits
  EXPECT_EQ(strlen(out), 1076u);
  // A large number in a large radix: 1e300 has about 193 digits in base 36.
  JS_NumberToRadixText(1e300, 36, out, sizeof out);
  EXPECT_GT(strlen(out), 100u);
}

TEST(JsNumberText, DigitAndSpaceTests) {
  // A digit must be below the radix: 'g' would be 16 and so fails in base 16, and radix 0 has no
  // digits at all.
  EXPECT_EQ(JS_DigitValue('F', 16), 15);
  EXPECT_EQ(JS_DigitValue('g', 16), -1);
  EXPECT_EQ(JS_DigitValue('7', 0), -1);
  EXPECT_EQ(JS_DigitValue('z', 36), 35);
  // The expected set is not JavaScript's own: 0xAD, 0x903 and 0xE000 count as space too, so a
  // standard white-space test can't be put in its place. 0x110000 lies just past the last Unicode
  // code point.
  struct Case {
    int32_t cp;
    bool space;
  } cases[] = {{0xA0, true},  {0x2028, true}, {0x2029, true}, {0xFEFF, true},
               {0xAD, true},  {0x85, false},  {0x903, true},  {0xE000, true},
               {0x41, false}, {9, true},      {0x3000, true}, {0x110000, false}};
  for (const Case& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.cp), c.space) << std::hex << c.cp;
  EXPECT_TRUE(JS_IsNotFinite(NAN));
  EXPECT_TRUE(JS_IsNotFinite(-INFINITY));
  EXPECT_FALSE(JS_IsNotFinite(1e308));
}

// The tests from here on make runtime values and so need the JsTest fixture; the number-text tests
// above work on plain numbers and buffers.
class JsConv : public JsTest {};

TEST_F(JsConv, StringToNumberTable) {
  const double nan = NAN;
  // Space at either end is skipped and blank text is 0, but other leftover characters make the
  // result NaN. An exponent may be written with d as well as e. Hex takes no sign and keeps 32
  // bits read as signed: 0xFFFFFFFF is -1 and 0x100000000 is 0. The multi-byte spaces stand in
  // literals of their own because a following "7" would be read as part of the hex escape.
  struct Case {
    const char* text;
    double expect;
  } cases[] = {{"", 0},
               {"   ", 0},
               {"\t12\n", 12},
               {"12abc", nan},
               {"12 3", nan},
               {"1e", nan},
               {"1e+", nan},
               {"1e5", 1e5},
               {"1E5", 1e5},
               {"1d5", 1e5},
               {"1D5", 1e5},
               {".5", 0.5},
               {"5.", 5},
               {".", nan},
               {"-", nan},
               {"Infinity", INFINITY},
               {"+Infinity", INFINITY},
               {" -Infinity ", -INFINITY},
               {"infinity", nan},
               {"Infinityx", nan},
               {"INF", nan},
               {"-inf", nan},
               {"0x10", 16},
               {"0X10", 16},
               {"0x", nan},
               {"0xg", nan},
               {"0x1g", nan},
               {"0x1 ", 1},
               {"x10", nan},
               {"1X5", nan},
               {"-0x10", nan},
               {"0xFFFFFFFF", -1},
               {"0x100000000", 0},
               {"\xE2\x80\xA8"
                "7",
                7},
               {"\xC2\xA0"
                "7",
                7},
               {"\xE3\x80\x80"
                "7",
                7},
               {"1e999", INFINITY}};
  for (const Case& c : cases) {
    RValue s = Str(c.text), out = {};
    // Starts as unset, so the kind check below shows that the conversion wrote the kind too.
    out.kind = VALUE_UNSET;
    EXPECT_EQ(JS_ToNumber(&out, &s), JS_OK);
    EXPECT_EQ(ValueKind(&out), VALUE_REAL);
    if (std::isnan(c.expect))
      EXPECT_TRUE(std::isnan(out.real)) << c.text;
    else
      EXPECT_EQ(out.real, c.expect) << c.text;
    ValueRelease(&s);
  }
  RValue u = Undef(), out = {};
  JS_ToNumber(&out, &u);
  // Undefined must give one exact NaN, with all bits but the sign set; comparing values could not
  // tell it from another.
  EXPECT_EQ(BitsOf(out.real), 0x7FFFFFFFFFFFFFFFull);
  RValue big;
  // 2^53 + 1 has no double of its own and rounds to the even neighbour, 9007199254740992.
  ValueMakeInt64(&big, (1ll << 53) + 1);
  JS_ToNumber(&out, &big);
  EXPECT_EQ(out.real, 9007199254740992.0);
  RValue arr = {};
  arr.kind = VALUE_ARRAY;
  // A marker value: for an array the call answers JS_OK and leaves out alone, so the return code
  // doesn't prove that a number was written.
  out.real = 77;
  EXPECT_EQ(JS_ToNumber(&out, &arr), JS_OK);
  EXPECT_EQ(out.real, 77);  // nothing written
}

TEST_F(JsConv, IntegerForms) {
  // The fraction is dropped first, then the value is taken modulo 2^32: 4294967301 gives 5, and
  // -1.5 becomes -1 or, unsigned, 4294967295. From 2^31 up the signed form subtracts 2^32:
  // 3000000000 - 4294967296 = -1294967296. 1e18 is still reduced, while 1e19, past the signed
  // 64-bit range, is expected to give 0, as NaN and infinity do.
  struct Case {
    double in, i32, u32;
  } cases[] = {{2147483648.0, -2147483648.0, 2147483648.0},
               {4294967295.0, -1, 4294967295.0},
               {3000000000.0, -1294967296.0, 3000000000.0},
               {4294967301.0, 5, 5},
               {-1.5, -1, 4294967295.0},
               {1e18, -1486618624.0, 2808348672.0},
               {1e19, 0, 0},
               {NAN, 0, 0},
               {-INFINITY, 0, 0},
               {-1, -1, 4294967295.0}};
  for (const Case& c : cases) {
    RValue v = Num(c.in), a = {}, b = {};
    EXPECT_EQ(JS_ToInt32(&a, &v), JS_OK);
    EXPECT_EQ(JS_ToUint32(&b, &v), JS_OK);
    // Both forms store a real, so unsigned results above the int32 range fit.
    EXPECT_EQ(a.real, c.i32) << c.in;
    EXPECT_EQ(b.real, c.u32) << c.in;
  }
  // The same reduction modulo 65536: 65537 gives 1 and -1 gives 65535.
  RValue v = Num(65537), out = {};
  JS_ToUint16(&out, &v);
  EXPECT_EQ(out.real, 1);
  v = Num(-1);
  JS_ToUint16(&out, &v);
  EXPECT_EQ(out.real, 65535);
  v = Num(-0.0);
  // -0.0 == 0 holds, so the sign has to be read from its bit.
  EXPECT_TRUE(std::signbit(JS_ToInteger(&v)));
  v = Num(-2.7);
  EXPECT_EQ(JS_ToInteger(&v), -2);
  v = Num(NAN);
  EXPECT_EQ(JS_ToInteger(&v), 0);
}

TEST_F(JsConv, ToStringAndToBoolean) {
  EXPECT_EQ(Text(Num(-0.0)), "0");
  EXPECT_EQ(Text(Num(1e21)), "1e+21");
  EXPECT_EQ(Text(Num(NAN)), "NaN");
  RValue b = Bool(true);
  // NaN fails every "greater than" test, yet the text must be "true": here anything but zero
  // counts as true.
  b.real = NAN;
  EXPECT_EQ(Text(b), "true");
  RValue arr = {};
  arr.kind = VALUE_ARRAY;
  EXPECT_EQ(Text(arr), "[[unknown]]");
  EXPECT_EQ(Text(Null()), "null");
  EXPECT_EQ(Text(Undef()), "undefined");
  RValue i;
  ValueMakeInt32(&i, 0);
  EXPECT_FALSE(JS_ToBoolean(&i));
  // "0" is true because it isn't empty, whatever number it would convert to.
  RValue zero = Str("0"), empty = Str(""), null = Null(), obj = Obj(JS_NewPlainObjectRaw());
  EXPECT_TRUE(JS_ToBoolean(&zero));
  EXPECT_FALSE(JS_ToBoolean(&empty));
  EXPECT_FALSE(JS_ToBoolean(&null));
  EXPECT_TRUE(JS_ToBoolean(&obj));
}

// Natives that stand in for script methods.
void Return42(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  // The result slot may hold an earlier value, so the natives that return something release it
  // before they write.
  ValueRelease(r);
  ValueMakeReal(r, 42);
}
void ReturnSelf(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  // An object is no primitive, so a conversion that calls this has to go on to the other method.
  ValueMakeObject(r, JS_Self(self));
}
void ReturnText(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  JS_MakeString(r, "text");
}
void ThrowX(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("x"); }

TEST_F(JsConv, ToPrimitiveOrder) {
  // toString returns an object, valueOf 42: the string "42".
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  JS_AddMethod(o, "toString", ReturnSelf, 0);
  JS_AddMethod(o, "valueOf", Return42, 0);
  EXPECT_EQ(Text(Obj(o)), "42");
  // A Date-class object: no hint tries toString first, the number hint valueOf first.
  ZVObjectBase* d = JS_NewPlainObjectRaw();
  // The class name alone makes this plain object count as a Date in the choice of order.
  d->className = "Date";
  JS_AddMethod(d, "toString", ReturnText, 0);
  JS_AddMethod(d, "valueOf", Return42, 0);
  RValue out = Undef(), dv = Obj(d);
  // -1 stands for no hint and 0 for the number hint.
  EXPECT_EQ(F_JS_ToPrimitive(&out, &dv, -1), JS_OK);
  EXPECT_EQ(Text(out), "text");
  ValueRelease(&out);
  EXPECT_EQ(F_JS_ToPrimitive(&out, &dv, 0), JS_OK);
  EXPECT_EQ(Text(out), "42");
  ValueRelease(&out);
  // Neither callable: 1, nothing reported.
  ZVObjectBase* bare;
  RValue bv;
  JS_NewObject(&bv);
  bare = static_cast<ZVObjectBase*>(bv.obj);
  (void)bare;
  EXPECT_EQ(F_JS_ToPrimitive(&out, &bv, 0), JS_FAILED);
  EXPECT_TRUE(errors.empty());
  // A method that throws: 2 at once.
  ZVObjectBase* t = JS_NewPlainObjectRaw();
  JS_AddMethod(t, "valueOf", ThrowX, 0);
  JS_AddMethod(t, "toString", Return42, 0);
  RValue tv = Obj(t), n = {};
  n.kind = VALUE_UNSET;
  // The number conversion tries valueOf first. Its exception must end the conversion; going on to
  // toString would give 42 and hide it.
  EXPECT_EQ(JS_ToNumber(&n, &tv), JS_EXCEPTION);
  EXPECT_EQ(TakeException(), "TypeError: x");
}

TEST_F(JsConv, ToObjectKinds) {
  RValue out = Undef();
  RValue undef = Undef();
  // Undefined fails quietly with a code. The form that takes an argument list, used below, reports
  // an error as well.
  EXPECT_EQ(F_JS_ToObject(&out, &undef), JS_FAILED);
  EXPECT_TRUE(errors.empty());
  RValue i;
  ValueMakeInt32(&i, 7);
  EXPECT_EQ(F_JS_ToObject(&out, &i), JS_OK);
  EXPECT_STREQ(static_cast<ZVObjectBase*>(out.obj)->className, "Number");
  EXPECT_EQ(Text(out), "7");
  RValue l;
  // An int32 gets a Number wrapper, but a 64-bit integer has none and ends in the unhandled-type
  // error.
  ValueMakeInt64(&l, 5);
  EXPECT_EQ(JS_ToObjectFromArgs(&out, nullptr, nullptr, 1, &l), JS_FAILED);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Calling ToObject on an unhandled type 10");
}

TEST_F(JsConv, StrictEquality) {
  RValue i7, l7;
  ValueMakeInt32(&i7, 7);
  ValueMakeInt64(&l7, 7);
  // Made by two calls, so equality has to come from the characters and not from one shared string.
  RValue a = Str("a"), a2 = Str("a");
  // The number kinds compare by value, and a boolean counts as a number: 1 equals true here,
  // though JavaScript's === says it doesn't.
  struct Case {
    RValue x, y;
    bool eq;
  } cases[] = {
      {a, a2, true},  {Num(NAN), Num(NAN), false}, {Num(0.0), Num(-0.0), true}, {Num(1), Bool(true), true},
      {i7, l7, true}, {Null(), Undef(), false},    {Undef(), Undef(), true},    {Str("1"), Num(1), false}};
  for (const Case& c : cases)
    EXPECT_EQ(JS_StrictEquals(&c.x, &c.y), c.eq) << Text(c.x) << " === " << Text(c.y);
}

TEST_F(JsConv, AbstractEqualityAndRelational) {
  // Its valueOf gives 42, so it equals both the number 42 and, after a second conversion, the text
  // "42".
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  JS_AddMethod(o, "valueOf", Return42, 0);
  // An unset value is no JavaScript value: it equals nothing, another unset one included. (The
  // comparison opcode raises a ReferenceError for an unset operand before it asks; see
  // JsProgram.EqualityWithAnUnsetOperandRaisesAReferenceError.)
  RValue unset;
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  struct Case {
    RValue x, y;
    bool eq;
  } cases[] = {{Null(), Undef(), true},     {Str("1"), Num(1), true},
               {Str(""), Num(0), true},     {Obj(o), Num(42), true},
               {Obj(o), Str("42"), true},   {Null(), Num(0), false},
               {Num(NAN), Num(NAN), false}, {Bool(true), Str("1"), true},
               {Obj(o), Obj(o), true},      {Obj(o), Obj(JS_NewPlainObjectRaw()), false},
               {unset, Null(), false},      {Null(), unset, false},
               {unset, unset, false},       {unset, Undef(), false}};
  for (const Case& c : cases) {
    // -1 is neither answer, so a comparison that wrote nothing would fail the check.
    RValue out = Num(-1);
    EXPECT_EQ(JS_AbstractEquals(&out, &c.x, &c.y), JS_OK);
    EXPECT_EQ(out.real, c.eq ? 1.0 : 0.0) << Text(c.x) << " == " << Text(c.y);
  }
  struct Rel {
    RValue x, y;
    // NaN gives a third answer, undefined. Two strings compare as text, where a prefix is the
    // smaller one; text against a number compares as numbers, so "10" < 9 is false. In the last
    // row U+00E9 against U+00E8 decides before length does.
    const char* lt;
  } rels[] = {{Str("ab"), Str("abc"), "1"},
              {Str("abc"), Str("ab"), "0"},
              {Str("b"), Str("a"), "0"},
              {Num(1), Num(2), "1"},
              {Num(NAN), Num(1), "undefined"},
              {Str("10"), Num(9), "0"},
              // By code points, not UTF-16 units: U+1F600 is above U+FF21 (its surrogate unit is not).
              {Str("\xF0\x9F\x98\x80"), Str("\xEF\xBC\xA1"), "0"},
              {Str("\xEF\xBC\xA1"), Str("\xF0\x9F\x98\x80"), "1"},
              {Str("a\xC3\xA9"), Str("a\xC3\xA8z"), "0"}};
  for (const Rel& c : rels) {
    RValue out = Undef();
    EXPECT_EQ(JS_RelationalCompare(&out, &c.x, &c.y, true), JS_OK);
    std::string t = ValueKind(&out) == VALUE_UNDEFINED ? "undefined" : Text(out);
    EXPECT_EQ(t, c.lt) << Text(c.x) << " < " << Text(c.y);
  }
  // Checked here so that the one error expected below is known to come from that comparison.
  EXPECT_TRUE(errors.empty());
  // Different bytes that decode to the same code points (a lead byte's length taken from it alone):
  // only text that is not UTF-8 gets there, and it is an error.
  RValue out = Undef();
  // A trailing byte gives its low six bits, and 0x80 and 0xC0 both give 0, so each text decodes to
  // U+00C0 though the bytes differ.
  RValue x = Str("\xC3\x80"), y = Str("\xC3\xC0");
  EXPECT_EQ(JS_RelationalCompare(&out, &x, &y, true), JS_OK);
  EXPECT_EQ(Text(out), "1");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "I don't think we should get here...");
}

TEST_F(JsConv, TypeOfTable) {
  RValue l;
  ValueMakeInt64(&l, 1);
  RValue arr = {};
  arr.kind = VALUE_ARRAY;
  // An unset value reads as "undefined" and null as "object". The raw array kind is no JavaScript
  // value and gets the placeholder text.
  RValue unset = {};
  unset.kind = VALUE_UNSET;
  RValue fn = Obj(JS_NewNativeFunction(Return42, 0, false));
  struct Case {
    RValue v;
    const char* t;
  } cases[] = {{Num(1), "number"},
               {l, "number"},
               {Str("x"), "string"},
               {Undef(), "undefined"},
               {unset, "undefined"},
               {fn, "function"},
               {Obj(JS_NewPlainObjectRaw()), "object"},
               {Null(), "object"},
               {Bool(false), "boolean"},
               {arr, "[[unknown]]"}};
  for (const Case& c : cases) EXPECT_STREQ(JS_TypeOf(&c.v), c.t);
}

}  // namespace
