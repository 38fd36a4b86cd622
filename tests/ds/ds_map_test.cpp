// ds_map: keys, iteration, nested structures, copies, deletion by key, secure files.
#include "ds/ds_map.h"

#include <cstdio>
#include <set>

#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "ds/ds_secure.h"
#include "ds/ds_table.h"

#include "ds_test_util.h"

// Checks the map built-ins, the DsMap functions that native code calls directly, and the
// machine-bound files of secure save and load. Most tests build a small map and look at return
// values, contents and captured reports. A structure stored with an add_list or add_map call
// belongs to the map and goes with it on clear or destroy, but not on delete, and copies hold only
// its number. Tests that set a machine id change state shared beyond the fixture, so it has to be
// reset afterwards.
class DsMap : public DsTest {
 protected:
  // Resets the machine id here and not at the end of a test body, because a failed ASSERT leaves
  // the body early while TearDown still runs.
  void TearDown() override {
    DsSecureSetMachineIdForTest(nullptr);
    DsTest::TearDown();
  }
};

TEST_F(DsMap, AddKeepsOldValueReplaceReportsWhetherKeyExisted) {
  int32_t m = NewMap();
  EXPECT_EQ(CallR(ds_map_add, {R(m), S("k"), R(1)}), 1);
  EXPECT_EQ(CallR(ds_map_add, {R(m), S("k"), R(2)}), 0);
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("k")}), 1);
  // The result tells whether the key was there before, not whether the value was stored: this call
  // returns 0 and still adds the key, which is why the size below is 2.
  EXPECT_EQ(CallR(ds_map_replace, {R(m), S("new"), R(3)}), 0);
  EXPECT_EQ(CallR(ds_map_replace, {R(m), S("k"), R(4)}), 1);
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("k")}), 4);
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 2);
  EXPECT_TRUE(Call(ds_map_find_value, {R(m), S("absent")}).IsUndefined());
}

// Numeric kinds with equal values name the same key, but the match is exact and has no tolerance.
// 0.1 + 0.2 gives 0.30000000000000004 and misses 0.3, and the sign of zero counts even though C++
// compares -0.0 and 0.0 as equal.
TEST_F(DsMap, KeyKindsTable) {
  int32_t m = NewMap();
  Call(ds_map_add, {R(m), R(3.0), S("three")});
  Call(ds_map_add, {R(m), R(1.0), S("one")});
  Call(ds_map_add, {R(m), R(0.3), S("point three")});
  Call(ds_map_add, {R(m), R(0.0), S("zero")});
  struct Case {
    const char* what;
    V key;
    bool found;
  } cases[] = {
      {"int32 3 is real 3.0", I32(3), true},         {"bool true is real 1.0", B(true), true},
      {"int64 3 is real 3.0", I64(3), true},         {"text 3 is another key", S("3"), false},
      {"0.1 + 0.2 is not 0.3", R(0.1 + 0.2), false}, {"-0.0 is not 0.0", R(-0.0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CallR(ds_map_exists, {R(m), c.key}), c.found ? 1 : 0) << c.what;
}

TEST_F(DsMap, FindFirstNextVisitsEveryKeyOnceInBucketOrder) {
  // Seven keys in four buckets force at least one bucket to hold two or more, so the walk has to
  // step inside a bucket as well as between buckets.
  int32_t m = static_cast<int32_t>(CallR(ds_map_create, {R(4)}));
  const char* keys[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
  for (const char* k : keys) Call(ds_map_add, {R(m), S(k), R(1)});
  std::set<std::string> seen;
  uint32_t lastBucket = 0;
  // The walk keeps no cursor: each step passes the key it just received to find the following one,
  // and undefined marks the end.
  for (V k = Call(ds_map_find_first, {R(m)}); !k.IsUndefined(); k = Call(ds_map_find_next, {R(m), k})) {
    // insert returns false in second for a key seen before, so a walk that repeats a key fails
    // here.
    EXPECT_TRUE(seen.insert(k.Str()).second) << k.Str();
    // With four buckets the low two bits of the hash choose the bucket; a hash ending in binary 10
    // belongs to bucket 2. The numbers may repeat along the walk but never fall.
    uint32_t bucket = DsValueHash(&k.v) & 3;
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
  }
  EXPECT_EQ(seen.size(), 7u);
  // Walking back from the last key visits the same keys.
  int n = 0;
  for (V k = Call(ds_map_find_last, {R(m)}); !k.IsUndefined(); k = Call(ds_map_find_previous, {R(m), k})) ++n;
  EXPECT_EQ(n, 7);
  int32_t empty = NewMap();
  EXPECT_TRUE(Call(ds_map_find_first, {R(empty)}).IsUndefined());
}

TEST_F(DsMap, SetPreAndPost) {
  int32_t m = NewMap();
  EXPECT_EQ(CallR(ds_map_set_post, {R(m), S("k"), R(1)}), 1);  // new key: the new value
  // This stores 2 while handing back the 1 from the line above; set_pre then returns what it has
  // just stored, for an existing key and for a new one.
  EXPECT_EQ(CallR(ds_map_set_post, {R(m), S("k"), R(2)}), 1);  // existing: the old value
  EXPECT_EQ(CallR(ds_map_set_pre, {R(m), S("k"), R(3)}), 3);
  EXPECT_EQ(CallR(ds_map_set_pre, {R(m), S("j"), R(4)}), 4);
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("k")}), 3);
}

