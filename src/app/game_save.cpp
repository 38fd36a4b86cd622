/*
 * Writes a running game out as one item sequence and decides which file a save or load name refers
 * to. GameSaveBuffer calls the section writers in a fixed order on one stream; SaveWriter
 * remembers a refused item, while the parts that write to the stream themselves report through
 * their own result, and both end up in one bool. GameSave runs this into memory first and touches
 * the disk only when the whole sequence succeeded. The script-buffer functions use the same
 * writer, or hand a byte range to the load queue. Nothing in the sequence names its items, so
 * order and item type are the format.
 */
#include "app/game_save.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/system/atomic_file.h"
#include "platform/system/system.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/builtins_instance.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/library.h"
#include "draw/camera.h"
#include "draw/layers/layer_room.h"
#include "input/virtual_keys.h"
#include "app/frame_step.h"
#include "app/game_load.h"
#include "app/startup.h"

// ---------------------------------------------------------------------------------------------
// Writing items

namespace {
// Turns plain numbers and text into values for the stream. ok starts true and is only ever
// cleared, so callers can write a long run of items and test once at the end; later items are
// still offered to the stream after a refusal.
struct SaveWriter {
  IValueStream* buffer;
  bool ok = true;
  void Item(int32_t type, double d) {
    RValue v;
    ValueMakeReal(&v, d);
    if (buffer->Write(type, &v) != 0) ok = false;
  }
  void S32(int32_t n) {
    RValue v;
    ValueMakeInt32(&v, n);
    if (buffer->Write(SAVE_ITEM_S32, &v) != 0) ok = false;
  }
  void U32(uint32_t n) { Item(SAVE_ITEM_U32, n); }
  void F32(float f) { Item(SAVE_ITEM_F32, f); }
  void F64(double d) { Item(SAVE_ITEM_F64, d); }
  // A flag takes a full s32 item, so it fills four bytes in the save, not one.
  void Flag(bool b) { S32(b ? 1 : 0); }
  // Null text is written as an empty string, which keeps the item count the same. The value made
  // here belongs to this function and is released whether or not the write succeeded.
  void Text(const char* text) {
    RValue v;
    ValueMakeString(&v, text ? text : "");
    if (buffer->Write(SAVE_ITEM_STRING, &v) != 0) ok = false;
    ValueRelease(&v);
  }
};
}  // namespace

static const char* CaptionText(const RValue* caption) {
  const char* text = ValueGetString(caption);
  return text ? text : "";
}

// Score and lives are integers held in doubles.
static int32_t WholeNumber(double d) {
  double t = std::trunc(d);
  // The range test comes before the cast because casting an out-of-range double is undefined. 12.9
  // gives 12, -3.7 gives -3, while 3e9 and NaN fail the test and give 0.
  return t >= -2147483648.0 && t <= 2147483647.0 ? (int32_t)t : 0;
}

// The version goes first so that a reader can refuse foreign data before it interprets anything
// else. Adding, removing or moving an item here shifts everything after it and needs the same
// change on the reading side.
static bool SaveRunState(SaveWriter& w) {
  const RunnerGlobals& g = g_RunnerGlobals;
  w.S32(GAME_SAVE_VERSION);
  w.S32(g_GameHeader.gameId);
  w.S32(CurrentRoomIndex);
  w.S32(NewRoom);
  w.S32(g.transitionKind);
  w.S32(WholeNumber(g.score));
  w.Flag(g.showScore);
  w.Flag(g.showCaption);
  w.Text(CaptionText(&g.captionScore));
  w.S32(WholeNumber(g.lives));
  w.Flag(g.showLives);
  w.Text(CaptionText(&g.captionLives));
  w.F64(g.health);
  w.Flag(g.showHealth);
  w.Text(CaptionText(&g.captionHealth));
  w.S32(g.cursorSprite);
  w.S32(FrameStep_StepCounter());
  w.Flag(g.drawEventsEnabled);
  return w.ok;
}

static void SaveBackground(SaveWriter& w, const RoomBackground* b) {
  w.Flag(b->visible);
  w.Flag(b->foreground);
  w.S32(b->index);
  w.F32(b->x);
  w.F32(b->y);
  w.Flag(b->htiled);
  w.Flag(b->vtiled);
  w.F32(b->hspeed);
  w.F32(b->vspeed);
  w.F32(b->xscale);
  w.F32(b->yscale);
  w.S32(b->blend);
  w.F32(b->alpha);
}

// The view rectangle is stored in whole pixels: the floats truncated toward zero.
static int32_t Truncated(float f) {
  double d = std::trunc((double)f);
  // Written as a negated "in range" test so that NaN, which fails every comparison, is also caught
  // before the cast. A view at -10.8 is stored as -10.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return 0;
  return (int32_t)d;
}

