// Calls built-ins by name the way a running game does: through the function table and the call gate
// (CallBuiltinByIndex), so the built-in runs as the current entry with the call's own argument count,
// and the argument readers stop where the call's arguments stop. Calling the function pointer directly
// would let a built-in read past its arguments unnoticed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/function_entry.h"
#include "core/value.h"

class CInstance;

// In a namespace of their own, so that these never share a linker name with a helper of the same name
// that a test program still defines globally; the using-directive below keeps the plain names working.
namespace kqtest {

// A real / a string argument (the string is the caller's until passed to CallValue, which releases it).
RValue Num(double d);
RValue Text(const char* s);
inline RValue Text(const std::string& s) { return Text(s.c_str()); }
// A one-row array of reals (the caller's until passed to CallValue).
RValue Array(const std::vector<double>& values);
// The same array with element `at` made that text, or undefined when `text` is null: for the readers'
// errors on one bad element.
RValue ArrayWith(const std::vector<double>& values, int at, const char* text);

// Calls the built-in of that name through the gate with these arguments, which are released after the
// call. The result belongs to the caller (ValueRelease). A name the table does not know fails the test
// and gives undefined.
RValue CallValue(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                 CInstance* other = nullptr);
// The same for the first table entry holding that function (for tests that name built-ins by their C
// function); a function the table does not hold fails the test and gives undefined.
RValue CallValue(BuiltinFunction f, std::vector<RValue> args, CInstance* self = nullptr,
                 CInstance* other = nullptr);
// The same with real arguments; the result as a number (an integer or bool result converted; undefined
// reads 0). The result itself is released.
double Call(const char* name, const std::vector<double>& numbers, CInstance* self = nullptr,
            CInstance* other = nullptr);
// Calls the built-in through the gate with these numbers, each one equal to `unreadable` passed as
// undefined instead, and gives the argument numbers that its readers' errors name, in order (" 2 3");
// *expected gets the positions of the undefined arguments the same way. The readers' errors are
// reported nowhere else, and the caller's end handler must let them return.
std::string ReaderErrorArguments(const char* name, const std::vector<double>& args, double unreadable,
                                 std::string* expected);
// The text of the last run-time error the runner recorded (ErrorLast), or "".
std::string LastError();
// The first row of an array result as reals (the value is released); empty for any other kind.
std::vector<double> ArrayOf(RValue r);

// Collects what is written to a console: all of it in text, and each write in writes.
class CaptureConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  std::string text;
  std::vector<std::string> writes;
};

}  // namespace kqtest

using namespace kqtest;  // NOLINT: the point of this header is the plain names
