#include "ds/ds_record.h"

#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "ds/ds_report.h"
#include "ds/ds_stream.h"

// Nesting of arrays inside a text is bounded so that a crafted text cannot exhaust the stack.
enum { RECORD_MAX_DEPTH = 64 };

void WriteValue(DsStream* s, const RValue* v) {
  s->WriteU32(v->kind);
  switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL: s->WriteF64(v->real); break;
    case VALUE_STRING: {
      const RefString* r = v->str;
      int32_t n = (r && r->text) ? r->length : 0;
      s->WriteU32(static_cast<uint32_t>(n));
      if (n > 0) s->WriteBytes(r->text, static_cast<size_t>(n));
      break;
    }
    case VALUE_ARRAY: {
      const RefArray* a = v->arr;
      int32_t rows = a ? a->rowCount : 0;
      s->WriteU32(static_cast<uint32_t>(rows));
      for (int32_t i = 0; i < rows; ++i) {
        const RefArrayRow& row = a->rows[i];
        int32_t n = row.length > 0 ? row.length : 0;
        s->WriteU32(static_cast<uint32_t>(n));
        for (int32_t j = 0; j < n; ++j) WriteValue(s, &row.items[j]);
      }
      break;
    }
    case VALUE_PTR: s->WriteI64(static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr))); break;
    case VALUE_UNDEFINED: break;
    case VALUE_INT32: s->WriteU32(static_cast<uint32_t>(v->v32)); break;
    case VALUE_INT64: s->WriteI64(v->v64); break;
    default:
      DsReleaseConsole("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(v->kind));
      break;
  }
}

static bool ReadString(RValue* v, DsStream* s) {
  uint32_t n = s->ReadU32();
  if (s->Overrun()) return false;
  const uint8_t* bytes = s->ReadBytes(n);
  if (!bytes) return false;
  v->flags = 0;
  v->kind = VALUE_STRING;
  v->v64 = 0;
  v->str = new RefString(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(n));
  return true;
}

static bool ReadValueAt(RValue* v, DsStream* s, DsReadMode mode, int depth);

static bool ReadArray(RValue* v, DsStream* s, DsReadMode mode, int depth) {
  uint32_t rows = s->ReadU32();
  // Every row needs at least its 4-byte length, every element at least its 4-byte kind word.
  if (s->Overrun() || rows > s->Remaining() / 4 || depth >= RECORD_MAX_DEPTH) return false;
  v->flags = 0;
  v->kind = VALUE_ARRAY;
  v->v64 = 0;
  v->arr = RefArrayNew(v);
  if (rows == 0) return true;
  RefArray* a = v->arr;
  a->rows = static_cast<RefArrayRow*>(KQ_ALLOC_CLEAR(sizeof(RefArrayRow) * rows));
  a->rowCount = static_cast<int32_t>(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    uint32_t n = s->ReadU32();
    if (s->Overrun() || n > s->Remaining() / 4) return false;
    if (n == 0) continue;
    RefArrayRow& row = a->rows[i];
    row.items = static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * n));
    row.length = static_cast<int32_t>(n);
    for (uint32_t j = 0; j < n; ++j) {
      if (!ReadValueAt(&row.items[j], s, mode, depth + 1)) return false;
      if (row.items[j].kind == VALUE_ARRAY && row.items[j].arr) row.items[j].arr->owner = &row.items[j];
    }
  }
  return true;
}

static bool ReadValueAt(RValue* v, DsStream* s, DsReadMode mode, int depth) {
  ValueSetUndefined(v);
  uint32_t kind = s->ReadU32();
  if (s->Overrun()) return false;
  bool ok = true;
  if (mode == DS_READ_LEGACY) {
    s->ReadF64();
    ok = !s->Overrun() && ReadString(v, s);
    if (ok && v->str && v->str->length == 0) {  // an empty text reads as a string without text
      v->str->Dec();
      v->str = nullptr;
    }
  } else if (mode == DS_READ_PREVIOUS) {
    switch (kind) {
      case VALUE_REAL:
        ValueMakeReal(v, s->ReadF64());
        ok = !s->Overrun();
        break;
      case VALUE_STRING: ok = ReadString(v, s); break;
      case VALUE_ARRAY: ok = ReadArray(v, s, mode, depth); break;
      default:
        // Kept with a zero payload, but only plain kinds: a marked or foreign kind word read from
        // a text must not make the structure destroy or dereference anything later.
        if (kind < VALUE_ITERATOR + 1 && kind != VALUE_PTR) {
          v->kind = kind;
        }
        break;
    }
  } else {
    switch (kind) {
      case VALUE_REAL: ValueMakeReal(v, s->ReadF64()); break;
      case VALUE_BOOL:
        ValueMakeReal(v, s->ReadF64());
        v->kind = VALUE_BOOL;
        break;
      case VALUE_STRING: ok = ReadString(v, s); break;
      case VALUE_ARRAY: ok = ReadArray(v, s, mode, depth); break;
      case VALUE_PTR:
        // An address read from a text means nothing in this process: the record is consumed and
        // the value left undefined, so no built-in can be handed a forged pointer.
        s->ReadI64();
        break;
      case VALUE_UNDEFINED: break;
      case VALUE_INT32: ValueMakeInt32(v, static_cast<int32_t>(s->ReadU32())); break;
      case VALUE_INT64: ValueMakeInt64(v, s->ReadI64()); break;
      default:
        DsReleaseConsole("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
        break;
    }
    if (s->Overrun()) ok = false;
  }
  if (!ok) ValueRelease(v);
  return ok;
}

bool ReadValue(RValue* v, DsStream* s, DsReadMode mode) { return ReadValueAt(v, s, mode, 0); }
