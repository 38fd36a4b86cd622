// Game save and load: the byte format, a save then load of a small game restoring run state,
// globals, instances, ids and rooms, the load queue, and a table of damaged saves each refused with
// the running game unchanged.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/function_table.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "core/value_serialise.h"
#include "core/variable_names.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/builtins_instance.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "draw/layers/layer_model.h"
#include "app/frame_step.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "app/startup.h"
#include "tests/runner_variables/variables_test_game.h"

namespace {

std::vector<uint8_t> Bytes(const CSaveBuffer& b) {
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

// Everything a save holds, as bytes: two equal fingerprints mean an equal running game.
std::vector<uint8_t> Fingerprint() {
  CSaveBuffer b;
  EXPECT_TRUE(GameSaveBuffer(&b));
  return Bytes(b);
}

void SetGlobal(int32_t slot, double d) {
  RValue* v = SlotRef(GlobalObject_Get(), slot);
  ValueRelease(v);
  ValueMakeReal(v, d);
}
void SetGlobalText(int32_t slot, const char* text) {
  RValue* v = SlotRef(GlobalObject_Get(), slot);
  ValueRelease(v);
  ValueMakeString(v, text);
}
RValue* Global(int32_t slot) { return SlotRef(GlobalObject_Get(), slot); }
void SetCaption(RValue* caption, const char* text) {
  ValueRelease(caption);
  ValueMakeString(caption, text);
}

int32_t ObjectInstanceCount(int32_t object) {
  CObject* o = ObjectByIndex(object);
  return o ? o->instances.count : -1;
}

class GameSaveLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    VarsTestGame_Load();
    // Rooms read from a save free their layers through the hooks the runner installs at start.
    Layers_Install();
    GameLoad_Cancel();
    RunnerGlobals_Init();
    // Room 0 (current) with three instances, one of them deactivated; room 1 empty slot; room 2
    // a persistent room kept from an earlier visit with one instance.
    room = VarsTestGame_NewRoom(3);
    a = VarsTestGame_AddInstance(room, 16, 32, O_PLAYER);
    b = VarsTestGame_AddInstance(room, 48, 32, O_WALL);
    CInstance* c = VarsTestGame_AddInstance(room, 80, 32, O_WALL);
    CInstanceList::Remove(&room->active, c);
    c->SetDeactivated(true);
    c->object->RemoveInstance(c);
    CInstanceList::InsertByDepth(&room->inactive, c);
    deactivatedId = c->id;
    a->depth = -10;
    a->alarm[2] = 7;
    ValueMakeReal(SlotRef(a, 0), 99);
    ValueMakeString(SlotRef(a, 1), "player");
    room->caption = TrackedStrDup("Level 3");
    room->views[2]->xview = 64;
    room->backgrounds[1]->index = 4;
    RoomTile tile = {};
    tile.x = 8;
    tile.id = 0;
    tile.index = 2;
    tile.alpha = 1;
    tile.visible = true;
    room->AddRunningTile(&tile);
    CRoom* kept = new CRoom();
    kept->persistent = true;
    RunRooms_Set(2, kept);
    VarsTestGame_AddInstance(kept, 1, 2, O_PLAYER);

    g_RunnerGlobals.score = 1200;
    g_RunnerGlobals.lives = 3;
    g_RunnerGlobals.health = 75.5;
    SetCaption(&g_RunnerGlobals.captionScore, "Score: ");
    SetGlobal(0, 42);
    SetGlobalText(1, "box");
    ValueRelease(Global(2));
  }
  void TearDown() override { GameLoad_Cancel(); }

  CRoom* room = nullptr;
  CInstance* a = nullptr;
  CInstance* b = nullptr;
  int32_t deactivatedId = 0;
};

TEST_F(GameSaveLoad, SaveStartsWithTheVersionAndTheGameId) {
  CSaveBuffer buffer;
  ASSERT_TRUE(GameSaveBuffer(&buffer));
  std::vector<uint8_t> bytes = Bytes(buffer);
  ASSERT_GE(bytes.size(), 12u);
  const uint8_t head[] = {0x53, 0x03, 0x00, 0x00, kTestGameId & 0xFF, (kTestGameId >> 8) & 0xFF, 0, 0,
                          0,    0,    0,    0};
  EXPECT_EQ(0, memcmp(bytes.data(), head, 8));
  int32_t roomIndex, newRoom;
  memcpy(&roomIndex, &bytes[8], 4);
  memcpy(&newRoom, &bytes[12], 4);
  EXPECT_EQ(roomIndex, 0);
  EXPECT_EQ(newRoom, -1);
}

