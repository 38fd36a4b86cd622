// The global built-in variables: script arguments, fixed values, the room and its backgrounds and
// views, score, lives and health, the game and its folders, input, the clock, the event being run,
// errors, surfaces and fonts. Global getters ignore self.
#include "app/builtin_globals.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/system/system.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_entry.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/timing.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "assets/font.h"
#include "draw/room_draw.h"
#include "input/io_state.h"
#include "devtools/debug_overlay.h"
#include "services/services.h"
#include "app/game_save.h"
#include "app/main_loop.h"
#include "app/startup.h"

// The services are a table of function pointers. Single entries can be null, so the users in this
// code test an entry before calling it and fall back to a plain answer; the table itself is used
// without a test and has to be in place before any variable is read.
static const BuiltinVariableServices& Svc() { return *BuiltinVariables_Services(); }

// Returning true lets a getter be written as a chain: in `CurrentRoom && Answer(...)` a missing
// room gives false and leaves the result untouched. Integers up to 32 bits pass through the double
// without loss.
static bool Answer(RValue* out, double d) {
  ValueMakeReal(out, d);
  return true;
}
// A null text is answered as the empty text, so getters can hand over pointers that may be unset,
// such as a room without a caption.
static bool AnswerText(RValue* out, const char* text) {
  ValueMakeString(out, text ? text : "");
  return true;
}
// A string value sharing a stored caption or error text; none stored answers the empty text.
static bool AnswerShared(RValue* out, const RValue* stored) {
  // The kind is tested before the pointer: str means something only while the value holds a
  // string.
  if (ValueKind(stored) != VALUE_STRING || !stored->str) return AnswerText(out, "");
  ValueCopy(out, stored);
  return true;
}
// A string value's record becomes the stored one (shared); other values leave it as it was, which is
// no failed write.
static bool StoreShared(RValue* stored, const RValue* v) {
  if (ValueKind(v) != VALUE_STRING || !v->str) return true;
  // Assigning the stored text to itself ends here. Going on would release the record first, and
  // the copy below would then read from what may have been the last holder of it.
  if (stored->str == v->str && ValueKind(stored) == VALUE_STRING) return true;
  ValueRelease(stored);
  ValueCopy(stored, v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Script arguments

static bool GetArgumentRelative(CInstance*, int32_t, RValue* r) {
  // This value comes from the seam between the variables and the rest of the runner, not from the
  // script's argument array.
  return Answer(r, g_BuiltinSeam.argumentRelative);
}

// Reads argument[i], where the index picks the argument itself. An index outside 0 to
// ScriptArgumentCount - 1 is reported and answered with undefined; returning true still counts the
// read as done. The numbered getters below answer undefined for a missing argument without a
// report.
static bool GetArgument(CInstance*, int32_t i, RValue* r) {
  if (i < 0 || i >= ScriptArgumentCount || !ScriptArguments) {
    Event_ReportError("illegal access of argument, argument is not provided to script", true);
    ValueSetUndefined(r);
    return true;
  }
  ValueCopy(r, &ScriptArguments[i]);
  return true;
}

// The current arguments are the caller's own values and number only ScriptArgumentCount: an
// assignment beyond them would write past the caller's array, so it changes nothing.
static bool WriteArgument(int32_t n, int32_t arrayIndex, const RValue* v) {
  // With two arguments, n = 1 passes and n = 2 is turned away as a failed write. Only the upper
  // bound is tested here: the numbered setters pass constants from 0 to 15, and SetArgument passes
  // the result of BuiltinIndex.
  if (n >= ScriptArgumentCount || !ScriptArguments) return false;
  // ValueAssign gets the array index as well, so one helper serves both a whole argument and an
  // element of an array held in it.
  ValueAssign(&ScriptArguments[n], v, arrayIndex);
  return true;
}

static bool SetArgument(CInstance*, int32_t i, const RValue* v) {
  // Here the script's index has already been spent on choosing the argument, so none is left for
  // an element: the whole value is replaced. In SetArgumentN the same parameter is the element's
  // index instead.
  return WriteArgument(BuiltinIndex(i, 16), (int32_t)ARRAY_NO_INDEX, v);
}

// One getter is made for each of argument0 to argument15, with the argument's number fixed as N.
// The index i then belongs to the value inside it: argument2[5] arrives as N = 2 and i = 5.
template <int N>
static bool GetArgumentN(CInstance*, int32_t i, RValue* r) {
  if (ScriptArgumentCount <= N || !ScriptArguments) {
    ValueSetUndefined(r);
    return true;
  }
  // No index means the plain name was read, so the whole value is answered; with an index only
  // that element is.
  if (i == (int32_t)ARRAY_NO_INDEX) {
    ValueCopy(r, &ScriptArguments[N]);
    return true;
  }
  ValueIndexGet(r, &ScriptArguments[N], i);
  return true;
}
// Unlike the getter, which answers undefined for a missing argument, the setter returns false
// there, because WriteArgument has nowhere to put the value.
template <int N>
static bool SetArgumentN(CInstance*, int32_t i, const RValue* v) {
  return WriteArgument(N, i, v);
}

// This is the same count that bounds the argument getters and setters, so a script looping below
// argument_count stays within what they accept.
static bool GetArgumentCount(CInstance*, int32_t, RValue* r) { return Answer(r, ScriptArgumentCount); }

// ---------------------------------------------------------------------------------------------
// Fixed values

static bool GetDebugMode(CInstance*, int32_t, RValue* r) {
  // The header's bit is inverted: a debugFlag of 2 has bit 0 clear and answers 1, while 3 has it
  // set and answers 0. The other bits play no part.
  return Answer(r, (g_GameHeader.debugFlag & 1) ? 0 : 1);
}
static bool GetPointerInvalid(CInstance*, int32_t, RValue* r) {
  // The constant goes through uintptr_t, so with 64-bit pointers the upper half is zero: the value
  // is 0x00000000FFFFFFFF, not a pointer with all bits set.
  ValueMakePtr(r, (void*)(uintptr_t)0xFFFFFFFFu);
  return true;
}
static bool GetPointerNull(CInstance*, int32_t, RValue* r) {
  ValueMakePtr(r, nullptr);
  return true;
}
static bool GetUndefined(CInstance*, int32_t, RValue* r) {
  ValueSetUndefined(r);
  return true;
}
// Shared by the variables that have a fixed 0, transition_steps and secure_mode.
static bool GetZero(CInstance*, int32_t, RValue* r) { return Answer(r, 0); }

// ---------------------------------------------------------------------------------------------
// Rooms, instances and transitions

static bool GetRoom(CInstance*, int32_t, RValue* r) { return Answer(r, CurrentRoomIndex); }
// Assigning to room does not touch CurrentRoomIndex here. It hands the request to the same kind of
// command a script would use, and what a read gives afterwards depends on when that command
// changes the room.
static bool SetRoom(CInstance*, int32_t, const RValue* v) {
  Command_RoomGoto(BuiltinInt(v));
  return true;
}

static bool GetRoomFirst(CInstance*, int32_t, RValue* r) { return Answer(r, Room_First()); }
static bool GetRoomLast(CInstance*, int32_t, RValue* r) { return Answer(r, Room_Last()); }

// Room variables act on the running room; without one they have no value and change nothing.
#define KQ_ROOM_INT(Name, field)                                \
  static bool Get##Name(CInstance*, int32_t, RValue* r) {       \
    return CurrentRoom && Answer(r, CurrentRoom->field);        \
  }                                                             \
  static bool Set##Name(CInstance*, int32_t, const RValue* v) { \
    if (!CurrentRoom) return false;                             \
    CurrentRoom->field = BuiltinInt(v);                         \
    return true;                                                \
  }
