// Type tests compare the whole kind word; typeof names the kind; the conversions and their errors.
#include <gtest/gtest.h>

#include "tests/lib/lib_call.h"

namespace {

// The mark is an extra bit in the kind word. is_real compares the whole word and so says 0 for a
// marked 3, while typeof looks past the mark and still says "number".
TEST(TypeBuiltins, TestsCompareTheWholeKindWord) {
  Val arr;
  FillRow(&arr.v, {1});
  Val marked = Real(3);
  marked.v.kind |= VALUE_MARK_LIST;
  Val undef;
  struct {
    const char* test;
    const RValue* value;
    double expected;
  } cases[] = {
      {"is_real", nullptr, 1},     {"is_bool", nullptr, 0}, {"is_array", &arr, 1},
      {"is_undefined", &undef, 1}, {"is_real", &marked, 0}, {"is_string", &arr, 0},
  };
  Val number = Real(1);
  // A null value in the table stands for the plain number 1, which is declared only after the
  // table.
  for (auto& c : cases) EXPECT_EQ(Num(Call(c.test, {c.value ? c.value : &number})), c.expected) << c.test;
  // The conversions give values of their own kind: a converted bool is no longer a real.
  Val b = Call("bool", {&number});
  EXPECT_EQ(Num(Call("is_bool", {&b})), 1);
  EXPECT_EQ(Num(Call("is_real", {&b})), 0);
  Val i64 = Call("int64", {&number});
  EXPECT_EQ(Num(Call("is_int64", {&i64})), 1);

  struct {
    const RValue* value;
    const char* name;
  } names[] = {{&number, "number"},   {&i64, "int64"},     {&arr, "array"},
               {&undef, "undefined"}, {&marked, "number"}, {&b, "bool"}};
  for (auto& n : names) EXPECT_EQ(S(Call("typeof", {n.value})), n.name);
  // Unset is a kind apart from undefined, and typeof has no name for it.
  Val unset = Kind(VALUE_UNSET);
  EXPECT_EQ(S(Call("typeof", {&unset})), "unknown");
}

TEST(TypeBuiltins, Conversions) {
  Val s1 = Str("12abc"), s2 = Str("abc"), five = Real(5), half = Real(0.5), over = Real(0.51), one = Str("1");
  Val neg = Real(-2.7), hex = Str("ff");
  // Reading stops at the first character that is not part of a number, so "12abc" gives 12 and
  // "abc" gives 0.
  EXPECT_EQ(Num(Call("real", {&s1})), 12);
  EXPECT_EQ(Num(Call("real", {&s2})), 0);
  EXPECT_EQ(Num(Call("real", {&five})), 5);
  // True starts above one half: 0.5 is still false, 0.51 is true.
  EXPECT_EQ(Num(Call("bool", {&half})), 0);
  EXPECT_EQ(Num(Call("bool", {&over})), 1);
  EXPECT_EQ(Num(Call("bool", {&one})), 1);
  Val i = Call("int64", {&neg});
  EXPECT_EQ(i.v.kind, VALUE_INT64);
  // The fraction is cut toward zero; rounding down would give -3.
  EXPECT_EQ(i.v.v64, -2);
  Val p = Call("ptr", {&hex});
  EXPECT_EQ(p.v.kind, VALUE_PTR);
  // A text is read as hexadecimal, without a prefix: "ff" is 255.
  EXPECT_EQ((uintptr_t)p.v.ptr, 0xFFu);
}

TEST(TypeBuiltins, UnsetOrUnconvertibleValuesEndTheGame) {
  LibErrors errors;
  // Only the kinds matter here; as the messages show, a pointer is kind 3 and a vec3 kind 4.
  Val unset = Kind(VALUE_UNSET), vec = Kind(VALUE_VEC3), ptr = Kind(VALUE_PTR);
  struct {
    const char* name;
    const RValue* value;
    const char* message;
  } cases[] = {{"real", &unset, "REAL argument is unset"},
               {"bool", &unset, "bool argument is unset"},
               {"int64", &unset, "I64 argument is unset"},
               {"ptr", &unset, "PTR argument is unset"},
               // The kind number follows the message; a pointer is no number to `real`.
               {"real", &ptr, "REAL argument incorrect type 3"},
               {"bool", &vec, "bool argument incorrect type 4"},
               {"int64", &vec, "I64 argument incorrect type 4"},
               {"ptr", &vec, "PTR argument incorrect type 4"}};
  for (auto& c : cases) {
    // One collector serves all the cases, so it is emptied first and each message is checked
    // alone.
    errors.Clear();
    Call(c.name, {c.value});
    EXPECT_EQ(errors.Fatal(), c.message) << c.name;
  }
}

}  // namespace
