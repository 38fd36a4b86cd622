// Instances: one live copy of an object in the running room, the self and other of every event.
// An instance is a script object (script_object.h) whose variables live in hashed slots made on
// first use; the fields below are its built-in state. Float state is 32-bit.
//
// A live instance is neither marked for removal nor deactivated; only live instances take part in
// event passes, collisions and target iteration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/script_object.h"

class CObject;
class CCode;
class IValueStream;

// Alarms 0 to 11.
constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Raised by every setting of an instance's removal mark and by every marked instance that enters a
// room's list, so that the room's removal pass can tell that nothing was marked since its last walk.
extern uint64_t g_InstanceRemovalMarks;

// The removal mark: a flag like any other, whose every raising counts in g_InstanceRemovalMarks.
class RemovalMark {
 public:
  RemovalMark() = default;
  RemovalMark(const RemovalMark&) = delete;
  RemovalMark& operator=(bool on) {
    Set(on);
    return *this;
  }
  RemovalMark& operator=(const RemovalMark& other) {
    Set(other.on_);
    return *this;
  }
  operator bool() const { return on_; }

 private:
  void Set(bool on) {
    on_ = on;
    if (on) g_InstanceRemovalMarks++;
  }
  bool on_ = false;
};

class CInstance : public ZVObjectBase {
 public:
  // Takes the object's sprite, mask, depth and flags (SetObjectIndex), then the position and id;
  // enters the global object list. With join, the instance enters its object's instance lists.
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectLists);
  ~CInstance() override;

  // Stores the object (-1 is kept as 0) and takes over its defaults; leaves the old object's lists.
  // Without an object record the instance keeps its values (box dirty, flags false when new).
  void SetObjectIndex(int32_t objectIndex, bool joinObjectLists);
  // Stores the sprite; an image index at or beyond the sprite's frame count goes back to 0.
  void SetSpriteIndex(int32_t sprite);
  // Setters that act only on a change: store, mark the box dirty, tell the collision pass.
  void SetPosition(float x, float y);
  void SetImageXScale(float scale);
  void SetImageYScale(float scale);
  void SetImageAngle(float angle);
  void SetMaskIndex(int32_t mask);
  int32_t GetAlarm(int32_t index) const;
  void SetAlarm(int32_t index, int32_t value);
  // In the layer mode the instance's layer element moves with the flag (deactivated ones go last).
  void SetDeactivated(bool on);
  bool IsLive() const { return !markedForRemoval && !deactivated; }
  // Frames of the instance's sprite; 0 without one.
  int32_t GetImageNumber() const;

  // The object switch of instance_change: takes the new object's defaults at once and queues the
  // instance on the object-change list; ApplyObjectChange moves it between the objects' lists.
  void ChangeObject(int32_t objectIndex);
  void ApplyObjectChange();
  // Copies another instance's state and variables (instance_copy, persistent carry-over); the
  // creation stamp, the list links and the collision fields stay this instance's own.
  void CopyFrom(const CInstance* source, bool joinObjectLists);

  // The instance record of a saved game: the state items in a fixed order, then the game's variable
  // count and that many variable values. Reading stores the items as read (the object's defaults
  // first); false when the record ends early or a value cannot be read, the instance then holding
  // what was read so far.
  bool Serialise(IValueStream* buffer);
  bool Deserialise(IValueStream* buffer, bool joinObjectLists);

  // The layout follows the walks of a frame step. At 100,000 instances every line an instance walk
  // touches is a trip to memory, so the fields that the list walks, event passes, motion, box
  // updates and collision pass read sit together in three lines, the rest before and after; the
  // walks over every instance (the step's first walk, motion, removals) read the first two only.
  // Instances come from a pool of line-aligned slots in creation order (operator new below). Saved
  // games and copies go field by field, so the order is free.
  //
  // Cold: set at creation or by rare calls.
  CCode* creationCode = nullptr;
  CCode* preCreationCode = nullptr;
  CObject* pendingOldObject = nullptr;

  // First hot line: list links, liveness and identity, what every walk reads.
  alignas(64) CInstance* next = nullptr;  // the room's active or inactive list
  CObject* object = nullptr;
  int64_t creationStamp = 0;  // the event-pass counter at construction
  int32_t id = 0;
  int32_t object_index = 0;
  int32_t sprite_index = -1;
  int32_t mask_index = -1;
  int32_t path_index = -1;
  int32_t collisionPassMark = -1;
  float image_index = 0, image_speed = 1;
  bool bboxDirty = true;
  bool visible = false;
  bool solid = false;
  bool persistent = false;
  RemovalMark markedForRemoval;  // every raising counts (g_InstanceRemovalMarks)
  bool deactivated = false;
  bool precise = false;
  bool timeline_running = false;
  // Second hot line: position, motion and box, and what the first walk of the step reads besides.
  float x = 0, y = 0, xprevious = 0, yprevious = 0;
  float hspeed = 0, vspeed = 0, friction = 0, gravity = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom, inclusive
  float path_position = 0, path_positionprevious = 0;
  void* skeletonInstance = nullptr;
  // Third line: read by the box updates, the collision pass and drawing.
  float image_xscale = 1, image_yscale = 1, image_angle = 0;
  float direction = 0, speed = 0, gravity_direction = 270;
  CInstance* previous = nullptr;
  float depth = 0;
  float sortDepth = 0;
  float image_alpha = 1;
  uint32_t image_blend = 0xffffff;
  void* physicsObject = nullptr;
  int32_t layerId = -1;
  bool outsideRoom = false;
  bool onLayer = false;
  bool destroyed = false;
  bool created = false;

  // Cold again.
  int32_t alarm[INSTANCE_ALARM_COUNT];
  float xstart = 0, ystart = 0;
  bool carriedOver = false;
  bool objectChangePending = false;  // queued by ChangeObject, done by ApplyObjectChange
  bool timeline_loop = false;
  float path_speed = 0, path_scale = 1, path_orientation = 0;
  int32_t path_endaction = 0;
  float path_xstart = 0, path_ystart = 0;
  int32_t timeline_index = -1;
  float timeline_positionprevious = 0;
  float timeline_position = 0;
  float timeline_speed = 1;
  int32_t mouseOver = 2;

  // Instances live in pooled slots aligned as the class (instance.cpp).
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
};