// Each use makes a getter and setter pair named after the first parameter. Without a running room
// the pair returns false, and the getter leaves its result untouched because && stops before
// Answer.
KQ_ROOM_INT(RoomWidth, width)
KQ_ROOM_INT(RoomHeight, height)
#undef KQ_ROOM_INT

static bool GetRoomCaption(CInstance*, int32_t, RValue* r) {
  // A room whose caption is null still has a value, the empty text; only a missing room makes the
  // read fail.
  return CurrentRoom && AnswerText(r, CurrentRoom->caption);
}
static bool SetRoomCaption(CInstance*, int32_t, const RValue* v) {
  if (!CurrentRoom) return false;
  // The room owns its caption, so the old one is freed and the new one is a copy of its own. The
  // pointer is cleared before the new text is fetched: a value that yields no text then leaves the
  // room with no caption, not with a pointer to freed memory.
  KQ_FREE(CurrentRoom->caption);
  CurrentRoom->caption = nullptr;
  const char* text = ValueGetString(v);
  if (text) CurrentRoom->caption = TrackedStrDup(text);
  return true;
}

static bool GetRoomSpeed(CInstance*, int32_t, RValue* r) {
  // In layer mode the speed belongs to the frame timer and not to the room, so it can be read even
  // while no room runs. The getter and the setter test the same two conditions; changing only one
  // of them would make a written speed read back from another place.
  if (g_GameHeader.layerMode && Svc().frameTimerGetFps) return Answer(r, Svc().frameTimerGetFps());
  return CurrentRoom && Answer(r, CurrentRoom->speed);
}
// The value is checked first, before it is known where it goes, so the frame timer and the room
// refuse the same numbers. After that layer mode sends it to the timer, and otherwise it is fitted
// into the room's whole-number speed.
static bool SetRoomSpeed(CInstance*, int32_t, const RValue* v) {
  double d = BuiltinNumber(v);
  if (BuiltinRoundInt(d) < 1) {
    // The refusal is reported here and the game goes on: the write counts as done, so that the
    // variable access adds no failure of its own.
    Event_ReportError("Trying to set the room speed to a value <= 0.", false);
    return true;
  }
  if (g_GameHeader.layerMode && Svc().frameTimerSetFps) {
    // The timer is handed d itself; the truncation below is only for the room's integer field.
    Svc().frameTimerSetFps(d);
    return true;
  }
  if (!CurrentRoom) return false;
  // A number between 0.5 and 1 passes the check but truncates to 0, which would stop the pacing
  // of every frame: the slowest speed that passes is 1.
  double t = std::trunc(d);
  // 0.7 rounds to 1 and passes the check, truncates to 0 and is stored as 1; 30.9 is stored as 30.
  // The upper limit is applied before the cast because converting a double outside the range of
  // int32_t is undefined in C++: 3000000000 becomes INT32_MAX.
  CurrentRoom->speed = t < 1 ? 1 : (t > 2147483647.0 ? INT32_MAX : (int32_t)t);
  return true;
}

static bool GetRoomPersistent(CInstance*, int32_t, RValue* r) {
  return CurrentRoom && Answer(r, CurrentRoom->persistent ? 1 : 0);
}
static bool SetRoomPersistent(CInstance*, int32_t, const RValue* v) {
  if (!CurrentRoom) return false;
  // Only the flag on the running room is changed here; nothing is saved or restored at this point.
  CurrentRoom->persistent = BuiltinFlag(v);
  return true;
}

// Counts the running room's active list only. Without a room the answer is 0 and the read
// succeeds, unlike the room's own fields, which have no value then.
static bool GetInstanceCount(CInstance*, int32_t, RValue* r) {
  return Answer(r, CurrentRoom ? CurrentRoom->active.count : 0);
}
// Finds the n-th instance by walking the active list from its head: n = 2 follows two links. The
// cost grows with n, so a script that loops over all of instance_id walks the list again for each
// entry. An index outside the list answers -4, and so does a list that ends before its count is
// reached.
static bool GetInstanceId(CInstance*, int32_t n, RValue* r) {
  int32_t count = CurrentRoom ? CurrentRoom->active.count : 0;
  if (n < 0 || n >= count) return Answer(r, -4);
  CInstance* inst = CurrentRoom->active.head;
  for (int32_t i = 0; i < n && inst; i++) inst = inst->next;
  return Answer(r, inst ? inst->id : -4);
}

