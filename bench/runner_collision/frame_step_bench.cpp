// The frame step of a running room with 2,000 and 10,000 placed instances, started through the
// runner's own start-up (embedded data, compiled functions below), so the time per step can be set
// beside the collision-pass figures of collision_bench.cpp. BM_FrameStep times the step without the
// room's drawing (the drawing pass switched off while it is timed); BM_RoomDraw times the drawing
// alone (the room's window is the whole room, 2,862 pixels square at 2,000 instances: most of it
// is clearing and blending), on one drawing thread, to the last pixel. Same mix, sprite and density as
// there: 40% solid walls, 20% each of players, heaps and gems. Players and heaps are given a
// direction and a speed of 2 by their create event and wrap round the room in their step event, so
// the density stays the same however many steps are run; a player or heap that meets a wall turns
// back, a player that meets a heap pushes it.
//
// Sprites come from the game data: a 32 x 32 box (sprite 0) for every object, and every second
// placed instance takes a 32 x 32 disc (sprite 1) as its mask. With `precise` the disc's sprite is
// precise, so half the instances collide by pixels; without, its mask is its filled box and the
// same step runs on bounding boxes only, in the same process.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/device_state.h"
#include "platform/window/window.h"
#include "core/call_frame.h"
#include "core/code.h"
#include "core/console.h"
#include "core/random.h"
#include "core/runtime_error.h"
#include "gamedata/options.h"
#include "world/collision.h"
#include "world/command_line.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/run_room.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

constexpr int32_t kFirstId = 100000;

int64_t g_Events;
float g_Side;                     // the room is a square of this side
std::vector<float> g_Directions;  // by placed index (id - kFirstId)

void SetOff(CInstance* self) {
  g_Events++;
  Motion_SetDirection(self, g_Directions[size_t(self->id - kFirstId)]);
  Motion_SetSpeed(self, 2);
}

void Wrap(CInstance* self) {
  g_Events++;
  float x = self->x, y = self->y;
  if (x < 0)
    x += g_Side;
  else if (x >= g_Side)
    x -= g_Side;
  if (y < 0)
    y += g_Side;
  else if (y >= g_Side)
    y -= g_Side;
  if (x != self->x || y != self->y) self->SetPosition(x, y);
}

void TurnBack(CInstance* self) {
  g_Events++;
  Motion_SetDirection(self, self->direction + 180);
}

void kql_Object_oPlayer_Create_0(CInstance* self, CInstance*, RValue*, int, RValue**) { SetOff(self); }
void kql_Object_oPlayer_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) { Wrap(self); }
void kql_Object_oPlayer_Collision_oWall(CInstance* self, CInstance*, RValue*, int, RValue**) {
  TurnBack(self);
}
void kql_Object_oPlayer_Collision_oHeap(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  g_Events++;
  other->SetPosition(other->x + self->hspeed, other->y + self->vspeed);
}
void kql_Object_oHeap_Create_0(CInstance* self, CInstance*, RValue*, int, RValue**) { SetOff(self); }
void kql_Object_oHeap_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) { Wrap(self); }
void kql_Object_oHeap_Collision_oWall(CInstance* self, CInstance*, RValue*, int, RValue**) { TurnBack(self); }
void kql_Room_DiscMask(CInstance* self, CInstance*, RValue*, int, RValue**) { self->SetMaskIndex(1); }

// clang-format off
#define FRAME_FUNCTIONS(X)               \
  X(kql_Object_oPlayer_Create_0)         \
  X(kql_Object_oPlayer_Step_0)           \
  X(kql_Object_oPlayer_Collision_oWall)  \
  X(kql_Object_oPlayer_Collision_oHeap)  \
  X(kql_Object_oHeap_Create_0)           \
  X(kql_Object_oHeap_Step_0)             \
  X(kql_Object_oHeap_Collision_oWall)    \
  X(kql_Room_DiscMask)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
