#include "world/script_object.h"

#include <cstring>

#include "core/bucket.h"
#include "core/memory_manager.h"
#include "core/variable_names.h"

// Value cells of hashed slots; chunks are never given back.
static CBucket<16, 1048576, 0> s_valuePool;

static ZVObjectBase* s_recycled;
static int32_t s_recycledCount;
static bool s_objectRuntime;
static bool s_disposeCalls = true;
static uint32_t s_epoch;
static bool s_firstMark = true;
static int64_t s_markedCount;
static void (*s_markRoots)(uint32_t* bits, int32_t size);

ObjectList g_ObjectList;

static RValue* PoolCell() { return static_cast<RValue*>(s_valuePool.Alloc(false)); }

ZVObjectBase::ZVObjectBase(int32_t slotCount_, int32_t defaultKind_) {
  slotCount = slotCount_;
  capacity = slotCount_;
  defaultKind = defaultKind_;
  markEpoch = s_epoch;
  allocEpoch = s_epoch;
}

ZVObjectBase::~ZVObjectBase() {
  FreeSlots();
  if (listIndex >= 0) ObjectList_Remove(&g_ObjectList, this);
  KQ_FREE(creationTrace);
  KQ_FREE(creationCallStack);
}

ZVObjectBase* ZVObjectBase::Alloc(int32_t n, int32_t k, bool withArray) {
  ZVObjectBase* o;
  if (s_recycled) {
    o = s_recycled;
    s_recycled = o->freeLink;
    o->freeLink = nullptr;
    s_recycledCount--;
    if (n > o->capacity) {
      o->capacity = n;
      if (withArray && o->slots)
        o->slots = static_cast<RValue*>(KQ_REALLOC(o->slots, sizeof(RValue) * (size_t)n));
    }
    o->slotCount = n;
    o->defaultKind = k;
    o->objectKind = OBJECT_KIND_PLAIN;
    o->flags |= ZVOBJECT_FLAG_EXTENSIBLE;
    if (k != (int32_t)VALUE_UNDEFINED && o->slots)
      for (int32_t i = 0; i < n; i++) o->slots[i].kind = (uint32_t)k;
  } else {
    o = new ZVObjectBase(n, k);
  }
  if (withArray && !o->slots && n > 0) {
    o->slots = static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * (size_t)n));
    o->capacity = n;
    if (k != (int32_t)VALUE_UNDEFINED)
      for (int32_t i = 0; i < n; i++) o->slots[i].kind = (uint32_t)k;
  }
  o->listIndex = ObjectList_Add(&g_ObjectList, o);
  o->gcAge = 0;
  o->allocEpoch = s_epoch;
  return o;
}

void ZVObjectBase::Free(ZVObjectBase* o) {
  if (!o) return;
  if (o->objectKind == OBJECT_KIND_SCRIPT_REF) {
    delete o;  // the destructor leaves the list
    return;
  }
  if (o->listIndex >= 0) ObjectList_Remove(&g_ObjectList, o);
  o->gcAge = 0;
  // A "dispose" property is an object-runtime feature; with the runtime off there is nothing to call.
  (void)s_disposeCalls;
  o->className = nullptr;
  o->prototype = nullptr;
  o->scope = nullptr;  // a recycled object must not lead a scope walk to whatever it linked
  o->FreeSlots();
  o->recycled = 0;
  o->freeLink = s_recycled;
  s_recycled = o;
  s_recycledCount++;
}

RValue* ZVObjectBase::GetSlot(int32_t n) {
  if (!slots || n < 0 || n >= kArraySlotLimit) return FindOrCreateHashedSlot(n);
  // Names added at run time (variable_global_set and the like) get slots past the array's end:
  // the array grows rather than being read or written out of bounds.
  if (n >= capacity) {
    int32_t grown = n + 1 > capacity * 2 ? n + 1 : capacity * 2;
    slots = static_cast<RValue*>(KQ_REALLOC(slots, sizeof(RValue) * (size_t)grown));
    if (defaultKind != (int32_t)VALUE_UNDEFINED)
      for (int32_t i = capacity; i < grown; i++) slots[i].kind = (uint32_t)defaultKind;
    capacity = grown;
  }
  return &slots[n];
}

RValue* SlotRef(ZVObjectBase* object, int32_t n) { return object->GetSlot(n); }

