// Sprite, sound, alarm, time-line, path, message and game-control actions.
#include <cmath>
#include <cstring>

#include "core/arg_readers.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "core/value.h"
#include "gfx/d3d_device.h"
#include "world/builtins_instance.h"
#include "world/builtins_motion.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "lib/actions_internal.h"
#include "lib/file_support.h"
#include "lib/utf8.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "draw/room_draw.h"
#include "input/io_state.h"

// Turns action calls into changes on the calling instance, or into calls on the engine's commands
// and on the callbacks in g_ActionServices. Where an action needs self, it reads its arguments
// first and tests self afterwards, so the argument readers run even without an instance. While the
// relative flag is set, several actions treat their value as an offset from the current one.
// Callbacks are tested for null before use, so the actions can run with no service installed.
// Yes-or-no results are written as 1 or 0 by Answer.
#define ACTION(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

ActionServices g_ActionServices;

// The table is copied, so the caller's struct need not outlive the call. Null puts back a
// value-initialised table.
void Actions_SetServices(const ActionServices* services) {
  g_ActionServices = services ? *services : ActionServices{};
}
ActionServices Actions_GetServices() { return g_ActionServices; }

static bool Relative() { return Action_GetRelative() != 0; }

// The sum is made in double and rounded to float once. Without self, or with the flag off, the
// pair stays as it was given.
void Action_RelPosition(const CInstance* self, float* x, float* y) {
  if (Relative() && self) {
    *x = (float)((double)*x + self->x);
    *y = (float)((double)*y + self->y);
  }
}

char* Action_ValueText(const RValue* value) { return ValueToNewText(value); }

// Returns a new block that the caller must release with KQ_FREE. Null text gives an empty string.
// An escaped "\#" keeps both characters here, unlike in ArgumentText, which drops the backslash.
char* Action_HashToLineBreaks(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text);
  char* out = (char*)KQ_ALLOC(n + 1);
  // Runs to n inclusive so the terminator is copied too. The i == 0 test comes before text[i - 1],
  // so a leading '#' never reads in front of the string.
  for (size_t i = 0; i <= n; i++)
    out[i] = (text[i] == '#' && (i == 0 || text[i - 1] != '\\')) ? '\n' : text[i];
  return out;
}

static void Answer(RValue* result, bool yes) { ValueMakeReal(result, yes ? 1.0 : 0.0); }

// ---------------------------------------------------------------------------------------------
// Sprite and image

ACTION(action_set_sprite) {
  int32_t sprite = ArgInt32(args, 0);
  float scale = ArgFloat(args, 1);
  if (!self) return;
  Command_SetSprite(self, sprite);
  // A scale of 0 or less leaves the instance's present scale alone, while the sprite has already
  // changed.
  if (scale > 0) {
    self->SetImageXScale(scale);
    self->SetImageYScale(scale);
  }
}

ACTION(action_sprite_set) {
  int32_t sprite = ArgInt32(args, 0);
  float subimage = ArgFloat(args, 1), speed = ArgFloat(args, 2);
  if (!self) return;
  Command_SetSprite(self, sprite);
  // A negative subimage keeps the current image_index; the speed is set either way.
  if (subimage >= 0) self->image_index = subimage;
  self->image_speed = speed;
}

ACTION(action_sprite_transform) {
  float xscale = ArgFloat(args, 0), yscale = ArgFloat(args, 1), angle = ArgFloat(args, 2);
  int32_t mirror = ArgInt32(args, 3);
  if (!self) return;
  // Mirror 1 flips x, 2 flips y and 3 flips both; other values flip nothing. The flip negates the
  // given scale, so scales 2 and 1 with mirror 3 become -2 and -1, and a scale that was already
  // negative turns positive.
  if (mirror == 1 || mirror == 3) xscale = -xscale;
  if (mirror == 2 || mirror == 3) yscale = -yscale;
  self->SetImageXScale(xscale);
  self->SetImageYScale(yscale);
  self->SetImageAngle(angle);
}

ACTION(action_sprite_color) {
  int32_t colour = ArgInt32(args, 0);
  float alpha = ArgFloat(args, 1);
  if (!self) return;
  self->image_blend = (uint32_t)colour;
  self->image_alpha = alpha;
}

// ---------------------------------------------------------------------------------------------
// Sound: through the audio services; without them nothing plays.

ACTION(action_sound) {
  int32_t sound = ArgInt32(args, 0);
  bool loop = ArgBool(args, 1);
  // The error needs a play callback that returns false. With no callback the && stops early and
  // nothing is reported.
  if (g_ActionServices.sound.play && !g_ActionServices.sound.play(sound, loop))
    Event_ReportError("Trying to play non-existing sound.", false);
}

