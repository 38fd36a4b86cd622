// The array built-ins. They write into the record the array value points to, whoever shares it:
// every value sharing the record sees the change. Reads never make the argument (a temporary copy
// the call gate made) the record's owner.
#include <cstdint>

#include "core/arg_readers.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_compare.h"
#include "lib/builtins.h"
#include "lib/library.h"

namespace {

bool IsArray(const RValue* v) { return v->kind == VALUE_ARRAY && v->arr; }
bool IsArrayKind(const RValue* v) { return ValueKind(v) == VALUE_ARRAY; }

// row * 32000 + column as a packed index; false when it does not fit in 32 bits.
bool Pack(int64_t row, int64_t column, int32_t* packed) {
  int64_t p = row * ARRAY_INDEX_STRIDE + column;
  if (p < INT32_MIN || p > INT32_MAX || p == ARRAY_NO_INDEX) return false;
  *packed = (int32_t)p;
  return true;
}

// A copy of the element into result, or the real 0 when it does not exist.
void ReadElement(RValue* result, const RValue* array, int32_t packed) {
  const RValue* e = ValueArrayElement(array, packed);
  ValueRelease(result);
  if (e)
    ValueCopy(result, e);
  else
    ValueMakeReal(result, 0);
}

void Store(RValue* array, const RValue* value, int32_t packed) {
  if (packed == ARRAY_NO_INDEX) return;
  ArraySetValue(array, value, packed);
}

}  // namespace

void F_array_length_1d(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, IsArray(&a[0]) && a[0].arr->rowCount > 0 ? a[0].arr->rows[0].length : 0);
}

void F_array_length_2d(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t row = ArgInt32(a, 1);
  bool exists = IsArray(&a[0]) && row >= 0 && row < a[0].arr->rowCount;
  ValueMakeReal(r, exists ? a[0].arr->rows[row].length : 0);
}

void F_array_height_2d(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  ValueMakeReal(r, argc == 1 && IsArray(&a[0]) ? a[0].arr->rowCount : 0);
}

void F_array_get(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t packed = ArgInt32(a, 1);
  if (!IsArray(&a[0])) return;  // undefined
  if (packed == ARRAY_NO_INDEX) {
    // No index (what a number beyond the int32 range reads as): the read gives the array itself.
    ValueCopy(r, &a[0]);
    return;
  }
  const RValue* e = ValueArrayElement(&a[0], packed);
  if (e) {
    ValueCopy(r, e);
    return;
  }
  int32_t i, j;
  ArrayIndexSplit(packed, &i, &j);
  const RefArray* rec = a[0].arr;
  int32_t rowLength = i >= 0 && i < rec->rowCount ? rec->rows[i].length : -1;
  g_ArrayError = {1, i, j, rec->rowCount, rowLength};
  ValueMakeReal(r, 0);
  RuntimeError("array_get :: Index [%d,%d] out of range [%d,%d]", i, j, rec->rowCount, rowLength);
}

// array_set and its two forms: false (after the fatal error) when the call is not (array, index, value).
static bool SetChecked(int32_t argc, const RValue* a) {
  if (argc == 3 && IsArray(&a[0])) return true;
  if (!IsArray(&a[0]))
    RuntimeError("array_set :: argument 0 is not an array");
  else
    RuntimeError("array_set :: takes 3 arguments");
  return false;
}

void F_array_set(RValue*, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (!SetChecked(argc, a)) return;
  Store(&a[0], &a[2], ArgInt32(a, 1));
}

void F_array_set_pre(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (!SetChecked(argc, a)) return;
  Store(&a[0], &a[2], ArgInt32(a, 1));
  ValueCopy(r, &a[2]);
}

void F_array_set_post(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t packed = ArgInt32(a, 1);
  if (!IsArray(&a[0])) {
    RuntimeError("trying to index a variable which is not an array");
    return;
  }
  if (packed == ARRAY_NO_INDEX) {
    // As array_get: no index reads the array itself, and there is no element to store into.
    ValueRelease(r);
    ValueCopy(r, &a[0]);
    return;
  }
  ReadElement(r, &a[0], packed);
  Store(&a[0], &a[2], packed);
}