TEST_F(GameSaveLoad, AnInstanceRecordIsAtLeastItsFixedItems) {
  // The load refuses instance counts the bytes left could not hold at this size each.
  CSaveBuffer buffer;
  CInstance blank(0, 0, 1, -1, false);
  ASSERT_TRUE(blank.Serialise(&buffer));
  EXPECT_GE(buffer.Position(), 256u);
}

TEST_F(GameSaveLoad, LoadRestoresRunStateGlobalsInstancesIdsAndRooms) {
  ValueMakePtr(Global(2), (void*)0x1234);  // a pointer never comes back from a file
  CSaveBuffer saved;
  ASSERT_TRUE(GameSaveBuffer(&saved));
  // What the game must be after the load: the same, but for the pointer, which reads back undefined.
  ValueSetUndefined(Global(2));
  std::vector<uint8_t> before = Fingerprint();
  int32_t aId = a->id, bId = b->id;

  // Play on: everything changes.
  g_RunnerGlobals.score = 5;
  g_RunnerGlobals.lives = 0;
  SetCaption(&g_RunnerGlobals.captionScore, "changed");
  SetGlobal(0, -1);
  SetGlobalText(1, "other");
  a->SetPosition(500, 500);
  room->RemoveInstance(b);
  VarsTestGame_AddInstance(room, 0, 0, O_PLAYER);
  Room_SetLastInstanceId(200000);
  RunRooms_SetLength(1);
  NewRoom = 5;

  saved.Seek(0);
  ASSERT_TRUE(GameLoadBuffer(&saved));
  EXPECT_TRUE(GameLoad_Pending());
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_FALSE(GameLoad_Pending());

  // The game is the saved one again, but for the pointer global.
  EXPECT_EQ(g_RunnerGlobals.score, 1200);
  EXPECT_EQ(g_RunnerGlobals.lives, 3);
  EXPECT_EQ(g_RunnerGlobals.health, 75.5);
  EXPECT_STREQ(ValueGetString(&g_RunnerGlobals.captionScore), "Score: ");
  EXPECT_EQ(ValueToReal(Global(0)), 42);
  EXPECT_STREQ(ValueGetString(Global(1)), "box");
  EXPECT_EQ(ValueKind(Global(2)), VALUE_UNDEFINED);
  EXPECT_EQ(NewRoom, -1);
  EXPECT_EQ(CurrentRoomIndex, 0);
  ASSERT_EQ(RunRooms_Count(), 3);
  ASSERT_NE(CurrentRoom, nullptr);
  EXPECT_EQ(CurrentRoom, RunRooms_Get(0));
  EXPECT_EQ(RunRooms_Get(1), nullptr);
  ASSERT_NE(RunRooms_Get(2), nullptr);
  EXPECT_TRUE(RunRooms_Get(2)->persistent);
  EXPECT_EQ(RunRooms_Get(2)->active.count, 1);
  EXPECT_STREQ(CurrentRoom->caption, "Level 3");
  EXPECT_EQ(CurrentRoom->views[2]->xview, 64);
  EXPECT_EQ(CurrentRoom->backgrounds[1]->index, 4);
  ASSERT_EQ(CurrentRoom->tileCount, 1);
  EXPECT_EQ(CurrentRoom->tiles[0].id, 10000001);
  EXPECT_EQ(Room_LastTileId(), 10000001);

  EXPECT_EQ(CurrentRoom->active.count, 2);
  EXPECT_EQ(CurrentRoom->inactive.count, 1);
  CInstance* la = InstanceById(aId);
  CInstance* lb = InstanceById(bId);
  ASSERT_NE(la, nullptr);
  ASSERT_NE(lb, nullptr);
  EXPECT_EQ(la->x, 16);
  EXPECT_EQ(la->depth, -10);
  EXPECT_EQ(la->alarm[2], 7);
  EXPECT_EQ(ValueToReal(SlotRef(la, 0)), 99);
  EXPECT_STREQ(ValueGetString(SlotRef(la, 1)), "player");
  EXPECT_EQ(CurrentRoom->active.head, la);  // depth order
  ASSERT_NE(InstanceById(deactivatedId), nullptr);
  EXPECT_TRUE(InstanceById(deactivatedId)->deactivated);
  EXPECT_EQ(Instance_TableCount(), 3);
  // Object lists hold the live instances of the current room only.
  EXPECT_EQ(ObjectInstanceCount(O_PLAYER), 1);
  EXPECT_EQ(ObjectInstanceCount(O_WALL), 1);

  // The next instance gets the id it would have had in the saved game.
  EXPECT_EQ(Room_NextInstanceId(), 100005);
  Room_SetLastInstanceId(100004);
  std::vector<uint8_t> after = Fingerprint();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i++) ASSERT_EQ(after[i], before[i]) << "byte " << i;
}

