#include "core/memory_manager.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include "core/bucket.h"
#include "core/console.h"
#include "core/mutex.h"

// ---- release console -------------------------------------------------------------------------
// The one place where the manager's messages leave it.
static void MemReleasePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void MemReleasePrint(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (ReleaseConsole) {
    ReleaseConsole->Output("%s", text);
  } else {
    fputs(text, stdout);
  }
}

// ---- state -------------------------------------------------------------------------------------

// The seven pools, tried in this order by request size. Constant-initialised, so they are ready
// before any static initialiser of the program can allocate.
static constinit CBucket<8, 131072, 1> s_pool8;
static constinit CBucket<16, 262144, 1> s_pool16;
static constinit CBucket<32, 262144, 1> s_pool32;
static constinit CBucket<64, 524288, 1> s_pool64;
static constinit CBucket<128, 524288, 1> s_pool128;
static constinit CBucket<256, 1048576, 1> s_pool256;
static constinit CBucket<16384, 262144, 1> s_pool16384;
static CBucketBase* const s_pools[7] = {&s_pool8,   &s_pool16,  &s_pool32,   &s_pool64,
                                        &s_pool128, &s_pool256, &s_pool16384};

static bool s_poolsAllowed = false;
static bool s_poolsInitialised = false;
static std::atomic<int64_t> s_totalBytes{0};  // bytes of live header blocks
static std::atomic<int64_t> s_frameCount{0};
static MemMessageBoxFn s_outOfMemoryBox = nullptr;
int64_t BucketValidatedEntries = 0;

// Address-range table: sorted (first byte, last byte) pairs of the pool chunks. Seen as a flat
// array of 2 * count words, a pointer lies inside a pair exactly when the first word >= it sits
// at an odd position.
static uintptr_t* s_ranges = nullptr;
static int s_rangeCount = 0;     // pairs in use
static int s_rangeCapacity = 0;  // pairs allocated

// Made on first need and never destroyed: allocations can happen until the very end of the run.
static Mutex* MemMutex() {
  static Mutex* m = new Mutex("MemoryManagerMutex");
  return m;
}

namespace {
struct MemGuard {
  MemGuard() { MemMutex()->Lock(); }
  ~MemGuard() { MemMutex()->Unlock(); }
};
}  // namespace

void MemLock() { MemMutex()->Lock(); }
void MemUnlock() { MemMutex()->Unlock(); }

// ---- general heap ------------------------------------------------------------------------------

void* MemHeapAlloc(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) OutOfMemoryHandler(size);
  return p;
}

// calloc leaves memory the kernel has only just handed over untouched, as it reads as zero already:
// a large cleared block (a surface's pixel copy) costs no page faults until it is really written.
static void* MemHeapAllocClear(size_t size) {
  void* p = calloc(1, size ? size : 1);
  if (!p) OutOfMemoryHandler(size);
  return p;
}

static void* MemHeapRealloc(void* p, size_t size) {
  void* q = realloc(p, size ? size : 1);
  if (!q) OutOfMemoryHandler(size);
  return q;
}

// Reads the two magic words in front of p. A foreign pointer's words belong to the C library's
// own bookkeeping, so the reads are deliberately left out of the address sanitizer's checks.
__attribute__((no_sanitize("address"))) static bool IsHeaderBlock(const void* p) {
  const volatile uint8_t* b = (const volatile uint8_t*)p - 12;
  uint32_t m1 = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  uint32_t m2 = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
  return m1 == MEM_MAGIC_1 && m2 == MEM_MAGIC_2;
}

static MemBlockHeader* HeaderOf(void* p) { return (MemBlockHeader*)p - 1; }

// ---- range table -------------------------------------------------------------------------------

