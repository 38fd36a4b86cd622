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
//
// The live objects are made once per N before timing; the standard objects (some thousands: every
// built-in is a function object) are live too, in every row.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "gamedata/game_header.h"
#include "world/instance.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "app/frame_step.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

int64_t g_Live = -1;  // the N of the running game, -1 when none runs

const char* kCode = R"(
.code maker_step
        push.v scoped.Object
        call.i @@new@@ 1
        pop.v.v self.last
)";

bool Start(int64_t live) {
  if (g_Live == live) return true;
  if (g_Live >= 0) BuiltGame_Stop();
  g_Live = -1;
  JS_InstallRunnerHooks();
  GameDescription g;
  g.header.gameName = "collectorbench";
  g.header.infoFlags |= INFO_OBJECT_RUNTIME;
  g.byteCode = kCode;
  ObjectDescription maker;
  maker.name = "oMaker";
  maker.events = {EventDescription{3, 0, "", "maker_step"}};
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
  return true;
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

}  // namespace

BENCHMARK_MAIN();
