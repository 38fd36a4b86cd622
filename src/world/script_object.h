// Script objects: the one base of every object that scripts can hold, game instances included. An
// object keeps its variables as 16-byte values in slots numbered by slot id (variable_names.h):
// either a contiguous slot array (plain objects of the object runtime) or a hashed map from slot id
// to a value cell taken from a process-wide pool of 16-byte cells (instances, whose hundreds of
// possible variables are mostly never touched).
//
// Objects are listed in the global object list while in use; disposing of one moves it to a pool of
// recycled objects that ZVObjectBase::Alloc takes from first. The collector and the object-context
// stack only work while the object runtime is on (the game's flag); otherwise GarbageCollect returns
// false at once and the context stack stays empty. With it on, the frame step and the game end
// collect: what no root reaches is disposed of, cycles included.
#pragma once
#include <cstdint>

#include "core/hash_map.h"
#include "core/value.h"

// The abstract base of every script object.
class CInstanceBase {
 public:
  CInstanceBase() {}
  virtual ~CInstanceBase() {}
  // The value slot of variable slot n.
  virtual RValue* GetSlot(int32_t n) = 0;
};

enum : int32_t {
  OBJECT_KIND_PLAIN = 0,
  OBJECT_KIND_INSTANCE = 1,
  OBJECT_KIND_ACCESSOR = 2,
  OBJECT_KIND_SCRIPT_REF = 3,
};

enum : uint32_t {
  ZVOBJECT_FLAG_EXTENSIBLE = 1u << 0,  // named properties may be added
  ZVOBJECT_FLAG_UNMARKED = 1u << 1,    // cleared by marking
  ZVOBJECT_FLAG_CAPTURED = 1u << 2,    // a locals object a function keeps as its outer scope
};

class ZVObjectBase;
// While an incremental pass marks: its pass number, else 0.
extern uint32_t g_GCMarking;
// Scans an object for the pass under way (the read barrier): what it names is marked and will be
// scanned in its turn.
void GC_Scan(ZVObjectBase* object);
typedef bool (*PropertyGetHook)(ZVObjectBase* self, RValue* out, const char* name);
typedef bool (*PropertyDefineHook)(ZVObjectBase* self, const char* name, RValue* value);
typedef bool (*PropertyPutHook)(ZVObjectBase* self, const char* name, RValue* value);

class ZVObjectBase : public CInstanceBase {
 public:
  ZVObjectBase(int32_t slotCount, int32_t defaultKind);
  ~ZVObjectBase() override;
  ZVObjectBase(const ZVObjectBase&) = delete;
  ZVObjectBase& operator=(const ZVObjectBase&) = delete;

  // A recycled object when the pool has one, else a new one; with an array the object keeps its
  // slots in a zero-filled slot array. The object enters the global object list.
  static ZVObjectBase* Alloc(int32_t slotCount, int32_t defaultKind, bool withArray);
  // Disposes of an object: it leaves the global object list, loses its slots and goes to the pool
  // of recycled objects (a script-function reference is deleted instead).
  static void Free(ZVObjectBase* object);

  // Ids from 0 below this live in the slot array of an object that has one; the others (internal
  // ids below 0, and far ids such as "arguments"'s 10,000,000, which would grow the array to hundreds
  // of megabytes) in its hashed slots. Each id has one home either way.
  static constexpr int32_t kArraySlotLimit = 1 << 16;

  RValue* GetSlot(int32_t n) override;
  // Slot n's cell when the object holds one, from the one store that keeps it: the slot array for
  // ids 0 to kArraySlotLimit - 1 on an object that has one, else the hashed slots. Nothing is made:
  // null when absent.
  RValue* FindSlot(int32_t n);
  // The named slots (ids from 0) one by one, from the same stores: the slot array in id order, then
  // the hashed slots in table order. Start with *cursor 0; false once none is left.
  bool NextNamedSlot(int32_t* cursor, int32_t* id, RValue** cell);
  RValue* FindOrCreateHashedSlot(int32_t n);
  void CreateSlotMap();
  void FreeSlots();
  void CopySlotsFrom(const ZVObjectBase* source);

  bool IsExtensible() const { return (flags & ZVOBJECT_FLAG_EXTENSIBLE) != 0; }
  bool HasOwnProperty(const char* name);
  RValue* FindProperty(const char* name);
  RValue* FindOrAddProperty(const char* name);

  // Named properties (object runtime); nothing happens on an object that is not extensible.
  void AddObject(const char* name, ZVObjectBase* value, uint32_t propertyFlags);
  void AddBool(const char* name, int32_t value, uint32_t propertyFlags);
  void AddInt(const char* name, int32_t value, uint32_t propertyFlags);
  void AddReal(const char* name, double value, uint32_t propertyFlags);
  void AddString(const char* name, const char* value, uint32_t propertyFlags);
  void AddPtr(const char* name, void* value, uint32_t propertyFlags);
  void AddValue(const char* name, const RValue* value, uint32_t propertyFlags);

