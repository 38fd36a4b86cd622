// Instances: construction from the object, the change-tested setters, depth-sorted room lists,
// object changes through the pending list, copies and the instance-id table.
#include "world/instance.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/value_serialise.h"
#include "world/object.h"
#include "tests/runner_objects/objects_test_game.h"

namespace {

int g_Moved;
std::vector<int32_t> g_Reinserted;

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestGame();
    g_Moved = 0;
    g_Reinserted.clear();
    InstanceServices services = {};
    services.spriteFrameCount = [](int32_t sprite) { return sprite == 3 ? 4 : -1; };
    services.collisionMarkMoved = [](CInstance*) { g_Moved++; };
    services.reinsertActive = [](CInstance* i) { g_Reinserted.push_back(i->id); };
    Instance_SetServices(&services);
  }
  void TearDown() override { Instance_SetServices(nullptr); }
};

TEST_F(Instances, ConstructionTakesTheObjectsDefaults) {
  CInstance wall(10, 20, 100001, O_WALL, true);
  EXPECT_TRUE(wall.solid);
  EXPECT_TRUE(wall.visible);
  EXPECT_FALSE(wall.persistent);
  EXPECT_EQ(wall.object, ObjectByIndex(O_WALL));
  EXPECT_EQ(wall.xstart, 10.0f);
  EXPECT_EQ(wall.yprevious, 20.0f);
  EXPECT_EQ(wall.gravity_direction, 270.0f);
  EXPECT_EQ(wall.path_index, -1);
  EXPECT_EQ(wall.timeline_speed, 1.0f);
  EXPECT_EQ(ObjectByIndex(O_WALL)->instances.count, 1);
  CInstance leaf(0, 0, 100002, O_LEAF, false);
  EXPECT_TRUE(leaf.persistent);
  EXPECT_EQ(ObjectByIndex(O_LEAF)->instances.count, 0);  // not joined
  // Without an object: index 0, no record, flags false, box dirty.
  CInstance none(0, 0, 100003, -1, true);
  EXPECT_EQ(none.object_index, 0);
  EXPECT_EQ(none.object, nullptr);
  EXPECT_FALSE(none.visible);
  EXPECT_FALSE(none.solid);
  EXPECT_TRUE(none.bboxDirty);
  EXPECT_EQ(ObjectByIndex(O_GRAND)->instances.count, 0);
}

