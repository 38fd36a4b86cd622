/*
 * Builds a small three-object game in memory and runs it headless, so input tests can see which
 * events reach which instances. Start installs the hooks and boots the runner with Describe as its
 * data source. Frames then pumps posted messages and steps the game, and End puts the hooks back.
 * During a frame the object handlers append lines to one shared trace, which the tests read and
 * compare. A test may also install one callback that runs inside some of the handlers.
 */
#include "tests/input/input_test_game.h"

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "world/builtin_variables_services.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "input/io_state.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

std::vector<std::string>& InputTrace() {
  static std::vector<std::string> trace;
  return trace;
}

// Writes "kind:sub:id" from the dispatcher's current event, so a global tap reaching instance
// 100003 is logged as "13:64:100003".
static void Trace(CInstance* self) {
  InputTrace().push_back(std::to_string(CurrentEventKind) + ":" + std::to_string(CurrentEventSubKind) + ":" +
                         std::to_string(self->id));
}
// Returns a reference to the pointer, so a test installs its callback by assigning to the call's
// result; null means none.
void (*&InputEventCall())(CInstance* self) {
  static void (*call)(CInstance*) = nullptr;
  return call;
}

static void kql_Object_oKeys_Event(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace(self);
  // The pointer is read before the call is made, so a callback may set it to null from inside
  // itself and so run only once.
  if (InputEventCall()) InputEventCall()(self);
}
static void kql_Object_oMouse_Event(CInstance* self, CInstance*, RValue*, int, RValue**) { Trace(self); }
static void kql_Object_oKeys_Keyboard_D(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace(self);
  self->x += 4;
}
// Gesture events also note what the event's map says, as "data:<gesture>:<tapcount>".
static void kql_Object_oTouch_Gesture(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace(self);
  // Held until the handler returns, so the callback at the end also runs under this lock.
  DsMutexHold hold;
  CDS_Map* map = DsMapGet(g_BuiltinSeam.eventData);
  if (!map) return;
  // A missing key or a value that is not a real gives -1, so the trace line keeps its shape. The
  // temporary key is released before the pair is read, as the pair belongs to the map.
  auto number = [map](const char* key) {
    RValue k;
    ValueMakeString(&k, key);
    DsMapPair* pair = map->Find(&k);
    ValueRelease(&k);
    return pair && ValueKind(&pair->value) == VALUE_REAL ? pair->value.real : -1.0;
  };
  InputTrace().push_back("data:" + std::to_string(int(number("gesture"))) + ":" +
                         std::to_string(int(number("tapcount"))));
  if (InputEventCall()) InputEventCall()(self);
}
// The system asynchronous event notes "async:<event_type>:<pad_index>" from async_load.
static void kql_Object_oKeys_Async(CInstance*, CInstance*, RValue*, int, RValue**) {
  DsMutexHold hold;
  CDS_Map* map = DsMapGet(g_BuiltinSeam.asyncLoad);
  if (!map) return;
  // The result points into the map itself, so it is used only while the lock above is held.
  auto find = [map](const char* key) {
    RValue k;
    ValueMakeString(&k, key);
    DsMapPair* pair = map->Find(&k);
    ValueRelease(&k);
    return pair;
  };
  DsMapPair* type = find("event_type");
  DsMapPair* index = find("pad_index");
  std::string text = "async:";
  if (type && ValueKind(&type->value) == VALUE_STRING) text += ValueGetString(&type->value);
  if (index && ValueKind(&index->value) == VALUE_REAL) text += ":" + std::to_string(int(index->value.real));
  InputTrace().push_back(text);
}
static void kql_Object_oMouse_Create(CInstance* self, CInstance*, RValue*, int, RValue**) {
  self->sprite_index = 0;
  // The sprite was assigned directly to the field, so the box has to be marked stale for hit tests
  // to use the new sprite's size.
  self->bboxDirty = true;
}

// clang-format off
#define INPUT_FUNCTIONS(X)       \
  X(kql_Object_oKeys_Event)      \
  X(kql_Object_oMouse_Event)     \
  X(kql_Object_oKeys_Keyboard_D) \
  X(kql_Object_oMouse_Create)    \
  X(kql_Object_oTouch_Gesture)    \
  X(kql_Object_oKeys_Async)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
