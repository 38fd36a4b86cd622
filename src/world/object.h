// Objects: the templates of instances (sprite, mask, depth, flags, physics, parent, event tables),
// the object table keyed by object index, the OBJT chunk loader, the per-object instance lists and
// the iteration over the instances of a target.
//
// Invariant: the parent links never form a cycle. Loading refuses such data, and a parent that
// would close a cycle is refused both when linking and when set at run time, so every walk up the
// parent chain ends.
#pragma once
#include <cstdint>

#include "world/event.h"

class CInstance;

enum : uint32_t {
  OBJECT_FLAG_SOLID = 1u << 0,
  OBJECT_FLAG_VISIBLE = 1u << 1,
  OBJECT_FLAG_PERSISTENT = 1u << 2,
  OBJECT_FLAG_COLLISIONS = 1u << 3,  // takes part in a collision pair
  OBJECT_FLAG_FAST_TREE = 1u << 4,   // its instances enter the fast-collision tree
};

// Object indices from 0 to this bound name objects; 100000 and above name instances.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

struct ObjectInstanceNode {
  ObjectInstanceNode* next;
  ObjectInstanceNode* previous;
  CInstance* instance;
  uint32_t tableGeneration;  // Object_TableGeneration() when the node was added
};

struct ObjectInstanceList {
  ObjectInstanceNode* head;
  ObjectInstanceNode* tail;
  int32_t count;
};

struct ObjectEventTable {
  int32_t count;
  CEvent** events;  // indexed by sub-kind, null where there is none
};

struct ObjectPoint {
  float x, y;
};

class CObject {
 public:
  explicit CObject(int32_t index);
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  void Clear();
  // Reads an OBJT entry; dataVersion selects the record's layout.
  void LoadFromChunk(const uint8_t* entry, const uint8_t* formBase, int32_t dataVersion);
  void SetName(const char* text);
  void SetNameOwned(char* text);

  // This object's own event; null when absent or without code. A kind outside 0 to 14 or a
  // negative sub-kind is the fatal "Invalid event argument".
  CEvent* GetEvent(int32_t kind, int32_t sub);
  // The event an instance of this object runs, through the ancestors and, for collisions, through
  // the other object's ancestors (FindEvent).
  CEvent* GetEventRecursive(int32_t kind, int32_t sub);
  // Through the ancestors only, without the collision fallback.
  bool HasEvent(int32_t kind, int32_t sub);
  // True when the index is a strict ancestor.
  bool IsDescendantOf(int32_t objectIndex) const;

  void AddInstance(CInstance* instance);
  // Also takes the instance off every other descendants list when a parent changed or an object was
  // deleted since it joined: the ancestors it joined under may no longer be on the chain, and a
  // node left behind would hold its pointer after it is freed.
  bool RemoveInstance(CInstance* instance);
  void ClearInstanceLists();
  bool Compile();

  uint32_t flags = OBJECT_FLAG_VISIBLE | OBJECT_FLAG_FAST_TREE;
  int32_t spriteIndex = -1;
  int32_t depth = 0;
  int32_t parentIndex = -1;
  int32_t maskIndex = -1;
  char* name = nullptr;
  int32_t index;
  uint8_t usesPhysics = 0, physicsSensor = 0;
  int32_t shapeKind = 0, collisionGroup = 0;
  float density = 0, restitution = 0, linearDamping = 0, angularDamping = 0, friction = 0;
  uint8_t awake = 0, kinematic = 0;
  int32_t pointCount = 0;
  ObjectPoint* points = nullptr;
  CObject* parent = nullptr;
  ObjectEventTable eventTables[EV_KIND_COUNT] = {};
  ObjectInstanceList instances = {};            // its own instances
  ObjectInstanceList descendantInstances = {};  // its own and its descendants' instances
};

// The debug overlay's marker word, gathered from sprite indices that carry the marker bit.
extern uint32_t g_ObjectSpriteMarker;

void Object_Init();
bool Object_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
void Object_LinkParents();
bool Object_Prepare();
void Object_Free();
void Object_ClearInstanceLists();

// One more than the highest index given out.
int32_t Object_Count();
CObject* ObjectByIndex(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
int32_t Object_Add();
// Takes the record out of the table; the record itself lives on until the table is freed, since
// instances, a pass walking its lists and the event running may still hold it.
bool Object_Delete(int32_t index);
// Sets an object's parent (negative: none). False, changing nothing, when the object does not exist,
// the parent index is 0 or more and names no object, or the parent is the object itself or one of
// its descendants.
bool Object_SetParent(int32_t index, int32_t parentIndex);
// Counts the changes to the object table and to parents (loading, adding, deleting, freeing,
// parent links), so that a cache of event lookups (FindEvent) knows when it may be out of date.
uint32_t Object_TableGeneration();

// Where the instance iterator finds the room's lists and the two pending lists; null members hold
// nothing.
struct InstanceIteratorSources {
  CInstance* (*activeHead)();
  CInstance* (*inactiveHead)();
  CInstance** (*objectChanges)(int32_t* count);
  CInstance** (*activationChanges)(int32_t* count);
};
void InstanceIterator_SetSources(const InstanceIteratorSources* sources);
// The table as installed (every member null until then).
const InstanceIteratorSources& InstanceIterator_Sources();

// The instances of a target: -1 self, -2 other, -3 all active instances, 0 to 99,999 an object with
// its descendants (then the pending lists, and with includeDeactivated the inactive list), 100,000
// and above an instance id.
class InstanceIterator {
 public:
  InstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
  CInstance* Current();
  void Next();

 private:
  ObjectInstanceNode* node = nullptr;
  CInstance* activeInstance = nullptr;
  CInstance* inactiveInstance = nullptr;
  CObject* objectRecord = nullptr;
  CInstance* single = nullptr;
  int32_t target;
  int32_t state;
  int32_t pendingIndex = 0;
  bool includeDeactivated;
};
