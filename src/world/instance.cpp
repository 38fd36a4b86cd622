#include "world/instance.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <new>

#include "platform/system/system.h"
#include "core/arg_readers.h"
#include "core/chained_hash.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value_serialise.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room_hooks.h"
#include "world/run_room.h"
#include "world/script.h"

uint64_t g_InstanceRemovalMarks;

static CHash<CInstance>* s_ids;
static int32_t s_variableCount;
static InstanceServices s_services;

static void Instance_ActivationChangeRemoveAll(CInstance* instance);

static CInstance** s_changes;
static int32_t s_changeCount, s_changeCapacity;

void Instance_SetVariableCount(int32_t count) { s_variableCount = count; }

static CInstance* s_global;

void GlobalObject_Create(int32_t slots) {
  GlobalObject_Free();
  s_global = new CInstance(0, 0, 0, -1, false);
  s_global->objectKind = OBJECT_KIND_PLAIN;
  if (slots > 0) {
    s_global->SetSlots(static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * (size_t)slots)));
    for (int32_t i = 0; i < slots; i++) s_global->Slots()[i].kind = VALUE_UNSET;
  }
  s_global->slotCount = s_global->capacity = slots;
  Variable_SetGlobalObject(s_global);
  Script_SetGlobalObject(s_global);
}

CInstance* GlobalObject_Get() { return s_global; }

void GlobalObject_Free() {
  if (!s_global) return;
  if (Script_GlobalObject() == s_global) Script_SetGlobalObject(nullptr);
  Variable_SetGlobalObject(nullptr);
  delete s_global;
  s_global = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instance slots
//
// Instances made one after another (a room's placed instances, a burst of creations) take slots
// side by side in blocks, so that a walk over a room's list runs through memory in order, each hot
// line of the layout on a cache line of its own. A slot is one line longer than an instance: at a
// power-of-two stride the hot lines of all instances would fall into an eighth of the cache's sets
// (measured: the 100,000-instance step slower than with the allocator's own spacing). A freed slot
// is taken again first. Under the address sanitizer every instance is an allocation of its own, so
// that a use after deletion is still caught.

#if defined(__SANITIZE_ADDRESS__)
#define KQ_INSTANCE_SLOTS_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_INSTANCE_SLOTS_PLAIN 1
#endif
#endif

// The hot lines start where the prefetches look for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, next) == INSTANCE_HOT_OFFSET,
              "the hot lines moved: change INSTANCE_HOT_OFFSET");
static_assert(offsetof(CInstance, alarm) == INSTANCE_HOT_OFFSET + 64 * INSTANCE_HOT_LINES,
              "the hot lines grew or shrank: change INSTANCE_HOT_LINES");
#pragma GCC diagnostic pop

namespace {
constexpr size_t kSlotSize = INSTANCE_SLOT_BYTES;
static_assert(kSlotSize % alignof(CInstance) == 0, "slots keep the class's alignment");
// The first blocks are small, so that a small game keeps a small pool; past them each block is a
// 2 MiB page of its own where the system gives huge pages, so that a walk over many instances does
// not miss the address cache every few instances.
constexpr size_t kSmallBlockSlots = 128;
constexpr size_t kSmallBlocks = 8;
constexpr size_t kLargeBlockBytes = size_t(2) << 20;
std::mutex s_slotLock;  // instances are made on the main thread, but the lock costs little
void* s_freeSlots;      // freed slots, linked through their first word
char* s_blockNext;
char* s_blockEnd;
size_t s_blockCount;

}  // namespace

