// Calls the general library's built-ins by name through the function table and the call gate, as
// compiled code does, and records the errors they raise instead of ending the test.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/function_table.h"
#include "world/event_dispatch.h"
#include "lib/builtins.h"
#include "tests/core/error_capture.h"
#include "tests/core/value_test_util.h"

// Registers both modules once per test program.
inline void LibRegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterMathFunctions();
  RegisterMiscFunctions();
}

// The result of a call, released with the object.
inline Val Call(const char* name, std::initializer_list<const RValue*> args, CInstance* self = nullptr,
                CInstance* other = nullptr) {
  LibRegisterOnce();
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  std::vector<RValue*> pointers;
  for (const RValue* v : args) pointers.push_back(const_cast<RValue*>(v));
  Val result;
  CallBuiltinByIndex(self, other, &result.v, (int32_t)pointers.size(), index, pointers.data());
  return result;
}

inline double Num(const Val& v) { return v.v.real; }
inline std::string S(const Val& v) {
  const char* t = ValueGetString(&v.v);
  return t ? t : "<not a string>";
}

// Non-fatal errors raised through the dispatcher's reporter, and fatal ones through RuntimeError.
class LibErrors {
 public:
  LibErrors() {
    Reports().clear();
    Event_SetErrorReporter(&LibErrors::Record);
  }
  ~LibErrors() { Event_SetErrorReporter(nullptr); }
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> r;
    return r;
  }
  std::string Fatal() const { return ErrorCapture::Only(); }
  std::string NonFatal() const { return Reports().empty() ? "" : Reports().back(); }
  void Clear() {
    Reports().clear();
    ErrorCapture::Clear();
  }

 private:
  static void Record(const char* text, bool) { Reports().push_back(text); }
  ErrorCapture m_fatal;
};

// Collects what is written to a console.
class CaptureConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    char* text = nullptr;
    if (vasprintf(&text, format, ap) >= 0) {
      writes.push_back(text);
      free(text);
    }
    va_end(ap);
  }
  std::vector<std::string> writes;
};

// Points the error console at a capture for the object's lifetime.
class ErrorConsoleCapture {
 public:
  ErrorConsoleCapture() : m_saved(ErrorConsole) { ErrorConsole = &console; }
  ~ErrorConsoleCapture() { ErrorConsole = m_saved; }
  CaptureConsole console;

 private:
  tagIConsole* m_saved;
};
