#include "app/game_load.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "lib/library.h"
#include "draw/camera.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/layer_room.h"
#include "input/virtual_keys.h"
#include "app/game_save.h"
#include "app/startup.h"

// Smallest sizes of the records whose counts the save states, in bytes: a count that could not
// be followed by that many records in the bytes left is refused before anything is read for it.
enum : size_t {
  MIN_VALUE_BYTES = 4,              // a value's kind word
  TILE_RECORD_BYTES = 56,           // 14 items
  INSTANCE_RECORD_MIN_BYTES = 256,  // 64 items before the variables
  CAMERA_RECORD_BYTES = 448,        // 112 items
  ROOM_RECORD_MIN_BYTES = 4 + 6 * 4 + 1 + 8 * 13 * 4 + 4 + 8 * 17 * 4 + 4 * 4,
  LAYER_RECORD_MIN_BYTES = 4 + 1 + 4 + 16 + 8 + 12 + 16,
  VIRTUAL_KEY_BYTES = 44,
};

static const char* s_lastError = "";
const char* GameLoad_LastError() { return s_lastError; }

namespace {

// Reads items and remembers the first failure; later reads give 0.
struct LoadReader {
  CSaveBuffer* b;
  const char* error = nullptr;
  bool quiet = false;  // a refusal the release console is not told about

  bool Ok() const { return error == nullptr; }
  void Fail(const char* why) {
    if (!error) error = why;
  }
  RValue Item(int32_t type) {
    RValue v;
    ValueSetUndefined(&v);
    if (error || b->Read(type, &v) < 0) {
      Fail("the save ends early");
      ValueMakeReal(&v, 0);
    }
    return v;
  }
  int32_t S32() {
    RValue v = Item(SAVE_ITEM_S32);
    return ValueKind(&v) == VALUE_INT32 ? v.v32 : 0;
  }
  uint32_t U32() {
    RValue v = Item(SAVE_ITEM_U32);
    return (uint32_t)v.real;
  }
  float F32() {
    RValue v = Item(SAVE_ITEM_F32);
    return (float)v.real;
  }
  double F64() {
    RValue v = Item(SAVE_ITEM_F64);
    return v.real;
  }
  bool Flag() { return S32() > 0; }
  std::string Text() {
    RValue v = Item(SAVE_ITEM_STRING);
    std::string s = ValueGetString(&v) ? ValueGetString(&v) : "";
    ValueRelease(&v);
    return s;
  }
  // A count of records of at least `bytes` each that the bytes left can hold.
  int32_t Count(size_t bytes) {
    int32_t n = S32();
    if (!Ok()) return 0;
    if (n < 0 || (uint64_t)n * bytes > b->Remaining()) {
      Fail("a count is larger than the data behind it");
      return 0;
    }
    return n;
  }
  void Skip(size_t bytes) {
    if (error) return;
    if (bytes > b->Remaining()) {
      Fail("the save ends early");
      return;
    }
    b->Seek(b->Position() + bytes);
  }
};

// Everything a save holds, read aside; the running game is touched only by Apply.
struct StagedGame {
  int32_t gameId = 0, roomIndex = -1, newRoom = -1, transitionKind = 0, score = 0, lives = 0;
  bool showScore = false, showScoreSet = false, showLives = false, showHealth = false, drawEvents = true;
  std::string captionScore, captionLives, captionHealth;
  double health = 0;
  int32_t cursorSprite = -1, stepCounter = 0;
  size_t globalsStart = 0, globalsEnd = 0;
  size_t camerasStart = 0, camerasEnd = 0;
  int32_t lastInstanceId = 0, lastTileId = 0;
  std::vector<CRoom*> rooms;
  bool haveVirtualKeys = false;
  VirtualKeyState virtualKeys;