void* CInstance::operator new(size_t size) {
#ifdef KQ_INSTANCE_SLOTS_PLAIN
  return ::operator new(size, std::align_val_t(alignof(CInstance)));
#else
  if (size != sizeof(CInstance)) return ::operator new(size, std::align_val_t(alignof(CInstance)));
  std::lock_guard<std::mutex> hold(s_slotLock);
  if (void* slot = s_freeSlots) {
    s_freeSlots = *static_cast<void**>(slot);
    return slot;
  }
  if (s_blockNext == s_blockEnd) {
    // Blocks are kept for the life of the process, reached through the slots handed out.
    size_t bytes = kSmallBlockSlots * kSlotSize;
    char* block = nullptr;
    if (s_blockCount >= kSmallBlocks) {
      block = static_cast<char*>(sys::MapLargePages(kLargeBlockBytes));
      bytes = kLargeBlockBytes / kSlotSize * kSlotSize;
    }
    if (!block) {
      bytes = kSmallBlockSlots * kSlotSize;
      block = static_cast<char*>(std::aligned_alloc(alignof(CInstance), bytes));
    }
    if (!block) throw std::bad_alloc();
    s_blockCount++;
    s_blockNext = block;
    s_blockEnd = block + bytes;
  }
  void* slot = s_blockNext;
  s_blockNext += kSlotSize;
  return slot;
#endif
}

void CInstance::operator delete(void* p, size_t size) {
  if (!p) return;
#ifdef KQ_INSTANCE_SLOTS_PLAIN
  (void)size;
  ::operator delete(p, std::align_val_t(alignof(CInstance)));
#else
  if (size != sizeof(CInstance)) {
    ::operator delete(p, std::align_val_t(alignof(CInstance)));
    return;
  }
  std::lock_guard<std::mutex> hold(s_slotLock);
  *static_cast<void**>(p) = s_freeSlots;
  s_freeSlots = p;
#endif
}

void Instance_SetServices(const InstanceServices* services) {
  s_services = services ? *services : InstanceServices{};
}
InstanceServices Instance_GetServices() { return s_services; }

static void MarkMoved(CInstance* inst) {
  if (s_services.collisionMarkMoved) s_services.collisionMarkMoved(inst);
}

// Floats are compared widened to double; a NaN always counts as a change.
static bool Differs(float a, float b) { return !((double)a == (double)b); }

CInstance::CInstance(float x_, float y_, int32_t id_, int32_t objectIndex, bool join)
    : ZVObjectBase(s_variableCount, (int32_t)VALUE_UNSET) {
  for (int32_t& a : alarm) a = -1;
  creationStamp = EventPassCounter;
  SetObjectIndex(objectIndex, join);
  x = xstart = xprevious = x_;
  y = ystart = yprevious = y_;
  id = id_;
  listIndex = ObjectList_Add(&g_ObjectList, this);
  ObjectList_Pin(this);
  objectKind = OBJECT_KIND_INSTANCE;
}