void MemRangeAdd(uintptr_t first, uintptr_t last) {
  if (!s_ranges) {
    s_rangeCapacity = 16;
    s_ranges = (uintptr_t*)MemHeapAlloc(sizeof(uintptr_t) * 2 * s_rangeCapacity);
  }
  if (s_rangeCount + 1 >= s_rangeCapacity) {
    s_rangeCapacity = s_rangeCapacity * 3 / 2;
    s_ranges = (uintptr_t*)MemHeapRealloc(s_ranges, sizeof(uintptr_t) * 2 * s_rangeCapacity);
  }
  int i = 0;
  while (i < s_rangeCount && s_ranges[2 * i] <= first) i++;
  memmove(&s_ranges[2 * i + 2], &s_ranges[2 * i], sizeof(uintptr_t) * 2 * (s_rangeCount - i));
  s_ranges[2 * i] = first;
  s_ranges[2 * i + 1] = last;
  s_rangeCount++;
}

CBucketBase* MemRangeFind(const void* p) {
  uintptr_t a = (uintptr_t)p;
  int lo = 0, hi = 2 * s_rangeCount;  // lower bound: first word >= a
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (s_ranges[mid] < a)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= 2 * s_rangeCount || (lo & 1) == 0) return nullptr;
  uint8_t* chunk = (uint8_t*)s_ranges[lo - 1];
  return *(CBucketBase**)(chunk + sizeof(void*));
}

CBucketBase* MemPool(int index) { return index >= 0 && index < 7 ? s_pools[index] : nullptr; }

// ---- allocation --------------------------------------------------------------------------------

void* MemAllocPooled(size_t size, bool clear) {
  if (!s_poolsAllowed) return nullptr;
  if (!s_poolsInitialised) {
    if (!s_ranges) {
      s_rangeCapacity = 16;
      s_ranges = (uintptr_t*)MemHeapAlloc(sizeof(uintptr_t) * 2 * s_rangeCapacity);
    }
    for (CBucketBase* b : s_pools) {
      b->Init();
      b->freeCount = 0;
    }
    s_poolsInitialised = true;
  }
  if (size <= 8) return s_pool8.Alloc(clear);
  if (size <= 16) return s_pool16.Alloc(clear);
  if (size <= 32) return s_pool32.Alloc(clear);
  if (size <= 64) return s_pool64.Alloc(clear);
  if (size <= 128) return s_pool128.Alloc(clear);
  if (size <= 256) return s_pool256.Alloc(clear);
  if (size == 16384) return s_pool16384.Alloc(clear);
  return nullptr;
}

void* MemAllocLocked(size_t size, const char* file, int line, bool clear) {
  MemGuard guard;
  void* p = MemAllocPooled(size, clear);
  if (p) return p;
  if (size >= MEM_MAX_REQUEST) return nullptr;
  MemBlockHeader* h = (MemBlockHeader*)(clear ? MemHeapAllocClear(size + sizeof(MemBlockHeader))
                                              : MemHeapAlloc(size + sizeof(MemBlockHeader)));
  h->size = (uint32_t)size;
  h->magic1 = MEM_MAGIC_1;
  h->magic2 = MEM_MAGIC_2;
  h->zero = 0;
  s_totalBytes.fetch_add((int64_t)size, std::memory_order_relaxed);
  return h + 1;
}

void* MemAlloc(size_t size, const char* file, int line, bool clear) {
  if (size == 0) return nullptr;
  // MemAllocLocked already clears what it hands out when asked to.
  return MemAllocLocked(size, file, line, clear);
}

void MemFree(void* p) {
  if (!p) return;
  MemGuard guard;
  if (CBucketBase* pool = MemRangeFind(p)) {
    if (pool->Free(p)) return;
  }
  if (IsHeaderBlock(p)) {
    MemBlockHeader* h = HeaderOf(p);
    s_totalBytes.fetch_sub((int64_t)h->size, std::memory_order_relaxed);
    free(h);
    return;
  }
  free(p);  // a block the C library made (a duplicated text and the like)
}