  StagedGame() = default;
  StagedGame(const StagedGame&) = delete;
  StagedGame& operator=(const StagedGame&) = delete;
  ~StagedGame() {
    for (CRoom* room : rooms) DeleteRoom(room);
  }
  static void DeleteRoom(CRoom* room) {
    if (!room) return;
    // Instances first, so that deleting the room runs nothing on them.
    room->DeleteActiveInstances();
    room->DeleteInactiveInstances();
    delete room;
  }
};

void ReadRunState(LoadReader& r, StagedGame& g) {
  // A save of another version (or too short to hold one) is passed over without a word.
  if (r.S32() != GAME_SAVE_VERSION) {
    r.error = nullptr;
    r.Fail("the save version is not 851");
    r.quiet = true;
    return;
  }
  g.gameId = r.S32();
  g.roomIndex = r.S32();
  g.newRoom = r.S32();
  g.transitionKind = r.S32();
  g.score = r.S32();
  g.showScore = r.Flag();
  g.showScoreSet = r.Flag();
  g.captionScore = r.Text();
  g.lives = r.S32();
  g.showLives = r.Flag();
  g.captionLives = r.Text();
  g.health = r.F64();
  g.showHealth = r.Flag();
  g.captionHealth = r.Text();
  g.cursorSprite = r.S32();
  g.stepCounter = r.S32();
  g.drawEvents = r.Flag();
  if (r.Ok() && g.gameId != g_GameHeader.gameId) r.Fail("the save belongs to another game");
  // A room change the game could not make would end the game right after the load.
  if (r.Ok() && g.newRoom >= 0 && !Room_Exists(g.newRoom))
    r.Fail("the save goes to a room the game does not have");
}

// The globals record is checked here and applied later by the variable access's own reader.
void ReadGlobals(LoadReader& r, StagedGame& g) {
  g.globalsStart = r.b->Position();
  int32_t count = r.Count(MIN_VALUE_BYTES);
  if (!r.Ok()) return;
  if (count != GlobalVariableCount()) {
    r.Fail("Save game format has changed (the number of global variables differs)");
    return;
  }
  for (int32_t i = 0; i < count && r.Ok(); i++) {
    RValue scratch;
    ValueSetUndefined(&scratch);
    if (!ValueDeserialise(&scratch, r.b)) r.Fail("a global value cannot be read");
    ValueRelease(&scratch);
  }
  int32_t flags = r.Count(4);
  for (int32_t i = 0; i < flags && r.Ok(); i++) r.S32();
  g.globalsEnd = r.b->Position();
}

// Checked here, handed to the camera manager by Apply.
void ReadCameras(LoadReader& r, StagedGame& g) {
  g.camerasStart = r.b->Position();
  int32_t slots = r.Count(4);
  for (int32_t i = 0; i < slots && r.Ok(); i++)
    if (r.Flag()) r.Skip(CAMERA_RECORD_BYTES);
  g.camerasEnd = r.b->Position();
}

void ReadBackground(LoadReader& r, RoomBackground* b) {
  b->visible = r.Flag();
  b->foreground = r.Flag();
  b->index = r.S32();
  b->x = r.F32();
  b->y = r.F32();
  b->htiled = r.Flag();
  b->vtiled = r.Flag();
  b->hspeed = r.F32();
  b->vspeed = r.F32();
  b->xscale = r.F32();
  b->yscale = r.F32();
  b->blend = r.S32();
  b->alpha = r.F32();
}

void ReadView(LoadReader& r, CView* v) {
  v->visible = r.Flag();
  v->xview = (float)r.S32();
  v->yview = (float)r.S32();
  v->wview = (float)r.S32();
  v->hview = (float)r.S32();
  v->xport = r.S32();
  v->yport = r.S32();
  v->wport = r.S32();
  v->hport = r.S32();
  v->angle = r.F32();
  v->hborder = r.S32();
  v->vborder = r.S32();
  v->hspeed = r.S32();
  v->vspeed = r.S32();
  v->objectToFollow = r.S32();
  v->surfaceId = r.S32();
  v->cameraId = r.S32();
}

CInstance* ReadInstance(LoadReader& r) {
  // A blank instance joins no object list: the staged rooms stay out of the running game.
  CInstance* inst = new CInstance(0, 0, 0, -1, false);
  if (!inst->Deserialise(r.b, false)) {
    delete inst;
    r.Fail("an instance record cannot be read");
    return nullptr;
  }
  // No event, collision or query could treat an instance without its object as the game's own.
  if (!inst->object) {
    delete inst;
    r.Fail("an instance is of an object the game does not have");
    return nullptr;
  }
  inst->created = true;  // its create event ran in the saved game
  return inst;
}

void ReadRoom(LoadReader& r, CRoom* room) {
  std::string text = r.Text();
  KQ_FREE(room->caption);
  room->caption = TrackedStrDup(text.c_str());
  room->width = r.S32();
  room->height = r.S32();
  room->speed = r.S32();
  room->persistent = r.Flag();
  room->colour = r.U32();
  room->showColour = r.Flag();
  text = r.Text();
  KQ_FREE(room->creationCodeName);
  room->creationCodeName = text.empty() ? nullptr : TrackedStrDup(text.c_str());
  for (RoomBackground* b : room->backgrounds) ReadBackground(r, b);
  room->viewsEnabled = r.Flag();
  for (CView* v : room->views) ReadView(r, v);

  int32_t tiles = r.Count(TILE_RECORD_BYTES);
  // Appending a tile takes a new id from the counter; the saved id replaces it and the counter
  // goes back, so reading tiles leaves the counter as it was.
  int32_t lastTileId = Room_LastTileId();
  for (int32_t i = 0; i < tiles && r.Ok(); i++) {
    RoomTile t;
    t.x = r.F32();
    t.y = r.F32();
    t.index = r.S32();
    t.xo = r.S32();
    t.yo = r.S32();
    t.w = r.S32();
    t.h = r.S32();
    t.depth = r.F32();
    t.id = r.S32();
    t.xscale = r.F32();
    t.yscale = r.F32();
    t.blend = (uint32_t)r.S32();
    t.alpha = r.F32();
    t.visible = r.Flag();
    if (!r.Ok()) break;
    int32_t at = room->AddRunningTile(&t);
    room->tiles[at].id = t.id;
    Room_SetLastTileId(lastTileId);
  }

  int32_t layers = r.Count(LAYER_RECORD_MIN_BYTES);
  for (int32_t i = 0; i < layers && r.Ok(); i++)
    if (!Layer_ReadSaved(room, r.b)) r.Fail("a layer record cannot be read");

  int32_t active = r.Count(INSTANCE_RECORD_MIN_BYTES);
  for (int32_t i = 0; i < active && r.Ok(); i++)
    if (CInstance* inst = ReadInstance(r)) CInstanceList::InsertByDepth(&room->active, inst);
  int32_t inactive = r.Count(INSTANCE_RECORD_MIN_BYTES);
  for (int32_t i = 0; i < inactive && r.Ok(); i++) {
    CInstance* inst = ReadInstance(r);
    if (!inst) break;
    CInstanceList& list = room->inactive;
    inst->next = nullptr;
    inst->previous = list.tail;
    if (list.tail)
      list.tail->next = inst;
    else
      list.head = inst;
    list.tail = inst;
    list.count++;
  }
}

void ReadRooms(LoadReader& r, StagedGame& g) {
  int32_t n = r.Count(4);
  g.lastInstanceId = r.S32();
  g.lastTileId = r.S32();
  for (int32_t i = 0; i < n && r.Ok(); i++) {
    if (!r.Flag()) {
      g.rooms.push_back(nullptr);
      continue;
    }
    if (r.b->Remaining() < ROOM_RECORD_MIN_BYTES) {
      r.Fail("the save ends early");
      break;
    }
    CRoom* room = new CRoom();
    g.rooms.push_back(room);
    ReadRoom(r, room);
  }
  // The game goes on in the saved current room: without it there would be nothing left to play.
  if (r.Ok() && (g.roomIndex < 0 || g.roomIndex >= n || !g.rooms[(size_t)g.roomIndex]))
    r.Fail("the save's current room is not among its rooms");
}

// The virtual keys belong to the input layer; a record of another version is left alone, as it
// always was, without refusing the rest of the save. One of this version that does not fit the
// table or ends early refuses the save.
void ReadVirtualKeys(LoadReader& r, StagedGame& g) {
  size_t start = r.b->Position();
  if (r.S32() != GAME_SAVE_VERSION) return;
  int32_t keys = r.Count(VIRTUAL_KEY_BYTES);
  if (!r.Ok()) return;
  r.b->Seek(start);
  if (keys > IO_VIRTUAL_KEYS || !IO_ReadState(r.b, &g.virtualKeys)) {
    r.Fail("the virtual keys do not fit");
    return;
  }
  g.haveVirtualKeys = true;
}

void SetCaption(RValue* caption, const std::string& text) {
  ValueRelease(caption);
  ValueMakeString(caption, text.c_str());
}

void ApplyRunState(const StagedGame& g) {
  RunnerGlobals& s = g_RunnerGlobals;
  s.transitionKind = g.transitionKind;
  s.score = g.score;
  s.showScore = g.showScore;
  s.showCaption = g.showScoreSet;
  SetCaption(&s.captionScore, g.captionScore);
  s.lives = g.lives;
  s.showLives = g.showLives;
  SetCaption(&s.captionLives, g.captionLives);
  s.health = g.health;
  s.showHealth = g.showHealth;
  SetCaption(&s.captionHealth, g.captionHealth);
  s.cursorSprite = g.cursorSprite;
  const BuiltinVariableServices* svc = BuiltinVariables_Services();
  if (svc->stepCounterSet) svc->stepCounterSet(g.stepCounter);
  s.drawEventsEnabled = g.drawEvents;
}

void ApplyRooms(StagedGame& g) {
  if (CurrentRoom) {
    CurrentRoom->DeleteActiveInstances();
    CurrentRoom->DeleteInactiveInstances();
  }
  Object_ClearInstanceLists();
  DestroyAllInstances();
  // The loaded cameras replaced every camera: the old rooms' camera ids may name loaded ones now.
  for (int32_t i = 0; i < RunRooms_Count(); i++)
    if (CRoom* old = RunRooms_Get(i)) old->ownsViewCameras = false;
  RunRooms_SetLength(0);
  Room_SetLastInstanceId(g.lastInstanceId);
  Room_SetLastTileId(g.lastTileId);
  int32_t n = (int32_t)g.rooms.size();
  RunRooms_SetLength(n);
  for (int32_t i = 0; i < n; i++) {
    RunRooms_Set(i, g.rooms[i]);
    // The loaded rooms' camera ids name the cameras just loaded: each room frees its own again.
    if (g.rooms[i] && g_GameHeader.layerMode) g.rooms[i]->ownsViewCameras = true;
    g.rooms[i] = nullptr;
  }
  CurrentRoomIndex = g.roomIndex;
  CurrentRoom = RunRooms_Get(g.roomIndex);
  NewRoom = g.newRoom;
  if (!CurrentRoom) return;
  // Only the current room's instances are in the id table and their objects' lists.
  for (CInstanceList* list : {&CurrentRoom->active, &CurrentRoom->inactive})
    for (CInstance* inst = list->head; inst; inst = inst->next) {
      if (inst->id < 0 || !InstanceById(inst->id)) Instance_TableAdd(inst);
      if (!inst->deactivated && inst->object) inst->object->AddInstance(inst);
      Layer_AddInstance(CurrentRoom, inst);
    }
}

}  // namespace