// The table and the manifest expand the same list, which keeps function names and their order in
// step; add a handler to INPUT_FUNCTIONS only.
static const CompiledScriptEntry kTable[] = {INPUT_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
static const std::vector<std::string> kManifest = {INPUT_FUNCTIONS(AS_NAME)};

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "input";
  g.header.displayName = "Input Test";
  g.header.width = 320;
  g.header.height = 240;
  auto event = [](uint32_t kind, int32_t sub, const char* code = "kql_Object_oKeys_Event") {
    EventDescription e;
    e.kind = kind;
    e.sub = sub;
    e.code = code;
    return e;
  };
  ObjectDescription keys;
  keys.name = "oKeys";
  keys.eventKinds = 15;
  keys.events = {event(5, 'D', "kql_Object_oKeys_Keyboard_D"),
                 event(9, 'D'),
                 event(10, 'D'),
                 event(9, 13),
                 event(5, 0),
                 event(5, 1),
                 event(9, 0),
                 event(9, 1),
                 event(10, 0),
                 event(10, 1),
                 event(7, 75, "kql_Object_oKeys_Async")};
  ObjectDescription mouse;
  mouse.name = "oMouse";
  mouse.eventKinds = 15;
  mouse.events = {event(0, 0, "kql_Object_oMouse_Create")};
  for (int32_t sub : {0, 1, 3, 4, 7, 10, 11, 12, 13, 50, 53, 56, 60, 61})
    mouse.events.push_back(event(6, sub, "kql_Object_oMouse_Event"));
  ObjectDescription touch;
  touch.name = "oTouch";
  touch.eventKinds = 15;
  touch.events = {event(0, 0, "kql_Object_oMouse_Create")};
  // One tap on instance 100003 gives it sub-kind 0 and then 64, while 100004 gets only 64.
  for (int32_t sub : {0, 1, 64}) touch.events.push_back(event(13, sub, "kql_Object_oTouch_Gesture"));
  // The order fixes the object indices: oKeys 0, oMouse 1, oTouch 2. Tests pass these numbers to
  // object_set_parent.
  g.objects = {keys, mouse, touch};
  RoomDescription room;
  room.name = "rInput";
  room.width = 320;
  room.height = 240;
  room.speed = 30;
  InstanceDescription k;
  k.x = 100;
  k.y = 100;
  k.object = "oKeys";
  k.id = 100001;
  InstanceDescription m;
  m.x = 50;
  m.y = 50;
  m.object = "oMouse";
  m.id = 100002;
  InstanceDescription t1;
  t1.x = 150;
  t1.y = 150;
  t1.object = "oTouch";
  t1.id = 100003;
  InstanceDescription t2 = t1;
  // With 16-pixel boxes, t1 spans x 150 to 165 and t2 starts at 250, so a press at 155 touches t1
  // alone.
  t2.x = 250;
  t2.id = 100004;
  room.instances = {k, m, t1, t2};
  g.rooms = {room};
  return g;
}

static bool Describe(CompiledGameDescriptor* d) {
  static std::vector<uint8_t> built, bytes;
  if (built.empty()) {
    std::string error;
    EXPECT_TRUE(GameDataBuilder_Build(Description(), kManifest, &built, &error)) << error;
  }
  // The data is built once, but each start gets a fresh copy, so changes made to the bytes in one
  // pass don't carry into the next.
  bytes = built;
  EmbeddedGame_Describe(d, &bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

// Sprite 0: 16 x 16, origin at its top-left corner, box the whole frame.
static bool SpriteInfo(int32_t sprite, CollisionSpriteInfo* info) {
  if (sprite != 0) return false;
  *info = CollisionSpriteInfo{1, 0, 0, 15, 15, 0, 0, 16, 16, false};
  return true;
}

static void NoWait(int64_t) {}
static void NoEnd() {}

bool InputGamePass::Start(const RunnerFlags& flags) {
  InputTrace().clear();
  InputEventCall() = nullptr;
  g_RunnerFlags = flags;
  // Set after the copy, so it holds whatever flags the caller passed.
  g_RunnerFlags.noDialogs = true;
  Window_SetHeadless(true);
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  IO_Reset();
  // Static because the geometry code is handed its address and goes on using it after Start
  // returns.
  static const GeometryServices geometry = {SpriteInfo};
  Geometry_SetServices(&geometry);
  InitSubsystems();
  RunnerStartOptions options;
  options.describe = Describe;
  // Set before the runner starts, so End also cleans up after a start that failed.
  started_ = true;
  bool ok = StartRunner(options, &error);
  Geometry_SetServices(&geometry);  // in case start-up installed the asset layer's own
  return ok;
}

// May run fewer than n frames: the loop stops once RunnerRunning is false.
void InputGamePass::Frames(int n) {
  // The messages posted since the last frame come in first, as the main loop's wait takes them.
  for (int i = 0; i < n && RunnerRunning; i++) {
    ProcessMessages();
    RunFrame();
  }
}

void InputGamePass::End() {
  // Makes a second call, or a call without Start, do nothing.
  if (!started_) return;
  started_ = false;
  // The pass ends while the test's wait, error and geometry hooks are still installed; they are
  // removed only afterwards.
  Runner_EndPass();
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  Geometry_SetServices(nullptr);
  IO_Reset();
}
