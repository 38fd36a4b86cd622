// The object runtime's collector in a running game (started through the runner's own start-up, object
// runtime flag set): one frame step of a room whose one instance makes and drops one object in its
// step event, with N live objects held from a global (a chain: each object's "next" is the one made
// before it, so marking follows N links), N = 1,000, 100,000 and 1,000,000.
//
//   BM_FrameStep/N/1   the frame step as the program runs it: the collection first, paced by the
//                      objects made since the last pass (one object a frame: a pass every N/2 frames,
//                      2,048 at least), so the mean is the frame's own cost and the pass's share
//   BM_FrameStep/N/0   the same step with the collection switched off (the figure without it)
//   BM_Collect/N       the collection alone
//   BM_FramePause/N    the collector's share of each frame (its bar in the frame step, wall time) in a
//                      game whose step makes and drops 100 objects, each holding a 3-element array
//                      ({a: [1, 2, 3]}), with N = 10,000, 100,000 and 1,000,000 live: the median, the
//                      99th and 99.9th percentiles, the longest and the frames over 4 ms, over enough
//                      frames for three passes, and the whole frame's median and longest; the step's
//                      clock is the thread's CPU time there, so that a frame the host preempts does
//                      not count the wait; at the end the whole chain must still be there
//   BM_MakeObjects     those 100 objects made 100 times (10,000 objects and arrays) by byte code
//                      beside the same Lua 5.4 loop (local o = {a = {1, 2, 3}}) in this process,
//                      alternating, medians of the thread's CPU time; the byte code's collection runs
//                      between rounds, Lua's collector as it runs by itself
//
// The live objects are made once per N before timing; the standard objects (some thousands: every
// built-in is a function object) are live too, in every row.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/timing.h"
#include "gamedata/game_header.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"
#include "vm/vm_internal.h"
#include "devtools/debug_overlay.h"
#include "app/frame_step.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

int64_t g_Live = -1;  // the N of the running game, -1 when none runs

// {a: [1, 2, 3]} made and dropped, `count` times.
std::string MakeAndDrop(int count) {
  std::string c;
  for (int k = 0; k < count; k++)
    c += "        push.d 3\n        conv.d.v\n        push.d 2\n        conv.d.v\n"
         "        push.d 1\n        conv.d.v\n        call.i @@NewArray@@ 3\n"
         "        push.s \"a\"\n        conv.s.v\n        call.i @@NewObject@@ 2\n        popz.v\n";
  return c;
}

const std::string kCode = R"(
.code maker_step
        push.v scoped.Object
        call.i @@new@@ 1
        pop.v.v self.last
.code churn_step
)" + MakeAndDrop(100) + R"(
.code make_objects
)" + MakeAndDrop(100) + R"(
        push.i.e 100
        conv.i.v
        ret.v
)";

const char* kLua = R"(
function make_objects()
  for i = 1, 100 do local o = {a = {1, 2, 3}} end
  return 100
end
)";

bool g_Churn = false;  // the running game's step: the churn (true) or one object a frame

bool Start(int64_t live, bool churn = false) {
  if (g_Live == live && g_Churn == churn) return true;
  if (g_Live >= 0) BuiltGame_Stop();
  g_Live = -1;
  JS_InstallRunnerHooks();
  GameDescription g;
  g.header.gameName = "collectorbench";
  g.header.infoFlags |= INFO_OBJECT_RUNTIME;
  g.byteCode = kCode;
  ObjectDescription maker;
  maker.name = "oMaker";
  maker.events = {EventDescription{3, 0, "", churn ? "churn_step" : "maker_step"}};
  g.scripts = {ScriptDescription{"make_objects", "make_objects"}};
  g.objects = {maker};
  RoomDescription room;
  room.name = "rBench";
  InstanceDescription i;
  i.object = "oMaker";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  std::string error;
  if (!BuiltGame_Start(g, &error)) {
    std::fprintf(stderr, "start: %s\n", error.c_str());
    return false;
  }
  RValue chain;
  ValueSetUndefined(&chain);
  for (int64_t k = 0; k < live; k++) {
    RValue next;
    JS_NewPlainObject(&next);
    JS_PutProperty(static_cast<ZVObjectBase*>(next.obj), &chain, "next", false);
    chain = next;
  }
  JS_PutProperty(GlobalObject_Get(), &chain, "chain", false);
  g_Live = live;
  g_Churn = churn;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The wall time of the frame step's bar named `name` (microseconds), -1 when it has none.
double BarMicroseconds(const char* name) {
  for (uint32_t k = 0; k < g_Overlay.barCount; k++)
    if (g_Overlay.bars[k].name && std::strcmp(g_Overlay.bars[k].name, name) == 0)
      return double(g_Overlay.bars[k].end - g_Overlay.bars[k].start);
  return -1;
}

void BM_FrameStep(benchmark::State& state) {
  if (!Start(state.range(0))) {
    state.SkipWithError("the game did not start");
    return;
  }
  bool collect = state.range(1) != 0;
  ScriptObject_SetObjectRuntime(collect);
  for (auto _ : state) FrameStep();
  ScriptObject_SetObjectRuntime(true);
  GarbageCollect(nullptr);  // what the step made while the collection was off
  state.counters["objects"] = double(g_ObjectList.count);
}
BENCHMARK(BM_FrameStep)
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_Collect(benchmark::State& state) {
  if (!Start(state.range(0))) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (auto _ : state) GarbageCollect(nullptr);
  state.counters["objects"] = double(g_ObjectList.count);
}
BENCHMARK(BM_Collect)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The links of the live chain from the global "chain" (-1 when one is not an object).
int64_t ChainLength() {
  RValue at;
  ValueSetUndefined(&at);
  JS_GetPropertyValue(GlobalObject_Get(), &at, "chain");
  int64_t links = 0;
  while (ValueKind(&at) == VALUE_OBJECT) {
    links++;
    RValue next;
    ValueSetUndefined(&next);
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(at.obj), &next, "next");
    at = next;
  }
  return ValueKind(&at) == VALUE_UNDEFINED ? links : -1;
}

