#include "world/with_iterator.h"

#include "core/memory_manager.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"

// The list holds a null first and then every gathered instance but the last, which becomes self at
// once; Next walks back from the end to the null.
static int32_t Build(WithIterator* it, CInstance** self, CInstance** other, CInstance** gathered, int32_t n) {
  if (n < 1) return n;
  it->list = static_cast<CInstance**>(KQ_ALLOC_CLEAR(sizeof(CInstance*) * (size_t)n));
  for (int32_t k = 1; k < n; k++) it->list[k] = gathered[k - 1];
  *self = gathered[n - 1];
  it->cursor = it->list + n;
  *other = it->savedSelf;
  return n;
}

static int32_t Single(WithIterator* it, CInstance** self, CInstance** other, CInstance* newSelf) {
  it->list = static_cast<CInstance**>(KQ_ALLOC_CLEAR(sizeof(CInstance*)));
  it->cursor = it->list + 1;
  *self = newSelf;
  *other = it->savedSelf;
  return 1;
}

// A growable gathering array.
struct Gathered {
  CInstance** items = nullptr;
  int32_t count = 0, capacity = 0;
  ~Gathered() { KQ_FREE(items); }
  void Add(CInstance* inst) {
    if (count >= capacity) {
      capacity = capacity ? capacity * 2 : 32;
      items = static_cast<CInstance**>(KQ_REALLOC(items, sizeof(CInstance*) * (size_t)capacity));
    }
    items[count++] = inst;
  }
  bool Holds(const CInstance* inst) const {
    for (int32_t i = 0; i < count; i++)
      if (items[i] == inst) return true;
    return false;
  }
};

// An instance deactivated and activated again in one phase stays on its object's lists and sits on
// the activation-change list twice: it is gathered once.
static void AddPending(Gathered* g, CInstance** items, int32_t count, int32_t objectIndex) {
  for (int32_t i = 0; i < count; i++)
    if (items[i] && items[i]->object_index == objectIndex && items[i]->IsLive() && !g->Holds(items[i]))
      g->Add(items[i]);
}

int32_t WithIteratorBegin(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
  it->savedSelf = *self;
  it->savedOther = *other;
  it->list = nullptr;
  it->cursor = nullptr;
  if (target == -1 || target == -6) return Single(it, self, other, it->savedSelf);
  if (target == -2) return Single(it, self, other, it->savedOther);
  if (target == -3) {
    Gathered g;
    if (CurrentRoom)
      for (CInstance* inst = CurrentRoom->active.head; inst; inst = inst->next)
        if (inst->IsLive()) g.Add(inst);
    return Build(it, self, other, g.items, g.count);
  }
  if (target == -4 || target == -5 || target == -7) return -1;
  if (target < 0) return 0;
  if (target < OBJECT_INDEX_LIMIT) {
    CObject* object = ObjectByIndex(target);
    if (!object) return 0;
    Gathered g;
    // The object's instances with its descendants', then those waiting to join its lists.
    for (ObjectInstanceNode* n = object->descendantInstances.head; n; n = n->next)
      if (n->instance && n->instance->IsLive()) g.Add(n->instance);
    int32_t count = 0;
    CInstance** items = Instance_ObjectChanges(&count);
    AddPending(&g, items, count, target);
    items = Instance_ActivationChanges(&count);
    AddPending(&g, items, count, target);
    return Build(it, self, other, g.items, g.count);
  }
  CInstance* inst = InstanceById(target);
  if (!inst || !inst->IsLive()) return 0;
  return Single(it, self, other, inst);
}

bool WithIteratorNext(WithIterator* it, CInstance** self) {
  if (!it->list) return false;
  it->cursor--;
  if (it->cursor < it->list || !*it->cursor) return false;
  *self = *it->cursor;
  return true;
}

void WithIteratorEnd(WithIterator* it, CInstance** self, CInstance** other) {
  KQ_FREE(it->list);
  it->list = nullptr;
  it->cursor = nullptr;
  *self = it->savedSelf;
  *other = it->savedOther;
}
