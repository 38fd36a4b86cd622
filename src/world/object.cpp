/*
 * Holds the table of object records, loads them from the game data, links them to their parents,
 * and finds the instances that a target value names. Each record lists its own instances and,
 * separately, those of itself and its descendants; an instance joins and leaves the second kind of
 * list by a walk up the parent chain. Table and parent changes raise a generation number, which
 * tells a leaving instance whether the chain it joined under may have changed. Deleted records
 * stay allocated until the table is freed. InstanceIterator reads the descendant lists first, then
 * the lists of pending changes.
 */
#include "world/object.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/chained_hash.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/event_dispatch.h"
#include "world/instance.h"

uint32_t g_ObjectSpriteMarker;

static CHash<CObject>* s_objects;
// One past the highest index given out, not the number of records present: gaps and deleted
// objects still count. It also caps every walk up a parent chain in this file, so it must be set
// before such a walk.
static int32_t s_objectCount;
// Deleted records, kept until the table goes (Object_Delete).
static std::vector<CObject*> s_deleted;
static InstanceIteratorSources s_sources;

static char* CopyText(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(KQ_ALLOC(n));
  memcpy(copy, text, n);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// CObject

CObject::CObject(int32_t index_) : index(index_) {}

// The name is freed here because Clear keeps it: LoadFromChunk also calls Clear, on a record that
// may already be named.
CObject::~CObject() {
  Clear();
  KQ_FREE(name);
}

static void ListClear(ObjectInstanceList* list) {
  for (ObjectInstanceNode* n = list->head; n;) {
    ObjectInstanceNode* next = n->next;
    KQ_FREE(n);
    n = next;
  }
  *list = ObjectInstanceList{};
}

// Frees the events, the points and the list nodes; the instances those nodes point at are not
// touched. Event slots may be null, which delete accepts.
void CObject::Clear() {
  flags = OBJECT_FLAG_VISIBLE | OBJECT_FLAG_FAST_TREE;
  spriteIndex = parentIndex = maskIndex = -1;
  depth = 0;
  parent = nullptr;
  usesPhysics = physicsSensor = 0;
  pointCount = 0;
  KQ_FREE(points);
  points = nullptr;
  for (ObjectEventTable& t : eventTables) {
    for (int32_t s = 0; s < t.count; s++) delete t.events[s];
    KQ_FREE(t.events);
    t = ObjectEventTable{};
  }
  ListClear(&instances);
  ListClear(&descendantInstances);
}

// Stores a copy, with null standing for an empty name; Object_GetName turns that null back into an
// empty string.
void CObject::SetName(const char* text) {
  KQ_FREE(name);
  name = (text && *text) ? CopyText(text) : nullptr;
}

// Takes ownership of the text, which must come from KQ_ALLOC because KQ_FREE releases it later.
void CObject::SetNameOwned(char* text) {
  KQ_FREE(name);
  name = text;
}

void CObject::LoadFromChunk(const uint8_t* e, const uint8_t* formBase, int32_t version) {
  Clear();
  int32_t sprite = Le_ReadS32(e + 4);
  // The top bit, when bits 28 to 30 are clear, marks the object for the debug overlay.
  if (sprite < 0 && (sprite & 0x70000000) == 0) {
    g_ObjectSpriteMarker |= 0x80000000u;
    sprite &= 0x7fffffff;
  }
  spriteIndex = sprite;
  bool visible = Le_ReadS32(e + 8) != 0, solid = Le_ReadS32(e + 12) != 0;
  depth = Le_ReadS32(e + 16);
  bool persistent = Le_ReadS32(e + 20) != 0;
  int32_t p = Le_ReadS32(e + 24);
  parentIndex = p < 0 ? -1 : p;
  maskIndex = Le_ReadS32(e + 28);
  // Clear has just set the visible flag, so it must be taken off before the record decides;
  // OBJECT_FLAG_FAST_TREE survives.
  flags &= ~(OBJECT_FLAG_SOLID | OBJECT_FLAG_VISIBLE | OBJECT_FLAG_PERSISTENT);
  if (solid) flags |= OBJECT_FLAG_SOLID;
  if (visible) flags |= OBJECT_FLAG_VISIBLE;
  if (persistent) flags |= OBJECT_FLAG_PERSISTENT;

  uint32_t kindsAt;
  // The event lists follow a part whose size depends on the version: they start at byte 32 up to
  // version 5, after the points at 68 for versions 6 to 8, and after the points at 80 from version
  // 9. A version 9 record with 3 points has them at 80 + 8 * 3 = 104.
  if (version <= 5) {
    kindsAt = 32;
  } else {
    usesPhysics = Le_ReadS32(e + 32) != 0;
    physicsSensor = Le_ReadS32(e + 36) != 0;
    shapeKind = Le_ReadS32(e + 40);
    density = Le_ReadF32(e + 44);
    restitution = Le_ReadF32(e + 48);
    collisionGroup = Le_ReadS32(e + 52);
    linearDamping = Le_ReadF32(e + 56);
    angularDamping = Le_ReadF32(e + 60);
    pointCount = Le_ReadS32(e + 64);
    uint32_t pointsAt;
    if (version >= 9) {
      friction = Le_ReadF32(e + 68);
      awake = Le_ReadS32(e + 72) != 0;
      kinematic = Le_ReadS32(e + 76) != 0;
      pointsAt = 80;
    } else {
      friction = 0.2f;
      awake = 1;
      kinematic = 0;
      pointsAt = 68;
    }
    if (pointCount > 0) {
      points = static_cast<ObjectPoint*>(KQ_ALLOC(sizeof(ObjectPoint) * (size_t)pointCount));
      for (int32_t i = 0; i < pointCount; i++) {
        points[i].x = Le_ReadF32(e + pointsAt + 8 * i);
        points[i].y = Le_ReadF32(e + pointsAt + 8 * i + 4);
      }
    } else {
      // A negative count must become 0, since the offset of the event lists is computed from it
      // next.
      pointCount = 0;
    }
    kindsAt = pointsAt + 8u * (uint32_t)pointCount;
  }

  uint32_t kinds = Le_ReadU32(e + kindsAt);
  // Event kinds beyond EV_KIND_COUNT are ignored, so k stays a valid index into eventTables.
  if (kinds > EV_KIND_COUNT) kinds = EV_KIND_COUNT;
  for (uint32_t k = 0; k < kinds; k++) {
    const uint8_t* list = formBase + Le_ReadU32(e + kindsAt + 4 + 4 * k);
    uint32_t count = Le_ReadU32(list);
    ObjectEventTable& t = eventTables[k];
    for (uint32_t j = 0; j < count; j++) {
      const uint8_t* entry = formBase + Le_ReadU32(list + 4 + 4 * j);
      int32_t sub = Le_ReadS32(entry);
      if (sub < 0) continue;  // the data check refuses these; never index with one
      // The table is indexed directly by sub-event and may have holes: if the first entry has sub
      // 3, it grows to 4 slots and slots 0 to 2 stay null.
      if (sub >= t.count) {
        t.events = static_cast<CEvent**>(KQ_REALLOC(t.events, sizeof(CEvent*) * (size_t)(sub + 1)));
        t.count = sub + 1;  // the new slots come zero-filled
      }
      if (!t.events[sub]) t.events[sub] = new CEvent();
      t.events[sub]->LoadCode(entry + 4, formBase);
    }
  }
}

// Looks at this object alone. An event without code counts as absent; a sub-event past the table
// is an ordinary miss, while an invalid kind or a negative sub-event is also reported as an error.
CEvent* CObject::GetEvent(int32_t kind, int32_t sub) {
  if (kind < 0 || kind >= EV_KIND_COUNT || sub < 0) {
    Event_ReportError("Invalid event argument", true);
    return nullptr;
  }
  const ObjectEventTable& t = eventTables[kind];
  if (sub >= t.count) return nullptr;
  CEvent* ev = t.events[sub];
  return (ev && ev->HasCode()) ? ev : nullptr;
}

// Passes the object's index, not the record, to FindEvent; the owner it reports is dropped.
CEvent* CObject::GetEventRecursive(int32_t kind, int32_t sub) {
  int32_t owner;
  return FindEvent(index, kind, sub, &owner);
}

bool CObject::HasEvent(int32_t kind, int32_t sub) {
  int32_t steps = 0;
  for (CObject* o = this; o && steps <= s_objectCount; o = o->parent, steps++)
    if (o->GetEvent(kind, sub)) return true;
  return false;
}

// Starts at the parent, so an object is not its own descendant; callers that want both compare the
// index first, as IsTargetOrDescendant does.
bool CObject::IsDescendantOf(int32_t objectIndex) const {
  int32_t steps = 0;
  for (const CObject* o = parent; o && steps <= s_objectCount; o = o->parent, steps++)
    if (o->index == objectIndex) return true;
  return false;
}

// Raised whenever the table or a parent link may change, even if the call then fails: a needless
// raise costs only a wider search in RemoveInstance, a missed one could leave an instance in a
// former ancestor's list.
static uint32_t s_tableGeneration;

// Does not look for duplicates: an instance appended twice has two nodes and needs two removals.
static void ListAppend(ObjectInstanceList* list, CInstance* instance) {
  ObjectInstanceNode* n = static_cast<ObjectInstanceNode*>(KQ_ALLOC_CLEAR(sizeof(ObjectInstanceNode)));
  n->instance = instance;
  n->tableGeneration = s_tableGeneration;
  n->previous = list->tail;
  if (list->tail)
    list->tail->next = n;
  else
    list->head = n;
  list->tail = n;
  list->count++;
}

// Searches from the head and unlinks the first match only. The generation is handed out before the
// node that holds it is freed.
static bool ListRemove(ObjectInstanceList* list, CInstance* instance, uint32_t* generation = nullptr) {
  for (ObjectInstanceNode* n = list->head; n; n = n->next) {
    if (n->instance != instance) continue;
    if (generation) *generation = n->tableGeneration;
    if (n->previous)
      n->previous->next = n->next;
    else
      list->head = n->next;
    if (n->next)
      n->next->previous = n->previous;
    else
      list->tail = n->previous;
    list->count--;
    KQ_FREE(n);
    return true;
  }
  return false;
}

// The walk starts at this object, so its own instances are in its descendant list too and one list
// serves a search for an object with all its children. For a child with one parent, an instance
// gets three nodes: two in the child's lists, one in the parent's.
void CObject::AddInstance(CInstance* instance) {
  ListAppend(&instances, instance);
  int32_t steps = 0;
  for (CObject* o = this; o && steps <= s_objectCount; o = o->parent, steps++)
    ListAppend(&o->descendantInstances, instance);
}

bool CObject::RemoveInstance(CInstance* instance) {
  uint32_t joined = s_tableGeneration;
  bool result = ListRemove(&instances, instance, &joined);
  int32_t steps = 0;
  for (CObject* o = this; o && steps <= s_objectCount; o = o->parent, steps++)
    result = ListRemove(&o->descendantInstances, instance);
  // If the object joined under parent A and Object_SetParent then moved it to B, the walk above
  // visits B and misses A. An unchanged generation means the walk covered the joining chain, so
  // this search of every record is skipped. Deleted records are searched as well because they keep
  // their lists.
  if (joined != s_tableGeneration) {
    // The chain it joined under may have changed since: any other list still holding it lets go.
    if (s_objects) {
      CHash<CObject>::Iterator it;
      for (CObject* o = s_objects->IteratorFirst(&it); o; o = s_objects->IteratorNext(&it))
        while (ListRemove(&o->descendantInstances, instance)) {}
    }
    for (CObject* o : s_deleted)
      while (ListRemove(&o->descendantInstances, instance)) {}
  }
  return result;
}

void CObject::ClearInstanceLists() {
  ListClear(&instances);
  ListClear(&descendantInstances);
}

bool CObject::Compile() {
  for (int32_t k = 0; k < EV_KIND_COUNT; k++) {
    const ObjectEventTable& t = eventTables[k];
    for (int32_t s = 0; s < t.count; s++) {
      // The globals name the event about to be compiled, so they must be set before the call. The
      // first failure ends the loop without resetting them.
      CurrentEventKind = k;
      CurrentEventSubKind = s;
      if (t.events[s] && !t.events[s]->Compile()) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The object table

uint32_t Object_TableGeneration() { return s_tableGeneration; }

// Object_Free also releases the deleted records and sets s_objects to null, so the new table
// starts with no leftovers.
void Object_Init() {
  s_tableGeneration++;
  if (s_objects) Object_Free();
  s_objects = new CHash<CObject>(512);
  s_objectCount = 0;
}

int32_t Object_Count() { return s_objectCount; }

CObject* ObjectByIndex(int32_t index) {
  if (!s_objects) return nullptr;
  CHash<CObject>::Node* n = s_objects->FindNode(index);
  return n ? n->data : nullptr;
}

bool Object_Exists(int32_t index) { return ObjectByIndex(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CObject* o = ObjectByIndex(index);
  return (o && o->name) ? o->name : (o ? "" : "<undefined>");
}

// The match is exact and case-sensitive. If several objects share a name, the first in the table's
// iteration order wins.
int32_t Object_Find(const char* name) {
  if (!s_objects || !name) return -1;
  CHash<CObject>::Iterator it;
  for (CObject* o = s_objects->IteratorFirst(&it); o; o = s_objects->IteratorNext(&it))
    if (o->name && strcmp(o->name, name) == 0) return o->index;
  return -1;
}

bool Object_Load(uint8_t* body, uint32_t length, uint8_t* formBase) {
  s_tableGeneration++;
  if (!s_objects) Object_Init();
  int32_t n = (int32_t)Le_ReadU32(body);
  if (n >= 1) {
    s_objectCount = n;
    for (int32_t i = 0; i < n; i++) {
      uint32_t at = Le_ReadU32(body + 4 + 4 * i);
      // Offset 0 marks an index without an object; it stays a gap, and the later objects keep
      // their numbers.
      if (at == 0) continue;
      const uint8_t* entry = formBase + at;
      CObject* o = new CObject(i);
      o->LoadFromChunk(entry, formBase, g_GameHeader.dataVersion);
      o->SetName((const char*)(formBase + Le_ReadU32(entry)));
      s_objects->Insert(i, o);
    }
  }
  // Parents are linked only once every record is in the table, because a child may come before its
  // parent in the data.
  Object_LinkParents();
  return true;
}

// True when making `parent` the parent of `o` would close a cycle.
static bool WouldCycle(const CObject* o, const CObject* parent) {
  int32_t steps = 0;
  for (const CObject* a = parent; a && steps <= s_objectCount; a = a->parent, steps++)
    if (a == o) return true;
  return false;
}

// Turns parent indices into pointers, one link at a time, each checked against the links already
// made. If objects 1 and 2 name each other as parent, the one visited first gets its link and the
// other loses its parent index. A parent that is not in the table leaves the index in place, so a
// later call can still link it.
void Object_LinkParents() {
  s_tableGeneration++;
  if (!s_objects) return;
  CHash<CObject>::Iterator it;
  for (CObject* o = s_objects->IteratorFirst(&it); o; o = s_objects->IteratorNext(&it)) {
    if (o->parentIndex < 0 || o->parentIndex >= OBJECT_INDEX_LIMIT) continue;
    CObject* p = ObjectByIndex(o->parentIndex);
    if (!p) continue;
    if (p == o || WouldCycle(o, p)) {
      // A cycle would make every walk up the chain endless: the link is refused.
      ErrorConsole->Output("Object %s: parent %s would make a parent cycle; no parent is linked\n",
                           o->name ? o->name : "", p->name ? p->name : "");
      o->parentIndex = -1;
      o->parent = nullptr;
      continue;
    }
    o->parent = p;
  }
}

// A refused parent leaves the old link as it was. Instances already listed are not moved to the
// new ancestors' lists; the raised generation makes RemoveInstance find them under the old ones.
bool Object_SetParent(int32_t index, int32_t parentIndex) {
  s_tableGeneration++;
  CObject* o = ObjectByIndex(index);
  if (!o) return false;
  if (parentIndex < 0) {
    o->parentIndex = -1;
    o->parent = nullptr;
    return true;
  }
  CObject* p = ObjectByIndex(parentIndex);
  if (!p || p == o || WouldCycle(o, p)) return false;
  o->parentIndex = parentIndex;
  o->parent = p;
  return true;
}

bool Object_Prepare() {
  DebugConsole->Output("Preparing %d objects:\n", s_objectCount);
  if (s_objects) {
    CHash<CObject>::Iterator it;
    for (CObject* o = s_objects->IteratorFirst(&it); o; o = s_objects->IteratorNext(&it)) {
      DebugConsole->Output("\tObjects %d: %s\n", o->index, o->name ? o->name : "");
      // Together with the event kind and sub-event set in CObject::Compile, this identifies the
      // code being compiled.
      CurrentEventObject = o->index;
      if (!o->Compile()) return false;
    }
  }
  Object_LinkParents();
  return true;
}

void Object_Free() {
  s_tableGeneration++;
  // Deleted records are no longer in the table, so they are freed separately, and before the early
  // return so that they go even without a table.
  for (CObject* o : s_deleted) delete o;
  s_deleted.clear();
  if (!s_objects) return;
  s_objects->Clear(CHASH_DELETE);
  delete s_objects;
  s_objects = nullptr;
  s_objectCount = 0;
}

void Object_ClearInstanceLists() {
  if (!s_objects) return;
  CHash<CObject>::Iterator it;
  for (CObject* o = s_objects->IteratorFirst(&it); o; o = s_objects->IteratorNext(&it))
    o->ClearInstanceLists();
}

// The new index is the current count. Object_Delete does not lower it, so with a count of 5,
// deleting object 2 and then adding one gives index 5, not 2.
int32_t Object_Add() {
  s_tableGeneration++;
  if (!s_objects) Object_Init();
  char text[32];
  snprintf(text, sizeof text, "__newobject%d", s_objectCount);
  CObject* o = new CObject(s_objectCount);
  o->SetNameOwned(CopyText(text));
  s_objects->Insert(s_objectCount, o);
  return s_objectCount++;
}

// Deleting an absent index counts as success. A record found here also proves that s_objects is
// not null for the loop below.
bool Object_Delete(int32_t index) {
  s_tableGeneration++;
  CObject* o = ObjectByIndex(index);
  if (!o) return true;
  // Children keep their index but lose the pointer, so no walk up a chain reaches the deleted record.
  CHash<CObject>::Iterator it;
  for (CObject* c = s_objects->IteratorFirst(&it); c; c = s_objects->IteratorNext(&it))
    if (c->parent == o) c->parent = nullptr;
  // Out of the table, so nothing finds it by index any more; but its instances point at it, an event
  // pass or a destroy loop may be walking its lists, and the event running may be one of its own:
  // the record is freed with the table.
  s_objects->Delete(index, CHASH_KEEP);
  // The record keeps its own parent pointer and lists, so its remaining instances can still leave
  // through RemoveInstance.
  s_deleted.push_back(o);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Instance iteration

void InstanceIterator_SetSources(const InstanceIteratorSources* sources) {
  s_sources = sources ? *sources : InstanceIteratorSources{};
}
const InstanceIteratorSources& InstanceIterator_Sources() { return s_sources; }

// The stages of an iteration. A search by object runs from ITER_DESCENDANTS upward to ITER_DONE;
// the two negative states stand alone and do not lead into the pending lists.
enum : int32_t {
  ITER_ALL = -2,
  ITER_SINGLE = -1,
  ITER_DESCENDANTS = 0,
  ITER_OBJECT_CHANGES = 1,
  ITER_ACTIVATION_CHANGES = 2,
  ITER_INACTIVE = 3,
  ITER_DONE = 4,
};

// -1 is self, -2 is other, -3 the room's active list; other values below OBJECT_INDEX_LIMIT are
// object indices, and the rest are instance ids. The include flag matters only to a search by
// object.
InstanceIterator::InstanceIterator(int32_t target_, CInstance* self, CInstance* other, bool include)
    : target(target_), state(ITER_DONE), includeDeactivated(include) {
  if (target == -1) {
    state = ITER_SINGLE;
    single = self;
  } else if (target == -2) {
    state = ITER_SINGLE;
    single = other;
  } else if (target == -3) {
    state = ITER_ALL;
    activeInstance = s_sources.activeHead ? s_sources.activeHead() : nullptr;
  } else if (target < OBJECT_INDEX_LIMIT) {
    objectRecord = ObjectByIndex(target);
    state = ITER_DESCENDANTS;
    if (objectRecord) {
      node = objectRecord->descendantInstances.head;
      // A null from Current ends the caller's loop, so an empty list must move on at once or
      // instances waiting in the pending lists would be missed. Without an object record the state
      // stays put and the iteration is empty.
      if (!node) state = ITER_OBJECT_CHANGES;
    } else {
      node = nullptr;
    }
  } else {
    state = ITER_SINGLE;
    single = InstanceById(target);
  }
}

static bool IsTargetOrDescendant(CInstance* inst, int32_t target) {
  return inst->object_index == target || (inst->object && inst->object->IsDescendantOf(target));
}

// Returns the same instance until Next is called, but may itself advance the state: the loop
// passes over exhausted lists within one call. It tests neither the removal mark nor the
// deactivated flag, so callers that want live instances must check.
CInstance* InstanceIterator::Current() {
  for (;;) {
    switch (state) {
      case ITER_ALL: return activeInstance;
      case ITER_SINGLE: return single;
      case ITER_DESCENDANTS: return node ? node->instance : nullptr;
      case ITER_OBJECT_CHANGES:
      case ITER_ACTIVATION_CHANGES: {
        // The array and its count are fetched anew on each call, so a list that grew since the
        // last one is walked to its new end.
        int32_t count = 0;
        CInstance** items = nullptr;
        if (state == ITER_OBJECT_CHANGES && s_sources.objectChanges) items = s_sources.objectChanges(&count);
        if (state == ITER_ACTIVATION_CHANGES && s_sources.activationChanges)
          items = s_sources.activationChanges(&count);
        for (; pendingIndex < count; pendingIndex++)
          if (items[pendingIndex] && items[pendingIndex]->object_index == target) return items[pendingIndex];
        // The same index serves both pending lists, so it must restart at 0 for the second.
        pendingIndex = 0;
        if (state == ITER_OBJECT_CHANGES) {
          state = ITER_ACTIVATION_CHANGES;
          continue;
        }
        if (!includeDeactivated) {
          state = ITER_DONE;
          return nullptr;
        }
        state = ITER_INACTIVE;
        inactiveInstance = s_sources.inactiveHead ? s_sources.inactiveHead() : nullptr;
        continue;
      }
      case ITER_INACTIVE:
        // Skipping moves the stored position itself, so Next goes on from the match and not from
        // the skipped instances.
        while (inactiveInstance && !IsTargetOrDescendant(inactiveInstance, target))
          inactiveInstance = inactiveInstance->next;
        if (!inactiveInstance) state = ITER_DONE;
        return inactiveInstance;
      default: return nullptr;
    }
  }
}

void InstanceIterator::Next() {
  switch (state) {
    case ITER_ALL:
      if (activeInstance) activeInstance = activeInstance->next;
      break;
    case ITER_SINGLE:
      single = nullptr;
      state = ITER_DONE;
      break;
    case ITER_DESCENDANTS:
      if (node) node = node->next;
      // As in the constructor, the end of the descendant list leads straight to the pending lists,
      // so that Current does not return null too early.
      if (!node && objectRecord) {
        state = ITER_OBJECT_CHANGES;
        pendingIndex = 0;
      }
      break;
    case ITER_OBJECT_CHANGES:
    // Only the position moves here; Current finds the next match and decides when to change lists.
    case ITER_ACTIVATION_CHANGES: pendingIndex++; break;
    case ITER_INACTIVE:
      if (inactiveInstance) inactiveInstance = inactiveInstance->next;
      break;
    default: break;
  }
}
