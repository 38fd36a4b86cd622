/*
 * Builds a four-room game in memory, pairs it with compiled functions and drives one pass of the
 * runner on it in process. The game data names its code by string, and one macro list supplies
 * both the names and the function pointers behind them. When the runner calls these functions they
 * append entries to a shared trace, and some also act on switches that tests set through returned
 * references. LoopPass::Start resets the trace, the room request and the two call hooks before
 * start-up, so tests set those after it. The other switches keep their values from pass to pass.
 */
#include "tests/runner_loop/loop_test_game.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include "core/call_frame.h"
#include "core/runtime_error.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "world/command_line.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/run_room.h"
#include "vm/vm_internal.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/startup.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// The static is made on the first call, so it is ready whatever order the test files' globals are
// initialised in. Callers share the one object and may read, assign or clear it through the
// reference.
std::vector<std::string>& LoopTrace() {
  static std::vector<std::string> trace;
  return trace;
}
int32_t& RoomRequestStep() {
  static int32_t step = -1;
  return step;
}
// The value goes into NewRoom as it is, so it can be a room index or one of the negative codes,
// such as -200 for a restart.
int32_t& RoomRequest() {
  static int32_t room = -1;
  return room;
}

// Returns a reference to a function pointer, so a test installs its hook with StepCall() = fn and
// removes it with nullptr.
void (*&StepCall())(CInstance* self) {
  static void (*call)(CInstance*) = nullptr;
  return call;
}

void (*&TraceCall())(const char* function, CInstance* self) {
  static void (*call)(const char*, CInstance*) = nullptr;
  return call;
}

// A null self is traced as -1. The entry is pushed before the hook runs, so a hook finds it at the
// end of LoopTrace(). The hook must copy the name if it keeps it, since a caller may pass a
// temporary string.
static void Trace(const char* name, CInstance* self) {
  LoopTrace().push_back(std::string(name) + ":" + std::to_string(self ? self->id : -1));
  if (TraceCall()) TraceCall()(name, self);
}

// The traced text is the function's own identifier, the same spelling that the game data and the
// function table use.
#define TRACED(fn) \
  static void fn(CInstance* self, CInstance*, RValue*, int, RValue**) { Trace(#fn, self); }

TRACED(kql_Object_oTrace_PreCreate_0)
TRACED(kql_Object_oTrace_BeginStep)
TRACED(kql_Object_oTrace_Alarm_0)
TRACED(kql_Object_oTrace_EndStep)
TRACED(kql_Object_oTrace_Draw_0)
TRACED(kql_Object_oTrace_GameStart)
TRACED(kql_Object_oTrace_RoomStart)
TRACED(kql_Object_oTrace_RoomEnd)
TRACED(kql_Object_oTrace_GameEnd)
TRACED(kql_Room_rA_Create)
TRACED(kql_Object_oTrace_Input)
TRACED(kql_Object_oSpawn_Input)

RoomCodeFault& RoomCreationFault() {
  // Start does not reset this, because the room code runs inside start-up: a test sets it before
  // Start and puts it back afterwards.
  static RoomCodeFault fault = RoomCodeFault::None;
  return fault;
}

int& RoomCreationSignal() {
  static int sig = SIGTERM;
  return sig;
}

void (*&DuringStartup())() {
  static void (*call)() = nullptr;
  return call;
}

static void kql_RoomCC_rA(CInstance* self, CInstance*, RValue*, int, RValue**) {
  ScriptStackFrame frame("kql_RoomCC_rA");
  Trace("kql_RoomCC_rA", self);
  switch (RoomCreationFault()) {
    case RoomCodeFault::FatalError: Error_Report("room start failed", true); break;
    case RoomCodeFault::Crash: raise(SIGSEGV); break;
    case RoomCodeFault::CrashInByteCode: {
      // Static, because VM_CurrentContext still holds the address of this context after the block
      // is left.
      static const uint8_t word[4] = {};
      static VMExecContext running = {};
      running.code = word;
      running.name = "scr_push";
      VM_CurrentContext = &running;
      raise(SIGSEGV);
      break;
    }
    case RoomCodeFault::Endless: {
      // Raised before the loop, so the request has been made when the spinning begins. The clock
      // counts whole seconds, which makes the bound somewhere between 59 and 60 seconds.
      raise(RoomCreationSignal());
      const time_t until = std::time(nullptr) + 60;
      while (std::time(nullptr) < until) {}
      break;
    }
    case RoomCodeFault::None: break;
  }
}

static void kql_Object_oTrace_Create_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("kql_Object_oTrace_Create_0", self);
  // With 2, the first frame only counts the alarm down to 1 and the second fires it, so a trace
  // shows a frame without the alarm and one with it.
  self->SetAlarm(0, 2);
}

bool& GameChangeTest() {
  static bool on = false;
  return on;
}

static void kql_Object_oTrace_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("kql_Object_oTrace_Step_0", self);
  // This branch returns early, so the room request and StepCall have no effect while the game
  // change test is on.
  if (GameChangeTest()) {
    // First pass: ask for another game; the pass that follows ends the game at its first step.
    if (FirstPass) {
      CGameChange change;
      change.game = "next.win";
      GameChange_Request(change, "");
    } else {
      NewRoom = -100;
    }
    return;
  }
  // Example: step 1 and room 1 make the second frame ask for rB. That step is cut short, so the
  // counter is still 1 in the next frame, and without the reset oTrace in rB would ask again. A
  // restart puts the counter back to 0, so a -200 asked for at step 0 would otherwise repeat in
  // every frame.
  if (FrameStep_StepCounter() == RoomRequestStep()) {
    NewRoom = RoomRequest();
    RoomRequestStep() = -1;  // once: a step cut short by a room change does not count
  }
  if (StepCall()) StepCall()(self);
}

