#include "core/memory_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/bucket.h"

namespace {

// Element size of the pool that serves p, 0 when no pool does.
int PoolOf(const void* p) {
  CBucketBase* b = MemRangeFind(p);
  return b ? b->ElementSize() : 0;
}

bool AllBytes(const void* p, size_t from, size_t to, uint8_t value) {
  const uint8_t* b = (const uint8_t*)p;
  for (size_t i = from; i < to; i++)
    if (b[i] != value) return false;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::string s;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

}  // namespace

TEST(MemoryManager, ZeroSizeGivesNull) {
  EXPECT_EQ(MemAlloc(0, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemRealloc(nullptr, 0, __FILE__, __LINE__), nullptr);
  MemFree(nullptr);  // nothing happens
}

TEST(MemoryManager, RequestSizesPickTheirPool) {
  struct Case {
    size_t size;
    int pool;  // element size of the serving pool; 0 = a header block on the general heap
  } cases[] = {
      {1, 8},    {8, 8},     {9, 16},        {16, 16},   {17, 32},   {32, 32}, {33, 64},
      {64, 64},  {65, 128},  {128, 128},     {129, 256}, {256, 256}, {257, 0}, {1000, 0},
      {8192, 0}, {16383, 0}, {16384, 16384}, {16385, 0}, {32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = KQ_ALLOC(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PoolOf(p), c.pool);
    EXPECT_EQ(MemIsOwnBlock(p), c.pool == 0);
    // Every block is aligned to its element size, header blocks (and values in them) to 16.
    size_t align = c.pool == 0 ? 16 : (size_t)c.pool;
    EXPECT_EQ((uintptr_t)p % align, 0u);
    memset(p, 0xAB, c.size);  // the whole request is usable
    MemFree(p);
  }
}

TEST(MemoryManager, HeaderBlockCarriesSizeAndMagic) {
  uint8_t* p = (uint8_t*)KQ_ALLOC(300);
  const MemBlockHeader* h = (const MemBlockHeader*)p - 1;
  EXPECT_EQ(h->size, 300u);
  EXPECT_EQ(h->magic1, 0xDEADC0DEu);
  EXPECT_EQ(h->magic2, 0xBAADB00Bu);
  EXPECT_EQ(h->zero, 0u);
  MemFree(p);
}

TEST(MemoryManager, ClearZeroesPooledAndHeaderBlocks) {
  for (size_t size : {5, 24, 200, 16384, 500}) {
    SCOPED_TRACE(size);
    // Dirty a block, give it back, and take the same size again cleared (pools reuse LIFO).
    void* dirty = KQ_ALLOC(size);
    memset(dirty, 0xCD, size);
    MemFree(dirty);
    void* p = KQ_ALLOC_CLEAR(size);
    EXPECT_TRUE(AllBytes(p, 0, size, 0));
    MemFree(p);
  }
}

TEST(MemoryManager, HugeRequestsAreRefused) {
  EXPECT_EQ(MemAlloc(MEM_MAX_REQUEST, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemAlloc((size_t)1 << 40, __FILE__, __LINE__, false), nullptr);
}

TEST(MemoryManager, ReallocOfNullGivesZeroedBlock) {
  void* dirty = KQ_ALLOC(64);
  memset(dirty, 0xEE, 64);
  MemFree(dirty);
  void* p = MemRealloc(nullptr, 40, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PoolOf(p), 64);
  EXPECT_TRUE(AllBytes(p, 0, 40, 0));
  MemFree(p);
}

TEST(MemoryManager, ReallocThatDoesNotGrowReturnsSameBlock) {
  struct Case {
    size_t first, second;
  } cases[] = {{20, 0}, {20, 30}, {20, 32}, {20, 10}, {300, 0}, {300, 300}, {300, 1}, {16384, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " -> " << c.second);
    void* p = KQ_ALLOC(c.first);
    memset(p, 0x5A, c.first);
    EXPECT_EQ(MemRealloc(p, c.second, __FILE__, __LINE__), p);
    EXPECT_TRUE(AllBytes(p, 0, c.first, 0x5A));  // the block is kept whole
    MemFree(p);
  }
}

TEST(MemoryManager, ReallocGrowthCopiesAndZeroFills) {
  // A 20-byte request sits in a 32-byte element: all 32 bytes move, the rest is zero.
  uint8_t* p = (uint8_t*)KQ_ALLOC(20);
  memset(p, 0x11, 32);
  uint8_t* q = (uint8_t*)MemRealloc(p, 33, __FILE__, __LINE__);
  ASSERT_NE(q, p);
  EXPECT_EQ(PoolOf(q), 64);
  EXPECT_TRUE(AllBytes(q, 0, 32, 0x11));
  EXPECT_TRUE(AllBytes(q, 32, 64, 0));
  MemFree(q);

  // Header block 300 -> 1000: new header block, 300 bytes copied, 700 zeros, total up by 700.
  int64_t before = MemTotalBytes();
  uint8_t* h = (uint8_t*)KQ_ALLOC(300);
  memset(h, 0x22, 300);
  uint8_t* g = (uint8_t*)MemRealloc(h, 1000, __FILE__, __LINE__);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(MemIsOwnBlock(g));
  EXPECT_EQ(((MemBlockHeader*)g - 1)->size, 1000u);
  EXPECT_TRUE(AllBytes(g, 0, 300, 0x22));
  EXPECT_TRUE(AllBytes(g, 300, 1000, 0));
  EXPECT_EQ(MemTotalBytes() - before, 1000);
  MemFree(g);
  EXPECT_EQ(MemTotalBytes(), before);

  // Pool to header block and header block to pool keep the bytes too.
  uint8_t* s = (uint8_t*)KQ_ALLOC(100);
  memset(s, 0x33, 128);
  uint8_t* t = (uint8_t*)MemRealloc(s, 5000, __FILE__, __LINE__);
  EXPECT_TRUE(MemIsOwnBlock(t));
  EXPECT_TRUE(AllBytes(t, 0, 128, 0x33));
  EXPECT_TRUE(AllBytes(t, 128, 5000, 0));
  MemFree(t);
}

// MemGrow: the growth arrays and appended texts use. Whatever the block, the old bytes stay, the
// grown part reads zero, the total counts the header blocks' bytes, and *usable tells the room.
TEST(MemoryManager, GrowKeepsBytesZeroFillsAndTellsTheRoom) {
  struct Case {
    const char* scenario;
    size_t from;  // 0: no block yet
    size_t to;
    size_t usable;   // what the grown block holds
    bool sameBlock;  // the block stays where it is (pooled room, or a request that does not grow)
  } cases[] = {
      {"no block yet", 0, 40, 64, false},
      {"within a pooled element", 20, 30, 32, true},
      {"pooled element to a larger pool", 20, 33, 64, false},
      {"pooled element to a header block", 100, 5000, 5000, false},
      {"header block grows", 300, 1000, 1000, false},
      {"header block grows large", 1000, 3u << 20, 3u << 20, false},
      {"header block asked to shrink", 1000, 500, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    int64_t before = MemTotalBytes();
    uint8_t* p = c.from ? (uint8_t*)KQ_ALLOC_CLEAR(c.from) : nullptr;
    if (p) memset(p, 0x5A, c.from);
    size_t usable = 0;
    uint8_t* q = (uint8_t*)KQ_GROW(p, c.to, &usable);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(usable, c.usable);
    if (c.sameBlock) {
      EXPECT_EQ(q, p);
    }
    EXPECT_TRUE(AllBytes(q, 0, c.from, 0x5A));
    if (!c.sameBlock) {
      EXPECT_TRUE(AllBytes(q, c.from, c.usable, 0));
    }
    EXPECT_EQ(MemIsOwnBlock(q), PoolOf(q) == 0);
    if (MemIsOwnBlock(q)) {
      EXPECT_EQ(((MemBlockHeader*)q - 1)->size, c.usable);
    }
    EXPECT_EQ(MemTotalBytes() - before, MemIsOwnBlock(q) ? int64_t(c.usable) : 0);
    memset(q, 0x6B, usable);  // all of it is the caller's
    MemFree(q);
    EXPECT_EQ(MemTotalBytes(), before);
  }
}

TEST(MemoryManager, GrowRefusesWhatReallocRefuses) {
  char* foreign = (char*)malloc(64);
  strcpy(foreign, "keep me");
  size_t usable = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(KQ_GROW(foreign, 128, &usable), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Why are we reallocing a block that we didn't alloc?!\n");
  EXPECT_STREQ(foreign, "keep me");
  EXPECT_EQ(usable, 7u);
  free(foreign);

  uint8_t* h = (uint8_t*)KQ_ALLOC(300);
  memset(h, 0x22, 300);
  EXPECT_EQ(KQ_GROW(h, MEM_MAX_REQUEST, &usable), nullptr);
  EXPECT_EQ(((MemBlockHeader*)h - 1)->size, 300u);
  EXPECT_TRUE(AllBytes(h, 0, 300, 0x22));
  MemFree(h);
  EXPECT_EQ(KQ_GROW(nullptr, 0, &usable), nullptr);
}

TEST(MemoryManager, ForeignBlocks) {
  // Texts duplicated by the C library go back to the general heap.
  MemFree(strdup("duplicated by the C library"));

  // Realloc refuses them with a message and leaves them alone; MemReallocPtr keeps the pointer.
  char* foreign = (char*)malloc(64);
  strcpy(foreign, "keep me");
  testing::internal::CaptureStdout();
  EXPECT_EQ(MemRealloc(foreign, 128, __FILE__, __LINE__), nullptr);
  void* slot = foreign;
  EXPECT_EQ(MemReallocPtr(&slot, 128, __FILE__, __LINE__), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Why are we reallocing a block that we didn't alloc?!\n"
            "Why are we reallocing a block that we didn't alloc?!\n");
  EXPECT_EQ(slot, (void*)foreign);
  EXPECT_STREQ(foreign, "keep me");
  EXPECT_FALSE(MemIsOwnBlock(foreign));
  free(foreign);
}

TEST(MemoryManager, ReallocPtrStoresTheNewBlock) {
  void* p = nullptr;
  void* q = MemReallocPtr(&p, 300, __FILE__, __LINE__);
  EXPECT_EQ(p, q);
  EXPECT_TRUE(MemIsOwnBlock(p));
  MemFree(p);
}

TEST(MemoryManager, OwnBlockAnswers) {
  void* pooled = KQ_ALLOC(100);
  void* header = KQ_ALLOC(300);
  EXPECT_FALSE(MemIsOwnBlock(nullptr));
  EXPECT_FALSE(MemIsOwnBlock(pooled));
  EXPECT_TRUE(MemIsOwnBlock(header));

  // A pooled element stays a pooled element even when its neighbour holds the header's magic.
  uint32_t* a = (uint32_t*)KQ_ALLOC(16);
  uint32_t* b = (uint32_t*)KQ_ALLOC(16);
  uint32_t* lower = a < b ? a : b;
  uint32_t* upper = a < b ? b : a;
  if (upper - lower == 4) {
    lower[1] = MEM_MAGIC_1;
    lower[2] = MEM_MAGIC_2;
    EXPECT_FALSE(MemIsOwnBlock(upper));
  }
  MemFree(a);
  MemFree(b);
  MemFree(pooled);
  MemFree(header);
}

TEST(MemoryManager, PoolOf16KGrowsByChunksOf15) {
  CBucketBase* pool = MemPool(6);
  ASSERT_EQ(pool->ElementSize(), 16384);
  EXPECT_EQ((CBucket<16384, 262144, 1>::kElementsPerChunk), 15);
  // Drain what is free, then the next request adds exactly one chunk.
  int usedBefore = pool->usedCount;
  std::vector<void*> blocks;
  while (pool->freeCount > 0) blocks.push_back(KQ_ALLOC(16384));
  blocks.push_back(KQ_ALLOC(16384));
  EXPECT_EQ(pool->freeCount, 14);
  for (void* p : blocks) MemFree(p);
  EXPECT_EQ(pool->usedCount, usedBefore);
}

TEST(MemoryManager, RangeTableFindsEveryChunkAfterGrowing) {
  // 300 blocks of 16 KiB need 20 chunks: more than the table's first 16 pairs.
  std::vector<void*> blocks;
  for (int i = 0; i < 300; i++) blocks.push_back(KQ_ALLOC(16384));
  for (void* p : blocks) EXPECT_EQ(PoolOf(p), 16384);
  // Addresses between chunks and just before a chunk's first byte belong to no pool.
  int stack = 0;
  EXPECT_EQ(MemRangeFind(&stack), nullptr);
  for (void* p : blocks) MemFree(p);
}

TEST(MemoryManager, ThreadsShareThePools) {
  auto work = [](int seed, bool* ok) {
    std::vector<std::pair<uint8_t*, size_t>> live;
    for (int i = 0; i < 20000; i++) {
      size_t size = 1 + (size_t)((i * 37 + seed * 11) % 400);
      uint8_t* p = (uint8_t*)KQ_ALLOC(size);
      memset(p, (uint8_t)(seed + i), size);
      live.push_back({p, size});
      if (live.size() > 64) {
        auto [q, n] = live.front();
        live.erase(live.begin());
        uint8_t expect = q[0];
        if (!AllBytes(q, 0, n, expect)) *ok = false;
        MemFree(q);
      }
    }
    for (auto& [q, n] : live) MemFree(q);
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) threads.emplace_back(work, t, &ok[t]);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST(MemoryManager, PrintTotalShowsDecimalAndHex) {
  int64_t before = MemTotalBytes();
  void* p = KQ_ALLOC(1000);
  char expected[128];
  snprintf(expected, sizeof expected, "Total memory used = %lld(0x%08llx) bytes\n",
           (long long)(before + 1000), (unsigned long long)(before + 1000));
  testing::internal::CaptureStdout();
  MemPrintTotal();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  if (before == 0) {
    EXPECT_STREQ(expected, "Total memory used = 1000(0x000003e8) bytes\n");
  }
  MemFree(p);
  EXPECT_EQ(MemTotalBytes(), before);
}

TEST(MemoryManager, FrameCounter) {
  int64_t n = MemFrameCount();
  MemNextFrame();
  MemNextFrame();
  EXPECT_EQ(MemFrameCount(), n + 2);
}

TEST(MemoryManager, LockIsReentrantAroundAllocations) {
  MemLock();
  void* p = KQ_ALLOC(40);  // takes the same lock again
  MemFree(p);
  MemUnlock();
}

TEST(MemoryManagerDeathTest, OutOfMemoryEndsTheProcess) {
  // The line on standard output, seen here through standard error.
  EXPECT_EXIT(
      {
        dup2(fileno(stderr), fileno(stdout));
        OutOfMemoryHandler(123);
      },
      testing::ExitedWithCode(255), "Out of Memory allocating 123 bytes\n");
  // The window layer's box gets the fixed text and caption.
  EXPECT_EXIT(
      {
        MemSetOutOfMemoryBox(
            [](const char* text, const char* caption) { fprintf(stderr, "[%s|%s]", text, caption); });
        OutOfMemoryHandler(1);
      },
      testing::ExitedWithCode(255), "\\[Out of Memory!\\|Fatal Memory Error\\]");
}

TEST(MemoryEventLog, WritesTaggedRecords) {
  std::string path = testing::TempDir() + "kq_mem_event_log.bin";
  for (int capacity : {0, 16, 4096}) {
    SCOPED_TRACE(capacity);
    remove(path.c_str());
    MemoryEventLog("not open: %d", 1);  // no log, no effect
    ASSERT_TRUE(MemoryEventLog_Open(path.c_str(), capacity));
    MemoryEventLog("SwitchRoom to %s", "room0");
    MemoryEventLog("%s", "");
    MemoryEventLog_Close();
    std::string expected("EVNT\x13\0\0\0SwitchRoom to room0EVNT\0\0\0\0", 35);
    EXPECT_EQ(ReadFile(path), expected);
  }
  // Texts are cut to 511 bytes.
  remove(path.c_str());
  ASSERT_TRUE(MemoryEventLog_Open(path.c_str(), 0));
  MemoryEventLog("%s", std::string(600, 'x').c_str());
  MemoryEventLog_Close();
  std::string log = ReadFile(path);
  ASSERT_EQ(log.size(), 8u + 511u);
  EXPECT_EQ(log.substr(4, 4), std::string("\xff\x01\0\0", 4));
  remove(path.c_str());
}

TEST(MemoryManager, StackTraceCountsDownToTheOutermostFrame) {
  char* text = StackTraceLog();
  ASSERT_NE(text, nullptr);
  std::string s(text);
  free(text);
  EXPECT_NE(s.find(" - 0x"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
  size_t last = s.rfind("\r\n", s.size() - 3);
  std::string lastLine = last == std::string::npos ? s : s.substr(last + 2);
  EXPECT_EQ(lastLine.substr(0, 3), "0: ");
}

// ---- pools owned elsewhere ---------------------------------------------------------------------

TEST(Bucket, OwnedPoolChecksItsChunks) {
  // Static: chunks are never returned, and a static bucket keeps them reachable.
  static CBucket<32, 1024, 0> bucket;
  EXPECT_EQ((CBucket<32, 1024, 0>::kElementsPerChunk), 31);
  uint8_t* a = (uint8_t*)bucket.Alloc(false);
  EXPECT_EQ(bucket.freeCount, 30);
  EXPECT_EQ(bucket.usedCount, 1);
  EXPECT_EQ((uintptr_t)a % 32, 0u);
  // Fresh elements carry the chunk fill; the highest element is handed out first.
  EXPECT_TRUE(AllBytes(a + 8, 0, 24, 0x78));
  uint8_t* b = (uint8_t*)bucket.Alloc(true);
  EXPECT_EQ(b, a - 32);
  EXPECT_TRUE(AllBytes(b, 0, 32, 0));
  // Not in any chunk of this bucket: refused, nothing changes.
  uint8_t outside[64];
  EXPECT_FALSE(bucket.Free(outside));
  EXPECT_EQ(bucket.usedCount, 2);
  EXPECT_TRUE(bucket.Free(a));
  EXPECT_TRUE(bucket.Free(b));
  EXPECT_EQ(bucket.Validate(), 31);
  // Chunks of owned pools are not in the manager's range table.
  EXPECT_EQ(MemRangeFind(a), nullptr);
  // The 32nd element needs a second chunk.
  std::vector<void*> all;
  for (int i = 0; i < 32; i++) all.push_back(bucket.Alloc(false));
  EXPECT_EQ(bucket.freeCount, 30);
  for (void* p : all) EXPECT_TRUE(bucket.Free(p));
  static CBucket<32, 1024, 0> empty;
  EXPECT_FALSE(empty.Free(a));  // an empty chunk list owns nothing
}

namespace {
void ValidateCorruptBucket() {
  static CBucket<16, 1024, 0> bucket;
  void* p = bucket.Alloc(false);
  bucket.Free(p);
  static uint8_t stray[16];
  *(void**)stray = nullptr;
  *(void**)p = stray;  // a free entry that points outside every chunk
  bucket.Validate();
}
}  // namespace

TEST(BucketDeathTest, CorruptFreeListStopsTheProcess) { EXPECT_DEATH(ValidateCorruptBucket(), "corrupted"); }
