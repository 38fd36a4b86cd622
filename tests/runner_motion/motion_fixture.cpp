/*
 * Builds a six-object game in memory with the builder library, loads it as embedded data and puts
 * fixed answers behind the sprite, pixel-test and path lookups, so tests can work with known
 * numbers. The event handlers append to one shared trace, which shows what events ran, in what
 * order and at what positions. The object descriptions name their handlers as strings that must
 * match the entries of the script table and manifest. Trace, hook, answer and call counter are
 * process-wide and set back on each load; spawned instances stay until their own set is cleared.
 */
#include "tests/runner_motion/motion_fixture.h"

#include <gtest/gtest.h>

#include "core/code.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/path_motion.h"
#include "world/prepare_game.h"
#include "world/room_table.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// A function-local static, built on first use. Callers get the vector itself, so clearing or
// reading it through the reference acts on the one trace the handlers write to.
std::vector<CollisionTrace>& MotionTrace() {
  static std::vector<CollisionTrace> trace;
  return trace;
}
bool& PreciseAnswer() {
  static bool answer = true;
  return answer;
}
int32_t& PreciseCalls() {
  static int32_t calls;
  return calls;
}

// Returns a reference to the pointer, so a test installs its hook by assigning to the call. The
// plain pointer type admits free functions and lambdas without captures.
void (*&PlayerWallCall())(CInstance*, CInstance*) {
  static void (*call)(CInstance*, CInstance*) = nullptr;
  return call;
}

InstanceSet& Spawned() {
  static InstanceSet set;
  return set;
}

// The set owns the instance and the global table is told of it as well. The returned pointer stays
// good while the vector grows, because growing moves the unique_ptrs and not the instances. Ids
// are not handed out again after Clear, which leaves nextId alone.
CInstance* InstanceSet::Make(int32_t object, float x, float y) {
  items.emplace_back(new CInstance(x, y, nextId++, object, true));
  Instance_TableAdd(items.back().get());
  return items.back().get();
}

// Instances leave the table before they are deleted, otherwise the table would hold dangling
// pointers. A second call finds an empty list and does nothing, so the destructor may follow an
// explicit Clear.
void InstanceSet::Clear() {
  for (auto& i : items) Instance_TableRemoveInstance(i.get());
  items.clear();
}

// Copies the positions at the moment of the event, so later moves do not change the entry. A null
// other is recorded as id -1 at (0, 0).
static void Trace(const char* name, CInstance* self, CInstance* other) {
  MotionTrace().push_back(
      {name, self->id, other ? other->id : -1, self->x, self->y, other ? other->x : 0, other ? other->y : 0});
}

// The entry is written before the hook runs, so it keeps the positions at contact even when the
// hook moves either instance.
static void kql_Object_oPlayer_Collision_oWall(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("player-wall", self, other);
  if (PlayerWallCall()) PlayerWallCall()(self, other);
}
// The game's push in miniature: the heap takes the player's horizontal step.
static void kql_Object_oPlayer_Collision_oHeap(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  // Traced before the push: with hspeed 4 and a heap at x 40, the entry says 40 and the heap is
  // then sent to 44.
  Trace("player-heap", self, other);
  other->SetPosition(other->x + self->hspeed, other->y);
}
static void kql_Object_oSame_Collision_oSame(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("same-same", self, other);
}
static void kql_Object_oSpawner_Collision_oWall(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("spawner-wall", self, other);
  // The new instance joins the table while the collision event is still running, and it stands
  // where its maker stands, so it meets the same wall.
  Spawned().Make(M_SPAWNER, self->x, self->y);
}

static void kql_Object_oPlain_Create_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("create", self, other);
}
static void kql_Object_oPlain_Destroy_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("destroy", self, other);
}
static void kql_Object_oPlain_CleanUp_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("clean-up", self, other);
}
static void kql_Object_oPlain_PreCreate_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Trace("pre-create", self, other);
}

// clang-format off
#define MOTION_FUNCTIONS(X)         \
  X(kql_Object_oPlain_Create_0)     \
  X(kql_Object_oPlain_Destroy_0)    \
  X(kql_Object_oPlain_CleanUp_0)    \
  X(kql_Object_oPlain_PreCreate_0)  \
  X(kql_Object_oPlayer_Collision_oWall)    \
  X(kql_Object_oPlayer_Collision_oHeap)    \
  X(kql_Object_oSame_Collision_oSame)      \
  X(kql_Object_oSpawner_Collision_oWall)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