TEST_F(GameSaveLoad, FileRoundTripAndTheQueue) {
  std::string dir = ::testing::TempDir();
  std::string first = dir + "kq_vars_first.sav", second = dir + "kq_vars_second.sav";
  std::vector<uint8_t> atFirst = Fingerprint();
  ASSERT_TRUE(GameSave(first.c_str()));
  g_RunnerGlobals.score = 7;
  ASSERT_TRUE(GameSave(second.c_str()));
  std::vector<uint8_t> atSecond = Fingerprint();

  CapturedReports reports;
  ASSERT_TRUE(GameLoad(first.c_str()));
  EXPECT_FALSE(GameLoad(second.c_str()));
  EXPECT_TRUE(reports.Has("WARNING: Load game being ignored due to load game already queued"));
  CSaveBuffer script;
  EXPECT_FALSE(GameLoadBuffer(&script));  // a file load is queued
  EXPECT_EQ(Fingerprint(), atSecond);     // nothing applied before the frame step
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_EQ(Fingerprint(), atFirst);
  EXPECT_FALSE(GameLoad_Pending());
  EXPECT_FALSE(GameLoad_Apply());

  EXPECT_FALSE(GameLoad((dir + "kq_vars_missing.sav").c_str()));
  EXPECT_TRUE(reports.Has("not found"));
  EXPECT_FALSE(GameLoad(nullptr));
  EXPECT_TRUE(reports.Has("WARNING: Game load failed, null filename passed"));
  remove(first.c_str());
  remove(second.c_str());
}

// A buffer load queued before is replaced by the next load, of a buffer or a file; only a queued file
// load refuses the loads after it. The warnings are the release console's lines as they stand.
TEST_F(GameSaveLoad, OnlyAQueuedFileLoadRefusesTheNextLoad) {
  std::string file = ::testing::TempDir() + "kq_vars_queue.sav";
  std::vector<uint8_t> atFile = Fingerprint();
  ASSERT_TRUE(GameSave(file.c_str()));
  g_RunnerGlobals.score = 5;
  const std::vector<uint8_t> five = Fingerprint();
  g_RunnerGlobals.score = 6;
  const std::vector<uint8_t> six = Fingerprint();
  g_RunnerGlobals.score = 7;
  const std::string refused = "WARNING: Load game being ignored due to load game already queued\n";

  CapturedReports reports;
  EXPECT_TRUE(GameLoadBufferCopy(1, true, five.data(), five.size()));
  EXPECT_TRUE(GameLoadBufferCopy(2, true, six.data(), six.size()));  // replaces the first
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_EQ(Fingerprint(), six);
  EXPECT_TRUE(GameLoadBufferCopy(1, true, five.data(), five.size()));
  EXPECT_TRUE(GameLoad(file.c_str()));  // a file load replaces a buffer load too
  EXPECT_FALSE(GameLoadBufferCopy(2, true, six.data(), six.size()));
  CSaveBuffer script(six.data(), six.size());
  EXPECT_FALSE(GameLoadBuffer(&script));
  EXPECT_FALSE(GameLoadBufferCopy(3, false, nullptr, 0));
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_EQ(Fingerprint(), atFile);
  EXPECT_FALSE(GameLoadBufferCopy(9, false, nullptr, 0));
  // A name that leads to no save file resolves to an empty path; so does a folder.
  std::string missing = ::testing::TempDir() + "kq_vars_no_such.sav";
  EXPECT_FALSE(GameLoad(missing.c_str()));
  EXPECT_FALSE(GameLoad(::testing::TempDir().c_str()));
  EXPECT_FALSE(GameLoad_Pending());
  EXPECT_EQ(reports.release,
            (std::vector<std::string>{refused, refused, refused, "WARNING: No buffer available for 9\n",
                                      "WARNING: Game load failed,  not found\n",
                                      "WARNING: Game load failed,  not found\n"}));
  EXPECT_TRUE(reports.errors.empty());
  remove(file.c_str());
}

