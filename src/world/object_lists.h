// Walking the instances of the objects an event is listed for, as the event passes do.
#pragma once
#include <cstdint>

#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"

// Every live instance of the objects listed for (kind, sub), taking each node's successor before
// the instance is handled; instances made during the pass are skipped by their stamp.
template <typename Handle>
void ObjectLists_ForEachLive(int32_t kind, int32_t sub, int64_t pass, Handle handle) {
  int32_t count = 0;
  const int32_t* objects = ObjectLists_Get(kind, sub, &count);
  for (int32_t i = 0; i < count; i++) {
    CObject* object = ObjectByIndex(objects[i]);
    if (!object) continue;
    for (ObjectInstanceNode* node = object->instances.head; node;) {
      ObjectInstanceNode* next = node->next;
      CInstance* inst = node->instance;
      if (!inst) break;
      if (inst->IsLive() && inst->creationStamp <= pass) handle(inst);
      node = next;
    }
  }
}
