// CList: a growable list of pointers whose element access answers null outside its bounds.
#pragma once
#include <cstdint>

#include "core/memory_manager.h"

template <typename T>
class CList {
 public:
  CList() = default;
  ~CList() { MemFree(items); }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;

  // The i-th pointer; null when i is outside 0 .. count - 1.
  T* Get(int i) const { return i >= 0 && i < count ? items[i] : nullptr; }

  // Appends p, growing the storage by half again (at least 8 slots); returns its index.
  int Add(T* p) {
    if (count == capacity) {
      int newCapacity = capacity < 8 ? 8 : capacity + capacity / 2;
      items = (T**)MemRealloc(items, sizeof(T*) * (size_t)newCapacity, __FILE__, __LINE__);
      capacity = newCapacity;
    }
    items[count] = p;
    return count++;
  }

  // Replaces the i-th pointer; false when i is outside 0 .. count - 1.
  bool Set(int i, T* p) {
    if (i < 0 || i >= count) return false;
    items[i] = p;
    return true;
  }

  // Forgets every pointer (the pointed-to objects are the caller's).
  void Clear() { count = 0; }

  T** items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
};
