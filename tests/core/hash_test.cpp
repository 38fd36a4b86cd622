/*
 * Pins down the string hash and the containers built around it: an open-addressing map, a bucketed
 * table with linked nodes and a pointer list. Many checks read slots, masks and thresholds
 * directly, so a change of probe order, growth rule or bucket layout fails here even when lookups
 * still succeed. In the map, Find gives a slot number that ValueAt turns into a value, or -1 for a
 * miss. The bucketed table holds pointers to objects the tests usually own, so these must outlive
 * their use, and the mode given to Delete and Clear must match how they were allocated.
 */
#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/chained_hash.h"
#include "core/hash_map.h"
#include "core/list.h"
#include "core/murmur_hash.h"

// ---- MurmurHash3 -------------------------------------------------------------------------------

TEST(MurmurHash3, PublishedVectors) {
  // The input is a std::string with an explicit length where it contains zero bytes, since
  // construction from the bare literal would stop at the first one.
  struct Case {
    std::string bytes;
    uint32_t seed;
    uint32_t hash;
  } cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xffffffff, 0x81F16F39},
      {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
      {std::string("\0\0\0", 3), 0, 0x85F0B427},
      {std::string("\0\0", 2), 0, 0x30F4C306},
      {std::string("\0", 1), 0, 0x514E28B7},
      {"\xff\xff\xff\xff", 0, 0x76293B50},
      {"\x21\x43\x65\x87", 0, 0xF55B516B},
      {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
      {"\x21\x43\x65", 0, 0x7E4A8634},
      {"\x21\x43", 0, 0xA0F7B07A},
      {"\x21", 0, 0x72661CF4},
      {"aaaa", 0x9747b28c, 0x5A97808A},
      {"aaa", 0x9747b28c, 0x283E0130},
      {"aa", 0x9747b28c, 0x5D211726},
      {"a", 0x9747b28c, 0x7FA09EA6},
      {"abcd", 0x9747b28c, 0xF0478627},
      {"abc", 0x9747b28c, 0xC84A62DD},
      {"ab", 0x9747b28c, 0x74875592},
      {"Hello, world!", 0x9747b28c, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.bytes.size() << " seed " << c.seed);
    EXPECT_EQ(MurmurHash3(c.bytes.data(), (uint32_t)c.bytes.size(), c.seed), c.hash);
  }
}

TEST(MurmurHash3, StringHashIsSeedZeroWithoutTerminator) {
  // Null and empty text share hash 0, although StringEqual below keeps the two apart.
  EXPECT_EQ(StringHash(""), 0u);
  EXPECT_EQ(StringHash(nullptr), 0u);
  EXPECT_EQ(StringHash("abcd"), MurmurHash3("abcd", 4, 0));
  // The body is read as little-endian words whatever the buffer's alignment.
  char buf[16] = "xabcdefg";
  // Seven bytes make one whole four-byte word and a three-byte tail, so both ways of reading are
  // covered.
  EXPECT_EQ(MurmurHash3(buf + 1, 7, 0), MurmurHash3("abcdefg", 7, 0));
}

TEST(MurmurHash3, StringEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"abc", "abc", true},     {"abc", "abd", false}, {"abc", "ab", false},  {"", "", true},
      {nullptr, nullptr, true}, {"", nullptr, false},  {"x", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(StringEqual(c.a, c.b), c.equal) << (c.a ? c.a : "null");
}

// ---- CHashMap ----------------------------------------------------------------------------------

TEST(CHashMap, GrowThresholds) {
  struct Case {
    // The threshold is 0.6 of the capacity, cut down to a whole number: 16 gives 9.6, so 9, and
    // 1024 gives 614.4, so 614.
    int capacity, threshold;
  } cases[] = {{8, 4}, {16, 9}, {32, 19}, {64, 38}, {128, 76}, {1024, 614}};
  for (const Case& c : cases) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((CHashMap<int, int>::ThresholdFor(c.capacity)), c.threshold) << c.capacity;
    CHashMap<int, int> map(c.capacity);
    EXPECT_EQ(map.capacity, c.capacity);
    EXPECT_EQ(map.mask, c.capacity - 1);
    EXPECT_EQ(map.growThreshold, c.threshold);
  }
}

