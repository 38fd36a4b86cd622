// Small helpers for value tests: values that release themselves, and makers by kind.
#pragma once
#include <cmath>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"

// Owns one RValue: copying goes through ValueCopy and the destructor releases it, while deleted
// assignment keeps a held value from being overwritten unreleased. Taking a Val's address gives
// the inner RValue, so &x fits functions that expect an RValue pointer.
struct Val {
  RValue v;
  Val() { ValueSetUndefined(&v); }
  Val(const Val& o) { ValueCopy(&v, &o.v); }
  Val& operator=(const Val&) = delete;
  ~Val() { ValueRelease(&v); }
  RValue* operator&() { return &v; }
  const RValue* operator&() const { return &v; }
};

inline Val Real(double d) {
  Val x;
  ValueMakeReal(&x.v, d);
  return x;
}
// The payload is a double, so a test can build a bool holding 0.5 as well as 0 or 1.
inline Val Bool(double payload) {
  Val x;
  x.v.real = payload;
  x.v.kind = VALUE_BOOL;
  return x;
}
inline Val I32(int32_t n) {
  Val x;
  ValueMakeInt32(&x.v, n);
  return x;
}
inline Val I64(int64_t n) {
  Val x;
  ValueMakeInt64(&x.v, n);
  return x;
}
inline Val Str(const char* s) {
  Val x;
  ValueSetString(&x.v, s);
  return x;
}
inline Val Ptr(uintptr_t p) {
  Val x;
  ValueMakePtr(&x.v, (void*)p);
  return x;
}
inline Val Kind(uint32_t kind) {
  Val x;
  x.v.v64 = 0;
  x.v.kind = kind;
  return x;
}
inline Val NullObject() {
  Val x;
  ValueMakeObject(&x.v, nullptr);
  return x;
}
// A one-row array of reals, made by the value that holds it (its owner).
inline void FillRow(RValue* a, std::initializer_list<double> items) {
  int32_t j = 0;
  for (double d : items) {
    RValue e;
    ValueMakeReal(&e, d);
    ValueAssign(a, &e, j++);
  }
}

// ValueToText gets the addresses of all three variables and may replace the buffer, so the text is
// read from start, and start freed, after the call.
inline std::string Text(const RValue* v) {
  int32_t cap = 16;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  char* wp = start;
  ValueToText(&wp, &start, &cap, v);
  std::string s(start);
  KQ_FREE(start);
  return s;
}

// Stricter than == on zeros, since 0.0 and -0.0 differ, but two NaNs match.
inline bool SameReal(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}
