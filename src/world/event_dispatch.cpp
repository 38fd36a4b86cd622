#include "world/event_dispatch.h"

#include <algorithm>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "world/event.h"
#include "world/instance.h"
#include "world/object.h"

int32_t CurrentEventObject = -1;
int32_t CurrentEventKind = -1;
int32_t CurrentEventSubKind = -1;
int32_t EventNestingDepth;
int64_t EventPassCounter;

static void (*s_report)(const char* text, bool fatal);
static EventDispatchHooks s_hooks;

void Event_SetErrorReporter(void (*report)(const char* text, bool fatal)) { s_report = report; }
auto Event_ErrorReporter() -> void (*)(const char*, bool) { return s_report; }

void Event_ReportError(const char* text, bool fatal) {
  if (s_report)
    s_report(text, fatal);
  else
    ErrorConsole->Output("%s\n", text);
}

void Event_SetDispatchHooks(const EventDispatchHooks* hooks) {
  s_hooks = hooks ? *hooks : EventDispatchHooks{};
}
const EventDispatchHooks& Event_DispatchHooks() { return s_hooks; }
bool Event_RoomChangePending() { return s_hooks.roomChangePending && s_hooks.roomChangePending(); }

// ---------------------------------------------------------------------------------------------
// Per-event object lists

struct EventObjectList {
  int32_t count;
  int32_t capacity;
  int32_t* objects;
};
// Every (kind, sub-kind)'s list, [kind * EVENT_LIST_SUBS + sub], made by the first build (null
// before: every list empty). On the heap rather than static: its 60 KiB are then in pages the heap
// has already (large ones), where a static table took a page fault for each of its 4 KiB pages that
// the build, the reads of a frame and the clearing at the end touched.
static EventObjectList* s_lists;

static EventObjectList& List(int32_t kind, int32_t sub) { return s_lists[kind * EVENT_LIST_SUBS + sub]; }

static CollisionPair* s_pairs;
static int32_t s_pairCount, s_pairCapacity;
static uint32_t s_generation;

uint32_t ObjectLists_Generation() { return s_generation; }

static void ListAppend(int32_t kind, int32_t sub, int32_t object) {
  EventObjectList& l = List(kind, sub);
  if (l.count >= l.capacity) {
    l.capacity += 5;
    l.objects = static_cast<int32_t*>(KQ_REALLOC(l.objects, sizeof(int32_t) * (size_t)l.capacity));
  }
  l.objects[l.count++] = object;
}

// The most sub-kinds of `kind` that the chain of parents from `o` has tables for: no event of that
// kind with a sub-kind at or past it can be found from `o`.
static int32_t ChainTableReach(CObject* o, int32_t kind, int32_t objectCount) {
  int32_t most = 0;
  for (int32_t steps = 0; o && steps <= objectCount; steps++) {
    most = std::max(most, o->eventTables[kind].count);
    if (o->parentIndex < 0 || !o->parent) break;
    o = o->parent;
  }
  return most;
}

void ObjectLists_Build() {
  s_generation++;
  // (kind, highest sub-kind listed); collisions use the pair list, triggers and clean-up no list.
  static const int32_t kListed[][2] = {{EV_CREATE, 0},       {EV_DESTROY, 0},    {EV_ALARM, 12},
                                       {EV_STEP, 16},        {EV_KEYBOARD, 128}, {EV_MOUSE, 128},
                                       {EV_OTHER, 128},      {EV_DRAW, 0},       {EV_KEYPRESS, 128},
                                       {EV_KEYRELEASE, 128}, {EV_GESTURE, 128},  {EV_PRE_CREATE, 0}};
  if (!s_lists)
    s_lists = static_cast<EventObjectList*>(
        KQ_ALLOC_CLEAR(sizeof(EventObjectList) * EV_KIND_COUNT * EVENT_LIST_SUBS));
  int32_t n = Object_Count();
  // Per object, the sub-kinds its chain of parents has tables for: past them no event can be found,
  // so most of the (sub-kind, object) pairs need no look (a game's start asked 129 sub-kinds of six
  // kinds of every object).
  std::vector<int32_t> reach((size_t)std::max(n, 0));
  for (const auto& entry : kListed) {
    int32_t kind = entry[0];
    for (int32_t s = 0; s < EVENT_LIST_SUBS; s++) List(kind, s).count = 0;
    for (int32_t i = 0; i < n; i++) reach[(size_t)i] = ChainTableReach(ObjectByIndex(i), kind, n);
    for (int32_t s = 0; s <= entry[1]; s++)
      for (int32_t i = 0; i < n; i++) {
        if (s >= reach[(size_t)i]) continue;
        CObject* o = ObjectByIndex(i);
        if (o && o->GetEventRecursive(kind, s)) ListAppend(kind, s, i);
      }
  }
  for (int32_t s = 0; s < EVENT_LIST_SUBS; s++) List(EV_COLLISION, s).count = 0;
  CollisionPairs_Build();
}

const int32_t* ObjectLists_Get(int32_t kind, int32_t sub, int32_t* count) {
  if (!s_lists || kind < 0 || kind >= EV_KIND_COUNT || sub < 0 || sub >= EVENT_LIST_SUBS) {
    *count = 0;
    return nullptr;
  }
  const EventObjectList& l = List(kind, sub);
  *count = l.count;
  return l.objects;
}

