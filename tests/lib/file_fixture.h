// A scratch world for the file layer's tests: a save area and a program folder of their own under
// the test's temporary folder, the current folder in the program folder, the release and error
// consoles captured, and helpers to call built-ins and read files.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/console.h"
#include "core/function_entry.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "lib/save_area.h"

// In a namespace of their own: other test files of this program have helpers of the same names.
namespace filetest {

class CaptureConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    text += buf;
  }
  std::string text;
};

// An argument list of strings and numbers; strings own their records until the list goes.
class Args {
 public:
  Args(std::initializer_list<RValue> values) : v_(values) {}
  Args(Args&&) = default;
  Args(const Args&) = delete;
  ~Args() {
    for (RValue& r : v_) ValueFree(&r);
  }
  RValue* data() { return v_.data(); }
  int32_t size() const { return static_cast<int32_t>(v_.size()); }

 private:
  std::vector<RValue> v_;
};

inline RValue S(const char* text) {
  RValue v;
  ValueSetUndefined(&v);
  ValueMakeString(&v, text);
  return v;
}
inline RValue R(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

// Calls a built-in; the result is released at the end of the full expression of Text/Real.
struct Result {
  RValue value;
  Result() { ValueSetUndefined(&value); }
  ~Result() { ValueFree(&value); }
  double Real() const { return ValueKind(&value) == VALUE_REAL ? value.real : -12345.0; }
  std::string Text() const;
  bool Undefined() const { return ValueKind(&value) == VALUE_UNDEFINED; }
};

inline Result* CallInto(Result* r, BuiltinFunction f, Args args) {
  f(&r->value, nullptr, nullptr, args.size(), args.data());
  return r;
}
double CallReal(BuiltinFunction f, Args args);
std::string CallText(BuiltinFunction f, Args args);

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes and reads files by absolute path.
  static void Put(const std::string& path, const std::string& bytes);
  static std::string Get(const std::string& path);
  static bool Exists(const std::string& path);
  // The last reported error text ("" when none since the last call).
  std::string TakeError();

  std::string root, save, data;  // save and data end with '/'
  CaptureConsole log;

 private:
  std::string oldCwd_;
  tagIConsole* oldRelease_ = nullptr;
  tagIConsole* oldError_ = nullptr;
  CaptureConsole errors_;
};

}  // namespace filetest
