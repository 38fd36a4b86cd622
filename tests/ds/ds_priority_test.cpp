// ds_priority: ties go to the earliest pair; removal by value moves the last pair into the hole.
#include "ds/ds_builtins.h"

#include "ds_test_util.h"

// Checks the priority queue built-ins, above all which pair wins when priorities are equal. Make
// adds pairs in the written order, so a pair's place in the braces is its starting position. A
// search takes the first of the equal pairs, but a removal moves the last pair into the gap, so
// positions and later ties can change.
class DsPriority : public DsTest {
 protected:
  int32_t Make(std::initializer_list<std::pair<const char*, double>> pairs) {
    int32_t p = static_cast<int32_t>(CallR(ds_priority_create, {}));
    for (auto& pr : pairs) Call(ds_priority_add, {R(p), S(pr.first), R(pr.second)});
    return p;
  }
};

TEST_F(DsPriority, MinimumTiesGoToTheEarliestPair) {
  int32_t p = Make({{"A", 5}, {"B", 1}, {"C", 1}});
  EXPECT_EQ(Call(ds_priority_find_min, {R(p)}).Str(), "B");
  // Removing B from position 1 moves C there, leaving A and C; C has the lower priority and comes
  // next. Once the queue is empty, delete_min returns 0 but find_min returns undefined.
  EXPECT_EQ(Call(ds_priority_delete_min, {R(p)}).Str(), "B");
  EXPECT_EQ(Call(ds_priority_delete_min, {R(p)}).Str(), "C");
  EXPECT_EQ(Call(ds_priority_delete_min, {R(p)}).Str(), "A");
  EXPECT_EQ(CallR(ds_priority_delete_min, {R(p)}), 0);  // empty: 0
  EXPECT_TRUE(Call(ds_priority_find_min, {R(p)}).IsUndefined());
}

TEST_F(DsPriority, MaximumTiesGoToTheEarliestPair) {
  int32_t p = Make({{"A", 1}, {"B", 3}, {"C", 3}});
  EXPECT_EQ(Call(ds_priority_find_max, {R(p)}).Str(), "B");
  EXPECT_EQ(Call(ds_priority_delete_max, {R(p)}).Str(), "B");
  EXPECT_EQ(Call(ds_priority_find_max, {R(p)}).Str(), "C");
}

TEST_F(DsPriority, DeleteByValueMovesLastPairForward) {
  int32_t p = Make({{"A", 1}, {"B", 2}, {"C", 2}});
  // The pairs start as A, B, C. Removing A puts C in its place and gives C, B, so the tie at
  // priority 2 now goes to C although B was added first.
  Call(ds_priority_delete_value, {R(p), S("A")});
  // C now sits at position 0, before B: of the two priorities 2 it wins.
  EXPECT_EQ(Call(ds_priority_find_min, {R(p)}).Str(), "C");
  EXPECT_EQ(CallR(ds_priority_size, {R(p)}), 2);
}

TEST_F(DsPriority, ChangeFindAndToleranceTies) {
  int32_t p = Make({{"A", 1.000000001}, {"B", 1}});
  // The priorities differ by 0.000000001, which is below the tolerance. Exact comparison would
  // pick B.
  EXPECT_EQ(Call(ds_priority_find_min, {R(p)}).Str(), "A");  // equal under 1e-8: the earlier
  Call(ds_priority_change_priority, {R(p), S("A"), R(7)});
  EXPECT_EQ(CallR(ds_priority_find_priority, {R(p), S("A")}), 7);
  EXPECT_TRUE(Call(ds_priority_find_priority, {R(p), S("Z")}).IsUndefined());
  // A value that is not in the queue removes nothing, so both pairs remain.
  Call(ds_priority_delete_value, {R(p), S("Z")});
  EXPECT_EQ(CallR(ds_priority_size, {R(p)}), 2);
}

TEST_F(DsPriority, TextListsPrioritiesBeforeValuesAndRoundTrips) {
  int32_t p = Make({{"x", 1}, {"y", 2}});
  V text = Call(ds_priority_write, {R(p)});
  EXPECT_EQ(text.Str(),
            "F601000002000000"
            "00000000000000000000F03F"
            "000000000000000000000040"
            "010000000100000078"
            "010000000100000079");
  int32_t q = static_cast<int32_t>(CallR(ds_priority_create, {}));
  Call(ds_priority_read, {R(q), text});
  // Taking y before x shows that each priority was joined again with its own value, although the
  // text stores them in separate groups.
  EXPECT_EQ(Call(ds_priority_delete_max, {R(q)}).Str(), "y");
  EXPECT_EQ(Call(ds_priority_delete_max, {R(q)}).Str(), "x");
}

TEST_F(DsPriority, CopyOntoItselfAndDoubleDestroy) {
  int32_t p = Make({{"only here", 1}});
  // With source and target the same, the text must survive the copy; clearing the target first
  // would lose it.
  Call(ds_priority_copy, {R(p), R(p)});
  EXPECT_EQ(Call(ds_priority_find_min, {R(p)}).Str(), "only here");
  Call(ds_priority_destroy, {R(p)});
  EXPECT_TRUE(DsCapture::Reports().empty());
  Call(ds_priority_destroy, {R(p)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
}