void CollisionPairs_Build() {
  s_generation++;
  KQ_FREE(s_pairs);
  s_pairs = nullptr;
  s_pairCount = s_pairCapacity = 0;
  int32_t n = Object_Count();
  bool allPhysics = true;
  for (int32_t i = 0; i < n; i++)
    if (CObject* o = ObjectByIndex(i)) allPhysics = allPhysics && o->usesPhysics;
  bool fast = s_hooks.fastCollisions && s_hooks.fastCollisions();
  for (int32_t i = 0; i < n; i++) {
    CObject* a = ObjectByIndex(i);
    // Most objects' chains have no collision events at all: then no other object pairs with them.
    if (!a || ChainTableReach(a, EV_COLLISION, n) == 0) continue;
    for (int32_t j = 0; j < n; j++) {
      // "Has" includes the fallback through the other object's ancestors, so a collision event
      // declared against a parent also pairs this object with the parent's children.
      if (!a->GetEventRecursive(EV_COLLISION, j)) continue;
      CObject* b = ObjectByIndex(j);
      if (!b) continue;
      if (!allPhysics && fast) {
        a->flags |= OBJECT_FLAG_COLLISIONS;
        b->flags |= OBJECT_FLAG_COLLISIONS;
        continue;
      }
      int32_t lo = i < j ? i : j, hi = i < j ? j : i;
      bool seen = false;
      for (int32_t p = 0; p < s_pairCount && !seen; p++)
        seen = s_pairs[p].first == lo && s_pairs[p].second == hi;
      if (seen) continue;
      a->flags |= OBJECT_FLAG_COLLISIONS;
      b->flags |= OBJECT_FLAG_COLLISIONS;
      if (s_pairCount >= s_pairCapacity) {
        s_pairCapacity += 5;
        s_pairs =
            static_cast<CollisionPair*>(KQ_REALLOC(s_pairs, sizeof(CollisionPair) * (size_t)s_pairCapacity));
      }
      s_pairs[s_pairCount++] = CollisionPair{lo, hi, ObjectByIndex(lo), ObjectByIndex(hi), 1};
    }
  }
}

const CollisionPair* CollisionPairs_Get(int32_t* count) {
  *count = s_pairCount;
  return s_pairs;
}

void ObjectLists_Free() {
  if (s_lists) {
    for (int32_t i = 0; i < EV_KIND_COUNT * EVENT_LIST_SUBS; i++) KQ_FREE(s_lists[i].objects);
    KQ_FREE(s_lists);
    s_lists = nullptr;
  }
  KQ_FREE(s_pairs);
  s_pairs = nullptr;
  s_pairCount = s_pairCapacity = 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup and dispatch

// Walks from object o up its parents for (kind, sub). Parent links never form a cycle, and the
// walk is bounded by the object count besides.
static CEvent* WalkUp(int32_t o, int32_t kind, int32_t sub, int32_t* owner) {
  *owner = o;
  int32_t steps = 0, limit = Object_Count();
  for (CObject* obj = ObjectByIndex(o); obj && steps <= limit; steps++) {
    if (CEvent* ev = obj->GetEvent(kind, sub)) return ev;
    if (obj->parentIndex < 0 || !obj->parent) break;
    obj = obj->parent;
    *owner = obj->index;
  }
  return nullptr;
}

CEvent* FindEvent(int32_t o, int32_t kind, int32_t sub, int32_t* owner) {
  int32_t found = o;
  CEvent* ev = WalkUp(o, kind, sub, &found);
  if (!ev && kind == EV_COLLISION) {
    CObject* other = ObjectByIndex(sub);
    int32_t steps = 0, limit = Object_Count();
    for (CObject* a = other ? other->parent : nullptr; a && !ev && steps <= limit; a = a->parent, steps++)
      ev = WalkUp(o, EV_COLLISION, a->index, &found);
  }
  if (owner) *owner = ev ? found : o;
  return ev;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t o, int32_t kind, int32_t sub) {
  int32_t owner;
  CEvent* ev = FindEvent(o, kind, sub, &owner);
  if (ev) PerformFoundEvent(self, other, ev, owner, kind, sub);
}

void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* ev, int32_t owner, int32_t kind,
                       int32_t sub) {
  EventNestingDepth++;
  if (EventNestingDepth > EVENT_NESTING_LIMIT) {
    Event_ReportError(
        "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
    EventNestingDepth--;
    return;
  }
  int32_t savedObject = CurrentEventObject, savedSub = CurrentEventSubKind, savedKind = CurrentEventKind;
  CurrentEventObject = owner;
  CurrentEventSubKind = sub;
  CurrentEventKind = kind;
  ev->Execute(self, other);
  EventNestingDepth--;
  CurrentEventObject = savedObject;
  CurrentEventSubKind = savedSub;
  CurrentEventKind = savedKind;
}

void PerformEventChecked(CInstance* self, CInstance* other, int32_t o, int32_t kind, int32_t sub) {
  if (kind == EV_CLEANUP) {
    if (!ErrorPending) PerformEvent(self, other, o, kind, sub);
    return;
  }
  if (Event_RoomChangePending()) {
    bool persistent =
        (self && self->persistent) || (s_hooks.currentRoomPersistent && s_hooks.currentRoomPersistent());
    bool kept = kind == EV_CREATE || kind == EV_PRE_CREATE || kind == EV_DESTROY || kind == EV_ALARM ||
                kind == EV_OTHER;
    if (!persistent || !kept) return;
  }
  PerformEvent(self, other, o, kind, sub);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t kind, int32_t sub) {
  if (!self) return;
  PerformEventChecked(self, other, self->object_index, kind, sub);
}

void PerformEventAll(int32_t kind, int32_t sub) {
  if (Event_RoomChangePending()) return;
  CInstance* inst = s_hooks.activeHead ? s_hooks.activeHead() : nullptr;
  while (inst) {
    CInstance* next = inst->next;  // the event may move or remove this instance
    if (inst->IsLive()) PerformEventChecked(inst, inst, inst->object_index, kind, sub);
    inst = next;
  }
}