static void SaveView(SaveWriter& w, const CView* v) {
  w.Flag(v->visible);
  w.S32(Truncated(v->xview));
  w.S32(Truncated(v->yview));
  w.S32(Truncated(v->wview));
  w.S32(Truncated(v->hview));
  w.S32(v->xport);
  w.S32(v->yport);
  w.S32(v->wport);
  w.S32(v->hport);
  w.F32(v->angle);
  w.S32(v->hborder);
  w.S32(v->vborder);
  w.S32(v->hspeed);
  w.S32(v->vspeed);
  w.S32(v->objectToFollow);
  w.S32(v->surfaceId);
  w.S32(v->cameraId);
}

static void SaveTile(SaveWriter& w, const RoomTile* t) {
  w.F32(t->x);
  w.F32(t->y);
  w.S32(t->index);
  w.S32(t->xo);
  w.S32(t->yo);
  w.S32(t->w);
  w.S32(t->h);
  w.F32(t->depth);
  w.S32(t->id);
  w.F32(t->xscale);
  w.F32(t->yscale);
  w.S32((int32_t)t->blend);
  w.F32(t->alpha);
  w.Flag(t->visible);
}

// Writes one room. Lists without a fixed length are preceded by their count (tiles, active and
// inactive instances), while the backgrounds and views are written without one, so their number is
// part of the format. On failure the bytes already written stay in the stream.
bool GameSave_Room(CRoom* room, IValueStream* buffer) {
  // A world that physics_world_create made in a room without physics settings counts as well.
  if (room->physics || room->physicsWorld)
    Error_Show("ERROR: game_save unavailable for rooms using physics", true);
  SaveWriter w{buffer};
  w.Text(room->caption);
  w.S32(room->width);
  w.S32(room->height);
  w.S32(room->speed);
  w.Flag(room->persistent);
  w.U32(room->colour);
  w.Flag(room->showColour);
  w.Text(room->creationCodeName);
  for (const RoomBackground* b : room->backgrounds) SaveBackground(w, b);
  w.Flag(room->viewsEnabled);
  for (const CView* v : room->views) SaveView(w, v);
  w.S32(room->tileCount);
  for (int32_t i = 0; i < room->tileCount; i++) SaveTile(w, &room->tiles[i]);
  // Layers and instances write straight to the stream, past SaveWriter, so their result has to be
  // folded into w.ok by hand. Once it is false, the remaining layers and instances are skipped.
  if (w.ok && !Layer_SaveRoom(room, buffer)) w.ok = false;
  w.S32(room->active.count);
  for (CInstance* inst = room->active.head; inst && w.ok; inst = inst->next)
    if (!inst->Serialise(buffer)) w.ok = false;
  w.S32(room->inactive.count);
  for (CInstance* inst = room->inactive.head; inst && w.ok; inst = inst->next)
    if (!inst->Serialise(buffer)) w.ok = false;
  return w.ok;
}

// Each room slot gets a flag before its record, and an empty slot is just the flag 0. That keeps
// room positions intact: with slots {A, none, B} the reader still finds B at index 2.
static bool SaveRooms(SaveWriter& w) {
  int32_t n = RunRooms_Count();
  w.S32(n);
  w.S32(Room_LastInstanceId());
  w.S32(Room_LastTileId());
  for (int32_t i = 0; i < n && w.ok; i++) {
    CRoom* room = RunRooms_Get(i);
    w.Flag(room != nullptr);
    if (room && !GameSave_Room(room, w.buffer)) w.ok = false;
  }
  return w.ok;
}