TEST_F(DsMap, NestedListDiesWithClearAndDestroyButNotDelete) {
  int32_t m = NewMap();
  int32_t l = NewList();
  EXPECT_EQ(CallR(ds_map_add_list, {R(m), S("l"), R(l)}), 1);
  V found = Call(ds_map_find_value, {R(m), S("l")});
  EXPECT_EQ(found.v.kind, VALUE_REAL);  // handed out as a plain number
  EXPECT_EQ(found.Real(), l);
  // Deleting the key drops the entry but leaves the list alive, so the same index can be nested
  // again two lines below. This time the clear destroys it.
  Call(ds_map_delete, {R(m), S("l")});
  EXPECT_EQ(CallR(ds_exists, {R(l), R(2)}), 1);
  Call(ds_map_add_list, {R(m), S("l"), R(l)});
  Call(ds_map_clear, {R(m)});
  EXPECT_EQ(CallR(ds_exists, {R(l), R(2)}), 0);
  int32_t l2 = NewList();
  int32_t inner = NewMap();
  Call(ds_map_add_list, {R(m), S("l"), R(l2)});
  Call(ds_map_add_map, {R(m), S("m"), R(inner)});
  Call(ds_map_destroy, {R(m)});
  EXPECT_EQ(CallR(ds_exists, {R(l2), R(2)}), 0);
  EXPECT_EQ(CallR(ds_exists, {R(inner), R(1)}), 0);
}

// Each refusal must return 0, raise exactly one report and store nothing. The text "0" is refused
// although it spells a number. A map may not replace a value with itself, whereas adding it to
// itself is allowed, as the cycle test shows.
TEST_F(DsMap, InvalidNestedArgumentsAreRefused) {
  int32_t m = NewMap();
  struct Case {
    BuiltinFunction fn;
    V value;
    const char* message;
  } cases[] = {
      {ds_map_add_list, R(7), "Invalid list index for value"},
      {ds_map_add_list, S("0"), "Invalid list index for value"},
      {ds_map_add_map, R(9), "Invalid map index for value"},
      {ds_map_replace_map, R(m), "Unable to use same map for replace"},
      {ds_map_replace_list, R(3), "Invalid list index for value"},
      {ds_map_replace_map, R(9), "Invalid map index for value"},
  };
  for (const Case& c : cases) {
    // Drops the report of the previous row, so that the count of one and element 0 belong to this
    // row.
    DsCapture::Clear();
    EXPECT_EQ(CallR(c.fn, {R(m), S("k"), c.value}), 0) << c.message;
    ASSERT_EQ(DsCapture::Reports().size(), 1u) << c.message;
    EXPECT_EQ(DsCapture::Reports()[0], c.message);
  }
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 0);
}

TEST_F(DsMap, CycleOfNestedMapsIsDestroyedOnce) {
  int32_t a = NewMap(), b = NewMap();
  Call(ds_map_add_map, {R(a), S("b"), R(b)});
  Call(ds_map_add_map, {R(b), S("a"), R(a)});
  // Destroying a reaches b, and b leads back to a, which is already being destroyed. The way back
  // must end there, without a second destruction or a report.
  Call(ds_map_destroy, {R(a)});
  EXPECT_EQ(CallR(ds_exists, {R(a), R(1)}), 0);
  EXPECT_EQ(CallR(ds_exists, {R(b), R(1)}), 0);
  int32_t c = NewMap(), d = NewMap();
  Call(ds_map_add_map, {R(c), S("d"), R(d)});
  Call(ds_map_add_map, {R(d), S("c"), R(c)});
  Call(ds_map_clear, {R(c)});  // c survives its own clearing; d goes
  EXPECT_EQ(CallR(ds_exists, {R(c), R(1)}), 1);
  EXPECT_EQ(CallR(ds_map_size, {R(c)}), 0);
  EXPECT_EQ(CallR(ds_exists, {R(d), R(1)}), 0);
  // A map nested into itself: added like any other map, cleared and destroyed once.
  int32_t self = NewMap();
  EXPECT_EQ(CallR(ds_map_add_map, {R(self), S("me"), R(self)}), 1);
  EXPECT_EQ(CallR(ds_map_find_value, {R(self), S("me")}), self);
  Call(ds_map_clear, {R(self)});
  EXPECT_EQ(CallR(ds_exists, {R(self), R(1)}), 1);
  // Adding succeeds again because the clear removed the key "me"; otherwise the old entry would
  // make it return 0.
  EXPECT_EQ(CallR(ds_map_add_map, {R(self), S("me"), R(self)}), 1);
  Call(ds_map_destroy, {R(self)});
  EXPECT_EQ(CallR(ds_exists, {R(self), R(1)}), 0);
  EXPECT_TRUE(DsCapture::Reports().empty());
}

