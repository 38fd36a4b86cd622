// Walking the instances of the objects an event is listed for, as the event passes do.
#pragma once
#include <cstdint>

#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"

// Every live instance of the objects listed for (kind, sub), taking each node's successor before
// the instance is handled; instances made during the pass are skipped by their stamp.
// An event that rebuilds the lists (object_set_parent) frees or rewrites the one being walked: the
// walk then goes on in the new list after the object it has just done (lists ascend by object
// index), so no object is walked twice and one that gained the event later in the order is not left
// out.
template <typename Handle>
void ObjectLists_ForEachLive(int32_t kind, int32_t sub, int64_t pass, Handle handle) {
  int32_t count = 0;
  const int32_t* objects = ObjectLists_Get(kind, sub, &count);
  uint32_t generation = ObjectLists_Generation();
  for (int32_t i = 0; i < count; i++) {
    int32_t index = objects[i];
    CObject* object = ObjectByIndex(index);
    if (!object) continue;
    for (ObjectInstanceNode* node = object->instances.head; node;) {
      ObjectInstanceNode* next = node->next;
      CInstance* inst = node->instance;
      if (!inst) break;
      if (inst->IsLive() && inst->creationStamp <= pass) handle(inst);
      node = next;
    }
    if (generation != ObjectLists_Generation()) {
      generation = ObjectLists_Generation();
      objects = ObjectLists_Get(kind, sub, &count);
      i = -1;
      while (i + 1 < count && objects[i + 1] <= index) i++;
    }
  }
}