static void kql_Script_scr_fail(CInstance*, CInstance*, RValue*, int, RValue**) {
  ScriptStackFrame frame("kql_Script_scr_fail");
  frame.line = 7;
  RuntimeError("boom %d", 42);
}

static void kql_Object_oFail_Step_0(CInstance* self, CInstance* other, RValue* result, int, RValue**) {
  ScriptStackFrame frame("kql_Object_oFail_Step_0");
  frame.line = 3;
  Trace("kql_Object_oFail_Step_0", self);
  kql_Script_scr_fail(self, other, result, 0, nullptr);
}

// oSpawn's begin step makes an oTrace instance in the first step only.
static void kql_Object_oSpawn_BeginStep(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("kql_Object_oSpawn_BeginStep", self);
  // Object 0 is oTrace through its place in g.objects; reordering that list changes what is made
  // here.
  if (FrameStep_StepCounter() == 0) Command_InstanceCreate(0, 50, 50);
}

TRACED(kql_Timeline_tl_0)
TRACED(kql_Timeline_tl_1)
TRACED(kql_Timeline_tl_2)
TRACED(kql_Object_oEdge_AnimationEnd)
TRACED(kql_Object_oEdge_Outside)
TRACED(kql_Object_oEdge_Boundary)

// The HTTP event: records whether the async_load map exists while the event runs.
static void kql_Object_oEdge_Http(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("kql_Object_oEdge_Http", self);
  // Pushed directly, so this second entry has no ":id" part and TraceCall is not called for it.
  LoopTrace().push_back(DsMapGet(g_BuiltinSeam.asyncLoad) ? "map" : "no map");
}

// The other asynchronous events oEdge has: records the number it was raised with.
static void kql_Object_oEdge_Async(CInstance* self, CInstance*, RValue*, int, RValue**) {
  // One function serves nine events, so the number becomes part of the name, as in
  // "kql_Object_oEdge_Async 60:100005". The temporary string lives until Trace returns.
  Trace(("kql_Object_oEdge_Async " + std::to_string(CurrentEventSubKind)).c_str(), self);
}

// clang-format off
#define LOOP_FUNCTIONS(X)             \
  X(kql_Script_scr_fail)              \
  X(kql_Object_oTrace_PreCreate_0)    \
  X(kql_Object_oTrace_Create_0)       \
  X(kql_Object_oTrace_BeginStep)      \
  X(kql_Object_oTrace_Alarm_0)        \
  X(kql_Object_oTrace_Step_0)         \
  X(kql_Object_oTrace_EndStep)        \
  X(kql_Object_oTrace_Draw_0)         \
  X(kql_Object_oTrace_GameStart)      \
  X(kql_Object_oTrace_RoomStart)      \
  X(kql_Object_oTrace_RoomEnd)        \
  X(kql_Object_oTrace_GameEnd)        \
  X(kql_Object_oFail_Step_0)          \
  X(kql_Room_rA_Create)               \
  X(kql_RoomCC_rA)                    \
  X(kql_Object_oSpawn_BeginStep)      \
  X(kql_Object_oEdge_Outside)         \
  X(kql_Object_oEdge_AnimationEnd)    \
  X(kql_Object_oEdge_Boundary)        \
  X(kql_Object_oEdge_Http)            \
  X(kql_Object_oEdge_Async)           \
  X(kql_Timeline_tl_0)                \
  X(kql_Timeline_tl_1)                \
  X(kql_Timeline_tl_2)                \
  X(kql_Object_oTrace_Input)          \
  X(kql_Object_oSpawn_Input)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
