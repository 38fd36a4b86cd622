/*
 * Picks the instance a view or camera follows and works out, one axis at a time, where the view
 * moves; a stale bounding box is refreshed before the instance is returned.
 */
#include "draw/follow.h"

#include <cmath>

#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"

CInstance* Follow_FindTarget(int32_t target, bool descendants) {
  if (target < 0) return nullptr;
  CInstance* inst = nullptr;
  if (target >= OBJECT_INDEX_LIMIT) {
    inst = InstanceById(target);
    if (inst && !inst->IsLive()) inst = nullptr;
  } else {
    CObject* obj = ObjectByIndex(target);
    if (!obj) return nullptr;
    const ObjectInstanceList& list = descendants ? obj->descendantInstances : obj->instances;
    for (ObjectInstanceNode* n = list.head; n; n = n->next)
      if (n->instance && n->instance->IsLive()) {
        inst = n->instance;
        break;
      }
  }
  if (inst && inst->bboxDirty) Compute_BoundingBox(inst, true);
  return inst;
}

float Follow_Axis(float pos, float at, float size, float border, float speed, float roomSize) {
  float ip = std::floor(pos);
  float n = at;
  // Two borders that fill the view centre it: floored position 500, size 320, border 200 gives 500
  // - 160 = 340.
  if (2.0f * border >= size)
    n = ip - size * 0.5f;
  else if (ip - border < at)
    n = ip - border;
  else if (ip + border > at + size)
    n = ip + border - size;
  if (n < 0) n = 0;
  if (n + size > roomSize) n = roomSize - size;
  // The speed limits the step last, so a view outside the room returns gradually.
  if (speed >= 0) {
    if (n - at > speed) n = at + speed;
    if (at - n > speed) n = at - speed;
  }
  return n;
}