void* MemRealloc(void* p, size_t size, const char* file, int line) {
  if (!p) {
    if (size == 0) return nullptr;
    return MemAllocLocked(size, file, line, true);
  }
  MemGuard guard;
  size_t oldSize = 0;
  CBucketBase* pool = MemRangeFind(p);
  if (pool && pool->ElementSize() != 0) {
    oldSize = (size_t)pool->ElementSize();
  } else if (IsHeaderBlock(p)) {
    oldSize = HeaderOf(p)->size;
  } else {
    MemReleasePrint("Why are we reallocing a block that we didn't alloc?!\n");
    return nullptr;
  }
  if (size <= oldSize) return p;
  void* q = MemAllocLocked(size, file, line, true);
  if (!q) return nullptr;  // beyond the largest request: the old block stays as it was
  memcpy(q, p, oldSize);
  MemFree(p);
  return q;
}

void* MemReallocPtr(void** pp, size_t size, const char* file, int line) {
  void* q = MemRealloc(*pp, size, file, line);
  if (q) *pp = q;
  return q;
}

// The bytes a known block holds (under the lock): a pooled element's size or a header block's size.
static size_t BlockSize(const void* p) {
  CBucketBase* pool = MemRangeFind(p);
  if (pool && pool->ElementSize() != 0) return (size_t)pool->ElementSize();
  return IsHeaderBlock(p) ? HeaderOf(const_cast<void*>(p))->size : 0;
}

void* MemGrow(void* p, size_t size, size_t* usable, const char* file, int line) {
  MemGuard guard;
  if (p && size < MEM_MAX_REQUEST && !MemRangeFind(p) && IsHeaderBlock(p)) {
    MemBlockHeader* h = HeaderOf(p);
    size_t old = h->size;
    if (size > old) {
      // realloc keeps the header with the block; large blocks move by remapping their pages.
      h = (MemBlockHeader*)MemHeapRealloc(h, size + sizeof(MemBlockHeader));
      memset((uint8_t*)(h + 1) + old, 0, size - old);
      h->size = (uint32_t)size;
      s_totalBytes.fetch_add((int64_t)(size - old), std::memory_order_relaxed);
    }
    if (usable) *usable = h->size;
    return h + 1;
  }
  void* q = MemRealloc(p, size, file, line);
  if (q && usable) *usable = BlockSize(q);
  return q;
}

bool MemIsOwnBlock(const void* p) {
  if (!p) return false;
  MemGuard guard;
  // A pooled element is never a header block, whatever its neighbour's bytes happen to hold.
  if (MemRangeFind(p)) return false;
  return IsHeaderBlock(p);
}

void MemEnablePools() {
  MemMutex();
  s_poolsAllowed = true;
}

// ---- diagnostics -------------------------------------------------------------------------------

void MemTagPush(const char*) {}
void MemTagPop() {}
void MemDumpStats(int, const char*) {}
void MemNextFrame() { s_frameCount.fetch_add(1, std::memory_order_relaxed); }
int64_t MemFrameCount() { return s_frameCount.load(std::memory_order_relaxed); }
int64_t MemTotalBytes() { return s_totalBytes.load(std::memory_order_relaxed); }

void MemPrintTotal() {
  long long total = (long long)MemTotalBytes();
  MemReleasePrint("Total memory used = %lld(0x%08llx) bytes\n", total, (unsigned long long)total);
}

[[noreturn]] void Bucket_Corrupt(const CBucketBase* bucket, const void* entry) {
  fprintf(stderr, "Memory pool of %d-byte elements corrupted: free entry %p lies in none of its chunks\n",
          bucket->ElementSize(), entry);
  fflush(stderr);
  abort();
}

// ---- memory event log --------------------------------------------------------------------------

struct EventLogFile {
  uint8_t* data;
  int used;
  std::string fileName;
  int capacity;
};
static EventLogFile* s_eventLog = nullptr;

static void EventLogFlush(EventLogFile* log) {
  if (log->used <= 0) return;
  if (FILE* f = fopen(log->fileName.c_str(), "ab")) {
    fwrite(log->data, 1, (size_t)log->used, f);
    fclose(f);
  }
  log->used = 0;
}

