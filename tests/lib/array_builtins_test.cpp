// The array built-ins through the function table: sizes, reads and their error, writes seen by every
// holder of the record, comparison within the epsilon, creation and the overlapping copy.
#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "tests/lib/lib_call.h"

namespace {

// Passes only a size, so the elements hold the real 0 that array_create fills in when no value is
// given.
Val Created(double size) {
  Val n = Real(size);
  return Call("array_create", {&n});
}

// packed is row * 32000 + column, so a plain column number reads row 0. A missing element gives
// -999, which no test stores, so a lost element fails the comparison instead of dereferencing
// null. The kind is not checked: use it on arrays of reals only.
double Element(Val& array, int32_t packed) {
  const RValue* e = ValueArrayElement(&array.v, packed);
  return e ? e->real : -999;
}

TEST(ArrayBuiltins, SizesAndReads) {
  LibErrors errors;
  Val a = Created(3);
  Val number = Real(5), one = Real(1), two = Real(2), three = Real(3);
  EXPECT_EQ(Num(Call("array_length_1d", {&number})), 0);
  EXPECT_EQ(Num(Call("array_length_1d", {&a})), 3);
  EXPECT_EQ(Num(Call("array_height_2d", {&a})), 1);
  // The array has row 0 only; asking for the length of row 1 gives 0 and no error, as the Fatal
  // check below confirms.
  EXPECT_EQ(Num(Call("array_length_2d", {&a, &one})), 0);
  Val got = Call("array_get", {&a, &two});
  EXPECT_EQ(got.v.kind, VALUE_REAL);
  EXPECT_EQ(Num(got), 0);
  EXPECT_EQ(errors.Fatal(), "");
  // Index 3 is one past the last element. The message gives row and column first, then the height
  // and the row's length: [0,3] against [1,3].
  Call("array_get", {&a, &three});
  EXPECT_EQ(errors.Fatal(), "array_get :: Index [0,3] out of range [1,3]");
  EXPECT_EQ(Call("array_get", {&number, &one}).v.kind, VALUE_UNDEFINED);
  Val empty = Created(0);
  EXPECT_EQ(Num(Call("array_length_1d", {&empty})), 0);
  Val beyond = Real(40);
  EXPECT_EQ(Num(Call("array_get_2D", {&a, &one, &beyond})), 0) << "no report";
  // The one message is the out-of-range read above; reading a number as an array and the 2D read
  // of a missing row added none.
  EXPECT_EQ(ErrorCapture::Messages().size(), 1u);
}

TEST(ArrayBuiltins, WritesReachEveryHolder) {
  Val a = Created(1);
  Val shared;
  // Both values now hold the same array record, so a write through either must show through the
  // other.
  ValueCopy(&shared.v, &a.v);
  // 32001 unpacks to row 1, column 1 (32000 + 1). Writing there grows the one-row array to two
  // rows and gives row 1 a length of 2.
  Val at = Real(32001), value = Real(7), zero = Real(0), one = Real(1);
  Call("array_set", {&shared, &at, &value});
  EXPECT_EQ(Num(Call("array_height_2d", {&a})), 2);
  EXPECT_EQ(Num(Call("array_length_2d", {&a, &one})), 2);
  EXPECT_EQ(Element(a, 32001), 7);

  Val eight = Real(8), nine = Real(9);
  EXPECT_EQ(Num(Call("array_set_post", {&a, &zero, &eight})), 0) << "the old element";
  EXPECT_EQ(Num(Call("array_set_pre", {&a, &zero, &nine})), 9) << "the new element";
  EXPECT_EQ(Element(shared, 0), 9);
  Val row = Real(2), col = Real(1), ten = Real(10);
  Call("array_set_2D", {&a, &row, &col, &ten});
  EXPECT_EQ(Element(a, 2 * 32000 + 1), 10);
  EXPECT_EQ(Num(Call("array_set_2D_post", {&a, &row, &col, &eight})), 10);
  EXPECT_EQ(Num(Call("array_get_2D", {&a, &row, &col})), 8);
}

// An index the int32 reader cannot hold reads as no index at all: the read gives the array itself,
// quietly, and array_set_post stores nothing.
TEST(ArrayBuiltins, NoIndexReadsTheArrayItself) {
  // The first value would fit an int32 but is still read as no index; the other two lie above
  // 2147483647.
  for (double index : {-2147483648.0, 1e12, 3e9}) {
    LibErrors errors;
    Val a = Created(3), at = Real(index), nine = Real(9);
    Val got = Call("array_get", {&a, &at});
    EXPECT_EQ(errors.Fatal(), "") << index;
    EXPECT_EQ(got.v.kind, VALUE_ARRAY) << index;
    // Comparing the record pointers shows that the array itself came back, not an equal copy.
    EXPECT_EQ(got.v.arr, a.v.arr) << index;
    Val old = Call("array_set_post", {&a, &at, &nine});
    EXPECT_EQ(errors.Fatal(), "") << index;
    EXPECT_EQ(old.v.arr, a.v.arr) << index;
    // The shape is unchanged, so the 9 did not grow the array under some wrapped index.
    EXPECT_EQ(Num(Call("array_height_2d", {&a})), 1) << index;
    EXPECT_EQ(Num(Call("array_length_1d", {&a})), 3) << index;
  }
}

TEST(ArrayBuiltins, CheckedCallsEndTheGame) {
  LibErrors errors;
  Val number = Real(1), zero = Real(0), a = Created(2);
  struct {
    const char* name;
    std::vector<const RValue*> args;
    const char* message;
  } cases[] = {
      {"array_set", {&number, &zero, &zero}, "array_set :: argument 0 is not an array"},
      {"array_set", {&a, &zero, &zero, &zero}, "array_set :: takes 3 arguments"},
      {"array_set_2D", {&number, &zero, &zero, &zero}, "array_set_2d :: argument 0 is not an array"},
      {"array_set_2D_post", {&a, &zero, &zero}, "array_set_2d :: takes 4 arguments"},
      {"array_equals", {&a, &number}, "array_equals :: argument 1 is not an array"},
      {"array_equals", {&number, &a}, "array_equals :: argument 0 is not an array"},
      {"array_equals", {&a, &a, &a}, "array_equals :: takes 2 arguments"},
      {"array_copy", {&a, &zero, &number, &zero, &zero}, "array_copy :: argument 2 is not an array"},
      {"array_copy", {&number, &zero, &a, &zero, &zero}, "array_copy :: argument 0 is not an array"},
      {"array_copy", {&a, &zero, &a, &zero}, "array_copy :: takes 5 arguments"},
      {"array_set_post", {&number, &zero, &zero}, "trying to index a variable which is not an array"},
  };
  for (auto& c : cases) {
    errors.Clear();
    // The built-ins must be in the function table before Function_Find can give an index. The call
    // then goes by that index with the list's own length as the argument count, so the short and
    // long lists reach the built-in's count check.
    LibRegisterOnce();
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index));
    std::vector<RValue*> p;
    for (const RValue* v : c.args) p.push_back(const_cast<RValue*>(v));
    Val result;
    CallBuiltinByIndex(nullptr, nullptr, &result.v, (int32_t)p.size(), index, p.data());
    EXPECT_EQ(errors.Fatal(), c.message) << c.name;
  }
  EXPECT_EQ(Num(number), 1) << "nothing stored through a number";
}