bool GameLoad_FromBuffer(CSaveBuffer* buffer) {
  s_lastError = "";
  if (!buffer) return false;
  size_t start = buffer->Position();
  LoadReader r{buffer};
  StagedGame g;
  ReadRunState(r, g);
  if (r.Ok()) ReadGlobals(r, g);
  if (r.Ok()) ReadCameras(r, g);
  if (r.Ok()) ReadRooms(r, g);
  if (r.Ok()) ReadVirtualKeys(r, g);
  if (!r.Ok()) {
    s_lastError = r.error;
    if (!r.quiet) ReleaseConsole->Output("WARNING: Game load failed, %s\n", r.error);
    buffer->Seek(start);
    return false;
  }
  // Every section was read: from here on the load cannot fail.
  size_t end = buffer->Position();
  CSaveBuffer globals(buffer->Data() + g.globalsStart, g.globalsEnd - g.globalsStart);
  GlobalsDeserialise(&globals);
  CSaveBuffer cameras(buffer->Data() + g.camerasStart, g.camerasEnd - g.camerasStart);
  CameraManager_Load(&cameras);
  ApplyRunState(g);
  ApplyRooms(g);
  if (g.haveVirtualKeys) IO_ApplyLoadedState(g.virtualKeys);
  buffer->Seek(end);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The queue

static CSaveBuffer* s_queued;
static bool s_queuedOwned;     // a copy made here, freed once applied or replaced
static bool s_queuedFromFile;  // made by GameLoad: every later load is refused until it is applied

// Only a queued file load refuses a later load; a buffer load queued before is replaced.
static bool RefusedByQueuedFile() {
  if (!s_queued || !s_queuedFromFile) return false;
  ReleaseConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
  return true;
}

static void Queue(CSaveBuffer* buffer, bool owned, bool fromFile) {
  if (s_queuedOwned) delete s_queued;
  s_queued = buffer;
  s_queuedOwned = owned;
  s_queuedFromFile = fromFile;
  DebugTag(2, "Load game");
}

bool GameLoadBuffer(CSaveBuffer* buffer) {
  if (RefusedByQueuedFile()) return false;
  if (!buffer) {
    ReleaseConsole->Output("WARNING: No buffer available for %d\n", -1);
    return false;
  }
  Queue(buffer, false, false);
  return true;
}

bool GameLoadBufferCopy(int32_t index, bool exists, const uint8_t* bytes, size_t size) {
  if (RefusedByQueuedFile()) return false;
  if (!exists) {
    ReleaseConsole->Output("WARNING: No buffer available for %d\n", index);
    return false;
  }
  Queue(new CSaveBuffer(bytes, bytes ? size : 0), true, false);
  return true;
}

bool GameLoad(const char* fileName) {
  if (!fileName) {
    ReleaseConsole->Output("WARNING: Game load failed, null filename passed\n");
    return false;
  }
  char path[1025] = "";
  // A name that leads to no save file resolves to no path at all, and the warning says so.
  std::error_code ec;
  if (!GameSave_ResolvePath(fileName, false, path, sizeof path) ||
      !std::filesystem::is_regular_file(path, ec))
    path[0] = 0;
  FILE* f = path[0] ? fopen(path, "rb") : nullptr;
  if (!f) {
    ReleaseConsole->Output("WARNING: Game load failed, %s not found\n", path);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(f);
  if (RefusedByQueuedFile()) return false;
  Queue(new CSaveBuffer(bytes.data(), bytes.size()), true, true);
  return true;
}

bool GameLoad_Pending() { return s_queued != nullptr; }
bool GameLoad_FileQueued() { return s_queued && s_queuedFromFile; }

void GameLoad_Cancel() {
  if (s_queuedOwned) delete s_queued;
  s_queued = nullptr;
  s_queuedOwned = false;
  s_queuedFromFile = false;
}

bool GameLoad_Apply() {
  if (!s_queued) return false;
  CSaveBuffer* buffer = s_queued;
  bool owned = s_queuedOwned;
  s_queued = nullptr;
  s_queuedOwned = false;
  s_queuedFromFile = false;
  bool ok = GameLoad_FromBuffer(buffer);
  if (owned) delete buffer;
  return ok;
}
