// The sound (older sound layer), script and time-line families of the resource built-ins.
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/timeline.h"
#include "audio/audio_engine.h"
#include "audio/sound_older.h"
#include "assets/resource_sprites.h"

namespace {

// All parameters are named here because script_execute needs the instances and the count. The
// other built-ins cast the ones they don't use to void to keep the compiler quiet.
#define BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

void Real(RValue* r, double v) { ValueMakeReal(r, v); }
void Report(const char* text) { Error_Report(text, false); }

// Looks only in the older sound table, whatever Audio_EngineEnabled says, so the kind and preload
// getters answer from that table even while the audio engine is on.
CSound* FindSound(RValue* args, int32_t i) {
  int32_t index = ArgInt32(args, i);
  return Sound_Exists(index) ? Sound_Data(index) : nullptr;
}

// ---- sounds ----

BUILTIN(sound_exists) {
  (void)self, (void)other, (void)argc;
  int32_t index = ArgInt32(args, 0);
  Real(result, (Audio_EngineEnabled ? Audio_Exists(index) : Sound_Exists(index)) ? 1 : 0);
}
BUILTIN(sound_get_name) {
  (void)self, (void)other, (void)argc;
  int32_t index = ArgInt32(args, 0);
  // The flag picks which table the index belongs to; the same number can name different sounds in
  // the two. A null name from either becomes a fixed text, so the script still gets a string.
  const char* name = Audio_EngineEnabled ? Audio_GetName(index) : Sound_Name(index);
  ValueMakeString(result, name ? name : "<undefined>");
}
BUILTIN(sound_get_kind) {
  (void)self, (void)other, (void)argc;
  CSound* s = FindSound(args, 0);
  Real(result, s ? s->kind : -1);
}
BUILTIN(sound_get_preload) {
  (void)self, (void)other, (void)argc;
  CSound* s = FindSound(args, 0);
  Real(result, s && s->preload ? 1 : 0);
}
// The slot back end keeps a loaded sound until the game ends; discarding stops it, and restoring
// loads it when it is not loaded yet.
BUILTIN(sound_discard) {
  (void)self, (void)other, (void)argc, (void)result;
  // With the audio engine on, the built-ins that act on the older layer return before reading an
  // argument and leave result as it came.
  if (Audio_EngineEnabled) return;
  CSound* s = FindSound(args, 0);
  // A negative handle means the sound is not loaded, so there is nothing to stop.
  if (s && s->handle >= 0) SND_Stop(s->fileName.c_str(), s->handle);
}
BUILTIN(sound_restore) {
  (void)self, (void)other, (void)argc, (void)result;
  if (Audio_EngineEnabled) return;
  // The returned handle is dropped; the call is made for the loading it does.
  if (CSound* s = FindSound(args, 0)) s->GetHandle();
}
// Sounds from files: the name is resolved inside the save area or beside the program; a file in
// neither gives -1 (add) or 0 (replace).
BUILTIN(sound_add) {
  (void)self, (void)other, (void)argc;
  if (Audio_EngineEnabled) return;
  // The local keeps the text alive until Sound_Add returns, since c_str() only points into it.
  CArgString file = ArgString(args, 0);
  int32_t kind = ArgInt32(args, 1);
  bool preload = ArgBool(args, 2);
  Real(result, Sound_Add(file.c_str(), kind, preload));
}
// The sound being replaced or deleted is stopped first (Sound_Replace, Sound_Delete).
BUILTIN(sound_replace) {
  (void)self, (void)other, (void)argc;
  if (Audio_EngineEnabled) return;
  int32_t index = ArgInt32(args, 0);
  // The remaining arguments are read only for a sound that exists. A missing one gives 0 without a
  // report, whereas sound_delete reports it.
  if (!Sound_Exists(index)) {
    Real(result, 0);
    return;
  }
  CArgString file = ArgString(args, 1);
  int32_t kind = ArgInt32(args, 2);
  bool preload = ArgBool(args, 3);
  Real(result, Sound_Replace(index, file.c_str(), kind, preload) ? 1 : 0);
}
// The sound is freed with its name; its position stays taken, so indices never move.
BUILTIN(sound_delete) {
  (void)self, (void)other, (void)argc;
  if (Audio_EngineEnabled) return;
  int32_t index = ArgInt32(args, 0);
  if (!Sound_Exists(index)) {
    Report("Trying to delete non-existing sound.");
    Real(result, 0);
    return;
  }
  Real(result, Sound_Delete(index) ? 1 : 0);
}

// ---- scripts ----

BUILTIN(script_exists) {
  (void)self, (void)other, (void)argc;
  Real(result, Script_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(script_get_name) {
  (void)self, (void)other, (void)argc;
  ValueMakeString(result, Script_GetName(ArgInt32(args, 0)));
}
BUILTIN(script_get_text) {
  (void)self, (void)other, (void)argc;
  int32_t index = ArgInt32(args, 0);
  // Script_Data is called only for an existing script; otherwise the string is made from a null
  // text.
  ValueMakeString(result, Script_Exists(index) ? Script_Data(index)->GetText() : nullptr);
}

// The limit counts the script index in args[0] as well, so a script gets at most 15 arguments from
// script_execute.
constexpr int32_t kScriptArgumentLimit = 16;

// Null until Resource_SetFunctionCaller is called; script_execute then treats its first argument
// as a script index only.
ResourceFunctionCaller g_CallFunction = nullptr;

// Tries the first argument as a function object when a caller is installed and the object runtime
// is on; if that call declines, the argument is read as a script index. The script then runs on
// copies of the arguments, and its value replaces result at the end.
BUILTIN(script_execute) {
  // A function object is called as it stands: read as a number it would name script 0.
  if (argc >= 1 && args && g_CallFunction && ScriptObject_ObjectRuntime() &&
      g_CallFunction(self, result, &args[0], argc - 1, args + 1))
    return;
  // Without even a script index there is nothing to run.
  int32_t index = argc >= 1 && args ? ArgInt32(args, 0) : -1;
  // With no arguments the index is -1, so that case is meant to end in the same report.
  if (!Script_Exists(index)) {
    Report("Trying to execute non-existing script.");
    return;
  }
  RValue local[kScriptArgumentLimit];
  // Each slot gets a defined value first, because the loop at the end releases all 16 and not just
  // those that were filled.
  for (RValue& v : local) ValueSetUndefined(&v);
  // Copies arguments 1 to m-1 into slots 0 to m-2. With argc 20, m is 16, slots 0 to 14 are filled
  // and count is 15; the other four arguments are dropped. With argc 1, nothing is copied and
  // count is 0.
  int32_t m = argc < kScriptArgumentLimit ? argc : kScriptArgumentLimit;
  for (int32_t i = 1; i < m; i++) ValueCopy(&local[i - 1], &args[i]);
  int32_t count = m > 1 ? m - 1 : 0;
  // The row only points at the local array, so it is valid no longer than this call.
  RefArrayRow row = {.length = count, .items = local};
  // A separate value, preset to 0, receives the return, so result stays untouched while the script
  // runs and a script that returns nothing gives 0.
  RValue out;
  ValueMakeReal(&out, 0);
  // Cleared so that an error left from earlier is not taken for one raised by this script.
  ErrorPending = 0;
  Script_Execute(index, self, other, count, &out, &row);  // consumes the copies
  if (ErrorPending) {
    // Cleared again so the error is reported here once and does not reach later code. Execution
    // goes on: the value and the argument copies are still handled below.
    ErrorPending = 0;
    const char* text = ValueGetString(&ErrorLast);
    Error_Report(text ? text : "", false);
  }
  // The old content is released before the new value is moved over it. An undefined return has to
  // become 0 before the move.
  ValueRelease(result);
  if (ValueKind(&out) == VALUE_UNDEFINED) ValueMakeReal(&out, 0);
  ValueMove(result, &out);
  for (RValue& v : local) ValueRelease(&v);
}

// ---- time lines ----

CTimeLine* FindTimeLine(RValue* args, int32_t i) {
  // The same pattern as FindSound: null for an index that names no time line.
  int32_t index = ArgInt32(args, i);
  return TimeLine_Exists(index) ? TimeLine_Data(index) : nullptr;
}

BUILTIN(timeline_exists) {
  (void)self, (void)other, (void)argc;
  Real(result, TimeLine_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(timeline_get_name) {
  (void)self, (void)other, (void)argc;
  ValueMakeString(result, TimeLine_GetName(ArgInt32(args, 0)));
}
BUILTIN(timeline_add) {
  (void)self, (void)other, (void)argc, (void)args;
  Real(result, TimeLine_Add());
}
BUILTIN(timeline_delete) {
  (void)self, (void)other, (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!TimeLine_Exists(index)) {
    Report("Trying to delete non-existing timeline.");
    Real(result, 0);
    return;
  }
  Real(result, TimeLine_Delete(index) ? 1 : 0);
}
BUILTIN(timeline_moment_clear) {
  (void)self, (void)other, (void)argc, (void)result;
  if (CTimeLine* t = FindTimeLine(args, 0)) t->DeleteMoment(ArgInt32(args, 1));
}
BUILTIN(timeline_clear) {
  (void)self, (void)other, (void)argc, (void)result;
  if (CTimeLine* t = FindTimeLine(args, 0)) t->Clear();
}
BUILTIN(timeline_moment_add) {
  (void)self, (void)other, (void)argc, (void)args, (void)result;
  // The script name stays callable with its three arguments, but none is read and no time line
  // changes.
  if (DebugConsole) DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}
BUILTIN(timeline_moment_add_script) {
  (void)self, (void)other, (void)argc, (void)result;
  CTimeLine* t = FindTimeLine(args, 0);
  if (!t) return;
  // Time and script are read in that order. The script index is stored without asking whether the
  // script exists.
  int32_t time = ArgInt32(args, 1), script = ArgInt32(args, 2);
  t->SetMomentScript(time, script);
}
BUILTIN(timeline_size) {
  (void)self, (void)other, (void)argc;
  CTimeLine* t = FindTimeLine(args, 0);
  Real(result, t ? t->GetCount() : -1);
}
BUILTIN(timeline_max_moment) {
  (void)self, (void)other, (void)argc;
  CTimeLine* t = FindTimeLine(args, 0);
  // A missing time line gives -1 and an empty one 0. Otherwise the last entry is read, for example
  // GetTime(2) of three moments, which is the largest only while moments are kept in ascending
  // order of time.
  Real(result, !t ? -1 : t->GetCount() > 0 ? t->GetTime(t->GetCount() - 1) : 0);
}

}  // namespace

void Resource_RegisterSoundFunctions() {
  Function_Add("sound_exists", sound_exists, 1, false);
  Function_Add("sound_get_name", sound_get_name, 1, false);
  Function_Add("sound_name", sound_get_name, 1, false);
  Function_Add("sound_get_kind", sound_get_kind, 1, false);
  Function_Add("sound_get_preload", sound_get_preload, 1, false);
  Function_Add("sound_discard", sound_discard, 1, false);
  Function_Add("sound_restore", sound_restore, 1, false);
  Function_Add("sound_add", sound_add, 3, true);
  Function_Add("sound_replace", sound_replace, 4, true);
  Function_Add("sound_delete", sound_delete, 1, true);
  // Both names run the same function, so audio_delete also does nothing while the audio engine is
  // on.
  Function_Add("audio_delete", sound_delete, 1, true);
}

// Passing null turns the function-object route in script_execute off again.
void Resource_SetFunctionCaller(ResourceFunctionCaller caller) { g_CallFunction = caller; }

void Resource_RegisterScriptFunctions() {
  Function_Add("script_exists", script_exists, 1, false);
  Function_Add("script_get_name", script_get_name, 1, false);
  Function_Add("script_name", script_get_name, 1, false);
  Function_Add("script_get_text", script_get_text, 1, false);
  // The count is -1 because the argument list varies; script_execute checks argc itself.
  Function_Add("script_execute", script_execute, -1, false);
}

void Resource_RegisterTimeLineFunctions() {
  Function_Add("timeline_exists", timeline_exists, 1, false);
  Function_Add("timeline_get_name", timeline_get_name, 1, false);
  Function_Add("timeline_name", timeline_get_name, 1, false);
  Function_Add("timeline_add", timeline_add, 0, true);
  Function_Add("timeline_delete", timeline_delete, 1, true);
  Function_Add("timeline_moment_clear", timeline_moment_clear, 2, true);
  Function_Add("timeline_clear", timeline_clear, 1, true);
  Function_Add("timeline_moment_add", timeline_moment_add, 3, true);
  Function_Add("timeline_moment_add_script", timeline_moment_add_script, 3, true);
  Function_Add("timeline_size", timeline_size, 1, true);
  Function_Add("timeline_max_moment", timeline_max_moment, 1, true);
}