// Where the hot lines of an instance start and how many there are (the layout above), for
// prefetches that may be handed a stale or null address; instance.cpp checks the offset.
constexpr size_t INSTANCE_HOT_OFFSET = 192;
constexpr size_t INSTANCE_HOT_LINES = 3;
inline void Instance_PrefetchHot(const CInstance* inst) {
  const char* p = reinterpret_cast<const char*>(inst) + INSTANCE_HOT_OFFSET;
  for (size_t line = 0; line < INSTANCE_HOT_LINES; line++) __builtin_prefetch(p + 64 * line);
}

// Instances come from the pool in creation order, one slot after another, and a room's lists mostly
// keep that order: a walk that follows a list asks for the lines it reads (the first two hot lines)
// of the slot this many places ahead, so the instances it will come to are on their way before the
// list's links lead there. A guess only: a slot not on the walk costs a line, no more.
constexpr size_t INSTANCE_SLOT_BYTES = sizeof(CInstance) + 64;
constexpr size_t INSTANCE_WALK_AHEAD = 8;
inline void Instance_PrefetchWalkAhead(const CInstance* inst) {
  const char* p =
      reinterpret_cast<const char*>(inst) + INSTANCE_HOT_OFFSET + INSTANCE_WALK_AHEAD * INSTANCE_SLOT_BYTES;
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
}

// A room's instance list: doubly linked through next and previous, ascending sort depth from head
// to tail.
struct CInstanceList {
  CInstance* head;
  CInstance* tail;
  int32_t count;

