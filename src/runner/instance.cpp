/*
 * Builds instances from their object's defaults and finds them by id. The constructor enters an
 * instance in the global object list, but the id table is filled by a separate call, and lookups
 * miss the instance until then. Changes of object, sprite or position only mark the bounding box
 * dirty here.
 */
#include "runner/instance.h"

#include "core/chained_hash.h"
#include "runner/event_dispatch.h"
#include "runner/object.h"

static CHash<CInstance>* s_ids;
static int32_t s_variableCount;

void Instance_SetVariableCount(int32_t count) { s_variableCount = count; }

// The base is sized from s_variableCount, so that count has to be set before an instance is made.
CInstance::CInstance(float x_, float y_, int32_t id_, int32_t objectIndex, bool join)
    : ZVObjectBase(s_variableCount, (int32_t)VALUE_UNSET) {
  for (int32_t& a : alarm) a = -1;
  creationStamp = EventPassCounter;
  SetObjectIndex(objectIndex, join);
  x = xstart = xprevious = x_;
  y = ystart = yprevious = y_;
  id = id_;
  listIndex = ObjectList_Add(&g_ObjectList, this);
  objectKind = OBJECT_KIND_INSTANCE;
}

CInstance::~CInstance() {
  // This calls through the object, which therefore has to outlive its instances.
  if (object) object->RemoveInstance(this);
  object = nullptr;
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool join) {
  object_index = objectIndex;
  if (object) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  if (object_index == -1) object_index = 0;
  object = ObjectByIndex(objectIndex);
  // An unknown index leaves no object, and the earlier sprite, mask, depth and flags stay as they
  // were.
  if (!object) return;
  if (join) object->AddInstance(this);
  mask_index = object->maskIndex;
  depth = (float)object->depth;
  solid = (object->flags & OBJECT_FLAG_SOLID) != 0;
  visible = (object->flags & OBJECT_FLAG_VISIBLE) != 0;
  persistent = (object->flags & OBJECT_FLAG_PERSISTENT) != 0;
  SetSpriteIndex(object->spriteIndex);
  bboxDirty = true;
}

void CInstance::SetSpriteIndex(int32_t sprite) {
  sprite_index = sprite;
  bboxDirty = true;
}

void CInstance::SetPosition(float nx, float ny) {
  if ((double)nx == (double)x && (double)ny == (double)y) return;
  x = nx;
  y = ny;
  bboxDirty = true;
}

int32_t CInstance::GetAlarm(int32_t index) const {
  // As unsigned, -1 becomes 4294967295, so one comparison rejects negative and too large indexes
  // alike.
  return (uint32_t)index < (uint32_t)INSTANCE_ALARM_COUNT ? alarm[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
  if ((uint32_t)index < (uint32_t)INSTANCE_ALARM_COUNT) alarm[index] = value;
}

void Instance_TableInit() {
  if (!s_ids) s_ids = new CHash<CInstance>(512);
}

void Instance_TableAdd(CInstance* instance) {
  Instance_TableInit();
  s_ids->Insert(instance->id, instance);
}

void Instance_TableRemove(int32_t id) {
  if (s_ids) s_ids->Delete(id, CHASH_KEEP);
}

CInstance* InstanceById(int32_t id) {
  if (id < 0 || !s_ids) return nullptr;
  CHash<CInstance>::Node* n = s_ids->FindNode(id);
  return n ? n->data : nullptr;
}

void DestroyAllInstances() {
  if (!s_ids) return;
  // The table itself stays allocated, so later adds reuse it.
  s_ids->Clear(CHASH_DELETE);
}
