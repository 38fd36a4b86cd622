// Small value moves the structures share.
#pragma once
#include <cstring>

#include "core/ref_array.h"
#include "core/value.h"

// Moves the raw 16 bytes of src into dest (no reference changes). An array that named src as its
// owner is told its owner's new address, so an owner link never points at a slot that now holds
// something else.
inline void DsMoveValue(RValue* dest, const RValue* src) {
  memcpy(static_cast<void*>(dest), src, sizeof(RValue));
  if ((dest->kind & VALUE_KIND_MASK) == VALUE_ARRAY && dest->arr && dest->arr->owner == src)
    dest->arr->owner = dest;
}

// Exchanges two slots as raw values.
inline void DsSwapValues(RValue* a, RValue* b) {
  RValue t;
  DsMoveValue(&t, a);
  DsMoveValue(a, b);
  DsMoveValue(b, &t);
}

// Overwrites a slot: the old value released, then a copy of src stored.
inline void DsAssign(RValue* slot, const RValue* src) {
  if (slot == src) return;
  ValueRelease(slot);
  ValueCopy(slot, src);
}

// The kind word with its top byte cleared, as values are handed out to scripts (no nested mark).
inline void DsCopyUnmarked(RValue* dest, const RValue* src) {
  ValueCopy(dest, src);
  dest->kind &= VALUE_KIND_MASK;
}

// Zero-filled slot memory reads as the real 0.
inline void DsZeroValues(RValue* p, int64_t n) {
  if (n > 0) memset(static_cast<void*>(p), 0, sizeof(RValue) * static_cast<size_t>(n));
}