RValue* ZVObjectBase::FindSlot(int32_t n) {
  if (slots && n >= 0 && n < kArraySlotLimit) return n < capacity ? &slots[n] : nullptr;
  if (!hashedSlots) return nullptr;
  int at = hashedSlots->Find(n);
  return at < 0 ? nullptr : hashedSlots->ValueAt(at);
}

bool ZVObjectBase::NextNamedSlot(int32_t* cursor, int32_t* id, RValue** cell) {
  // With a slot array the cursor walks it first, then the hashed slots from kArraySlotLimit on.
  int32_t at = *cursor;
  if (at < 0) return false;
  if (slots) {
    if (at < capacity && at < kArraySlotLimit) {
      *id = at;
      *cell = &slots[at];
      *cursor = at + 1;
      return true;
    }
    at = at < kArraySlotLimit ? 0 : at - kArraySlotLimit;
  }
  if (!hashedSlots) return false;
  while (at < hashedSlots->capacity) {
    auto& e = hashedSlots->elements[at++];
    if (e.hash == 0 || (e.hash & 0x80000000u) || e.key < 0) continue;  // empty, deleted, internal
    *id = e.key;
    *cell = e.value;
    *cursor = slots ? at + kArraySlotLimit : at;
    return true;
  }
  *cursor = slots ? at + kArraySlotLimit : at;
  return false;
}

void ZVObjectBase::CreateSlotMap() {
  hashedWord = 0;
  hashedSlots = new CHashMap<int, RValue*>(8);
}

RValue* ZVObjectBase::FindOrCreateHashedSlot(int32_t n) {
  if (!hashedSlots) CreateSlotMap();
  int at = hashedSlots->Find(n);
  if (at >= 0) return hashedSlots->ValueAt(at);
  RValue* cell = PoolCell();
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = (uint32_t)defaultKind;
  hashedSlots->Insert(n, cell);
  return cell;
}

static void ReleaseSlot(RValue* v) {
  ValueRelease(v);  // strings and arrays lose their reference, owned pointers are deleted
}

void ZVObjectBase::FreeSlots() {
  if (slots) {
    for (int32_t i = 0; i < capacity; i++) ReleaseSlot(&slots[i]);
    KQ_FREE(slots);
    slots = nullptr;
  }
  slotCount = 0;
  capacity = 0;
  if (hashedSlots) {
    for (int i = 0; i < hashedSlots->capacity; i++) {
      auto& e = hashedSlots->elements[i];
      if (e.hash == 0 || (e.hash & 0x80000000u)) continue;
      ReleaseSlot(e.value);
      s_valuePool.Free(e.value);
    }
    delete hashedSlots;
    hashedSlots = nullptr;
  }
  // Compiled regular expressions belong to the object runtime, which this build does not have.
  expression = nullptr;
  expressionStudy = nullptr;
  prototype = nullptr;
}

void ZVObjectBase::CopySlotsFrom(const ZVObjectBase* source) {
  if (!source->hashedSlots) return;
  // Replacing a map must not leak the old one and its cells.
  if (hashedSlots) {
    for (int i = 0; i < hashedSlots->capacity; i++) {
      auto& e = hashedSlots->elements[i];
      if (e.hash == 0 || (e.hash & 0x80000000u)) continue;
      ReleaseSlot(e.value);
      s_valuePool.Free(e.value);
    }
    delete hashedSlots;
    hashedSlots = nullptr;
  }
  CreateSlotMap();
  for (int i = 0; i < source->hashedSlots->capacity; i++) {
    const auto& e = source->hashedSlots->elements[i];
    if (e.hash == 0 || (e.hash & 0x80000000u)) continue;
    RValue* cell = PoolCell();
    ValueCopy(cell, e.value);
    hashedSlots->Insert(e.key, cell);
  }
}

bool ZVObjectBase::HasOwnProperty(const char* name) {
  int32_t id = VariableSlotFind(this, name);
  RValue* cell = id < 0 ? nullptr : FindSlot(id);
  return cell && ValueKind(cell) != VALUE_UNSET;
}

RValue* ZVObjectBase::FindProperty(const char* name) {
  int32_t id = VariableSlotFind(this, name);
  return id < 0 ? nullptr : GetSlot(id);
}

RValue* ZVObjectBase::FindOrAddProperty(const char* name) {
  int32_t id = VariableSlotFindOrAdd(this, name);
  return id < 0 ? nullptr : GetSlot(id);
}

