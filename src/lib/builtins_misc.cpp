// The miscellaneous module: running events by hand, alarms, game speed, and RegisterMiscFunctions.
// The platform built-ins this module registers live in external_calls.cpp (external DLL calls) and
// system_builtins.cpp (window handles, program priority, title, clipboard).
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/object.h"
#include "lib/builtins.h"
#include "lib/library.h"

// ---------------------------------------------------------------------------------------------------
// Events

void F_event_perform(RValue*, CInstance* self, CInstance* other, int32_t, RValue* a) {
  int32_t kind = ArgInt32(a, 0), sub = ArgInt32(a, 1);
  PerformInstanceEvent(self, other, kind, sub);
}

void F_event_user(RValue*, CInstance* self, CInstance* other, int32_t, RValue* a) {
  // Sub-kinds past the int range exist in no object: nothing to run.
  const int64_t sub = int64_t(ArgInt32(a, 0)) + 10;
  if (sub <= INT32_MAX) PerformInstanceEvent(self, other, EV_OTHER, int32_t(sub));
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
    // The bare text, without a run-time error report's object, event and call stack.
    Error_Show("game_set_speed() - game time can't run backwards", false);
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

void RegisterMiscFunctions() {
  // In the restricted mode no external DLL can be defined or called: those built-ins do not exist.
  const bool external = !g_RunnerFlags.restrictedMode;
#define LIB_ADD(name, function, argc, flag) \
  if (external || std::strncmp(#name, "external_", 9) != 0) Function_Add(#name, function, argc, flag);
  LIB_MISC_BUILTINS(LIB_ADD)
#undef LIB_ADD
  Date_InstallVariableService();
}