const CompiledScriptEntry kTable[] = {FRAME_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
const std::vector<std::string> kManifest = {FRAME_FUNCTIONS(AS_NAME)};

// One room of n placed instances at the collision benchmark's density (four sprite areas each),
// positions and directions from the same random sequence as its scene.
Picture Square32(bool disc) {
  Picture p{32, 32, std::vector<uint32_t>(32 * 32, 0)};
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++)
      if (!disc || (x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f) <= 16.0f * 16.0f)
        p.pixels[size_t(y) * 32 + size_t(x)] = 0xFFFFFFFFu;
  return p;
}

GameDescription Description(int32_t n, bool fast, bool precise) {
  WellRandomSeed(12345);
  g_Side = std::floor(64.0f * std::sqrt((float)n));
  g_Directions.assign(size_t(n), 0.0f);
  GameDescription g;
  g.header.gameName = "framestepbench";
  g.header.width = int32_t(g_Side);
  g.header.height = int32_t(g_Side);
  if (fast) g.options.flags |= OPTION_FAST_COLLISIONS;
  SpriteDescription box, disc;
  box.name = "sBox";
  box.frames = {Square32(false)};
  disc.name = "sDisc";
  disc.frames = {Square32(true)};
  disc.precise = precise;
  g.sprites = {box, disc};
  auto object = [](const char* name, bool solid) {
    ObjectDescription o;
    o.name = name;
    o.sprite = 0;
    o.solid = solid;
    return o;
  };
  auto event = [](uint32_t kind, const char* other, const char* code) {
    EventDescription e;
    e.kind = kind;
    e.subObject = other;
    e.code = code;
    return e;
  };
  ObjectDescription wall = object("oWall", true), player = object("oPlayer", false),
                    heap = object("oHeap", false), gem = object("oGem", false);
  player.events = {event(0, "", "kql_Object_oPlayer_Create_0"), event(3, "", "kql_Object_oPlayer_Step_0"),
                   event(4, "oWall", "kql_Object_oPlayer_Collision_oWall"),
                   event(4, "oHeap", "kql_Object_oPlayer_Collision_oHeap")};
  heap.events = {event(0, "", "kql_Object_oHeap_Create_0"), event(3, "", "kql_Object_oHeap_Step_0"),
                 event(4, "oWall", "kql_Object_oHeap_Collision_oWall")};
  g.objects = {wall, player, heap, gem};
  const char* names[] = {"oWall", "oWall", "oPlayer", "oHeap", "oGem"};
  RoomDescription room;
  room.name = "rField";
  room.width = int32_t(g_Side);
  room.height = int32_t(g_Side);
  for (int32_t i = 0; i < n; i++) {
    InstanceDescription d;
    d.object = names[i % 5];
    d.id = kFirstId + i;
    d.x = (int32_t)WellRandomReal(g_Side);
    d.y = (int32_t)WellRandomReal(g_Side);
    if (i % 2) d.creationCode = "kql_Room_DiscMask";
    if (i % 5 == 2 || i % 5 == 3) g_Directions[size_t(i)] = (float)WellRandomInt(360);
    room.instances.push_back(d);
  }
  g.rooms = {room};
  return g;
}

// One pass of the runner on the game, headless and with frames that never wait.
struct Pass {
  Pass(int32_t n, bool fast, bool precise = false) {
    std::string error;
    // Start-up and shut-down notes stay off standard output, which would break up the results table.
    if (!BuiltGame_Start(Description(n, fast, precise), &error, kManifest, kTable,
                         int32_t(sizeof kTable / sizeof kTable[0])) ||
        !CurrentRoom) {
      fprintf(stderr, "start: %s\n", error.c_str());
      exit(1);
    }
  }
  ~Pass() {
    BuiltGame_Stop();
    Collision_DeleteTree();
    g_Options.flags &= ~OPTION_FAST_COLLISIONS;
  }
};

int32_t ActiveCount() {
  int32_t count = 0;
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next) count++;
  return count;
}

// Sixty steps first, so the timed steps start from a running room and not from its start.
constexpr int kWarmUp = 60;

void Counters(benchmark::State& state, int64_t events, int32_t instances) {
  // No event at all means the compiled functions were not this game's.
  if (events == 0) state.SkipWithError("no event ran");
  state.counters["events/step"] = benchmark::Counter((double)events, benchmark::Counter::kAvgIterations);
  state.counters["hits/pass"] = (double)Collision_HitCount();
  state.counters["live"] = (double)instances;
}

