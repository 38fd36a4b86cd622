#include "world/script_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bucket.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/variable_names.h"

// Value cells of hashed slots; chunks are never given back.
// Disposes of whatever the frame step's last pass left to its sweep.
static void GC_FinishSweep();
static CBucket<16, 1048576, 0> s_valuePool;

static ZVObjectBase* s_recycled;
static int32_t s_recycledCount;
static bool s_objectRuntime;
static bool s_disposeCalls = true;
static bool s_recycling = true;
static uint32_t s_markPass;  // the collector's pass number: never reset, so stale marks never match
// Bits by list position: the objects the sweep never disposes of (instances and the global object,
// whose owners end their lives).
static std::vector<uint32_t> s_pinned;
static bool IsPinned(int32_t i) {
  return i >= 0 && (size_t)(i >> 5) < s_pinned.size() && ((s_pinned[(size_t)(i >> 5)] >> (i & 31)) & 1u);
}
static void (*s_markRoots)(uint32_t* bits, int32_t size);

ObjectList g_ObjectList;

// The lazy sweep of the frame step's pass: the pass's marks by list position, kept until every object
// they leave unmarked is disposed of, a slice a frame. Null when no sweep is pending.
static uint32_t* s_sweepBits;
static int32_t s_sweepSize;  // the list positions the marks cover
static int32_t s_sweepAt;    // the first position not yet looked at
// Objects listed since the start (the frame step's sweep slice grows with what the frames make).
static int64_t s_listedTotal;
static bool s_stress;  // KQ_GC_STRESS: a pass every frame, the smallest sweep slices, no recycling

// The largest hashed-slot map a recycled object keeps (a plain object's few properties).
static constexpr int kKeptSlotMapCapacity = 16;

static void ReleaseHashedCells(CHashMap<int, RValue*>* map);
static void GC_Forget(ZVObjectBase* o);
static void GC_Listed(int32_t listIndex);
static void AbandonPass();

static RValue* PoolCell() { return static_cast<RValue*>(s_valuePool.Alloc(false)); }

ZVObjectBase::ZVObjectBase(int32_t slotCount_, int32_t defaultKind_) {
  slotCount = slotCount_;
  capacity = slotCount_;
  defaultKind = defaultKind_;
  markEpoch = 0;
  allocEpoch = s_markPass;
  GC_MadeBlack(this);
}

ZVObjectBase::~ZVObjectBase() {
  GC_Forget(this);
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
      if (withArray && o->slots_)
        o->slots_ = static_cast<RValue*>(KQ_REALLOC(o->slots_, sizeof(RValue) * (size_t)n));
    }
    o->slotCount = n;
    o->defaultKind = k;
    o->objectKind = OBJECT_KIND_PLAIN;
    o->flags |= ZVOBJECT_FLAG_EXTENSIBLE;
    if (k != (int32_t)VALUE_UNDEFINED && o->slots_)
      for (int32_t i = 0; i < n; i++) o->slots_[i].kind = (uint32_t)k;
  } else {
    o = new ZVObjectBase(n, k);
  }
  if (withArray && !o->slots_ && n > 0) {
    o->slots_ = static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * (size_t)n));
    o->capacity = n;
    if (k != (int32_t)VALUE_UNDEFINED)
      for (int32_t i = 0; i < n; i++) o->slots_[i].kind = (uint32_t)k;
  }
  o->listIndex = ObjectList_Add(&g_ObjectList, o);
  o->scanPass = 0;
  o->allocEpoch = s_markPass;
  GC_MadeBlack(o);
  return o;
}

