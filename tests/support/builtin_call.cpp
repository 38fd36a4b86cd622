/*
 * Wraps plain numbers and strings as runner values, sends them through the built-in call gate and
 * turns the results back into plain C++ values. The CallValue overloads differ just in how they
 * find the table index; both then use CallIndex, which makes the call and releases the arguments.
 * Call and ReaderErrorArguments build on CallValue by name.
 */
#include "tests/support/builtin_call.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "world/error_report.h"

namespace kqtest {

namespace {
// Kept at file level because the report handler is a plain function with no place for a caller's
// context.
std::vector<std::string> g_ReaderErrors;
void CaptureReaderError(const char* text, bool) { g_ReaderErrors.push_back(text); }
}  // namespace

// With numbers {5, -1, -1} and unreadable -1, arguments 2 and 3 go in undefined and *expected
// becomes " 2 3". The result has the same form, so a test can compare the two strings directly.
// NaN cannot serve as the marker, since it compares unequal to itself.
std::string ReaderErrorArguments(const char* name, const std::vector<double>& numbers, double unreadable,
                                 std::string* expected) {
  std::vector<RValue> args;
  expected->clear();
  for (size_t i = 0; i < numbers.size(); i++) {
    if (numbers[i] != unreadable) {
      args.push_back(Num(numbers[i]));
      continue;
    }
    RValue v{};
    v.kind = VALUE_UNDEFINED;
    args.push_back(v);
    *expected += " " + std::to_string(i + 1);
  }
  g_ReaderErrors.clear();
  ErrorReportFn saved = RuntimeError_SetReportHandler(CaptureReaderError);
  RValue r = CallValue(name, std::move(args));
  RuntimeError_SetReportHandler(saved);
  ValueRelease(&r);
  static const std::regex argument(" argument ([0-9]+) incorrect type");
  std::string got;
  // Messages without the argument pattern are skipped, so an unrelated error does not show up in
  // the result.
  for (const std::string& e : g_ReaderErrors) {
    std::smatch m;
    if (std::regex_search(e, m, argument)) got += " " + m[1].str();
  }
  return got;
}

RValue Num(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

RValue Text(const char* s) {
  RValue v;
  ValueSetUndefined(&v);
  ValueMakeString(&v, s);
  return v;
}

RValue Array(const std::vector<double>& values) {
  RValue v;
  ValueSetUndefined(&v);
  v.kind = VALUE_ARRAY;
  v.flags = 0;
  v.arr = RefArrayNew(&v);
  // Filled from the end so the row grows once.
  for (size_t i = values.size(); i-- > 0;) {
    RValue e = Num(values[i]);
    ArraySetValue(&v, &e, int32_t(i));
  }
  return v;
}

RValue ArrayWith(const std::vector<double>& values, int at, const char* text) {
  RValue a = Array(values);
  // The row is indexed directly, so `at` must lie from 0 to values.size() - 1.
  RValue* item = &a.arr->rows[0].items[at];
  if (text)
    ValueMakeString(item, text);
  else
    ValueSetUndefined(item);
  return a;
}

namespace {

RValue CallIndex(bool found, int32_t index, std::vector<RValue>& args, CInstance* self, CInstance* other) {
  RValue result;
  ValueSetUndefined(&result);
  if (found) {
    std::vector<RValue*> pointers;
    // These addresses stay valid because args does not grow before the call.
    for (RValue& a : args) pointers.push_back(&a);
    CallBuiltinByIndex(self, other, &result, int32_t(args.size()), index, pointers.data());
  }
  // Released even when the lookup failed, so the caller has the same ownership rule either way.
  for (RValue& a : args) ValueRelease(&a);
  return result;
}

}  // namespace

RValue CallValue(const char* name, std::vector<RValue> args, CInstance* self, CInstance* other) {
  int32_t index = -1;
  bool found = Function_Find(name, &index);
  // A non-fatal check, because the fatal kind needs a function returning void; the caller still
  // gets an undefined value.
  EXPECT_TRUE(found) << name;
  return CallIndex(found, index, args, self, other);
}

RValue CallValue(BuiltinFunction f, std::vector<RValue> args, CInstance* self, CInstance* other) {
  int32_t index = 0;
  for (; index < Function_Count(); index++) {
    BuiltinFunction g = nullptr;
    Function_GetEntry(index, nullptr, &g, nullptr, nullptr);
    if (g == f) break;
  }
  // The index equals the count when the scan found nothing. A null f is refused separately, since
  // it could match an entry that gives a null pointer.
  bool found = f && index < Function_Count();
  EXPECT_TRUE(found) << "a built-in function the table does not hold";
  return CallIndex(found, index, args, self, other);
}

double Call(const char* name, const std::vector<double>& numbers, CInstance* self, CInstance* other) {
  std::vector<RValue> args;
  for (double d : numbers) args.push_back(Num(d));
  RValue r = CallValue(name, std::move(args), self, other);
  uint32_t kind = ValueKind(&r);
  bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
  double d = number ? ValueToReal(&r) : r.real;
  ValueRelease(&r);
  return d;
}

std::string LastError() {
  const char* t = ValueGetString(&ErrorLast);
  return t ? t : "";
}

std::vector<double> ArrayOf(RValue r) {
  std::vector<double> out;
  // Elements are read as reals without conversion, so the array must hold reals; rows after the
  // first are ignored.
  if (ValueKind(&r) == VALUE_ARRAY && r.arr && r.arr->rowCount > 0)
    for (int32_t i = 0; i < r.arr->rows[0].length; i++) out.push_back(r.arr->rows[0].items[i].real);
  ValueRelease(&r);
  return out;
}

void CaptureConsole::Output(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* t = nullptr;
  // On failure vasprintf leaves t unspecified, so it is neither read nor freed.
  if (vasprintf(&t, format, ap) >= 0) {
    text += t;
    writes.push_back(t);
    free(t);
  }
  va_end(ap);
}

}  // namespace kqtest