TEST_F(DsMap, CopyOntoItselfLeavesItUnchanged) {
  int32_t m = NewMap();
  Call(ds_map_add, {R(m), S("k"), S("only this map holds me")});
  // Source and target are one map, so emptying the target first would destroy the only holder of
  // the text.
  Call(ds_map_copy, {R(m), R(m)});
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 1);
  EXPECT_EQ(Call(ds_map_find_value, {R(m), S("k")}).Str(), "only this map holds me");
}

TEST_F(DsMap, CopyDoesNotMakeASecondOwner) {
  int32_t src = NewMap(), dst = NewMap(), l = NewList();
  Call(ds_map_add_list, {R(src), S("l"), R(l)});
  Call(ds_map_add, {R(src), S("s"), S("text")});
  Call(ds_map_copy, {R(dst), R(src)});
  EXPECT_EQ(CallR(ds_map_find_value, {R(dst), S("l")}), l);
  EXPECT_EQ(Call(ds_map_find_value, {R(dst), S("s")}).Str(), "text");
  // The copy goes first on purpose: had it taken over ownership, the list would vanish here, while
  // the source still refers to it.
  Call(ds_map_destroy, {R(dst)});
  EXPECT_EQ(CallR(ds_exists, {R(l), R(2)}), 1);  // still owned by the source only
  Call(ds_map_destroy, {R(src)});
  EXPECT_EQ(CallR(ds_exists, {R(l), R(2)}), 0);
}

TEST_F(DsMap, DeleteComparesKeysNotOnlyHashes) {
  // Two texts with one CRC-32.
  V a = S("plumless"), b = S("buckeroo");
  // The test rests on this collision. Equal hashes put both keys in one bucket, so only a
  // comparison of the keys themselves can tell them apart, both when adding and when deleting.
  ASSERT_EQ(DsValueHash(&a.v), DsValueHash(&b.v));
  int32_t m = NewMap();
  Call(ds_map_add, {R(m), a, R(1)});
  Call(ds_map_add, {R(m), b, R(2)});
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 2);
  Call(ds_map_delete, {R(m), b});
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), a}), 1);
  EXPECT_EQ(CallR(ds_map_exists, {R(m), b}), 0);
}

TEST_F(DsMap, CreateRefusesAbsurdBucketCounts) {
  // A negative count is reported, yet a usable map still comes back, with 256 buckets in place of
  // the requested number.
  int32_t m = static_cast<int32_t>(CallR(ds_map_create, {R(-5)}));
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
  // The bucket count is read from the object behind the index, since the built-ins used here do
  // not return it.
  auto* map = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, m));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->BucketCount(), 256);
  Call(ds_map_add, {R(m), S("k"), R(1)});
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("k")}), 1);
}

