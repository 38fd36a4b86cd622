// ds_list: positions, sorting, shuffling, nested structures and copies.
#include "ds/ds_list.h"

#include <algorithm>
#include <vector>

#include "core/random.h"
#include "ds/ds_builtins.h"

#include "ds_test_util.h"

// Drives the list built-ins and checks what they return, what the list then holds and which
// reports they raise. A test builds a list, changes it, and compares either all its contents
// through Items or single positions. An index of another structure sits in a list as a plain
// number until a mark call makes the list its owner, and the ownership tests follow who destroys
// it. DsCapture collects reports, which separates a refusal with a message from a silent one.
class DsList : public DsTest {
 protected:
  // Reads the list back through the size and find built-ins, front to back, so one comparison
  // checks length, order and values together. The tests here use it on lists of numbers only;
  // texts are read one at a time with Str.
  std::vector<double> Items(int32_t l) {
    std::vector<double> out;
    int32_t n = static_cast<int32_t>(CallR(ds_list_size, {R(l)}));
    for (int32_t i = 0; i < n; ++i) out.push_back(CallR(ds_list_find_value, {R(l), R(i)}));
    return out;
  }
};

TEST_F(DsList, SetBeyondTheEndExtendsWithZeros) {
  int32_t l = NewList();
  // Position 5 on an empty list gives size 6: positions 0 to 4 are filled with 0 and the 9 lands
  // last.
  Call(ds_list_set, {R(l), R(5), R(9)});
  EXPECT_EQ(Items(l), (std::vector<double>{0, 0, 0, 0, 0, 9}));
  Call(ds_list_set, {R(l), R(-1), R(9)});  // a negative position changes nothing
  EXPECT_EQ(CallR(ds_list_size, {R(l)}), 6);
}

TEST_F(DsList, SetPostReturnsOldSetPreReturnsNew) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), R(1)});
  // Both calls store their value; they differ in what they hand back. This one stores 2 and
  // returns the 1 it pushed out, the next stores 3 and returns that 3.
  EXPECT_EQ(CallR(ds_list_set_post, {R(l), R(0), R(2)}), 1);
  EXPECT_EQ(CallR(ds_list_set_pre, {R(l), R(0), R(3)}), 3);
  EXPECT_EQ(Items(l), (std::vector<double>{3}));
}

TEST_F(DsList, InsertReplaceDeletePositions) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), R(1), R(2), R(3)});
  // The rows run in order on one list, so each expected result is also the starting state of the
  // next row. Reordering or removing a row changes what the later ones must expect.
  struct Case {
    BuiltinFunction fn;
    double position;
    std::vector<double> after;
  } cases[] = {
      {ds_list_insert, 3, {1, 2, 3, 7}},  // at size: appends
      {ds_list_insert, 5, {1, 2, 3, 7}},  // beyond size + 0: nothing
      {ds_list_insert, 0, {7, 1, 2, 3, 7}},  {ds_list_replace, 4, {7, 1, 2, 3, 7}},
      {ds_list_replace, 5, {7, 1, 2, 3, 7}}, {ds_list_delete, 0, {1, 2, 3, 7}},
      {ds_list_delete, 4, {1, 2, 3, 7}},     {ds_list_delete, -1, {1, 2, 3, 7}},
  };
  for (const Case& c : cases) {
    Call(c.fn, {R(l), R(c.position), R(7)});
    EXPECT_EQ(Items(l), c.after) << c.position;
  }
  // None of the out-of-range positions above may raise a report; they are ignored silently.
  EXPECT_TRUE(DsCapture::Reports().empty());
}

TEST_F(DsList, SortIsStableAscendingAndReversesEqualsDescending) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), R(2), R(1), R(1.000000001)});
  Call(ds_list_sort, {R(l), R(1)});
  EXPECT_EQ(Items(l), (std::vector<double>{1, 1.000000001, 2}));
  Call(ds_list_clear, {R(l)});
  // The input order is the same as for the ascending run, with 1 before 1.000000001. Ascending
  // keeps these two in that order, and descending must give the exact reverse of the ascending
  // result.
  Call(ds_list_add, {R(l), R(2), R(1), R(1.000000001)});
  Call(ds_list_sort, {R(l), R(0)});
  EXPECT_EQ(Items(l), (std::vector<double>{2, 1.000000001, 1}));
}

