// Fuzz target of the RegExp compile and match path: the first byte picks the flags, the rest splits at
// the first zero byte into a pattern and a subject. Patterns are compiled as the RegExp constructor
// compiles them and matched with the match limits; a refused pattern is a pending SyntaxError.
#include <cstdint>
#include <string>

#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=2048");
  return 0;
}

static void Quiet(const char*, bool) {}
static void NoEnd() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JSCatchScope* scope = [] {
    ScriptObject_SetObjectRuntime(true);
    RuntimeError_SetReportHandler(Quiet);
    RuntimeError_SetEndHandler(NoEnd);
    VariableTablesInit(64, 64, 0);
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
    return new JSCatchScope();
  }();
  (void)scope;
  if (size < 1) return 0;
  static const char* const kFlags[8] = {"", "g", "i", "m", "gi", "im", "gm", "gim"};
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t zero = rest.find('\0');
  std::string pattern = rest.substr(0, zero);
  std::string subject = zero == std::string::npos ? std::string("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!")
                                                  : rest.substr(zero + 1);
  subject = subject.c_str();  // texts end at their first zero byte
  JS_RegExpCompileAndMatch(pattern.c_str(), kFlags[data[0] & 7], subject.c_str());
  JS_ClearException();
  static int runs = 0;
  if (++runs % 2000 == 0) {
    FreeAllScriptObjects();
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
  }
  return 0;
}
