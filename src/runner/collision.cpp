#include "runner/collision.h"

#include <cstdlib>
#include <cstring>

#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/geometry.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/path_motion.h"

static int64_t s_tests, s_hits;

// The boxes of the second object's instances, taken once per pair so that the inner loop compares
// plain integers instead of visiting every instance. Events run while the pass goes on and may move
// any instance; every such change comes through Collision_MarkMoved, which flags the instance's
// slot so that it is tested live from then on. Only a pair whose cached box misses is skipped, so
// the pass finds exactly the pairs the instance-by-instance walk finds, in the same order.
struct PairCache {
  CInstance** items;
  int32_t* boxes;   // four per slot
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
    s_cache.items = static_cast<CInstance**>(realloc(s_cache.items, sizeof(CInstance*) * (size_t)s_cache.capacity));
    s_cache.boxes = static_cast<int32_t*>(realloc(s_cache.boxes, sizeof(int32_t) * 4 * (size_t)s_cache.capacity));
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

void Collision_MarkMoved(CInstance* inst) {
  if (!s_cache.active) return;
  int32_t slot = CacheFind(inst);
  if (slot >= 0) s_cache.moved[slot] = 1;
}

void Collision_LinkMoved(CInstance*) {}
void Collision_AddInstance(CInstance*) {}
void Collision_RemoveInstance(CInstance*) {}
void Collision_UpdateInstance(CInstance*, const int32_t*) {}
void Collision_UpdateDirty() {}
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
  s_tests = s_hits = 0;
  int32_t count = 0;
  const CollisionPair* pairs = CollisionPairs_Get(&count);
  bool cache = CacheUsable();
  for (int32_t p = 0; p < count; p++) {
    const CollisionPair& pair = pairs[p];
    if (!pair.flag || !pair.firstObject || !pair.secondObject) continue;
    if (!pair.firstObject->instances.head) continue;
    int64_t pass = EventPassCounter++;
    if (cache)
      PairWithCache(pair.firstObject, pair.secondObject, pass);
    else
      PairByInstance(pair.firstObject, pair.secondObject, pass);
  }
}