ACTION(action_end_sound) {
  int32_t sound = ArgInt32(args, 0);
  if (g_ActionServices.sound.stop && !g_ActionServices.sound.stop(sound))
    Event_ReportError("Trying to stop non-existing sound.", false);
}

ACTION(action_if_sound) {
  int32_t sound = ArgInt32(args, 0);
  Answer(result, g_ActionServices.sound.isPlaying && g_ActionServices.sound.isPlaying(sound));
}

// ---------------------------------------------------------------------------------------------
// Alarms, waiting and time lines

ACTION(action_set_alarm) {
  int32_t steps = ArgInt32(args, 0), alarm = ArgInt32(args, 1);
  // The index is checked before GetAlarm and SetAlarm, so both get a slot from 0 to
  // INSTANCE_ALARM_COUNT - 1.
  if (!self || alarm < 0 || alarm >= INSTANCE_ALARM_COUNT) return;
  int32_t current = self->GetAlarm(alarm);
  // An alarm that is off (-1) starts from the steps, not from steps - 1.
  int64_t value = Relative() && current >= 0 ? (int64_t)current + steps : steps;
  // The sum is 64-bit so it can't overflow before the clamp: 2147483647 plus 10 ends as
  // 2147483647. In the ordinary case, an alarm at 10 with relative steps of 5 becomes 15.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  self->SetAlarm(alarm, (int32_t)value);
}

ACTION(action_sleep) {
  double ms = ArgReal(args, 0);
  bool redraw = ArgBool(args, 1);
  if (redraw) {
    // The redraw comes before the wait, so the room is drawn as it stands when the pause begins. A
    // new frame is started only if End_Frame reports success.
    DrawRoom(CurrentRoom ? CurrentRoom->active.head : nullptr);
    if (End_Frame(true)) Start_Frame();
  }
  // Milliseconds become whole microseconds: 2.5 gives 2500, while 0.0004 rounds to 0 and returns
  // at the next test. That test is written as !(us > 0) so that NaN returns as well, before the
  // integer cast.
  double us = std::nearbyint(ms * 1000.0);
  if (!(us > 0)) return;
  Timing_WaitPlatform(us > 3e6 ? 3000000 : (int64_t)us);  // the wait itself stops at 3 seconds
}

ACTION(action_set_timeline) {
  int32_t timeline = ArgInt32(args, 0);
  float position = ArgFloat(args, 1);
  if (!self) return;
  // Choosing a time line also starts it. Its speed and loop setting stay as they were.
  self->timeline_index = timeline;
  self->timeline_position = position;
  self->timeline_running = true;
}

ACTION(action_set_timeline_position) {
  float v = ArgFloat(args, 0);
  if (self) self->timeline_position = Relative() ? (float)((double)self->timeline_position + v) : v;
}

ACTION(action_set_timeline_speed) {
  float v = ArgFloat(args, 0);
  if (self) self->timeline_speed = Relative() ? (float)((double)self->timeline_speed + v) : v;
}

ACTION(action_timeline_set) {
  int32_t timeline = ArgInt32(args, 0);
  float position = ArgFloat(args, 1);
  int32_t start = ArgInt32(args, 2), loop = ArgInt32(args, 3);
  if (!self) return;
  self->timeline_index = timeline;
  self->timeline_position = position;
  // The two options read in opposite senses: start 0 means run at once, while loop needs exactly 1
  // to be on.
  self->timeline_running = start == 0;
  self->timeline_loop = loop == 1;
}

ACTION(action_timeline_start) {
  if (self) self->timeline_running = true;
}
ACTION(action_timeline_pause) {
  if (self) self->timeline_running = false;
}
ACTION(action_timeline_stop) {
  if (!self) return;
  // Stopping also rewinds to 0. Pausing keeps the position, so a later start goes on from there.
  self->timeline_running = false;
  self->timeline_position = 0;
}

// ---------------------------------------------------------------------------------------------
// Paths and motion planning

ACTION(action_path) {
  int32_t path = ArgInt32(args, 0);
  float speed = ArgFloat(args, 1);
  int32_t endAction = ArgInt32(args, 2);
  bool absolute = ArgBool(args, 3);
  // The argument says absolute, but PathMotion_Start takes the opposite sense, hence the negation.
  if (self) PathMotion_Start(self, path, speed, 1, 0, !absolute, endAction);
}

ACTION(action_path_end) {
  // Ending a path goes through the same entry point as starting one, with -1 as the path index.
  if (self) PathMotion_Start(self, -1, 0, 1, 0, false, 0);
}

