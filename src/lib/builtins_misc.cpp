// The miscellaneous module: running events by hand, alarms, game speed, and RegisterMiscFunctions.
// Also the small platform built-ins this module registers (external DLL calls, which this platform
// does not offer; window handles; program priority; title; clipboard).
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "lib/builtins.h"
#include "lib/library.h"
#include "platform/window/window.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/instance.h"
#include "runner/main_loop.h"
#include "runner/object.h"

// ---------------------------------------------------------------------------------------------------
// Events

void F_event_perform(RValue*, CInstance* self, CInstance* other, int32_t, RValue* a) {
  int32_t kind = ArgInt32(a, 0), sub = ArgInt32(a, 1);
  PerformInstanceEvent(self, other, kind, sub);
}

void F_event_user(RValue*, CInstance* self, CInstance* other, int32_t, RValue* a) {
  PerformInstanceEvent(self, other, EV_OTHER, ArgInt32(a, 0) + 10);
}

void F_event_perform_object(RValue*, CInstance* self, CInstance* other, int32_t, RValue* a) {
  int32_t object = ArgInt32(a, 0), kind = ArgInt32(a, 1), sub = ArgInt32(a, 2);
  if (self) PerformEventChecked(self, other, object, kind, sub);
}

void F_event_inherited(RValue*, CInstance* self, CInstance* other, int32_t, RValue*) {
  CObject* object = ObjectByIndex(CurrentEventObject);
  if (!self || !object || !Object_Exists(object->parentIndex)) return;
  PerformEventChecked(self, other, object->parentIndex, CurrentEventKind, CurrentEventSubKind);
}

// ---------------------------------------------------------------------------------------------------
// Alarms

void F_alarm_set(RValue*, CInstance* self, CInstance*, int32_t, RValue* a) {
  int32_t index = ArgInt32(a, 0), value = ArgInt32(a, 1);
  if (self && index >= 0 && index < INSTANCE_ALARM_COUNT) self->SetAlarm(index, value);
}

void F_alarm_get(RValue* r, CInstance* self, CInstance*, int32_t, RValue* a) {
  int32_t index = ArgInt32(a, 0);
  ValueMakeReal(r, self && index >= 0 && index < INSTANCE_ALARM_COUNT ? self->GetAlarm(index) : -1);
}

// ---------------------------------------------------------------------------------------------------
// Game speed: the game-speed timer's target rate.

void GameSpeed_Set(double value, int32_t type) {
  if (value < 0) {
    Event_ReportError("game_set_speed() - game time can't run backwards", false);
    return;
  }
  if (value == 0)
    g_GameSpeedTimer.SetFPS(0);
  else if (type == 0)
    g_GameSpeedTimer.SetFPS(value);
  else if (type == 1)
    g_GameSpeedTimer.SetFPS(1000000.0 / value);
}

double GameSpeed_Get(int32_t type) {
  if (!(g_GameSpeedTimer.targetRate > 0)) return 0;
  double fps = g_GameSpeedTimer.GetFPS();
  return type == 0 ? fps : 1000000.0 / fps;
}

void F_game_set_speed(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  double value = ArgReal(a, 0);
  GameSpeed_Set(value, ArgInt32(a, 1));
}

void F_game_get_speed(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, GameSpeed_Get(ArgInt32(a, 0)));
}

// ---------------------------------------------------------------------------------------------------
// External DLL calls. This platform loads no Windows libraries, so every declaration fails after the
// usual argument checks (-1) and every call does nothing (0, or -1 for a negative id).

static void DefineFailed(RValue* r) {
  Event_ReportError("Error defining an external function.", false);
  ValueMakeReal(r, -1);
}

void F_external_define(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  ValueMakeReal(r, -1);
  if (argc < 5) {
    Event_ReportError("Wrong number of arguments to external_define()", false);
    return;
  }
  int32_t n = ArgInt32(a, 4);
  if ((int64_t)argc != (int64_t)n + 5) {
    Event_ReportError("Wrong number of arguments to external_define()", false);
    return;
  }
  if (n >= 17) {
    Event_ReportError("DLL functions can have at most 16 arguments", false);
    return;
  }
  if (n > 4) {
    for (int32_t i = 0; i < n; i++)
      if (ArgInt32(a, 5 + i) != 0) {
        Event_ReportError("DLL functions with more than 4 arguments cannot have string arguments", false);
        return;
      }
  }
  DefineFailed(r);
}

void F_external_define0(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }
void F_external_define1(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }
void F_external_define2(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }
void F_external_define3(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }
void F_external_define4(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }
void F_external_define_reals(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { DefineFailed(r); }

void F_external_call(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, ArgInt32(a, 0) < 0 ? -1 : 0);
}
void F_external_call_n(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ValueMakeReal(r, 0); }
void F_external_free(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// ---------------------------------------------------------------------------------------------------
// Window, process and clipboard

// Scripts never see raw handles: there is no window or device handle to give.
void F_window_handle(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ValueMakePtr(r, nullptr); }
void F_window_device(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ValueMakePtr(r, nullptr); }

// Priorities are left to the system: a game may not raise itself above other programs.
void F_set_program_priority(RValue*, CInstance*, CInstance*, int32_t, RValue* a) { (void)ArgInt32(a, 0); }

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

void F_clipboard_set_text(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  if (ValueKind(&a[0]) != VALUE_STRING) {
    ValueMakeReal(r, 0);
    return;
  }
  const char* text = ValueGetString(&a[0]);
  Window_SetClipboardText(text ? text : "");
}

// ---------------------------------------------------------------------------------------------------

void RegisterMiscFunctions() {
#define LIB_ADD(name, function, argc, flag) Function_Add(#name, function, argc, flag);
  LIB_MISC_BUILTINS(LIB_ADD)
#undef LIB_ADD
  Date_InstallVariableService();
}