TEST(CHashMap, GrowsWhenCountPassesTheThreshold) {
  struct Case {
    int capacity;
    // An insert compares the count it finds with the threshold. At capacity 8 the threshold is 4:
    // the fifth insert finds 4 entries and stays, the sixth finds 5 and doubles the table.
    int insertsBeforeGrowth;  // the next insert doubles the capacity
  } cases[] = {{8, 5}, {16, 10}, {32, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    CHashMap<int, int> map(c.capacity);
    for (int k = 0; k < c.insertsBeforeGrowth; k++) map.Insert(k * 7, k);
    EXPECT_EQ(map.capacity, c.capacity);
    // 1000 is no multiple of 7, so this is a new key and not a replacement, which would leave the
    // count as it was.
    map.Insert(1000, 1);
    EXPECT_EQ(map.capacity, c.capacity * 2);
    EXPECT_EQ(map.count, c.insertsBeforeGrowth + 1);
    for (int k = 0; k < c.insertsBeforeGrowth; k++) EXPECT_EQ(map.ValueAt(map.Find(k * 7)), k);
  }
}

TEST(CHashMap, CapacityIsRoundedToAPowerOfTwo) {
  CHashMap<int, int> map(10);
  EXPECT_EQ(map.capacity, 16);
  CHashMap<int, int> tiny(0);
  EXPECT_EQ(tiny.capacity, 1);
  // Starts from a single slot, so the table has to grow repeatedly: the 40th insert finds 39
  // entries, over the threshold 38 of capacity 64, and takes it to 128.
  for (int k = 0; k < 50; k++) tiny.Insert(k, k * 2);
  for (int k = 0; k < 50; k++) EXPECT_EQ(tiny.ValueAt(tiny.Find(k)), k * 2);
}

TEST(CHashMap, RobinHoodMovesTheNearerResidentOn) {
  // Integer keys hash to key + 1: with capacity 8, key 0 lives at 1, key 1 at 2, key 8 at 1.
  CHashMap<int, int> map(8);
  // Key 8 hashes to 9, and 9 & 7 is 1. At slot 1 it ties with key 0, both at distance 0, and a tie
  // does not displace the resident. At slot 2 it is one step from home while key 1 is at home, so
  // they swap.
  map.Insert(0, 100);
  map.Insert(1, 101);
  map.Insert(8, 108);  // travels past slot 1 and takes slot 2 from key 1 (at home), which moves on
  EXPECT_EQ(map.elements[1].key, 0);
  EXPECT_EQ(map.elements[2].key, 8);
  EXPECT_EQ(map.elements[3].key, 1);
  EXPECT_EQ(map.Find(0), 1);
  EXPECT_EQ(map.Find(8), 2);
  EXPECT_EQ(map.Find(1), 3);
  // A miss whose home is slot 2 stops at the first resident nearer its home than the search.
  EXPECT_EQ(map.Find(16 + 1), -1);
  // Key 5 hashes to 6, and slot 6 is empty, so the search ends at once.
  EXPECT_EQ(map.Find(5), -1);
}

TEST(CHashMap, SameKeyPointerReplacesEqualTextAddsAnEntry) {
  // With text keys, Insert recognises an existing entry by its pointer, while Find compares the
  // characters.
  CHashMap<const char*, int> map(8);
  const char* name = "speed";
  map.Insert(name, 1);
  map.Insert(name, 2);
  EXPECT_EQ(map.count, 1);
  EXPECT_EQ(map.ValueAt(map.Find("speed")), 2);

  std::string other = "speed";  // same text, another pointer
  // Equal text means an equal hash and the same home slot. The newcomer ties with the older entry
  // there and settles behind it, which is why Find keeps giving 2.
  map.Insert(other.c_str(), 3);
  EXPECT_EQ(map.count, 2);
  EXPECT_EQ(map.ValueAt(map.Find("speed")), 2);  // the one met first in probe order
}

TEST(CHashMap, NameLookupComparesTheText) {
  // Find two names whose 31-bit hashes are equal.
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  // With 31 bits a first collision is expected after roughly 58,000 names, so the search stays
  // short. The loop ends when a is filled.
  for (int i = 0; a.empty(); i++) {
    std::string n = "name" + std::to_string(i);
    // The top bit is cut because the map uses it to mark deleted entries; only the lower 31 bits
    // tell keys apart.
    uint32_t h = StringHash(n.c_str()) & 0x7FFFFFFF;
    auto it = seen.find(h);
    if (it != seen.end()) {
      a = it->second;
      b = n;
    } else {
      seen[h] = n;
    }
  }
  CHashMap<const char*, int> map(8);
  map.Insert(a.c_str(), 1);
  map.Insert(b.c_str(), 2);
  EXPECT_EQ(map.count, 2);
  // Both names match on the hash, so FindByHash must compare the text too; otherwise the lookup of
  // b would stop at the entry of a.
  EXPECT_EQ(map.ValueAt(map.FindByHash(a.c_str())), 1);
  EXPECT_EQ(map.ValueAt(map.FindByHash(b.c_str())), 2);
  EXPECT_EQ(map.ValueAt(map.Find(b.c_str())), 2);
}

TEST(CHashMap, KeysWhoseHashIsZeroAreKept) {
  // Keys -1 and INT_MAX hash to 0 (key + 1, 31 bits); key 0 hashes to 1.
  CHashMap<int, int> map(8);
  // -1 + 1 is 0, and INT_MAX + 1 is 0x80000000, which loses its top bit. Two different keys thus
  // share one hash and only the key comparison separates them.
  map.Insert(-1, 10);
  map.Insert(INT_MAX, 20);
  map.Insert(0, 30);
  EXPECT_EQ(map.count, 3);
  EXPECT_EQ(map.ValueAt(map.FindByHash(-1)), 10);
  EXPECT_EQ(map.ValueAt(map.FindByHash(INT_MAX)), 20);
  EXPECT_EQ(map.ValueAt(map.FindByHash(0)), 30);
  EXPECT_EQ(map.Find(1), -1);
  // They survive growth too.
  for (int k = 1; k < 40; k++) map.Insert(k, k);
  EXPECT_EQ(map.ValueAt(map.Find(-1)), 10);
  EXPECT_EQ(map.ValueAt(map.Find(INT_MAX)), 20);
}

TEST(CHashMap, ManyNamesStayFindable) {
  // The vector is filled before any insert: growing it later would move the short strings and
  // leave the map with dangling c_str() pointers.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++) names.push_back("var_" + std::to_string(i * 31));
  CHashMap<const char*, int> map(16);
  for (int i = 0; i < (int)names.size(); i++) map.Insert(names[i].c_str(), i);
  EXPECT_EQ(map.count, 3000);
  EXPECT_EQ(map.capacity, 8192);  // 3000 > 2457 (0.6 of 4096)
  for (int i = 0; i < (int)names.size(); i++) ASSERT_EQ(map.ValueAt(map.Find(names[i].c_str())), i);
  // The numbers in the names are multiples of 31, so "var_1" was never added.
  EXPECT_EQ(map.Find("var_1"), -1);
  EXPECT_EQ(map.Find(""), -1);
}

TEST(CHashMap, GetNthWalksLiveEntries) {
  CHashMap<int, int*> map(8);
  int values[5];
  for (int k = 0; k < 5; k++) map.Insert(k * 3, &values[k]);
  // GetNth counts live entries in table order, not insertion order, so the keys are gathered in a
  // set.
  std::set<int> keys;
  for (int n = 0; n < map.count; n++) {
    int key = -99;
    int** v = map.GetNth(n, &key);
    ASSERT_NE(v, nullptr);
    // Keys were stored as k * 3, so dividing by 3 gives back the index of the value.
    EXPECT_EQ(*v, &values[key / 3]);
    keys.insert(key);
  }
  EXPECT_EQ(keys, (std::set<int>{0, 3, 6, 9, 12}));
  int key = -99;
  EXPECT_EQ(map.GetNth(map.count, &key), nullptr);
  EXPECT_EQ(map.GetNth(-1, &key), nullptr);
  // A position out of range leaves the key output untouched.
  EXPECT_EQ(key, -99);
}

TEST(CHashMap, DeletedEntriesAreSkippedAndDroppedByGrowth) {
  CHashMap<int, int> map(8);
  for (int k = 0; k < 4; k++) map.Insert(k, k);
  int i = map.Find(2);
  // Deletion is done by hand here: the slot keeps its key but gets the mark bit, which no 31-bit
  // key hash has.
  map.elements[i].hash |= 0x80000000u;  // marked deleted
  // The count covers live entries only. Left at 4, the loop below would ask for a fourth entry,
  // get none and read an unset key.
  map.count--;
  EXPECT_EQ(map.Find(2), -1);
  std::set<int> keys;
  for (int n = 0; n < map.count; n++) {
    int key;
    map.GetNth(n, &key);
    keys.insert(key);
  }
  EXPECT_EQ(keys, (std::set<int>{0, 1, 3}));
  map.Grow();
  EXPECT_EQ(map.count, 3);
  EXPECT_EQ(map.Find(2), -1);
  EXPECT_EQ(map.ValueAt(map.Find(3)), 3);
}

// ---- CHash -------------------------------------------------------------------------------------

namespace {
// Counts destructor calls, those of locals included, so a test sets the counter to 0 just before
// the step it measures.
struct Tracked {
  static int destroyed;
  int id;
  explicit Tracked(int i) : id(i) {}
  ~Tracked() { destroyed++; }
};
int Tracked::destroyed = 0;

// Lists the ids in walk order. It reads each object through its pointer, so they must still be
// alive.
std::vector<int> Walk(CHash<Tracked>& h) {
  std::vector<int> ids;
  CHash<Tracked>::Iterator it;
  for (Tracked* t = h.IteratorFirst(&it); t; t = h.IteratorNext(&it)) ids.push_back(t->id);
  return ids;
}
}  // namespace

TEST(CHash, BucketsKeepInsertionOrder) {
  CHash<Tracked> h(4);
  Tracked a(1), b(5), c(9), d(2), e(0);
  h.Insert(1, &a);
  h.Insert(5, &b);
  h.Insert(9, &c);
  h.Insert(2, &d);
  h.Insert(0, &e);
  EXPECT_EQ(h.count, 5);
  // With 4 buckets the mask is 3, so keys 1, 5 and 9 all fall in bucket 1.
  EXPECT_EQ(Walk(h), (std::vector<int>{0, 1, 5, 9, 2}));  // bucket 0, then 1 in insertion order, then 2

  // The callers' walk: a bucket through next pointers, then the next bucket.
  CHash<Tracked>::Iterator it{1, nullptr, &h};
  // The search includes the iterator's own bucket, so starting at 1 it stays at 1. From the empty
  // last bucket it finds nothing and resets the iterator.
  EXPECT_EQ(h.IteratorNextBucket(&it), &a);
  EXPECT_EQ(it.bucket, 1);
  it.bucket = 3;
  EXPECT_EQ(h.IteratorNextBucket(&it), nullptr);
  EXPECT_EQ(it.bucket, -1);
  EXPECT_EQ(it.node, nullptr);

  EXPECT_TRUE(h.Delete(5, CHASH_KEEP));
  EXPECT_EQ(Walk(h), (std::vector<int>{0, 1, 9, 2}));
  EXPECT_FALSE(h.Delete(5, CHASH_KEEP));
  EXPECT_FALSE(h.Delete(13, CHASH_KEEP));  // same bucket, no such key
  EXPECT_EQ(h.count, 4);
  // The objects are locals declared after the table and die before it, so the table lets go of
  // them first, without disposing of them.
  h.Clear(CHASH_KEEP);
}

TEST(CHash, DuplicateKeysAreAllKept) {
  CHash<Tracked> h(8);
  Tracked a(1), b(2);
  h.Insert(3, &a);
  h.Insert(3, &b);
  EXPECT_EQ(h.count, 2);
  // Delete takes out one node per call, the oldest with that key, not every duplicate.
  EXPECT_TRUE(h.Delete(3, CHASH_KEEP));  // the first one
  EXPECT_EQ(Walk(h), (std::vector<int>{2}));
  h.Clear(CHASH_KEEP);
}

TEST(CHash, NegativeKeysAndTinyTables) {
  CHash<Tracked> h(0);  // taken as one bucket
  // A mask of 0 sends any key, negative ones included, to bucket 0.
  EXPECT_EQ(h.mask, 0);
  Tracked a(7);
  h.Insert(-12345, &a);
  EXPECT_EQ(h.FindNode(-12345)->data, &a);
  EXPECT_TRUE(h.Delete(-12345, CHASH_KEEP));
  EXPECT_EQ(h.count, 0);
}

TEST(CHash, DisposalModes) {
  struct Case {
    int mode;
    int destroyed;  // destructor calls for two nodes
  } cases[] = {{CHASH_KEEP, 0}, {CHASH_DELETE, 2}, {CHASH_FREE, 0}, {CHASH_DESTROY_FREE, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Tracked keepA(1), keepB(2);
    // Allocation has to fit the disposal: new for CHASH_DELETE, locals for CHASH_KEEP, and
    // MemAlloc with placement new for the two modes that free. CHASH_FREE releases the memory
    // without running the destructor.
    auto make = [&](int id, Tracked* kept) -> Tracked* {
      if (c.mode == CHASH_DELETE) return new Tracked(id);
      if (c.mode == CHASH_KEEP) return kept;
      return new (MemAlloc(sizeof(Tracked), __FILE__, __LINE__, false)) Tracked(id);
    };
    CHash<Tracked> h(2);
    h.Insert(1, make(1, &keepA));
    h.Insert(2, make(2, &keepB));
    Tracked::destroyed = 0;
    EXPECT_TRUE(h.Delete(1, c.mode));
    h.Clear(c.mode);
    EXPECT_EQ(h.count, 0);
    // Read while keepA and keepB are still in scope, so their own destruction is not counted.
    EXPECT_EQ(Tracked::destroyed, c.destroyed);
  }
  Tracked::destroyed = 0;
  CHash<Tracked> empty(4);
  empty.Clear(CHASH_DESTROY_FREE);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(Tracked::destroyed, 0);
}

TEST(CHash, ClearEmptiesBucketsForReuse) {
  CHash<Tracked> h(4);
  Tracked a(1), b(2);
  h.Insert(1, &a);
  h.Clear(CHASH_KEEP);
  EXPECT_EQ(Walk(h), std::vector<int>{});
  // Key 5 falls in bucket 1 as key 1 did, so a node left behind by Clear would show up in the
  // walk.
  h.Insert(5, &b);
  EXPECT_EQ(Walk(h), (std::vector<int>{2}));
  h.Clear(CHASH_KEEP);
}

TEST(CHash, BucketGroupsAndResizeKeepTheOrder) {
  // Keys far apart (buckets in groups made on first use, empty groups between them) walk in bucket
  // order, insertion order within a bucket, forwards and backwards, before and after a resize.
  CHash<Tracked> h(256);
  std::vector<Tracked> items;
  // The table stores addresses of these elements; the reserve keeps emplace_back from moving them.
  items.reserve(10);
  const int keys[] = {700, 3, 259, 200, 3, 17, 255, 513, 16, 1023};
  for (int i = 0; i < 10; i++) items.emplace_back(i);
  for (int i = 0; i < 10; i++) h.Insert(keys[i], &items[i]);
  // Buckets (key & 255): 513 -> 1; 3, 259, 3 -> 3; 16; 17; 700 -> 188; 200; 255, 1023 -> 255.
  const std::vector<int> order = {7, 1, 2, 4, 8, 5, 0, 3, 6, 9};
  EXPECT_EQ(Walk(h), order);
  // Both searches include the bucket they start from and answer -1 when none is left in their
  // direction.
  EXPECT_EQ(h.NonEmptyFrom(0), 1);
  EXPECT_EQ(h.NonEmptyFrom(18), 188);
  EXPECT_EQ(h.NonEmptyDownFrom(187), 17);
  EXPECT_EQ(h.NonEmptyDownFrom(0), -1);
  EXPECT_EQ(h.Last(3)->data, &items[4]);
  EXPECT_EQ(h.First(100), nullptr);
  // Grown: the buckets change, the nodes of one key keep their order (the first 3 is found first).
  h.Resize(4096);
  EXPECT_EQ(h.mask, 4095);
  EXPECT_EQ(h.count, 10);
  EXPECT_EQ(h.FindNode(3)->data, &items[1]);
  // Every key is below 4096, so each now has its own value as bucket and the walk follows key
  // order: 259 has left bucket 3 and 1023 has left bucket 255.
  EXPECT_EQ(Walk(h), (std::vector<int>{1, 4, 8, 5, 3, 6, 2, 7, 0, 9}));
  EXPECT_TRUE(h.Delete(3, CHASH_KEEP));
  EXPECT_EQ(h.FindNode(3)->data, &items[4]);
  h.Clear(CHASH_KEEP);
  EXPECT_EQ(Walk(h), std::vector<int>{});
}

TEST(CHash, WalksInBucketOrderAsBucketsFillEmptyAndOutgrowTheTable) {
  // Few buckets in use are held inside the table; emptied ones make room for others; the ninth at
  // once moves them all to groups. The walk, both ways, and every lookup see the same buckets
  // throughout.
  CHash<Tracked> h(256);
  std::vector<Tracked> items;
  // Room for more than the 17 objects added below, so the addresses held by the table and by live
  // stay valid.
  items.reserve(64);
  std::vector<std::pair<int, Tracked*>> live;  // (key, data) in insertion order
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    std::vector<std::pair<int, Tracked*>> want = live;
    // The sort must be stable: it orders by bucket alone and leaves insertion order within a
    // bucket, which is the order the walk has to give.
    std::stable_sort(want.begin(), want.end(),
                     [](auto& a, auto& b) { return (a.first & 255) < (b.first & 255); });
    std::vector<int> forward, backward, expected;
    for (auto& w : want) expected.push_back(w.second->id);
    forward = Walk(h);
    // Goes from the last bucket down and from each bucket's last node back, putting ids in front,
    // so the result reads forwards and also proves the prev links.
    for (int i = h.NonEmptyDownFrom(h.mask); i >= 0; i = h.NonEmptyDownFrom(i - 1))
      for (CHash<Tracked>::Node* n = h.Last(i); n; n = n->prev)
        backward.insert(backward.begin(), n->data->id);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(h.count, int(live.size()));
    for (auto& w : live) EXPECT_NE(h.FindNode(w.first), nullptr) << w.first;
  };
  auto add = [&](int key) {
    items.emplace_back(int(items.size()));
    h.Insert(key, &items.back());
    live.push_back({key, &items.back()});
  };
  auto remove = [&](int key) {
    ASSERT_TRUE(h.Delete(key, CHASH_KEEP));
    // Drops the first entry with this key from the model, because Delete removes the oldest
    // duplicate.
    for (size_t i = 0; i < live.size(); i++)
      if (live[i].first == key) {
        live.erase(live.begin() + long(i));
        break;
      }
  };
  for (int key : {200, 7, 519, 7, 100, 3, 255, 64, 128}) add(key);  // buckets 200 7 100 3 255 64 128: 7
  check("seven buckets");
  remove(100);
  remove(3);
  add(40);  // the eighth bucket held
  add(41);  // no room: the two emptied ones are dropped
  // Now eight buckets are in use: 200, 7, 255, 64, 128, 40, 41 and 2. Key 90 below is the ninth.
  add(2);
  check("emptied buckets dropped");
  for (int key : {90, 91, 300, 1000}) add(key);  // a ninth bucket in use: groups
  check("in groups");
  // Bucket 7 held 7, 519 and 7. The first two go, and the new 7 must line up behind the one that
  // remained.
  remove(7);
  remove(519);
  add(7);
  check("removed and added again");
  h.Clear(CHASH_KEEP);
  live.clear();
  check("cleared");
  CHash<Tracked> grown(256);
  // Keys 5 and 261 share bucket 5 until the resize parts them. The ids are 5 % 3 = 2 and 0 for
  // both 261 and 9, so one object is stored twice; the walk after the resize goes 5, 9, 261.
  for (int key : {5, 261, 9}) grown.Insert(key, &items[size_t(key % 3)]);
  grown.Resize(1024);  // from buckets held inside
  EXPECT_EQ(grown.FindNode(261)->data, &items[0]);
  EXPECT_EQ(Walk(grown), (std::vector<int>{2, 0, 0}));
  grown.Clear(CHASH_KEEP);
}

// ---- CList -------------------------------------------------------------------------------------

TEST(CList, GetAnswersNullOutsideItsBounds) {
  CList<int> list;
  EXPECT_EQ(list.Get(0), nullptr);
  int v[20];
  for (int i = 0; i < 20; i++) EXPECT_EQ(list.Add(&v[i]), i);
  struct Case {
    int index;
    int* expected;
  } cases[] = {{-1, nullptr}, {0, &v[0]}, {19, &v[19]}, {20, nullptr}, {INT_MAX, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(list.Get(c.index), c.expected) << c.index;
  // Index 20 equals the count: Set only overwrites existing entries and does not extend the list.
  EXPECT_FALSE(list.Set(20, &v[0]));
  EXPECT_TRUE(list.Set(3, &v[0]));
  EXPECT_EQ(list.Get(3), &v[0]);
  // The entries point into a local array, so clearing may only forget them, not free them.
  list.Clear();
  EXPECT_EQ(list.Get(0), nullptr);
}
