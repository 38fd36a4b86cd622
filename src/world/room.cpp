/*
 * Loads rooms from the game data, copies them, and manages the instances and tiles they hold.
 * LoadFromChunk turns a record into a template whose definitions the room owns; CopyFrom then
 * builds a second room from it and, with create, makes instances and tiles from those definitions.
 * A new instance joins the depth-ordered active list and the id table, and the optional layer,
 * physics and collision hooks are told of it. Removal undoes the layer and table entries before
 * deleting the object. Clear resets a room's settings and contents but leaves its name and
 * definitions, so code that replaces those frees them itself.
 */
#include "world/room.h"

#include <cmath>
#include <cstring>

#include "core/code.h"
#include "core/memory_manager.h"
#include "core/saturate.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room_hooks.h"
#include "world/room_table.h"
#include "world/run_room.h"

int32_t RoomDestroyCount;
static RoomCollisionHooks s_collision;

// The table is copied, so the caller's struct need not outlive the call. Null restores a table of
// null members, which FastCollisions reads as off.
void Room_SetCollisionHooks(const RoomCollisionHooks* hooks) {
  s_collision = hooks ? *hooks : RoomCollisionHooks{};
}
const RoomCollisionHooks& Room_CollisionHooks() { return s_collision; }

static void CreateFixture(CInstance* inst, CRoom* room) {
  if (Room_PhysicsHooks().createFixture) Room_PhysicsHooks().createFixture(inst, room);
}

static void LayerRemove(CRoom* room, CInstance* inst) {
  if (Room_LayerHooks().removeInstance) Room_LayerHooks().removeInstance(room, inst);
}

static bool FastCollisions() { return s_collision.enabled && s_collision.enabled(); }

// Null stays null, while an empty text still gets its own one-byte block. The caller owns the
// result and frees it with KQ_FREE.
static char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(KQ_ALLOC(n));
  memcpy(copy, text, n);
  return copy;
}

template <typename T>
static T* CopyArray(const T* items, int32_t count) {
  // An empty source gives null, and CopyFrom sets its counts from that result, keeping the pair of
  // null array and count 0. The copy is bytewise, so T has to be a plain struct without owned
  // pointers.
  if (!items || count <= 0) return nullptr;
  T* copy = static_cast<T*>(KQ_ALLOC(sizeof(T) * (size_t)count));
  memcpy(copy, items, sizeof(T) * (size_t)count);
  return copy;
}

CRoom::CRoom() {
  // The slots must exist before Clear runs, because it assigns default values through these
  // pointers.
  for (RoomBackground*& b : backgrounds) b = new RoomBackground();
  for (CView*& v : views) v = new CView();
  Clear();
}

CRoom::~CRoom() {
  CRoom* previous = CurrentRoom;
  // Clean-up code and the hooks called from Clear see this room as the current one until the old
  // value is put back at the end.
  CurrentRoom = this;
  // With layers the room's live instances get their clean-up before the room goes.
  if (g_GameHeader.layerMode)
    for (CInstance* inst = active.head; inst; inst = inst->next)
      if (inst->IsLive() && !inst->persistent) PerformEvent(inst, inst, inst->object_index, 12, 0);
  // Clear does not touch the definitions or the name, so they are freed here.
  KQ_FREE(instanceDefs);
  KQ_FREE(tileDefs);
  instanceDefs = nullptr;
  tileDefs = nullptr;
  instanceDefCount = tileDefCount = 0;
  KQ_FREE(caption);
  KQ_FREE(creationCodeName);
  KQ_FREE(name);
  // Clear frees caption and creationCodeName again; without these nulls it would free the same
  // blocks twice.
  caption = creationCodeName = name = nullptr;
  Clear();
  // Only after Clear, which still writes defaults into the backgrounds and views.
  for (RoomBackground* b : backgrounds) delete b;
  for (CView* v : views) delete v;
  // If this room was itself the current one, restoring it would leave a dangling pointer, so null
  // is stored instead.
  CurrentRoom = previous == this ? nullptr : previous;
}

