/*
 * Builds a three-object game in memory, loads it as an embedded game and makes by hand the room
 * its events run in. Each event in the description names a function in kTable, and that function
 * appends a tag to one shared log that tests read back. The process-wide setup runs once; each
 * request for a room then deletes the old instances, empties the log and installs an empty room.
 * Instances therefore have to be added after the room is made.
 */
#include "tests/lib/lib_test_game.h"

#include <gtest/gtest.h>

#include "core/code.h"
#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "lib/builtins.h"
#include "app/builtin_globals.h"
#include "app/startup.h"
#include "tests/lib/lib_call.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// Returns a reference so that a test can assign the pointer. Making a new room does not reset it,
// so a test that sets a hook has to put back null.
void (*&LibTestGame_AsyncHook())() {
  static void (*hook)() = nullptr;
  return hook;
}

std::vector<std::string>& EventLog() {
  static std::vector<std::string> log;
  return log;
}

static void kql_Object_oBase_Step_0(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("base:step");
}
static void kql_Object_oBase_Other_10(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("base:user0");
}
// Logs before it inherits, so "child:step" stands ahead of anything the parent's step logs.
static void kql_Object_oChild_Step_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  EventLog().push_back("child:step");
  Call("event_inherited", {}, self, other);
}
// User events start at sub-event 10, so sub-event 25 is logged as user event 15.
static void kql_Object_oChild_Other_25(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("child:user15");
}
static void kql_Object_oLone_Step_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  EventLog().push_back("lone:step");
  Call("event_inherited", {}, self, other);
}

static void kql_Object_oLone_Other_72(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("lone:save_load");
  if (LibTestGame_AsyncHook()) LibTestGame_AsyncHook()();
}

static void kql_Object_oLone_Other_62(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("lone:http");
  if (LibTestGame_AsyncHook()) LibTestGame_AsyncHook()();
}

static void kql_Object_oLone_Other_63(CInstance*, CInstance*, RValue*, int, RValue**) {
  EventLog().push_back("lone:dialog");
  if (LibTestGame_AsyncHook()) LibTestGame_AsyncHook()();
}

// The names here, in kManifest and in Description() have to agree; a new event needs an entry in
// all three.
static const CompiledScriptEntry kTable[] = {
    {"kql_Object_oBase_Step_0", kql_Object_oBase_Step_0},
    {"kql_Object_oBase_Other_10", kql_Object_oBase_Other_10},
    {"kql_Object_oChild_Step_0", kql_Object_oChild_Step_0},
    {"kql_Object_oChild_Other_25", kql_Object_oChild_Other_25},
    {"kql_Object_oLone_Step_0", kql_Object_oLone_Step_0},
    {"kql_Object_oLone_Other_72", kql_Object_oLone_Other_72},
    {"kql_Object_oLone_Other_62", kql_Object_oLone_Other_62},
    {"kql_Object_oLone_Other_63", kql_Object_oLone_Other_63},
};
static const std::vector<std::string> kManifest = {"kql_Object_oBase_Step_0",   "kql_Object_oBase_Other_10",
                                                   "kql_Object_oChild_Step_0",  "kql_Object_oChild_Other_25",
                                                   "kql_Object_oLone_Step_0",   "kql_Object_oLone_Other_72",
                                                   "kql_Object_oLone_Other_62", "kql_Object_oLone_Other_63"};
// Filled by the builder and then handed out by Describe, so the build has to come before the load.
// File scope keeps the bytes alive after loading.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

static EventDescription Event(int32_t kind, int32_t sub, const char* code) {
  EventDescription e;
  e.kind = kind;
  e.sub = sub;
  e.code = code;
  return e;
}

// The order in g.objects fixes the object indices: base, child, lone give 0, 1, 2, matching
// O_BASE, O_CHILD and O_LONE.
static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "library";
  g.header.displayName = "Library Test";
  ObjectDescription base, child, lone;
  base.name = "oBase";
  base.events = {Event(3, 0, "kql_Object_oBase_Step_0"), Event(7, 10, "kql_Object_oBase_Other_10")};
  child.name = "oChild";
  child.parent = "oBase";
  child.events = {Event(3, 0, "kql_Object_oChild_Step_0"), Event(7, 25, "kql_Object_oChild_Other_25")};
  lone.name = "oLone";
  lone.events = {Event(3, 0, "kql_Object_oLone_Step_0"), Event(7, 72, "kql_Object_oLone_Other_72"),
                 Event(7, 62, "kql_Object_oLone_Other_62"), Event(7, 63, "kql_Object_oLone_Other_63")};
  g.objects = {base, child, lone};
  return g;
}

static CInstance* ActiveHead() { return CurrentRoom ? CurrentRoom->active.head : nullptr; }
static bool ChangePending() { return NewRoom != -1; }

void LibTestGame_Load() {
  static bool loaded;
  if (loaded) return;
  // Set before the work starts, so a failed ASSERT below is not retried: later calls return at
  // once with the setup cut short.
  loaded = true;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(Description(), kManifest, &g_Bytes, &error)) << error;
  GameData_ResetRegistrations();
  ASSERT_TRUE(RunnerObjects_RegisterLoaders());
  ASSERT_TRUE(EmbeddedGame_Load(Describe, &error)) << error;
  ObjectLists_Build();
  VariableTablesInit(8, 8);
  GlobalVariableAdd("gScore");
  GlobalObject_Create(1);
  GlobalSlotFlagsInit();
  Instance_SetVariableCount(2);
  Instance_TableInit();
  BuiltinVariables_Init();
  RunnerGlobals_Init();
  LibRegisterOnce();
  // Static because the dispatcher is given its address, which has to stay valid after this
  // function returns.
  static EventDispatchHooks hooks = {};
  hooks.roomChangePending = ChangePending;
  hooks.activeHead = ActiveHead;
  Event_SetDispatchHooks(&hooks);
}

CRoom* LibTestGame_NewRoom() {
  LibTestGame_Load();
  if (CurrentRoom) {
    CurrentRoom->DeleteActiveInstances();
    CurrentRoom->DeleteInactiveInstances();
  }
  RunRooms_SetLength(0);
  DestroyAllInstances();
  // Restarts instance ids from the same point, so the ids a test sees do not depend on the tests
  // before it.
  Room_SetLastInstanceId(100000);
  RunRooms_SetLength(1);
  CRoom* room = new CRoom();
  RunRooms_Set(0, room);
  CurrentRoom = room;
  CurrentRoomIndex = 0;
  // -1 is the value ChangePending reads as no room change waiting.
  NewRoom = -1;
  EventLog().clear();
  return room;
}

CInstance* LibTestGame_AddInstance(CRoom* room, int32_t object) {
  CInstance* inst = new CInstance(0, 0, Room_NextInstanceId(), object, room == CurrentRoom);
  CInstanceList::InsertByDepth(&room->active, inst);
  // Only instances of the running room enter the instance table; for another room they are just in
  // its active list.
  if (room == CurrentRoom) Instance_TableAdd(inst);
  return inst;
}
