#include "world/collision.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gamedata/options.h"
#include "world/collision_tree.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"

static int64_t s_tests, s_hits;

// The boxes of the second object's instances, taken once per pair so that the inner loop compares
// plain integers instead of visiting every instance. Events run while the pass goes on and may move
// any instance; every such change comes through Collision_MarkMoved, which flags the instance's
// slot so that it is tested live from then on. Only a pair whose cached box misses is skipped, so
// the pass finds exactly the pairs the instance-by-instance walk finds, in the same order.
struct PairCache {
  CInstance** items;
  int32_t* boxes;  // four per slot
  uint8_t* moved;
  int32_t count, capacity;
  CInstance** keys;  // open addressing: instance -> slot
  int32_t* slots;
  uint32_t mask;
  bool active;
};
static PairCache s_cache;

static uint32_t HashPointer(const CInstance* p) {
  uint64_t v = (uint64_t)(uintptr_t)p;
  v ^= v >> 29;
  v *= 0xbf58476d1ce4e5b9ull;
  return (uint32_t)(v >> 32);
}

static int32_t CacheFind(const CInstance* inst) {
  if (!s_cache.keys) return -1;
  for (uint32_t h = HashPointer(inst) & s_cache.mask;; h = (h + 1) & s_cache.mask) {
    if (!s_cache.keys[h]) return -1;
    if (s_cache.keys[h] == inst) return s_cache.slots[h];
  }
}

static void CacheBuild(CObject* second) {
  int32_t n = second->instances.count;
  if (n > s_cache.capacity) {
    s_cache.capacity = n + n / 2 + 16;
    s_cache.items =
        static_cast<CInstance**>(realloc(s_cache.items, sizeof(CInstance*) * (size_t)s_cache.capacity));
    s_cache.boxes =
        static_cast<int32_t*>(realloc(s_cache.boxes, sizeof(int32_t) * 4 * (size_t)s_cache.capacity));
    s_cache.moved = static_cast<uint8_t*>(realloc(s_cache.moved, (size_t)s_cache.capacity));
  }
  uint32_t want = 16;
  while (want < (uint32_t)n * 2u) want <<= 1;
  if (want - 1 != s_cache.mask || !s_cache.keys) {
    free(s_cache.keys);
    free(s_cache.slots);
    s_cache.keys = static_cast<CInstance**>(malloc(sizeof(CInstance*) * want));
    s_cache.slots = static_cast<int32_t*>(malloc(sizeof(int32_t) * want));
    s_cache.mask = want - 1;
  }
  memset(s_cache.keys, 0, sizeof(CInstance*) * (s_cache.mask + 1));
  int32_t count = 0;
  for (ObjectInstanceNode* node = second->instances.head; node && count < n; node = node->next) {
    CInstance* inst = node->instance;
    if (inst->bboxDirty) Compute_BoundingBox(inst, true);
    s_cache.items[count] = inst;
    memcpy(&s_cache.boxes[4 * count], inst->bbox, sizeof inst->bbox);
    s_cache.moved[count] = 0;
    uint32_t h = HashPointer(inst) & s_cache.mask;
    while (s_cache.keys[h]) h = (h + 1) & s_cache.mask;
    s_cache.keys[h] = inst;
    s_cache.slots[h] = count;
    count++;
  }
  s_cache.count = count;
}

// ---------------------------------------------------------------------------------------------
// The fast pass: the tree of boxes, and the moved and dirty lists that feed it.
//
// The lists and the tree remember each instance's id beside its address. Instances are deleted
// without telling the pass, so an address is followed only while the id table still answers it for
// that id; anything else is a stale entry and is passed over.

// Instance id -> a slot in a list; open addressing on the id itself, so instances made one after
// another (ids in a row, and the moved list in the same order) sit side by side in memory.
struct IdMap {
  struct Pair {
    int32_t id;
    int32_t slot;  // -1: empty
  };
  Pair* pairs;  // each id beside its slot, so a look-up reads one line
  uint32_t mask;
  int32_t used;
};