ACTION(action_path_position) {
  float v = ArgFloat(args, 0);
  if (self) PathMotion_SetPosition(self, Relative() ? (float)((double)self->path_position + v) : v);
}

ACTION(action_path_speed) {
  float v = ArgFloat(args, 0);
  if (self) PathMotion_SetSpeed(self, Relative() ? (float)((double)self->path_speed + v) : v);
}

// Calls the motion-planning built-in with (x, y, step, flag), the target made relative first. The
// flag is read by `readFlag` after the three numbers, each action with its own reader.
static void PlanningStep(BuiltinFunction step, CInstance* self, CInstance* other, RValue* args,
                         bool (*readFlag)(RValue* args)) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), size = ArgFloat(args, 2);
  // The flag is read before the self test, so all four arguments are read whether or not there is
  // an instance.
  bool flag = readFlag(args);
  if (!self) return;
  Action_RelPosition(self, &x, &y);
  RValue a[4];
  ValueMakeReal(&a[0], x);
  ValueMakeReal(&a[1], y);
  ValueMakeReal(&a[2], size);
  ValueMakeReal(&a[3], flag ? 1.0 : 0.0);
  RValue ignored;
  // The result slot must hold a valid value before the built-in writes to it. It is released
  // afterwards because the action has no use for whatever was returned.
  ValueSetUndefined(&ignored);
  step(&ignored, self, other, 4, a);
  ValueRelease(&ignored);
}

ACTION(action_linear_step) {
  PlanningStep(F_mp_linear_step, self, other, args, [](RValue* a) { return ArgBool(a, 3); });
}
ACTION(action_potential_step) {
  // A whole number above 0 sets the flag, so -1 counts as off; the linear step uses the bool
  // reader instead.
  PlanningStep(F_mp_potential_step, self, other, args, [](RValue* a) { return ArgInt32(a, 3) > 0; });
}

// ---------------------------------------------------------------------------------------------
// Messages, questions and chance

// The text of a message or question box: each '#' a line break and "\#" a plain '#'. The box shows
// the text as it is, so the backslash goes here (drawn texts keep it for the text drawing to drop).
static char* ArgumentText(RValue* args, int32_t argc) {
  char* text = argc < 1 ? nullptr : Action_ValueText(&args[0]);
  const char* in = text ? text : "";
  // Each pass of the loop writes one character and consumes one or two, so the output never
  // outgrows the input and this size is enough.
  char* lines = (char*)KQ_ALLOC(strlen(in) + 1);
  char* out = lines;
  for (const char* p = in; *p; p++) {
    // The inner ++p skips the backslash and the loop's p++ then skips the '#', so "a\#b#c" becomes
    // "a#b", a line break and "c". A backslash at the very end is copied as it is, since p[1] is
    // then the terminator.
    if (p[0] == '\\' && p[1] == '#')
      *out++ = *++p;
    else
      *out++ = *p == '#' ? '\n' : *p;
  }
  *out = 0;
  // Freed only now because the loop reads from it through in. The returned block belongs to the
  // caller.
  if (text) KQ_FREE(text);
  return lines;
}

ACTION(action_message) {
  char* text = ArgumentText(args, argc);
  // The text is freed straight after the callback returns, so a callback that needs it for longer
  // must make its own copy.
  if (g_ActionServices.game.showMessage) g_ActionServices.game.showMessage(text);
  KQ_FREE(text);
  IO_Clear();
}

ACTION(action_show_info) { IO_Clear(); }

ACTION(action_if_question) {
  char* text = ArgumentText(args, argc);
  // With no question service the answer is no.
  bool yes = g_ActionServices.game.showQuestion && g_ActionServices.game.showQuestion(text);
  KQ_FREE(text);
  Answer(result, yes);
  IO_Clear();
}

ACTION(action_if_dice) {
  double sides = ArgReal(args, 0);
  // One side or fewer is a certain yes, drawn without using a random number. The negated test also
  // sends NaN this way.
  if (!(sides > 1)) return Answer(result, true);
  // Sides are scaled by 1000 so that fractions count: 6 sides give a range of 6000 and 2.5 sides
  // give 2500, and draws up to 1000 mean yes, about one in six and two in five. The cap keeps the
  // cast to int32_t in range.
  double range = std::nearbyint(sides * 1000.0);
  if (range > INT32_MAX) range = INT32_MAX;
  Answer(result, WellRandomInt((int32_t)range) <= 1000);
}