void CRoom::Clear() {
  // Runs while the views still hold their camera ids; the reset further down sets each cameraId to
  // -1.
  if (Room_LayerHooks().freeCameras) Room_LayerHooks().freeCameras(this);
  KQ_FREE(caption);
  caption = nullptr;
  speed = 30;
  width = 640;
  height = 480;
  persistent = false;
  colour = 0xC0C0C0;
  showColour = true;
  for (RoomBackground* b : backgrounds) *b = RoomBackground();
  viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
  for (CView* v : views) *v = CView();
  KQ_FREE(creationCodeName);
  creationCodeName = nullptr;
  creationCode = nullptr;
  physics = false;
  gravityX = gravityY = 0;
  pixelsToMetres = 0.1f;
  if (Room_LayerHooks().clear) Room_LayerHooks().clear(this);
  // The world goes before the instances, taking their bodies with it.
  if (physicsWorld && Room_PhysicsHooks().roomCleared) Room_PhysicsHooks().roomCleared(this);
  DeleteActiveInstances();
  DeleteInactiveInstances();
  // This holds only ids, so it can go after the instances it names.
  KQ_FREE(pendingCreations);
  pendingCreations = nullptr;
  pendingCreationCount = 0;
  KQ_FREE(tiles);
  tiles = nullptr;
  tileCount = tileCapacity = 0;
  tileCache = -1;
}

void CRoom::SetName(const char* text) {
  // The old name is freed before the new text is copied, so text must not point at this room's own
  // name.
  KQ_FREE(name);
  name = CopyText(text);
}

