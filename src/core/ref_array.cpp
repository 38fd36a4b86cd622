#include "core/ref_array.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "core/runtime_error.h"

ArrayErrorRecord g_ArrayError;

void ValueMove(RValue* dest, RValue* src) {
  *dest = *src;
  if (ValueKind(dest) == VALUE_ARRAY && dest->arr && dest->arr->owner == src) dest->arr->owner = dest;
}

RefArray* RefArrayNew(RValue* owner) {
  RefArray* r = (RefArray*)KQ_ALLOC_CLEAR(sizeof(RefArray));
  r->refcount = 1;
  r->owner = owner;
  return r;
}

// Nested arrays are freed from a work list rather than by recursion: a script can nest arrays as
// deeply as it likes, and freeing must not run out of stack.
void RefArrayFreeRecord(RefArray* first) {
  RefArray* inlineList[16];
  RefArray** list = inlineList;
  int32_t count = 0, capacity = 16;
  list[count++] = first;
  while (count > 0) {
    RefArray* r = list[--count];
    for (int32_t i = 0; i < r->rowCount; i++) {
      RefArrayRow* row = &r->rows[i];
      for (int32_t j = 0; j < row->length; j++) {
        RValue* e = &row->items[j];
        if (ValueKind(e) == VALUE_ARRAY && e->arr) {
          RefArray* nested = e->arr;
          if (nested->owner == e) nested->owner = nullptr;
          if (--nested->refcount <= 0) {
            if (count == capacity) {
              capacity *= 2;
              RefArray** grown = (RefArray**)KQ_ALLOC(sizeof(RefArray*) * (size_t)capacity);
              memcpy(grown, list, sizeof(RefArray*) * (size_t)count);
              if (list != inlineList) KQ_FREE(list);
              list = grown;
            }
            list[count++] = nested;
          }
          ValueSetUndefined(e);
        } else {
          ValueRelease(e);
        }
      }
      if (row->items) KQ_FREE(row->items);
    }
    if (r->rows) KQ_FREE(r->rows);
    KQ_FREE(r);
  }
  if (list != inlineList) KQ_FREE(list);
}

RefArray* RefArrayDuplicate(RefArray* source, RValue* newOwner) {
  if (!source) return nullptr;
  RefArray* n = RefArrayNew(newOwner);
  n->rowCount = source->rowCount;
  if (n->rowCount > 0) n->rows = (RefArrayRow*)KQ_ALLOC_CLEAR(sizeof(RefArrayRow) * (size_t)n->rowCount);
  for (int32_t i = 0; i < n->rowCount; i++) {
    const RefArrayRow* from = &source->rows[i];
    if (from->length <= 0) continue;
    RefArrayRow* to = &n->rows[i];
    to->length = from->length;
    to->items = (RValue*)KQ_ALLOC_CLEAR(sizeof(RValue) * (size_t)from->length);
    for (int32_t j = 0; j < from->length; j++) ValueCopy(&to->items[j], &from->items[j]);
  }
  // newOwner's reference moves to the copy; the others still hold the source.
  if (--source->refcount <= 0) RefArrayFreeRecord(source);
  return n;
}

// Makes room for `need` entries of `size` bytes in *block, which holds `held` (its capacity or, when
// that is not known, its length) and `used` of them. Growth adds at least half as much again as is
// held, so an element-by-element fill copies each element a bounded number of times; a first block
// is made exactly as large as asked (an array filled from its end allocates once). Returns the
// entries the block holds now; the entries from `used` on are zero bytes: the real 0.
static int32_t GrowBlock(void** block, int32_t held, int32_t used, int32_t need, size_t size) {
  if (need > held) {
    int64_t room = held > 0 ? std::max<int64_t>(need, (int64_t)held + held / 2) : need;
    size_t usable = 0;
    void* grown = KQ_GROW(*block, size * (size_t)std::min<int64_t>(room, INT32_MAX), &usable);
    if (!grown) return held;  // a block the manager refuses: nothing changes
    *block = grown;
    held = (int32_t)std::min<size_t>(usable / size, INT32_MAX);
    need = held;  // the whole spare room is cleared once, here
  }
  memset((char*)*block + size * (size_t)used, 0, size * (size_t)(need - used));
  return held;
}

// Grows the row table to hold row i and row i to hold element j (negative indices grow nothing at their
// level). New rows and elements are zero-filled: the real 0. Returns row i or null.
static RefArrayRow* ArrayGrow(RefArray* r, int32_t i, int32_t j) {
  if (i >= r->rowCount) {
    int32_t held = std::max(r->rowCapacity, r->rowCount);
    void* rows = r->rows;
    r->rowCapacity = GrowBlock(&rows, held, r->rowCount, i + 1, sizeof(RefArrayRow));
    r->rows = (RefArrayRow*)rows;
    r->rowCount = i + 1;
  }
  if (i < 0) return nullptr;
  RefArrayRow* row = &r->rows[i];
  if (j >= 0 && j >= row->length) {
    int32_t old = row->length < 0 ? 0 : row->length;
    void* items = row->items;
    row->capacity = GrowBlock(&items, std::max(row->capacity, old), old, j + 1, sizeof(RValue));
    row->items = (RValue*)items;
    row->length = j + 1;
  }
  return row;
}

static void ArrayErrorSet(int32_t i, int32_t j, int32_t rowCount, int32_t rowLength) {
  g_ArrayError.failed = 1;
  g_ArrayError.first = i;
  g_ArrayError.second = j;
  g_ArrayError.rowCount = rowCount;
  g_ArrayError.rowLength = rowLength;
}