ACTION(action_if_mouse) {
  int32_t button = ArgInt32(args, 0);
  // Buttons 1 to 3 count as pressed while held and also when just released. Any other number asks
  // for button 0, without the release test.
  if (button >= 1 && button <= 3)
    Answer(result, IO_MouseCheckButton(button, 0) || IO_MouseCheckButtonReleased(button, 0));
  else
    Answer(result, IO_MouseCheckButton(0, 0) != 0);
}

ACTION(action_if) {
  // The value is passed on unchanged rather than turned into 1 or 0. With no argument, result is
  // left untouched.
  if (argc >= 1) ValueCopy(result, &args[0]);
}

// ---------------------------------------------------------------------------------------------
// Game control and resources

ACTION(action_show_video) {
  CArgString file = ArgString(args, 0);
  bool fullScreen = ArgBool(args, 1), loop = ArgBool(args, 2);
  // A missing video service counts as played, so the error appears only when a callback returns
  // false.
  bool played =
      !g_ActionServices.game.playVideo || g_ActionServices.game.playVideo(file.c_str(), fullScreen, loop);
  if (!played) Event_ReportError("Video file not found (or name too long).", false);
  IO_Clear();
}

ACTION(action_end_game) { Command_GameEnd(); }
ACTION(action_restart_game) { Command_GameRestart(); }
ACTION(action_save_game) { F_game_save(result, self, other, argc, args); }
ACTION(action_load_game) { F_game_load(result, self, other, argc, args); }

// The resource must exist, then the file must be a local file; only then the replacement runs.
static bool CanReplace(bool exists, const char* file) {
  if (!exists) {
    Event_ReportError("Trying to replace non-existing resource.", false);
    return false;
  }
  // Null is tested first, so File_Exists always gets a real string.
  if (!file || !File_Exists(file)) {
    Event_ReportError("File does not exist.", false);
    return false;
  }
  return true;
}

ACTION(action_replace_sprite) {
  int32_t sprite = ArgInt32(args, 0);
  CArgString file = ArgString(args, 1);
  int32_t frames = ArgInt32(args, 2);
  if (!CanReplace(Sprite_Exists(sprite), file.c_str())) return;
  if (g_ActionServices.game.spriteReplace) g_ActionServices.game.spriteReplace(sprite, file.c_str(), frames);
}

ACTION(action_replace_sound) {
  int32_t sound = ArgInt32(args, 0);
  CArgString file = ArgString(args, 1);
  // Without an exists callback the sound counts as missing, so CanReplace reports an error and no
  // replacement is tried.
  bool exists = g_ActionServices.sound.exists && g_ActionServices.sound.exists(sound);
  if (!CanReplace(exists, file.c_str())) return;
  if (g_ActionServices.sound.replace) g_ActionServices.sound.replace(sound, file.c_str());
}

ACTION(action_replace_background) {
  int32_t background = ArgInt32(args, 0);
  CArgString file = ArgString(args, 1);
  if (!CanReplace(Background_Exists(background), file.c_str())) return;
  if (g_ActionServices.game.backgroundReplace)
    g_ActionServices.game.backgroundReplace(background, file.c_str());
}

ACTION(action_execute_script) {
  int32_t script = ArgInt32(args, 0);
  // Copies of arguments 1 to 5, so the script may change its arguments freely; the run releases them.
  RValue copies[5];
  // Slot i takes argument i + 1, because argument 0 is the script. With argc 3, slots 0 and 1 are
  // filled and the other three stay undefined, so the script always gets five arguments.
  for (int32_t i = 0; i < 5; i++) {
    ValueSetUndefined(&copies[i]);
    if (i + 1 < argc) ValueCopy(&copies[i], &args[i + 1]);
  }
  // The row points at the local array, so it is valid only until this function returns.
  RefArrayRow row = {.length = 5, .items = copies};
  // Cleared first so that an error left from before isn't taken for one raised by this script.
  ErrorPending = 0;
  // On a false return the copies are still owned here and must be released. After a successful run
  // they must not be, as the run has already done it.
  if (!Script_Execute(script, self, other, 5, result, &row)) {
    for (RValue& v : copies) ValueRelease(&v);
    return;
  }
  if (ErrorPending) {
    ErrorPending = 0;
    const char* text = ValueGetString(&ErrorLast);
    Error_Report(text ? text : "", false);
  }
}

ACTION(action_inherited) {
  CObject* object = ObjectByIndex(CurrentEventObject);
  // The search starts from CurrentEventObject, not from self's own object. If that is B, B's
  // parent gets the event even when self belongs to a child of B. The event kind and subkind are
  // passed on unchanged.
  if (!self || !object || !Object_Exists(object->parentIndex)) return;
  PerformEventChecked(self, other, object->parentIndex, CurrentEventKind, CurrentEventSubKind);
}