TEST_F(GameSaveLoad, TheGameSaveAndLoadBuiltinsReachTheFile) {
  static bool registered;
  if (!registered) RegisterInstanceFunctions();
  registered = true;
  GameSaveLoad_InstallBuiltins();
  int32_t save = -1, load = -1;
  ASSERT_TRUE(Function_Find("game_save", &save));
  ASSERT_TRUE(Function_Find("game_load", &load));
  std::string path = ::testing::TempDir() + "kq_vars_builtin.sav";
  RValue name, result;
  ValueMakeString(&name, path.c_str());
  ValueSetUndefined(&result);
  RValue* args[] = {&name};
  std::vector<uint8_t> atSave = Fingerprint();
  CallBuiltinByIndex(nullptr, nullptr, &result, 1, save, args);
  g_RunnerGlobals.score = 3;
  CallBuiltinByIndex(nullptr, nullptr, &result, 1, load, args);
  EXPECT_EQ(g_RunnerGlobals.score, 3);  // queued, not applied
  EXPECT_TRUE(GameLoad_Apply());
  EXPECT_EQ(Fingerprint(), atSave);
  ValueRelease(&name);
  GameSave_SetServices(nullptr);
  remove(path.c_str());
}

const char* TestSaveArea() {
  static std::string prefix = ::testing::TempDir() + "kq_vars_save_area/variables/";
  return prefix.c_str();
}

TEST_F(GameSaveLoad, FilesGoToTheSaveArea) {
  BuiltinVariableServices svc = {};
  svc.saveFolderPrefix = TestSaveArea;
  BuiltinVariables_SetServices(&svc);
  std::string area = TestSaveArea();
  std::vector<uint8_t> atSave = Fingerprint();
  CapturedReports reports;

  ASSERT_TRUE(GameSave("slot1.sav"));
  FILE* f = fopen((area + "slot1.sav").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_TRUE(GameSave((area + "deeper/slot2.sav").c_str()));  // a path in the save folder, folders made
  f = fopen((area + "deeper/slot2.sav").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);

  // Nothing leaves the save folder, not even through "..".
  EXPECT_FALSE(GameSave("../escape.sav"));
  EXPECT_FALSE(GameSave("sub/../../escape.sav"));
  EXPECT_FALSE(GameSave("/etc/kq_vars_escape.sav"));
  EXPECT_TRUE(reports.Has("Error! not allowing save with filename '../escape.sav'"));

  g_RunnerGlobals.score = 4;
  ASSERT_TRUE(GameLoad("slot1.sav"));
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_EQ(Fingerprint(), atSave);
  BuiltinVariables_SetServices(nullptr);
  remove((area + "slot1.sav").c_str());
  remove((area + "deeper/slot2.sav").c_str());
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    fclose(f);
  }
  return bytes;
}

// A save that cannot be written whole leaves the previous save as it was, and says why.
TEST_F(GameSaveLoad, AFailedSaveKeepsThePreviousSave) {
  BuiltinVariableServices svc = {};
  svc.saveFolderPrefix = TestSaveArea;
  BuiltinVariables_SetServices(&svc);
  std::string area = TestSaveArea();
  ASSERT_TRUE(GameSave("kept.sav"));
  const std::string good = ReadAll(area + "kept.sav");
  ASSERT_GT(good.size(), 64u);
  g_RunnerGlobals.score = 99;  // the save that fails would hold other bytes
  // A size limit below the save's size: the write fails part way, as on a full disk.
  CapturedReports reports;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = GameSave("kept.sav");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadAll(area + "kept.sav"), good);
  EXPECT_TRUE(reports.Has("Error! the game could not be saved")) << testing::PrintToString(reports.release);
  // A folder that cannot be made (a file stands in its place) is reported.
  FILE* blocker = fopen((area + "blocker").c_str(), "wb");
  ASSERT_NE(blocker, nullptr);
  fclose(blocker);
  EXPECT_FALSE(GameSave("blocker/slot.sav"));
  EXPECT_TRUE(reports.Has("Error! cannot make the folder")) << testing::PrintToString(reports.release);
  BuiltinVariables_SetServices(nullptr);
  remove((area + "kept.sav").c_str());
  remove((area + "blocker").c_str());
}

