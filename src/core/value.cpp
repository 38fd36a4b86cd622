// Release, copy, conversions and texts of script values.
#include "core/value.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "core/number_text.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"

static ValueObjectHooks g_ObjectHooks;

void Value_SetObjectHooks(const ValueObjectHooks* hooks) {
  if (hooks)
    g_ObjectHooks = *hooks;
  else
    g_ObjectHooks = ValueObjectHooks{};
}
const ValueObjectHooks* Value_GetObjectHooks() { return &g_ObjectHooks; }

void ValueFree(RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_STRING:
      if (v->str) v->str->Dec();
      v->str = nullptr;
      break;
    case VALUE_ARRAY: {
      RefArray* r = v->arr;
      if (!r) break;
      --r->refcount;
      if (r->owner == v) r->owner = nullptr;
      if (r->refcount >= 1) break;  // others still hold it; the payload keeps pointing at it
      RefArrayFreeRecord(r);
      v->arr = nullptr;
      break;
    }
    case VALUE_PTR:
      if ((v->flags & VALUE_FLAG_OWNED) && v->ptr) delete static_cast<IOwnedObject*>(v->ptr);
      break;
    default: break;
  }
}

void ValueCopyCounted(RValue* dest, const RValue* src) {
  dest->kind = src->kind;
  dest->flags = src->flags;
  switch (ValueKind(src)) {
    case VALUE_STRING:
      dest->str = src->str;
      if (dest->str) dest->str->Inc();
      break;
    case VALUE_ARRAY:
      dest->arr = src->arr;
      if (dest->arr) {
        dest->arr->refcount++;
        if (!dest->arr->owner) dest->arr->owner = dest;
      }
      break;
    case VALUE_OBJECT:
      dest->obj = src->obj;
      if (dest->obj && g_ObjectHooks.writeBarrier) g_ObjectHooks.writeBarrier(dest->obj);
      break;
    default: dest->v64 = src->v64; break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Conversions

// strtol on the 32-bit platform the scripts were written for: saturates at the int32 range.
static int32_t ParseInt32(const char* text) {
  long long n = strtoll(text, nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return (int32_t)n;
}

// An array converts through its element [0][0]. A self-holding array would duplicate forever, so the
// chain of nested arrays followed is limited.
enum { ARRAY_CONVERT_DEPTH_MAX = 64 };
static int g_ArrayConvertDepth = 0;

static const RValue* ArrayFirstElement(const RValue* v, const char* what) {
  if (g_ArrayConvertDepth >= ARRAY_CONVERT_DEPTH_MAX) {
    RuntimeError("%s argument is an array nested too deeply", what);
    return nullptr;
  }
  return ArrayMakeWritable(const_cast<RValue*>(v), 0);
}

double ValueToReal(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return v->real;
    case VALUE_STRING: return v->str && v->str->text ? NumberText_ParseReal(v->str->text) : 0.0;
    case VALUE_ARRAY: {
      const RValue* e = ArrayFirstElement(v, "REAL");
      if (!e) return 0.0;
      g_ArrayConvertDepth++;
      double d = ValueToReal(e);
      g_ArrayConvertDepth--;
      return d;
    }
    case VALUE_UNDEFINED: return 0.0;
    case VALUE_INT32: return (double)v->v32;
    case VALUE_INT64: return (double)v->v64;
    case VALUE_UNSET: RuntimeError("REAL argument is unset"); return 0.0;
    default: RuntimeError("REAL argument incorrect type %d", (int)ValueKind(v)); return 0.0;
  }
}

int32_t ValueToInt32(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncToInt32(v->real);
    case VALUE_STRING: return v->str && v->str->text ? ParseInt32(v->str->text) : 0;
    case VALUE_ARRAY: {
      const RValue* e = ArrayFirstElement(v, "I32");
      if (!e) return 0;
      g_ArrayConvertDepth++;
      int32_t n = ValueToInt32(e);
      g_ArrayConvertDepth--;
      return n;
    }
    case VALUE_PTR: return (int32_t)(intptr_t)v->ptr;
    case VALUE_UNDEFINED: return 0;
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return (int32_t)v->v64;
    case VALUE_UNSET: RuntimeError("I32 argument is unset"); return 0;
    default: RuntimeError("I32 argument incorrect type %d", (int)ValueKind(v)); return 0;
  }
}

int64_t ValueToInt64(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncToInt64(v->real);
    case VALUE_STRING: return v->str && v->str->text ? (int64_t)strtoll(v->str->text, nullptr, 10) : 0;
    case VALUE_ARRAY: {
      const RValue* e = ArrayFirstElement(v, "I64");
      if (!e) return 0;
      g_ArrayConvertDepth++;
      int64_t n = ValueToInt64(e);
      g_ArrayConvertDepth--;
      return n;
    }
    case VALUE_PTR: return (int64_t)(intptr_t)v->ptr;
    case VALUE_UNDEFINED: return 0;
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    case VALUE_UNSET: RuntimeError("I64 argument is unset"); return 0;
    default: RuntimeError("I64 argument incorrect type %d", (int)ValueKind(v)); return 0;
  }
}

