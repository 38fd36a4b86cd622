// The collision pass over the pair list, and the motion phase followed by it, with 2,000 and 10,000
// instances of four objects: walls (solid), players (a step event and collision events with walls
// and heaps), heaps (a collision event with walls) and gems (no events). Instances are spread at a
// fixed density, so a pass finds a similar share of overlapping pairs at both sizes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/code.h"
#include "core/random.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/options.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/path_motion.h"
#include "world/prepare_game.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

int64_t g_Events;

void kql_Object_oPlayer_Step_0(CInstance*, CInstance*, RValue*, int, RValue**) { g_Events++; }
void kql_Object_oPlayer_Collision_oWall(CInstance*, CInstance*, RValue*, int, RValue**) { g_Events++; }
void kql_Object_oPlayer_Collision_oHeap(CInstance*, CInstance*, RValue*, int, RValue**) { g_Events++; }
void kql_Object_oHeap_Collision_oWall(CInstance*, CInstance*, RValue*, int, RValue**) { g_Events++; }

const CompiledScriptEntry kTable[] = {
    {"kql_Object_oPlayer_Step_0", kql_Object_oPlayer_Step_0},
    {"kql_Object_oPlayer_Collision_oWall", kql_Object_oPlayer_Collision_oWall},
    {"kql_Object_oPlayer_Collision_oHeap", kql_Object_oPlayer_Collision_oHeap},
    {"kql_Object_oHeap_Collision_oWall", kql_Object_oHeap_Collision_oWall},
};
const int32_t kTableCount = int32_t(sizeof kTable / sizeof kTable[0]);

std::vector<uint8_t> g_Bytes;

bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, kTableCount);
  return true;
}

bool SpriteInfo(int32_t sprite, CollisionSpriteInfo* info) {
  if (sprite != 0) return false;
  *info = {1, 0, 0, 31, 31, 0, 0, 32, 32, false};
  return true;
}

void LoadGame() {
  static bool loaded;
  if (loaded) return;
  loaded = true;
  GameDescription g;
  g.header.gameName = "collisionbench";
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
  player.events = {event(3, "", "kql_Object_oPlayer_Step_0"),
                   event(4, "oWall", "kql_Object_oPlayer_Collision_oWall"),
                   event(4, "oHeap", "kql_Object_oPlayer_Collision_oHeap")};
  heap.events = {event(4, "oWall", "kql_Object_oHeap_Collision_oWall")};
  g.objects = {wall, player, heap, gem};
  std::vector<std::string> manifest;
  for (const CompiledScriptEntry& e : kTable) manifest.push_back(e.name);
  std::string error;
  if (!GameDataBuilder_Build(g, manifest, &g_Bytes, &error)) {
    fprintf(stderr, "build: %s\n", error.c_str());
    exit(1);
  }
  GameData_ResetRegistrations();
  RunnerObjects_RegisterLoaders();
  if (!EmbeddedGame_Load(Describe, &error)) {
    fprintf(stderr, "load: %s\n", error.c_str());
    exit(1);
  }
  ObjectLists_Build();
  static const GeometryServices geo = {SpriteInfo};
  Geometry_SetServices(&geo);
  InstanceServices services = Instance_GetServices();
  services.spriteFrameCount = [](int32_t s) -> int32_t { return s == 0 ? 1 : -1; };
  services.computeBoundingBox = Geometry_RefreshBox;
  Instance_SetServices(&services);
}

// The runner reports geometry changes to the pass (its box cache); the second argument turns that
// off to time the instance-by-instance walk.
void ReportMoves(bool on) {
  InstanceServices services = Instance_GetServices();
  services.collisionMarkMoved = on ? Collision_MarkMoved : nullptr;
  Instance_SetServices(&services);
}

// 40% walls, 20% each of players, heaps and gems, spread over a square of 4 sprite areas each;
// players and heaps move.
struct Scene {
  explicit Scene(int32_t n) {
    WellRandomSeed(12345);
    float side = 64.0f * std::sqrt((float)n);
    for (int32_t i = 0; i < n; i++) {
      int32_t kind = i % 5;
      int32_t object = kind < 2 ? 0 : kind - 1;  // wall, wall, player, heap, gem
      float x = (float)WellRandomReal(side), y = (float)WellRandomReal(side);
      items.emplace_back(new CInstance(x, y, 100000 + i, object, true));
      CInstance* inst = items.back().get();
      Instance_TableAdd(inst);
      if (object == 1 || object == 2) {
        Motion_SetDirection(inst, (float)WellRandomInt(360));
        Motion_SetSpeed(inst, 2);
      }
    }
  }
  ~Scene() {
    for (auto& i : items) Instance_TableRemoveInstance(i.get());
  }
  void MotionPhase() {
    for (auto& i : items) {
      Instance_PrefetchWalkAhead(i.get());  // as the runner's motion walk asks for what comes next
      i->xprevious = i->x;
      i->yprevious = i->y;
      i->path_positionprevious = i->path_position;
      Motion_StepInstance(i.get());
    }
  }
  std::vector<std::unique_ptr<CInstance>> items;
};