TEST_F(GameSaveLoad, AScriptBufferIsReadFromItsPositionAndStaysTheScripts) {
  CSaveBuffer buffer;
  RValue pad;
  ValueMakeReal(&pad, 77);
  buffer.Write(SAVE_ITEM_S32, &pad);
  size_t start = buffer.Position();
  ASSERT_TRUE(GameSaveBuffer(&buffer));
  size_t end = buffer.Position();
  g_RunnerGlobals.score = 1;
  buffer.Seek(start);
  ASSERT_TRUE(GameLoadBuffer(&buffer));
  ASSERT_TRUE(GameLoad_Apply());
  EXPECT_EQ(g_RunnerGlobals.score, 1200);
  EXPECT_EQ(buffer.Position(), end);
}

// ---------------------------------------------------------------------------------------------
// Damaged saves

void PutS32(std::vector<uint8_t>* bytes, size_t at, int32_t n) {
  ASSERT_LE(at + 4, bytes->size());
  memcpy(bytes->data() + at, &n, 4);
}

// Offset of the globals record: after the 18 run-state items with their three caption texts.
size_t GlobalsOffset(const std::vector<uint8_t>& bytes) {
  size_t at = 8 * 4;  // version .. show-score-set
  for (int text = 0; text < 3; text++) {
    while (bytes[at]) at++;
    at++;
    at += text == 0 ? 8 : (text == 1 ? 8 + 4 : 0);  // lives, show lives | health, show health
  }
  return at + 12;  // cursor, steps, draw flag
}

TEST_F(GameSaveLoad, DamagedSavesAreRefusedAndTheGameIsUnchanged) {
  CSaveBuffer good;
  ASSERT_TRUE(GameSaveBuffer(&good));
  const std::vector<uint8_t> bytes = Bytes(good);
  size_t globals = GlobalsOffset(bytes);
  int32_t g;
  memcpy(&g, &bytes[globals], 4);
  ASSERT_EQ(g, 3) << "globals offset";
  // Play on a little so that a wrongly applied load would show.
  g_RunnerGlobals.score = 31;
  SetGlobal(0, 8);
  const std::vector<uint8_t> running = Fingerprint();

  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> apply;
  };
  std::vector<Damage> damages = {
      {"empty", [](std::vector<uint8_t>* b) { b->clear(); }},
      {"version", [](std::vector<uint8_t>* b) { PutS32(b, 0, 850); }},
      {"another game", [](std::vector<uint8_t>* b) { PutS32(b, 4, kTestGameId + 1); }},
      {"global count", [&](std::vector<uint8_t>* b) { PutS32(b, globals, 4); }},
      {"negative global count", [&](std::vector<uint8_t>* b) { PutS32(b, globals, -1); }},
      {"huge global count", [&](std::vector<uint8_t>* b) { PutS32(b, globals, 0x7FFFFFFF); }},
      {"unknown value kind", [&](std::vector<uint8_t>* b) { PutS32(b, globals + 4, 0x00ABCDEF); }},
      {"caption without end", [](std::vector<uint8_t>* b) { b->resize(8 * 4 + 3); }},
      {"garbage tail only", [](std::vector<uint8_t>* b) { b->resize(b->size() - 9); }},
  };
  // Every cut of the save short of its input section's key count.
  for (size_t cut = 0; cut + 4 < bytes.size(); cut += (cut < 64 ? 1 : 13))
    damages.push_back({"cut", [cut](std::vector<uint8_t>* b) { b->resize(cut); }});
  // The room count, each instance count and the tile count made huge, in turn: found by value.
  for (size_t at = globals; at + 4 <= bytes.size(); at += 4) {
    int32_t n;
    memcpy(&n, &bytes[at], 4);
    if (n == 3 || n == 2 || n == 1) {
      damages.push_back({"count", [at](std::vector<uint8_t>* b) { PutS32(b, at, 0x10000000); }});
      damages.push_back({"negative count", [at](std::vector<uint8_t>* b) { PutS32(b, at, -2); }});
    }
  }

  int32_t refused = 0;
  for (const Damage& d : damages) {
    std::vector<uint8_t> damaged = bytes;
    d.apply(&damaged);
    CapturedReports reports;
    CSaveBuffer buffer(damaged.data(), damaged.size());
    bool loaded = GameLoad_FromBuffer(&buffer);
    if (!loaded) {
      refused++;
      // A save without the version at its start is passed over silently; any other is reported.
      if (std::string(GameLoad_LastError()) == "the save version is not 851")
        EXPECT_TRUE(reports.release.empty()) << d.what;
      else
        EXPECT_TRUE(reports.Has("WARNING: Game load failed")) << d.what;
      EXPECT_EQ(Fingerprint(), running) << d.what;
      EXPECT_EQ(buffer.Position(), 0u) << d.what;
    } else {
      // A few counts changed in place still describe a readable save (a flag 1 made 2); then the
      // whole of it was applied: put the running game back for the next case.
      CSaveBuffer back(running.data(), running.size());
      ASSERT_TRUE(GameLoad_FromBuffer(&back)) << d.what;
    }
  }
  EXPECT_GT(refused, (int32_t)damages.size() * 9 / 10);
  for (const char* must : {"empty", "version", "another game", "global count", "caption without end"}) {
    std::vector<uint8_t> damaged = bytes;
    for (const Damage& d : damages)
      if (strcmp(d.what, must) == 0) d.apply(&damaged);
    CSaveBuffer buffer(damaged.data(), damaged.size());
    CapturedReports reports;
    EXPECT_FALSE(GameLoad_FromBuffer(&buffer)) << must;
  }
}