// The id's place in the table, -1 when it has none.
static int32_t IdIndex(const IdMap* m, int32_t id) {
  if (!m->pairs) return -1;
  for (uint32_t h = (uint32_t)id & m->mask;; h = (h + 1) & m->mask) {
    if (m->pairs[h].slot < 0) return -1;
    if (m->pairs[h].id == id) return (int32_t)h;
  }
}

static int32_t* IdFind(IdMap* m, int32_t id) {
  int32_t at = IdIndex(m, id);
  return at < 0 ? nullptr : &m->pairs[at].slot;
}

// An id the map does not hold.
static void IdInsert(IdMap* m, int32_t id, int32_t slot) {
  if (!m->pairs || (uint32_t)(m->used + 1) * 2 > m->mask + 1) {
    IdMap::Pair* old = m->pairs;
    uint32_t oldSize = old ? m->mask + 1 : 0;
    uint32_t size = oldSize ? oldSize * 2 : 64;
    m->pairs = static_cast<IdMap::Pair*>(malloc(sizeof(IdMap::Pair) * size));
    if (!m->pairs) abort();
    memset(m->pairs, 0xFF, sizeof(IdMap::Pair) * size);
    m->mask = size - 1;
    m->used = 0;
    for (uint32_t i = 0; i < oldSize; i++)
      if (old[i].slot >= 0) IdInsert(m, old[i].id, old[i].slot);
    free(old);
  }
  uint32_t h = (uint32_t)id & m->mask;
  while (m->pairs[h].slot >= 0) h = (h + 1) & m->mask;
  m->pairs[h] = {id, slot};
  m->used++;
}

static void IdErase(IdMap* m, int32_t id) {
  int32_t at = IdIndex(m, id);
  if (at < 0) return;
  uint32_t hole = (uint32_t)at;
  m->pairs[hole].slot = -1;
  m->used--;
  // Shift back every following key whose probe run passes the hole.
  for (uint32_t h = (hole + 1) & m->mask; m->pairs[h].slot >= 0; h = (h + 1) & m->mask) {
    uint32_t want = (uint32_t)m->pairs[h].id & m->mask;
    if (((h - want) & m->mask) >= ((h - hole) & m->mask)) {
      m->pairs[hole] = m->pairs[h];
      m->pairs[h].slot = -1;
      hole = h;
    }
  }
}

static void IdPrefetch(const IdMap* m, int32_t id) {
  if (m->pairs) __builtin_prefetch(&m->pairs[(uint32_t)id & m->mask]);
}

static void IdClear(IdMap* m) {
  if (m->pairs) memset(m->pairs, 0xFF, sizeof(IdMap::Pair) * (m->mask + 1));
  m->used = 0;
}

// A list of instances in the order they joined, each at most once; members answers an instance's
// slot in the list by its id (the same id at another address is another instance).
struct TrackedList {
  CInstance** items;
  int32_t* ids;
  int32_t count, capacity;
  IdMap members;
};

static TrackedList s_moved, s_dirty, s_kept;
static RTree* s_tree;
static CRoom* s_treeRoom;
static int32_t s_passNumber;

struct Candidate {
  CInstance* mover;
  CInstance* other;
};
static Candidate* s_candidates;
static int32_t s_candidateCount, s_candidateCapacity;

static bool Alive(CInstance* inst, int32_t id) { return inst && InstanceById(id) == inst; }

static void ListAdd(TrackedList* list, CInstance* inst) {
  int32_t* known = IdFind(&list->members, inst->id);
  if (known && list->items[*known] == inst) return;
  if (list->count >= list->capacity) {
    list->capacity = list->capacity ? list->capacity * 2 : 64;
    list->items = static_cast<CInstance**>(realloc(list->items, sizeof(CInstance*) * (size_t)list->capacity));
    list->ids = static_cast<int32_t*>(realloc(list->ids, sizeof(int32_t) * (size_t)list->capacity));
  }
  list->items[list->count] = inst;
  list->ids[list->count] = inst->id;
  // The id's slot, when it names an instance no longer on the list, now names this one.
  if (known)
    *known = list->count++;
  else
    IdInsert(&list->members, inst->id, list->count++);
}