void ZVObjectBase::Free(ZVObjectBase* o) {
  if (!o) return;
  if (o->objectKind == OBJECT_KIND_SCRIPT_REF || (!s_recycling && !IsPinned(o->listIndex))) {
    delete o;  // the destructor leaves the list
    return;
  }
  if (o->listIndex >= 0) ObjectList_Remove(&g_ObjectList, o);
  o->scanPass = 0;
  // A "dispose" property is an object-runtime feature; with the runtime off there is nothing to call.
  (void)s_disposeCalls;
  o->className = nullptr;
  o->prototype_ = nullptr;
  o->scope_ = nullptr;  // a recycled object must not lead a scope walk to whatever it linked
  // A small hashed-slot map stays with the object, emptied: the next object made from it would
  // allocate one again at once.
  CHashMap<int, RValue*>* map = nullptr;
  if (o->hashedSlots_ && o->hashedSlots_->capacity <= kKeptSlotMapCapacity) {
    map = o->hashedSlots_;
    o->hashedSlots_ = nullptr;
    ReleaseHashedCells(map);
    map->Clear();
  }
  o->FreeSlots();
  o->hashedSlots_ = map;
  o->hashedWord = 0;
  o->recycled = 0;
  o->freeLink = s_recycled;
  s_recycled = o;
  s_recycledCount++;
}

RValue* ZVObjectBase::GetSlot(int32_t n) {
  Touch();
  if (!slots_ || n < 0 || n >= kArraySlotLimit) return FindOrCreateHashedSlot(n);
  // Names added at run time (variable_global_set and the like) get slots past the array's end:
  // the array grows rather than being read or written out of bounds.
  if (n >= capacity) {
    int32_t grown = n + 1 > capacity * 2 ? n + 1 : capacity * 2;
    slots_ = static_cast<RValue*>(KQ_REALLOC(slots_, sizeof(RValue) * (size_t)grown));
    if (defaultKind != (int32_t)VALUE_UNDEFINED)
      for (int32_t i = capacity; i < grown; i++) slots_[i].kind = (uint32_t)defaultKind;
    capacity = grown;
  }
  return &slots_[n];
}

RValue* SlotRef(ZVObjectBase* object, int32_t n) { return object->GetSlot(n); }

RValue* ZVObjectBase::FindSlot(int32_t n) {
  Touch();
  if (slots_ && n >= 0 && n < kArraySlotLimit) return n < capacity ? &slots_[n] : nullptr;
  if (!hashedSlots_) return nullptr;
  int at = hashedSlots_->Find(n);
  return at < 0 ? nullptr : hashedSlots_->ValueAt(at);
}

bool ZVObjectBase::NextNamedSlot(int32_t* cursor, int32_t* id, RValue** cell) {
  Touch();
  // With a slot array the cursor walks it first, then the hashed slots from kArraySlotLimit on.
  int32_t at = *cursor;
  if (at < 0) return false;
  if (slots_) {
    if (at < capacity && at < kArraySlotLimit) {
      *id = at;
      *cell = &slots_[at];
      *cursor = at + 1;
      return true;
    }
    at = at < kArraySlotLimit ? 0 : at - kArraySlotLimit;
  }
  if (!hashedSlots_) return false;
  while (at < hashedSlots_->capacity) {
    auto& e = hashedSlots_->elements[at++];
    if (e.hash == 0 || (e.hash & 0x80000000u) || e.key < 0) continue;  // empty, deleted, internal
    *id = e.key;
    *cell = e.value;
    *cursor = slots_ ? at + kArraySlotLimit : at;
    return true;
  }
  *cursor = slots_ ? at + kArraySlotLimit : at;
  return false;
}

void ZVObjectBase::CreateSlotMap() {
  Touch();
  hashedWord = 0;
  hashedSlots_ = new CHashMap<int, RValue*>(8);
}

RValue* ZVObjectBase::FindOrCreateHashedSlot(int32_t n) {
  Touch();
  if (!hashedSlots_) CreateSlotMap();
  int at = hashedSlots_->Find(n);
  if (at >= 0) return hashedSlots_->ValueAt(at);
  RValue* cell = PoolCell();
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = (uint32_t)defaultKind;
  hashedSlots_->Insert(n, cell);
  return cell;
}

static void ReleaseSlot(RValue* v) {
  ValueRelease(v);  // strings and arrays lose their reference, owned pointers are deleted
}