int64_t ThreadCpuMicros() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void BM_FramePause(benchmark::State& state) {
  int64_t live = state.range(0);
  if (!Start(live, true)) return state.SkipWithError("the game did not start");
  GarbageCollect(nullptr);  // the chain's making is not the frames' work
  // Every frame makes some 200 listed objects: enough frames for three passes of the paced
  // collection at this heap, 2,000 at least.
  int64_t frames = std::max<int64_t>(2000, 3 * (live / 2) / 200);
  std::vector<double> collector, frame;
  collector.reserve(size_t(frames));
  frame.reserve(size_t(frames));
  Timing_SetSource(ThreadCpuMicros, nullptr);
  for (auto _ : state) {
    for (int64_t f = 0; f < frames; f++) {
      DebugOverlay_FrameReset();
      int64_t start = Timing_Time();
      FrameStep();
      frame.push_back(double(Timing_Time() - start));
      collector.push_back(BarMicroseconds("Garbage Collector"));
    }
  }
  Timing_SetSource(nullptr, nullptr);
  // The long run's reachability check: the whole chain is still there, link by link.
  int64_t links = ChainLength();
  if (links != live) {
    char text[120];
    std::snprintf(text, sizeof text, "the chain has %lld links after the frames, not %lld", (long long)links,
                  (long long)live);
    return state.SkipWithError(text);
  }
  state.counters["frames"] = double(frame.size());
  state.counters["gc_median_us"] = Median(collector);
  state.counters["gc_p99_us"] = Percentile(collector, 0.99);
  state.counters["gc_p999_us"] = Percentile(collector, 0.999);
  state.counters["gc_max_us"] = *std::max_element(collector.begin(), collector.end());
  state.counters["gc_over_4ms"] =
      double(std::count_if(collector.begin(), collector.end(), [](double us) { return us > 4000; }));
  state.counters["frame_median_us"] = Median(frame);
  state.counters["frame_max_us"] = *std::max_element(frame.begin(), frame.end());
  state.counters["objects"] = double(g_ObjectList.count);
}
BENCHMARK(BM_FramePause)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_MakeObjects(benchmark::State& state) {
  if (!Start(1000, true)) return state.SkipWithError("the game did not start");
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, kLua) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  CInstance* self = InstanceById(100001);
  CCode* code = VM_ScriptCode(Script_Find("make_objects"));
  if (!self || !code) {
    lua_close(lua);
    return state.SkipWithError("the game has no maker or no make_objects");
  }
  constexpr int kCalls = 100;  // 10,000 objects each side a round
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    GarbageCollect(nullptr);
    double made = 0;
    double a = CpuMs();
    for (int k = 0; k < kCalls; k++) {
      RValue result;
      ValueSetUndefined(&result);
      VMExec(code, self, self, &result, nullptr, 0, nullptr);
      made += ValueToReal(&result);
      ValueRelease(&result);
    }
    double b = CpuMs();
    for (int k = 0; k < kCalls; k++) {
      lua_getglobal(lua, "make_objects");
      if (lua_pcall(lua, 0, 1, 0) != LUA_OK) break;
      made -= lua_tonumber(lua, -1);
      lua_pop(lua, 1);
    }
    double c = CpuMs();
    if (made != 0) {
      lua_close(lua);
      return state.SkipWithError("the two sides made different numbers of objects");
    }
    ours.push_back(b - a);
    theirs.push_back(c - b);
  }
  lua_close(lua);
  double r = Median(ours), l = Median(theirs);
  state.counters["runtime_ms"] = r;
  state.counters["lua_ms"] = l;
  state.counters["runtime_over_lua"] = l > 0 ? r / l : 0;
}
BENCHMARK(BM_MakeObjects)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
