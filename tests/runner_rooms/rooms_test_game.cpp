/*
 * Builds a small game in memory, loads it in process and lets tests alter its bytes before the
 * load. Description is turned into bytes by Build and kept in g_Bytes, which Describe hands to the
 * embedded loader. Load first clears what an earlier test left behind, then registers the loaders
 * again, since both are process-wide. The game's compiled functions are stubs that write to a
 * shared trace, and the trace is emptied after loading so that a test sees only what it causes
 * itself.
 */
#include "tests/runner_rooms/rooms_test_game.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/code.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// Made on first use and kept for the process; the reference lets callers clear it.
std::vector<std::string>& RoomsTrace() {
  static std::vector<std::string> trace;
  return trace;
}

// Each stub logs its own name and self's id, for example "kql_RoomCC_rStart:-1" when there is no
// self.
#define TRACED(fn)                                                                       \
  static void fn(CInstance* self, CInstance*, RValue*, int, RValue**) {                  \
    RoomsTrace().push_back(std::string(#fn ":") + std::to_string(self ? self->id : -1)); \
  }

TRACED(kql_Object_oBase_Create_0)
TRACED(kql_Object_oBase_CleanUp_0)
TRACED(kql_RoomCC_rStart)
TRACED(kql_Inst_100001_Create)

// clang-format off
#define KQ_ROOMS_FUNCTIONS(X)  \
  X(kql_Object_oBase_Create_0) \
  X(kql_Object_oBase_CleanUp_0) \
  X(kql_RoomCC_rStart)         \
  X(kql_Inst_100001_Create)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
static const CompiledScriptEntry kTable[] = {KQ_ROOMS_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
// The manifest and kTable come from the same list, so their names cannot drift apart. A new
// function needs a TRACED line, an entry in that list and a use in Description.
static const std::vector<std::string> kManifest = {KQ_ROOMS_FUNCTIONS(AS_NAME)};

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "rooms";
  auto object = [](const char* name, const char* parent) {
    ObjectDescription o;
    o.name = name;
    o.parent = parent;
    return o;
  };
  ObjectDescription base = object("oBase", "");
  EventDescription create;
  create.kind = 0;
  create.code = "kql_Object_oBase_Create_0";
  EventDescription cleanUp;
  cleanUp.kind = 12;
  cleanUp.code = "kql_Object_oBase_CleanUp_0";
  base.events = {create, cleanUp};
  ObjectDescription keeper = object("oKeeper", "");
  keeper.persistent = true;
  ObjectDescription deep = object("oDeep", "");
  deep.depth = 50;
  // The position in this list is the object index that tests and the view's follow value rely on:
  // oBase is 0 and oDeep is 4.
  g.objects = {base, object("oKid", "oBase"), keeper, object("oOther", ""), deep};

  auto placed = [](const char* obj, int32_t id, int32_t x, int32_t y) {
    InstanceDescription i;
    i.object = obj;
    i.id = id;
    i.x = x;
    i.y = y;
    return i;
  };
  RoomDescription start;
  start.name = "rStart";
  start.caption = "Start";
  start.creationCode = "kql_RoomCC_rStart";
  start.backgrounds[0].visible = 1;
  start.backgrounds[0].speedX = 2;
  start.backgrounds[0].speedY = 3;
  start.views[0].visible = 1;
  start.views[0].follow = 0;
  InstanceDescription first = placed("oBase", 100001, 10, 20);
  first.creationCode = "kql_Inst_100001_Create";
  first.scaleX = 2;
  first.colour = 0x80FF0000u;
  InstanceDescription nothing;
  // This placement names no object but still has an id, to show that the loader keeps such an
  // entry.
  nothing.objectIndex = -1;
  nothing.id = 100004;
  start.instances = {first, placed("oKid", 100002, 30, 40), placed("oKeeper", 100003, 50, 60), nothing,
                     placed("oOther", 100005, 70, 80)};
  TileDescription t1;
  t1.id = 20000001;
  t1.depth = 10;
  t1.width = t1.height = 16;
  t1.colour = 0xFF00FF00u;
  TileDescription t2 = t1;
  t2.id = 20000002;
  t2.depth = 1000000;
  start.tiles = {t1, t2};

  RoomDescription next;
  next.name = "rNext";
  next.persistent = 1;
  next.instances = {placed("oBase", 100010, 5, 5)};
  RoomDescription gap;
  // An absent room still takes up slot 2, so rLast gets index 3.
  gap.present = false;
  RoomDescription last;
  last.name = "rLast";
  g.rooms = {start, next, gap, last};
  return g;
}

// Kept at file level because Describe is passed as a plain function and cannot carry state of its
// own.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

static bool Load(std::string* error) {
  // Running rooms and instances of an earlier test go first: they point into the old tables.
  CurrentRoom = nullptr;
  RunRooms_SetLength(0);
  FreeCarriedInstances();
  DestroyAllInstances();
  Instance_ActivationChangesClear();
  Instance_DepthChangesClear();
  Instance_ApplyObjectChanges();
  NewRoom = -1;
  // Without this reset a second load in the same process would fail in the registration check that
  // follows.
  GameData_ResetRegistrations();
  if (!RunnerObjects_RegisterLoaders()) {
    *error = "loaders already registered";
    return false;
  }
  RunnerRooms_Install();
  Instance_SetVariableCount(16);  // instances of a game with instance variables
  if (!EmbeddedGame_Load(Describe, error)) return false;
  // Reached only after a successful load; a refused game returns before its rooms are prepared.
  Room_Prepare();
  return true;
}

static std::vector<uint8_t> Build() {
  std::vector<uint8_t> bytes;
  std::string error;
  // EXPECT is used because ASSERT needs a function that returns void. After a failed build the
  // bytes are returned as they stand.
  EXPECT_TRUE(GameDataBuilder_Build(Description(), kManifest, &bytes, &error)) << error;
  return bytes;
}

void LoadRoomsGame() {
  g_Bytes = Build();
  std::string error;
  // ASSERT leaves only this function, so the calling test goes on after a failed load.
  ASSERT_TRUE(Load(&error)) << error;
  RoomsTrace().clear();
}

bool LoadPatchedRoomsGame(void (*patch)(std::vector<uint8_t>* bytes), std::string* error) {
  // The bytes are built anew on each call, so one patch does not carry over into the next.
  g_Bytes = Build();
  patch(&g_Bytes);
  bool ok = Load(error);
  RoomsTrace().clear();
  return ok;
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint32_t at) {
  uint32_t v;
  // Copying avoids an unaligned read, as an offset need not be a multiple of 4. Neither this nor
  // WriteU32 checks the range; the caller keeps at + 4 within the data.
  memcpy(&v, bytes.data() + at, 4);
  return v;
}

void WriteU32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value) {
  memcpy(bytes->data() + at, &value, 4);
}

uint32_t RoomRecordOffset(const std::vector<uint8_t>& bytes, int32_t room) {
  // FORM, length, then chunks {code, length, body}.
  for (uint32_t at = 8; at + 8 <= bytes.size();) {
    uint32_t length = ReadU32(bytes, at + 4);
    // The body holds a count and then one offset per slot, so room 3 is read at at + 8 + 4 + 12 =
    // at + 24. The room index is not checked against the count.
    if (memcmp(bytes.data() + at, "ROOM", 4) == 0) return ReadU32(bytes, at + 8 + 4 + 4 * uint32_t(room));
    at += 8 + length;
  }
  // Zero means that no ROOM chunk was found.
  return 0;
}