static void ListRemove(TrackedList* list, CInstance* inst) {
  int32_t* slot = IdFind(&list->members, inst->id);
  if (!slot || list->items[*slot] != inst) return;
  list->items[*slot] = nullptr;
  IdErase(&list->members, inst->id);
}

static void ListClear(TrackedList* list) {
  list->count = 0;
  IdClear(&list->members);
}

static bool FastCollisions() { return (g_Options.flags & OPTION_FAST_COLLISIONS) != 0; }

static RTreeRect BoxRect(const int32_t* box) { return {box[0], box[1], box[2], box[3]}; }

static void EnsureTree() {
  if (s_tree) return;
  s_tree = new RTree();
  s_treeRoom = CurrentRoom;
}

void Collision_MarkMoved(CInstance* inst) {
  if (s_cache.active) {
    int32_t slot = CacheFind(inst);
    if (slot >= 0) s_cache.moved[slot] = 1;
  }
  if (!FastCollisions()) return;
  ListAdd(&s_dirty, inst);
  ListAdd(&s_moved, inst);
}

void Collision_LinkMoved(CInstance* inst) {
  if (FastCollisions()) ListAdd(&s_moved, inst);
}

void Collision_AddInstance(CInstance* inst) {
  if (!FastCollisions()) return;
  EnsureTree();
  Compute_BoundingBox(inst, true);
  ListAdd(&s_moved, inst);
}

// Set while the dirty list's boxes are worked out and entered.
static bool s_enteringDirty;

void Collision_UpdateInstance(CInstance* inst) {
  if (!FastCollisions() || !inst->IsLive() || !inst->object || !(inst->object->flags & OBJECT_FLAG_FAST_TREE))
    return;
  // An instance on the dirty list has its box worked out again, and entered, before the tree is
  // next searched (every search brings the dirty boxes up to date first); a box worked out before
  // then (a pair's test after a put-back) need not reach the tree.
  if (!s_enteringDirty) {
    const int32_t* slot = IdFind(&s_dirty.members, inst->id);
    if (slot && s_dirty.items[*slot] == inst) return;
  }
  EnsureTree();
  // The tree holds at most one entry for an address: an entry there is moved, taking the id.
  s_tree->Enter(BoxRect(inst->bbox), inst, inst->id);
}

void Collision_RemoveInstance(CInstance* inst) {
  if (s_tree) s_tree->Remove(inst);
  ListRemove(&s_dirty, inst);
  ListRemove(&s_moved, inst);
  ListRemove(&s_kept, inst);
}

// The lines of an instance that the pass reads (flags, object and id, sprite, position and box);
// a hint only: the address may be stale or null.
static void PrefetchInstance(const CInstance* inst) { Instance_PrefetchHot(inst); }

// The lines a candidate test reads of an entry met: its object and its pass mark.
static void PrefetchTestedLines(const CInstance* inst) {
  __builtin_prefetch(&inst->object);
  __builtin_prefetch(&inst->collisionPassMark);
}

// With many instances each step of a list walk waits on memory far apart, so what the steps a
// little ahead will read is asked for early, in stages this many steps apart.
constexpr int32_t kStep = 4;

static void UpdateBoxes(bool noting);

void Collision_UpdateDirty() { UpdateBoxes(false); }

void Collision_DeleteTree() {
  delete s_tree;
  s_tree = nullptr;
  s_treeRoom = nullptr;
}

void Collision_RebuildTree() {
  Collision_DeleteTree();
  s_tree = new RTree();
  s_treeRoom = CurrentRoom;
  if (!CurrentRoom) return;
  bool entering = s_enteringDirty;
  s_enteringDirty = true;
  for (CInstance* inst = CurrentRoom->active.head; inst; inst = inst->next) {
    if (!inst->IsLive() || !inst->object || !(inst->object->flags & OBJECT_FLAG_FAST_TREE)) continue;
    if (inst->bboxDirty) {
      Compute_BoundingBox(inst, true);  // enters the tree
    } else {
      s_tree->Enter(BoxRect(inst->bbox), inst, inst->id);
    }
  }
  s_enteringDirty = entering;
}