static bool GetTransitionKind(CInstance*, int32_t, RValue* r) {
  return Answer(r, g_RunnerGlobals.transitionKind);
}
// Whatever is assigned, 0 is what remains: the value is stored, the note goes to the console, and
// the field is set back. The write still counts as done, so a game that assigns it goes on
// running.
static bool SetTransitionKind(CInstance*, int32_t, const RValue* v) {
  g_RunnerGlobals.transitionKind = BuiltinInt(v);
  ReleaseConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
      "SV_TransitionKind() .\n");
  g_RunnerGlobals.transitionKind = 0;
  return true;
}
// Accepts an assignment and drops it. Registered as the setter of transition_steps so that writing
// it succeeds, while GetZero keeps answering 0.
static bool SetNothing(CInstance*, int32_t, const RValue*) { return true; }

// ---------------------------------------------------------------------------------------------
// Score, lives and health

// Score and lives are integers held in doubles.
static bool GetScore(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.score); }
static bool SetScore(CInstance*, int32_t, const RValue* v) {
  // The conversion to an integer comes before the store, so a fraction assigned to score is not
  // kept.
  g_RunnerGlobals.score = BuiltinInt(v);
  return true;
}
static bool GetLives(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.lives); }
// The event is sent only when the value crosses from 1 or more to below 1: 3 to 0 and 1 to 0 send
// it, 0 to -1 does not. Lowering lives again after they have run out therefore does not repeat it.
static bool SetLives(CInstance*, int32_t, const RValue* v) {
  double before = g_RunnerGlobals.lives;
  g_RunnerGlobals.lives = BuiltinInt(v);
  // The new value is stored before the event runs, so the event's code sees the lowered lives and
  // can set them again. That nested assignment goes through its own comparison.
  if (before >= 1 && g_RunnerGlobals.lives < 1) PerformEventAll(7, 6);  // no more lives
  return true;
}
static bool GetHealth(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.health); }
// Works like lives, but health keeps its fraction and the limit is 0 instead of 1: 5 to 0.5 sends
// nothing, 0.5 to 0 sends the event, and 0 to -10 does not send it again.
static bool SetHealth(CInstance*, int32_t, const RValue* v) {
  double before = g_RunnerGlobals.health;
  g_RunnerGlobals.health = BuiltinNumber(v);
  if (before > 0 && g_RunnerGlobals.health <= 0) PerformEventAll(7, 9);  // no more health
  return true;
}
static bool GetShowScore(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.showScore); }
static bool SetShowScore(CInstance*, int32_t, const RValue* v) {
  g_RunnerGlobals.showScore = BuiltinFlag(v);
  // Any assignment to show_score turns the caption on, even one that sets show_score to false. The
  // setters for lives and health leave showCaption alone.
  g_RunnerGlobals.showCaption = true;
  return true;
}
static bool GetShowLives(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.showLives); }
static bool SetShowLives(CInstance*, int32_t, const RValue* v) {
  g_RunnerGlobals.showLives = BuiltinFlag(v);
  return true;
}
static bool GetShowHealth(CInstance*, int32_t, RValue* r) { return Answer(r, g_RunnerGlobals.showHealth); }
static bool SetShowHealth(CInstance*, int32_t, const RValue* v) {
  g_RunnerGlobals.showHealth = BuiltinFlag(v);
  return true;
}
static bool GetCaptionScore(CInstance*, int32_t, RValue* r) {
  return AnswerShared(r, &g_RunnerGlobals.captionScore);
}
static bool SetCaptionScore(CInstance*, int32_t, const RValue* v) {
  // The three caption setters share one rule: caption_score = 5 keeps the text that was there and
  // reports no failure, since a number has no string record to share.
  return StoreShared(&g_RunnerGlobals.captionScore, v);
}
static bool GetCaptionLives(CInstance*, int32_t, RValue* r) {
  return AnswerShared(r, &g_RunnerGlobals.captionLives);
}
static bool SetCaptionLives(CInstance*, int32_t, const RValue* v) {
  return StoreShared(&g_RunnerGlobals.captionLives, v);
}
static bool GetCaptionHealth(CInstance*, int32_t, RValue* r) {
  return AnswerShared(r, &g_RunnerGlobals.captionHealth);
}
static bool SetCaptionHealth(CInstance*, int32_t, const RValue* v) {
  return StoreShared(&g_RunnerGlobals.captionHealth, v);
}

// ---------------------------------------------------------------------------------------------
// Game and folders

static bool GetGameId(CInstance*, int32_t, RValue* r) { return Answer(r, g_GameHeader.gameId); }
static bool GetGameGuid(CInstance*, int32_t, RValue* r) { return AnswerText(r, ""); }
static bool GetGameDisplayName(CInstance*, int32_t, RValue* r) {
  return AnswerText(r, g_GameHeader.displayName.c_str());
}
static bool GetGameProjectName(CInstance*, int32_t, RValue* r) {
  return AnswerText(r, g_GameHeader.gameName.c_str());
}
static bool GetGameSaveId(CInstance*, int32_t, RValue* r) {
  // Without this service the game has no save prefix to tell, and the read succeeds with an empty
  // text.
  return AnswerText(r, Svc().saveFolderPrefix ? Svc().saveFolderPrefix() : "");
}
static bool GetWorkingDirectory(CInstance*, int32_t, RValue* r) {
  return AnswerText(r, WorkingDirectory_Get());
}
static bool GetTempDirectory(CInstance*, int32_t, RValue* r) {
  return AnswerText(r, sys::TempFolder().c_str());
}
static bool GetProgramDirectory(CInstance*, int32_t, RValue* r) {
  // All separators at the end are removed, so "/opt/game/" answers "/opt/game" and a script has to
  // add its own before a file name. A folder that is only "/" becomes the empty text. The test for
  // empty keeps back() from being called on an empty string.
  std::string folder = sys::ExecutableFolder();
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return AnswerText(r, folder.c_str());
}