TEST(ArrayBuiltins, EqualsWithinTheEpsilon) {
  Val a, b, c;
  FillRow(&a.v, {1, 2, 3});
  // 2 + 1e-12 is a different double from 2, so an exact comparison would fail here.
  FillRow(&b.v, {1, 2 + 1e-12, 3});
  // The two elements match the start of a; only the length makes the arrays unequal.
  FillRow(&c.v, {1, 2});
  EXPECT_EQ(Call("array_equals", {&a, &b}).v.kind, VALUE_BOOL);
  EXPECT_EQ(Num(Call("array_equals", {&a, &b})), 1);
  EXPECT_EQ(Num(Call("array_equals", {&a, &c})), 0);
  Val e1 = Created(0), e2 = Created(0);
  EXPECT_EQ(Num(Call("array_equals", {&e1, &e2})), 1);
}

TEST(ArrayBuiltins, CreateFillsWithCopies) {
  Val size = Real(3), text = Str("x");
  Val filled = Call("array_create", {&size, &text});
  for (int32_t i = 0; i < 3; i++) EXPECT_STREQ(ValueGetString(ValueArrayElement(&filled.v, i)), "x");
  Val zeros = Created(3);
  // A missing element would read -999, so 0 also proves that each element exists.
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(Element(zeros, i), 0);
}