// The tree holds the current room's instances only: another room means a new tree.
static void FollowRoom() {
  if (s_tree && s_treeRoom != CurrentRoom) Collision_RebuildTree();
}

bool Collision_TreeActive() {
  FollowRoom();
  return FastCollisions() && s_tree != nullptr;
}

int32_t Collision_TreeHeight() { return s_tree ? s_tree->Height() : 0; }

struct TreeQuery {
  bool (*hit)(CInstance* instance, void* context);
  void* context;
};

static bool LiveHit(CInstance* inst, int32_t id, void* c) {
  TreeQuery* q = static_cast<TreeQuery*>(c);
  if (!Alive(inst, id)) return true;
  return q->hit(inst, q->context);
}

int32_t Collision_SearchTree(const int32_t* box, bool (*hit)(CInstance* instance, void* context),
                             void* context) {
  if (!s_tree) return 0;
  // A box worked out since the dirty list was last emptied may not have reached the tree yet.
  Collision_UpdateDirty();
  TreeQuery q = {hit, context};
  return s_tree->Search(BoxRect(box), LiveHit, &q);
}

static bool PairHasEvent(CInstance* a, CInstance* b) {
  return (a->object && a->object->GetEventRecursive(EV_COLLISION, b->object_index)) ||
         (b->object && b->object->GetEventRecursive(EV_COLLISION, a->object_index));
}

static void CandidateTest(CInstance* x, int32_t id, CInstance* m, int32_t mId) {
  // The searcher's own entry: alive (the searcher was), and never a pair.
  if (x == m && id == mId) {
    s_tests++;
    return;
  }
  if (!Alive(x, id)) return;
  s_tests++;
  if (x == m || !PairHasEvent(x, m) || x->collisionPassMark == s_passNumber) return;
  if (s_candidateCount >= s_candidateCapacity) {
    s_candidateCapacity = s_candidateCapacity < 32 ? 64 : s_candidateCapacity * 2;
    s_candidates =
        static_cast<Candidate*>(realloc(s_candidates, sizeof(Candidate) * (size_t)s_candidateCapacity));
  }
  s_candidates[s_candidateCount++] = {m, x};
}

static bool Animated(CInstance* inst) {
  CollisionSpriteInfo s;
  return inst->precise && Geometry_CollisionSprite(inst, &s) && s.frames > 1;
}

static void CollisionPair_Handle(CInstance* m, CInstance* x) {
  if (!Collision_Instance(m, x, true) || m->deactivated || x->deactivated) return;
  s_hits++;
  ListAdd(&s_moved, x);
  Collision_HandlePair(m, x);
}

// The parts of the fast pass are functions of their own so that a profile tells them apart.

// What the box updates of a pass leave for its searches, by the instance's slot in the moved list:
// the box just worked out and whether the instance is animated. Nothing runs between the updates
// and the searches, so a note of this pass still holds when its instance searches, which then
// reads nothing of the instance (with many instances, its lines are long gone by then).
struct MovedNote {
  int32_t box[4];
  int32_t pass;  // the pass that wrote it
  bool animated;
};
static MovedNote* s_notes;
static int32_t s_noteCapacity;

