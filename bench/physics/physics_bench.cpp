// 1,000 dynamic boxes dropped in a 25 x 40 grid onto static ground settling into a pile over 300
// frames of a room of speed 60 (one engine step of 1/60 s a frame, 10 iterations), on one core:
//   BM_PileRunner        the room's world: the frame's physics update through the runner (snapshot,
//                        step, copy back to the 1,000 instances, the collision events of every
//                        touching pair, whose objects have collision events with each other);
//   BM_PileEngineAlone   the same bodies in a bare Box2D world driven the same way (Step and
//                        ClearForces), no listener, no filter, no instances;
//   BM_PileEngineListens the bare world with a contact listener whose PostSolve only counts: what
//                        the engine itself spends reporting every solved contact to a listener,
//                        which the room's world needs for its collision events.
// us_per_frame is the thread's CPU time per frame (the 300 frames of one settle, averaged), which a
// loaded machine disturbs less than the wall clock; set-up is outside the timing.
//   BM_Particles20000    20,000 physics particles of one group settled in a box, one frame's step.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <time.h>

#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "physics/physics_object.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"
#include "app/room_switch.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int32_t kBoxes = 1000, kColumns = 25, kFrames = 300;
constexpr float kHalf = 8;  // room units

void kql_Object_oBox_Collision_oBox(CInstance*, CInstance*, RValue*, int, RValue**) {}
const CompiledScriptEntry kTable[] = {{"kql_Object_oBox_Collision_oBox", kql_Object_oBox_Collision_oBox}};

bool Start() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  GameDescription g;
  g.header.gameName = "physicsbench";
  g.header.width = 1024;
  g.header.height = 1024;
  ObjectDescription box;
  box.name = "oBox";
  EventDescription e;
  e.kind = 4;
  e.subObject = "oBox";
  e.code = "kql_Object_oBox_Collision_oBox";
  box.events.push_back(e);
  g.objects = {box};
  RoomDescription room;
  room.name = "rPile";
  room.width = room.height = 1024;
  room.speed = 60;
  room.physicsWorld = 1;
  g.rooms = {room};
  std::string error;
  ok = BuiltGame_Start(g, &error, {"kql_Object_oBox_Collision_oBox"}, kTable, 1);
  return ok;
}

// Positions of the boxes (room units), shared by both worlds.
float BoxX(int32_t i) { return 312 + float(i % kColumns) * (2 * kHalf + 1) + float((i / kColumns) % 2) * 4; }
float BoxY(int32_t i) { return 900 - float(i / kColumns) * (2 * kHalf + 2) - 40; }

void Bind(CInstance* inst, double hw, double hh, double density) {
  double f = Call("physics_fixture_create", {});
  Call("physics_fixture_set_box_shape", {f, hw, hh});
  Call("physics_fixture_set_density", {f, density});
  Call("physics_fixture_set_friction", {f, 0.6});
  Call("physics_fixture_bind", {f, double(inst->id)}, inst, inst);
  Call("physics_fixture_delete", {f});
}

void ClearRoom() {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next) Call("instance_destroy", {}, i, i);
  RoomSwitch_ProcessRemovals();
  Physics_RoomBuilt(CurrentRoom);
}

void BuildRunnerPile() {
  ClearRoom();
  CInstance* ground = InstanceById(int32_t(Call("instance_create", {512, 920, 0})));
  Bind(ground, 500, 10, 0);
  for (int32_t i = 0; i < kBoxes; i++) {
    CInstance* inst = InstanceById(int32_t(Call("instance_create", {BoxX(i), BoxY(i), 0})));
    Bind(inst, kHalf, kHalf, 1);
  }
}

void BM_PileRunner(benchmark::State& state) {
  if (!Start()) return state.SkipWithError("the game did not start");
  double seconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildRunnerPile();
    state.ResumeTiming();
    double t0 = CpuSeconds();
    for (int32_t f = 0; f < kFrames; f++) Physics_MotionPhase(false);
    seconds += CpuSeconds() - t0;
    frames += kFrames;
  }
  state.counters["us_per_frame"] = seconds / double(frames) * 1e6;
  CInstance* top = InstanceById(100001 + kBoxes);
  if (top) state.counters["top_y"] = top->y;
}

std::unique_ptr<b2World> EnginePile() {
  auto w = std::make_unique<b2World>(b2Vec2(0, 10));
  const float s = 0.1f;
  b2BodyDef gd;
  gd.position.Set(512 * s, 920 * s);
  b2Body* ground = w->CreateBody(&gd);
  b2PolygonShape gs;
  gs.SetAsBox(500 * s, 10 * s);
  b2FixtureDef gf;
  gf.shape = &gs;
  gf.friction = 0.6f;
  ground->CreateFixture(&gf);
  b2PolygonShape bs;
  bs.SetAsBox(kHalf * s, kHalf * s);
  for (int32_t i = 0; i < kBoxes; i++) {
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(BoxX(i) * s, BoxY(i) * s);
    bd.linearDamping = bd.angularDamping = 0;
    b2Body* b = w->CreateBody(&bd);
    b2FixtureDef fd;
    fd.shape = &bs;
    fd.density = 1;
    fd.friction = 0.6f;
    b->CreateFixture(&fd);
  }
  return w;
}

struct CountingListener : b2ContactListener {
  int64_t reported = 0;
  void PostSolve(b2Contact*, const b2ContactImpulse*) override { reported++; }
};

void PileEngine(benchmark::State& state, bool listens) {
  double seconds = 0;
  int64_t frames = 0;
  CountingListener listener;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<b2World> w = EnginePile();
    if (listens) w->SetContactListener(&listener);
    state.ResumeTiming();
    double t0 = CpuSeconds();
    for (int32_t f = 0; f < kFrames; f++) {
      w->Step(1.0f / 60, 10, 10);
      w->ClearForces();
    }
    seconds += CpuSeconds() - t0;
    frames += kFrames;
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_frame"] = seconds / double(frames) * 1e6;
  if (listens) state.counters["reported_per_frame"] = double(listener.reported) / double(frames);
}

void BM_PileEngineAlone(benchmark::State& state) { PileEngine(state, false); }
void BM_PileEngineListens(benchmark::State& state) { PileEngine(state, true); }

void BM_Particles20000(benchmark::State& state) {
  if (!Start()) return state.SkipWithError("the game did not start");
  ClearRoom();
  CInstance* ground = InstanceById(int32_t(Call("instance_create", {512, 920, 0})));
  Bind(ground, 500, 10, 0);
  Call("physics_particle_set_radius", {1.5});
  Call("physics_particle_group_begin", {0, 0, 512, 700, 0, 0, 0, 0, 0xFF8040, 1, 1, 0});
  // 2 x 1.5 x 0.75 = 2.25 units apart: a 320 x 320 box holds about 20,000.
  Call("physics_particle_group_box", {160, 160, 0});
  Call("physics_particle_group_end", {});
  CPhysicsWorld* w = Physics_CurrentWorld();
  for (int32_t f = 0; f < 30; f++) Physics_MotionPhase(false);
  for (auto _ : state) Physics_MotionPhase(false);
  state.counters["particles"] = w->particles->Count();
}

}  // namespace

BENCHMARK(BM_PileEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PileEngineListens)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PileRunner)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PileEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PileEngineListens)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PileRunner)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Particles20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