CInstance::~CInstance() {
  // Its body (and the body's joints) go with it.
  if (physicsObject && Room_PhysicsHooks().instanceDestroyed) Room_PhysicsHooks().instanceDestroyed(this);
  if (object) object->RemoveInstance(this);
  // Until its change is applied the instance still sits on the old object's lists.
  if (pendingOldObject) pendingOldObject->RemoveInstance(this);
  object = nullptr;
  pendingOldObject = nullptr;
  // An instance deleted while queued for an object change must not be reached through the list.
  for (int32_t i = 0; i < s_changeCount; i++)
    if (s_changes[i] == this) s_changes[i] = nullptr;
  // Nor through the other pending lists or the id table: an instance deleted by any path leaves
  // no pointer to itself behind.
  Instance_DepthChangeRemove(this);
  Instance_ActivationChangeRemoveAll(this);
  Instance_TableRemoveInstance(this);
  // Left in the tree, its entry would stay until the room ends and slow every search.
  if (s_services.collisionRemove) s_services.collisionRemove(this);
  if (skeletonInstance && s_services.skeletonFree) s_services.skeletonFree(this);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool join) {
  object_index = objectIndex;
  if (object) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  if (pendingOldObject) {
    pendingOldObject->RemoveInstance(this);
    pendingOldObject = nullptr;
  }
  objectChangePending = false;  // this assignment supersedes a queued change
  if (object_index == -1) object_index = 0;
  object = ObjectByIndex(objectIndex);
  if (!object) return;
  if (join) object->AddInstance(this);
  mask_index = object->maskIndex;
  depth = (float)object->depth;
  solid = (object->flags & OBJECT_FLAG_SOLID) != 0;
  visible = (object->flags & OBJECT_FLAG_VISIBLE) != 0;
  persistent = (object->flags & OBJECT_FLAG_PERSISTENT) != 0;
  SetSpriteIndex(object->spriteIndex);
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::SetSpriteIndex(int32_t sprite) {
  if (skeletonInstance && s_services.skeletonFree) s_services.skeletonFree(this);
  sprite_index = sprite;
  int32_t frames = s_services.spriteFrameCount ? s_services.spriteFrameCount(sprite) : -1;
  if (frames < 0) frames = 0;
  // Compared as reals: an index no integer holds (infinity) is past the frames too, and NaN is not.
  if (std::trunc((double)image_index) >= frames) image_index = 0;
  bboxDirty = true;
  MarkMoved(this);
}

int32_t CInstance::GetImageNumber() const {
  if (s_services.skeletonFrames) {
    int32_t n = s_services.skeletonFrames(const_cast<CInstance*>(this));
    if (n >= 0) return n;
  }
  int32_t frames = s_services.spriteFrameCount ? s_services.spriteFrameCount(sprite_index) : -1;
  return frames < 0 ? 0 : frames;
}

void CInstance::SetPosition(float nx, float ny) {
  if (!Differs(nx, x) && !Differs(ny, y)) return;
  x = nx;
  y = ny;
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::SetImageXScale(float v) {
  if (!Differs(v, image_xscale)) return;
  image_xscale = v;
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::SetImageYScale(float v) {
  if (!Differs(v, image_yscale)) return;
  image_yscale = v;
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::SetImageAngle(float v) {
  if (!Differs(v, image_angle)) return;
  image_angle = v;
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::SetMaskIndex(int32_t mask) {
  if (mask == mask_index) return;
  mask_index = mask;
  bboxDirty = true;
  MarkMoved(this);
}

int32_t CInstance::GetAlarm(int32_t index) const {
  return (uint32_t)index < (uint32_t)INSTANCE_ALARM_COUNT ? alarm[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
  if ((uint32_t)index < (uint32_t)INSTANCE_ALARM_COUNT) alarm[index] = value;
}

// ---------------------------------------------------------------------------------------------
// Object changes

void CInstance::ChangeObject(int32_t objectIndex) {
  if (s_changeCount >= s_changeCapacity) {
    s_changeCapacity = s_changeCapacity ? s_changeCapacity * 2 : 32;
    s_changes =
        static_cast<CInstance**>(KQ_REALLOC(s_changes, sizeof(CInstance*) * (size_t)s_changeCapacity));
  }
  s_changes[s_changeCount++] = this;
  objectChangePending = true;
  object_index = objectIndex;
  if (!pendingOldObject) pendingOldObject = object;
  CObject* o = ObjectByIndex(objectIndex);
  object = o;  // the instance is still on the old object's lists, which pendingOldObject remembers
  if (!o) return;
  mask_index = o->maskIndex;
  // In the layer mode the depth is the layer's: a new object does not change it.
  bool layerMode = g_GameHeader.layerMode;
  if (!layerMode) depth = (float)o->depth;
  solid = (o->flags & OBJECT_FLAG_SOLID) != 0;
  visible = (o->flags & OBJECT_FLAG_VISIBLE) != 0;
  persistent = (o->flags & OBJECT_FLAG_PERSISTENT) != 0;
  SetSpriteIndex(o->spriteIndex);
  if (!layerMode) {
    if (s_services.depthChanged)
      s_services.depthChanged(this);
    else
      Instance_DepthChangeAdd(this);
  }
  // The body was made from the old object's shape: it goes, and the new object's shape makes one.
  if (Room_PhysicsHooks().replaceBody) Room_PhysicsHooks().replaceBody(this, CurrentRoom);
  bboxDirty = true;
  MarkMoved(this);
}

void CInstance::ApplyObjectChange() {
  if (!objectChangePending) return;
  objectChangePending = false;
  if (pendingOldObject) pendingOldObject->RemoveInstance(this);
  pendingOldObject = nullptr;
  if (object) object->AddInstance(this);
  if (!deactivated && s_services.reinsertActive) s_services.reinsertActive(this);
}

CInstance** Instance_ObjectChanges(int32_t* count) {
  *count = s_changeCount;
  return s_changes;
}

void Instance_ApplyObjectChanges() {
  // An instance changed twice in one phase is queued twice but changes lists once.
  for (int32_t i = 0; i < s_changeCount; i++) {
    CInstance* inst = s_changes[i];
    if (!inst) continue;
    for (int32_t j = i + 1; j < s_changeCount; j++)
      if (s_changes[j] == inst) s_changes[j] = nullptr;
    inst->ApplyObjectChange();
  }
  s_changeCount = 0;
}

// ---------------------------------------------------------------------------------------------
// The activation-change and depth-change lists

struct PendingList {
  CInstance** items;
  int32_t count, capacity;
};
static PendingList s_activation, s_depth;

static void PendingAppend(PendingList* list, CInstance* inst) {
  if (list->count >= list->capacity) {
    list->capacity = list->capacity ? list->capacity * 2 : 32;
    list->items =
        static_cast<CInstance**>(KQ_REALLOC(list->items, sizeof(CInstance*) * (size_t)list->capacity));
  }
  list->items[list->count++] = inst;
}

// Removes every occurrence, keeping the order of the rest.
static void PendingRemove(PendingList* list, CInstance* inst) {
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; i++)
    if (list->items[i] != inst) list->items[kept++] = list->items[i];
  list->count = kept;
}

void Instance_ActivationChangeAdd(CInstance* instance) {
  if (instance) PendingAppend(&s_activation, instance);
}

CInstance** Instance_ActivationChanges(int32_t* count) {
  *count = s_activation.count;
  return s_activation.items;
}

void Instance_ActivationChangesClear() { s_activation.count = 0; }

static void Instance_ActivationChangeRemoveAll(CInstance* instance) {
  PendingRemove(&s_activation, instance);
}

void Instance_DepthChangeAdd(CInstance* instance) {
  if (!instance) return;
  for (int32_t i = 0; i < s_depth.count; i++)
    if (s_depth.items[i] == instance) return;
  PendingAppend(&s_depth, instance);
}

CInstance** Instance_DepthChanges(int32_t* count) {
  *count = s_depth.count;
  return s_depth.items;
}

void Instance_DepthChangesClear() { s_depth.count = 0; }

void Instance_DepthChangeRemove(CInstance* instance) { PendingRemove(&s_depth, instance); }

void Instance_PendingListsRemove(CInstance* instance) {
  int32_t kept = 0;
  for (int32_t i = 0; i < s_changeCount; i++)
    if (s_changes[i] != instance) s_changes[kept++] = s_changes[i];
  s_changeCount = kept;
  PendingRemove(&s_depth, instance);
  PendingRemove(&s_activation, instance);
}

// ---------------------------------------------------------------------------------------------
// Copies

void CInstance::CopyFrom(const CInstance* src, bool join) {
  if (object) object->RemoveInstance(this);
  // A change still pending for this instance refers to lists it has just left.
  if (pendingOldObject) pendingOldObject->RemoveInstance(this);
  pendingOldObject = nullptr;
  objectChangePending = false;
  object = nullptr;
  carriedOver = false;
  id = src->id;
  sprite_index = src->sprite_index;
  image_index = src->image_index;
  image_speed = src->image_speed;
  image_xscale = src->image_xscale;
  image_yscale = src->image_yscale;
  image_angle = src->image_angle;
  image_alpha = src->image_alpha;
  image_blend = src->image_blend;
  mask_index = src->mask_index;
  depth = src->depth;
  precise = src->precise;
  x = src->x;
  y = src->y;
  xstart = src->xstart;
  ystart = src->ystart;
  xprevious = src->xprevious;
  yprevious = src->yprevious;
  direction = src->direction;
  speed = src->speed;
  friction = src->friction;
  gravity_direction = src->gravity_direction;
  gravity = src->gravity;
  hspeed = src->hspeed;
  vspeed = src->vspeed;
  bboxDirty = src->bboxDirty;
  if (bboxDirty) MarkMoved(this);
  if (src->skeletonInstance && s_services.skeletonCopy) s_services.skeletonCopy(this, src);
  for (int i = 0; i < 4; i++) bbox[i] = src->bbox[i];
  visible = src->visible;
  solid = src->solid;
  persistent = src->persistent;
  object_index = src->object_index;
  object = src->object;
  if (object && join) object->AddInstance(this);
  for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; i++) alarm[i] = src->alarm[i];
  // The old map and its cells are released first, so nothing leaks.
  CopySlotsFrom(src);
  markedForRemoval = src->markedForRemoval;
  deactivated = src->deactivated;
  path_index = src->path_index;
  path_position = src->path_position;
  path_positionprevious = src->path_positionprevious;
  path_speed = src->path_speed;
  path_scale = src->path_scale;
  path_orientation = src->path_orientation;
  path_endaction = src->path_endaction;
  timeline_index = src->timeline_index;
  timeline_positionprevious = src->timeline_positionprevious;
  timeline_position = src->timeline_position;
  timeline_speed = src->timeline_speed;
  timeline_running = src->timeline_running;
  timeline_loop = src->timeline_loop;
  creationCode = src->creationCode;
  preCreationCode = src->preCreationCode;
  outsideRoom = src->outsideRoom;
  layerId = src->layerId;
}

// ---------------------------------------------------------------------------------------------
// Saved-game record

enum : int32_t { ITEM_U32 = 5, ITEM_S32 = 6, ITEM_F32 = 8 };

namespace {
// Writes numbers one item at a time and remembers a refused write.
struct RecordWriter {
  IValueStream* buffer;
  bool ok = true;
  void Item(int32_t type, double d) {
    RValue v;
    ValueMakeReal(&v, d);
    if (buffer->Write(type, &v) != 0) ok = false;
  }
  void S32(int32_t n) { Item(ITEM_S32, n); }
  void U32(uint32_t n) { Item(ITEM_U32, n); }
  void F32(float f) { Item(ITEM_F32, f); }
  void Flag(bool b) { Item(ITEM_S32, b ? 1 : 0); }
};

// Reads items through the argument readers; after the first item that is missing every later one
// reads as 0 and ok stays false.
struct RecordReader {
  IValueStream* buffer;
  bool ok = true;
  RValue Item(int32_t type) {
    RValue v;
    ValueSetUndefined(&v);
    if (!ok || buffer->Read(type, &v) < 0) {
      ok = false;
      ValueRelease(&v);
      ValueMakeReal(&v, 0);
    }
    return v;
  }
  int32_t S32() {
    RValue v = Item(ITEM_S32);
    int32_t n = ArgInt32(&v, 0);
    ValueRelease(&v);
    return n;
  }
  uint32_t U32() {
    RValue v = Item(ITEM_U32);
    uint32_t n = ArgUInt32(&v, 0);
    ValueRelease(&v);
    return n;
  }
  float F32() {
    RValue v = Item(ITEM_F32);
    float f = ArgFloat(&v, 0);
    ValueRelease(&v);
    return f;
  }
  bool Flag() {
    RValue v = Item(ITEM_S32);
    bool b = ArgBool(&v, 0);
    ValueRelease(&v);
    return b;
  }
};
}  // namespace

bool CInstance::Serialise(IValueStream* buffer) {
  if (bboxDirty && s_services.computeBoundingBox) s_services.computeBoundingBox(this);
  RecordWriter w{buffer};
  w.S32(id);
  w.Flag(deactivated);
  w.S32(object_index);
  w.S32(sprite_index);
  for (float f : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) w.F32(f);
  w.U32(image_blend);
  w.S32(mask_index);
  w.F32(depth);
  w.Flag(precise);
  for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity_direction,
                  gravity, hspeed, vspeed})
    w.F32(f);
  w.S32(bbox[0]);
  w.S32(bbox[2]);
  w.S32(bbox[1]);
  w.S32(bbox[3]);
  w.Flag(visible);
  w.Flag(solid);
  w.Flag(persistent);
  for (int32_t a : alarm) w.S32(a);
  w.Flag(markedForRemoval);
  w.S32(path_index);
  for (float f : {path_position, path_positionprevious, path_speed, path_scale, path_orientation}) w.F32(f);
  w.S32(path_endaction);
  w.F32(path_xstart);
  w.F32(path_ystart);
  w.S32(timeline_index);
  w.F32(timeline_positionprevious);
  w.F32(timeline_position);
  w.F32(timeline_speed);
  w.Flag(timeline_running);
  w.Flag(timeline_loop);
  w.Flag(outsideRoom);
  w.S32(layerId);
  if (slotCount > 0) {
    w.S32(s_variableCount);
    for (int32_t i = 0; i < s_variableCount && w.ok; i++)
      if (!ValueSerialise(GetSlot(i), buffer)) w.ok = false;
  }
  return w.ok;
}

bool CInstance::Deserialise(IValueStream* buffer, bool join) {
  RecordReader r{buffer};
  id = r.S32();
  deactivated = r.Flag();
  SetObjectIndex(r.S32(), join && !deactivated);
  sprite_index = r.S32();
  image_index = r.F32();
  image_speed = r.F32();
  image_xscale = r.F32();
  image_yscale = r.F32();
  image_angle = r.F32();
  image_alpha = r.F32();
  image_blend = r.U32();
  mask_index = r.S32();
  depth = r.F32();
  precise = r.Flag();
  for (float* f : {&x, &y, &xstart, &ystart, &xprevious, &yprevious, &direction, &speed, &friction,
                   &gravity_direction, &gravity, &hspeed, &vspeed})
    *f = r.F32();
  bbox[0] = r.S32();
  bbox[2] = r.S32();
  bbox[1] = r.S32();
  bbox[3] = r.S32();
  visible = r.Flag();
  solid = r.Flag();
  persistent = r.Flag();
  for (int32_t& a : alarm) a = r.S32();
  markedForRemoval = r.Flag();
  path_index = r.S32();
  for (float* f : {&path_position, &path_positionprevious, &path_speed, &path_scale, &path_orientation})
    *f = r.F32();
  path_endaction = r.S32();
  path_xstart = r.F32();
  path_ystart = r.F32();
  timeline_index = r.S32();
  timeline_positionprevious = r.F32();
  timeline_position = r.F32();
  timeline_speed = r.F32();
  timeline_running = r.Flag();
  timeline_loop = r.Flag();
  outsideRoom = r.Flag();
  layerId = r.S32();
  if (!r.ok) return false;
  if (slotCount > 0) {
    int32_t n = r.S32();
    if (!r.ok || n < 0) return false;
    if (n != s_variableCount)
      ReleaseConsole->Output("WARNING! game_load variable mismatch - unpredictable results!");
    for (int32_t i = 0; i < n; i++) {
      RValue* slot = GetSlot(i);
      ValueRelease(slot);
      if (!ValueDeserialise(slot, buffer)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Room lists

void CInstanceList::InsertByDepth(CInstanceList* list, CInstance* inst) {
  // A marked instance joining a list is one more for the removal pass to find.
  if (inst->markedForRemoval) g_InstanceRemovalMarks++;
  list->count++;
  if (!list->head) {
    list->head = list->tail = inst;
    inst->next = inst->previous = nullptr;
    inst->sortDepth = inst->depth;
    return;
  }
  CInstance* at = list->tail;
  while (at && !((double)at->sortDepth <= (double)inst->depth)) at = at->previous;
  if (at) {
    inst->previous = at;
    inst->next = at->next;
    if (at->next)
      at->next->previous = inst;
    else
      list->tail = inst;
    at->next = inst;
  } else {
    inst->previous = nullptr;
    inst->next = list->head;
    list->head->previous = inst;
    list->head = inst;
  }
  inst->sortDepth = inst->depth;
}

bool CInstanceList::Remove(CInstanceList* list, CInstance* inst) {
  if (inst->previous)
    inst->previous->next = inst->next;
  else if (list->head == inst)
    list->head = inst->next;
  if (inst->next)
    inst->next->previous = inst->previous;
  else if (list->tail == inst)
    list->tail = inst->previous;
  inst->next = inst->previous = nullptr;
  list->count--;
  return true;
}

bool CInstanceList::Delete(CInstanceList* list, CInstance* inst, int32_t mode) {
  Remove(list, inst);
  // Freeing without the destructor would leave the instance on its object's lists: both modes
  // that dispose of it run the destructor.
  if (mode == 1 || mode == 2) delete inst;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The instance-id table

// A slot a bucket in front of the table: id and instance of the id that last came to the slot's
// bucket, so that most lookups (each liveness check of the collision passes among them) read one
// slot instead of a bucket and its nodes. While a slot holds an id, it holds what the table finds
// first for that id; an id whose slot another took is looked up in the table.
struct IdSlot {
  int32_t id;
  CInstance* instance;
};
static IdSlot* s_idSlots;
static int32_t s_idSlotMask = -1;

static void RefreshIdSlot(int32_t id) {
  if (!s_idSlots) return;
  IdSlot& slot = s_idSlots[id & s_idSlotMask];
  CHash<CInstance>::Node* n = s_ids->FindNode(id);
  if (n)
    slot = {id, n->data};
  else if (slot.id == id)
    slot.id = -1;
}

// Slots for the table's buckets, filled from its ids (after a resize).
static void RebuildIdSlots() {
  if (s_idSlotMask != s_ids->mask) {
    free(s_idSlots);
    s_idSlotMask = s_ids->mask;
    s_idSlots = static_cast<IdSlot*>(malloc(sizeof(IdSlot) * ((size_t)s_idSlotMask + 1)));
    if (!s_idSlots) {
      s_idSlotMask = -1;
      return;
    }
  }
  for (int32_t i = 0; i <= s_idSlotMask; i++) s_idSlots[i].id = -1;
  for (int32_t i = 0; i <= s_ids->mask; i++)
    for (CHash<CInstance>::Node* n = s_ids->First(i); n; n = n->next)
      if (s_idSlots[n->key & s_idSlotMask].id != n->key) RefreshIdSlot(n->key);
}

void Instance_TableInit() {
  if (s_ids) return;
  s_ids = new CHash<CInstance>(512);
  RebuildIdSlots();
}

void Instance_TableAdd(CInstance* instance) {
  Instance_TableInit();
  // Two instances a bucket at most, so that looking an id up (each liveness check of the collision
  // passes among them) costs the same however many instances there are.
  if (s_ids->count >= 2 * (s_ids->mask + 1)) {
    s_ids->Resize(4 * (s_ids->mask + 1));
    RebuildIdSlots();
  }
  s_ids->Insert(instance->id, instance);
  RefreshIdSlot(instance->id);
}

void Instance_TableRemove(int32_t id) {
  if (!s_ids) return;
  s_ids->Delete(id, CHASH_KEEP);
  RefreshIdSlot(id);
}

bool Instance_TableRemoveInstance(CInstance* instance) {
  if (!s_ids) return false;
  for (CHash<CInstance>::Node* n = s_ids->FindNode(instance->id); n; n = n->next)
    if (n->key == instance->id && n->data == instance) {
      s_ids->DeleteNode(n, CHASH_KEEP);
      RefreshIdSlot(instance->id);
      return true;
    }
  return false;
}

int32_t Instance_TableCount() { return s_ids ? s_ids->count : 0; }

void CInstance::SetDeactivated(bool on) {
  deactivated = on;
  if (Room_LayerHooks().reorderInstance) Room_LayerHooks().reorderInstance(CurrentRoom, this);
}

CInstance* InstanceById(int32_t id) {
  if (id < 0 || !s_ids) return nullptr;
  if (s_idSlots) {
    const IdSlot& slot = s_idSlots[id & s_idSlotMask];
    if (slot.id == id) return slot.instance;
  }
  CHash<CInstance>::Node* n = s_ids->FindNode(id);
  return n ? n->data : nullptr;
}

void Instance_PrefetchId(int32_t id) {
  if (s_idSlots && id >= 0) __builtin_prefetch(&s_idSlots[id & s_idSlotMask]);
}

void DestroyAllInstances() {
  if (!s_ids) return;
  // Each node leaves the table before its instance is deleted, since the destructor looks itself
  // up in the table.
  for (int32_t i = s_ids->mask; i >= 0; i--)
    while (CHash<CInstance>::Node* n = s_ids->First(i)) {
      CInstance* inst = n->data;
      s_ids->DeleteNode(n, CHASH_KEEP);
      RefreshIdSlot(inst->id);
      delete inst;
    }
}
