/*
 * Turns a script value into a sequence of typed buffer items and rebuilds it from them. Both
 * directions recurse through arrays, with a kind word in front of each value telling the reader
 * which payload follows, so a change to one side's switch needs the same change on the other.
 * Small helpers wrap each item in a temporary value for the stream's Write and Read. Reading
 * failures record a reason in a shared static pointer and travel back as false, while each array
 * level frees what it had built.
 */
#include "core/value_serialise.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"

// Holds a pointer only and never frees it, so the reasons must be strings that outlive the call,
// such as literals.
static const char* s_lastError = "";

static bool WriteS32(IValueStream* buffer, int32_t n) {
  // The buffer takes the item as a number and stores its 32-bit integer form.
  RValue item;
  ValueMakeReal(&item, n);
  return buffer->Write(VALUE_ITEM_S32, &item) == 0;
}

// The number travels as an int64 value and not as a real, because a double cannot hold every
// integer beyond 2^53.
static bool WriteU64(IValueStream* buffer, int64_t n) {
  RValue item;
  ValueMakeInt64(&item, n);
  return buffer->Write(VALUE_ITEM_U64, &item) == 0;
}

static bool WriteF64(IValueStream* buffer, double d) {
  RValue item;
  ValueMakeReal(&item, d);
  return buffer->Write(VALUE_ITEM_F64, &item) == 0;
}

static bool WriteString(IValueStream* buffer, const RValue* v) {
  // Write takes a non-const value, hence the cast.
  if (ValueGetString(v)) return buffer->Write(VALUE_ITEM_STRING, const_cast<RValue*>(v)) == 0;
  // A string without record or text writes the zero byte alone.
  RValue empty;
  empty.flags = 0;
  ValueMakeString(&empty, "");
  bool ok = buffer->Write(VALUE_ITEM_STRING, &empty) == 0;
  // The result was kept in ok so that the temporary string can be released on success and failure
  // alike.
  ValueRelease(&empty);
  return ok;
}

// Returns false both for a refused item and for an array nested too deeply. The outermost value
// has depth 0, so arrays at depths 0 to 255 are written and one at depth 256 is replaced.
static bool Serialise(const RValue* v, IValueStream* buffer, int32_t depth) {
  uint32_t kind = v->kind;
  if (kind == VALUE_ARRAY && depth >= VALUE_SERIALISE_MAX_DEPTH) {
    // The placeholder goes out instead of the array's own kind word, so the reader sees one
    // complete value here.
    WriteS32(buffer, VALUE_UNDEFINED);
    return false;
  }
  if (!WriteS32(buffer, static_cast<int32_t>(kind))) return false;
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return WriteF64(buffer, v->real);
    case VALUE_STRING: return WriteString(buffer, v);
    case VALUE_ARRAY: {
      const RefArray* array = v->arr;
      // An array value without an array record is written as one with no rows.
      int32_t rowCount = array ? array->rowCount : 0;
      if (!WriteS32(buffer, rowCount)) return false;
      bool ok = true;
      for (int32_t r = 0; r < rowCount; ++r) {
        const RefArrayRow* row = &array->rows[r];
        // The reader rejects negative lengths, so such a row is written as empty.
        int32_t length = row->length > 0 ? row->length : 0;
        if (!WriteS32(buffer, length)) return false;
        for (int32_t k = 0; k < length; ++k) {
          // A failed item does not end the loop: the row's length is already in the stream, and
          // the remaining items must follow for the counts to match. The failure is remembered for
          // the result.
          if (!Serialise(&row->items[k], buffer, depth + 1)) ok = false;
        }
      }
      return ok;
    }
    case VALUE_PTR: return WriteU64(buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr)));
    case VALUE_INT32: return WriteS32(buffer, v->v32);
    case VALUE_INT64: return WriteU64(buffer, v->v64);
    default: return true;
  }
}

bool ValueSerialise(const RValue* v, IValueStream* buffer) { return Serialise(v, buffer, 0); }

// Reads one item of a type; false at the end of the data.
static bool ReadItem(IValueStream* buffer, int32_t type, RValue* out) {
  // Callers pass an uninitialised item, so it gets a defined state before the stream and the
  // release below see it.
  ValueSetUndefined(out);
  if (buffer->Read(type, out) == 0) return true;
  ValueRelease(out);
  return false;
}