// The boxes of the instances that changed, each change a move in the tree; within a pass (noting),
// each moved instance's new box is noted for the searches that follow.
__attribute__((noinline)) static void UpdateBoxes(bool noting) {
  if (noting && s_noteCapacity < s_moved.capacity) {
    s_notes = static_cast<MovedNote*>(realloc(s_notes, sizeof(MovedNote) * (size_t)s_moved.capacity));
    if (!s_notes) abort();
    for (int32_t i = s_noteCapacity; i < s_moved.capacity; i++) s_notes[i].pass = s_passNumber - 1;
    s_noteCapacity = s_moved.capacity;
  }
  CInstance* const* items = s_dirty.items;
  int32_t count = s_dirty.count;
  bool entering = s_enteringDirty;
  s_enteringDirty = true;
  for (int32_t i = 0; i < count; i++) {
    // Asked for ahead: the instance and its id's slots; then, in two stages, its entry in the tree
    // (the second stage reads what the first asked for, so the two are far apart).
    if (i + 4 * kStep < count) {
      PrefetchInstance(items[i + 4 * kStep]);
      Instance_PrefetchId(s_dirty.ids[i + 4 * kStep]);
      if (noting) IdPrefetch(&s_moved.members, s_dirty.ids[i + 4 * kStep]);
      if (s_tree) s_tree->Prefetch(items[i + 4 * kStep], s_dirty.ids[i + 4 * kStep], 0);
    }
    if (i + 2 * kStep < count && s_tree)
      s_tree->Prefetch(items[i + 2 * kStep], s_dirty.ids[i + 2 * kStep], 1);
    CInstance* inst = items[i];
    if (!Alive(inst, s_dirty.ids[i]) || !inst->IsLive()) continue;
    Compute_BoundingBox(inst, true);
    if (!noting) continue;
    const int32_t* slot = IdFind(&s_moved.members, s_dirty.ids[i]);
    if (slot && s_moved.items[*slot] == inst) {
      MovedNote& note = s_notes[*slot];
      memcpy(note.box, inst->bbox, sizeof note.box);
      note.pass = s_passNumber;
      note.animated = Animated(inst);
    }
  }
  s_enteringDirty = entering;
  ListClear(&s_dirty);
}

// Every instance on the moved list searches the tree, and each entry met is tested as a candidate
// at once, searcher by searcher in list order, each searcher marked after its own entries. The
// searches go together (RTree::SearchMany, in the tree's own order, so that the searches of
// neighbours walk the same nodes, handing the hits over query by query); a searcher whose box must
// be worked out first changes the tree, so the searches before it go first. Nothing the tests read
// changes while the searches run (no event runs, no instance comes or goes), so the candidates and
// their order are those of searches and tests one after the other, without a record of every entry
// met in between.
struct SearchBatch {
  RTreeRect* boxes;
  CInstance** instances;
  int32_t* ids;
  int32_t count, capacity;
};
static SearchBatch s_batch;

static void TestBatchHit(int32_t query, CInstance* x, int32_t id, void*) {
  CandidateTest(x, id, s_batch.instances[query], s_batch.ids[query]);
}

static void MarkBatchSearcher(int32_t query, void*) {
  s_batch.instances[query]->collisionPassMark = s_passNumber;
}

// A hit a few steps ahead: what its test will read (its id's slot, its object and pass mark).
static void PrefetchBatchHit(CInstance* x, int32_t id, void*) {
  Instance_PrefetchId(id);
  PrefetchTestedLines(x);
}

static void SearchBatchNow() {
  SearchBatch& batch = s_batch;
  if (!batch.count) return;
  const RTree::ManyHandler handler = {TestBatchHit, MarkBatchSearcher, PrefetchBatchHit, nullptr};
  s_tree->SearchMany(batch.boxes, batch.count, handler);
  batch.count = 0;
}

__attribute__((noinline)) static void SearchMoved() {
  int32_t count = s_moved.count;
  CInstance* const* items = s_moved.items;
  SearchBatch& batch = s_batch;
  if (batch.capacity < count) {
    batch.capacity = count;
    batch.boxes = static_cast<RTreeRect*>(realloc(batch.boxes, sizeof(RTreeRect) * (size_t)count));
    batch.instances = static_cast<CInstance**>(realloc(batch.instances, sizeof(CInstance*) * (size_t)count));
    batch.ids = static_cast<int32_t*>(realloc(batch.ids, sizeof(int32_t) * (size_t)count));
    if (!batch.boxes || !batch.instances || !batch.ids) abort();
  }
  batch.count = 0;
  for (int32_t i = 0; i < count; i++) {
    // What is asked for ahead is the instance, when no note stands for it.
    if (i + 2 * kStep < count && s_notes[i + 2 * kStep].pass != s_passNumber)
      PrefetchInstance(items[i + 2 * kStep]);
    CInstance* m = items[i];
    const MovedNote& note = s_notes[i];
    bool animated;
    if (note.pass == s_passNumber) {
      batch.boxes[batch.count] = BoxRect(note.box);
      animated = note.animated;
    } else {
      if (!Alive(m, s_moved.ids[i]) || !m->IsLive()) continue;
      if (m->bboxDirty) {
        SearchBatchNow();
        Compute_BoundingBox(m, true);
      }
      batch.boxes[batch.count] = BoxRect(m->bbox);
      animated = Animated(m);
    }
    batch.instances[batch.count] = m;
    batch.ids[batch.count++] = s_moved.ids[i];
    if (animated) ListAdd(&s_kept, m);
  }
  SearchBatchNow();
}

