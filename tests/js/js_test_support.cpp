/*
 * Runs each test on a fresh set of standard objects and turns reported run-time errors into a list
 * the test can compare. SetUp must install the handlers and build the globals before a test looks
 * up a name, and TearDown releases the kept values and removes the handlers. Call finds a method
 * through Get and passes it to CallFn; a throw stays pending until TakeException reads and clears
 * it. Values pushed to keep belong to the fixture, so tests must not release them.
 */
#include "js_test_support.h"

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/instance.h"

namespace {
// The report handler is a plain function without access to the fixture, so it reaches the running
// test's list through this pointer. It is null between tests, and reports are then dropped.
std::vector<std::string>* g_errors = nullptr;
void Record(const char* text, bool) {
  if (g_errors) g_errors->push_back(text);
}
void NoEnd() {}
JSCatchScope* g_scope = nullptr;
}  // namespace

void JsTest::SetUp() {
  VariableTablesInit(64, 64, 0);
  Instance_SetVariableCount(0);
  g_errors = &errors;
  RuntimeError_SetReportHandler(Record);
  RuntimeError_SetEndHandler(NoEnd);
  JS_ClearException();
  global = ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false);
  CreateJsGlobals(global);
  g_scope = new JSCatchScope();
}

void JsTest::TearDown() {
  for (RValue& v : keep) ValueRelease(&v);
  keep.clear();
  delete g_scope;
  g_scope = nullptr;
  JS_ClearException();
  RuntimeError_SetReportHandler(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  g_errors = nullptr;
}

RValue JsTest::Num(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}
RValue JsTest::Str(const char* text) {
  RValue v;
  JS_MakeString(&v, text);
  return v;  // the test's values live until the process ends; a few bytes each
}
RValue JsTest::Bool(bool b) {
  RValue v;
  ValueMakeBool(&v, b);
  return v;
}
RValue JsTest::Undef() {
  RValue v;
  ValueSetUndefined(&v);
  return v;
}
RValue JsTest::Null() {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_NULL;
  return v;
}
RValue JsTest::Obj(ZVObjectBase* o) {
  RValue v;
  ValueMakeObject(&v, o);
  return v;
}

std::string JsTest::Text(const RValue& v) {
  RValue s;
  int32_t r = JS_ToString(&s, &v);
  // A failed conversion becomes a marker text, so it shows up as a mismatch in the comparison.
  if (r != JS_OK) {
    ValueRelease(&s);
    return r == JS_FAILED ? "<no primitive>" : "<exception>";
  }
  std::string t = ValueGetString(&s) ? ValueGetString(&s) : "<null>";
  ValueRelease(&s);
  return t;
}

RValue JsTest::Get(const RValue& object, const char* name) {
  RValue out;
  ValueSetUndefined(&out);
  ZVObjectBase* o = ValueKind(&object) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(object.obj) : nullptr;
  if (!o) {
    RValue w;
    ValueSetUndefined(&w);
    if (F_JS_ToObject(&w, &object) != JS_OK) return out;
    o = static_cast<ZVObjectBase*>(w.obj);
  }
  JS_GetPropertyValue(o, &out, name);
  // An unset result is turned into undefined, so a missing property compares as "undefined".
  if (ValueKind(&out) == VALUE_UNSET) ValueSetUndefined(&out);  // no such property
  keep.push_back(out);
  return out;
}

RValue JsTest::Call(const RValue& object, const char* name, std::vector<RValue> args) {
  RValue fn = Get(object, name);
  ZVObjectBase* self = nullptr;
  if (ValueKind(&object) == VALUE_OBJECT) {
    self = static_cast<ZVObjectBase*>(object.obj);
  } else {
    RValue w;
    ValueSetUndefined(&w);
    if (F_JS_ToObject(&w, &object) == JS_OK) self = static_cast<ZVObjectBase*>(w.obj);
  }
  return CallFn(fn, self, std::move(args));
}

RValue JsTest::CallFn(const RValue& fn, ZVObjectBase* self, std::vector<RValue> args) {
  RValue out;
  ValueSetUndefined(&out);
  // A call that neither succeeds nor leaves an exception pending fails the test here.
  EXPECT_EQ(JS_OK == JS_Call(self, &out, &fn, (int32_t)args.size(), args.data()) || JS_ExceptionPending(),
            true)
      << "not a function";
  keep.push_back(out);
  return out;
}

std::string JsTest::TakeException() {
  if (!JS_ExceptionPending()) return "";
  RValue v;
  // Copied first, because the next line clears the exception that holds the value.
  ValueCopy(&v, JS_ExceptionValue());
  JS_ClearException();
  std::string t;
  if (ValueKind(&v) == VALUE_OBJECT) {
    RValue name, msg;
    ValueSetUndefined(&name);
    ValueSetUndefined(&msg);
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(v.obj), &name, "name");
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(v.obj), &msg, "message");
    t = Text(name) + ": " + Text(msg);
    ValueRelease(&name);
    ValueRelease(&msg);
  } else {
    t = Text(v);
  }
  ValueRelease(&v);
  return t;
}

void JsTest::SuspendCatchScope(bool suspend) {
  if (suspend) {
    delete g_scope;
    g_scope = nullptr;
  } else if (!g_scope) {
    g_scope = new JSCatchScope();
  }
}
