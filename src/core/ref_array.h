// The shared, copy-on-write payload of an array value.
//
// Arrays are two-dimensional and ragged: a one-dimensional array is row 0. Script code addresses
// element (i, j) by one packed int32, i * 32000 + j, split by C division (so -1 is (0, -1) and -32000 is
// (-1, 0)); ARRAY_NO_INDEX means "no index".
//
// Copy on write: a value v may change its record in place when the record's owner is v or its count is 1;
// otherwise v first takes a duplicate of its own. The value that made an array is its owner, so it keeps
// writing in place while copies elsewhere see the change; a copy that writes gets its own array.
#pragma once
#include <cstdint>

#include "core/value.h"

constexpr int32_t ARRAY_INDEX_STRIDE = 32000, ARRAY_NO_INDEX = INT32_MIN;

// Rows and row tables keep spare room past their length for later growth, so that filling an array
// element by element costs a time linear in its length. The length stays what scripts see; the room
// is counted in `capacity` (valid only when at least the length: a block made elsewhere leaves it 0,
// meaning "exactly the length") and its slots past the length are zero bytes.
struct RefArrayRow {
  int32_t length;    // number of elements
  int32_t capacity;  // slots the items block holds (see above)
  RValue* items;     // tracked block of at least length values, or null
};

struct RefArray {
  int32_t refcount;
  int32_t rowCapacity;  // entries the row table holds (see above)
  RefArrayRow* rows;    // row table of rowCount entries, or null
  RValue* owner;        // the one value allowed to write while the record is shared; null when none
  uint32_t stamp;       // printing-pass stamp of ValueToText; 0 when made
  int32_t rowCount;
  uint32_t gcPass;  // the collector's last pass that reached it (object runtime); 0 when made
};

// Details of the last failed indexed read or store, for the caller to build its message.
struct ArrayErrorRecord {
  int32_t failed;     // set to 1 by a failure
  int32_t first;      // first index
  int32_t second;     // second index
  int32_t rowCount;   // rows of the array (0 when it has no record)
  int32_t rowLength;  // length of the addressed row, -1 when there is no such row
};
extern ArrayErrorRecord g_ArrayError;

inline void ArrayIndexSplit(int32_t packed, int32_t* i, int32_t* j) {
  *i = packed / ARRAY_INDEX_STRIDE;
  *j = packed % ARRAY_INDEX_STRIDE;
}

// Frees a record whose count reached 0: releases every element, then rows, row table and record.
void RefArrayFreeRecord(RefArray* record);
// Moves src's bits into dest (which holds nothing), moving array ownership along with them.
void ValueMove(RValue* dest, RValue* src);

// A new empty record with one reference, owned by owner.
RefArray* RefArrayNew(RValue* owner);
// A copy of source's rows for newOwner (elements copied by the value copy rules); source loses the
// reference that newOwner held. A null source gives null.
RefArray* RefArrayDuplicate(RefArray* source, RValue* newOwner);

// The address of element (i, j) when v is an array holding it, else null ("ARRAY argument is unset" for
// an unset v).
RValue* ValueArrayElement(const RValue* v, int32_t packedIndex);
// The element slot compiled code reads through; reports bad indices and non-arrays.
RValue* ValueIndexRef(RValue* v, int32_t packedIndex);
// Reads src, or its element at packedIndex, into dest. False (dest the real 0, g_ArrayError filled) when
// the element does not exist.
bool ValueIndexGet(RValue* dest, RValue* src, int32_t packedIndex);
// Stores a copy of src at packedIndex of an array value that already has a record it may write; grows
// rows and row blocks as needed. Negative indices store nothing and fill g_ArrayError.
void ArraySetValue(RValue* arrayValue, const RValue* src, int32_t packedIndex);
// The slot of element (i, j) for writing, making v an array it may write; null for negative indices.
RValue* ArrayMakeWritable(RValue* v, int32_t packedIndex);
// Assignment with an optional index (ARRAY_NO_INDEX for none).
void ValueAssign(RValue* dest, const RValue* src, int32_t packedIndex);
