// The game kit's value rules: what counts as true, how numbers and texts compare, and that values
// own what they hold.
#include "game/kit/kit.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "lib/library.h"

using kq::Value;

namespace {

Value Int32(int32_t n) {
  RValue r;
  ValueMakeInt32(&r, n);
  return Value::Adopt(&r);
}

Value Int64(int64_t n) {
  RValue r;
  ValueMakeInt64(&r, n);
  return Value::Adopt(&r);
}

Value Bool(bool b) {
  RValue r;
  ValueMakeBool(&r, b);
  return Value::Adopt(&r);
}

}  // namespace

TEST(Kit, TruthIsANumberAboveOneHalf) {
  struct Case {
    const char* what;
    Value v;
    bool truth;
  };
  const Case cases[] = {
      {"0", Value(0), false},
      {"0.5", Value(0.5), false},
      {"0.5000001", Value(0.5000001), true},
      {"1", Value(1), true},
      {"-1", Value(-1), false},
      {"int32 1", Int32(1), true},
      {"int32 0", Int32(0), false},
      {"int64 2", Int64(2), true},
      {"bool true", Bool(true), true},
      {"bool false", Bool(false), false},
      {"undefined", Value(), false},
      {"text \"true\"", Value("true"), false},
      {"text \"false\"", Value("false"), false},
      {"text \"1\"", Value("1"), true},
      {"text \"0.6\"", Value("0.6"), true},
      {"empty text", Value(""), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.True(), c.truth) << c.what;
}

TEST(Kit, NumbersCompareWithinTheEpsilonAndTextsByTheirBytes) {
  ASSERT_DOUBLE_EQ(g_MathEpsilon, 1e-10);
  struct Case {
    const char* what;
    Value a;
    Value b;
    bool equal;
  };
  const Case cases[] = {
      {"equal reals", Value(52), Value(52), true},
      {"within the epsilon", Value(0.1 + 0.2), Value(0.3), true},
      {"just past the epsilon", Value(1.0), Value(1.0 + 2e-10), false},
      {"int32 and real", Int32(13), Value(13.0), true},
      {"bool and real", Bool(true), Value(1), true},
      {"same bytes", Value("cima"), Value("cima"), true},
      {"case counts", Value("Cima"), Value("cima"), false},
      {"a trailing space counts", Value("cima "), Value("cima"), false},
      {"text never equals a number", Value("1"), Value(1), false},
      {"number never equals a text", Value(0), Value(""), false},
      {"undefined and undefined", Value(), Value(), true},
      {"undefined is not 0", Value(), Value(0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kq::Eq(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(kq::Eq(c.b, c.a), c.equal) << c.what << " (swapped)";
  }
  EXPECT_TRUE(kq::Eq(Value(4.00000000001), 4));
  EXPECT_FALSE(kq::Eq(Value("4"), 4));
  EXPECT_TRUE(Value("parada").Is("parada"));
  EXPECT_FALSE(Value(0).Is(""));

  EXPECT_FALSE(kq::Less(Value(1.0), 1.0 + 5e-11));
  EXPECT_TRUE(kq::Less(Value(1.0), 1.0 + 5e-10));
  EXPECT_FALSE(kq::Greater(Value(1.0 + 5e-11), 1.0));
  EXPECT_TRUE(kq::Greater(Value(1.0 + 5e-10), 1.0));
  EXPECT_TRUE(kq::LessEq(Value(1.0 + 5e-11), 1.0));
  EXPECT_TRUE(kq::GreaterEq(Value(1.0 - 5e-11), 1.0));
}

TEST(Kit, ValuesOwnTheirTextsAndCopiesShareThem) {
  Value a("inicio");
  Value b = a;
  Value c;
  c = b;
  EXPECT_EQ(a.Raw()->str, b.Raw()->str);
  EXPECT_EQ(a.Raw()->str, c.Raw()->str);
  Value moved = std::move(a);
  EXPECT_TRUE(a.IsUndefined());
  EXPECT_TRUE(moved.Is("inicio"));
  c = Value(3);
  EXPECT_TRUE(b.Is("inicio"));
  EXPECT_EQ(kq::Cat("Desfazendo movimento: ", Value("3"), "Direção: ", std::string("cima")).Str(),
            "Desfazendo movimento: 3Direção: cima");
  EXPECT_EQ(kq::Idx(2, 5), 64005);
  EXPECT_EQ(Value(-3.7).Int(), -3);
  EXPECT_EQ(Value(1e12).Int(), INT32_MAX);
}

// An array's record names the one value allowed to write it while it is shared. However a value gets
// the array (copied into one that takes the writer role, moved, adopted), the record names a value
// that still holds it, or none: a record naming a value gone would let whatever later sits at that
// address write the shared array in place.
TEST(Kit, AnArraysWriterIsAlwaysAValueThatHoldsIt) {
  // An array whose writer is gone, held by `raw` alone: the next copy takes the writer role.
  auto ownerless = [](RValue* raw) {
    RValue first;
    ValueSetUndefined(&first);
    ValueMakeReal(ArrayMakeWritable(&first, 0), 7);
    ValueCopy(raw, &first);
    ValueFree(&first);
    ASSERT_EQ(raw->arr->owner, nullptr);
  };
  auto writerHolds = [](const Value& v) {
    const RValue* owner = v.Raw()->arr->owner;
    return owner == nullptr || owner == v.Raw();
  };
  {
    RValue raw;
    ownerless(&raw);
    Value held = Value::Adopt(&raw);
    Value copy;
    copy = held;  // the copy takes the writer role
    EXPECT_TRUE(writerHolds(copy)) << "copy-assigned";
    Value moved(std::move(copy));
    EXPECT_TRUE(writerHolds(moved)) << "moved";
    Value assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(writerHolds(assigned)) << "move-assigned";
  }
  {
    RValue raw;
    ownerless(&raw);
    RValue writer;
    ValueCopy(&writer, &raw);  // takes the writer role
    ValueFree(&raw);
    Value adopted = Value::Adopt(&writer);
    EXPECT_TRUE(writerHolds(adopted)) << "adopted";
  }
}