TEST_F(DsList, SortOrdersMixedKindsAndLongRuns) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), S("b"), R(3), S("a"), R(-1)});
  Call(ds_list_sort, {R(l), R(1)});
  EXPECT_EQ(CallR(ds_list_find_value, {R(l), R(0)}), -1);  // numbers before texts
  EXPECT_EQ(CallR(ds_list_find_value, {R(l), R(1)}), 3);
  EXPECT_EQ(Call(ds_list_find_value, {R(l), R(2)}).Str(), "a");
  EXPECT_EQ(Call(ds_list_find_value, {R(l), R(3)}).Str(), "b");
  int32_t big = NewList();
  std::vector<double> expected;
  for (int i = 0; i < 1000; ++i) {
    // 7919 shares no factor with 1000, so the remainders are 0 to 999, each once, in scattered
    // order: 0, 919, 838 and so on. Without duplicates there is just one correct descending order.
    double d = (i * 7919) % 1000;
    Call(ds_list_add, {R(big), R(d)});
    expected.push_back(d);
  }
  Call(ds_list_sort, {R(big), R(0)});
  // Sorting ascending through reverse iterators leaves the vector descending from front to back.
  std::sort(expected.rbegin(), expected.rend());
  EXPECT_EQ(Items(big), expected);
}

TEST_F(DsList, FindIndexUsesThePrecision) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), S("x"), R(1.000000001)});
  // The search for 1 passes over the text at position 0 and accepts 1.000000001 as equal, while
  // 1.1 is too far away and gives -1.
  EXPECT_EQ(CallR(ds_list_find_index, {R(l), R(1)}), 1);
  EXPECT_EQ(CallR(ds_list_find_index, {R(l), R(1.1)}), -1);
  EXPECT_EQ(CallR(ds_list_find_index, {R(l), S("x")}), 0);
}

TEST_F(DsList, ShuffleWithFixedSeedIsRepeatableAndAPermutation) {
  auto shuffled = [&]() {
    int32_t l = NewList();
    for (int i = 0; i < 20; ++i) Call(ds_list_add, {R(l), R(i)});
    // Seeding comes directly before the shuffle, so both runs draw from the same generator state.
    // Seeding once outside the lambda would let the second run continue the sequence and differ.
    WellRandomSeed(12345);
    Call(ds_list_shuffle, {R(l)});
    std::vector<double> items = Items(l);
    Call(ds_list_destroy, {R(l)});
    return items;
  };
  std::vector<double> a = shuffled(), b = shuffled();
  EXPECT_EQ(a, b);
  std::vector<double> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
  std::vector<double> identity(sorted);
  // The sorted items equal the insertion order 0 to 19, so this shows that the shuffle moved
  // something. With the seed fixed the outcome cannot vary by chance between runs.
  EXPECT_NE(a, identity);
}

// A marked item is destroyed only if it is still in the list when the list is cleared. The second
// argument of ds_exists selects the kind: 1 asks for a map, 2 for a list.
TEST_F(DsList, ClearDestroysMarkedMapDeleteAndReplaceDoNot) {
  int32_t l = NewList();
  int32_t m1 = NewMap(), m2 = NewMap(), m3 = NewMap();
  Call(ds_list_add, {R(l), R(m1), R(m2), R(m3)});
  for (int i = 0; i < 3; ++i) {
    V r = Call(ds_list_mark_as_map, {R(l), R(i)});
    EXPECT_EQ(r.v.kind, VALUE_REAL);  // handed out unmarked
  }
  Call(ds_list_delete, {R(l), R(0)});
  // After the delete m2 has moved down to position 0, so this overwrites m2 and leaves m3 as the
  // only marked item.
  Call(ds_list_replace, {R(l), R(0), R(-1)});
  EXPECT_EQ(CallR(ds_exists, {R(m1), R(1)}), 1);
  EXPECT_EQ(CallR(ds_exists, {R(m2), R(1)}), 1);
  Call(ds_list_clear, {R(l)});
  EXPECT_EQ(CallR(ds_exists, {R(m3), R(1)}), 0);
  EXPECT_TRUE(Call(ds_list_mark_as_list, {R(l), R(0)}).IsUndefined());
}