RValue* ZVObjectBase::AddBegin(const char* name) {
  if (!IsExtensible()) return nullptr;
  RValue* v = FindOrAddProperty(name);
  if (v) ValueRelease(v);
  return v;
}

void ZVObjectBase::AddObject(const char* name, ZVObjectBase* value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakeObject(v, value);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddBool(const char* name, int32_t value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakeBool(v, value != 0);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddInt(const char* name, int32_t value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakeReal(v, value);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakeReal(v, value);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddString(const char* name, const char* value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakeString(v, value);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddPtr(const char* name, void* value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ValueMakePtr(v, value);
    v->flags = propertyFlags;
  }
}
void ZVObjectBase::AddValue(const char* name, const RValue* value, uint32_t propertyFlags) {
  if (RValue* v = AddBegin(name)) {
    ContextStackPush(this);
    ValueCopy(v, value);
    ContextStackPop();
    v->flags = propertyFlags;
  }
}

// ---------------------------------------------------------------------------------------------
// The global object list.

int32_t ObjectList_Add(ObjectList* list, ZVObjectBase* object) {
  if (list->count >= list->capacity) {
    int32_t grown = list->capacity == 0 ? 128 : list->capacity * 3 / 2;
    list->items = static_cast<ZVObjectBase**>(KQ_REALLOC(list->items, sizeof(ZVObjectBase*) * (size_t)grown));
    list->capacity = grown;  // KQ_REALLOC zero-fills the new part
  }
  if (list->capacity < 1) {
    list->count++;
    return -1;
  }
  int32_t i = list->cursor;
  for (int32_t tries = 0; tries < list->capacity; tries++) {
    if (i >= list->capacity) i = 0;
    if (!list->items[i]) {
      list->items[i] = object;
      list->count++;
      list->cursor = i;
      return i;
    }
    i++;
  }
  list->count++;
  return -1;
}

void ObjectList_Remove(ObjectList* list, ZVObjectBase* object) {
  int32_t i = object->listIndex;
  object->listIndex = -1;
  if (i < 0 || i >= list->capacity || list->items[i] != object) return;
  list->items[i] = nullptr;
  if (i < list->cursor) list->cursor = i;
  list->count--;
}

void ObjectPool_Release() {
  while (s_recycled) {
    ZVObjectBase* o = s_recycled;
    s_recycled = o->freeLink;
    delete o;
  }
  s_recycledCount = 0;
}

int32_t ObjectPool_Count() { return s_recycledCount; }
int32_t ValuePool_UsedCount() { return s_valuePool.usedCount; }

// ---------------------------------------------------------------------------------------------
// Script-function references.

CScriptRef::CScriptRef(int32_t n, int32_t k) : ZVObjectBase(n, k) {
  boundValue.v64 = 0;
  boundValue.flags = 0;
  boundValue.kind = VALUE_UNSET;
  heldValue = boundValue;
  objectKind = OBJECT_KIND_SCRIPT_REF;
  listIndex = ObjectList_Add(&g_ObjectList, this);
}

CScriptRef::~CScriptRef() {
  ValueRelease(&boundValue);
  ValueRelease(&heldValue);
}

void ValueMakeScriptRef(RValue* result, int32_t instanceVariableCount) {
  CScriptRef* ref = new CScriptRef(instanceVariableCount, (int32_t)VALUE_UNSET);
  ValueMakeObject(result, ref);
}

// ---------------------------------------------------------------------------------------------
// Collector and hooks.

void ScriptObject_SetObjectRuntime(bool on) { s_objectRuntime = on; }
bool ScriptObject_ObjectRuntime() { return s_objectRuntime; }

void RefLock_Enter() {}
void RefLock_Leave() {}
void GCWriteBarrier(ZVObjectBase*, ZVObjectBase*) {}

static ZVObjectBase** s_contextItems;
static int32_t s_contextCount, s_contextCapacity;

void ContextStackPush(ZVObjectBase* object) {
  if (!s_objectRuntime) return;
  if (s_contextCount >= s_contextCapacity) {
    int32_t grown = s_contextCapacity ? s_contextCapacity * 2 : 1;
    s_contextItems =
        static_cast<ZVObjectBase**>(KQ_REALLOC(s_contextItems, sizeof(ZVObjectBase*) * (size_t)grown));
    s_contextCapacity = grown;
  }
  s_contextItems[s_contextCount++] = object;
}
void ContextStackPop() {
  if (s_contextCount > 0) s_contextCount--;
}
ZVObjectBase* ContextStackTop() { return s_contextCount > 0 ? s_contextItems[s_contextCount - 1] : nullptr; }

void GC_MarkValue(const RValue* value, uint32_t* bits, int32_t size) {
  uint32_t k = ValueKind(value);
  if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value->obj)
    static_cast<ZVObjectBase*>(value->obj)->Mark(bits, size);
}

void ZVObjectBase::Mark(uint32_t* bits, int32_t size) {
  if (!s_firstMark && gcAge > 4) return;
  if (markEpoch == s_epoch && (flags & ZVOBJECT_FLAG_UNMARKED) == 0 && listIndex >= 0 && listIndex < size &&
      (bits[listIndex >> 5] & (1u << (listIndex & 31))))
    return;
  // An object outside the list (a locals object kept as a function's scope) has no bit: its epoch
  // tells, so a cycle through it ends.
  if (listIndex < 0 && markEpoch == s_epoch && s_epoch != 0) return;
  markEpoch = s_epoch;
  s_markedCount++;
  flags &= ~ZVOBJECT_FLAG_UNMARKED;
  if (objectKind == OBJECT_KIND_SCRIPT_REF) {
    CScriptRef* ref = static_cast<CScriptRef*>(this);
    GC_MarkValue(&ref->boundValue, bits, size);
    GC_MarkValue(&ref->heldValue, bits, size);
  }
  if (listIndex >= 0 && listIndex < size) bits[listIndex >> 5] |= 1u << (listIndex & 31);
  if (prototype) prototype->Mark(bits, size);
  if (scope) scope->Mark(bits, size);
  if (hashedSlots)
    for (int i = 0; i < hashedSlots->capacity; i++) {
      auto& e = hashedSlots->elements[i];
      if (e.hash != 0 && (e.hash & 0x80000000u) == 0) GC_MarkValue(e.value, bits, size);
    }
  if (slots)
    for (int32_t i = 0; i < capacity; i++) GC_MarkValue(&slots[i], bits, size);
}

void GC_SetRootMarker(void (*markRoots)(uint32_t* bits, int32_t size)) { s_markRoots = markRoots; }
static void (*s_sweepHook)(uint32_t epoch);
void GC_SetSweepHook(void (*sweep)(uint32_t epoch)) { s_sweepHook = sweep; }

bool GarbageCollect(ZVObjectBase* object) {
  if (!s_objectRuntime) return false;
  s_epoch++;
  int32_t size = g_ObjectList.capacity;
  int32_t words = (size + 31) / 32;
  uint32_t* bits = static_cast<uint32_t*>(KQ_ALLOC_CLEAR(sizeof(uint32_t) * (size_t)(words ? words : 1)));
  // A marked object is recognised by its bit of this pass, so marking stops at shared objects.
  for (int32_t i = 0; i < size; i++)
    if (g_ObjectList.items[i]) g_ObjectList.items[i]->flags |= ZVOBJECT_FLAG_UNMARKED;
  if (s_markRoots) s_markRoots(bits, size);
  s_firstMark = false;
  bool result = false;
  if (object) {
    result = object->listIndex < 0 || object->listIndex >= size ||
             (bits[object->listIndex >> 5] & (1u << (object->listIndex & 31))) == 0;
  } else {
    for (int32_t i = 0; i < size; i++) {
      ZVObjectBase* o = g_ObjectList.items[i];
      if (o && (bits[i >> 5] & (1u << (i & 31))) == 0) ZVObjectBase::Free(o);
    }
    if (s_sweepHook) s_sweepHook(s_epoch);
  }
  KQ_FREE(bits);
  return result;
}

void FreeAllScriptObjects() {
  if (!s_objectRuntime) return;
  s_disposeCalls = false;
  for (int pass = 0; g_ObjectList.count > 0 && pass < 64; pass++) {
    for (int32_t i = 0; i < g_ObjectList.capacity; i++)
      if (g_ObjectList.items[i]) ZVObjectBase::Free(g_ObjectList.items[i]);
    if (g_ObjectList.count > 0) g_ObjectList.count = 0;  // slots left over hold no object any more
  }
  s_disposeCalls = true;
}

void GC_ResetRecords() {
  if (!s_objectRuntime) return;
  s_markedCount = 0;
  s_epoch = 0;
}