// Each section is tried only when the one before succeeded. A false result can leave a partial
// save in the stream, with the position moved on, so the caller must discard those bytes.
bool GameSaveBuffer(IValueStream* buffer) {
  if (!buffer) return false;
  SaveWriter w{buffer};
  if (!SaveRunState(w)) return false;
  if (!GlobalsSerialise(buffer)) return false;
  if (!CameraManager_Save(buffer)) return false;
  if (!SaveRooms(w)) return false;
  if (!IO_SaveState(buffer)) return false;
  if (!w.ok) return false;
  DebugTag(2, "Save game");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Files

// The save-area rules until the general library brings its own: a name is made a full path (and
// normalised, so ".." cannot lead out of a folder); one in the save folder stays, one under the
// current folder or working_directory moves into the save folder (for reading: into the program's
// folder when the save folder does not hold it); any other path is refused. Without a save folder
// the name is used as given.
namespace fs = std::filesystem;

// True when full lies in base, with the remaining part in rest. For base /data/save,
// /data/save/a/1.sav leaves a/1.sav, while /data/other gives ../other and is turned down. The
// comparison works on the path text alone, so full must already be absolute and normalised; rest
// is left alone on false.
static bool Under(const fs::path& full, const fs::path& base, fs::path* rest) {
  if (base.empty()) return false;
  fs::path r = full.lexically_relative(base.lexically_normal());
  if (r.empty() || *r.begin() == "..") return false;
  *rest = r;
  return true;
}

// Finds the place for full inside folder, or returns an empty string as the refusal. With current
// folder /game and folder /data/save, /game/slots/1.sav becomes /data/save/slots/1.sav. The folder
// itself is tested first: were it /game/save, a path already in it would otherwise count as under
// /game and be nested a second time as /game/save/save.
static std::string MapInto(const fs::path& full, const fs::path& folder) {
  fs::path rest;
  if (Under(full, folder, &rest)) return full.string();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if ((!ec && Under(full, cwd, &rest)) || Under(full, fs::path(WorkingDirectory_Get()), &rest))
    return (folder / rest).string();
  return std::string();
}

static std::string DefaultPath(const char* name, bool forWrite) {
  const BuiltinVariableServices* svc = BuiltinVariables_Services();
  const char* prefix = svc->saveFolderPrefix ? svc->saveFolderPrefix() : "";
  if (!prefix || !prefix[0]) return name;
  std::error_code ec;
  // Normalising before any comparison is what makes the folder test hold: /game/../x.sav becomes
  // /x.sav here and no longer looks like something under /game.
  fs::path full = fs::absolute(fs::path(name), ec).lexically_normal();
  if (ec) return std::string();
  std::string save = MapInto(full, fs::path(prefix));
  if (forWrite) {
    if (save.empty()) ReleaseConsole->Output("Error! not allowing save with filename '%s'\n", name);
    return save;
  }
  // A name that maps into the save folder but has no regular file there falls through to the
  // program's folder. So a file shipped with the game is read until a save of the same name
  // exists.
  if (!save.empty() && fs::is_regular_file(save, ec)) return save;
  return MapInto(full, fs::path(sys::ExecutableFolder()));
}

// An installed resolver takes over completely, including its refusals. Otherwise path is written
// only on success.
bool GameSave_ResolvePath(const char* name, bool forWrite, char* path, size_t pathSize) {
  if (!name || !pathSize) return false;
  if (GameSavePathResolver resolver = GameSave_PathResolver())
    return resolver(name, forWrite, path, pathSize);
  std::string resolved = DefaultPath(name, forWrite);
  // The comparison is >= because the zero byte needs room too: GameSave's array of 1025 takes a
  // path of at most 1024 bytes.
  if (resolved.empty() || resolved.size() >= pathSize) return false;
  memcpy(path, resolved.c_str(), resolved.size() + 1);
  return true;
}

// The state is collected before the name is resolved or a folder made, so a failed collection
// leaves the disk as it was.
bool GameSave(const char* fileName) {
  CSaveBuffer buffer;
  if (!GameSaveBuffer(&buffer)) return false;
  char path[1025];
  if (!GameSave_ResolvePath(fileName, true, path, sizeof path)) return false;
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  // Folders that already exist are no error. A bare file name has no parent path and skips this
  // step, leaving ec clear for the test below.
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    ReleaseConsole->Output("Error! cannot make the folder '%s' for the save: %s\n", parent.c_str(),
                           ec.message().c_str());
    return false;
  }
  // Replaced whole or not at all: a full disk or a kill during the write keeps the previous save.
  std::string error;
  if (!sys::AtomicReplaceFile(path, buffer.Data(), buffer.Position(), &error)) {
    ReleaseConsole->Output("Error! the game could not be saved: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Does nothing when no buffer has this index. The result of the save is dropped, so a script gets
// no failure from here.
void GameSaveToBufferIndex(int32_t index) {
  IBuffer* b = Buffer_Get(index);
  if (b) GameSaveBuffer(b);
}

void GameLoadFromBufferIndex(int32_t index) {
  IBuffer* b = Buffer_Get(index);
  // A queued file load is said to refuse this one before anything about the buffer is said.
  if (!b || GameLoad_FileQueued()) {
    // Called only for its refusal and warning, which is why no bytes are passed. The return that
    // follows also keeps a null b from being used below.
    GameLoadBufferCopy(index, b != nullptr, nullptr, 0);
    return;
  }
  if (b->Alignment() > 1 || b->Kind() == buffer_wrap) {
    // The loader reads items packed one after another; padding between them would be read as data.
    ReleaseConsole->Output(
        "WARNING: game_load_buffer needs a buffer of alignment 1 that does not wrap (buffer %d)\n", index);
    return;
  }
  int64_t at = b->Position(), end = b->UsedSize();
  // With position 10 and used size 50, the 40 bytes from offset 10 are handed over. A position at
  // or past the used size gives a null pointer and size 0, so no pointer beyond the data is
  // formed.
  GameLoadBufferCopy(index, true, at < end ? b->Data() + at : nullptr, at < end ? size_t(end - at) : 0);
}

static void SaveBuiltin(const char* name) { GameSave(name); }
static void LoadBuiltin(const char* name) { GameLoad(name); }

// The services struct is zeroed first, so a member not assigned here is null rather than random.
void GameSaveLoad_InstallBuiltins() {
  GameSaveServices services = {};
  services.save = SaveBuiltin;
  services.load = LoadBuiltin;
  services.saveBuffer = GameSaveToBufferIndex;
  services.loadBuffer = GameLoadFromBufferIndex;
  GameSave_SetServices(&services);
}