// Handling a pair moves both back and on again when either is solid, each move a change of the
// tree.
__attribute__((noinline)) static void HandleCandidates() {
  for (int32_t i = 0; i < s_candidateCount; i++) {
    // Asked for ahead: both instances; a few steps later, with their ids at hand, the slots the
    // lists will look them up in.
    if (i + 4 * kStep < s_candidateCount) {
      PrefetchInstance(s_candidates[i + 4 * kStep].mover);
      PrefetchInstance(s_candidates[i + 4 * kStep].other);
    }
    if (i + 2 * kStep < s_candidateCount) {
      const Candidate& ahead = s_candidates[i + 2 * kStep];
      IdPrefetch(&s_moved.members, ahead.other->id);
      IdPrefetch(&s_dirty.members, ahead.other->id);
      IdPrefetch(&s_dirty.members, ahead.mover->id);
    }
    CollisionPair_Handle(s_candidates[i].mover, s_candidates[i].other);
  }
}

// The fast pass: only instances that moved search the tree.
static void HandleCollisionFast() {
  s_candidateCount = 0;
  s_tests = s_hits = 0;
  FollowRoom();
  ListClear(&s_kept);
  if (s_tree) {
    UpdateBoxes(true);
    SearchMoved();
  }
  s_passNumber++;
  // The moved list starts again with the animated instances, in the order they were searched.
  ListClear(&s_moved);
  for (int32_t i = 0; i < s_kept.count; i++)
    if (s_kept.items[i]) ListAdd(&s_moved, s_kept.items[i]);
  ListClear(&s_kept);
  HandleCandidates();
}

bool Collision_IsExcluded(CInstance*) { return false; }
int64_t Collision_TestCount() { return s_tests; }
int64_t Collision_HitCount() { return s_hits; }

static void PutBack(CInstance* inst) {
  inst->SetPosition(inst->xprevious, inst->yprevious);
  PathMotion_SetPosition(inst, inst->path_positionprevious);
}

static void StepAgain(CInstance* inst) {
  PathMotion_Advance(inst);
  inst->SetPosition((float)((double)inst->x + inst->hspeed), (float)((double)inst->y + inst->vspeed));
}

void Collision_HandlePair(CInstance* a, CInstance* b) {
  if (a->solid || b->solid) {
    PutBack(a);
    PutBack(b);
  }
  PerformInstanceEvent(a, b, EV_COLLISION, b->object_index);
  PerformInstanceEvent(b, a, EV_COLLISION, a->object_index);
  // The events may have changed either flag; the second half asks again.
  if (a->solid || b->solid) {
    StepAgain(a);
    StepAgain(b);
    if (Collision_Instance(a, b, true)) {
      PutBack(a);
      PutBack(b);
    }
  }
}

static bool Skipped(const CInstance* inst, int64_t pass) {
  return inst->markedForRemoval || inst->deactivated || inst->creationStamp > pass;
}

// The cache is only sound while every geometry change reaches Collision_MarkMoved.
static bool CacheUsable() { return Instance_GetServices().collisionMarkMoved == Collision_MarkMoved; }

// Integer box overlap, widened so that boxes at the ends of the range cannot wrap.
static inline bool BoxesOverlap(const int32_t* a, const int32_t* b) {
  return (int64_t)b[0] < (int64_t)a[2] + 1 && (int64_t)b[2] + 1 > a[0] && (int64_t)b[1] < (int64_t)a[3] + 1 &&
         (int64_t)b[3] + 1 > a[1];
}