// ---------------------------------------------------------------------------------------------
// Backgrounds of the running room

static RoomBackground* Background(int32_t i) {
  // Null when no room runs. The slot itself can also hold null, so callers test the result in
  // either case and return false. BuiltinIndex turns the script's index into one for the room's
  // ROOM_BACKGROUND_COUNT slots.
  return CurrentRoom ? CurrentRoom->backgrounds[BuiltinIndex(i, ROOM_BACKGROUND_COUNT)] : nullptr;
}
static bool GetBackgroundColor(CInstance*, int32_t, RValue* r) {
  return CurrentRoom && Answer(r, (double)CurrentRoom->colour);
}
static bool SetBackgroundColor(CInstance*, int32_t, const RValue* v) {
  if (!CurrentRoom) return false;
  // The colour is kept as 32 unsigned bits: -1 is stored as 0xFFFFFFFF and reads back as
  // 4294967295.
  CurrentRoom->colour = (uint32_t)BuiltinInt(v);
  return true;
}
static bool GetBackgroundShowColor(CInstance*, int32_t, RValue* r) {
  return CurrentRoom && Answer(r, CurrentRoom->showColour ? 1 : 0);
}
static bool SetBackgroundShowColor(CInstance*, int32_t, const RValue* v) {
  if (!CurrentRoom) return false;
  CurrentRoom->showColour = BuiltinFlag(v);
  return true;
}

// For fields that are flags: the getter answers exactly 1 or 0, and the setter lets BuiltinFlag
// decide which numbers count as true. Both return false when Background finds no slot.
#define KQ_BG_FLAG(Name, field)                                   \
  static bool Get##Name(CInstance*, int32_t i, RValue* r) {       \
    RoomBackground* b = Background(i);                            \
    return b && Answer(r, b->field ? 1 : 0);                      \
  }                                                               \
  static bool Set##Name(CInstance*, int32_t i, const RValue* v) { \
    RoomBackground* b = Background(i);                            \
    if (b) b->field = BuiltinFlag(v);                             \
    return b != nullptr;                                          \
  }
// For number fields. The convert parameter is chosen to match the field's type, and the value is
// written straight into the room's background, where the next read or draw finds it.
#define KQ_BG_VALUE(Name, field, convert)                         \
  static bool Get##Name(CInstance*, int32_t i, RValue* r) {       \
    RoomBackground* b = Background(i);                            \
    return b && Answer(r, b->field);                              \
  }                                                               \
  static bool Set##Name(CInstance*, int32_t i, const RValue* v) { \
    RoomBackground* b = Background(i);                            \
    if (b) b->field = convert(v);                                 \
    return b != nullptr;                                          \
  }
// These fields are floats, so a written value can read back slightly changed: 0.1 comes back as
// about 0.1000000015, and a script comparing it with 0.1 gets false.
static float NumberF32(const RValue* v) { return (float)BuiltinNumber(v); }

// Each line defines the Get and Set functions that RegisterGlobalVariables refers to by the same
// name. Positions, scales, speeds and alpha keep fractions through NumberF32; the index and the
// blend colour are whole numbers.
KQ_BG_FLAG(BackgroundVisible, visible)
KQ_BG_FLAG(BackgroundForeground, foreground)
KQ_BG_VALUE(BackgroundIndex, index, BuiltinInt)
KQ_BG_VALUE(BackgroundX, x, NumberF32)
KQ_BG_VALUE(BackgroundY, y, NumberF32)
KQ_BG_FLAG(BackgroundHTiled, htiled)
KQ_BG_FLAG(BackgroundVTiled, vtiled)
KQ_BG_VALUE(BackgroundXScale, xscale, NumberF32)
KQ_BG_VALUE(BackgroundYScale, yscale, NumberF32)
KQ_BG_VALUE(BackgroundHSpeed, hspeed, NumberF32)
KQ_BG_VALUE(BackgroundVSpeed, vspeed, NumberF32)
KQ_BG_VALUE(BackgroundBlend, blend, BuiltinInt)
KQ_BG_VALUE(BackgroundAlpha, alpha, NumberF32)
#undef KQ_BG_FLAG
#undef KQ_BG_VALUE

static bool BackgroundMeasure(int32_t i, bool height, RValue* r) {
  // The size is looked up through the background's index, so it is that of the picture itself:
  // xscale and yscale are not applied.
  RoomBackground* b = Background(i);
  if (!b) return false;
  int32_t w = 0, h = 0;
  // An empty slot or a missing room is a failed read, but a slot whose picture has no known size
  // answers 0. The service entry is tested first, so || never calls a null pointer.
  if (!Svc().backgroundSize || !Svc().backgroundSize(b->index, &w, &h)) return Answer(r, 0);
  return Answer(r, height ? h : w);
}
// Width and height follow from the chosen picture, which is why both are registered without a
// setter; a script changes them by assigning background_index.
static bool GetBackgroundWidth(CInstance*, int32_t i, RValue* r) { return BackgroundMeasure(i, false, r); }
static bool GetBackgroundHeight(CInstance*, int32_t i, RValue* r) { return BackgroundMeasure(i, true, r); }

// ---------------------------------------------------------------------------------------------
// Views of the running room

static CView* View(int32_t i) {
  // Follows the same rule as Background: null without a room, and callers test the slot as well.
  return CurrentRoom ? CurrentRoom->views[BuiltinIndex(i, ROOM_VIEW_COUNT)] : nullptr;
}

