#include "runner/collision.h"

#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/geometry.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/path_motion.h"

static int64_t s_tests, s_hits;

void Collision_MarkMoved(CInstance*) {}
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

void HandleCollision() {
  s_tests = s_hits = 0;
  int32_t count = 0;
  const CollisionPair* pairs = CollisionPairs_Get(&count);
  for (int32_t p = 0; p < count; p++) {
    const CollisionPair& pair = pairs[p];
    if (!pair.flag || !pair.firstObject || !pair.secondObject) continue;
    if (!pair.firstObject->instances.head) continue;
    int64_t pass = EventPassCounter++;
    // Instances are only marked for removal during the pass and new ones join at the tail with a
    // later stamp, so the node walks stay valid while events run.
    for (ObjectInstanceNode* na = pair.firstObject->instances.head; na; na = na->next) {
      CInstance* a = na->instance;
      if (Skipped(a, pass)) continue;
      for (ObjectInstanceNode* nb = pair.secondObject->instances.head; nb; nb = nb->next) {
        CInstance* b = nb->instance;
        if (Skipped(a, pass) || Skipped(b, pass)) continue;
        s_tests++;
        if (!Collision_Instance(a, b, true)) continue;
        s_hits++;
        Collision_HandlePair(a, b);
      }
    }
  }
}