// Releases the values of a hashed-slot map and gives its cells back to the pool; the entries stay.
static void ReleaseHashedCells(CHashMap<int, RValue*>* map) {
  for (int i = 0; i < map->capacity; i++) {
    auto& e = map->elements[i];
    if (e.hash == 0 || (e.hash & 0x80000000u)) continue;
    ReleaseSlot(e.value);
    s_valuePool.Free(e.value);
  }
}

void ZVObjectBase::FreeSlots() {
  if (slots_) {
    for (int32_t i = 0; i < capacity; i++) ReleaseSlot(&slots_[i]);
    KQ_FREE(slots_);
    slots_ = nullptr;
  }
  slotCount = 0;
  capacity = 0;
  if (hashedSlots_) {
    ReleaseHashedCells(hashedSlots_);
    delete hashedSlots_;
    hashedSlots_ = nullptr;
  }
  // Compiled regular expressions belong to the object runtime, which this build does not have.
  expression = nullptr;
  expressionStudy = nullptr;
  prototype_ = nullptr;
}

void ZVObjectBase::CopySlotsFrom(const ZVObjectBase* source) {
  source->Touch();
  Touch();
  if (!source->hashedSlots_) return;
  // Replacing a map must not leak the old one and its cells.
  if (hashedSlots_) {
    ReleaseHashedCells(hashedSlots_);
    delete hashedSlots_;
    hashedSlots_ = nullptr;
  }
  CreateSlotMap();
  for (int i = 0; i < source->hashedSlots_->capacity; i++) {
    const auto& e = source->hashedSlots_->elements[i];
    if (e.hash == 0 || (e.hash & 0x80000000u)) continue;
    RValue* cell = PoolCell();
    ValueCopy(cell, e.value);
    hashedSlots_->Insert(e.key, cell);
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
      if (list == &g_ObjectList) {
        s_listedTotal++;
        // A position the pending sweep has still to look at: the new object counts as marked (the
        // pass's marks say nothing about it), so the sweep leaves it alone.
        if (s_sweepBits && i < s_sweepSize) s_sweepBits[i >> 5] |= 1u << (i & 31);
        GC_Listed(i);
      }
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
  if (list == &g_ObjectList && (size_t)(i >> 5) < s_pinned.size())
    s_pinned[(size_t)(i >> 5)] &= ~(1u << (i & 31));
  if (i < list->cursor) list->cursor = i;
  list->count--;
}

void ObjectList_Pin(ZVObjectBase* object) {
  int32_t i = object->listIndex;
  if (i < 0) return;
  if ((size_t)(i >> 5) >= s_pinned.size()) s_pinned.resize((size_t)(i >> 5) + 1 + s_pinned.size() / 2, 0);
  s_pinned[(size_t)(i >> 5)] |= 1u << (i & 31);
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
void ObjectPool_SetRecycling(bool on) { s_recycling = on; }
int32_t ValuePool_UsedCount() { return s_valuePool.usedCount; }

// ---------------------------------------------------------------------------------------------
// Script-function references.

CScriptRef::CScriptRef(int32_t n, int32_t k) : ZVObjectBase(n, k) {
  boundValue_.v64 = 0;
  boundValue_.flags = 0;
  boundValue_.kind = VALUE_UNSET;
  heldValue_ = boundValue_;
  objectKind = OBJECT_KIND_SCRIPT_REF;
  listIndex = ObjectList_Add(&g_ObjectList, this);
}

CScriptRef::~CScriptRef() {
  ValueRelease(&boundValue_);
  ValueRelease(&heldValue_);
}

void ValueMakeScriptRef(RValue* result, int32_t instanceVariableCount) {
  CScriptRef* ref = new CScriptRef(instanceVariableCount, (int32_t)VALUE_UNSET);
  ValueMakeObject(result, ref);
}

// ---------------------------------------------------------------------------------------------
// Collector and hooks.

// The frame step's collection runs once the listed objects reach this count (0: at the next frame).
static int32_t s_collectAt;

void ScriptObject_SetObjectRuntime(bool on) {
  // A pass still marking is dropped; what the last one left unmarked goes while the collector still
  // may dispose of it.
  AbandonPass();
  if (s_objectRuntime) GC_FinishSweep();
  s_objectRuntime = on;
  s_collectAt = 0;
  const char* stress = std::getenv("KQ_GC_STRESS");
  s_stress = stress && *stress && std::strcmp(stress, "0") != 0;
  if (s_stress) s_recycling = false;
}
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

// Marking runs from work lists, not by recursion: a script can chain objects (and nest arrays) as
// deeply as it likes. An object is marked when it is first pushed (grey), and scanned when it comes
// off its list (black); array records go on a list of their own.
static std::vector<ZVObjectBase*> s_objectWork;
static std::vector<RefArray*> s_arrayWork;
static uint32_t* s_markBits;
static int32_t s_markSize;
static uint32_t s_keepFrom = UINT32_MAX;
static int32_t s_listedMarks;  // the listed objects this pass marked, and those listed while it marks
uint32_t g_GCMarking;
// While an incremental pass takes its roots: a root marked is only pushed (and its arrays scanned),
// not followed.
static bool s_takingRoots;

// The fields the barrier guards, read without it: only the collector's own marking and disposing.
struct GCRaw {
  static ZVObjectBase* Prototype(ZVObjectBase* o) { return o->prototype_; }
  static ZVObjectBase* Scope(ZVObjectBase* o) { return o->scope_; }
  static CHashMap<int, RValue*>* HashedSlots(ZVObjectBase* o) { return o->hashedSlots_; }
  static RValue* Slots(ZVObjectBase* o) { return o->slots_; }
  static RValue* Bound(CScriptRef* r) { return &r->boundValue_; }
  static RValue* Held(CScriptRef* r) { return &r->heldValue_; }
};

static bool IsMarked(const ZVObjectBase* o) {
  int32_t i = o->listIndex;
  if (i >= 0 && i < s_markSize) return (s_markBits[i >> 5] >> (i & 31)) & 1u;
  return o->markEpoch == s_markPass;
}

// True the first time an object is reached in this pass: a listed object by its bit, any other (a
// locals object kept as a function's scope, a recycled one a stale value still names) by its pass
// number, so a cycle through it ends.
static bool FirstReach(ZVObjectBase* o) {
  int32_t i = o->listIndex;
  if (i >= 0 && i < s_markSize) {
    uint32_t bit = 1u << (i & 31);
    if (s_markBits[i >> 5] & bit) return false;
    s_markBits[i >> 5] |= bit;
    s_listedMarks++;
  } else if (o->markEpoch == s_markPass) {
    return false;
  }
  o->markEpoch = s_markPass;
  o->flags &= ~ZVOBJECT_FLAG_UNMARKED;
  return true;
}

static inline void Shade(ZVObjectBase* o) {
  if (o && FirstReach(o)) s_objectWork.push_back(o);
}

static inline void PushValue(const RValue* v) {
  uint32_t k = ValueKind(v);
  if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->obj) {
    Shade(static_cast<ZVObjectBase*>(v->obj));
  } else if (k == VALUE_ARRAY && v->arr) {
    if (v->arr->gcPass == s_markPass) return;
    v->arr->gcPass = s_markPass;
    s_arrayWork.push_back(v->arr);
  }
}

// Marks what the object names; the values looked at (the work done).
static int64_t VisitObject(ZVObjectBase* o) {
  o->scanPass = s_markPass;
  int64_t work = 1;
  if (o->objectKind == OBJECT_KIND_SCRIPT_REF) {
    CScriptRef* ref = static_cast<CScriptRef*>(o);
    PushValue(GCRaw::Bound(ref));
    PushValue(GCRaw::Held(ref));
  }
  Shade(GCRaw::Prototype(o));
  Shade(GCRaw::Scope(o));
  if (CHashMap<int, RValue*>* map = GCRaw::HashedSlots(o)) {
    for (int i = 0; i < map->capacity; i++) {
      auto& e = map->elements[i];
      if (e.hash != 0 && (e.hash & 0x80000000u) == 0) PushValue(e.value);
    }
    work += map->capacity;
  }
  if (RValue* slots = GCRaw::Slots(o)) {
    for (int32_t i = 0; i < o->capacity; i++) PushValue(&slots[i]);
    work += o->capacity;
  }
  return work;
}

static void VisitArray(RefArray* a) {
  for (int32_t r = 0; a->rows && r < a->rowCount; r++) {
    const RefArrayRow& row = a->rows[r];
    for (int32_t e = 0; row.items && e < row.length; e++) PushValue(&row.items[e]);
  }
}

// Arrays are scanned whole as soon as they are reached: an object's scan covers every array its
// values hold, nested ones included.
static void DrainArrays() {
  while (!s_arrayWork.empty()) {
    RefArray* a = s_arrayWork.back();
    s_arrayWork.pop_back();
    VisitArray(a);
  }
}

// Scans marked objects until none is left, or until about `budget` values were looked at; true once
// none is left.
static bool Drain(int64_t budget = INT64_MAX) {
  for (;;) {
    DrainArrays();
    if (s_objectWork.empty()) return true;
    if (budget <= 0) return false;
    ZVObjectBase* o = s_objectWork.back();
    s_objectWork.pop_back();
    if (o && o->scanPass != s_markPass) budget -= VisitObject(o);
  }
}

void GC_Scan(ZVObjectBase* o) {
  if (!g_GCMarking || o->scanPass == g_GCMarking) return;
  FirstReach(o);
  VisitObject(o);
  DrainArrays();
}

// An object deleted while a pass marks (a locals object the interpreter drops) must not stay on the
// work list. Being scanned says nothing here: the read barrier scans an object where it stands, on
// the list or not. Only an unmarked object, or an instance (scanned when the pass begins or made
// marked, never pushed), is surely not on it.
static void GC_Forget(ZVObjectBase* o) {
  if (!g_GCMarking || o->objectKind == OBJECT_KIND_INSTANCE || !IsMarked(o)) return;
  for (ZVObjectBase*& w : s_objectWork)
    if (w == o) w = nullptr;
}

// A listed object made while a pass marks counts as marked; under KQ_GC_STRESS every listing also
// runs a small slice of the marking, wherever the game stands.
static void GC_Listed(int32_t i) {
  if (!g_GCMarking) return;
  // A slot freed and listed again in the same pass is counted once.
  const uint32_t bit = 1u << (i & 31);
  if (i >= s_markSize || !(s_markBits[i >> 5] & bit)) s_listedMarks++;
  if (i < s_markSize) s_markBits[i >> 5] |= bit;
  if (s_stress) Drain(8);
}

void GC_MarkValue(const RValue* value, uint32_t*, int32_t) {
  if (!s_markBits) return;  // no pass under way
  PushValue(value);
  if (s_takingRoots)
    DrainArrays();
  else
    Drain();
}

void ZVObjectBase::Mark(uint32_t*, int32_t) {
  if (!s_markBits) return;
  Shade(this);
  if (s_takingRoots)
    DrainArrays();
  else
    Drain();
}

void GC_KeepFrom(uint32_t pass) {
  if (pass < s_keepFrom) s_keepFrom = pass;
}
uint32_t GC_Pass() { return s_markPass; }

void GC_SetRootMarker(void (*markRoots)(uint32_t* bits, int32_t size)) { s_markRoots = markRoots; }
auto GC_RootMarker() -> void (*)(uint32_t* bits, int32_t size) { return s_markRoots; }
static void (*s_sweepHook)(uint32_t epoch);
void GC_SetSweepHook(void (*sweep)(uint32_t epoch)) { s_sweepHook = sweep; }

// Disposes of up to `budget` of the objects the last frame-step pass left unmarked, in list order;
// true once none is left. A position looked at gets its mark, so an object listed there later stays.
static bool SweepSlice(int64_t budget) {
  if (!s_sweepBits) return true;
  int32_t words = (s_sweepSize + 31) / 32;
  for (int32_t w = s_sweepAt >> 5; w < words; w++) {
    uint32_t clear = ~s_sweepBits[w];
    if (w == words - 1 && (s_sweepSize & 31)) clear &= (1u << (s_sweepSize & 31)) - 1;
    for (; clear; clear &= clear - 1) {
      int32_t i = w * 32 + __builtin_ctz(clear);
      s_sweepBits[w] |= 1u << (i & 31);
      ZVObjectBase* o = g_ObjectList.items[i];
      if (!o) continue;
      ZVObjectBase::Free(o);
      if (--budget <= 0) {
        s_sweepAt = i + 1;
        return false;
      }
    }
    s_sweepAt = (w + 1) * 32;
  }
  KQ_FREE(s_sweepBits);
  s_sweepBits = nullptr;
  s_sweepSize = s_sweepAt = 0;
  return true;
}

static void GC_FinishSweep() { SweepSlice(INT64_MAX); }
bool GC_SweepPending() { return s_sweepBits != nullptr; }
bool GC_AwaitsSweep(int32_t i) {
  return s_sweepBits && i >= 0 && i < s_sweepSize && (s_sweepBits[i >> 5] & (1u << (i & 31))) == 0;
}

// Starts a pass: a new pass number and marks, then every root marked. An incremental pass
// (`incremental`) scans the instances at once and only marks the other roots, to be scanned in
// slices; otherwise everything reachable is marked before it returns.
static void BeginPass(bool incremental) {
  // The pass number is never reset (the records are, at a restart): a value left over from an
  // earlier run must never read as "reached in this pass".
  if (++s_markPass == 0) s_markPass = 1;
  s_keepFrom = UINT32_MAX;
  int32_t size = g_ObjectList.capacity;
  int32_t words = (size + 31) / 32;
  s_markBits = static_cast<uint32_t*>(KQ_ALLOC_CLEAR(sizeof(uint32_t) * (size_t)(words ? words : 1)));
  s_markSize = size;
  s_listedMarks = 0;
  // Every instance, wherever it is (in a room's lists, deactivated, parked in a persistent room,
  // carried to the next room, the watch and creation-code stand-ins), and the global object: the
  // room and its owners end their lives, never the sweep; their variables are roots. Scanned at
  // once, so that an instance its room deletes while the pass marks is never on the work list.
  for (int32_t w = 0; w < words && w < (int32_t)s_pinned.size(); w++)
    for (uint32_t m = s_pinned[(size_t)w]; m; m &= m - 1) {
      ZVObjectBase* o = g_ObjectList.items[w * 32 + __builtin_ctz(m)];
      if (o && FirstReach(o)) VisitObject(o);
    }
  for (int32_t i = 0; i < s_contextCount; i++) Shade(s_contextItems[i]);
  s_takingRoots = incremental;
  if (s_markRoots) s_markRoots(s_markBits, size);
  s_takingRoots = false;
  if (s_keepFrom != UINT32_MAX) {
    // Made while code that is still running began (a collection inside a nested call): a native
    // routine may hold it where no root reaches, so it stays, and what it holds stays with it.
    for (int32_t i = 0; i < size; i++) {
      ZVObjectBase* o = g_ObjectList.items[i];
      if (o && o->allocEpoch >= s_keepFrom) Shade(o);
    }
  }
  // Code under way holds objects where no root reaches: such a pass cannot be spread over frames.
  if (!incremental || s_keepFrom != UINT32_MAX) {
    Drain();
    return;
  }
  DrainArrays();
  // From here on, code reads an object's fields only once the pass has scanned it (the read
  // barrier), and what is made is marked.
  g_GCMarking = s_markPass;
}

// Drops a pass still marking (another collection starts from scratch).
static void AbandonPass() {
  if (!s_markBits) return;
  g_GCMarking = 0;
  s_objectWork.clear();
  s_arrayWork.clear();
  KQ_FREE(s_markBits);
  s_markBits = nullptr;
  s_markSize = 0;
}

// Ends a pass whose marking is complete: its unmarked objects go to the sweep (at once unless
// `lazy`), then the captured locals it did not reach.
static void EndPass(bool lazy) {
  g_GCMarking = 0;
  // Nothing can reach an unmarked object again (no root and no marked object names it, and objects
  // made from now on are listed as marked), so disposing of it later is as safe as now.
  s_sweepBits = s_markBits;
  s_sweepSize = s_markSize;
  s_sweepAt = 0;
  s_markBits = nullptr;
  s_markSize = 0;
  if (!lazy) GC_FinishSweep();
  // Captured locals no mark reached: an unmarked object still waiting for the sweep may name one
  // as its scope, but disposing of it never follows that link.
  if (s_sweepHook) s_sweepHook(s_markPass);
}

// A whole pass at once; with an object, whether it was left unmarked (nothing is disposed of).
static bool Collect(ZVObjectBase* object) {
  AbandonPass();
  // What the last pass left unmarked goes first: this pass's marks would not name it again.
  GC_FinishSweep();
  BeginPass(false);
  if (object) {
    bool unmarked = !IsMarked(object);
    KQ_FREE(s_markBits);
    s_markBits = nullptr;
    s_markSize = 0;
    return unmarked;
  }
  EndPass(false);
  return false;
}

bool GarbageCollect(ZVObjectBase* object) {
  if (!s_objectRuntime) return false;
  return Collect(object);
}

void FreeAllScriptObjects() {
  if (!s_objectRuntime) return;
  AbandonPass();
  GC_FinishSweep();
  s_disposeCalls = false;
  // Instances and the global object stay: their owners delete them later in the shut-down, and one
  // also put in the recycled pool would be handed out again after its deletion.
  for (int pass = 0; pass < 64; pass++) {
    bool freed = false;
    for (int32_t i = 0; i < g_ObjectList.capacity; i++)
      if (g_ObjectList.items[i] && !IsPinned(i)) {
        ZVObjectBase::Free(g_ObjectList.items[i]);
        freed = true;
      }
    if (!freed) break;
  }
  s_disposeCalls = true;
}

static int64_t s_listedAtLastStep;

// The next pass starts once its sweep is done and the game has made half as many objects more than
// this one found alive (a few thousand at least), so a frame pays for the heap only as often as the
// game makes garbage, and what a pass leaves never grows past about one and a half times what is
// reachable.
static void PaceNextPass() {
  int32_t live = s_listedMarks;
  int32_t growth = live / 2 > kFrameCollectMinGrowth ? live / 2 : kFrameCollectMinGrowth;
  s_collectAt = live > INT32_MAX - growth ? INT32_MAX : live + growth;
}

bool GC_FrameCollect() {
  if (!s_objectRuntime) return false;
  int64_t made = s_listedTotal - s_listedAtLastStep;
  s_listedAtLastStep = s_listedTotal;
  // A slice of marking, then of sweeping: a floor, and more as the game makes more, so that the
  // collector keeps ahead of the game while a frame pays for about what it made itself, whatever
  // the heap. Under KQ_GC_STRESS the slices are as small as keeping up allows, so that a pass and its
  // garbage last through many frames.
  if (g_GCMarking) {
    int64_t budget = s_stress ? 16 * made + 1 : std::max<int64_t>(kFrameMarkMin, 16 * made);
    if (!Drain(budget)) return false;
    EndPass(true);
    PaceNextPass();
    return true;
  }
  if (s_sweepBits) {
    int64_t budget = s_stress ? made + 1 : std::max<int64_t>(kFrameSweepMin, 2 * made);
    if (!SweepSlice(budget)) return false;
  }
  if (!s_stress && g_ObjectList.count < s_collectAt) return false;
  BeginPass(true);
  if (g_GCMarking) return false;  // marking goes on in the frames that follow
  EndPass(true);
  PaceNextPass();
  return true;
}

void GC_ResetRecords() { s_collectAt = 0; }
