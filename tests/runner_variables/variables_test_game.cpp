/*
 * Builds a small game description into a byte buffer, loads that buffer in process, and gives
 * tests a current room, instances and a capture of reported errors. VarsTestGame_NewRoom runs the
 * one-time load itself, so a test can start there; instances are then added to the room it
 * returns. The event functions only raise counters, and the dispatch hooks read the room globals
 * at the moment they are called. A CapturedReports object swaps process-wide handlers through one
 * shared pointer, so only one should be alive at a time.
 */
#include "tests/runner_variables/variables_test_game.h"

#include <cstdarg>
#include <cstdio>

#include <gtest/gtest.h>

#include "core/code.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "app/builtin_globals.h"
#include "app/startup.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// Returns a reference so a test can set the count back to 0 as well as read it; the static starts
// at 0.
int32_t& NoMoreLivesRuns() {
  static int32_t n;
  return n;
}
int32_t& NoMoreHealthRuns() {
  static int32_t n;
  return n;
}

static void kql_Object_oPlayer_Other_6(CInstance*, CInstance*, RValue*, int, RValue**) {
  NoMoreLivesRuns()++;
}
static void kql_Object_oPlayer_Other_9(CInstance*, CInstance*, RValue*, int, RValue**) {
  NoMoreHealthRuns()++;
}

// The same two names stand in kManifest and in the events' code fields in Description(), so a
// rename has to reach all three places.
static const CompiledScriptEntry kTable[] = {
    {"kql_Object_oPlayer_Other_6", kql_Object_oPlayer_Other_6},
    {"kql_Object_oPlayer_Other_9", kql_Object_oPlayer_Other_9},
};
static const std::vector<std::string> kManifest = {"kql_Object_oPlayer_Other_6",
                                                   "kql_Object_oPlayer_Other_9"};

// Filled by the build and then handed over by Describe, so the build has to run before the load;
// being static, it outlives both.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "variables";
  g.header.displayName = "Variables Test";
  g.header.gameId = kTestGameId;
  ObjectDescription player;
  player.name = "oPlayer";
  EventDescription lives, health;
  lives.kind = 7;
  lives.sub = 6;
  lives.code = "kql_Object_oPlayer_Other_6";
  health.kind = 7;
  health.sub = 9;
  health.code = "kql_Object_oPlayer_Other_9";
  player.events = {lives, health};
  ObjectDescription wall;
  wall.name = "oWall";
  wall.solid = true;
  // The order gives the object indices: player first is O_PLAYER (0), wall second is O_WALL (1).
  g.objects = {player, wall};
  return g;
}

static CInstance* ActiveHead() { return CurrentRoom ? CurrentRoom->active.head : nullptr; }
// -1 is the value for "no change asked for"; VarsTestGame_NewRoom puts it back for each test.
static bool ChangePending() { return NewRoom != -1; }

void VarsTestGame_Load() {
  static bool loaded;
  if (loaded) return;
  loaded = true;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(Description(), kManifest, &g_Bytes, &error)) << error;
  GameData_ResetRegistrations();
  ASSERT_TRUE(RunnerObjects_RegisterLoaders());
  ASSERT_TRUE(EmbeddedGame_Load(Describe, &error)) << error;
  ObjectLists_Build();

  VariableTablesInit(8, 8);
  GlobalVariableAdd("gScore");
  GlobalVariableAdd("gName");
  GlobalVariableAdd("gList");
  GlobalObject_Create(3);
  GlobalSlotFlagsInit();
  Instance_SetVariableCount(2);
  Instance_TableInit();
  BuiltinVariables_Init();
  RunnerGlobals_Init();
  BuiltinSeam_Reset();

  // Static because its address is handed over, so it stays valid after this function returns.
  static EventDispatchHooks hooks = {};
  hooks.roomChangePending = ChangePending;
  hooks.activeHead = ActiveHead;
  Event_SetDispatchHooks(&hooks);
}

CRoom* VarsTestGame_NewRoom(int32_t rooms) {
  VarsTestGame_Load();
  // The previous room is emptied while CurrentRoom still points at it, before the array shrinks to
  // 0.
  if (CurrentRoom) {
    CurrentRoom->DeleteActiveInstances();
    CurrentRoom->DeleteInactiveInstances();
  }
  RunRooms_SetLength(0);
  DestroyAllInstances();
  Room_SetLastInstanceId(100000);
  Room_SetLastTileId(10000000);
  RunRooms_SetLength(rooms);
  CRoom* room = new CRoom();
  // Slot 0 is written here, so `rooms` must be at least 1.
  RunRooms_Set(0, room);
  CurrentRoom = room;
  CurrentRoomIndex = 0;
  NewRoom = -1;
  return room;
}

CInstance* VarsTestGame_AddInstance(CRoom* room, float x, float y, int32_t object) {
  CInstance* inst = new CInstance(x, y, Room_NextInstanceId(), object, room == CurrentRoom);
  CInstanceList::InsertByDepth(&room->active, inst);
  // An instance for a room that is not current joins only that room's list, not the id table.
  if (room == CurrentRoom) Instance_TableAdd(inst);
  return inst;
}

// ---------------------------------------------------------------------------------------------

static CapturedReports* g_Reports;

// Both vectors grow together, so fatal[i] belongs to errors[i].
static void CaptureError(const char* text, bool fatal) {
  if (!g_Reports) return;
  g_Reports->errors.push_back(text);
  g_Reports->fatal.push_back(fatal);
}
static void NoEnd() {}

namespace {
class CaptureConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    // Longer lines are cut to 2047 characters and a terminator.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_Reports) g_Reports->release.push_back(text);
  }
};
CaptureConsole s_console;
tagIConsole* s_savedRelease;
ErrorReportFn s_savedReport;
ErrorEndFn s_savedEnd;
}  // namespace

CapturedReports::CapturedReports() {
  // Set before the handlers go in, so the first report already has a place to go.
  g_Reports = this;
  Event_SetErrorReporter(CaptureError);
  s_savedReport = RuntimeError_SetReportHandler(CaptureError);
  s_savedEnd = RuntimeError_SetEndHandler(NoEnd);
  s_savedRelease = ReleaseConsole;
  ReleaseConsole = &s_console;
}

CapturedReports::~CapturedReports() {
  g_Reports = nullptr;
  Event_SetErrorReporter(nullptr);
  RuntimeError_SetReportHandler(s_savedReport);
  RuntimeError_SetEndHandler(s_savedEnd);
  ReleaseConsole = s_savedRelease;
}

// Looks for a substring, so an empty `part` matches as soon as one text was captured.
bool CapturedReports::Has(const std::string& part) const {
  for (const std::string& s : errors)
    if (s.find(part) != std::string::npos) return true;
  for (const std::string& s : release)
    if (s.find(part) != std::string::npos) return true;
  return false;
}