void* ValueToPtr(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: {
      // NaN and out-of-range values give the indefinite integer, whose pointer form is null.
      int64_t n = TruncToInt64(v->real);
      return n == INT64_MIN ? nullptr : (void*)(intptr_t)n;
    }
    case VALUE_STRING:
      return v->str && v->str->text ? (void*)(intptr_t)strtoll(v->str->text, nullptr, 16) : nullptr;
    case VALUE_ARRAY: {
      const RValue* e = ArrayFirstElement(v, "PTR");
      if (!e) return nullptr;
      g_ArrayConvertDepth++;
      void* p = ValueToPtr(e);
      g_ArrayConvertDepth--;
      return p;
    }
    case VALUE_PTR: return v->ptr;
    case VALUE_UNDEFINED: return nullptr;
    case VALUE_OBJECT: return v->obj;
    case VALUE_INT32: return (void*)(intptr_t)v->v32;
    case VALUE_INT64: return (void*)(intptr_t)v->v64;
    case VALUE_UNSET: RuntimeError("PTR argument is unset"); return nullptr;
    default: RuntimeError("PTR argument incorrect type %d", (int)ValueKind(v)); return nullptr;
  }
}

bool ValueToBool(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return v->real > 0.5;
    case VALUE_STRING: return v->str && v->str->text ? NumberText_ParseReal(v->str->text) > 0.5 : false;
    case VALUE_ARRAY: {
      const RValue* e = ArrayFirstElement(v, "bool");
      if (!e) return false;
      g_ArrayConvertDepth++;
      bool b = ValueToBool(e);
      g_ArrayConvertDepth--;
      return b;
    }
    case VALUE_PTR: return (intptr_t)v->ptr > 0;
    case VALUE_UNDEFINED: return false;
    case VALUE_INT32: return v->v32 > 0;
    case VALUE_INT64: return v->v64 > 0;
    case VALUE_UNSET: RuntimeError("bool argument is unset"); return false;
    default: RuntimeError("bool argument incorrect type %d", (int)ValueKind(v)); return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Texts

void ValueTextAppend(char** writePos, char** start, int32_t* capacity, const char* text) {
  if (!text) return;
  int32_t n = (int32_t)strlen(text);
  if (!*start) {
    int32_t cap = n + 1 > 16 ? n + 1 : 16;
    *start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
    *writePos = *start;
    *capacity = cap;
  }
  int32_t offset = (int32_t)(*writePos - *start);
  int64_t used = (int64_t)offset + 1;  // bytes in use with the terminator
  if (*capacity < used + n) {
    // Sized in 64 bits and held to what the 32-bit capacity can say: doubling past 1 GB would wrap to a
    // block smaller than the bytes copied into it. A text past that ends as an allocation that cannot
    // be met.
    const int64_t need = used + n + 1;
    if (need > INT32_MAX) OutOfMemoryHandler((size_t)need);
    int64_t grown = std::min<int64_t>((int64_t)*capacity * 2, INT32_MAX);
    if (grown <= need) grown = need;
    *start = (char*)KQ_REALLOC(*start, (size_t)grown);
    *capacity = (int32_t)grown;
    *writePos = *start + offset;
  }
  memcpy(*writePos, text, (size_t)n + 1);
  *writePos += n;
}

// Printing passes: an array or object printed once in a pass is not printed again in it (its stamp is
// not below the pass start). After each "," the pass start moves on, so an earlier array may print
// again as a later element; that alone would let an array holding itself recurse forever, so the arrays
// on the current printing path are also kept and never entered twice.
static uint32_t g_PrintCounter = 0;
static int32_t g_PrintDepth = 0;
static uint32_t g_PrintPassStart = 0;
enum { PRINT_PATH_MAX = 256 };
static const RefArray* g_PrintPath[PRINT_PATH_MAX];
static int32_t g_PrintPathLength = 0;

static bool PrintPathHolds(const RefArray* r) {
  for (int32_t k = 0; k < g_PrintPathLength; k++)
    if (g_PrintPath[k] == r) return true;
  return false;
}

static void ArrayToText(char** wp, char** start, int32_t* cap, RefArray* r) {
  ValueTextAppend(wp, start, cap, "{ ");
  if (r && r->stamp < g_PrintPassStart && !PrintPathHolds(r) && g_PrintPathLength < PRINT_PATH_MAX) {
    r->stamp = g_PrintCounter;
    g_PrintPath[g_PrintPathLength++] = r;
    for (int32_t i = 0; i < r->rowCount; i++) {
      ValueTextAppend(wp, start, cap, "{ ");
      // The row table is re-read after each element: printing an object may call script code.
      for (int32_t j = 0; j < r->rows[i].length; j++) {
        if (j > 0) {
          ValueTextAppend(wp, start, cap, ",");
          // Past everything stamped so far, so that a later element prints again even when it is an
          // object or empty array that was stamped by the very last call.
          g_PrintPassStart = g_PrintCounter + 1;
        }
        ValueToText(wp, start, cap, &r->rows[i].items[j]);
      }
      ValueTextAppend(wp, start, cap, " }, ");
    }
    g_PrintPathLength--;
  }
  ValueTextAppend(wp, start, cap, " }");
}

static void ObjectToText(char** wp, char** start, int32_t* cap, CInstanceBase* obj) {
  if (!obj) {
    ValueTextAppend(wp, start, cap, "null");
    return;
  }
  uint32_t* stamp = g_ObjectHooks.printStamp ? g_ObjectHooks.printStamp(obj) : nullptr;
  if (!stamp || *stamp >= g_PrintPassStart || !g_ObjectHooks.callToString) return;
  *stamp = g_PrintCounter;
  RValue result;
  ValueSetUndefined(&result);
  if (g_ObjectHooks.callToString(obj, &result)) {
    if (ValueKind(&result) == VALUE_STRING && result.str) ValueTextAppend(wp, start, cap, result.str->text);
  }
  ValueRelease(&result);
}

void ValueToText(char** wp, char** start, int32_t* cap, const RValue* v) {
  ++g_PrintCounter;
  if (g_PrintDepth == 0) g_PrintPassStart = g_PrintCounter;
  ++g_PrintDepth;
  char piece[512];
  switch (ValueKind(v)) {
    case VALUE_REAL:
      NumberText_FormatValueReal(piece, sizeof piece, v->real);
      ValueTextAppend(wp, start, cap, piece);
      break;
    case VALUE_BOOL: ValueTextAppend(wp, start, cap, v->real != 0.0 ? "1" : "0"); break;
    case VALUE_INT32:
      snprintf(piece, sizeof piece, "%d", v->v32);
      ValueTextAppend(wp, start, cap, piece);
      break;
    case VALUE_INT64:
      snprintf(piece, sizeof piece, "%" PRId64, v->v64);
      ValueTextAppend(wp, start, cap, piece);
      break;
    case VALUE_PTR:
      // Pointers are 64-bit here: sixteen upper-case hexadecimal digits.
      snprintf(piece, sizeof piece, "%016" PRIX64, (uint64_t)(uintptr_t)v->ptr);
      ValueTextAppend(wp, start, cap, piece);
      break;
    case VALUE_STRING:
      if (v->str && v->str->text) ValueTextAppend(wp, start, cap, v->str->text);
      break;
    case VALUE_UNDEFINED: ValueTextAppend(wp, start, cap, "undefined"); break;
    case VALUE_OBJECT: ObjectToText(wp, start, cap, v->obj); break;
    case VALUE_ARRAY: ArrayToText(wp, start, cap, v->arr); break;
    case VALUE_UNSET: RuntimeError("STRING argument is unset"); break;
    default: break;  // vec3, vec4, matrix, accessor, null, iterator print nothing
  }
  --g_PrintDepth;
}

// ---------------------------------------------------------------------------------------------------
// Strings

const char* ValueGetString(const RValue* v) {
  if (ValueKind(v) != VALUE_STRING || !v->str) return nullptr;
  return v->str->text;
}

bool ValueSetString(RValue* v, const char* text) {
  // The record is made before v lets go of its old one: text may be v's own text.
  RefString* record = new RefString(text);
  ValueRelease(v);
  v->str = record;
  v->kind = VALUE_STRING;
  v->flags = 0;
  return true;
}

RValue* ValueMakeString(RValue* v, const char* text) {
  v->str = new RefString(text);
  v->kind = VALUE_STRING;
  return v;
}

void ValueSetStringRecord(RValue* v, const RefString* record) {
  RefString* copy = record ? new RefString(record->text, record->length) : nullptr;
  ValueRelease(v);
  v->str = copy;
  v->kind = VALUE_STRING;
  v->flags = 0;
}

void ScriptArgsCopy(ScriptArgs* out, int32_t argc, RValue** src, RValue* storage, RValue** pointers) {
  out->argc = argc;
  out->args = pointers;
  for (int32_t i = 0; i < argc; i++) {
    ValueCopy(&storage[i], src[i]);
    pointers[i] = &storage[i];
  }
}