TEST_F(DsMap, SecureSaveAndLoadOnOneMachineOnly) {
  DsSecureSetMachineIdForTest("machine-one");
  int32_t m = NewMap();
  int32_t l = NewList();
  Call(ds_list_add, {R(l), R(1), S("two")});
  Call(ds_map_add, {R(m), S("name"), S("Ana")});
  Call(ds_map_add, {R(m), S("level"), R(42)});
  Call(ds_map_add_list, {R(m), S("items"), R(l)});
  std::string path = ::testing::TempDir() + "ds_secure_test.dat";
  // Secure save returns 0 on success, unlike the add calls, where 0 means that nothing was added.
  EXPECT_EQ(CallR(ds_map_secure_save, {R(m), S(path.c_str())}), 0);

  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // One byte more than is read, all zero at the start, so the 80 characters end in a terminator
  // and can become a std::string.
  char head[81] = {};
  ASSERT_EQ(fread(head, 1, 80, f), 80u);
  fclose(f);
  EXPECT_EQ(std::string(head), DsSecureKey());
  EXPECT_EQ(std::string(head).find_first_not_of("0123456789abcdef"), std::string::npos);

  int32_t loaded = static_cast<int32_t>(CallR(ds_map_secure_load, {S(path.c_str())}));
  // Load returns the index of a new map, or a negative number on failure. The checks below use it
  // as an index, so the test stops here if it failed.
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Call(ds_map_find_value, {R(loaded), S("name")}).Str(), "Ana");
  EXPECT_EQ(CallR(ds_map_find_value, {R(loaded), S("level")}), 42);
  // The nested list is created anew by the load and its index is stored under the key. The loaded
  // map owns it, as the destroy below proves.
  int32_t items = static_cast<int32_t>(CallR(ds_map_find_value, {R(loaded), S("items")}));
  EXPECT_EQ(CallR(ds_list_size, {R(items)}), 2);
  EXPECT_EQ(Call(ds_list_find_value, {R(items), R(1)}).Str(), "two");
  Call(ds_map_destroy, {R(loaded)});
  EXPECT_EQ(CallR(ds_exists, {R(items), R(2)}), 0);  // the nested list came back owned

  // The file is unchanged, but the key at its start was made for the other machine id, so the load
  // is refused with -1, the same result as for a file that cannot be opened.
  DsSecureSetMachineIdForTest("machine-two");
  EXPECT_EQ(CallR(ds_map_secure_load, {S(path.c_str())}), -1);
  EXPECT_EQ(CallR(ds_map_secure_load, {S("/nonexistent/file.dat")}), -1);
  EXPECT_EQ(CallR(ds_map_secure_load_buffer, {R(0)}), -1);  // no buffer layer here
}

// Uses no fixture, so no TearDown resets the machine id. The test resets it itself, after all
// three keys are held in strings and before the first check.
TEST(DsSecureKey, DiffersBetweenMachinesAndIsStable) {
  DsSecureSetMachineIdForTest("a");
  std::string a1 = DsSecureKey(), a2 = DsSecureKey();
  DsSecureSetMachineIdForTest("b");
  std::string b = DsSecureKey();
  DsSecureSetMachineIdForTest(nullptr);
  EXPECT_EQ(a1.size(), 80u);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b);
}

TEST_F(DsMap, NativeOperationsBuildMapsForOtherSubsystems) {
  // The arguments after the count come in threes: key, number, text. A null text means the number
  // is stored, so "id" becomes 7, while "status" takes "ok" and ignores its 0.0.
  int32_t m = DsMapFromPairs(3, "id", 7.0, static_cast<const char*>(nullptr), "status", 0.0, "ok", "id", 9.0,
                             static_cast<const char*>(nullptr));
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 2);
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("id")}), 7);  // the repeated key keeps its first value
  EXPECT_EQ(Call(ds_map_find_value, {R(m), S("status")}).Str(), "ok");
  // 1 shifted left by 40 does not fit in 32 bits; the value must keep its 64-bit integer kind and
  // not turn into a real.
  EXPECT_TRUE(DsMapAddInt64(m, "big", 1LL << 40));
  EXPECT_EQ(Call(ds_map_find_value, {R(m), S("big")}).Kind(), VALUE_INT64);
  EXPECT_TRUE(DsMapAddString(m, "name", "x"));
  // The key "name" is already taken by the text, so the add fails even though the new value is of
  // another kind.
  EXPECT_FALSE(DsMapAddDouble(m, "name", 1));
  int32_t l = NewList();
  EXPECT_TRUE(DsMapAddList(m, "list", l));
  // For a missing map the quiet form only returns false, whereas DsMapAddInt below returns false
  // and also raises a report.
  EXPECT_FALSE(DsMapAddRealQuiet(99, "k", 1));
  EXPECT_TRUE(DsCapture::Reports().empty());
  EXPECT_FALSE(DsMapAddInt(99, "k", 1));
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
  // The value form names the missing map in a run-time error.
  DsCapture::Clear();
  V key = S("k"), value = R(1);
  EXPECT_FALSE(DsMapAdd(99, &key.v, &value.v));
  EXPECT_EQ(DsCapture::Reports(),
            std::vector<std::string>{"RT:Data structure with index 99, does not exist"});
  // Clearing through the native operations reports a missing structure as the built-ins do (the
  // workshop queries hand over indices that scripts gave them).
  DsCapture::Clear();
  DsMapClear(99);
  DsListClear(99);
  EXPECT_EQ(DsCapture::Reports(), std::vector<std::string>(2, "Data structure with index does not exist."));
  // The list was added with DsMapAddList, which makes the map its owner just as the built-in does,
  // so it disappears together with the map.
  Call(ds_map_destroy, {R(m)});
  EXPECT_EQ(CallR(ds_exists, {R(l), R(2)}), 0);
}
