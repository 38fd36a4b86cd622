// Fuzz target of the object runtime's JSON.parse path: any bytes as JSON text (malformed, deeply
// nested, huge numbers, embedded zeros cut the text), then the parsed value written back with
// JSON.stringify and parsed again. A syntax error is a pending exception, never a crash.
#include <cstdint>
#include <string>

#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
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
  std::string text(reinterpret_cast<const char*>(data), size);
  RValue v;
  ValueSetUndefined(&v);
  if (JS_JsonParse(text.c_str(), &v) == JS_OK) {
    RValue s;
    ValueSetUndefined(&s);
    if (JS_JsonStringify(&v, &s)) {
      RValue again;
      ValueSetUndefined(&again);
      const char* t = ValueGetString(&s);
      if (JS_JsonParse(t ? t : "", &again) != JS_OK) __builtin_trap();  // our own text must read back
      ValueRelease(&again);
    }
    ValueRelease(&s);
  }
  JS_ClearException();
  ValueRelease(&v);
  // Objects belong to the collector, which this target does not run: free them every so often.
  static int runs = 0;
  if (++runs % 2000 == 0) {
    FreeAllScriptObjects();
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
  }
  return 0;
}
