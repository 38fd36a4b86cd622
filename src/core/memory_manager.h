// The runner's tracking allocator: every allocation of the runner's own code goes through here.
// Small requests (1-256 bytes, and exactly 16,384 bytes) come from fixed-size pools; everything else
// from the general heap behind a 16-byte header. A failed heap allocation ends the process through
// OutOfMemoryHandler, so MemAlloc returns null only for size 0 and for sizes whose header cannot fit.
#pragma once
#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t size, const char* file, int line, bool clear);
void MemFree(void* p);
void* MemRealloc(void* p, size_t size, const char* file, int line);
void* MemReallocPtr(void** pp, size_t size, const char* file, int line);
bool MemIsOwnBlock(const void* p);

#define KQ_ALLOC(size) MemAlloc((size), __FILE__, __LINE__, false)
#define KQ_ALLOC_CLEAR(size) MemAlloc((size), __FILE__, __LINE__, true)
#define KQ_REALLOC(p, size) MemRealloc((p), (size), __FILE__, __LINE__)
#define KQ_FREE(p) MemFree(p)