// This switch belongs to the room as a whole, takes no index, and is separate from each view's own
// visible flag below.
static bool GetViewEnabled(CInstance*, int32_t, RValue* r) {
  return CurrentRoom && Answer(r, CurrentRoom->viewsEnabled ? 1 : 0);
}
static bool SetViewEnabled(CInstance*, int32_t, const RValue* v) {
  if (!CurrentRoom) return false;
  CurrentRoom->viewsEnabled = BuiltinFlag(v);
  return true;
}
// The view the drawing pass is drawing (0 outside it).
static bool GetViewCurrent(CInstance*, int32_t, RValue* r) { return Answer(r, g_ViewCurrent); }

// The view's counterpart of KQ_BG_VALUE. A write changes only the one field named; no other field
// of the view is brought into line with it, so a script that resizes a view has to set the port
// itself if that should follow.
#define KQ_VIEW_VALUE(Name, field, convert)                       \
  static bool Get##Name(CInstance*, int32_t i, RValue* r) {       \
    CView* w = View(i);                                           \
    return w && Answer(r, w->field);                              \
  }                                                               \
  static bool Set##Name(CInstance*, int32_t i, const RValue* v) { \
    CView* w = View(i);                                           \
    if (w) w->field = convert(v);                                 \
    return w != nullptr;                                          \
  }
// Written out by hand because visible is the only flag among the view's fields here: it needs
// BuiltinFlag on the way in and a plain 1 or 0 on the way out.
static bool GetViewVisible(CInstance*, int32_t i, RValue* r) {
  CView* w = View(i);
  return w && Answer(r, w->visible ? 1 : 0);
}
static bool SetViewVisible(CInstance*, int32_t i, const RValue* v) {
  CView* w = View(i);
  if (w) w->visible = BuiltinFlag(v);
  return w != nullptr;
}
// The view's place in the room and its angle are floats, while ports, borders, speeds and ids are
// integers. So view_hspeed = 1.5 loses its fraction, whereas background_hspeed = 1.5 keeps it.
KQ_VIEW_VALUE(ViewXView, xview, NumberF32)
KQ_VIEW_VALUE(ViewYView, yview, NumberF32)
KQ_VIEW_VALUE(ViewWView, wview, NumberF32)
KQ_VIEW_VALUE(ViewHView, hview, NumberF32)
KQ_VIEW_VALUE(ViewXPort, xport, BuiltinInt)
KQ_VIEW_VALUE(ViewYPort, yport, BuiltinInt)
KQ_VIEW_VALUE(ViewWPort, wport, BuiltinInt)
KQ_VIEW_VALUE(ViewHPort, hport, BuiltinInt)
KQ_VIEW_VALUE(ViewAngle, angle, NumberF32)
KQ_VIEW_VALUE(ViewHBorder, hborder, BuiltinInt)
KQ_VIEW_VALUE(ViewVBorder, vborder, BuiltinInt)
KQ_VIEW_VALUE(ViewHSpeed, hspeed, BuiltinInt)
KQ_VIEW_VALUE(ViewVSpeed, vspeed, BuiltinInt)
KQ_VIEW_VALUE(ViewObject, objectToFollow, BuiltinInt)
KQ_VIEW_VALUE(ViewSurfaceId, surfaceId, BuiltinInt)
KQ_VIEW_VALUE(ViewCamera, cameraId, BuiltinInt)
#undef KQ_VIEW_VALUE

// ---------------------------------------------------------------------------------------------
// Input, device 0

static bool GetMouseX(CInstance*, int32_t, RValue* r) { return Answer(r, IO_DeviceMouseX(0)); }
// The mouse position can be read but has no setter, unlike the buttons below.
static bool GetMouseY(CInstance*, int32_t, RValue* r) { return Answer(r, IO_DeviceMouseY(0)); }
static bool GetMouseButton(CInstance*, int32_t, RValue* r) { return Answer(r, IO_GetButton(0)); }
static bool SetMouseButton(CInstance*, int32_t, const RValue* v) {
  // The value comes first and the device second. Both are plain numbers, so swapping them would
  // still compile.
  IO_SetButton(BuiltinInt(v), 0);
  return true;
}
static bool GetMouseLastButton(CInstance*, int32_t, RValue* r) { return Answer(r, IO_GetLastButton(0)); }
static bool SetMouseLastButton(CInstance*, int32_t, const RValue* v) {
  IO_SetLastButton(BuiltinInt(v), 0);
  return true;
}
static bool GetKeyboardKey(CInstance*, int32_t, RValue* r) { return Answer(r, IO_GetCurrentKey()); }
static bool SetKeyboardKey(CInstance*, int32_t, const RValue* v) {
  // The assignment goes into the input state itself, so code that later asks for the current key
  // sees the script's value until the input changes it again.
  IO_SetCurrentKey(BuiltinInt(v));
  return true;
}
static bool GetKeyboardLastKey(CInstance*, int32_t, RValue* r) { return Answer(r, IO_GetLastKey()); }
static bool SetKeyboardLastKey(CInstance*, int32_t, const RValue* v) {
  IO_SetLastKey(BuiltinInt(v));
  return true;
}

