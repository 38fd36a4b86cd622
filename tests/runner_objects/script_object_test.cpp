// Script objects: hashed slots made on first use from the value pool, slot arrays, the recycled
// pool, the global object list, named properties, script-function references and the collector's
// behaviour while the object runtime is off.
#include "world/script_object.h"

#include <gtest/gtest.h>

#include "core/value.h"
#include "world/instance.h"
#include "world/script.h"

namespace {

// Cell counts are compared with a baseline taken after the instance is built, so cells held
// elsewhere do not affect the result.
TEST(ScriptObjects, HashedSlotIsMadeOnFirstReadAndKeptAfterwards) {
  CInstance inst(0, 0, 100001, -1, false);
  int32_t cellsBefore = ValuePool_UsedCount();
  // Asking for an index not seen before makes the map and one unset cell, so even a plain read
  // takes a cell from the pool.
  RValue* v = inst.GetSlot(500);
  EXPECT_EQ(ValueKind(v), VALUE_UNSET);
  ASSERT_NE(inst.HashedSlots(), nullptr);
  EXPECT_EQ(inst.HashedSlots()->count, 1);
  EXPECT_EQ(inst.GetSlot(500), v);
  // SlotRef has to reach the same cell by the same index. The count staying at 1 shows that
  // neither repeated lookup made a second entry.
  EXPECT_EQ(SlotRef(&inst, 500), v);
  EXPECT_EQ(inst.HashedSlots()->count, 1);
  EXPECT_EQ(ValuePool_UsedCount(), cellsBefore + 1);
  // Many slots grow the map; every cell goes back to the pool with the object.
  ValueMakeString(inst.GetSlot(3), "kept");
  // Slots 1000 to 1039 join 500 and 3, giving 42 entries. Index 1017 was written with i = 17, and
  // the string in slot 3 was stored before the growth, so it has to survive it.
  for (int32_t i = 0; i < 40; i++) ValueMakeReal(inst.GetSlot(1000 + i), i);
  EXPECT_EQ(ValueToReal(inst.GetSlot(1017)), 17.0);
  EXPECT_STREQ(ValueGetString(inst.GetSlot(3)), "kept");
  // The slots are freed by hand so the pool can be checked while the instance still exists.
  inst.FreeSlots();
  EXPECT_EQ(ValuePool_UsedCount(), cellsBefore);
}

TEST(ScriptObjects, InstancesAreListedAsGameInstances) {
  int32_t listed = g_ObjectList.count;
  {
    CInstance inst(1.5f, 2.5f, 100007, -1, false);
    EXPECT_EQ(inst.objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(inst.listIndex, 0);
    EXPECT_EQ(g_ObjectList.items[inst.listIndex], &inst);
    EXPECT_EQ(g_ObjectList.count, listed + 1);
    EXPECT_EQ(inst.object_index, 0);  // -1 is kept as 0, and no object record is found
    EXPECT_EQ(inst.object, nullptr);
    EXPECT_EQ(inst.xstart, 1.5f);
    EXPECT_EQ(inst.yprevious, 2.5f);
    // An alarm that was not set reads -1, and so does an index outside the range, so the result
    // alone cannot tell the two apart.
    EXPECT_EQ(inst.GetAlarm(11), -1);
    EXPECT_EQ(inst.GetAlarm(-1), -1);
    inst.SetAlarm(12, 5);  // outside: ignored
    inst.SetAlarm(3, 5);
    EXPECT_EQ(inst.GetAlarm(3), 5);
  }
  // The end of the inner block destroys the instance, which has to take itself off the list.
  EXPECT_EQ(g_ObjectList.count, listed);
}

TEST(ScriptObjects, FreedObjectsAreRecycled) {
  // The last argument asks for the slot array at once: four slots here, so index 3 is the last.
  // With false, as for b below, Slots() stays null.
  ZVObjectBase* a = ZVObjectBase::Alloc(4, VALUE_UNSET, true);
  ASSERT_NE(a->Slots(), nullptr);
  EXPECT_EQ(ValueKind(&a->Slots()[3]), VALUE_UNSET);
  ValueMakeString(a->GetSlot(2), "x");
  int32_t pooled = ObjectPool_Count();
  ZVObjectBase::Free(a);
  // Reading a after Free works only because Free puts this kind of object into the pool instead of
  // deleting it.
  EXPECT_EQ(a->listIndex, -1);
  EXPECT_EQ(a->Slots(), nullptr);
  EXPECT_EQ(ObjectPool_Count(), pooled + 1);
  ZVObjectBase* b = ZVObjectBase::Alloc(2, VALUE_REAL, false);
  // The object just freed is handed out again. Nothing of its first life may show: the slot array
  // is gone, it is listed anew, and fresh slots take the new default kind.
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->Slots(), nullptr);
  EXPECT_GE(b->listIndex, 0);
  EXPECT_EQ(ValueKind(b->GetSlot(9)), VALUE_REAL);  // the new default kind
  ZVObjectBase::Free(b);
  ObjectPool_Release();
  EXPECT_EQ(ObjectPool_Count(), 0);
}

TEST(ScriptObjects, ObjectListGrowsByHalfAndReusesFreedSlots) {
  // A separate list makes the positions start at 0, whatever g_ObjectList holds.
  ObjectList list = {};
  std::vector<ZVObjectBase*> objects;
  for (int i = 0; i < 129; i++) objects.push_back(new ZVObjectBase(0, VALUE_UNSET));
  for (int i = 0; i < 128; i++) EXPECT_EQ(ObjectList_Add(&list, objects[i]), i);
  EXPECT_EQ(list.capacity, 128);
  // The first 128 objects fill the list exactly, so this one forces the growth: 128 + 64 = 192.
  EXPECT_EQ(ObjectList_Add(&list, objects[128]), 128);
  EXPECT_EQ(list.capacity, 192);
  objects[5]->listIndex = 5;
  ObjectList_Remove(&list, objects[5]);
  // Removal moves the cursor back to the freed position, so the next Add fills 5 instead of
  // appending.
  EXPECT_EQ(list.cursor, 5);
  EXPECT_EQ(ObjectList_Add(&list, objects[5]), 5);
  EXPECT_EQ(list.count, 129);
  for (ZVObjectBase* o : objects) delete o;
  KQ_FREE(list.items);
}

TEST(ScriptObjects, NamedPropertiesOnlyOnExtensibleObjects) {
  ZVObjectBase* o = ZVObjectBase::Alloc(0, VALUE_UNSET, false);
  // With the flag cleared, AddInt drops the property silently and does not even make the map.
  o->flags &= ~ZVOBJECT_FLAG_EXTENSIBLE;
  o->AddInt("answer", 42, 1);
  EXPECT_EQ(o->HashedSlots(), nullptr);
  EXPECT_FALSE(o->HasOwnProperty("answer"));
  o->flags |= ZVOBJECT_FLAG_EXTENSIBLE;
  o->AddInt("answer", 42, 1);
  RValue* v = o->FindProperty("answer");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(ValueToReal(v), 42.0);
  EXPECT_EQ(v->flags, 1u);
  EXPECT_TRUE(o->HasOwnProperty("answer"));
  o->AddString("answer", "text", 0);  // replaces, releasing the number
  EXPECT_STREQ(ValueGetString(o->FindProperty("answer")), "text");
  ZVObjectBase::Free(o);
  ObjectPool_Release();
}

TEST(ScriptObjects, CopySlotsReplacesTheOldMapWithoutLosingCells) {
  CInstance a(0, 0, 100001, -1, false), b(0, 0, 100002, -1, false);
  ValueMakeReal(a.GetSlot(1), 5);
  ValueMakeString(a.GetSlot(2), "s");
  ValueMakeReal(b.GetSlot(7), 1);
  // Three cells belong to the two instances here, two in a and one in b. After the copy there are
  // four; a lost old cell would make it five.
  int32_t cells = ValuePool_UsedCount();
  b.CopySlotsFrom(&a);
  EXPECT_EQ(ValuePool_UsedCount(), cells + 1);  // two copied, the old one given back
  // The count is checked before the reads, because GetSlot would itself add a missing slot. Two
  // entries mean that slot 7 is gone.
  EXPECT_EQ(b.HashedSlots()->count, 2);
  EXPECT_EQ(ValueToReal(b.GetSlot(1)), 5.0);
  EXPECT_STREQ(ValueGetString(b.GetSlot(2)), "s");
}

TEST(ScriptObjects, CollectorDoesNothingWhileTheObjectRuntimeIsOff) {
  ScriptObject_SetObjectRuntime(false);
  ZVObjectBase* o = ZVObjectBase::Alloc(0, VALUE_UNSET, false);
  int32_t listed = g_ObjectList.count;
  EXPECT_FALSE(GarbageCollect(nullptr));
  EXPECT_FALSE(GarbageCollect(o));
  EXPECT_EQ(g_ObjectList.count, listed);
  EXPECT_GE(o->listIndex, 0);
  ContextStackPush(o);
  // The push is ignored while the runtime is off, so the stack still has no top.
  EXPECT_EQ(ContextStackTop(), nullptr);
  ZVObjectBase::Free(o);
  ObjectPool_Release();
}

TEST(ScriptObjects, ScriptReferenceIsAnObjectValueOfKindThree) {
  RValue v;
  ValueSetUndefined(&v);
  ValueMakeScriptRef(&v, 12);
  EXPECT_EQ(ValueKind(&v), VALUE_OBJECT);
  ZVObjectBase* ref = static_cast<ZVObjectBase*>(v.obj);
  EXPECT_EQ(ref->objectKind, OBJECT_KIND_SCRIPT_REF);
  // For a script reference slotCount carries the script index, not a number of slots.
  EXPECT_EQ(ref->slotCount, 12);
  EXPECT_EQ(ValueKind(static_cast<CScriptRef*>(ref)->BoundValue()), VALUE_UNSET);
  EXPECT_GE(ref->listIndex, 0);
  int32_t pooled = ObjectPool_Count();
  ZVObjectBase::Free(ref);  // deleted, not recycled
  EXPECT_EQ(ObjectPool_Count(), pooled);
}

}  // namespace