TEST_F(Instances, SettersActOnlyOnAChange) {
  CInstance inst(1, 2, 100001, -1, false);
  inst.bboxDirty = false;
  g_Moved = 0;
  struct Case {
    void (*apply)(CInstance*);
    bool changes;
  } cases[] = {
      {[](CInstance* i) { i->SetPosition(1, 2); }, false},
      {[](CInstance* i) { i->SetPosition(1, 3); }, true},
      {[](CInstance* i) { i->SetImageXScale(1); }, false},
      {[](CInstance* i) { i->SetImageXScale(-1); }, true},
      {[](CInstance* i) { i->SetImageYScale(1); }, false},
      {[](CInstance* i) { i->SetImageAngle(90); }, true},
      {[](CInstance* i) { i->SetImageAngle(NAN); }, true},
      {[](CInstance* i) { i->SetImageAngle(NAN); }, true},  // a NaN always differs
      {[](CInstance* i) { i->SetMaskIndex(-1); }, false},
      {[](CInstance* i) { i->SetMaskIndex(2); }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    inst.bboxDirty = false;
    int before = g_Moved;
    c.apply(&inst);
    EXPECT_EQ(inst.bboxDirty, c.changes) << "case " << n;
    EXPECT_EQ(g_Moved - before, c.changes ? 1 : 0) << "case " << n;
    n++;
  }
  // A sprite with fewer frames than the image index starts it again.
  inst.image_index = 3.9f;
  inst.SetSpriteIndex(3);
  EXPECT_EQ(inst.image_index, 3.9f);
  EXPECT_EQ(inst.GetImageNumber(), 4);
  inst.image_index = 4.0f;
  inst.SetSpriteIndex(3);
  EXPECT_EQ(inst.image_index, 0.0f);
  inst.image_index = 1;
  inst.SetSpriteIndex(8);  // no such sprite
  EXPECT_EQ(inst.image_index, 0.0f);
  EXPECT_EQ(inst.GetImageNumber(), 0);
}

TEST_F(Instances, RoomListStaysSortedByDepthWithEqualDepthsInInsertionOrder) {
  std::vector<std::unique_ptr<CInstance>> all;
  CInstanceList list = {};
  float depths[] = {0, -10, 5, 0, NAN, 5};
  for (int i = 0; i < 6; i++) {
    all.emplace_back(new CInstance(0, 0, 100001 + i, -1, false));
    all.back()->depth = depths[i];
    CInstanceList::InsertByDepth(&list, all.back().get());
  }
  std::vector<int32_t> order;
  for (CInstance* i = list.head; i; i = i->next) order.push_back(i->id);
  EXPECT_EQ(order, (std::vector<int32_t>{100005, 100002, 100001, 100004, 100003, 100006}));
  EXPECT_EQ(list.count, 6);
  EXPECT_EQ(list.tail->id, 100006);
  CInstanceList::Remove(&list, all[5].get());
  CInstanceList::Remove(&list, all[4].get());
  EXPECT_EQ(list.head->id, 100002);
  EXPECT_EQ(list.tail->id, 100003);
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(all[4]->next, nullptr);
  CInstanceList::Delete(&list, all[0].release(), 1);
  EXPECT_EQ(list.count, 3);
}

TEST_F(Instances, ObjectChangeTakesEffectInTheListsWhenApplied) {
  CInstance inst(0, 0, 100001, O_CHILD, true);
  inst.ChangeObject(O_WALL);
  EXPECT_EQ(inst.object_index, O_WALL);
  EXPECT_TRUE(inst.solid);
  // Until applied it is still listed under its old object, and the pending list holds it.
  EXPECT_EQ(ObjectByIndex(O_CHILD)->instances.count, 1);
  EXPECT_EQ(ObjectByIndex(O_WALL)->instances.count, 0);
  int32_t count;
  CInstance** pending = Instance_ObjectChanges(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pending[0], &inst);
  inst.ChangeObject(O_X);  // twice in one phase: the first old object is the one left
  Instance_ApplyObjectChanges();
  Instance_ObjectChanges(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ObjectByIndex(O_CHILD)->instances.count, 0);
  EXPECT_EQ(ObjectByIndex(O_PARENT)->descendantInstances.count, 0);
  EXPECT_EQ(ObjectByIndex(O_X)->instances.count, 1);
  EXPECT_EQ(ObjectByIndex(O_WALL)->instances.count, 0);
  EXPECT_EQ(g_Reinserted, (std::vector<int32_t>{100001}));
  // Deleting an instance whose change is still queued leaves no node behind.
  {
    CInstance gone(0, 0, 100002, O_CHILD, true);
    gone.ChangeObject(O_WALL);
  }
  EXPECT_EQ(ObjectByIndex(O_CHILD)->instances.count, 0);
  Instance_ApplyObjectChanges();
  EXPECT_EQ(ObjectByIndex(O_WALL)->instances.count, 0);
}

TEST_F(Instances, CopyTakesStateAndVariables) {
  CInstance src(5, 6, 100001, O_LEAF, true);
  src.SetAlarm(2, 9);
  src.timeline_index = 0;
  src.path_speed = 3;
  ValueMakeReal(src.GetSlot(4), 12);
  CInstance copy(0, 0, 100002, O_WALL, true);
  ValueMakeReal(copy.GetSlot(1), 1);
  copy.CopyFrom(&src, true);
  EXPECT_EQ(copy.id, 100001);
  EXPECT_EQ(copy.x, 5.0f);
  EXPECT_EQ(copy.object, ObjectByIndex(O_LEAF));
  EXPECT_EQ(copy.GetAlarm(2), 9);
  EXPECT_EQ(copy.timeline_index, 0);
  EXPECT_EQ(copy.path_speed, 3.0f);
  EXPECT_EQ(ValueToReal(copy.GetSlot(4)), 12.0);
  EXPECT_EQ(ValueKind(copy.GetSlot(1)), VALUE_UNSET);  // the old variables are gone
  EXPECT_EQ(ObjectByIndex(O_WALL)->instances.count, 0);
  EXPECT_EQ(ObjectByIndex(O_LEAF)->instances.count, 2);
  // A source without variables leaves the copy's own.
  CInstance bare(0, 0, 100003, O_LEAF, false);
  bare.CopyFrom(&copy, false);
  CInstance blank(0, 0, 100004, -1, false);
  bare.CopyFrom(&blank, false);
  EXPECT_EQ(ValueToReal(bare.GetSlot(4)), 12.0);
}

TEST_F(Instances, IdTableFindsLiveIdsOnly) {
  CInstance* a = new CInstance(0, 0, 100001, O_GRAND, true);
  CInstance* b = new CInstance(0, 0, 100600, O_GRAND, true);
  Instance_TableAdd(a);
  Instance_TableAdd(b);
  EXPECT_EQ(InstanceById(100001), a);
  EXPECT_EQ(InstanceById(100600), b);
  EXPECT_EQ(InstanceById(100002), nullptr);
  EXPECT_EQ(InstanceById(-4), nullptr);
  // The iterator reaches an instance by id whatever its object.
  InstanceIterator it(100600, nullptr, nullptr, false);
  EXPECT_EQ(it.Current(), b);
  it.Next();
  EXPECT_EQ(it.Current(), nullptr);
  Instance_TableRemove(100001);
  EXPECT_EQ(InstanceById(100001), nullptr);
  delete a;
  // Many more: the table grows as they come, a repeated id still answers its first instance, and
  // the second once the first has left.
  std::vector<CInstance*> many;
  for (int32_t i = 0; i < 3000; i++) {
    many.push_back(new CInstance(0, 0, 200000 + i, O_GRAND, true));
    Instance_TableAdd(many.back());
  }
  CInstance* twin = new CInstance(0, 0, 200007, O_GRAND, true);
  Instance_TableAdd(twin);
  for (int32_t i = 0; i < 3000; i += 7) EXPECT_EQ(InstanceById(200000 + i), many[size_t(i)]);
  EXPECT_EQ(InstanceById(100600), b);
  EXPECT_EQ(Instance_TableCount(), 3002);
  delete many[7];  // leaves the table as it goes
  EXPECT_EQ(InstanceById(200007), twin);
  // Ids that fall in one bucket both answer, whichever came last, and the one left when the other
  // has gone.
  CInstance* near = new CInstance(0, 0, 300000, O_GRAND, true);
  CInstance* far = new CInstance(0, 0, 300000 + (1 << 20), O_GRAND, true);
  Instance_TableAdd(near);
  Instance_TableAdd(far);
  EXPECT_EQ(InstanceById(300000), near);
  EXPECT_EQ(InstanceById(300000 + (1 << 20)), far);
  Instance_TableRemove(300000 + (1 << 20));
  EXPECT_EQ(InstanceById(300000 + (1 << 20)), nullptr);
  EXPECT_EQ(InstanceById(300000), near);
  delete far;
  DestroyAllInstances();
  EXPECT_EQ(Instance_TableCount(), 0);
  EXPECT_EQ(InstanceById(300000), nullptr);
  EXPECT_EQ(InstanceById(200000), nullptr);
  EXPECT_EQ(ObjectByIndex(O_GRAND)->instances.count, 0);
}

}  // namespace