static void EventLogAdd(EventLogFile* log, const void* bytes, int n) {
  if (log->capacity < 1) {
    if (FILE* f = fopen(log->fileName.c_str(), "ab")) {
      fwrite(bytes, 1, (size_t)n, f);
      fclose(f);
    }
    return;
  }
  if (log->used + n >= log->capacity) EventLogFlush(log);
  if (n >= log->capacity) {  // larger than the whole buffer: straight to the file
    log->used = 0;
    if (FILE* f = fopen(log->fileName.c_str(), "ab")) {
      fwrite(bytes, 1, (size_t)n, f);
      fclose(f);
    }
    return;
  }
  memcpy(log->data + log->used, bytes, (size_t)n);
  log->used += n;
}

bool MemoryEventLog_Open(const char* fileName, int capacity) {
  if (!fileName || !fileName[0]) return false;
  MemoryEventLog_Close();
  EventLogFile* log = new EventLogFile{nullptr, 0, fileName, capacity};
  if (capacity > 0) log->data = (uint8_t*)MemHeapAlloc((size_t)capacity);
  s_eventLog = log;
  return true;
}

void MemoryEventLog_Close() {
  if (!s_eventLog) return;
  if (s_eventLog->capacity > 0) EventLogFlush(s_eventLog);
  free(s_eventLog->data);
  delete s_eventLog;
  s_eventLog = nullptr;
}

void MemoryEventLog(const char* format, ...) {
  if (!s_eventLog) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > 511) n = 511;
  uint8_t len[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
  EventLogAdd(s_eventLog, "EVNT", 4);
  EventLogAdd(s_eventLog, len, 4);
  EventLogAdd(s_eventLog, text, n);
}

// ---- stack trace -------------------------------------------------------------------------------

char* StackTraceLog() {
  void* frames[100];
  int n = backtrace(frames, 100);
  if (n <= 1) return nullptr;
  std::string text;
  char line[512];
  for (int i = 1; i < n; i++) {  // frame 0 is this function
    Dl_info info;
    const char* name = "?";
    uintptr_t addr = (uintptr_t)frames[i];
    if (dladdr(frames[i], &info) && info.dli_sname) {
      name = info.dli_sname;
      addr = (uintptr_t)info.dli_saddr;
    }
    snprintf(line, sizeof line, "%i: %.255s - 0x%0X\r\n", n - 1 - i, name, (unsigned)(addr & 0xFFFFFFFFu));
    text += line;
  }
  char* result = (char*)malloc(text.size() + 1);
  if (!result) OutOfMemoryHandler(text.size() + 1);
  memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

// ---- out of memory and start-up ----------------------------------------------------------------

void MemSetOutOfMemoryBox(MemMessageBoxFn box) { s_outOfMemoryBox = box; }

[[noreturn]] void OutOfMemoryHandler(size_t size) {
  if (s_outOfMemoryBox) s_outOfMemoryBox("Out of Memory!", "Fatal Memory Error");
  printf("Out of Memory allocating %zu bytes\n", size);
  fflush(stdout);
  // No static destructors or exit handlers: they might allocate.
  _Exit(-1);
}

// operator new has no size to report.
static void NewHandler() { OutOfMemoryHandler(0); }

int MemStartupInit() {
  std::set_new_handler(NewHandler);
  // No fast bins in the C library's allocator (small blocks past its per-thread cache go straight
  // to its ordinary bins): freeing a large tree of small blocks (a JSON document json-c parses for
  // json_decode, a big map) otherwise makes it sweep and merge the fast bins again and again, which
  // takes a third of json_decode's time on a 5 MB document that goes through json-c.
  mallopt(M_MXFAST, 0);
  // Blocks of a megabyte and more are always mapped on their own and given back when freed. Left
  // to itself the allocator raises that bound to the largest block freed so far (up to 32 MiB), so
  // the copies of texture pages that come and go would pile up in its heap and never be returned
  // (a played level peaks about 8 MiB higher). bench/alloc measures both settings.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  MemEnablePools();
  return 0;
}

[[maybe_unused]] static int s_memStartup = MemStartupInit();