// The table and the manifest expand the same list, so a function added there gets its pointer and
// its name at the same index in both.
static const CompiledScriptEntry kTable[] = {LOOP_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
static const std::vector<std::string> kManifest = {LOOP_FUNCTIONS(AS_NAME)};

// Any key (keyboard 1), the global left press (mouse 53) and the global tap (gesture 64).
static const int32_t kInputEvents[][2] = {{5, 1}, {6, 53}, {13, 64}};

// Expected to be 0 to 3. A change takes effect at the next LoopGame_Describe, which then rebuilds
// the data.
static int32_t s_firstRoom = 0;
void LoopGame_SetFirstRoom(int32_t room) { s_firstRoom = room; }

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "loop";
  g.header.displayName = "Loop Test";
  g.header.width = 320;
  g.header.height = 240;
  g.header.roomOrderGiven = true;
  // The chosen room leads and the others follow in ascending order: first room 2 gives 2, 0, 1, 3.
  // Room indices stay the same.
  g.header.roomOrder = {s_firstRoom};
  for (int32_t r = 0; r < 4; r++)
    if (r != s_firstRoom) g.header.roomOrder.push_back(r);
  g.scripts = {{"scr_fail", "kql_Script_scr_fail"}};
  TimeLineDescription tl;
  tl.name = "tl";
  tl.moments = {{0, "kql_Timeline_tl_0"}, {1, "kql_Timeline_tl_1"}, {2, "kql_Timeline_tl_2"}};
  g.timeLines = {tl};
  auto event = [](uint32_t kind, int32_t sub, const char* code) {
    EventDescription e;
    e.kind = kind;
    e.sub = sub;
    e.code = code;
    return e;
  };
  ObjectDescription trace;
  trace.name = "oTrace";
  trace.eventKinds = 15;
  // The list order is not the running order: game start and room start stand after draw but run
  // before the first begin step.
  trace.events = {event(14, 0, "kql_Object_oTrace_PreCreate_0"), event(0, 0, "kql_Object_oTrace_Create_0"),
                  event(3, 1, "kql_Object_oTrace_BeginStep"),    event(2, 0, "kql_Object_oTrace_Alarm_0"),
                  event(3, 0, "kql_Object_oTrace_Step_0"),       event(3, 2, "kql_Object_oTrace_EndStep"),
                  event(8, 0, "kql_Object_oTrace_Draw_0"),       event(7, 2, "kql_Object_oTrace_GameStart"),
                  event(7, 4, "kql_Object_oTrace_RoomStart"),    event(7, 5, "kql_Object_oTrace_RoomEnd"),
                  event(7, 3, "kql_Object_oTrace_GameEnd")};
  // The three input events share one function, so the trace shows that an input arrived but not
  // which one.
  for (const auto& input : kInputEvents)
    trace.events.push_back(event(input[0], input[1], "kql_Object_oTrace_Input"));
  ObjectDescription fail;
  fail.name = "oFail";
  fail.events = {event(3, 0, "kql_Object_oFail_Step_0")};
  ObjectDescription spawn;
  spawn.name = "oSpawn";
  spawn.eventKinds = 15;
  spawn.events = {event(3, 1, "kql_Object_oSpawn_BeginStep")};
  for (const auto& input : kInputEvents)
    spawn.events.push_back(event(input[0], input[1], "kql_Object_oSpawn_Input"));
  ObjectDescription edge;
  edge.name = "oEdge";
  edge.events = {event(7, 0, "kql_Object_oEdge_Outside"), event(7, 1, "kql_Object_oEdge_Boundary"),
                 event(7, 62, "kql_Object_oEdge_Http"), event(7, 7, "kql_Object_oEdge_AnimationEnd")};
  for (int32_t n : {60, 64, 65, 66, 67, 68, 69, 71, 76})
    edge.events.push_back(event(7, n, "kql_Object_oEdge_Async"));
  g.objects = {trace, fail, spawn, edge};

  auto room = [](const char* name, const char* creation) {
    RoomDescription r;
    r.name = name;
    r.width = 320;
    r.height = 240;
    r.speed = 30;
    r.creationCode = creation;
    return r;
  };
  // The ids differ across all rooms, so the id in a trace entry also tells which room the placed
  // instance belongs to.
  auto placed = [](const char* object, int32_t id, const char* creation) {
    InstanceDescription i;
    i.x = 10;
    i.y = 10;
    i.object = object;
    i.id = id;
    i.creationCode = creation;
    return i;
  };
  RoomDescription a = room("rA", "kql_RoomCC_rA");
  a.instances = {placed("oTrace", 100001, "kql_Room_rA_Create")};
  RoomDescription b = room("rB", "");
  b.instances = {placed("oTrace", 100002, "")};
  RoomDescription f = room("rFail", "");
  f.instances = {placed("oFail", 100003, "")};
  RoomDescription p = room("rPasses", "");
  InstanceDescription spawner = placed("oSpawn", 100004, "");
  InstanceDescription edgeOne = placed("oEdge", 100005, "");
  edgeOne.x = 320;  // exactly on the room's right edge
  p.instances = {spawner, edgeOne};
  g.rooms = {a, b, f, p};
  return g;
}

