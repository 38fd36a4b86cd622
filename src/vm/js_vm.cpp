// The object runtime and the interpreter: exceptions reach the try blocks of running byte code, and
// the try-block built-ins keep their records on the interpreter's frames.
#include "core/arg_readers.h"
#include "core/function_table.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"

static void SetPending(bool pending) { VM_ThrowPending = pending ? 1 : 0; }

static void TryHook(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 2) return;
  VM_PushTryRecord(ArgInt32(args, 0), ArgInt32(args, 1));
}
static void TryUnhook(RValue*, CInstance*, CInstance*, int32_t, RValue*) { VM_PopTryRecord(); }

void JS_InstallInterpreterHooks() {
  static bool once = false;
  if (once) return;
  once = true;
  JS_SetVMHooks(VM_AnyTryRecord, SetPending);
  VM_SetExceptionDelivery(JS_TakeException);
  Function_Add("@@try_hook@@", TryHook, 2, true);
  Function_Add("@@try_unhook@@", TryUnhook, 0, true);
  RegisterJsOperators();
}