// Turns the character code into UTF-8 text. Codes below 0x80 take one byte, those below 0x800 two,
// and the rest up to 0xFFFF three; the fourth byte of the buffer stays 0 as the end of the text.
// Code 0 gives the empty text, which matches how SetKeyboardLastChar clears it.
static bool GetKeyboardLastChar(CInstance*, int32_t, RValue* r) {
  uint32_t c = IO_GetLastChar();
  char text[4] = {0, 0, 0, 0};
  if (c < 0x80) {
    text[0] = (char)c;
  } else if (c < 0x800) {
    // The code 0xE9 shows the two-byte form: 0xC0 | 3 is 0xC3, and 0x80 | 0x29 is 0xA9.
    text[0] = (char)(0xC0 | (c >> 6));
    text[1] = (char)(0x80 | (c & 0x3F));
  } else {
    // With 0x20AC the three bytes are 0xE0 | 2 = 0xE2, 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC.
    text[0] = (char)(0xE0 | (c >> 12));
    text[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    text[2] = (char)(0x80 | (c & 0x3F));
  }
  return AnswerText(r, text);
}
static bool SetKeyboardLastChar(CInstance*, int32_t, const RValue* v) {
  // The text's first character; an empty text sets the character 0, which is how games clear it.
  const char* text = ValueGetString(v);
  if (!text) return true;  // any other value changes nothing
  IO_SetLastCharacter(text);
  return true;
}
static bool GetKeyboardString(CInstance*, int32_t, RValue* r) { return AnswerText(r, IO_GetString()); }
static bool SetKeyboardString(CInstance*, int32_t, const RValue* v) {
  IO_SetString(ValueGetString(v));
  return true;
}
static bool GetCursorSprite(CInstance*, int32_t, RValue* r) {
  return Answer(r, g_RunnerGlobals.cursorSprite);
}
static bool SetCursorSprite(CInstance*, int32_t, const RValue* v) {
  g_RunnerGlobals.cursorSprite = BuiltinInt(v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Time

static bool GetFps(CInstance*, int32_t, RValue* r) { return Answer(r, MainLoop_MeasuredFps()); }
// The frame statistics' own rate (the work of the last drawn frame), as the overlay measured it.
static bool GetFpsReal(CInstance*, int32_t, RValue* r) { return Answer(r, double(g_Overlay.fpsReal)); }
static bool GetCurrentTime(CInstance*, int32_t, RValue* r) {
  // The division is done in the type Timing_Time returns, and only its result is cast. Casting
  // first would bring in a fraction wherever that type is an integer.
  return Answer(r, (double)(Timing_Time() / 1000));
}

// Splits the present moment into calendar parts, in UTC when the date service says so and in local
// time otherwise, also when there is no such service. Every date variable calls this afresh, so
// two of them read one after the other can fall on different sides of a minute or a day.
static struct tm Now() {
  time_t t = time(nullptr);
  struct tm parts;
  // The _r forms fill the local struct, not the C library's shared one, so the returned copy is
  // not changed by other time calls.
  if (Svc().dateUseUtc && Svc().dateUseUtc())
    gmtime_r(&t, &parts);
  else
    localtime_r(&t, &parts);
  return parts;
}
// tm_year counts from 1900, so the year 2024 is held as 124.
static bool GetCurrentYear(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_year + 1900); }
// tm_mon runs from 0 to 11, and the script's months from 1 to 12.
static bool GetCurrentMonth(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_mon + 1); }
static bool GetCurrentDay(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_mday); }
// Passed on without an offset: Sunday is 0 and Saturday 6.
static bool GetCurrentWeekday(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_wday); }
static bool GetCurrentHour(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_hour); }
static bool GetCurrentMinute(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_min); }
static bool GetCurrentSecond(CInstance*, int32_t, RValue* r) { return Answer(r, Now().tm_sec); }

// ---------------------------------------------------------------------------------------------
// Events, errors, surfaces and fonts

static bool GetEventType(CInstance*, int32_t, RValue* r) { return Answer(r, CurrentEventKind); }
// The event variables only mirror the dispatcher's globals and have no setters. Code that runs a
// nested event, such as the one SetLives sends, reads whatever the dispatcher has put there for
// it.
static bool GetEventNumber(CInstance*, int32_t, RValue* r) { return Answer(r, CurrentEventSubKind); }
static bool GetEventObject(CInstance*, int32_t, RValue* r) { return Answer(r, CurrentEventObject); }
static bool GetEventAction(CInstance*, int32_t, RValue* r) { return Answer(r, CurrentEventAction); }

static bool GetErrorOccurred(CInstance*, int32_t, RValue* r) { return Answer(r, ErrorOccurred ? 1 : 0); }
static bool SetErrorOccurred(CInstance*, int32_t, const RValue* v) {
  // The limit is 0.5: 0.4 and any negative number clear the flag, 0.5 and above set it.
  ErrorOccurred = BuiltinNumber(v) >= 0.5 ? 1 : 0;
  return true;
}
static bool GetErrorLast(CInstance*, int32_t, RValue* r) { return AnswerShared(r, &ErrorLast); }
// Follows the captions' rule: a string replaces the last error's text, anything else leaves it and
// still counts as done. The flag error_occurred is not touched by it.
static bool SetErrorLast(CInstance*, int32_t, const RValue* v) { return StoreShared(&ErrorLast, v); }

// The id is read anew on each access and not cached, so a surface that gets another id is seen at
// once.
static bool GetApplicationSurface(CInstance*, int32_t, RValue* r) { return Answer(r, g_AppSurface.id); }
// The glyph cache's page size itself: the variable and font_set_dynamic_texture_size share it.
static bool GetFontTexturePageSize(CInstance*, int32_t, RValue* r) {
  // Answered as a 64-bit integer value, where most of the other numeric variables go through
  // Answer and give a real.
  ValueMakeInt64(r, Font_GetCacheTextureSize());
  return true;
}
static bool SetFontTexturePageSize(CInstance*, int32_t, const RValue* v) {
  // The value is not an argument of whatever built-in may be running (instance_destroy() runs the
  // destroy event, whose code may assign this), so that call's argument count must not limit it.
  int64_t size = ReadElement(ArgInt64, v, 0);
  // Only the low 32 bits are kept: 0x100000800 becomes 0x800, that is 2048. The steps through
  // unsigned types make the cut well defined.
  Font_SetCacheTextureSize((int32_t)(uint32_t)(uint64_t)size);
  return true;
}

// ---------------------------------------------------------------------------------------------