// An s32 item read as an integer the way the argument readers read one: NaN and infinities give 0.
static bool ReadS32(IValueStream* buffer, int32_t* n) {
  RValue item;
  if (!ReadItem(buffer, VALUE_ITEM_S32, &item)) return false;
  switch (ValueKind(&item)) {
    case VALUE_INT32: *n = item.v32; break;
    // Keeps the low 32 bits only: 4294967297 reads as 1.
    case VALUE_INT64: *n = static_cast<int32_t>(item.v64); break;
    case VALUE_REAL:
    case VALUE_BOOL:
      *n = std::isfinite(item.real) && std::fabs(item.real) < 2147483648.0 ? static_cast<int32_t>(item.real)
                                                                           : 0;
      break;
    // An item of another kind may own memory, so it is released; the numeric kinds above own none.
    default: ValueRelease(&item); return false;
  }
  return true;
}

bool ValueStream_ReadInt32(IValueStream* buffer, int32_t* out) {
  *out = 0;
  return ReadS32(buffer, out);
}

// An item that is neither int64 nor int32 counts as 0, not as a failure; false means only that the
// read failed.
static bool ReadU64(IValueStream* buffer, int64_t* n) {
  RValue item;
  if (!ReadItem(buffer, VALUE_ITEM_U64, &item)) return false;
  *n = ValueKind(&item) == VALUE_INT64 ? item.v64 : ValueKind(&item) == VALUE_INT32 ? item.v32 : 0;
  ValueRelease(&item);
  return true;
}

// Returns false so that a caller can record the reason and leave in one statement. Outer levels
// pass that false on without calling this again, so the innermost reason survives.
static bool Fail(const char* why) {
  s_lastError = why;
  return false;
}

// Kind words that ValueSerialise writes: a kind from 0 to 14 or unset, with at most the two mark bits.
static bool IsKnownKindWord(uint32_t kind) {
  uint32_t low = kind & VALUE_KIND_MASK;
  if (kind & ~(VALUE_KIND_MASK | VALUE_MARK_LIST | VALUE_MARK_MAP)) return false;
  // VALUE_UNSET is tested by itself because it lies outside the run of kinds that ends at
  // VALUE_ITERATOR.
  return low <= VALUE_ITERATOR || low == VALUE_UNSET;
}

// Grows a tracked block of items geometrically, never beyond what has actually been read plus the
// next item: counts in the stream are not trusted for allocation, so a lying count costs at most a
// block twice the size of the data behind it.
static bool GrowBlock(void** block, int32_t* capacity, int32_t needed, size_t itemSize) {
  // Capacities run 8, 16, 32 and so on: a ninth item moves the block from 8 to 16 slots.
  if (needed <= *capacity) return true;
  int32_t grown = *capacity ? *capacity : 8;
  while (grown < needed) grown *= 2;
  // The caller's pointer and capacity change only after success, so on failure the old block is
  // still reachable and can be freed.
  void* p = KQ_REALLOC(*block, itemSize * static_cast<size_t>(grown));
  if (!p) return false;
  // Clears just the added slots. The array reader depends on this: a new row must start with null
  // items and length 0.
  memset(static_cast<char*>(p) + itemSize * static_cast<size_t>(*capacity), 0,
         itemSize * static_cast<size_t>(grown - *capacity));
  *block = p;
  *capacity = grown;
  return true;
}

static bool Deserialise(RValue* v, IValueStream* buffer, int32_t depth);

// On failure the partly built array stays attached to v, and Deserialise frees it.
static bool DeserialiseArray(RValue* v, IValueStream* buffer, int32_t depth) {
  v->arr = RefArrayNew(v);
  RefArray* array = v->arr;
  int32_t rowCount;
  if (!ReadS32(buffer, &rowCount)) return Fail("value stream ends inside an array");
  if (rowCount < 0) return Fail("negative array row count in value stream");
  int32_t rowCapacity = 0;
  for (int32_t r = 0; r < rowCount; ++r) {
    int32_t length;
    if (!ReadS32(buffer, &length)) return Fail("value stream ends inside an array");
    if (length < 0) return Fail("negative array row length in value stream");
    void* rows = array->rows;
    if (!GrowBlock(&rows, &rowCapacity, r + 1, sizeof(RefArrayRow))) return Fail("out of memory");
    array->rows = static_cast<RefArrayRow*>(rows);
    array->rowCount = r + 1;  // counted at once, so that a failure below frees what this row holds
    // Taken after the rows may have moved; the block does not grow again while this row is being
    // filled.
    RefArrayRow* row = &array->rows[r];
    // The capacity is known only during the read. A row of 20 items ends with length 20 in a block
    // of 32 slots.
    int32_t itemCapacity = 0;
    for (int32_t k = 0; k < length; ++k) {
      void* items = row->items;
      if (!GrowBlock(&items, &itemCapacity, k + 1, sizeof(RValue))) return Fail("out of memory");
      row->items = static_cast<RValue*>(items);
      // The slot is counted before it is filled, so that a failure inside the item still leaves it
      // within the range to be freed.
      row->length = k + 1;
      RValue* item = &row->items[k];  // zero-filled: the real 0, nothing to release
      if (!Deserialise(item, buffer, depth + 1)) {
        // A failed read can leave a kind without its payload, so the slot is made undefined before
        // the whole array is freed.
        ValueSetUndefined(item);
        return false;
      }
    }
  }
  return true;
}

