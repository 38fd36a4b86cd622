// The object runtime's tests: a fresh set of standard objects on a global object of their own, run-time
// errors recorded instead of ending the process, and helpers that call methods by name.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"
#include "vm/js_runtime.h"

class JsTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Values.
  static RValue Num(double d);
  static RValue Str(const char* text);
  static RValue Bool(bool b);
  static RValue Undef();
  static RValue Null();
  static RValue Obj(ZVObjectBase* o);
  // The text of a value as the tests compare it: ToString's text, "<exception: TypeError: msg>" when
  // the conversion threw.
  static std::string Text(const RValue& v);
  // A property read (getters called); the result is owned by the caller's test (released at tear-down).
  RValue Get(const RValue& object, const char* name);
  RValue Global(const char* name) { return Get(Obj(g_JS.global), name); }
  // Calls object[name](args) with the object as this; an exception is left pending under a catch scope.
  RValue Call(const RValue& object, const char* name, std::vector<RValue> args = {});
  // Calls a function value with a this.
  RValue CallFn(const RValue& fn, ZVObjectBase* self, std::vector<RValue> args = {});
  // "TypeError: message" of the pending exception, "" when none; clears it.
  std::string TakeException();
  // Leaves the test's catch scope (a throw then goes to the fatal report) and enters it again.
  static void SuspendCatchScope(bool suspend);

  std::vector<std::string> errors;  // run-time errors reported
  std::vector<RValue> keep;         // values released at tear-down
  ZVObjectBase* global = nullptr;
};