void RegisterGlobalVariables() {
  // The mark has to come before the first global is added: it divides what was registered earlier,
  // the instance variables, from everything added below.
  BuiltinVariables_MarkBoundary();
  // The third argument is the setter; null is given for variables that have none, while SetNothing
  // is for one that accepts a write and ignores it.
  BuiltinVariableAdd("argument_relative", GetArgumentRelative, nullptr);
  BuiltinVariableAdd("argument", GetArgument, SetArgument);
  // The number in the name and the template argument have to agree. A mismatch would compile and
  // quietly read another argument. The sixteen entries match the limit of 16 in SetArgument.
  BuiltinVariableAdd("argument0", GetArgumentN<0>, SetArgumentN<0>);
  BuiltinVariableAdd("argument1", GetArgumentN<1>, SetArgumentN<1>);
  BuiltinVariableAdd("argument2", GetArgumentN<2>, SetArgumentN<2>);
  BuiltinVariableAdd("argument3", GetArgumentN<3>, SetArgumentN<3>);
  BuiltinVariableAdd("argument4", GetArgumentN<4>, SetArgumentN<4>);
  BuiltinVariableAdd("argument5", GetArgumentN<5>, SetArgumentN<5>);
  BuiltinVariableAdd("argument6", GetArgumentN<6>, SetArgumentN<6>);
  BuiltinVariableAdd("argument7", GetArgumentN<7>, SetArgumentN<7>);
  BuiltinVariableAdd("argument8", GetArgumentN<8>, SetArgumentN<8>);
  BuiltinVariableAdd("argument9", GetArgumentN<9>, SetArgumentN<9>);
  BuiltinVariableAdd("argument10", GetArgumentN<10>, SetArgumentN<10>);
  BuiltinVariableAdd("argument11", GetArgumentN<11>, SetArgumentN<11>);
  BuiltinVariableAdd("argument12", GetArgumentN<12>, SetArgumentN<12>);
  BuiltinVariableAdd("argument13", GetArgumentN<13>, SetArgumentN<13>);
  BuiltinVariableAdd("argument14", GetArgumentN<14>, SetArgumentN<14>);
  BuiltinVariableAdd("argument15", GetArgumentN<15>, SetArgumentN<15>);
  BuiltinVariableAdd("argument_count", GetArgumentCount, nullptr);
  // The four fixed values from here on depend on no room, instance or script call, and have no
  // setters.
  BuiltinVariableAdd("debug_mode", GetDebugMode, nullptr);
  BuiltinVariableAdd("pointer_invalid", GetPointerInvalid, nullptr);
  BuiltinVariableAdd("pointer_null", GetPointerNull, nullptr);
  BuiltinVariableAdd("undefined", GetUndefined, nullptr);
  BuiltinVariableAdd("room", GetRoom, SetRoom);
  BuiltinVariableAdd("room_first", GetRoomFirst, nullptr);
  BuiltinVariableAdd("room_last", GetRoomLast, nullptr);
  BuiltinVariableAdd("transition_kind", GetTransitionKind, SetTransitionKind);
  BuiltinVariableAdd("transition_steps", GetZero, SetNothing);
  BuiltinVariableAdd("score", GetScore, SetScore);
  BuiltinVariableAdd("lives", GetLives, SetLives);
  BuiltinVariableAdd("health", GetHealth, SetHealth);
  BuiltinVariableAdd("game_id", GetGameId, nullptr);
  BuiltinVariableAdd("game_guid", GetGameGuid, nullptr);
  BuiltinVariableAdd("game_display_name", GetGameDisplayName, nullptr);
  BuiltinVariableAdd("game_project_name", GetGameProjectName, nullptr);
  BuiltinVariableAdd("game_save_id", GetGameSaveId, nullptr);
  BuiltinVariableAdd("working_directory", GetWorkingDirectory, nullptr);
  BuiltinVariableAdd("temp_directory", GetTempDirectory, nullptr);
  BuiltinVariableAdd("program_directory", GetProgramDirectory, nullptr);
  BuiltinVariableAdd("instance_count", GetInstanceCount, nullptr);
  BuiltinVariableAdd("instance_id", GetInstanceId, nullptr);
  BuiltinVariableAdd("room_width", GetRoomWidth, SetRoomWidth);
  BuiltinVariableAdd("room_height", GetRoomHeight, SetRoomHeight);
  BuiltinVariableAdd("room_caption", GetRoomCaption, SetRoomCaption);
  BuiltinVariableAdd("room_speed", GetRoomSpeed, SetRoomSpeed);
  BuiltinVariableAdd("room_persistent", GetRoomPersistent, SetRoomPersistent);
  // The two colour variables are registered under both spellings with the same functions, so a
  // value written as background_color reads back as background_colour.
  BuiltinVariableAdd("background_color", GetBackgroundColor, SetBackgroundColor);
  BuiltinVariableAdd("background_showcolor", GetBackgroundShowColor, SetBackgroundShowColor);
  BuiltinVariableAdd("background_colour", GetBackgroundColor, SetBackgroundColor);
  BuiltinVariableAdd("background_showcolour", GetBackgroundShowColor, SetBackgroundShowColor);
  BuiltinVariableAdd("background_visible", GetBackgroundVisible, SetBackgroundVisible);
  BuiltinVariableAdd("background_foreground", GetBackgroundForeground, SetBackgroundForeground);
  BuiltinVariableAdd("background_index", GetBackgroundIndex, SetBackgroundIndex);
  BuiltinVariableAdd("background_x", GetBackgroundX, SetBackgroundX);
  BuiltinVariableAdd("background_y", GetBackgroundY, SetBackgroundY);
  BuiltinVariableAdd("background_width", GetBackgroundWidth, nullptr);
  BuiltinVariableAdd("background_height", GetBackgroundHeight, nullptr);
  BuiltinVariableAdd("background_htiled", GetBackgroundHTiled, SetBackgroundHTiled);
  BuiltinVariableAdd("background_vtiled", GetBackgroundVTiled, SetBackgroundVTiled);
  BuiltinVariableAdd("background_xscale", GetBackgroundXScale, SetBackgroundXScale);
  BuiltinVariableAdd("background_yscale", GetBackgroundYScale, SetBackgroundYScale);
  BuiltinVariableAdd("background_hspeed", GetBackgroundHSpeed, SetBackgroundHSpeed);
  BuiltinVariableAdd("background_vspeed", GetBackgroundVSpeed, SetBackgroundVSpeed);
  BuiltinVariableAdd("background_blend", GetBackgroundBlend, SetBackgroundBlend);
  BuiltinVariableAdd("background_alpha", GetBackgroundAlpha, SetBackgroundAlpha);
  BuiltinVariableAdd("view_enabled", GetViewEnabled, SetViewEnabled);
  BuiltinVariableAdd("view_current", GetViewCurrent, nullptr);
  BuiltinVariableAdd("view_visible", GetViewVisible, SetViewVisible);
  BuiltinVariableAdd("view_xview", GetViewXView, SetViewXView);
  BuiltinVariableAdd("view_yview", GetViewYView, SetViewYView);
  BuiltinVariableAdd("view_wview", GetViewWView, SetViewWView);
  BuiltinVariableAdd("view_hview", GetViewHView, SetViewHView);
  BuiltinVariableAdd("view_xport", GetViewXPort, SetViewXPort);
  BuiltinVariableAdd("view_yport", GetViewYPort, SetViewYPort);
  BuiltinVariableAdd("view_wport", GetViewWPort, SetViewWPort);
  BuiltinVariableAdd("view_hport", GetViewHPort, SetViewHPort);
  BuiltinVariableAdd("view_angle", GetViewAngle, SetViewAngle);
  BuiltinVariableAdd("view_hborder", GetViewHBorder, SetViewHBorder);
  BuiltinVariableAdd("view_vborder", GetViewVBorder, SetViewVBorder);
  BuiltinVariableAdd("view_hspeed", GetViewHSpeed, SetViewHSpeed);
  BuiltinVariableAdd("view_vspeed", GetViewVSpeed, SetViewVSpeed);
  BuiltinVariableAdd("view_object", GetViewObject, SetViewObject);
  BuiltinVariableAdd("view_surface_id", GetViewSurfaceId, SetViewSurfaceId);
  BuiltinVariableAdd("view_camera", GetViewCamera, SetViewCamera);
  BuiltinVariableAdd("mouse_x", GetMouseX, nullptr);
  BuiltinVariableAdd("mouse_y", GetMouseY, nullptr);
  BuiltinVariableAdd("mouse_button", GetMouseButton, SetMouseButton);
  BuiltinVariableAdd("mouse_lastbutton", GetMouseLastButton, SetMouseLastButton);
  BuiltinVariableAdd("keyboard_key", GetKeyboardKey, SetKeyboardKey);
  BuiltinVariableAdd("keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey);
  BuiltinVariableAdd("keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar);
  BuiltinVariableAdd("keyboard_string", GetKeyboardString, SetKeyboardString);
  BuiltinVariableAdd("cursor_sprite", GetCursorSprite, SetCursorSprite);
  BuiltinVariableAdd("show_score", GetShowScore, SetShowScore);
  BuiltinVariableAdd("show_lives", GetShowLives, SetShowLives);
  BuiltinVariableAdd("show_health", GetShowHealth, SetShowHealth);
  BuiltinVariableAdd("caption_score", GetCaptionScore, SetCaptionScore);
  BuiltinVariableAdd("caption_lives", GetCaptionLives, SetCaptionLives);
  BuiltinVariableAdd("caption_health", GetCaptionHealth, SetCaptionHealth);
  BuiltinVariableAdd("fps", GetFps, nullptr);
  BuiltinVariableAdd("fps_real", GetFpsReal, nullptr);
  BuiltinVariableAdd("current_time", GetCurrentTime, nullptr);
  BuiltinVariableAdd("current_year", GetCurrentYear, nullptr);
  BuiltinVariableAdd("current_month", GetCurrentMonth, nullptr);
  BuiltinVariableAdd("current_day", GetCurrentDay, nullptr);
  BuiltinVariableAdd("current_weekday", GetCurrentWeekday, nullptr);
  BuiltinVariableAdd("current_hour", GetCurrentHour, nullptr);
  BuiltinVariableAdd("current_minute", GetCurrentMinute, nullptr);
  BuiltinVariableAdd("current_second", GetCurrentSecond, nullptr);
  BuiltinVariableAdd("event_type", GetEventType, nullptr);
  BuiltinVariableAdd("event_number", GetEventNumber, nullptr);
  BuiltinVariableAdd("event_object", GetEventObject, nullptr);
  BuiltinVariableAdd("event_action", GetEventAction, nullptr);
  // Uses the same constant getter as transition_steps, but without a setter.
  BuiltinVariableAdd("secure_mode", GetZero, nullptr);
  BuiltinVariableAdd("error_occurred", GetErrorOccurred, SetErrorOccurred);
  BuiltinVariableAdd("error_last", GetErrorLast, SetErrorLast);
  BuiltinVariableAdd("application_surface", GetApplicationSurface, nullptr);
  BuiltinVariableAdd("font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize);
  // The platform services' own: os_type, os_device, os_version, os_browser, browser_width, browser_height.
  Services_RegisterVariables();
}

// Builds the table of built-in variables from scratch. The order counts: the old table is emptied
// first, the seam is reset, and the instance variables go in before the global ones.
void BuiltinVariables_Init() {
  // A second start in the same process (restart loop) begins from an empty table; freeing it also
  // drops the global slot flags, which start out all 0 anyway.
  if (BuiltinVariableCount() > 0) {
    // Without this a restart would add every name a second time to the table of the previous run.
    // On the first start the count is 0 and the step is skipped.
    BuiltinVariablesFree();
    GlobalSlotFlagsInit();
  }
  // The instance variables follow directly after the reset because RegisterGlobalVariables begins
  // by setting the boundary; called the other way round, they would land on the global side of it.
  BuiltinSeam_Reset();
  RegisterInstanceVariables();
  RegisterGlobalVariables();
  // game_save and game_load reach the save and the queued load from here on.
  GameSaveLoad_InstallBuiltins();
}