// One list feeds both the table and the manifest, so a handler added to it reaches both under the
// same spelling and in the same order.
static const CompiledScriptEntry kTable[] = {MOTION_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
static const std::vector<std::string> kManifest = {MOTION_FUNCTIONS(AS_NAME)};

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "motion";
  auto object = [](const char* name, int32_t sprite, bool solid) {
    ObjectDescription o;
    o.name = name;
    o.sprite = sprite;
    o.solid = solid;
    return o;
  };
  auto collision = [](const char* other, const char* code) {
    EventDescription e;
    // A collision event is keyed by the other object's name, not by its index.
    e.kind = 4;
    e.subObject = other;
    e.code = code;
    return e;
  };
  auto event = [](uint32_t kind, const char* code) {
    EventDescription e;
    e.kind = kind;
    e.code = code;
    return e;
  };
  ObjectDescription wall = object("oWall", 0, true);
  ObjectDescription player = object("oPlayer", 0, false);
  player.events = {collision("oWall", "kql_Object_oPlayer_Collision_oWall"),
                   collision("oHeap", "kql_Object_oPlayer_Collision_oHeap")};
  ObjectDescription heap = object("oHeap", 0, false);
  ObjectDescription same = object("oSame", 1, false);
  same.events = {collision("oSame", "kql_Object_oSame_Collision_oSame")};
  ObjectDescription spawner = object("oSpawner", 0, false);
  spawner.events = {collision("oWall", "kql_Object_oSpawner_Collision_oWall")};
  ObjectDescription plain = object("oPlain", -1, false);
  plain.eventKinds = 15;
  plain.events = {event(0, "kql_Object_oPlain_Create_0"), event(1, "kql_Object_oPlain_Destroy_0"),
                  event(12, "kql_Object_oPlain_CleanUp_0"), event(14, "kql_Object_oPlain_PreCreate_0")};
  // The order here sets the object indices and must match MotionObject: oWall first as M_WALL = 0,
  // oPlain last as M_PLAIN = 5.
  g.objects = {wall, player, heap, same, spawner, plain};
  return g;
}

// Describe receives only the descriptor, so the built game reaches it through this variable. It
// has to be filled before the load calls Describe.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

// Box edges are inclusive, so a 32 pixel sprite runs from 0 to 31. With its origin at (8, 8),
// sprite 1 placed at x 100 covers 92 to 107. An unknown index, such as the -1 of oPlain, returns
// false.
static bool SpriteInfo(int32_t sprite, CollisionSpriteInfo* info) {
  switch (sprite) {
    case 0: *info = {1, 0, 0, 31, 31, 0, 0, 32, 32, false}; return true;
    case 1: *info = {1, 0, 0, 15, 15, 8, 8, 16, 16, false}; return true;
    case 2: *info = {1, 0, 0, 15, 15, 0, 0, 16, 16, true}; return true;
    case 3: *info = {0, 0, 0, 15, 15, 0, 0, 16, 16, true}; return true;
    default: return false;
  }
}

// The pixel tests ignore their arguments: each counts the call and gives the preset answer, so a
// test can tell whether a pixel test was reached at all.
static bool PrecisePoint(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t,
                         int32_t) {
  PreciseCalls()++;
  return PreciseAnswer();
}
static bool PreciseRect(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float,
                        const int32_t*) {
  PreciseCalls()++;
  return PreciseAnswer();
}
static bool PreciseLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t,
                        int32_t, int32_t, int32_t) {
  PreciseCalls()++;
  return PreciseAnswer();
}
static bool PreciseInstances(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t,
                             int32_t, const int32_t*, int32_t, int32_t, float, float, float) {
  PreciseCalls()++;
  return PreciseAnswer();
}

// Straight paths: 0 and 1 from (0, 0) to (100, 0) (1 at speed factor 50), 2 from (10, 20) to (10, 120).
static bool PathExists(int32_t path) { return path >= 0 && path <= 2; }
// One length serves all three paths, since each spans 100 units.
static double PathLength(int32_t) { return 100.0; }
static void PathPosition(int32_t path, float t, float* x, float* y, float* speed) {
  // Positions outside 0 to 1 give the nearest end point. On path 2, t = 0.25 gives (10, 45) and t
  // = 1.2 gives (10, 120).
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  *speed = path == 1 ? 50.0f : 100.0f;
  if (path == 2) {
    *x = 10;
    *y = 20 + 100 * t;
  } else {
    *x = 100 * t;
    *y = 0;
  }
}

// Builds and loads the game anew on each call, then installs the services. A failed ASSERT leaves
// only this function; the calling SetUp carries on.
void LoadMotionGame() {
  PlayerWallCall() = nullptr;
  std::string error;
  g_Bytes.clear();
  ASSERT_TRUE(GameDataBuilder_Build(Description(), kManifest, &g_Bytes, &error)) << error;
  GameData_ResetRegistrations();
  ASSERT_TRUE(RunnerObjects_RegisterLoaders());
  RunnerRooms_Install();
  ASSERT_TRUE(EmbeddedGame_Load(Describe, &error)) << error;
  ObjectLists_Build();

  // Static, so the pointer handed over stays valid after this function returns. The rectangle test
  // fills two slots of the table.
  static const GeometryServices geo = {SpriteInfo,  PrecisePoint, PreciseRect,
                                       PreciseRect, PreciseLine,  PreciseInstances};
  Geometry_SetServices(&geo);
  // Starts from the services already installed and replaces two, so the others keep their values.
  InstanceServices inst = Instance_GetServices();
  inst.spriteFrameCount = [](int32_t s) -> int32_t { return s >= 0 && s <= 2 ? 1 : s == 3 ? 0 : -1; };
  inst.computeBoundingBox = Geometry_RefreshBox;
  Instance_SetServices(&inst);
  static const PathSource paths = {PathExists, PathLength, PathPosition};
  Path_SetSource(&paths);
  // Cleared after loading, so a test starts with an empty trace whatever ran before.
  MotionTrace().clear();
  PreciseAnswer() = true;
  PreciseCalls() = 0;
}