// One object pair with the box cache: the same pairs in the same order as the plain walk.
static void PairWithCache(CObject* first, CObject* second, int64_t pass) {
  CacheBuild(second);
  s_cache.active = true;
  int32_t count = s_cache.count;
  for (ObjectInstanceNode* na = first->instances.head; na; na = na->next) {
    CInstance* a = na->instance;
    if (Skipped(a, pass)) continue;
    if (a->bboxDirty) Compute_BoundingBox(a, true);
    int32_t box[4] = {a->bbox[0], a->bbox[1], a->bbox[2], a->bbox[3]};
    for (int32_t j = 0; j < count; j++) {
      if (s_cache.moved[j]) {
        // Moved since it was cached: take its box again; a later change flags it anew.
        CInstance* moved = s_cache.items[j];
        if (moved->bboxDirty) Compute_BoundingBox(moved, true);
        memcpy(&s_cache.boxes[4 * j], moved->bbox, sizeof moved->bbox);
        s_cache.moved[j] = 0;
      }
      if (!BoxesOverlap(box, &s_cache.boxes[4 * j])) continue;
      CInstance* b = s_cache.items[j];
      if (Skipped(a, pass)) break;
      if (Skipped(b, pass)) continue;
      s_tests++;
      if (!Collision_Instance(a, b, true)) continue;
      s_hits++;
      Collision_HandlePair(a, b);
      // The events may have moved a, and a box is only ever computed on demand.
      if (a->bboxDirty) Compute_BoundingBox(a, true);
      memcpy(box, a->bbox, sizeof box);
    }
  }
  s_cache.active = false;
}

static void PairByInstance(CObject* first, CObject* second, int64_t pass) {
  // Instances are only marked for removal during the pass and new ones join at the tail with a
  // later stamp, so the node walks stay valid while events run.
  for (ObjectInstanceNode* na = first->instances.head; na; na = na->next) {
    CInstance* a = na->instance;
    if (Skipped(a, pass)) continue;
    for (ObjectInstanceNode* nb = second->instances.head; nb; nb = nb->next) {
      CInstance* b = nb->instance;
      if (Skipped(a, pass) || Skipped(b, pass)) continue;
      s_tests++;
      if (!Collision_Instance(a, b, true)) continue;
      s_hits++;
      Collision_HandlePair(a, b);
    }
  }
}

void HandleCollision() {
  if (FastCollisions()) {
    HandleCollisionFast();
    return;
  }
  s_tests = s_hits = 0;
  int32_t count = 0;
  const CollisionPair* pairs = CollisionPairs_Get(&count);
  if (count == 0) return;
  // A collision event may rebuild the pair list (object_set_parent), which frees the one being
  // walked: the pass goes on over a copy of the pairs it began with, each once, and finds their
  // objects by index (an event may delete an object too). New pairs count from the next pass. The
  // copy's storage is kept from frame to frame; a pass started inside another gets its own.
  static std::vector<CollisionPair> s_walk;
  static int s_depth = 0;
  std::vector<CollisionPair> nested;
  std::vector<CollisionPair>& walk = s_depth == 0 ? s_walk : nested;
  walk.assign(pairs, pairs + count);
  struct Depth {
    Depth() { s_depth++; }
    ~Depth() { s_depth--; }
  } depth;
  bool cache = CacheUsable();
  for (const CollisionPair& pair : walk) {
    if (!pair.flag) continue;
    CObject* first = ObjectByIndex(pair.first);
    CObject* second = ObjectByIndex(pair.second);
    if (!first || !second || !first->instances.head) continue;
    int64_t pass = EventPassCounter++;
    if (cache)
      PairWithCache(first, second, pass);
    else
      PairByInstance(first, second, pass);
  }
}

static bool FastOption() { return FastCollisions(); }

void Collision_Install() {
  static const RoomCollisionHooks hooks = {FastOption, Collision_AddInstance, Collision_DeleteTree,
                                           Collision_RebuildTree};
  Room_SetCollisionHooks(&hooks);
}