namespace {

TEST(GlobalObject, HoldsItsSlotsInAnArrayThatGrowsForLaterNames) {
  GlobalObject_Create(3);
  CInstance* g = GlobalObject_Get();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Script_GlobalObject(), g);
  EXPECT_EQ(g->id, 0);
  EXPECT_EQ(g->object, nullptr);
  ASSERT_NE(g->Slots(), nullptr);
  EXPECT_EQ(ValueKind(g->GetSlot(2)), VALUE_UNSET);
  ValueMakeReal(g->GetSlot(1), 4);
  // A slot past the end (a global named at run time) grows the array and keeps what was there.
  RValue* late = g->GetSlot(40);
  EXPECT_EQ(ValueKind(late), VALUE_UNSET);
  // Index 40 needs room for 41 slots.
  EXPECT_GE(g->capacity, 41);
  EXPECT_EQ(ValueToReal(g->GetSlot(1)), 4.0);
  // Even the late index lives in the array; the global object does not fall back to the hashed
  // map.
  EXPECT_EQ(g->HashedSlots(), nullptr);
  GlobalObject_Create(1);  // a new load replaces it
  EXPECT_NE(GlobalObject_Get(), nullptr);
  // Freeing has to clear the script side's pointer too, or scripts would go on using a freed
  // object.
  GlobalObject_Free();
  EXPECT_EQ(GlobalObject_Get(), nullptr);
  EXPECT_EQ(Script_GlobalObject(), nullptr);
}

}  // namespace
