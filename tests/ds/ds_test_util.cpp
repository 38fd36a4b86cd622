/*
 * Lets a test call a built-in as a plain function and look at everything it produced. Arguments go
 * in as owning values, Call lends the built-in shallow copies of them, and the result comes back
 * in a value that releases itself. Reports and console texts gather in two process-wide statics,
 * which the fixture's set-up empties after pointing the handlers at them.
 */
#include "ds_test_util.h"

#include <cmath>

#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "ds/ds_builtins.h"
#include "ds/ds_compare.h"
#include "ds/ds_grid.h"
#include "ds/ds_report.h"
#include "ds/ds_table.h"

std::string V::Str() const {
  const char* t = ValueGetString(&v);
  return t ? t : "<null>";
}

V R(double d) {
  V x;
  ValueMakeReal(&x.v, d);
  return x;
}
V S(const char* s) {
  V x;
  ValueSetString(&x.v, s);
  return x;
}
V I32(int32_t n) {
  V x;
  ValueMakeInt32(&x.v, n);
  return x;
}
V I64(int64_t n) {
  V x;
  ValueMakeInt64(&x.v, n);
  return x;
}
V B(bool b) {
  V x;
  ValueMakeBool(&x.v, b);
  return x;
}
V U() { return V(); }

V Call(BuiltinFunction fn, std::initializer_list<V> args) {
  std::vector<RValue> raw;
  for (const V& a : args) raw.push_back(a.v);  // shallow: the V objects keep ownership
  V result;
  fn(&result.v, nullptr, nullptr, static_cast<int32_t>(raw.size()), raw.data());
  return result;
}

// Just VALUE_REAL passes; an int32, int64 or bool result gives NaN too. NaN equals nothing, so an
// EXPECT_EQ on it fails.
double CallR(BuiltinFunction fn, std::initializer_list<V> args) {
  V r = Call(fn, args);
  return r.Kind() == VALUE_REAL ? r.Real() : NAN;
}

std::vector<std::string>& DsCapture::Reports() {
  static std::vector<std::string> r;
  return r;
}
std::string& DsCapture::Console() {
  static std::string c;
  return c;
}
void DsCapture::Clear() {
  Reports().clear();
  Console().clear();
}

static void CaptureReport(const char* text, bool fatal) {
  DsCapture::Reports().push_back(std::string(fatal ? "F:" : "") + text);
}
static void CaptureConsole(const char* text) { DsCapture::Console() += text; }
// The RT: prefix tells these apart from the structures' own reports; the fatal flag is dropped.
static void RuntimeReport(const char* text, bool fatal) {
  DsCapture::Reports().push_back(std::string("RT:") + text);
}
static void NoEnd() {}

// Frees the slot array but not what the slots point at, so DsFreeAll has to run first. Zeroed
// counters make the next index 0 again.
static void ResetTable(DsTable* t) {
  KQ_FREE(t->items);
  t->items = nullptr;
  t->count = t->capacity = t->firstFree = 0;
}

void DsTest::SetUp() {
  DsFreeAll();
  for (int k = 1; k <= 6; ++k) ResetTable(DsTableOfKind(k));
  DsSetPrecision(1e-08);
  g_ValidationMode = true;
  DsSetReportHandler(CaptureReport);
  DsSetConsoleHandler(CaptureConsole);
  RuntimeError_SetReportHandler(RuntimeReport);
  RuntimeError_SetEndHandler(NoEnd);
  DsCapture::Clear();
}

void DsTest::TearDown() {
  DsFreeAll();
  DsSetReportHandler(nullptr);
  DsSetConsoleHandler(nullptr);
  RuntimeError_SetReportHandler(nullptr);
  RuntimeError_SetEndHandler(nullptr);
}

int32_t NewList() { return static_cast<int32_t>(CallR(ds_list_create, {})); }
int32_t NewMap() { return static_cast<int32_t>(CallR(ds_map_create, {})); }