  // Collector mark (object runtime only).
  void Mark(uint32_t* bits, int32_t size);

  // The fields that hold values or name other objects are read and written only through these.
  // While an incremental pass marks, the object is scanned before anything of it is handed out
  // (the read barrier), so code never holds an object the pass has not reached: whatever it stores
  // anywhere is marked already, and the pass needs no write barrier and no second look at the roots.
  void Touch() const {
    if (__builtin_expect(g_GCMarking != 0, 0) && scanPass != g_GCMarking)
      GC_Scan(const_cast<ZVObjectBase*>(this));
  }
  RValue* Slots() const {  // contiguous slots, null when hashed
    Touch();
    return slots_;
  }
  void SetSlots(RValue* s) {
    Touch();
    slots_ = s;
  }
  CHashMap<int, RValue*>* HashedSlots() const {
    Touch();
    return hashedSlots_;
  }
  ZVObjectBase* Prototype() const {
    Touch();
    return prototype_;
  }
  void SetPrototype(ZVObjectBase* p) {
    Touch();
    prototype_ = p;
  }
  ZVObjectBase* Scope() const {  // the outer scope of a locals object (object runtime)
    Touch();
    return scope_;
  }
  void SetScope(ZVObjectBase* s) {
    Touch();
    scope_ = s;
  }

  // The layout below is the one the instances' hot lines are placed by (INSTANCE_HOT_OFFSET).
 private:
  friend struct GCRaw;  // the collector reads the guarded fields without the barrier
  RValue* slots_ = nullptr;

 public:
  ZVObjectBase* freeLink = nullptr;  // next object of the recycled pool
  uint32_t recycled = 0;
  char* creationTrace = nullptr;      // -vmtrace only
  char* creationCallStack = nullptr;  // -vmtrace only

 private:
  ZVObjectBase* prototype_ = nullptr;

 public:
  void* expression = nullptr;  // regular-expression objects of the object runtime
  void* expressionStudy = nullptr;
  int32_t slotCount = 0;
  uint32_t flags = ZVOBJECT_FLAG_EXTENSIBLE;
  int32_t capacity = 0;
  uint32_t gcWord = 0;
  uint32_t markEpoch = 0;
  uint32_t scanPass = 0;  // the pass that scanned the object (or made it while marking)
  uint32_t allocEpoch = 0;
  const char* className = nullptr;
  int32_t listIndex = -1;  // position in the global object list, -1 when not listed
  int32_t objectKind = OBJECT_KIND_PLAIN;
  PropertyGetHook getOwnProperty = nullptr;
  PropertyDefineHook defineOwnProperty = nullptr;
  PropertyPutHook putProperty = nullptr;
  int32_t defaultKind = VALUE_UNSET;
  uint32_t hashedWord = 0;

 private:
  RValue* AddBegin(const char* name);
  CHashMap<int, RValue*>* hashedSlots_ = nullptr;
  ZVObjectBase* scope_ = nullptr;
};

// ZVObjectBase::GetSlot called directly. A slot id at or beyond the end of a slot array grows the
// array; a negative one goes to the hashed slots.
RValue* SlotRef(ZVObjectBase* object, int32_t n);

// The global object list.
struct ObjectList {
  ZVObjectBase** items;
  int32_t capacity;
  int32_t count;
  int32_t cursor;
};
extern ObjectList g_ObjectList;
// Puts the object into the first free slot from the cursor (growing by half when full) and returns
// its index, -1 when no slot was found.
int32_t ObjectList_Add(ObjectList* list, ZVObjectBase* object);
// Empties the object's slot; the cursor moves down to it when lower.
void ObjectList_Remove(ObjectList* list, ZVObjectBase* object);
// A listed object whose owner ends its life (an instance, the global object): the collector marks
// it and what it holds as a root and never disposes of it.
void ObjectList_Pin(ZVObjectBase* object);

// Deletes every recycled object (a restart pass ends).
void ObjectPool_Release();
// Objects waiting in the recycled pool, and the value cells handed out by the pool (tests).
int32_t ObjectPool_Count();
// Off: a disposed-of object (but an instance) is deleted rather than recycled, so that a use after
// its disposal shows under the address sanitizer (the fuzzers). On by default.
void ObjectPool_SetRecycling(bool on);
int32_t ValuePool_UsedCount();

// A script function as a value.
// An object made while an incremental pass marks counts as scanned: what it will hold is stored by
// code, which holds only marked objects.
inline void GC_MadeBlack(ZVObjectBase* o) {
  if (g_GCMarking) o->scanPass = o->markEpoch = g_GCMarking;
}

class CScriptRef : public ZVObjectBase {
 public:
  CScriptRef(int32_t slotCount, int32_t defaultKind);
  ~CScriptRef() override;