bool LoopGame_Describe(CompiledGameDescriptor* d) {
  // Static, so the storage handed to EmbeddedGame_Describe outlives this call.
  static std::vector<uint8_t> built, bytes;
  static int32_t builtFor = -1;
  // The data is built again only when the first room differs from the last build; the initial -1
  // makes the first call build. EXPECT is used since ASSERT cannot return from a function with a
  // result.
  if (builtFor != s_firstRoom) {
    std::string error;
    built.clear();
    EXPECT_TRUE(GameDataBuilder_Build(Description(), kManifest, &built, &error)) << error;
    builtFor = s_firstRoom;
  }
  // Loaders may patch the data in place: every load starts from the bytes as built.
  bytes = built;
  EmbeddedGame_Describe(d, &bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  // LoopGame_WriteFile comes through here too, so a pass that runs from a file calls the hook once
  // for the writing and again at start-up.
  if (DuringStartup()) DuringStartup()();
  return true;
}

bool LoopGame_DescribeFromFile(CompiledGameDescriptor* d) {
  LoopGame_Describe(d);
  // Without embedded data the descriptor carries just the function table, and the game's bytes
  // have to come from DataFilePath.
  d->data = nullptr;
  d->dataLength = 0;
  return true;
}

bool LoopGame_WriteFile(const std::string& path) {
  CompiledGameDescriptor d;
  LoopGame_Describe(&d);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(d.data, 1, d.dataLength, f) == d.dataLength;
  // fclose stands first so that the file is closed even after a short write, and its result
  // catches data that failed to reach the file on the final flush.
  return std::fclose(f) == 0 && ok;
}

#include "platform/window/window.h"
#include "world/command_line.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/shutdown.h"
#include "app/startup.h"

static void NoWait(int64_t) {}
static void NoEnd() {}

bool LoopPass::Start(int32_t firstRoom, const std::string& gameFile) {
  // Must precede the writing of the file and the start-up, as both describe the game with this
  // room order.
  LoopGame_SetFirstRoom(firstRoom);
  LoopTrace().clear();
  RoomRequestStep() = -1;
  RoomRequest() = -1;
  StepCall() = nullptr;
  TraceCall() = nullptr;
  // Each pass starts from its own flags, dropping what an earlier pass left in the global; dialogs
  // are off whatever the test asked for.
  g_RunnerFlags = flags;
  g_RunnerFlags.noDialogs = true;
  if (!gameFile.empty()) {
    if (!LoopGame_WriteFile(gameFile)) {
      error = "cannot write " + gameFile;
      return false;
    }
    g_RunnerFlags.hasDataFilePath = true;
    g_RunnerFlags.DataFilePath = gameFile;
  }
  // Set before the subsystems and the runner start, so that start-up already runs without a
  // window, a wait or an ending error.
  Window_SetHeadless(true);
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  InitSubsystems();
  RunnerStartOptions options;
  options.describe = gameFile.empty() ? LoopGame_Describe : LoopGame_DescribeFromFile;
  // Set before StartRunner, so that End also shuts down a start-up that failed. A file that could
  // not be written returns earlier and leaves nothing to end.
  started_ = true;
  return StartRunner(options, &error);
}

// May be called twice, as when a test ends the pass and the destructor follows. The wait and error
// handlers are put back last, because ending the pass still runs the game's room end and game end
// events.
void LoopPass::End() {
  if (!started_) return;
  started_ = false;
  Runner_EndPass();
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
}
