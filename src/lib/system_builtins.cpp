#include "lib/system_builtins.h"

#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/value.h"
#include "lib/builtins.h"

int32_t Priority_NiceFor(int32_t priority) {
  switch (priority) {
    case -3: return 19;  // idle
    case -2: return 10;  // lowest
    case -1: return 5;   // below normal
    default: return 0;
  }
}

// Scripts never see raw handles: this platform has no window or device handle to give.
void F_window_handle(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ValueMakePtr(r, nullptr); }
void F_window_device(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ValueMakePtr(r, nullptr); }

void F_set_program_priority(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t nice = Priority_NiceFor(ArgInt32(a, 0));
  // The calling (main) thread only. Going back up towards normal needs a right the player may not
  // have; a change the system refuses is left unsaid, as every other refusal of a priority is.
  pid_t thread = pid_t(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, id_t(thread), nice);
}

void F_set_application_title(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString title = ArgString(a, 0);
  Window_SetTitle(title.c_str() ? title.c_str() : "");
}

void F_clipboard_has_text(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, Window_GetClipboardText().empty() ? 0 : 1);
}

void F_clipboard_get_text(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueSetString(r, Window_GetClipboardText().c_str());
}

// A number goes on as the text it prints as; a value the text reader refuses (it says so) or a string
// without a text leaves the clipboard alone and answers 0.
void F_clipboard_set_text(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString text = ArgString(a, 0);
  if (text.IsNull()) {
    ValueMakeReal(r, 0);
    return;
  }
  Window_SetClipboardText(text.c_str());
}