void F_array_get_2D(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc != 3 || !IsArray(&a[0])) return;  // undefined
  int32_t packed;
  int32_t row = ArgInt32(a, 1), column = ArgInt32(a, 2);
  if (!Pack(row, column, &packed)) {
    ValueMakeReal(r, 0);
    return;
  }
  ReadElement(r, &a[0], packed);
}

// The 2-D setters: the packed index, or false (after the fatal error) when the call is wrong.
static bool Set2DChecked(int32_t argc, RValue* a, int32_t* packed) {
  if (argc != 4 || !IsArray(&a[0])) {
    if (!IsArray(&a[0]))
      RuntimeError("array_set_2d :: argument 0 is not an array");
    else
      RuntimeError("array_set_2d :: takes 4 arguments");
    return false;
  }
  int32_t row = ArgInt32(a, 1), column = ArgInt32(a, 2);
  if (!Pack(row, column, packed)) *packed = ARRAY_NO_INDEX;
  return true;
}

void F_array_set_2D(RValue*, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t packed;
  if (Set2DChecked(argc, a, &packed)) Store(&a[0], &a[3], packed);
}

void F_array_set_2D_pre(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t packed;
  if (!Set2DChecked(argc, a, &packed)) return;
  Store(&a[0], &a[3], packed);
  ValueCopy(r, &a[3]);
}

void F_array_set_2D_post(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t packed;
  if (!Set2DChecked(argc, a, &packed)) return;
  ReadElement(r, &a[0], packed);
  Store(&a[0], &a[3], packed);
}

void F_array_equals(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc != 2) {
    RuntimeError("array_equals :: takes 2 arguments");
    return;
  }
  if (!IsArrayKind(&a[0]) || !IsArrayKind(&a[1])) {
    RuntimeError(a[0].kind == VALUE_ARRAY ? "array_equals :: argument 1 is not an array"
                                          : "array_equals :: argument 0 is not an array");
    return;
  }
  // A value of the array kind without a record counts as an array with no rows.
  const RefArray* x = a[0].arr;
  const RefArray* y = a[1].arr;
  int32_t rows = x ? x->rowCount : 0;
  bool equal = rows == (y ? y->rowCount : 0);
  for (int32_t i = 0; equal && i < rows; i++) {
    const RefArrayRow& rx = x->rows[i];
    const RefArrayRow& ry = y->rows[i];
    if (rx.length != ry.length) equal = false;
    for (int32_t j = 0; equal && j < rx.length; j++)
      if (ValueCompare(&rx.items[j], &ry.items[j], g_MathEpsilon) != 0) equal = false;
  }
  ValueMakeBool(r, equal);
}

// One request fills at most this many elements (1 GiB of values): a script's mistaken size must end
// the game with a reason, not exhaust the machine's memory.
constexpr int32_t kArrayCreateMost = int32_t(1) << 26;

void F_array_create(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t size = argc > 0 ? ArgInt32(a, 0) : 0;
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  if (size < 1) return;
  if (size > kArrayCreateMost) {
    RuntimeError("array_create :: size %d is too large (at most %d)", size, kArrayCreateMost);
    return;
  }
  if (argc < 2) {
    RValue zero;
    ValueMakeReal(&zero, 0);
    Store(r, &zero, size - 1);
    return;
  }
  for (int32_t i = size - 1; i >= 0; i--) Store(r, &a[1], i);
}

void F_array_copy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc != 5) {
    RuntimeError("array_copy :: takes 5 arguments");
    return;
  }
  if (!IsArrayKind(&a[0]) || !IsArrayKind(&a[2])) {
    RuntimeError(a[0].kind == VALUE_ARRAY ? "array_copy :: argument 2 is not an array"
                                          : "array_copy :: argument 0 is not an array");
    return;
  }
  int64_t destIndex = ArgInt32(a, 1), sourceIndex = ArgInt32(a, 3), length = ArgInt32(a, 4);
  if (!a[0].arr || !a[2].arr) return;  // nothing to read from or write into
  // Last element first; each source element is copied before the store can move the rows.
  for (int64_t i = length - 1; i >= 0; i--) {
    int64_t from = sourceIndex + i, to = destIndex + i;
    if (from < INT32_MIN || from > INT32_MAX || to < INT32_MIN || to > INT32_MAX) continue;
    const RValue* e = ValueArrayElement(&a[2], (int32_t)from);
    if (e) Store(&a[0], e, (int32_t)to);
  }
}