// Only the record side changes: the current speed, instances and running tiles stay as they are.
// hasRecord is what lets CopyFrom build from the definitions, even when there are none.
void CRoom::InitBlankRecord() {
  hasRecord = true;
  recordSpeed = 30;
  KQ_FREE(instanceDefs);
  KQ_FREE(tileDefs);
  instanceDefs = nullptr;
  tileDefs = nullptr;
  instanceDefCount = tileDefCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Loading

static const char* TextAt(const uint8_t* base, uint32_t offset) {
  // Offsets count from the start of the container, and 0 means no text, which CopyText and SetName
  // carry on as null.
  return offset ? reinterpret_cast<const char*>(base + offset) : nullptr;
}

// A list {count, offsets}; an offset of 0 is an empty list (the data check accepts it so).
static uint32_t ListCount(const uint8_t* base, uint32_t offset) {
  return offset ? Le_ReadU32(base + offset) : 0;
}
static const uint8_t* ListEntry(const uint8_t* base, uint32_t offset, uint32_t i) {
  // The first 4 bytes of a list are its count, then come 4-byte offsets relative to base, not to
  // the list. For a list at 1000, entry 2 has its offset read from 1000 + 4 + 8 = 1012. The index
  // must be below ListCount; it is not checked here.
  return base + Le_ReadU32(base + offset + 4 + 4 * i);
}

static RoomBackgroundSize s_backgroundSize;
void Room_SetBackgroundSizeQuery(RoomBackgroundSize query) { s_backgroundSize = query; }
RoomBackgroundSize Room_BackgroundSizeQuery() { return s_backgroundSize; }

bool CRoom::LoadFromChunk(const uint8_t* record, const uint8_t* base) {
  // Clear leaves the old definitions in place, so they are freed separately before new ones are
  // read.
  Clear();
  KQ_FREE(instanceDefs);
  KQ_FREE(tileDefs);
  instanceDefs = nullptr;
  tileDefs = nullptr;
  instanceDefCount = tileDefCount = 0;
  hasRecord = true;

  SetName(TextAt(base, Le_ReadU32(record + 0x00)));
  caption = CopyText(TextAt(base, Le_ReadU32(record + 0x04)));
  // The room size has to be read before the backgrounds, whose stretch factors are worked out from
  // it.
  width = Le_ReadS32(record + 0x08);
  height = Le_ReadS32(record + 0x0C);
  // recordSpeed keeps the value from the data apart from speed, which Clear resets to 30.
  speed = recordSpeed = Le_ReadS32(record + 0x10);
  persistent = Le_ReadU32(record + 0x14) != 0;
  colour = Le_ReadU32(record + 0x18);
  showColour = Le_ReadU32(record + 0x1C) != 0;
  creationCodeName = CopyText("");
  int32_t code = Le_ReadS32(record + 0x20);
  // Kept in the code table, which owns it: copies of the room share it.
  creationCode = code == -1 ? nullptr : CodeByIndex(CodeAdd(code, 0));
  // The low bits are switches and the high 16 bits are the record version. Bit 2 is inverted: when
  // set, it turns the display clear off. For example 0x00020003 gives version 2 with views
  // enabled, the view background cleared and the display buffer cleared.
  uint32_t flags = Le_ReadU32(record + 0x24);
  viewsEnabled = (flags & 1) != 0;
  clearViewBackground = (flags & 2) != 0;
  clearDisplayBuffer = (flags & 4) == 0;
  recordVersion = int16_t(flags >> 16);

  // Older data leaves the defaults set by Clear. Gravity is stored as a float but kept as a whole
  // number, cut towards zero, so 9.8 becomes 9.
  if (g_GameHeader.dataVersion >= 6) {
    physics = Le_ReadU32(record + 0x38) != 0;
    gravityX = (int32_t)Le_ReadF32(record + 0x4C);
    gravityY = (int32_t)Le_ReadF32(record + 0x50);
    pixelsToMetres = Le_ReadF32(record + 0x54);
  }

  uint32_t list = Le_ReadU32(record + 0x28);
  uint32_t n = ListCount(base, list);
  // Entries beyond the eight slots are ignored, and slots without an entry keep their defaults.
  for (uint32_t k = 0; k < n && k < (uint32_t)ROOM_BACKGROUND_COUNT; k++) {
    const uint8_t* b = ListEntry(base, list, k);
    RoomBackground* bg = backgrounds[k];
    bg->visible = Le_ReadU32(b + 0x00) != 0;
    bg->foreground = Le_ReadU32(b + 0x04) != 0;
    bg->index = Le_ReadS32(b + 0x08);
    bg->x = (float)Le_ReadS32(b + 0x0C);
    bg->y = (float)Le_ReadS32(b + 0x10);
    bg->htiled = Le_ReadU32(b + 0x14) != 0;
    bg->vtiled = Le_ReadU32(b + 0x18) != 0;
    bg->hspeed = (float)Le_ReadS32(b + 0x1C);
    bg->vspeed = (float)Le_ReadS32(b + 0x20);
    bg->blend = 0xFFFFFF;
    bg->alpha = 1;
    int32_t w = 0, h = 0;
    // A stretched background is scaled to fill the room: a 320 wide image in a 640 wide room gets
    // xscale 2. Without a size query, or for a background that does not exist, the scale stays 1;
    // the tests on w and h also prevent a division by zero.
    if (Le_ReadU32(b + 0x24) != 0 && s_backgroundSize && s_backgroundSize(bg->index, &w, &h)) {
      if (w > 0) bg->xscale = (float)((double)width / (double)w);
      if (h > 0) bg->yscale = (float)((double)height / (double)h);
    }
  }

  list = Le_ReadU32(record + 0x2C);
  n = ListCount(base, list);
  for (uint32_t k = 0; k < n && k < (uint32_t)ROOM_VIEW_COUNT; k++) {
    const uint8_t* v = ListEntry(base, list, k);
    CView* view = views[k];
    view->visible = Le_ReadU32(v + 0x00) != 0;
    view->xview = (float)Le_ReadS32(v + 0x04);
    view->yview = (float)Le_ReadS32(v + 0x08);
    view->wview = (float)Le_ReadS32(v + 0x0C);
    view->hview = (float)Le_ReadS32(v + 0x10);
    view->xport = Le_ReadS32(v + 0x14);
    view->yport = Le_ReadS32(v + 0x18);
    view->wport = Le_ReadS32(v + 0x1C);
    view->hport = Le_ReadS32(v + 0x20);
    view->angle = 0;
    view->hborder = Le_ReadS32(v + 0x24);
    view->vborder = Le_ReadS32(v + 0x28);
    view->hspeed = Le_ReadS32(v + 0x2C);
    view->vspeed = Le_ReadS32(v + 0x30);
    view->objectToFollow = Le_ReadS32(v + 0x34);
  }
  // Called once the views are filled. The null source tells the hook that they came from the data,
  // where CopyFrom passes the room it copied.
  if (Room_LayerHooks().takeCameras) Room_LayerHooks().takeCameras(this, nullptr, (int32_t)n);

  // Placed instances and tiles are copied out of the data, their code words turned into code-table
  // entries in the copy: the data stays as it was, so loading it a second time (a restart) reads the
  // same code entry indices.
  list = Le_ReadU32(record + 0x30);
  n = ListCount(base, list);
  // An empty list allocates nothing and leaves the null array with count 0.
  if (n > 0) {
    instanceDefs = static_cast<RoomInstanceDef*>(KQ_ALLOC(sizeof(RoomInstanceDef) * (size_t)n));
    instanceDefCount = (int32_t)n;
    for (uint32_t k = 0; k < n; k++) {
      const uint8_t* p = ListEntry(base, list, k);
      RoomInstanceDef* d = &instanceDefs[k];
      d->x = Le_ReadS32(p + 0x00);
      d->y = Le_ReadS32(p + 0x04);
      d->objectIndex = Le_ReadS32(p + 0x08);
      d->id = Le_ReadS32(p + 0x0C);
      d->creationCode = CodeAdd(Le_ReadS32(p + 0x10), 0);
      d->xscale = Le_ReadF32(p + 0x14);
      d->yscale = Le_ReadF32(p + 0x18);
      d->colour = Le_ReadU32(p + 0x1C);
      d->angle = Le_ReadF32(p + 0x20);
      d->preCreationCode = CodeAdd(Le_ReadS32(p + 0x24), 0);
    }
  }

  list = Le_ReadU32(record + 0x34);
  n = ListCount(base, list);
  if (n > 0) {
    tileDefs = static_cast<RoomTileDef*>(KQ_ALLOC(sizeof(RoomTileDef) * (size_t)n));
    tileDefCount = (int32_t)n;
    for (uint32_t k = 0; k < n; k++) {
      const uint8_t* p = ListEntry(base, list, k);
      RoomTileDef* t = &tileDefs[k];
      t->x = Le_ReadS32(p + 0x00);
      t->y = Le_ReadS32(p + 0x04);
      t->background = Le_ReadS32(p + 0x08);
      t->left = Le_ReadS32(p + 0x0C);
      t->top = Le_ReadS32(p + 0x10);
      t->width = Le_ReadS32(p + 0x14);
      t->height = Le_ReadS32(p + 0x18);
      t->depth = Le_ReadS32(p + 0x1C);
      t->id = Le_ReadS32(p + 0x20);
      t->xscale = Le_ReadF32(p + 0x24);
      t->yscale = Le_ReadF32(p + 0x28);
      t->colour = Le_ReadU32(p + 0x2C);
    }
  }
  // The layer offset is read only from version 2 records on; an offset of 0 reaches the hook as
  // null. This comes last, when the rest of the room is already loaded.
  if (recordVersion >= 2) {
    uint32_t layers = Le_ReadU32(record + 0x58);
    if (Room_LayerHooks().load) Room_LayerHooks().load(this, layers ? base + layers : nullptr, base);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Copies

void CRoom::CopyFrom(const CRoom* source, bool create) {
  // Clear runs before anything is read from the source, so the source must be a different room.
  // The name is not copied.
  Clear();
  if (!source) return;
  caption = CopyText(source->caption);
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  showColour = source->showColour;
  creationCodeName = CopyText(source->creationCodeName);
  // Only the pointer is shared, since the code table owns the code; the texts around it are
  // duplicated because each room frees its own.
  creationCode = source->creationCode;
  physics = source->physics;
  gravityX = source->gravityX;
  gravityY = source->gravityY;
  pixelsToMetres = source->pixelsToMetres;
  recordVersion = source->recordVersion;
  // The values are copied, not the pointers: each room deletes its own slots in its destructor.
  for (int32_t k = 0; k < ROOM_BACKGROUND_COUNT; k++) *backgrounds[k] = *source->backgrounds[k];
  viewsEnabled = source->viewsEnabled;
  clearViewBackground = source->clearViewBackground;
  clearDisplayBuffer = source->clearDisplayBuffer;
  for (int32_t k = 0; k < ROOM_VIEW_COUNT; k++) {
    // The source's surface is not taken over: this view keeps its own surfaceId, already reset by
    // Clear, across the struct assignment.
    int32_t surface = views[k]->surfaceId;
    *views[k] = *source->views[k];
    views[k]->surfaceId = surface;
    // Without layers the copy must not keep the source's camera id.
    if (!g_GameHeader.layerMode) views[k]->cameraId = -1;
  }
  if (Room_LayerHooks().takeCameras) Room_LayerHooks().takeCameras(this, source, 8);

  // The definitions: always this room's own copies, so no room points into another's blocks.
  KQ_FREE(instanceDefs);
  KQ_FREE(tileDefs);
  instanceDefs = CopyArray(source->instanceDefs, source->instanceDefCount);
  // The count follows the copied array, so a null array cannot be left with a nonzero count.
  instanceDefCount = instanceDefs ? source->instanceDefCount : 0;
  tileDefs = CopyArray(source->tileDefs, source->tileDefCount);
  tileDefCount = tileDefs ? source->tileDefCount : 0;
  hasRecord = source->hasRecord;
  recordSpeed = source->recordSpeed;
  // Layers and physics are set up before any instance is made, because CreateFixture and
  // placeTemplateInstance below work on this same room.
  if (Room_LayerHooks().copy) Room_LayerHooks().copy(this, source);
  if (physics && Room_PhysicsHooks().roomBuilt) Room_PhysicsHooks().roomBuilt(this);

  if (create && source->hasRecord) {
    if (source->instanceDefCount > 0) {
      // Sized for every definition, though skipped ones add nothing: 5 definitions with 2 negative
      // object indices give space for 5 ids and a count of 3.
      pendingCreations = static_cast<int32_t*>(KQ_ALLOC(sizeof(int32_t) * (size_t)source->instanceDefCount));
      pendingCreationCount = 0;
      for (int32_t k = 0; k < source->instanceDefCount; k++) {
        const RoomInstanceDef* d = &source->instanceDefs[k];
        if (d->objectIndex < 0) continue;
        CInstance* inst = new CInstance((float)d->x, (float)d->y, d->id, d->objectIndex, true);
        inst->creationCode = CodeByIndex(d->creationCode);
        inst->preCreationCode = CodeByIndex(d->preCreationCode);
        inst->SetImageXScale(d->xscale);
        inst->SetImageYScale(d->yscale);
        // The packed colour is split into blend and alpha: 0x80FFFFFF gives blend 0xFFFFFF and
        // alpha 128 / 255, about 0.5.
        inst->image_blend = d->colour & 0xFFFFFF;
        inst->image_alpha = (float)(d->colour >> 24) / 255.0f;
        inst->SetImageAngle(d->angle);
        // Made after scale and angle are set, so the hook sees the instance as it was placed.
        CreateFixture(inst, this);
        CurrentEventObject = inst->object_index;
        if (Room_LayerHooks().placeTemplateInstance) Room_LayerHooks().placeTemplateInstance(this, inst);
        CInstanceList::InsertByDepth(&active, inst);
        Instance_TableAdd(inst);
        if (FastCollisions() && s_collision.addInstance) s_collision.addInstance(inst);
        // Ids are kept in definition order, which can differ from the depth order of the active
        // list.
        pendingCreations[pendingCreationCount++] = inst->id;
      }
    }
    if (source->tileDefCount > 0) {
      tiles = static_cast<RoomTile*>(KQ_ALLOC_CLEAR(sizeof(RoomTile) * (size_t)source->tileDefCount));
      // The array is exactly full, so the first AddRunningTile after this makes it grow.
      tileCount = tileCapacity = source->tileDefCount;
      for (int32_t k = 0; k < tileCount; k++) {
        const RoomTileDef* d = &source->tileDefs[k];
        RoomTile* t = &tiles[k];
        t->x = (float)d->x;
        t->y = (float)d->y;
        t->depth = (float)d->depth;
        t->index = d->background;
        t->xo = d->left;
        t->yo = d->top;
        t->w = d->width;
        t->h = d->height;
        t->id = d->id;
        t->xscale = d->xscale;
        t->yscale = d->yscale;
        t->blend = d->colour & 0xFFFFFF;
        t->alpha = (float)(d->colour >> 24) / 255.0f;
        t->visible = true;
      }
    }
  } else {
    // Also reached with create set when the source has no record; the running tiles are then
    // copied with their current values.
    tiles = CopyArray(source->tiles, source->tileCount);
    tileCount = tileCapacity = tiles ? source->tileCount : 0;
  }

  // The source's own instances come after any made from definitions. They enter the list and the
  // id table, but no fixture, layer or collision hook is called for them here.
  for (CInstance* s = source->active.head; s; s = s->next) {
    CInstance* inst = new CInstance(0, 0, 0, 0, false);
    inst->CopyFrom(s, true);
    CInstanceList::InsertByDepth(&active, inst);
    Instance_TableAdd(inst);
  }
  for (CInstance* s = source->inactive.head; s; s = s->next) {
    CInstance* inst = new CInstance(0, 0, 0, 0, false);
    inst->CopyFrom(s, false);
    // Linked by hand at the tail, because the inactive list keeps the order of deactivation and
    // InsertByDepth would lose it. The count has to be kept in step too.
    inst->previous = inactive.tail;
    inst->next = nullptr;
    if (inactive.tail)
      inactive.tail->next = inst;
    else
      inactive.head = inst;
    inactive.tail = inst;
    inactive.count++;
  }
}

// ---------------------------------------------------------------------------------------------
// Instances

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
  // The fixture is made before the instance enters the list and the table. The collision hook
  // comes last, when the instance is fully registered.
  CInstance* inst = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
  CreateFixture(inst, this);
  CInstanceList::InsertByDepth(&active, inst);
  Instance_TableAdd(inst);
  if (Room_LayerHooks().addInstance) Room_LayerHooks().addInstance(this, inst);
  if (FastCollisions() && s_collision.addInstance) s_collision.addInstance(inst);
  return inst;
}

CInstance* CRoom::CreateInstanceDepth(float x, float y, int32_t depth, int32_t objectIndex) {
  CInstance* inst = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
  // The depth has to be set before InsertByDepth, which uses it to find the place in the list.
  inst->depth = (float)depth;
  CreateFixture(inst, this);
  CInstanceList::InsertByDepth(&active, inst);
  Instance_TableAdd(inst);
  if (Room_LayerHooks().addInstance) Room_LayerHooks().addInstance(this, inst);
  if (FastCollisions() && s_collision.addInstance) s_collision.addInstance(inst);
  return inst;
}

// Compares pointers only and never reads through inst, at the cost of a walk along the whole list.
static bool ListHolds(const CInstanceList* list, const CInstance* inst) {
  for (CInstance* i = list->head; i; i = i->next)
    if (i == inst) return true;
  return false;
}

void CRoom::RemoveInstance(CInstance* inst) {
  if (!inst) return;
  // The layer and id table let go of the instance first, while it still exists. An instance found
  // in neither list is unregistered but not deleted.
  LayerRemove(this, inst);
  Instance_TableRemoveInstance(inst);
  // The list the instance is really in: one deactivated during the current phase still sits in the
  // active list until the activation pass moves it.
  if (ListHolds(&inactive, inst))
    CInstanceList::Delete(&inactive, inst, 1);
  else if (ListHolds(&active, inst))
    CInstanceList::Delete(&active, inst, 1);
}

void CRoom::ProcessRemovals() {
  // Nothing was marked since this room's last walk (every mark and every marked instance joining a
  // list counts): the walk would find nothing, and at 100,000 instances it is a trip to memory each.
  static const CRoom* s_walkedRoom;
  // One memory serves all rooms: a walk of another room replaces it, so coming back to this one
  // means walking once more.
  static uint64_t s_walkedMarks;
  // Read before the walk, so a mark made while instances are being deleted leaves the stored count
  // behind and the next call walks again.
  const uint64_t marks = g_InstanceRemovalMarks;
  if (s_walkedRoom == this && s_walkedMarks == marks) {
    // Reset here as well, so that destroys counted now do not push a later pass over the limit.
    RoomDestroyCount = 0;
    return;
  }
  bool rebuild = false;
  // Past 250 destroys the whole tree is dropped first and rebuilt once from what remains; exactly
  // 250 still keeps the tree.
  if (FastCollisions() && RoomDestroyCount > 250 && s_collision.deleteTree) {
    s_collision.deleteTree();
    rebuild = true;
  }
  for (CInstance* inst = active.head; inst;) {
    // Read before the delete, after which inst can no longer be used. Only the active list is
    // walked, so a marked inactive instance stays until it is activated.
    CInstance* next = inst->next;
    if (inst->markedForRemoval) {
      LayerRemove(this, inst);
      Instance_DepthChangeRemove(inst);
      Instance_TableRemoveInstance(inst);
      CInstanceList::Delete(&active, inst, 1);
    }
    inst = next;
  }
  if (rebuild && s_collision.rebuildTree) s_collision.rebuildTree();
  RoomDestroyCount = 0;
  s_walkedRoom = this;
  s_walkedMarks = marks;
}

// Two passes, one per direction. An instance activated by the first has its flag clear, so the
// second leaves it where it is.
void CRoom::ApplyActivation() {
  for (CInstance* inst = inactive.head; inst;) {
    CInstance* next = inst->next;
    if (!inst->deactivated) {
      CInstanceList::Remove(&inactive, inst);
      CInstanceList::InsertByDepth(&active, inst);
      // The object's own instance list follows activation: instances join it here and leave it in
      // the second pass.
      if (inst->object) inst->object->AddInstance(inst);
    }
    inst = next;
  }
  for (CInstance* inst = active.head; inst;) {
    // Saved first, because relinking at the inactive tail sets inst->next to null and would end
    // this walk early.
    CInstance* next = inst->next;
    if (inst->deactivated) {
      CInstanceList::Remove(&active, inst);
      inst->previous = inactive.tail;
      inst->next = nullptr;
      if (inactive.tail)
        inactive.tail->next = inst;
      else
        inactive.head = inst;
      inactive.tail = inst;
      inactive.count++;
      if (inst->object) inst->object->RemoveInstance(inst);
    }
    inst = next;
  }
}

void CRoom::DeleteActiveInstances() {
  // The head is read afresh on each turn, so the loop relies on Delete unlinking the instance. No
  // clean-up event is run here; the destructor does that before it calls Clear.
  while (CInstance* inst = active.head) {
    LayerRemove(this, inst);
    Instance_TableRemoveInstance(inst);
    CInstanceList::Delete(&active, inst, 1);  // the destructor leaves the pending lists
  }
}

void CRoom::DeleteInactiveInstances() {
  while (CInstance* inst = inactive.head) {
    LayerRemove(this, inst);
    Instance_TableRemoveInstance(inst);
    CInstanceList::Delete(&inactive, inst, 1);
  }
}

void CRoom::CleanUpPersistent() {
  // The destructor's clean-up pass skips persistent instances; this one takes just those.
  for (CInstance* inst = active.head; inst; inst = inst->next)
    if (inst->persistent) PerformEvent(inst, inst, inst->object_index, 12, 0);
}

void CRoom::Scroll() {
  // Hidden slots move as well, so a background made visible later shows up where its speed has
  // carried it. The sum is done in double and rounded to float once.
  for (RoomBackground* b : backgrounds) {
    b->x = (float)((double)b->x + (double)b->hspeed);
    b->y = (float)((double)b->y + (double)b->vspeed);
  }
}

void CRoom::Update() {
  if (Room_LayerHooks().update) Room_LayerHooks().update(this);
}

// ---------------------------------------------------------------------------------------------
// Running tiles

int32_t CRoom::AddRunningTile(const RoomTile* tile) {
  // Grows by 10 at a time and works from an empty array too. The tile passed in must not lie
  // inside this array, since growing can move it.
  if (tileCount >= tileCapacity) {
    tileCapacity += 10;
    tiles = static_cast<RoomTile*>(KQ_REALLOC(tiles, sizeof(RoomTile) * (size_t)tileCapacity));
  }
  tiles[tileCount] = *tile;
  // The id in the passed tile is replaced by a fresh one.
  tiles[tileCount].id = Room_NextTileId();
  // Lets a FindTile for the new id succeed without a search.
  tileCache = tileCount;
  return tileCount++;
}

int32_t CRoom::FindTile(int32_t id) {
  // The cache is only a hint, checked against both count and id, so deleting or sorting need not
  // update it. If tile 4 is cached and tile 1 is deleted, the cached tile moves to 3, the id test
  // fails and the search finds it again.
  if (tileCache >= 0 && tileCache < tileCount && tiles[tileCache].id == id) return tileCache;
  for (int32_t i = 0; i < tileCount; i++)
    if (tiles[i].id == id) {
      tileCache = i;
      return i;
    }
  return -1;
}

void CRoom::DeleteTile(int32_t index) {
  if (index < 0 || index >= tileCount) return;
  // Closes the gap and keeps the order: with 5 tiles and index 1, the 3 tiles after it move down.
  // For the last tile the size is 0.
  memmove(&tiles[index], &tiles[index + 1], sizeof(RoomTile) * (size_t)(tileCount - index - 1));
  tileCount--;
  if (tileCount == 0) {
    // The array goes with its last tile, as in RemoveTiles; the zero capacity makes the next
    // AddRunningTile allocate anew.
    KQ_FREE(tiles);
    tiles = nullptr;
    tileCapacity = 0;
  }
}

void CRoom::TileLayerHide(float depth) {
  // A tile layer is no object of its own, just the tiles whose depth equals the given value
  // exactly.
  for (int32_t i = 0; i < tileCount; i++)
    if (tiles[i].depth == depth) tiles[i].visible = false;
}

void CRoom::TileLayerShow(float depth) {
  for (int32_t i = 0; i < tileCount; i++)
    if (tiles[i].depth == depth) tiles[i].visible = true;
}

void CRoom::TileLayerShift(float depth, float dx, float dy) {
  for (int32_t i = 0; i < tileCount; i++)
    if (tiles[i].depth == depth) {
      tiles[i].x += dx;
      tiles[i].y += dy;
    }
}

// Tiles given the depth of another layer merge with it and can no longer be told apart by depth.
// The array is not reordered here; SortTiles does that.
void CRoom::TileLayerDepth(float depth, float newDepth) {
  for (int32_t i = 0; i < tileCount; i++)
    if (tiles[i].depth == depth) tiles[i].depth = newDepth;
}

// Removes the tiles that match, keeping the others in order; frees the array when none is left.
template <typename Match>
static void RemoveTiles(CRoom* room, Match match) {
  // Compacts in place: kept never runs ahead of i, so no tile is overwritten before it has been
  // read.
  int32_t kept = 0;
  for (int32_t i = 0; i < room->tileCount; i++)
    if (!match(room->tiles[i])) room->tiles[kept++] = room->tiles[i];
  if (kept == room->tileCount) return;
  room->tileCount = kept;
  if (kept == 0) {
    KQ_FREE(room->tiles);
    room->tiles = nullptr;
    room->tileCapacity = 0;
  }
}

void CRoom::TileLayerDelete(float depth) {
  RemoveTiles(this, [depth](const RoomTile& t) { return t.depth == depth; });
}

// The tile's rectangle, half-open, its ends swapped on a negative scale.
static bool TileHolds(const RoomTile& t, float px, float py) {
  // A tile at x 100 with width 32 and xscale -1 spans 100 to 68, swapped to 68 up to but not
  // including 100. A scale of 0 gives an empty rectangle that holds no point.
  float x1 = t.x, x2 = t.x + (float)t.w * t.xscale;
  float y1 = t.y, y2 = t.y + (float)t.h * t.yscale;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  return px >= x1 && px < x2 && py >= y1 && py < y2;
}

void CRoom::TileLayerDeleteAt(float depth, float x, float y) {
  RemoveTiles(this, [depth, x, y](const RoomTile& t) { return t.depth == depth && TileHolds(t, x, y); });
}

// Of the tiles at this depth that hold the point, the one with the nearest centre wins; on a tie
// the lower index stays, because the comparison is strict.
int32_t CRoom::TileLayerFind(float depth, float x, float y) {
  int32_t best = -1;
  double bestDistance = 0;
  for (int32_t i = 0; i < tileCount; i++) {
    const RoomTile& t = tiles[i];
    if (t.depth != depth || !TileHolds(t, x, y)) continue;
    // Correct for negative scales without swapping: x 100, width 32 and xscale -1 give a centre of
    // 84, the middle of 68 to 100.
    double cx = (double)t.x + (double)t.w * (double)t.xscale / 2;
    double cy = (double)t.y + (double)t.h * (double)t.yscale / 2;
    // The squared distance is enough for comparing, so no root is taken.
    double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void CRoom::SortTiles() {
  bool ordered = true;
  // One pass finds an array already in order and leaves it untouched, saving the moves below.
  for (int32_t i = 1; i < tileCount && ordered; i++)
    if (tiles[i].depth > tiles[i - 1].depth) ordered = false;
  if (ordered) return;
  // Stable insertion sort, larger depth first.
  for (int32_t i = 1; i < tileCount; i++) {
    RoomTile t = tiles[i];
    int32_t j = i;
    // The strict comparison stops at an equal depth, which keeps tiles of one layer in their
    // order. Depths 10, 30, 20 become 30, 10, 20 and then 30, 20, 10.
    while (j > 0 && tiles[j - 1].depth < t.depth) {
      tiles[j] = tiles[j - 1];
      j--;
    }
    tiles[j] = t;
  }
}

// ---------------------------------------------------------------------------------------------
// Template editing

int32_t CRoom::AddInstanceDef(float x, float y, int32_t objectIndex) {
  // Changes the template only: no live instance is made until CopyFrom runs with create. Each call
  // copies the whole array into a block one entry larger, and the old block is freed only after
  // that.
  RoomInstanceDef* defs =
      static_cast<RoomInstanceDef*>(KQ_ALLOC(sizeof(RoomInstanceDef) * (size_t)(instanceDefCount + 1)));
  if (instanceDefCount > 0) memcpy(defs, instanceDefs, sizeof(RoomInstanceDef) * (size_t)instanceDefCount);
  RoomInstanceDef* d = &defs[instanceDefCount];
  // The definitions store whole coordinates, so the float position is converted here and clamped
  // to the 32-bit range.
  d->x = SaturateInt32(x);
  d->y = SaturateInt32(y);
  d->objectIndex = objectIndex;
  d->id = Room_NextInstanceId();
  d->creationCode = -1;
  d->preCreationCode = -1;
  d->xscale = d->yscale = 1;
  // White blend with alpha byte 255, which CopyFrom turns into an alpha of 1.
  d->colour = 0xFFFFFFFFu;
  d->angle = 0;
  KQ_FREE(instanceDefs);
  instanceDefs = defs;
  instanceDefCount++;
  // Without this, CopyFrom would ignore the definitions of a room that was not loaded from data.
  hasRecord = true;
  return d->id;
}

int32_t CRoom::AddTile(int32_t background, int32_t left, int32_t top, int32_t width_, int32_t height_,
                       int32_t x, int32_t y, int32_t depth, float xscale, float yscale,
                       uint32_t colourAlpha) {
  RoomTileDef* defs = static_cast<RoomTileDef*>(KQ_ALLOC(sizeof(RoomTileDef) * (size_t)(tileDefCount + 1)));
  if (tileDefCount > 0) memcpy(defs, tileDefs, sizeof(RoomTileDef) * (size_t)tileDefCount);
  // The initialiser below is positional and must follow the field order of RoomTileDef, which
  // differs from the parameter order: x and y come first, and the new id sits after depth.
  RoomTileDef* t = &defs[tileDefCount];
  *t = RoomTileDef{x,       y,     background,        left,   top,    width_,
                   height_, depth, Room_NextTileId(), xscale, yscale, colourAlpha};
  KQ_FREE(tileDefs);
  tileDefs = defs;
  tileDefCount++;
  hasRecord = true;
  return t->id;
}

// Running tiles are untouched, and hasRecord stays as it was, so a later copy with create still
// uses the record, now without tiles.
void CRoom::ClearTileDefs() {
  KQ_FREE(tileDefs);
  tileDefs = nullptr;
  tileDefCount = 0;
}