  // The bound "this" and the held value, through the read barrier.
  RValue* BoundValue() {
    Touch();
    return &boundValue_;
  }
  RValue* HeldValue() {
    Touch();
    return &heldValue_;
  }

  void* script = nullptr;
  uint32_t word = 0;
  void* code = nullptr;
  void* hasInstanceHook = nullptr;
  void* constructHook = nullptr;
  void* native = nullptr;  // object runtime: the native routine of a native function object

 private:
  friend struct GCRaw;
  RValue boundValue_;
  RValue heldValue_;
};
// A script-function reference with the game's instance-variable count, as an object value.
void ValueMakeScriptRef(RValue* result, int32_t instanceVariableCount);

// The object runtime switch (the game's garbage-collection flag).
void ScriptObject_SetObjectRuntime(bool on);
bool ScriptObject_ObjectRuntime();

// Where reference counts change and where a write barrier would go; empty: values belong to the
// main thread, and the incremental collector's barrier is on reads (ZVObjectBase::Touch).
void RefLock_Enter();
void RefLock_Leave();
void GCWriteBarrier(ZVObjectBase* context, ZVObjectBase* referenced);

void ContextStackPush(ZVObjectBase* object);
void ContextStackPop();
ZVObjectBase* ContextStackTop();

// Marks the objects a value holds: an object or accessor, and every element of an array (arrays of
// arrays included). Only inside a collection's marking; otherwise nothing happens.
void GC_MarkValue(const RValue* value, uint32_t* bits, int32_t size);
// The roots of a collection beyond the instances and the object-context stack, which the collector
// marks itself: the marker calls GC_MarkValue or ZVObjectBase::Mark for everything the runtime keeps.
void GC_SetRootMarker(void (*markRoots)(uint32_t* bits, int32_t size));
auto GC_RootMarker() -> void (*)(uint32_t* bits, int32_t size);
// The collector's pass number: 0 before the first collection, one more for each; never reset. An
// object records the number current when it was made.
uint32_t GC_Pass();
// Called by the root marker: this pass disposes of no object made at pass number `pass` or later
// (what native code running since then may hold where no root reaches), nor anything those hold.
void GC_KeepFrom(uint32_t pass);
// Called after a full collection has disposed of the unmarked listed objects, with the pass's epoch:
// objects kept outside the list (captured locals) that were not marked in it may go too.
void GC_SetSweepHook(void (*sweep)(uint32_t epoch));
// Off: false at once. On: drops a pass of the frame step's still marking and disposes of what the
// last one left to its sweep, then marks from the roots (marking never recurses, so any depth of chains is
// safe); with an object, true when it was left unmarked; without one, disposes of every unmarked object of
// the global object list (never a pinned one).
bool GarbageCollect(ZVObjectBase* object);
// The frame step's collection, spread over frames so that a frame pays about what it made, whatever
// the heap. A pass starts once the last one's sweep is done and the listed objects have grown by half
// of what the last pass found alive (by kFrameCollectMinGrowth at least; the first call of a game
// starts one at once): the instances are scanned and the other roots marked at once, and each frame
// step scans marked objects in a slice (kFrameMarkMin values looked at, more as the game makes more)
// until none is left. Meanwhile every object is scanned before code reads or writes anything of it
// (ZVObjectBase::Touch, the read barrier) and what is made counts as scanned, so code only ever holds
// marked objects, and nothing it stores anywhere can be missed: no write barrier and no second look
// at the roots is needed. A pass cannot be spread while code runs (a native routine may hold objects
// no root reaches): one started then marks everything at once. Then the unmarked objects go to the
// sweep, a slice a frame step: twice the objects listed since the last step, kFrameSweepMin at least;
// objects made meanwhile count as marked. True when a pass ended. Any other collection (GarbageCollect:
// the game end, a room change, one inside code) drops a pass still marking and finishes the sweep
// first. KQ_GC_STRESS set (not "0") when the object runtime is switched: a pass at every frame step
// whose sweep is done, the smallest slices that keep up, a slice of marking at every object listed,
// and disposed-of objects deleted rather than recycled, so that a use of an object the collector
// wrongly disposed of shows under the address sanitizer.
constexpr int32_t kFrameCollectMinGrowth = 2048;
constexpr int64_t kFrameSweepMin = 1024;
constexpr int64_t kFrameMarkMin = 100000;
bool GC_FrameCollect();
// Whether the frame step's last pass left anything to its sweep; whether the object at a list
// position is one the sweep is still to dispose of (garbage, never to be read: the remote debugger
// looks objects up by address among the listed ones).
bool GC_SweepPending();
bool GC_AwaitsSweep(int32_t listIndex);
// Shut-down with the object runtime on: disposes of every listed object but the pinned ones (their
// owners delete them later in the shut-down).
void FreeAllScriptObjects();
void GC_ResetRecords();
