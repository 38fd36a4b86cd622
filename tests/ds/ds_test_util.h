// Helpers for the data-structure tests: owning values, calling built-ins directly, capturing the
// error reports and console texts, and a fixture that starts every test with empty tables.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_entry.h"
#include "core/value.h"

// A value that releases itself.
struct V {
  RValue v;
  V() { ValueSetUndefined(&v); }
  V(const V& o) { ValueCopy(&v, &o.v); }
  V& operator=(const V& o) {
    if (this != &o) {
      ValueRelease(&v);
      ValueCopy(&v, &o.v);
    }
    return *this;
  }
  ~V() { ValueRelease(&v); }
  uint32_t Kind() const { return v.kind & VALUE_KIND_MASK; }
  double Real() const { return v.real; }
  std::string Str() const;
  bool IsUndefined() const { return v.kind == VALUE_UNDEFINED; }
};

V R(double d);
V S(const char* s);
V I32(int32_t n);
V I64(int64_t n);
V B(bool b);
V U();

// Calls a built-in with shallow copies of the given values, as the call gate would.
V Call(BuiltinFunction fn, std::initializer_list<V> args);
// The same, returning the result as a real (NaN when it is not a number).
double CallR(BuiltinFunction fn, std::initializer_list<V> args);

struct DsCapture {
  static std::vector<std::string>& Reports();  // "F:" prefix for fatal ones
  static std::string& Console();
  static void Clear();
};

// Every test starts with empty tables (indices from 0), the default precision, validation on and
// nothing captured.
class DsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A fresh list/map/... index through the built-ins.
int32_t NewList();
int32_t NewMap();
