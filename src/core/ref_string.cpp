#include "core/ref_string.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"

// Reference counts change between these two points; values belong to the main thread, so nothing
// guards them. A build that shares values across threads puts a lock here.
#define REF_LOCK_ENTER()
#define REF_LOCK_LEAVE()

void* RefString::operator new(size_t size) { return KQ_ALLOC(size); }
void RefString::operator delete(void* p) { KQ_FREE(p); }

RefString::RefString(const char* source) {
  text = TrackedStrDup(source);
  refcount = 1;
  length = source ? (int32_t)strlen(source) : 0;
  capacity = 0;
}

RefString::RefString(const char* source, int32_t sourceLength) {
  capacity = 0;
  if (source) {
    text = (char*)KQ_ALLOC_CLEAR((size_t)sourceLength + 1);
    memcpy(text, source, (size_t)sourceLength);
    length = sourceLength;
  } else {
    text = nullptr;
    length = 0;
  }
  refcount = 1;
}

RefString* RefString::Adopt(char* block, int32_t blockLength) {
  RefString* r = new RefString(nullptr);
  r->text = block;
  r->length = block ? blockLength : 0;
  return r;
}

void RefString::AppendInPlace(const char* extra) {
  // A text not built by appends may hold a zero before its length: a join reads it to its first.
  int32_t have = capacity > 0 ? length : text ? (int32_t)strlen(text) : 0;
  size_t add = extra ? strlen(extra) : 0;
  size_t need = (size_t)have + add;
  if (!text && !extra) return;
  if (need > (size_t)capacity || !text) {
    // Half as much again as needed: n appends copy the text O(log n) times, not n. The block grows
    // where the manager can extend it; extra may lie in it (s += s), so it is found again by offset.
    size_t room = need + need / 2 + 16;
    if (room > 0x7FFFFFFE) room = need;
    bool inside = text && extra >= text && extra <= text + std::max(length, capacity);
    size_t offset = inside ? (size_t)(extra - text) : 0;
    char* block = text ? (char*)KQ_GROW(text, room + 1, nullptr) : nullptr;
    if (!block) {  // no text yet, or a block the manager cannot grow: a new one
      block = (char*)KQ_ALLOC_CLEAR(room + 1);
      if (have) memcpy(block, text, (size_t)have);
      if (add) memcpy(block + have, extra, add);  // before the old block goes: extra may lie in it
      if (text) KQ_FREE(text);
    } else if (add) {
      memmove(block + have, inside ? block + offset : extra, add);  // may overlap its own source
    }
    text = block;
    capacity = (int32_t)room;
  } else if (add < 16) {
    // The usual append of a few bytes, without a call. extra may lie in this block, but only before
    // the terminator at `have`, which it stops at: its bytes end where the copy begins.
    for (size_t k = 0; k < add; k++) text[have + k] = extra[k];
  } else {
    memmove(text + have, extra, add);
  }
  text[need] = 0;
  length = (int32_t)need;
}

void RefString::Dec() {
  REF_LOCK_ENTER();
  int32_t left = --refcount;
  REF_LOCK_LEAVE();
  if (left > 0) return;
  if (text) KQ_FREE(text);
  text = nullptr;
  length = 0;
  delete this;
}

RefString* StringRelease(RefString* record) {
  if (record) record->Dec();
  return nullptr;
}

char* TrackedStrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* copy = (char*)KQ_ALLOC_CLEAR(n + 1);
  memcpy(copy, text, n);
  return copy;
}

int32_t StringLengthMax(const char* text, int32_t max) {
  for (int32_t i = 0; i < max; i++)
    if (text[i] == 0) return i;
  return max;
}

char* StringConcat(const char* a, const char* b) {
  if (!a) return TrackedStrDup(b);
  if (!b) return TrackedStrDup(a);
  size_t na = strlen(a), nb = strlen(b);
  char* joined = (char*)KQ_ALLOC_CLEAR(na + nb + 1);
  memcpy(joined, a, na);
  memcpy(joined + na, b, nb);
  return joined;
}