namespace {

// Items kept as values: s32 reads back as an int32 value, u32 and f32 as reals (f32 rounded to
// float), f64 as a real, strings as strings.
class MemoryStream : public IValueStream {
 public:
  ~MemoryStream() override {
    for (Item& i : items) ValueRelease(&i.value);
  }
  int32_t Write(int32_t type, RValue* value) override {
    Item item{type, {}};
    ValueSetUndefined(&item.value);
    if (type == VALUE_ITEM_STRING)
      ValueMakeString(&item.value, ValueGetString(value) ? ValueGetString(value) : "");
    else if (type == 8)
      ValueMakeReal(&item.value, (float)ValueToReal(value));
    else if (type == VALUE_ITEM_S32)
      ValueMakeInt32(&item.value, ValueToInt32(value));
    else if (type == VALUE_ITEM_U64)
      ValueMakeInt64(&item.value, ValueToInt64(value));
    else
      ValueMakeReal(&item.value, ValueToReal(value));
    items.push_back(item);
    return 0;
  }
  int32_t Read(int32_t type, RValue* out) override {
    if (next >= items.size()) return -1;
    ValueCopy(out, &items[next++].value);
    return 0;
  }
  struct Item {
    int32_t type;
    RValue value;
  };
  std::vector<Item> items;
  size_t next = 0;
};

TEST_F(Instances, SavedRecordReadsBackIntoABlankInstance) {
  Instance_SetVariableCount(3);
  CInstance src(5.5f, 6, 100001, O_LEAF, true);
  src.SetAlarm(11, 4);
  src.image_blend = 0xfedcba;
  src.bbox[0] = 1, src.bbox[1] = 2, src.bbox[2] = 3, src.bbox[3] = 4;
  src.timeline_position = 2.5f;
  src.markedForRemoval = true;
  ValueMakeReal(src.GetSlot(0), 7);
  ValueMakeString(src.GetSlot(2), "two");
  MemoryStream stream;
  ASSERT_TRUE(src.Serialise(&stream));
  EXPECT_EQ(stream.items.size(), 64u + 1 + 5);          // 64 state items, N, then kind+real, kind, kind+text
  EXPECT_EQ(stream.items[0].type, VALUE_ITEM_S32);      // id
  EXPECT_EQ(stream.items[4].type, 8);                   // image_index as f32
  EXPECT_EQ(stream.items[10].type, 5);                  // image_blend as u32
  EXPECT_EQ(ValueToInt32(&stream.items[28].value), 3);  // the box: left, right, top, bottom

  CInstance back(0, 0, 0, -1, false);
  ASSERT_TRUE(back.Deserialise(&stream, true));
  EXPECT_EQ(back.id, 100001);
  EXPECT_EQ(back.object, ObjectByIndex(O_LEAF));
  EXPECT_EQ(ObjectByIndex(O_LEAF)->instances.count, 2);
  EXPECT_EQ(back.x, 5.5f);
  EXPECT_EQ(back.GetAlarm(11), 4);
  EXPECT_EQ(back.image_blend, 0xfedcbau);
  EXPECT_EQ((std::vector<int32_t>{back.bbox[0], back.bbox[1], back.bbox[2], back.bbox[3]}),
            (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(back.timeline_position, 2.5f);
  EXPECT_TRUE(back.markedForRemoval);
  EXPECT_TRUE(back.persistent);
  EXPECT_EQ(ValueToReal(back.GetSlot(0)), 7.0);
  EXPECT_EQ(ValueKind(back.GetSlot(1)), VALUE_UNSET);
  EXPECT_STREQ(ValueGetString(back.GetSlot(2)), "two");

  // A record cut short is refused instead of read as zeros.
  MemoryStream cut;
  src.Serialise(&cut);
  ValueRelease(&cut.items.back().value);
  cut.items.pop_back();
  CInstance partial(0, 0, 0, -1, false);
  EXPECT_FALSE(partial.Deserialise(&cut, false));

  // Another game's variable count: a warning, and the stored number of values is still read.
  tagIConsole* saved = ReleaseConsole;
  TErrStreamConsole captured;
  ReleaseConsole = &captured;
  MemoryStream other;
  src.Serialise(&other);
  Instance_SetVariableCount(2);
  CInstance smaller(0, 0, 0, -1, false);
  EXPECT_TRUE(smaller.Deserialise(&other, false));
  ReleaseConsole = saved;
  EXPECT_STREQ(captured.Text(), "WARNING! game_load variable mismatch - unpredictable results!");
  EXPECT_STREQ(ValueGetString(smaller.GetSlot(2)), "two");
  Instance_SetVariableCount(0);
}

}  // namespace