// A size past what one call may fill ends the game with the size named, before any element is made:
// filled with a value, 2,000,000,000 copies would take every byte of memory.
TEST(ArrayBuiltins, CreateRefusesASizeItCannotFill) {
  const double most = 67108864;
  // The limit is 2^26 elements. One above it is refused, while 40000 passes although it is longer
  // than the 32000 columns a packed index gives a row.
  struct {
    double size;
    bool withValue;
    const char* fatal;  // empty: none
  } cases[] = {
      {2000000000, true, "array_create :: size 2000000000 is too large (at most 67108864)"},
      {2000000000, false, "array_create :: size 2000000000 is too large (at most 67108864)"},
      {most + 1, true, "array_create :: size 67108865 is too large (at most 67108864)"},
      {40000, true, ""},
  };
  for (const auto& c : cases) {
    LibErrors errors;
    Val size = Real(c.size), value = Real(7);
    Val made = c.withValue ? Call("array_create", {&size, &value}) : Call("array_create", {&size});
    EXPECT_EQ(errors.Fatal(), c.fatal) << c.size;
    // A refused call still returns an array, one with no rows, so code that runs on after the
    // error has a valid value to use.
    ASSERT_EQ(made.v.kind, VALUE_ARRAY) << c.size;
    if (*c.fatal) {
      EXPECT_EQ(Num(Call("array_height_2d", {&made})), 0) << c.size;
    }
  }
}

// A copy within one array runs from the last element down: up by one shifts correctly, down by one
// reads elements the copy has already written.
TEST(ArrayBuiltins, CopyOverlapRunsFromTheEnd) {
  // Four elements are copied within {1, 2, 3, 4, 5}. From 0 to 1, element 4 takes 4, then 3 takes
  // 3, 2 takes 2 and 1 takes 1. From 1 to 0, element 3 takes 5 first, and each lower element then
  // takes the 5 just written above it.
  struct {
    double from, to;
    std::vector<double> expected;
  } cases[] = {
      {0, 1, {1, 1, 2, 3, 4}},
      {1, 0, {5, 5, 5, 5, 5}},
  };
  for (auto& c : cases) {
    Val a;
    FillRow(&a.v, {1, 2, 3, 4, 5});
    Val to = Real(c.to), from = Real(c.from), four = Real(4);
    // The arguments are destination, destination index, source, source index and count.
    Call("array_copy", {&a, &to, &a, &from, &four});
    for (size_t i = 0; i < c.expected.size(); i++)
      EXPECT_EQ(Element(a, (int32_t)i), c.expected[i]) << c.from << "->" << c.to << " at " << i;
  }
  // Two elements copied to index 3 of a one-element array grow it to 3 + 2 = 5, and the source's
  // second element, 8, lands at index 4.
  Val dest = Created(1), src;
  FillRow(&src.v, {7, 8});
  Val zero = Real(0), three = Real(3), two = Real(2);
  Call("array_copy", {&dest, &three, &src, &zero, &two});
  EXPECT_EQ(Num(Call("array_length_1d", {&dest})), 5);
  EXPECT_EQ(Element(dest, 4), 8);
}

}  // namespace
