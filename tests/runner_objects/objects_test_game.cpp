/*
 * Builds a small game in memory, loads it through the registered loaders and supplies the native
 * functions its events, scripts and timeline moments name. Most of those functions do no more than
 * append the current event context to a shared trace, which tests compare with the dispatch they
 * expect. One macro list feeds both the builder's name manifest and the loader's function table,
 * and the game bytes pass from build to load through a file-level buffer. Error capture is
 * separate and lasts as long as its object.
 */
#include "tests/runner_objects/objects_test_game.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "core/code.h"
#include "core/ref_array.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/script.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

std::vector<TraceEntry>& TestTrace() {
  static std::vector<TraceEntry> trace;
  return trace;
}

std::vector<std::string> TraceNames() {
  std::vector<std::string> names;
  for (const TraceEntry& e : TestTrace()) names.push_back(e.name);
  return names;
}

std::vector<std::string>& ArgumentLog() {
  static std::vector<std::string> log;
  return log;
}
// LoadTestGame clears the trace and the argument log but not the two nesting counters, so a test
// zeroes them through these references before it counts.
int32_t& NestingReached() {
  static int32_t n;
  return n;
}
int32_t& NestingResumed() {
  static int32_t n;
  return n;
}

// Reads the dispatcher's globals at the moment of the call, so an entry shows the context the
// event body saw. A null self is recorded as id -1.
static void Trace(const char* name, CInstance* self) {
  TestTrace().push_back(
      {name, CurrentEventObject, CurrentEventKind, CurrentEventSubKind, self ? self->id : -1});
}