TEST_F(GameSaveLoad, AnOlderSaveWithAnotherGlobalCountIsRefusedWithAWarningNotAnEnd) {
  CSaveBuffer good;
  ASSERT_TRUE(GameSaveBuffer(&good));
  std::vector<uint8_t> bytes = Bytes(good);
  PutS32(&bytes, GlobalsOffset(bytes), 2);
  CapturedReports reports;
  CSaveBuffer buffer(bytes.data(), bytes.size());
  EXPECT_FALSE(GameLoad_FromBuffer(&buffer));
  EXPECT_TRUE(reports.errors.empty());  // no run-time error: the game goes on
  EXPECT_TRUE(reports.Has("WARNING: Game load failed, Save game format has changed"));
}

int32_t s_restoredSteps = -1;
void RecordSteps(int32_t steps) { s_restoredSteps = steps; }

TEST_F(GameSaveLoad, TheStepCounterAndDrawFlagTravelWithTheSave) {
  CSaveBuffer saved;
  g_RunnerGlobals.drawEventsEnabled = false;
  ASSERT_TRUE(GameSaveBuffer(&saved));
  g_RunnerGlobals.drawEventsEnabled = true;
  BuiltinVariableServices svc = {};
  svc.stepCounterSet = RecordSteps;
  BuiltinVariables_SetServices(&svc);
  saved.Seek(0);
  EXPECT_TRUE(GameLoad_FromBuffer(&saved));
  BuiltinVariables_SetServices(nullptr);
  EXPECT_EQ(s_restoredSteps, FrameStep_StepCounter());
  EXPECT_FALSE(g_RunnerGlobals.drawEventsEnabled);
  g_RunnerGlobals.drawEventsEnabled = true;
}

TEST_F(GameSaveLoad, VirtualKeysOfAnotherVersionLeaveTheRestLoaded) {
  CSaveBuffer good;
  ASSERT_TRUE(GameSaveBuffer(&good));
  std::vector<uint8_t> bytes = Bytes(good);
  std::vector<uint8_t> expected = Fingerprint();
  PutS32(&bytes, bytes.size() - 8, 850);
  g_RunnerGlobals.score = 2;
  CSaveBuffer buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(GameLoad_FromBuffer(&buffer));
  EXPECT_EQ(Fingerprint(), expected);
}

