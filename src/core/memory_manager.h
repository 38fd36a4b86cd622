// The runner's tracking allocator: every allocation of the runner's own code goes through here.
// Small requests (1-256 bytes, and exactly 16,384 bytes) come from fixed-size pools; everything else
// from the general heap behind a 16-byte header. A failed heap allocation ends the process through
// OutOfMemoryHandler, so MemAlloc returns null only for size 0 and for sizes whose header cannot fit.
//
// How a block is recognised (MemFree, MemRealloc), in this order:
//   1. the range table names a pool chunk that holds it: a pooled element;
//   2. the two magic words of MemBlockHeader stand just in front of it: a header block;
//   3. otherwise it is a plain general-heap block (MemFree releases it, MemRealloc refuses it).
// All entry points take MemoryManagerMutex, the innermost lock of the system: code holding any
// other lock may allocate, never the reverse.
#pragma once
#include <cstddef>
#include <cstdint>

class CBucketBase;

// In front of every non-pooled block; 16 bytes, so the caller's block stays 16-byte aligned.
struct MemBlockHeader {
  uint32_t size;    // the byte count the caller asked for
  uint32_t magic1;  // MEM_MAGIC_1
  uint32_t magic2;  // MEM_MAGIC_2
  uint32_t zero;
};
static_assert(sizeof(MemBlockHeader) == 16, "values behind the header must stay 16-byte aligned");
const uint32_t MEM_MAGIC_1 = 0xDEADC0DE;
const uint32_t MEM_MAGIC_2 = 0xBAADB00B;
// Requests from this size up get null: size + 16 would not fit the header's 32-bit size word.
const size_t MEM_MAX_REQUEST = 4294967279u;

void* MemAlloc(size_t size, const char* file, int line, bool clear);
void MemFree(void* p);
// Grows a block into a new zero-filled one (old bytes copied, old block freed); a request that
// does not grow it returns p itself. A block the manager does not know is refused: message on
// the release console, null, block untouched.
void* MemRealloc(void* p, size_t size, const char* file, int line);
// MemRealloc of *pp, the result stored in *pp; a refused block stays in *pp so it is not lost.
void* MemReallocPtr(void** pp, size_t size, const char* file, int line);
// True exactly for header blocks; pooled blocks and foreign pointers answer false.
bool MemIsOwnBlock(const void* p);
// Grows a block to at least size bytes for a holder that keeps spare room of its own (an array row,
// a text built by appends): a header block is extended by the C library where it can (in place, or
// by moving its pages) rather than copied, the bytes past the old size zero as a new block's are;
// other blocks grow as MemRealloc grows them (p null: a new zero-filled block). *usable (when not
// null) gets the bytes the result holds: a pooled element's whole size, a header block's size.
// Null, the block untouched, where MemRealloc would give null.
void* MemGrow(void* p, size_t size, size_t* usable, const char* file, int line);

#define KQ_ALLOC(size) MemAlloc((size), __FILE__, __LINE__, false)
#define KQ_ALLOC_CLEAR(size) MemAlloc((size), __FILE__, __LINE__, true)
#define KQ_REALLOC(p, size) MemRealloc((p), (size), __FILE__, __LINE__)
#define KQ_FREE(p) MemFree(p)
#define KQ_GROW(p, size, usable) MemGrow((p), (size), (usable), __FILE__, __LINE__)

// The layers under MemAlloc: the locked allocation (pool first, then a header block) and the pools
// alone (null while pools are not allowed, or when no pool serves the size).
void* MemAllocLocked(size_t size, const char* file, int line, bool clear);
void* MemAllocPooled(size_t size, bool clear);

// Allows the pools; the first call also makes MemoryManagerMutex. Requests made before stay
// header blocks for their whole life.
void MemEnablePools();
// Enters and leaves the manager's lock (re-entrant).
void MemLock();
void MemUnlock();

// General-heap allocation for the manager's own structures and its pools' chunks: never null,
// failure ends in OutOfMemoryHandler.
void* MemHeapAlloc(size_t size);

// The address-range table of the manager's pool chunks, sorted by first byte.
// MemRangeFind answers the pool whose chunk holds p, or null.
void MemRangeAdd(uintptr_t first, uintptr_t last);
CBucketBase* MemRangeFind(const void* p);
// The manager's seven pools in size order (8, 16, 32, 64, 128, 256, 16384 bytes); null outside 0..6.
CBucketBase* MemPool(int index);

// Diagnostics. MemPrintTotal prints the bytes of live header blocks on the release console.
void MemTagPush(const char* tag);
void MemTagPop();
void MemDumpStats(int kind, const char* title);
void MemNextFrame();
int64_t MemFrameCount();
int64_t MemTotalBytes();
void MemPrintTotal();

// The memory event log: closed unless opened, and then every call appends a record
// "EVNT", u32 text length, text bytes (no terminator). A capacity below 1 writes each record
// straight to the file; otherwise records are buffered up to that many bytes.
bool MemoryEventLog_Open(const char* fileName, int capacity);
void MemoryEventLog_Close();
void MemoryEventLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The call stack of the calling thread as text on the general heap (free it with free), one line
// per frame "n: name - 0xADDRESS\r\n", counted down to 0 at the outermost frame; null when
// nothing could be collected.
char* StackTraceLog();

// Never returns: shows the out-of-memory box (when a window layer installed one; headless runs do
// not), prints "Out of Memory allocating <size> bytes" and exits with code -1.
[[noreturn]] void OutOfMemoryHandler(size_t size);
typedef void (*MemMessageBoxFn)(const char* text, const char* caption);
void MemSetOutOfMemoryBox(MemMessageBoxFn box);

// Runs among the static initialisers: installs the out-of-memory handler for operator new and
// allows the pools. Returns 0.
int MemStartupInit();
