#include "core/ref_array.h"

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/address_limit.h"

#include "error_capture.h"
#include "value_test_util.h"

namespace {

int32_t Packed(int32_t i, int32_t j) { return i * ARRAY_INDEX_STRIDE + j; }

TEST(ArrayIndex, PackedSplitTruncatesTowardZero) {
  struct {
    int32_t packed, i, j;
  } cases[] = {
      {0, 0, 0}, {5, 0, 5}, {32000, 1, 0}, {64003, 2, 3}, {-1, 0, -1}, {-32000, -1, 0}, {-32001, -1, -1},
  };
  for (auto& c : cases) {
    int32_t i, j;
    ArrayIndexSplit(c.packed, &i, &j);
    EXPECT_EQ(i, c.i) << c.packed;
    EXPECT_EQ(j, c.j) << c.packed;
  }
}

TEST(ArrayStore, GrowsRowsAndElements) {
  Val a = Kind(VALUE_ARRAY);
  Val seven = Real(7);
  ValueAssign(&a, &seven, 5);
  ASSERT_EQ(a.v.arr->rowCount, 1);
  EXPECT_EQ(a.v.arr->rows[0].length, 6);
  EXPECT_EQ(Text(&a), "{ { 0,0,0,0,0,7 },  }");

  ValueAssign(&a, &seven, Packed(2, 0));
  ASSERT_EQ(a.v.arr->rowCount, 3);
  EXPECT_EQ(a.v.arr->rows[1].length, 0);
  EXPECT_EQ(a.v.arr->rows[1].items, nullptr);
  EXPECT_EQ(Text(&a), "{ { 0,0,0,0,0,7 }, {  }, { 7 },  }");
}

TEST(ArrayStore, NegativeIndicesStoreNothingAndRecordTheError) {
  ErrorCapture errors;
  struct {
    int32_t packed;
    ArrayErrorRecord record;  // failed, first, second, rowCount, rowLength
  } cases[] = {
      {-32000, {1, -1, 0, 1, -1}},
      {-32001, {1, -1, -1, 1, -1}},
      {-1, {1, 0, -1, 1, 2}},
      {-96001, {1, -3, -1, 1, -1}},
  };
  for (auto& c : cases) {
    Val a;
    FillRow(&a, {1, 2});
    g_ArrayError = {};
    Val nine = Real(9);
    ValueAssign(&a, &nine, c.packed);
    EXPECT_EQ(g_ArrayError.failed, c.record.failed) << c.packed;
    EXPECT_EQ(g_ArrayError.first, c.record.first) << c.packed;
    EXPECT_EQ(g_ArrayError.second, c.record.second) << c.packed;
    EXPECT_EQ(g_ArrayError.rowCount, c.record.rowCount) << c.packed;
    EXPECT_EQ(g_ArrayError.rowLength, c.record.rowLength) << c.packed;
    EXPECT_EQ(Text(&a), "{ { 1,2 },  }") << c.packed;
  }
  EXPECT_EQ(ErrorCapture::Only(), "");
}

TEST(ArrayStore, NegativeSecondIndexStillGrowsTheRowTable) {
  Val a = Kind(VALUE_ARRAY);
  Val nine = Real(9);
  g_ArrayError = {};
  ValueAssign(&a, &nine, -1);  // (0, -1): row 0 is made, nothing is stored
  EXPECT_EQ(g_ArrayError.failed, 1);
  EXPECT_EQ(g_ArrayError.rowCount, 1);
  EXPECT_EQ(g_ArrayError.rowLength, 0);
  EXPECT_EQ(a.v.arr->rowCount, 1);
  EXPECT_EQ(Text(&a), "{ {  },  }");
}

TEST(ArrayRead, ValueIndexGet) {
  ErrorCapture errors;
  Val a;
  FillRow(&a, {1, 2, 3});
  struct {
    int32_t packed;
    bool ok;
    double value;
    ArrayErrorRecord record;
  } cases[] = {
      {1, true, 2, {}},
      {-1, false, 0, {1, 0, -1, 1, 3}},
      {3, false, 0, {1, 0, 3, 1, 3}},
      {Packed(1, 0), false, 0, {1, 1, 0, 1, -1}},
  };
  for (auto& c : cases) {
    g_ArrayError = {};
    Val dest = Str("old");
    dest.v.flags = VALUE_FLAG_WRITABLE;
    EXPECT_EQ(ValueIndexGet(&dest, &a, c.packed), c.ok) << c.packed;
    EXPECT_EQ(ValueKind(&dest), VALUE_REAL);
    EXPECT_EQ(dest.v.real, c.value);
    if (!c.ok) {
      EXPECT_EQ(dest.v.flags, VALUE_FLAG_WRITABLE);  // the flags stay
      EXPECT_EQ(g_ArrayError.first, c.record.first);
      EXPECT_EQ(g_ArrayError.second, c.record.second);
      EXPECT_EQ(g_ArrayError.rowCount, c.record.rowCount);
      EXPECT_EQ(g_ArrayError.rowLength, c.record.rowLength);
    }
  }
  EXPECT_EQ(ErrorCapture::Only(), "");

  // No index: the whole array, shared.
  Val whole;
  EXPECT_TRUE(ValueIndexGet(&whole, &a, ARRAY_NO_INDEX));
  EXPECT_EQ(whole.v.arr, a.v.arr);

  // Reading an element into the array that holds it: the element is copied before the array goes.
  Val holder;
  FillRow(&holder, {4});
  Val str = Str("inside");
  ValueAssign(&holder, &str, 1);
  EXPECT_TRUE(ValueIndexGet(&holder, &holder, 1));
  EXPECT_STREQ(ValueGetString(&holder), "inside");

  Val n = Real(4), out;
  EXPECT_TRUE(ValueIndexGet(&out, &n, 0));
  EXPECT_EQ(ErrorCapture::Only(), "trying to index a variable which is not an array");
  EXPECT_EQ(out.v.real, 4);
}

TEST(ArrayRead, ValueIndexRefReportsBadIndices) {
  ErrorCapture errors;
  Val a;
  FillRow(&a, {1, 2, 3});
  struct {
    int32_t packed;
    const char* message;
  } cases[] = {
      {2, ""},
      {7, "second index out of bounds request 0,7 maximum size is 3"},
      {-1, "second index out of bounds request 0,-1 maximum size is 3"},
      {Packed(1, 0), "first index out of bounds request 1 maximum size is 1"},
      {-32000, "first index out of bounds request -1 maximum size is 1"},
  };
  for (auto& c : cases) {
    ErrorCapture::Clear();
    RValue* slot = ValueIndexRef(&a, c.packed);
    EXPECT_EQ(ErrorCapture::Only(), c.message);
    EXPECT_EQ(slot == nullptr, c.message[0] != 0);
  }
  ErrorCapture::Clear();
  Val n = Real(1);
  EXPECT_EQ(ValueIndexRef(&n, 0), &n.v);
  EXPECT_EQ(ErrorCapture::Only(), "trying to index variable that is not an array");

  ErrorCapture::Clear();
  EXPECT_EQ(ValueArrayElement(&Kind(VALUE_UNSET), 0), nullptr);
  EXPECT_EQ(ErrorCapture::Only(), "ARRAY argument is unset");
  ErrorCapture::Clear();
  EXPECT_EQ(ValueArrayElement(&Real(1), 0), nullptr);
  EXPECT_EQ(ValueArrayElement(&a, 3), nullptr);
  EXPECT_EQ(ValueArrayElement(&a, 1)->real, 2);
  EXPECT_EQ(ErrorCapture::Only(), "");
}

// Rows keep spare room for growth; none of it may show: lengths are exactly what was written, holes
// read as the real 0, reads past the length fail with the exact length in the error record.
TEST(ArrayGrowth, LengthsAndHolesStayExactWhateverTheOrderOfStores) {
  struct {
    const char* scenario;
    std::vector<int32_t> stores;  // packed indices, each given the value index + 1
    const char* text;
  } cases[] = {
      {"upward", {0, 1, 2, 3, 4, 5, 6}, "{ { 1,2,3,4,5,6,7 },  }"},
      {"downward", {4, 3, 2, 1, 0}, "{ { 1,2,3,4,5 },  }"},
      {"appends, then a jump past the spare room", {0, 1, 2, 3, 12}, "{ { 1,2,3,4,0,0,0,0,0,0,0,0,13 },  }"},
      {"appends, then a hole filled inside the length", {0, 1, 2, 3, 9, 6}, "{ { 1,2,3,4,0,0,7,0,0,10 },  }"},
      {"rows appended one by one",
       {0, Packed(1, 0), Packed(2, 1), Packed(4, 0)},
       "{ { 1 }, { 32001 }, { 0,64002 }, {  }, { 128001 },  }"},
      {"a row filled after later rows exist",
       {Packed(3, 0), Packed(1, 2), Packed(1, 0)},
       "{ {  }, { 32001,0,32003 }, {  }, { 96001 },  }"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Val a;
    for (int32_t packed : c.stores) {
      Val item = Real(packed + 1);
      ValueAssign(&a, &item, packed);
    }
    EXPECT_EQ(Text(&a), c.text);
    // One past each row's length reads nothing and reports that length.
    for (int32_t i = 0; i < a.v.arr->rowCount; i++) {
      int32_t length = a.v.arr->rows[i].length;
      Val out = Real(5);
      g_ArrayError = {};
      EXPECT_FALSE(ValueIndexGet(&out, &a, Packed(i, length)));
      EXPECT_EQ(g_ArrayError.rowLength, length);
      EXPECT_EQ(g_ArrayError.rowCount, a.v.arr->rowCount);
      EXPECT_EQ(ValueArrayElement(&a, Packed(i, length)), nullptr);
    }
  }
}

// A script's a[i] = i for i upward past one row (32,000 elements): every row fills to exactly the
// index written, element by element, and reads back whole.
TEST(ArrayGrowth, AnElementByElementFillAcrossRowsReadsBackWhole) {
  constexpr int32_t kCount = 70000;
  Val a;
  for (int32_t k = 0; k < kCount; k++) {
    Val item = Real(k);
    ValueAssign(&a, &item, k);
    int32_t i = k / ARRAY_INDEX_STRIDE, j = k % ARRAY_INDEX_STRIDE;
    ASSERT_EQ(a.v.arr->rowCount, i + 1) << k;
    ASSERT_EQ(a.v.arr->rows[i].length, j + 1) << k;
  }
  EXPECT_EQ(a.v.arr->rows[0].length, ARRAY_INDEX_STRIDE);
  EXPECT_EQ(a.v.arr->rows[2].length, kCount - 2 * ARRAY_INDEX_STRIDE);
  for (int32_t k = 0; k < kCount; k++) {
    const RValue* e = ValueArrayElement(&a, k);
    ASSERT_NE(e, nullptr) << k;
    ASSERT_EQ(e->real, k);
  }
}

// Growth and sharing: a copy sees what the maker appends (one record, one length); a copy that appends
// gets its own array of exactly the shared length first; a duplicate grows on from its exact size.
TEST(ArrayGrowth, AppendsFollowCopyOnWrite) {
  Val a;
  FillRow(&a, {1, 2, 3});
  Val b;
  ValueAssign(&b, &a, ARRAY_NO_INDEX);
  Val four = Real(4);
  ValueAssign(&a, &four, 3);  // the maker appends: b sees it
  EXPECT_EQ(Text(&b), "{ { 1,2,3,4 },  }");
  EXPECT_EQ(b.v.arr, a.v.arr);

  Val c(a);  // c is no owner
  Val nine = Real(9);
  ValueAssign(&c, &nine, 6);
  EXPECT_NE(c.v.arr, a.v.arr);
  EXPECT_EQ(Text(&c), "{ { 1,2,3,4,0,0,9 },  }");
  EXPECT_EQ(Text(&a), "{ { 1,2,3,4 },  }");
  for (int32_t j = 7; j < 40; j++) ValueAssign(&c, &nine, j);  // the duplicate keeps growing
  EXPECT_EQ(c.v.arr->rows[0].length, 40);
  EXPECT_EQ(a.v.arr->rows[0].length, 4);
  EXPECT_EQ(ValueArrayElement(&c, 5)->real, 0);
}

// An allocation that fails while an array grows ends the process through the out-of-memory handler,
// as any failed allocation does, rather than leaving a row longer than its block.
TEST(ArrayGrowthDeathTest, FailedGrowthEndsInTheOutOfMemoryHandler) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
  EXPECT_EXIT(
      {
        LimitAddressSpace(16u << 20);
        Val a;
        Val item = Real(1);
        for (int32_t k = 0;; k++) ValueAssign(&a, &item, k);
      },
      testing::ExitedWithCode(255), "");
#endif
}

// Who writes in place and who takes a copy.
TEST(ArrayCopyOnWrite, OwnerWritesInPlaceOthersCopy) {
  struct {
    const char* scenario;
    bool writeThroughMaker;
    const char* makerAfter;
    const char* copyAfter;
  } cases[] = {
      {"the maker writes: the copy sees it", true, "{ { 9,2 },  }", "{ { 9,2 },  }"},
      {"the copy writes: it gets its own", false, "{ { 1,2 },  }", "{ { 9,2 },  }"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Val a;
    FillRow(&a, {1, 2});
    Val b;
    ValueAssign(&b, &a, ARRAY_NO_INDEX);
    EXPECT_EQ(b.v.arr, a.v.arr);
    Val nine = Real(9);
    ValueAssign(c.writeThroughMaker ? &a : &b, &nine, 0);
    EXPECT_EQ(Text(&a), c.makerAfter);
    EXPECT_EQ(Text(&b), c.copyAfter);
  }
}

TEST(ArrayCopyOnWrite, OnlyHolderWritesInPlaceAndDuplicatesShareElements) {
  Val a;
  FillRow(&a, {1});
  Val s = Str("shared");
  ValueAssign(&a, &s, 1);
  Val b(a);
  RefArray* original = a.v.arr;
  // b is no owner: writing duplicates, the string is shared by both records, not copied.
  Val nine = Real(9);
  ValueAssign(&b, &nine, 0);
  ASSERT_NE(b.v.arr, original);
  EXPECT_EQ(b.v.arr->rows[0].items[1].str, original->rows[0].items[1].str);
  EXPECT_EQ(s.v.str->refcount, 3);
  EXPECT_EQ(original->refcount, 1);
  // Now b is the only holder of its record and writes in place again.
  RefArray* own = b.v.arr;
  ValueAssign(&b, &nine, 1);
  EXPECT_EQ(b.v.arr, own);
  EXPECT_EQ(s.v.str->refcount, 2);
}

TEST(ArrayAssign, ReplacesWhatTheVariableHeld) {
  Val text = Str("was a string");
  Val keep(text);
  EXPECT_EQ(keep.v.str->refcount, 2);
  Val a;
  FillRow(&a, {1});
  ValueAssign(&text, &a, ARRAY_NO_INDEX);
  EXPECT_EQ(keep.v.str->refcount, 1);
  EXPECT_EQ(ValueKind(&text), VALUE_ARRAY);

  // An indexed store into a number makes it an array.
  Val n = Real(5);
  Val one = Real(1);
  ValueAssign(&n, &one, 2);
  EXPECT_EQ(Text(&n), "{ { 0,0,1 },  }");
}

TEST(ArrayAssign, SourceInsideTheSameArrayStaysValid) {
  Val a;
  Val s = Str("first");
  ValueAssign(&a, &s, 0);
  // The row grows (and may move) while its own element is the source.
  ValueAssign(&a, &a.v.arr->rows[0].items[0], 40);
  EXPECT_STREQ(ValueGetString(&a.v.arr->rows[0].items[40]), "first");
  // Storing an element onto itself.
  ValueAssign(&a, &a.v.arr->rows[0].items[0], 0);
  EXPECT_STREQ(ValueGetString(&a.v.arr->rows[0].items[0]), "first");
  EXPECT_EQ(s.v.str->refcount, 3);
  // x = x
  ValueAssign(&s, &s, ARRAY_NO_INDEX);
  EXPECT_STREQ(ValueGetString(&s), "first");
}

TEST(ArrayMakeWritable, GivesSlotsAndCopiesShared) {
  Val v = Str("not an array");
  RValue* slot = ArrayMakeWritable(&v, Packed(1, 2));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(ValueKind(&v), VALUE_ARRAY);
  EXPECT_EQ(v.v.arr->owner, &v.v);
  EXPECT_EQ(Text(&v), "{ {  }, { 0,0,0 },  }");
  EXPECT_EQ(ArrayMakeWritable(&v, -1), nullptr);

  Val other(v);  // other is no owner
  RefArray* before = v.v.arr;
  EXPECT_NE(ArrayMakeWritable(&other, 0), nullptr);
  EXPECT_NE(other.v.arr, before);
  EXPECT_EQ(before->refcount, 1);
}

TEST(ArrayRelease, NestedArraysAndStringsAreFreedWithTheLastHolder) {
  Val s = Str("deep");
  {
    Val inner;
    ValueAssign(&inner, &s, 0);
    Val outer;
    ValueAssign(&outer, &inner, Packed(1, 1));
    EXPECT_EQ(inner.v.arr->refcount, 2);
    EXPECT_EQ(s.v.str->refcount, 2);
  }
  EXPECT_EQ(s.v.str->refcount, 1);
}

// Freeing does not recurse: a chain of a million nested arrays is released without running out of stack.
TEST(ArrayRelease, DeepNestingIsFreedIteratively) {
  Val chain;
  Val s = Str("leaf");
  ValueAssign(&chain, &s, 0);
  for (int k = 0; k < 1000000; k++) {
    Val outer;
    ValueAssign(&outer, &chain, 0);
    ValueAssign(&chain, &outer, ARRAY_NO_INDEX);
  }
  EXPECT_EQ(s.v.str->refcount, 2);
  ValueRelease(&chain.v);
  EXPECT_EQ(s.v.str->refcount, 1);
}

}  // namespace