TEST_F(DsList, ListMarkedAsItselfOrInACycleClearsSafely) {
  int32_t a = NewList(), b = NewList();
  Call(ds_list_add, {R(a), R(a), R(b)});
  Call(ds_list_mark_as_list, {R(a), R(0)});
  Call(ds_list_mark_as_list, {R(a), R(1)});
  Call(ds_list_add, {R(b), R(a)});
  Call(ds_list_mark_as_list, {R(b), R(0)});
  // Clearing a destroys b, and b in turn owns a. The clearing must not follow that path back into
  // a: a stays alive but empty, and b is gone.
  Call(ds_list_clear, {R(a)});
  EXPECT_EQ(CallR(ds_exists, {R(a), R(2)}), 1);
  EXPECT_EQ(CallR(ds_list_size, {R(a)}), 0);
  EXPECT_EQ(CallR(ds_exists, {R(b), R(2)}), 0);
}

TEST_F(DsList, DestroyTwiceIsSilentBeyondTableReports) {
  int32_t l = NewList();
  Call(ds_list_destroy, {R(l)});
  Call(ds_list_destroy, {R(l)});
  EXPECT_TRUE(DsCapture::Reports().empty());
  // An index whose list was already destroyed is silent, but 10, which this test never received
  // from NewList, gets one report.
  Call(ds_list_destroy, {R(10)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
}

TEST_F(DsList, AddWithoutValueReportsBadIndex) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l)});
  // Stops the test here if nothing was reported, since the next line reads element 0.
  ASSERT_EQ(DsCapture::Reports().size(), 1u);
  EXPECT_EQ(DsCapture::Reports()[0], "Data structure with index does not exist.");
  EXPECT_EQ(CallR(ds_list_size, {R(l)}), 0);
}

TEST_F(DsList, CopyOntoItselfKeepsTexts) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), S("held only here"), R(2)});
  // A copy that emptied its target before reading the source would lose the text here, because
  // both are the same list.
  Call(ds_list_copy, {R(l), R(l)});
  EXPECT_EQ(Call(ds_list_find_value, {R(l), R(0)}).Str(), "held only here");
  EXPECT_EQ(CallR(ds_list_size, {R(l)}), 2);
}

TEST_F(DsList, CopyDoesNotMakeASecondOwner) {
  int32_t src = NewList(), dst = NewList(), m = NewMap();
  // The target starts out longer than the source, so leftovers of its old texts would show up in
  // the comparison below.
  Call(ds_list_add, {R(dst), S("old"), S("older"), S("oldest")});
  Call(ds_list_add, {R(src), R(m)});
  Call(ds_list_mark_as_map, {R(src), R(0)});
  Call(ds_list_copy, {R(dst), R(src)});
  EXPECT_EQ(Items(dst), (std::vector<double>{static_cast<double>(m)}));
  // The copy received the number of m without the mark, so destroying it must leave m alone; only
  // destroying the source takes m with it.
  Call(ds_list_destroy, {R(dst)});
  EXPECT_EQ(CallR(ds_exists, {R(m), R(1)}), 1);
  // The reused index must not be destroyed by anyone else later.
  Call(ds_list_destroy, {R(src)});
  EXPECT_EQ(CallR(ds_exists, {R(m), R(1)}), 0);
}

TEST_F(DsList, SetPostHandsOutOldValueUnmarked) {
  int32_t l = NewList(), m = NewMap();
  Call(ds_list_add, {R(l), R(m)});
  Call(ds_list_mark_as_map, {R(l), R(0)});
  V old = Call(ds_list_set_post, {R(l), R(0), R(5)});
  EXPECT_EQ(old.v.kind, VALUE_REAL);
  EXPECT_EQ(old.Real(), m);
}

TEST_F(DsList, AbsurdPositionIsRefused) {
  int32_t l = NewList();
  // 2000000000 still fits in an int32_t, so the refusal is not a matter of conversion. Accepting
  // it would mean filling two billion positions with zeros.
  Call(ds_list_set, {R(l), R(2000000000), R(1)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
  EXPECT_EQ(CallR(ds_list_size, {R(l)}), 0);
}
