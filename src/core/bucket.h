// CBucket: a pool of fixed-size elements carved from large chunks.
//
// CBucket<E, C, F>: E is the element size (a power of two, at least 8), C the payload bytes of one
// chunk, F is 1 for the memory manager's own pools (their chunks are entered in the manager's
// range table and name their bucket) and 0 for pools owned elsewhere (their Free checks that the
// element lies in one of the bucket's chunks).
//
// Chunk layout: one general-heap block of C + E + 16 bytes; a 16-byte head (link to the next chunk
// of the bucket, owning bucket when F = 1), then the C / E - 1 consecutive elements, the first at
// (chunk + 16 + E) rounded down to a multiple of E, so every element is aligned to its size. Chunks
// are never returned: pools only grow, and freed elements go back on their own pool's free list
// (linked through their first word). A new chunk's elements are handed out highest first, after the
// free list is empty; each is written only when handed out, with the bytes it has always had (the
// address of the element below it, or null for the lowest, then 0x78 in every other byte), so the
// pages of a chunk stay untouched until its elements are used.
//
// Buckets do no locking: the manager's pools run under MemoryManagerMutex, other owners lock.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"

class CBucketBase {
 public:
  // Empties the chunk list, the free list and the used count (the free count keeps its value).
  virtual void Init() = 0;
  // Walks the free list; an entry outside every chunk is corruption and stops the process at once.
  // Returns the number of entries checked.
  virtual int Validate() = 0;
  virtual int ElementSize() const = 0;
  // Puts the element back on the free list; false (nothing changed) when an F = 0 bucket does not
  // hold it.
  virtual bool Free(void* element) = 0;

  uint8_t* chunks = nullptr;  // newest chunk; each chunk's first word links to the next
  void* freeList = nullptr;   // first free element; each free element's first word links on
  int32_t usedCount = 0;      // elements handed out
  int32_t freeCount = 0;      // elements on the free list

 protected:
  constexpr CBucketBase() = default;
  ~CBucketBase() = default;
};

// Total of free-list entries that Validate has checked, over all buckets.
extern int64_t BucketValidatedEntries;
// Reports a free-list entry outside every chunk and stops the process.
[[noreturn]] void Bucket_Corrupt(const CBucketBase* bucket, const void* entry);

const int BUCKET_CHUNK_HEAD = 16;

template <int E, int C, int F>
class CBucket : public CBucketBase {
  static_assert(E >= 8 && (E & (E - 1)) == 0, "element size must be a power of two of at least 8");
  static_assert(C % E == 0 && C / E >= 2, "a chunk must hold whole elements");

 public:
  static constexpr int kElementsPerChunk = C / E - 1;

  constexpr CBucket() = default;

  void Init() override {
    chunks = nullptr;
    freeList = nullptr;
    usedCount = 0;
    carveNext = carveLow = nullptr;
  }

  int ElementSize() const override { return E; }

  // Takes an element: the free list's first, else the newest chunk's next one not handed out yet,
  // growing the bucket by one chunk when there is neither.
  void* Alloc(bool clear) {
    void* e = freeList;
    if (e) {
      freeList = *(void**)e;
      // Freed elements lie scattered: start reading the next one's link now, not at the next call.
      __builtin_prefetch(freeList);
    } else {
      if (!carveNext) Grow();
      e = carveNext;
      uint8_t* below = carveNext == carveLow ? nullptr : carveNext - E;
      if (!clear) {
        *(void**)e = below;
        memset((uint8_t*)e + sizeof(void*), 0x78, E - sizeof(void*));
      }
      carveNext = below;
    }
    usedCount++;
    freeCount--;
    if (clear) memset(e, 0, E);
    return e;
  }

  bool Free(void* element) override {
    if (F == 0 && !ChunkOf(element)) return false;
    *(void**)element = freeList;
    freeList = element;
    usedCount--;
    freeCount++;
    return true;
  }

  // Counts the elements not handed out yet as free entries (they lie in the newest chunk).
  int Validate() override {
    int n = 0;
    for (void* e = freeList; e; e = *(void**)e) {
      if (!ChunkOf(e)) Bucket_Corrupt(this, e);
      BucketValidatedEntries++;
      n++;
    }
    if (carveNext) n += int((carveNext - carveLow) / E) + 1;
    return n;
  }

  // The chunk whose element range [chunk + 16, chunk + C + 16) holds p, newest first; null if none.
  uint8_t* ChunkOf(const void* p) const {
    uintptr_t a = (uintptr_t)p;
    for (uint8_t* c = chunks; c; c = *(uint8_t**)c) {
      uintptr_t lo = (uintptr_t)c + BUCKET_CHUNK_HEAD;
      if (a >= lo && a < lo + C) return c;
    }
    return nullptr;
  }

  // Adds one chunk at the head of the chunk list; its elements are handed out from the highest
  // down (Alloc). Only when the free list is empty and every chunk's elements are handed out.
  void Grow() {
    const size_t bytes = (size_t)C + E + BUCKET_CHUNK_HEAD;
    uint8_t* chunk = (uint8_t*)MemHeapAlloc(bytes);
    *(uint8_t**)chunk = chunks;
    *(CBucketBase**)(chunk + sizeof(void*)) = F ? this : nullptr;
    chunks = chunk;
    uintptr_t first = ((uintptr_t)chunk + BUCKET_CHUNK_HEAD + E) & ~(uintptr_t)(E - 1);
    if (F) MemRangeAdd((uintptr_t)chunk, (uintptr_t)chunk + bytes - 1);
    carveLow = (uint8_t*)first;
    carveNext = carveLow + (size_t)(kElementsPerChunk - 1) * E;
    freeCount += kElementsPerChunk;
  }

 private:
  uint8_t* carveNext = nullptr;  // the next element of the newest chunk to hand out; null: none left
  uint8_t* carveLow = nullptr;   // the newest chunk's lowest element
};