static bool Deserialise(RValue* v, IValueStream* buffer, int32_t depth) {
  // Clears the payload for the kinds that carry none and for the early failures; the flags are not
  // touched here.
  v->v64 = 0;
  int32_t word;
  if (!ReadS32(buffer, &word)) {
    v->kind = VALUE_UNDEFINED;
    return Fail("value stream ends before a kind word");
  }
  uint32_t kind = static_cast<uint32_t>(word);
  if (!IsKnownKindWord(kind)) {
    v->kind = VALUE_UNDEFINED;
    return Fail("unknown value kind in value stream");
  }
  v->kind = kind;
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: {
      RValue item;
      if (!ReadItem(buffer, VALUE_ITEM_F64, &item)) return Fail("value stream ends inside a number");
      v->real = ValueKind(&item) == VALUE_REAL ? item.real : 0.0;
      ValueRelease(&item);
      return true;
    }
    case VALUE_STRING: {
      RValue item;
      // v does not claim to be a string until one has been read, so the failure returns below
      // leave it undefined.
      v->kind = VALUE_UNDEFINED;
      if (!ReadItem(buffer, VALUE_ITEM_STRING, &item)) return Fail("value stream ends inside a string");
      if (ValueKind(&item) != VALUE_STRING) {
        ValueRelease(&item);
        return Fail("value stream holds no string where one was expected");
      }
      // The item's record becomes v's: one new string, no second copy of the text.
      v->str = item.str;
      v->flags = 0;
      v->kind = VALUE_STRING;
      return true;
    }
    case VALUE_ARRAY:
      // The same limit as in Serialise, so whatever nesting the writer accepts can be read back.
      if (depth >= VALUE_SERIALISE_MAX_DEPTH) {
        v->kind = VALUE_UNDEFINED;
        return Fail("arrays nested too deeply in value stream");
      }
      if (!DeserialiseArray(v, buffer, depth)) {
        // The kind is still VALUE_ARRAY here, which lets ValueFree reach the rows read so far;
        // only then are the pointer and the kind cleared.
        ValueFree(v);
        v->v64 = 0;
        v->kind = VALUE_UNDEFINED;
        return false;
      }
      return true;
    case VALUE_PTR: {
      int64_t ignored;
      v->kind = VALUE_UNDEFINED;
      v->flags = 0;
      // The address is read although it is dropped, because the next value starts behind it.
      if (!ReadU64(buffer, &ignored)) return Fail("value stream ends inside a pointer");
      return true;
    }
    case VALUE_INT32: {
      int32_t n;
      if (!ReadS32(buffer, &n)) {
        v->kind = VALUE_UNDEFINED;
        return Fail("value stream ends inside an integer");
      }
      v->v32 = n;
      return true;
    }
    case VALUE_INT64: {
      int64_t n;
      if (!ReadU64(buffer, &n)) {
        v->kind = VALUE_UNDEFINED;
        return Fail("value stream ends inside an integer");
      }
      v->v64 = n;
      return true;
    }
    default: return true;  // kinds without payload
  }
}

bool ValueDeserialise(RValue* v, IValueStream* buffer) {
  // Forgets the reason of an earlier call, so that a reason found afterwards belongs to this one.
  s_lastError = "";
  bool ok = Deserialise(v, buffer, 0);
  // Some failures, such as a missing f64, return with the kind already set, so the undefined
  // result is enforced here for the outermost value.
  if (!ok) ValueSetUndefined(v);
  return ok;
}

const char* ValueDeserialise_LastError() { return s_lastError; }