// Stores tmp (consumed) at packedIndex of a's record. The source was copied into tmp before anything
// moved, so a source that lives inside this array (a[9] = a[0], a[0] = a[0]) stays valid.
static void ArrayStoreOwned(RValue* a, RValue* tmp, int32_t packedIndex) {
  int32_t i, j;
  ArrayIndexSplit(packedIndex, &i, &j);
  RefArray* r = a->arr;
  RefArrayRow* row = ArrayGrow(r, i, j);
  if (i < 0 || j < 0) {
    ArrayErrorSet(i, j, r->rowCount, row ? row->length : -1);
    ValueRelease(tmp);
    return;
  }
  RValue* elem = &row->items[j];
  ValueRelease(elem);
  ValueMove(elem, tmp);
}

void ArraySetValue(RValue* a, const RValue* src, int32_t packedIndex) {
  RValue tmp;
  ValueCopy(&tmp, src);
  ArrayStoreOwned(a, &tmp, packedIndex);
}

RValue* ValueArrayElement(const RValue* v, int32_t packedIndex) {
  if (ValueKind(v) == VALUE_UNSET) {
    RuntimeError("ARRAY argument is unset");
    return nullptr;
  }
  if (ValueKind(v) != VALUE_ARRAY || !v->arr) return nullptr;
  int32_t i, j;
  ArrayIndexSplit(packedIndex, &i, &j);
  RefArray* r = v->arr;
  if (i < 0 || i >= r->rowCount) return nullptr;
  if (j < 0 || j >= r->rows[i].length) return nullptr;
  return &r->rows[i].items[j];
}

RValue* ValueIndexRef(RValue* v, int32_t packedIndex) {
  if (ValueKind(v) != VALUE_ARRAY || !v->arr) {
    RuntimeError("trying to index variable that is not an array");
    return v;
  }
  int32_t i, j;
  ArrayIndexSplit(packedIndex, &i, &j);
  RefArray* r = v->arr;
  if (!r->owner) r->owner = v;
  if (i < 0 || i >= r->rowCount) {
    RuntimeError("first index out of bounds request %d maximum size is %d", i, r->rowCount);
    return nullptr;
  }
  RefArrayRow* row = &r->rows[i];
  if (j < 0 || j >= row->length) {
    RuntimeError("second index out of bounds request %d,%d maximum size is %d", i, j, row->length);
    return nullptr;
  }
  return &row->items[j];
}

// dest := a copy of src, taken before dest is released, so src may live inside dest's array.
static void ValueReplace(RValue* dest, const RValue* src) {
  if (dest == src) return;
  RValue tmp;
  ValueCopy(&tmp, src);
  ValueRelease(dest);
  ValueMove(dest, &tmp);
}

bool ValueIndexGet(RValue* dest, RValue* src, int32_t packedIndex) {
  if (ValueKind(src) != VALUE_ARRAY) {
    if (packedIndex != ARRAY_NO_INDEX) RuntimeError("trying to index a variable which is not an array");
    ValueReplace(dest, src);
    return true;
  }
  RefArray* r = src->arr;
  if (r && !r->owner) r->owner = src;
  if (packedIndex == ARRAY_NO_INDEX) {
    ValueReplace(dest, src);
    return true;
  }
  int32_t i, j;
  ArrayIndexSplit(packedIndex, &i, &j);
  if (r && i >= 0 && i < r->rowCount && j >= 0 && j < r->rows[i].length) {
    ValueReplace(dest, &r->rows[i].items[j]);
    return true;
  }
  ArrayErrorSet(i, j, r ? r->rowCount : 0, (r && i >= 0 && i < r->rowCount) ? r->rows[i].length : -1);
  if (ValueNeedsRelease(dest)) ValueFree(dest);
  dest->v64 = 0;
  dest->kind = VALUE_REAL;  // the flags stay
  return false;
}

RValue* ArrayMakeWritable(RValue* v, int32_t packedIndex) {
  if (ValueKind(v) != VALUE_ARRAY || !v->arr) {
    ValueRelease(v);
    v->kind = VALUE_ARRAY;
    v->flags = 0;
    v->arr = RefArrayNew(v);
  } else if (v->arr->owner != v && v->arr->refcount != 1) {
    v->arr = RefArrayDuplicate(v->arr, v);
  }
  int32_t i, j;
  ArrayIndexSplit(packedIndex, &i, &j);
  RefArrayRow* row = ArrayGrow(v->arr, i, j);
  if (i < 0 || j < 0) return nullptr;
  return &row->items[j];
}

void ValueAssign(RValue* dest, const RValue* src, int32_t packedIndex) {
  bool destIsArray = ValueKind(dest) == VALUE_ARRAY;
  if (packedIndex == ARRAY_NO_INDEX) {
    // A plain assignment over an array: the source array keeps its writer, the destination shares it.
    if (destIsArray && ValueKind(src) == VALUE_ARRAY && src->arr && !src->arr->owner)
      src->arr->owner = const_cast<RValue*>(src);
    ValueReplace(dest, src);
    return;
  }
  RValue tmp;
  ValueCopy(&tmp, src);
  if (!destIsArray) {
    ValueRelease(dest);
    dest->kind = VALUE_ARRAY;
    dest->arr = nullptr;
  }
  if (!dest->arr) {
    dest->arr = RefArrayNew(dest);
  } else if (dest->arr->owner != dest && dest->arr->refcount != 1) {
    dest->arr = RefArrayDuplicate(dest->arr, dest);
  }
  if (!dest->arr->owner) dest->arr->owner = dest;
  ArrayStoreOwned(dest, &tmp, packedIndex);
}
