// Placeholder until the pooled allocator lands: plain heap blocks.
#include "core/memory_manager.h"
#include <cstdlib>
#include <cstring>

void* MemAlloc(size_t size, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  return clear ? calloc(1, size) : malloc(size);
}
void MemFree(void* p) { free(p); }
void* MemRealloc(void* p, size_t size, const char*, int) { return realloc(p, size); }
void* MemReallocPtr(void** pp, size_t size, const char* f, int l) { return *pp = MemRealloc(*pp, size, f, l); }
bool MemIsOwnBlock(const void*) { return false; }