  // Walks from the tail to the first instance at or below the new one's depth and inserts behind
  // it, so equal depths keep their order of insertion; a NaN depth goes to the head.
  static void InsertByDepth(CInstanceList* list, CInstance* instance);
  static bool Remove(CInstanceList* list, CInstance* instance);
  // Removes, then disposes: 1 deletes the instance, any other mode leaves it alone.
  static bool Delete(CInstanceList* list, CInstance* instance, int32_t mode);
};

// What instances ask of the sprites, the collision pass and the room; null members do nothing.
struct InstanceServices {
  int32_t (*spriteFrameCount)(int32_t sprite);  // -1 when the sprite does not exist
  void (*collisionMarkMoved)(CInstance* instance);
  void (*collisionRemove)(CInstance* instance);  // out of the collision tree and its lists, at deletion
  void (*depthChanged)(CInstance* instance);     // queued for the depth-change pass
  void (*reinsertActive)(CInstance* instance);   // out of the room's active list and in again by depth
  void (*computeBoundingBox)(CInstance* instance);
  // Skeleton sprites: the instance's skeleton state goes (sprite change, deletion), is copied with
  // the instance, and gives the frame count of a skeleton sprite (-1 for other sprites).
  void (*skeletonFree)(CInstance* instance);
  void (*skeletonCopy)(CInstance* destination, const CInstance* source);
  int32_t (*skeletonFrames)(CInstance* instance);
};
void Instance_SetServices(const InstanceServices* services);
// The services in use, so that each subsystem can fill in its own members and keep the others.
InstanceServices Instance_GetServices();

// The object-change list: instances whose ChangeObject waits for ApplyObjectChange.
CInstance** Instance_ObjectChanges(int32_t* count);
// Runs ApplyObjectChange on every queued instance and empties the list.
void Instance_ApplyObjectChanges();

// The activation-change list: instances whose deactivated flag changed in the current phase, in
// the order of the changes (an instance may appear twice); the room moves them between its lists
// after the phase (CRoom::ApplyActivation), then the list is emptied.
void Instance_ActivationChangeAdd(CInstance* instance);
CInstance** Instance_ActivationChanges(int32_t* count);
void Instance_ActivationChangesClear();
// The depth-change list: instances whose depth changed, each once, re-sorted after the phase.
void Instance_DepthChangeAdd(CInstance* instance);
CInstance** Instance_DepthChanges(int32_t* count);
void Instance_DepthChangesClear();
// Takes the instance out of one pending list, keeping the others' order.
void Instance_DepthChangeRemove(CInstance* instance);
// Out of all three pending lists (object change, depth change, activation change).
void Instance_PendingListsRemove(CInstance* instance);

// The instance-id table.
void Instance_TableInit();
void Instance_TableAdd(CInstance* instance);
void Instance_TableRemove(int32_t id);
// Removes the entry of this instance (not another one holding the same id); false when absent.
bool Instance_TableRemoveInstance(CInstance* instance);
int32_t Instance_TableCount();
// Null for a negative id or one not in the table; whatever the instance's flags.
CInstance* InstanceById(int32_t id);
// A hint for a lookup of the id soon; nothing changes.
void Instance_PrefetchId(int32_t id);
// Deletes every instance of the table and empties it (shut-down).
void DestroyAllInstances();

// The global object: the script object that holds the global variables and is self and other of
// the global initialisation code. An instance without object, id 0, with a slot array of `slots`
// unset values. Creating it replaces (and deletes) the previous one; it is also handed to the
// variable names and the scripts. The signature fits the loader's createGlobalObject hook.
void GlobalObject_Create(int32_t slots);
CInstance* GlobalObject_Get();
void GlobalObject_Free();

// The instance-variable count that new instances are built with (the compiled game's).
void Instance_SetVariableCount(int32_t count);