void BM_FrameStep(benchmark::State& state) {
  Pass pass((int32_t)state.range(0), state.range(1) != 0, state.range(2) != 0);
  for (int i = 0; i < kWarmUp; i++) FrameStep();
  g_Events = 0;
  const bool drawing = g_RunnerGlobals.drawEventsEnabled;
  g_RunnerGlobals.drawEventsEnabled = false;
  for (auto _ : state) FrameStep();
  g_RunnerGlobals.drawEventsEnabled = drawing;
  Counters(state, g_Events, ActiveCount());
  if (NewRoom != -1) state.SkipWithError("the room changed");
}

// The room's drawing pass alone, after the same warm-up, finished to the last pixel.
void BM_RoomDraw(benchmark::State& state) {
  Pass pass((int32_t)state.range(0), false);
  int threads = d3d9::SetRasterThreads(1);
  for (int i = 0; i < kWarmUp; i++) FrameStep();
  for (auto _ : state) {
    DrawRoom(RoomSwitch_ActiveHead());
    d3d9::FinishAllDraws();
  }
  d3d9::SetRasterThreads(threads);
  state.counters["window_px"] = double(g_Side) * double(g_Side);
  state.counters["live"] = (double)ActiveCount();
}
BENCHMARK(BM_RoomDraw)->Arg(2000)->Arg(10000)->ArgName("instances")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStep)
    ->ArgsProduct({{2000, 10000}, {0, 1}, {0, 1}})
    ->ArgNames({"instances", "fast", "precise"})
    ->Unit(benchmark::kMillisecond);

// The step's cost per instance at 1,000, 10,000 and 100,000 instances in one run (fast pass, boxes
// only, the same density): at each size the median step of 301, 61 and 15 steps after 10 unmeasured
// ones, wall and thread CPU time. Linear means the same cost per instance at every size.
struct StepFigures {
  double ms, cpuMs;
};

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

StepFigures StepMedian(int32_t n, int steps) {
  Pass pass(n, true);
  const bool drawing = g_RunnerGlobals.drawEventsEnabled;
  g_RunnerGlobals.drawEventsEnabled = false;
  for (int i = 0; i < 10; i++) FrameStep();
  std::vector<double> ms, cpu;
  for (int i = 0; i < steps; i++) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ThreadCpuMs();
    FrameStep();
    cpu.push_back(ThreadCpuMs() - c0);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  g_RunnerGlobals.drawEventsEnabled = drawing;
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], cpu[cpu.size() / 2]};
}

void BM_FrameStepScaling(benchmark::State& state) {
  StepFigures f[3]{};
  const int32_t sizes[3] = {1000, 10000, 100000};
  const int steps[3] = {301, 61, 15};
  for (auto _ : state)
    for (int i = 0; i < 3; i++) f[i] = StepMedian(sizes[i], steps[i]);
  for (int i = 0; i < 3; i++) {
    std::string k = std::to_string(sizes[i]);
    state.counters["ms_" + k] = f[i].ms;
    state.counters["cpu_ms_" + k] = f[i].cpuMs;
    state.counters["us_each_" + k] = f[i].cpuMs * 1e3 / sizes[i];
  }
  state.counters["per_instance_100k_over_1k"] = (f[2].cpuMs / 100000) / (f[0].cpuMs / 1000);
}
BENCHMARK(BM_FrameStepScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main loop's turn around the frame step (frame timing, scene, new-room check), waiting 0.
void BM_RunFrame(benchmark::State& state) {
  Pass pass((int32_t)state.range(0), false);
  for (int i = 0; i < kWarmUp; i++) RunFrame();
  g_Events = 0;
  for (auto _ : state) RunFrame();
  Counters(state, g_Events, ActiveCount());
  if (RunnerRunning != 1) state.SkipWithError("the game ended");
}
BENCHMARK(BM_RunFrame)->Arg(2000)->Arg(10000)->ArgName("instances")->Unit(benchmark::kMillisecond);

}  // namespace
