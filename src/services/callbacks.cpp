/*
 * Runs scripts that platform code has queued, and turns a raised pause into a flag lasting from
 * one update to the next. The drain takes records off the queue one value at a time, holding the
 * lock throughout, even while scripts run. Scripts are looked up and run through a replaceable
 * pair of functions.
 */
#include "services/callbacks.h"

#include <vector>

#include "core/console.h"
#include "core/mutex.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_stack.h"
#include "world/error_report.h"
#include "world/script.h"
#include "services/services_internal.h"

namespace {

int32_t s_queue = -1;
Mutex s_lock;
bool s_raise = false, s_paused = false;

bool ScriptExists(int32_t script) { return Script_Exists(script); }
bool RunScript(int32_t script, int32_t count, RValue* arguments) {
  RefArrayRow row = {.length = count, .items = arguments};
  RValue out;
  ValueMakeReal(&out, 0);
  // Cleared first so that an earlier error is not blamed on this script, and again afterwards so
  // that this one's error does not reach later code.
  ErrorPending = 0;
  Script_Execute(script, nullptr, nullptr, count, &out, &row);
  ValueRelease(&out);
  bool failed = ErrorPending != 0;
  ErrorPending = 0;
  return failed;
}
const CallbackScriptRunner kScriptTable = {ScriptExists, RunScript};
CallbackScriptRunner s_runner = kScriptTable;

// The next value of the queue, or false when it is empty.
bool Next(RValue* out) {
  // Overwrites *out, so callers release the previous value before asking for the next.
  if (DsQueueSize(s_queue) <= 0) return false;
  ValueSetUndefined(out);
  DsQueueDequeue(s_queue, out);
  return true;
}

}  // namespace

void Services_InitCallbacks() {
  s_lock.Init("comskqlcallbacks");
  s_queue = -1;
  s_raise = s_paused = false;
}
void Services_SetCallbackQueue(int32_t queue) { s_queue = queue; }
int32_t Services_CallbackQueue() { return s_queue; }
void Services_LockCallbacks() {
  s_lock.Init("comskqlcallbacks");  // a second Init of the live lock does nothing
  s_lock.Lock();
}
void Services_UnlockCallbacks() { s_lock.Unlock(); }
void Services_SetCallbackScriptRunner(const CallbackScriptRunner* runner) {
  s_runner = runner ? *runner : kScriptTable;
}

// With 12, 2, "a", 5 queued, script 12 runs with the arguments "a" and 5, and the loop then looks
// for the next record.
void Services_DrainCallbacks() {
  Services_LockCallbacks();
  RValue v;
  while (s_queue != -1 && Next(&v)) {
    // A record starts with a number that names a script; anything else is skipped value by value.
    bool start = v.kind == VALUE_REAL && v.real >= 0.0;
    double scriptValue = start ? v.real : -1;
    ValueRelease(&v);
    if (!start) continue;
    // Larger numbers do not fit an int32_t, so they become -1; the record's arguments are still
    // taken off the queue below.
    int32_t script = scriptValue < 2147483648.0 ? int32_t(scriptValue) : -1;
    if (!Next(&v)) break;
    double countValue = ValueToReal(&v);
    ValueRelease(&v);
    // A NaN fails both comparisons and so also ends up as -1.
    int32_t count = countValue >= 0 && countValue < 2147483648.0 ? int32_t(countValue) : -1;
    // A count the queue cannot fill, or a negative one, is half a record: what is left goes.
    if (count < 0 || count > DsQueueSize(s_queue)) {
      while (Next(&v)) ValueRelease(&v);
      break;
    }
    std::vector<RValue> arguments(static_cast<size_t>(count));
    // Taken out before the script is looked up, so that skipping an unknown script leaves the
    // queue at the start of the next record.
    for (RValue& a : arguments) Next(&a);
    if (!s_runner.exists || !s_runner.exists(script)) {
      for (RValue& a : arguments) ValueRelease(&a);
      continue;
    }
    // A failing script is reported and the drain goes on with the next record.
    if (s_runner.run(script, count, arguments.data())) {
      const char* text = ValueGetString(&ErrorLast);
      Error_Report(text ? text : "", false);
    }
    for (RValue& a : arguments) ValueRelease(&a);
  }
  Services_UnlockCallbacks();
}

void OS_RaisePauseEvent() { s_raise = true; }

void OS_UpdatePauseEvent() {
  // Tested first, so a new raise between two updates keeps the pause on without a gap.
  if (s_raise) {
    if (ReleaseConsole) ReleaseConsole->Output("Pause event has been registered for this frame\n");
    s_paused = true;
    s_raise = false;
  } else if (s_paused) {
    if (ReleaseConsole) ReleaseConsole->Output("Pause event has been unregistered\n");
    s_paused = false;
  }
}

bool OS_IsPaused() { return s_paused; }

namespace svc {
SVC_BUILTIN(os_is_paused) { ValueMakeReal(result, s_paused ? 1 : 0); }
}  // namespace svc