TEST_F(GameSaveLoad, ARoomWithPhysicsIsReportedAndSavedAllTheSame) {
  // Physics from the room's settings, or a world physics_world_create made in a room without them.
  int worldStandIn = 0;
  struct Case {
    const char* what;
    bool settings;
    void* world;
  };
  for (const Case& c :
       {Case{"settings", true, nullptr}, Case{"world made at run time", false, &worldStandIn}}) {
    CapturedReports reports;
    bool noDialogs = g_RunnerFlags.noDialogs;
    g_RunnerFlags.noDialogs = true;
    room->physics = c.settings;
    room->physicsWorld = c.world;
    CSaveBuffer buffer;
    EXPECT_TRUE(GameSaveBuffer(&buffer)) << c.what;
    room->physics = false;
    room->physicsWorld = nullptr;
    // The text is shown as it stands, not inside an event report, and ends the game.
    EXPECT_EQ(std::string(ValueKind(&ErrorLast) == VALUE_STRING && ErrorLast.str ? ErrorLast.str->text : ""),
              "ERROR: game_save unavailable for rooms using physics")
        << c.what;
    EXPECT_EQ(ErrorAbort, 1) << c.what;
    ErrorReport_Reset();
    NewRoom = -1;
    g_RunnerFlags.noDialogs = noDialogs;
    buffer.Seek(0);
    EXPECT_TRUE(GameLoad_FromBuffer(&buffer)) << c.what;
    room = CurrentRoom;  // the load replaced the running room
    ASSERT_NE(room, nullptr);
  }
}

// A save whose only room holds no instance ends with: layer count, active count, inactive count,
// then the virtual keys (version, count).
struct LayerSave {
  std::vector<uint8_t> bytes;
  size_t layerCountAt;
};
LayerSave SaveWithOneEmptyRoom() {
  CRoom* only = VarsTestGame_NewRoom(1);
  (void)only;
  CSaveBuffer b;
  EXPECT_TRUE(GameSaveBuffer(&b));
  LayerSave s{Bytes(b), 0};
  s.layerCountAt = s.bytes.size() - 8 - 12;
  return s;
}

std::vector<uint8_t> LayerRecord(int32_t tileMapWidth) {
  CSaveBuffer b;
  auto s32 = [&](int32_t n) {
    RValue v;
    ValueMakeInt32(&v, n);
    b.Write(SAVE_ITEM_S32, &v);
  };
  auto text = [&](const char* t) {
    RValue v;
    ValueMakeString(&v, t);
    b.Write(SAVE_ITEM_STRING, &v);
    ValueRelease(&v);
  };
  s32(7);
  text("Backgrounds");
  s32(100);
  for (int i = 0; i < 4 + 2 + 3; i++) s32(0);
  s32(1);  // one background element of 13 values
  for (int i = 0; i < 13; i++) s32(0);
  s32(1);  // one tile map of tileMapWidth x 1 cells
  s32(0);
  text("map");
  s32(0);
  s32(0);
  s32(tileMapWidth);
  s32(1);
  s32(0);
  for (int i = 0; i < tileMapWidth && i < 4; i++) s32(i);
  s32(0);  // tile mask
  s32(0);  // sprites
  s32(0);  // tiles
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

TEST_F(GameSaveLoad, LayerRecordsAreKeptAndTheirCountsChecked) {
  LayerSave s = SaveWithOneEmptyRoom();
  for (int32_t width : {2, 0x40000000}) {
    std::vector<uint8_t> bytes = s.bytes;
    PutS32(&bytes, s.layerCountAt, 1);
    std::vector<uint8_t> layer = LayerRecord(width);
    bytes.insert(bytes.begin() + (long)s.layerCountAt + 4, layer.begin(), layer.end());
    g_RunnerGlobals.score = 9;
    std::vector<uint8_t> running = Fingerprint();
    CapturedReports reports;
    CSaveBuffer buffer(bytes.data(), bytes.size());
    if (width == 2) {
      EXPECT_TRUE(GameLoad_FromBuffer(&buffer)) << GameLoad_LastError();
      EXPECT_EQ(Fingerprint(), bytes);  // the layer is kept and saved again as it was read
    } else {
      EXPECT_FALSE(GameLoad_FromBuffer(&buffer));
      EXPECT_EQ(Fingerprint(), running);
    }
  }
}

}  // namespace
