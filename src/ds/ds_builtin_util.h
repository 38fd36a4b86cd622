// Helpers shared by the built-in files: looking up the structure named by argument 0 and writing
// results. Private to src/ds.
#pragma once
#include <string>

#include "core/arg_readers.h"
#include "core/value.h"
#include "ds/ds_report.h"
#include "ds/ds_table.h"

#define DS_BUILTIN_DEF(name) \
  void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// The live structure named by argument i of a table, or null after the bad-index report.
template <typename T>
inline T* DsArgStructure(DsTable* table, RValue* args, int32_t i) {
  T* s = static_cast<T*>(DsTableGet(table, ArgInt32(args, i)));
  if (!s) DsBadIndex();
  return s;
}

// The same, with the index read stored in *index: a built-in that needs the index again uses it
// instead of reading the argument a second time (which would report a bad one twice).
template <typename T>
inline T* DsArgStructure(DsTable* table, RValue* args, int32_t i, int32_t* index) {
  *index = ArgInt32(args, i);
  T* s = static_cast<T*>(DsTableGet(table, *index));
  if (!s) DsBadIndex();
  return s;
}

inline void DsResultReal(RValue* result, double d) {
  ValueRelease(result);
  ValueMakeReal(result, d);
}

inline void DsResultCopy(RValue* result, const RValue* v) {
  ValueRelease(result);
  ValueCopy(result, v);
}

inline void DsResultCopyUnmarked(RValue* result, const RValue* v) {
  ValueRelease(result);
  ValueCopy(result, v);
  result->kind &= VALUE_KIND_MASK;
}

inline void DsResultString(RValue* result, const std::string& text) { ValueSetString(result, text.c_str()); }

// The legacy flag of the read built-ins: the third argument > 0, when exactly three are passed.
inline bool DsLegacyArg(int32_t argc, RValue* args) { return argc == 3 && ArgInt32(args, 2) > 0; }