// The traced name is the function's own identifier, so it matches the name used in the game
// description and the tables.
#define TRACED(fn) \
  static void fn(CInstance* self, CInstance*, RValue*, int, RValue**) { Trace(#fn, self); }

TRACED(kql_Script_scr_globals)
TRACED(kql_Object_oGrand_Step_0)
TRACED(kql_Object_oGrand_CleanUp_0)
TRACED(kql_Object_oParent_Step_0)
TRACED(kql_Object_oX_Collision_oParent)
TRACED(kql_Object_oX_Collision_oWall)
TRACED(kql_Object_oXChild_Collision_oParent)
TRACED(kql_Timeline_tl_steps_0)
TRACED(kql_Timeline_tl_steps_2)
TRACED(kql_Timeline_tl_steps_5)

// What the current script arguments hold right now.
static std::string CurrentArguments(const char* script) {
  // Arguments are cut to whole numbers: 7 and 9.5 give "scr_args:2:7,9", and no arguments give
  // "scr_args:0:".
  std::string s = std::string(script) + ":" + std::to_string(ScriptArgumentCount) + ":";
  for (int32_t i = 0; i < ScriptArgumentCount; i++) {
    if (i) s += ",";
    s += std::to_string((int)ValueToReal(&ScriptArguments[i]));
  }
  return s;
}

static void kql_Script_scr_args(CInstance* self, CInstance*, RValue* result, int argc, RValue** argv) {
  Trace("kql_Script_scr_args", self);
  std::string s = CurrentArguments("scr_args");
  // The passed pointers must be the current arguments themselves.
  for (int i = 0; i < argc; i++)
    if (argv[i] != &ScriptArguments[i]) s += "!";
  ArgumentLog().push_back(s);
  ValueMakeReal(result, argc);
}

static void kql_Script_scr_nested(CInstance* self, CInstance* other, RValue* result, int, RValue**) {
  Trace("kql_Script_scr_nested", self);
  ArgumentLog().push_back(CurrentArguments("scr_nested before"));
  RValue inner[1];
  ValueMakeReal(&inner[0], 7);
  RefArrayRow row = {.length = 1, .items = inner};
  RValue innerResult;
  ValueSetUndefined(&innerResult);
  // Index 0 is scr_args, the first entry of g.scripts, so its log line falls between "before" and
  // "after". The two outer lines show whether the outer arguments are back once the inner call
  // returns.
  Script_Execute(0, self, other, 1, &innerResult, &row);
  ArgumentLog().push_back(CurrentArguments("scr_nested after"));
}

// Performs itself again until the dispatcher refuses.
static void kql_Object_oGrand_Other_10(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  // Keeps the deepest level seen. Kind 7, sub 10 below is this same event, looked up again from
  // self's object, so self must not be null.
  if (EventNestingDepth > NestingReached()) NestingReached() = EventNestingDepth;
  PerformEvent(self, other, self->object_index, 7, 10);
  // Reached as the calls unwind, also after the refused one: with 32 levels running, this counts
  // to 32.
  NestingResumed()++;
}

// clang-format off
#define KQ_TEST_FUNCTIONS(X)                 \
  X(kql_Script_scr_args)                     \
  X(kql_Script_scr_nested)                   \
  X(kql_Script_scr_globals)                  \
  X(kql_Object_oGrand_Step_0)                \
  X(kql_Object_oGrand_Other_10)              \
  X(kql_Object_oGrand_CleanUp_0)             \
  X(kql_Object_oParent_Step_0)               \
  X(kql_Object_oX_Collision_oParent)         \
  X(kql_Object_oX_Collision_oWall)           \
  X(kql_Object_oXChild_Collision_oParent)    \
  X(kql_Timeline_tl_steps_0)                 \
  X(kql_Timeline_tl_steps_2)                 \
  X(kql_Timeline_tl_steps_5)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
static const CompiledScriptEntry kTable[] = {KQ_TEST_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
static const std::vector<std::string> kManifest = {KQ_TEST_FUNCTIONS(AS_NAME)};

static GameDescription TestGameDescription() {
  GameDescription g;
  g.header.gameName = "objects";
  // scr_args stands at indices 0 and 3, so two script entries share one function.
  g.scripts = {{"scr_args", "kql_Script_scr_args"},
               {"scr_nested", "kql_Script_scr_nested"},
               {"scr_globals", "kql_Script_scr_globals"},
               {"scr_args", "kql_Script_scr_args"}};
  g.globalInit = {"kql_Script_scr_globals"};
  TimeLineDescription tl;
  tl.name = "tl_steps";
  tl.moments = {
      {0, "kql_Timeline_tl_steps_0"}, {2, "kql_Timeline_tl_steps_2"}, {5, "kql_Timeline_tl_steps_5"}};
  g.timeLines = {tl};

  auto object = [](const char* name, const char* parent) {
    ObjectDescription o;
    o.name = name;
    o.parent = parent;
    return o;
  };
  auto event = [](uint32_t kind, int32_t sub, const char* subObject, const char* code) {
    EventDescription e;
    e.kind = kind;
    e.sub = sub;
    e.subObject = subObject;
    e.code = code;
    return e;
  };
  ObjectDescription grand = object("oGrand", "");
  grand.events = {event(3, 0, "", "kql_Object_oGrand_Step_0"), event(7, 10, "", "kql_Object_oGrand_Other_10"),
                  event(12, 0, "", "kql_Object_oGrand_CleanUp_0")};
  ObjectDescription parent = object("oParent", "oGrand");
  parent.events = {event(3, 0, "", "kql_Object_oParent_Step_0")};
  // Has no events of its own, so a step on oChild or oLeaf must climb to oParent.
  ObjectDescription child = object("oChild", "oParent");
  ObjectDescription x = object("oX", "");
  // The partner comes from the object name, not from the 0: tests find these events under the
  // indices of oParent and oWall.
  x.events = {event(4, 0, "oParent", "kql_Object_oX_Collision_oParent"),
              event(4, 0, "oWall", "kql_Object_oX_Collision_oWall")};
  ObjectDescription xchild = object("oXChild", "oX");
  xchild.events = {event(4, 0, "oParent", "kql_Object_oXChild_Collision_oParent")};
  ObjectDescription wall = object("oWall", "");
  wall.solid = true;
  ObjectDescription leaf = object("oLeaf", "oChild");
  leaf.persistent = true;
  // Position here is the object's index, 0 for oGrand up to 6 for oLeaf, and the O_ constants must
  // agree with it.
  g.objects = {grand, parent, child, x, xchild, wall, leaf};
  return g;
}

// Describe receives nothing but the descriptor, so the bytes reach it through this variable, which
// must be filled before Load.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

static bool Load(std::string* error) {
  // Tests load the game repeatedly in one process, so earlier registrations are dropped before the
  // loaders register again.
  GameData_ResetRegistrations();
  if (!RunnerObjects_RegisterLoaders()) {
    *error = "loaders already registered";
    return false;
  }
  return EmbeddedGame_Load(Describe, error);
}

static std::vector<uint8_t> Build() {
  std::vector<uint8_t> bytes;
  std::string error;
  // An ASSERT cannot be used in a function that returns a value, so a failed build is recorded and
  // the bytes are returned regardless.
  EXPECT_TRUE(GameDataBuilder_Build(TestGameDescription(), kManifest, &bytes, &error)) << error;
  return bytes;
}

void LoadTestGame() {
  g_Bytes = Build();
  std::string error;
  ASSERT_TRUE(Load(&error)) << error;
  TestTrace().clear();
  ArgumentLog().clear();
}

bool LoadModifiedGame(void (*patch)(std::vector<uint8_t>* bytes), std::string* error) {
  g_Bytes = Build();
  // The bytes are built afresh for each load, so a patch does not carry over into the next game.
  patch(&g_Bytes);
  return Load(error);
}

// The reporter callback carries no context, so this points it at the capture constructed last.
// Keep one alive at a time.
static CapturedErrors* g_Capture;
static void CaptureError(const char* text, bool fatal) {
  if (!g_Capture) return;
  g_Capture->texts.push_back(text);
  g_Capture->fatal.push_back(fatal);
}
CapturedErrors::CapturedErrors() {
  g_Capture = this;
  Event_SetErrorReporter(CaptureError);
  PrepareGameSteps steps = {};
  // This message comes without a fatal flag and is stored as fatal, which keeps texts and fatal
  // the same length.
  steps.showMessage = [](const char* text) { CaptureError(text, true); };
  PrepareGame_SetSteps(&steps);
}
CapturedErrors::~CapturedErrors() {
  g_Capture = nullptr;
  Event_SetErrorReporter(nullptr);
  PrepareGame_SetSteps(nullptr);
}