void BM_CollisionPass(benchmark::State& state) {
  LoadGame();
  ReportMoves(state.range(1) != 0);
  Scene scene((int32_t)state.range(0));
  g_Events = 0;
  for (auto _ : state) HandleCollision();
  state.counters["tests/pass"] = (double)Collision_TestCount();
  state.counters["hits/pass"] = (double)Collision_HitCount();
}
BENCHMARK(BM_CollisionPass)
    ->ArgsProduct({{2000, 10000}, {1, 0}})
    ->ArgNames({"instances", "cache"})
    ->Unit(benchmark::kMillisecond);

void BM_MotionThenCollisionPass(benchmark::State& state) {
  LoadGame();
  ReportMoves(state.range(1) != 0);
  Scene scene((int32_t)state.range(0));
  for (auto _ : state) {
    scene.MotionPhase();
    HandleCollision();
  }
  state.counters["hits/pass"] = (double)Collision_HitCount();
}
BENCHMARK(BM_MotionThenCollisionPass)
    ->ArgsProduct({{2000, 10000}, {1, 0}})
    ->ArgNames({"instances", "cache"})
    ->Unit(benchmark::kMillisecond);

// The fast option: the tree of boxes, searched only from the instances that moved (every player
// and heap moves each frame).
void BM_FastMotionThenCollisionPass(benchmark::State& state) {
  LoadGame();
  ReportMoves(true);
  g_Options.flags |= OPTION_FAST_COLLISIONS;
  Scene scene((int32_t)state.range(0));
  for (auto& i : scene.items) Collision_AddInstance(i.get());
  for (auto _ : state) {
    scene.MotionPhase();
    HandleCollision();
  }
  state.counters["hits/pass"] = (double)Collision_HitCount();
  Collision_DeleteTree();
  g_Options.flags &= ~OPTION_FAST_COLLISIONS;
}
BENCHMARK(BM_FastMotionThenCollisionPass)->Arg(2000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The fast pass at 2,000 and at 20,000 instances in one benchmark (seven rounds of both, each the median of
// 21 passes, after 5 unmeasured; the medians of the rounds): linear means a ratio near 10. The room grows
// with the count, so both sizes meet the same density (hits per instance and pass are reported beside).
// Beside it, in the same passes, a plain walk that reads every instance's position and writes its previous
// one: no collision code, so its ratio is what the memory alone makes of ten times the instances (2,000
// instances fit in a core's second-level cache, 20,000 do not). The tree's levels at both sizes are reported
// too.
struct PassFigures {
  double ms, walkMs, hitsPerInstance;
  int32_t treeLevels;  // the tree's node levels, leaves included, after the passes
};

PassFigures FastPassMedian(int32_t n) {
  Scene scene(n);
  for (auto& i : scene.items) Collision_AddInstance(i.get());
  std::vector<double> ms, walk;
  int64_t hits = 0;
  for (int pass = 0; pass < 26; pass++) {
    auto t0 = std::chrono::steady_clock::now();
    scene.MotionPhase();
    HandleCollision();
    auto t1 = std::chrono::steady_clock::now();
    for (auto& i : scene.items) {
      i->xprevious = i->x;
      i->yprevious = i->y;
    }
    auto t2 = std::chrono::steady_clock::now();
    if (pass < 5) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    walk.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    hits += Collision_HitCount();
  }
  int32_t levels = Collision_TreeHeight() + 1;
  Collision_DeleteTree();
  std::sort(ms.begin(), ms.end());
  std::sort(walk.begin(), walk.end());
  return {ms[ms.size() / 2], walk[walk.size() / 2], (double)hits / (double)ms.size() / n, levels};
}

void BM_FastPassScaling(benchmark::State& state) {
  LoadGame();
  ReportMoves(true);
  g_Options.flags |= OPTION_FAST_COLLISIONS;
  // Rounds of both sizes one after the other, the ratio taken within each round: the host's speed
  // drifts between rounds far more than within one.
  constexpr int kRounds = 7;
  std::vector<PassFigures> small, large;
  std::vector<double> ratios, walkRatios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; round++) {
      small.push_back(FastPassMedian(2000));
      large.push_back(FastPassMedian(20000));
      ratios.push_back(large.back().ms / small.back().ms);
      walkRatios.push_back(large.back().walkMs / small.back().walkMs);
    }
  }
  g_Options.flags &= ~OPTION_FAST_COLLISIONS;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto field = [&](const std::vector<PassFigures>& f, double PassFigures::*member) {
    std::vector<double> v;
    for (const PassFigures& p : f) v.push_back(p.*member);
    return median(v);
  };
  state.counters["ms_2000"] = field(small, &PassFigures::ms);
  state.counters["ms_20000"] = field(large, &PassFigures::ms);
  state.counters["ratio"] = median(ratios);
  state.counters["hits_2000"] = field(small, &PassFigures::hitsPerInstance);
  state.counters["hits_20000"] = field(large, &PassFigures::hitsPerInstance);
  state.counters["walk_ratio"] = median(walkRatios);
  // Every insertion runs the choice of branch on each level above the leaves, and a search descends
  // wherever boxes overlap, so the tree's depth is part of the growth.
  state.counters["levels_2000"] = small.back().treeLevels;
  state.counters["levels_20000"] = large.back().treeLevels;
}
BENCHMARK(BM_FastPassScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
