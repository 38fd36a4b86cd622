// Objects and event dispatch on the test game: inheritance through parents, the collision fallback
// through the other object's ancestors, the nesting limit, the room-change filter and the refusal
// of parent cycles.
#include "world/event_dispatch.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "core/runtime_error.h"
#include "gamedata/le_bytes.h"
#include "world/event.h"
#include "world/instance.h"
#include "world/object.h"
#include "tests/runner_objects/objects_test_game.h"

namespace {

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestGame();
    ObjectLists_Build();
    CurrentEventObject = CurrentEventKind = CurrentEventSubKind = -1;
    EventNestingDepth = 0;
  }
  void TearDown() override {
    instances.clear();  // before the objects go
    Event_SetDispatchHooks(nullptr);
  }
  CInstance* Make(int32_t object, int32_t id, bool join = true) {
    instances.emplace_back(new CInstance(0, 0, id, object, join));
    return instances.back().get();
  }
  std::vector<std::unique_ptr<CInstance>> instances;
};

std::vector<int32_t> Listed(int32_t kind, int32_t sub) {
  int32_t count;
  const int32_t* objects = ObjectLists_Get(kind, sub, &count);
  return std::vector<int32_t>(objects, objects + count);
}

TEST_F(Dispatch, ObjectsLoadWithTheirParentsAndNames) {
  EXPECT_EQ(Object_Count(), 7);
  EXPECT_STREQ(Object_GetName(O_CHILD), "oChild");
  EXPECT_STREQ(Object_GetName(99), "<undefined>");
  EXPECT_EQ(Object_Find("oLeaf"), O_LEAF);
  EXPECT_EQ(Object_Find("nope"), -1);
  EXPECT_EQ(ObjectByIndex(O_CHILD)->parent, ObjectByIndex(O_PARENT));
  EXPECT_TRUE(ObjectByIndex(O_LEAF)->IsDescendantOf(O_GRAND));
  EXPECT_FALSE(ObjectByIndex(O_GRAND)->IsDescendantOf(O_LEAF));
  EXPECT_TRUE(ObjectByIndex(O_WALL)->flags & OBJECT_FLAG_SOLID);
  EXPECT_TRUE(ObjectByIndex(O_LEAF)->flags & OBJECT_FLAG_PERSISTENT);
  // A new object takes the next index and its name from it.
  EXPECT_EQ(Object_Add(), 7);
  EXPECT_STREQ(Object_GetName(7), "__newobject7");
}

TEST_F(Dispatch, InheritedStepEventRunsTheNearestAncestorsCodeWithThatAncestorAsEventObject) {
  // Every object whose chain has a step event is listed, in index order.
  EXPECT_EQ(Listed(EV_STEP, EV_STEP_NORMAL), (std::vector<int32_t>{O_GRAND, O_PARENT, O_CHILD, O_LEAF}));
  struct Case {
    int32_t object;
    const char* runs;
    int32_t eventObject;
  } cases[] = {
      {O_GRAND, "kql_Object_oGrand_Step_0", O_GRAND},
      {O_PARENT, "kql_Object_oParent_Step_0", O_PARENT},  // its own over the grandparent's
      {O_CHILD, "kql_Object_oParent_Step_0", O_PARENT},
      {O_LEAF, "kql_Object_oParent_Step_0", O_PARENT},
  };
  for (const Case& c : cases) {
    TestTrace().clear();
    CInstance* inst = Make(c.object, 100001 + c.object);
    CurrentEventObject = 55;
    CurrentEventKind = 66;
    CurrentEventSubKind = 77;
    PerformEvent(inst, inst, c.object, EV_STEP, EV_STEP_NORMAL);
    ASSERT_EQ(TestTrace().size(), 1u) << c.object;
    EXPECT_EQ(TestTrace()[0].name, c.runs);
    EXPECT_EQ(TestTrace()[0].eventObject, c.eventObject);
    EXPECT_EQ(TestTrace()[0].eventKind, EV_STEP);
    EXPECT_EQ(TestTrace()[0].eventSub, EV_STEP_NORMAL);
    EXPECT_EQ(TestTrace()[0].selfId, inst->id);
    // The context of the event around it is back.
    EXPECT_EQ(CurrentEventObject, 55);
    EXPECT_EQ(CurrentEventKind, 66);
    EXPECT_EQ(CurrentEventSubKind, 77);
    EXPECT_EQ(EventNestingDepth, 0);
  }
  // An object without the event in its chain runs nothing.
  TestTrace().clear();
  PerformEvent(nullptr, nullptr, O_WALL, EV_STEP, EV_STEP_NORMAL);
  EXPECT_TRUE(TestTrace().empty());
}

TEST_F(Dispatch, CollisionEventAgainstAParentFiresForItsDescendants) {
  struct Case {
    int32_t self, other;
    const char* runs;  // null: nothing
    int32_t owner;
  } cases[] = {
      {O_X, O_PARENT, "kql_Object_oX_Collision_oParent", O_X},
      {O_X, O_CHILD, "kql_Object_oX_Collision_oParent", O_X},  // through the other's parent
      {O_X, O_LEAF, "kql_Object_oX_Collision_oParent", O_X},   // through the other's grandparent
      {O_X, O_WALL, "kql_Object_oX_Collision_oWall", O_X},
      {O_XCHILD, O_CHILD, "kql_Object_oXChild_Collision_oParent", O_XCHILD},  // own over inherited
      {O_XCHILD, O_WALL, "kql_Object_oX_Collision_oWall", O_X},               // inherited from oX
      {O_X, O_GRAND, nullptr, -1},  // an ancestor of the named object is not matched
      {O_CHILD, O_X, nullptr, -1},
  };
  for (const Case& c : cases) {
    int32_t owner = -99;
    CEvent* ev = FindEvent(c.self, EV_COLLISION, c.other, &owner);
    EXPECT_EQ(ev != nullptr, c.runs != nullptr) << c.self << " vs " << c.other;
    EXPECT_EQ(ObjectByIndex(c.self)->GetEventRecursive(EV_COLLISION, c.other), ev);
    TestTrace().clear();
    PerformEvent(nullptr, nullptr, c.self, EV_COLLISION, c.other);
    if (!c.runs) {
      EXPECT_TRUE(TestTrace().empty());
      continue;
    }
    EXPECT_EQ(owner, c.owner);
    ASSERT_EQ(TestTrace().size(), 1u);
    EXPECT_EQ(TestTrace()[0].name, c.runs);
    EXPECT_EQ(TestTrace()[0].eventObject, c.owner);
    EXPECT_EQ(TestTrace()[0].eventSub, c.other);
  }
  // The own-chain test knows nothing of the fallback.
  EXPECT_FALSE(ObjectByIndex(O_X)->HasEvent(EV_COLLISION, O_CHILD));
  EXPECT_TRUE(ObjectByIndex(O_XCHILD)->HasEvent(EV_COLLISION, O_WALL));
}

TEST_F(Dispatch, CollisionPairListHoldsChildrenOfTheNamedParent) {
  int32_t count;
  const CollisionPair* pairs = CollisionPairs_Get(&count);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int32_t i = 0; i < count; i++) {
    got.push_back({pairs[i].first, pairs[i].second});
    EXPECT_EQ(pairs[i].firstObject, ObjectByIndex(pairs[i].first));
    EXPECT_EQ(pairs[i].flag, 1);
  }
  std::vector<std::pair<int32_t, int32_t>> want = {
      {O_PARENT, O_X},      {O_CHILD, O_X},      {O_X, O_WALL},      {O_X, O_LEAF},
      {O_PARENT, O_XCHILD}, {O_CHILD, O_XCHILD}, {O_XCHILD, O_WALL}, {O_XCHILD, O_LEAF}};
  EXPECT_EQ(got, want);
  for (int32_t o : {O_PARENT, O_CHILD, O_X, O_XCHILD, O_WALL, O_LEAF})
    EXPECT_TRUE(ObjectByIndex(o)->flags & OBJECT_FLAG_COLLISIONS) << o;
  EXPECT_FALSE(ObjectByIndex(O_GRAND)->flags & OBJECT_FLAG_COLLISIONS);
}

TEST_F(Dispatch, The33rdNestedEventIsRefusedAndTheCallerGoesOn) {
  CapturedErrors errors;
  NestingReached() = 0;
  NestingResumed() = 0;
  CInstance* inst = Make(O_GRAND, 100001);
  PerformEvent(inst, inst, O_GRAND, EV_OTHER, EV_USER0);
  EXPECT_EQ(NestingReached(), 32);
  EXPECT_EQ(NestingResumed(), 32);  // every level, the deepest included, went on after its call
  ASSERT_EQ(errors.texts.size(), 1u);
  EXPECT_EQ(errors.texts[0],
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
  EXPECT_TRUE(errors.fatal[0]);
  EXPECT_EQ(EventNestingDepth, 0);
  EXPECT_EQ(CurrentEventObject, -1);
}

TEST_F(Dispatch, BadEventArgumentsAreReportedAndFindNothing) {
  CapturedErrors errors;
  CObject* o = ObjectByIndex(O_GRAND);
  EXPECT_EQ(o->GetEvent(15, 0), nullptr);
  EXPECT_EQ(o->GetEvent(3, -1), nullptr);
  EXPECT_EQ(o->GetEvent(3, 200), nullptr);  // beyond the table: simply absent
  EXPECT_EQ(errors.texts, (std::vector<std::string>{"Invalid event argument", "Invalid event argument"}));
}

bool g_RoomChange, g_RoomPersistent;

TEST_F(Dispatch, RoomChangeFilterKeepsOnlyPersistentInstancesLifecycleEvents) {
  EventDispatchHooks hooks = {};
  hooks.roomChangePending = [] { return g_RoomChange; };
  hooks.currentRoomPersistent = [] { return g_RoomPersistent; };
  Event_SetDispatchHooks(&hooks);
  CInstance* plain = Make(O_GRAND, 100001);
  CInstance* persistent = Make(O_LEAF, 100002);
  ASSERT_TRUE(persistent->persistent);
  struct Case {
    bool change, roomPersistent;
    CInstance* self;
    int32_t kind, sub;
    bool runs;
  } cases[] = {
      {false, false, plain, EV_STEP, 0, true},
      {true, false, plain, EV_STEP, 0, false},
      {true, false, plain, EV_OTHER, EV_USER0, false},
      {true, false, persistent, EV_STEP, 0, false},  // step does not run even for persistent ones
      {true, true, plain, EV_STEP, 0, false},
  };
  for (const Case& c : cases) {
    g_RoomChange = c.change;
    g_RoomPersistent = c.roomPersistent;
    TestTrace().clear();
    PerformInstanceEvent(c.self, c.self, c.kind, c.sub);
    EXPECT_EQ(!TestTrace().empty(), c.runs) << c.self->id << " kind " << c.kind;
  }
  // An "other" event of a persistent instance still runs while the room changes.
  g_RoomChange = true;
  g_RoomPersistent = false;
  NestingReached() = 0;
  CapturedErrors errors;
  CInstance* persistentGrand = Make(O_GRAND, 100003);
  persistentGrand->persistent = true;
  PerformInstanceEvent(persistentGrand, persistentGrand, EV_OTHER, EV_USER0);
  EXPECT_EQ(NestingReached(), 32);
  // A clean-up event runs whatever the room does, unless an error is pending.
  TestTrace().clear();
  PerformInstanceEvent(plain, plain, EV_CLEANUP, 0);
  EXPECT_EQ(TraceNames(), (std::vector<std::string>{"kql_Object_oGrand_CleanUp_0"}));
  ErrorPending = 1;
  PerformInstanceEvent(plain, plain, EV_CLEANUP, 0);
  ErrorPending = 0;
  EXPECT_EQ(TestTrace().size(), 1u);
  // Nothing at all for every instance while the room changes.
  PerformEventAll(EV_STEP, 0);
  EXPECT_EQ(TestTrace().size(), 1u);
  g_RoomChange = false;
}

CInstance* g_ActiveHead;

TEST_F(Dispatch, EventForAllRunsOnEveryLiveInstanceOfTheActiveList) {
  EventDispatchHooks hooks = {};
  hooks.activeHead = [] { return g_ActiveHead; };
  Event_SetDispatchHooks(&hooks);
  CInstance* a = Make(O_GRAND, 100001);
  CInstance* removed = Make(O_PARENT, 100002);
  CInstance* inactive = Make(O_PARENT, 100003);
  CInstance* b = Make(O_CHILD, 100004);
  CInstance* none = Make(O_WALL, 100005);
  a->next = removed;
  removed->next = inactive;
  inactive->next = b;
  b->next = none;
  removed->markedForRemoval = true;
  inactive->deactivated = true;
  g_ActiveHead = a;
  PerformEventAll(EV_STEP, 0);
  std::vector<int32_t> ran;
  for (const TraceEntry& e : TestTrace()) ran.push_back(e.selfId);
  EXPECT_EQ(ran, (std::vector<int32_t>{100001, 100004}));
  EXPECT_EQ(TraceNames(),
            (std::vector<std::string>{"kql_Object_oGrand_Step_0", "kql_Object_oParent_Step_0"}));
  // The iterator over all instances walks the same list, dead ones included (callers skip them).
  InstanceIteratorSources sources = {};
  sources.activeHead = [] { return g_ActiveHead; };
  InstanceIterator_SetSources(&sources);
  int n = 0;
  for (InstanceIterator it(-3, nullptr, nullptr, false); it.Current(); it.Next()) n++;
  EXPECT_EQ(n, 5);
  InstanceIterator_SetSources(nullptr);
  g_ActiveHead = nullptr;
}

TEST_F(Dispatch, InstancesJoinTheListsOfTheirObjectAndEveryAncestor) {
  CInstance* leaf = Make(O_LEAF, 100001);
  for (int32_t o : {O_LEAF, O_CHILD, O_PARENT, O_GRAND}) {
    const ObjectInstanceList& l = ObjectByIndex(o)->descendantInstances;
    ASSERT_EQ(l.count, 1) << o;
    EXPECT_EQ(l.head->instance, leaf);
  }
  EXPECT_EQ(ObjectByIndex(O_LEAF)->instances.count, 1);
  EXPECT_EQ(ObjectByIndex(O_CHILD)->instances.count, 0);
  // The iterator over an object target reaches its descendants' instances.
  CInstance* child = Make(O_CHILD, 100002);
  std::vector<int32_t> ids;
  for (InstanceIterator it(O_PARENT, nullptr, nullptr, false); CInstance* i = it.Current(); it.Next())
    ids.push_back(i->id);
  EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100002}));
  // Then the instances that changed object or were activated in this step, for that object only.
  static CInstance* changed[2];
  static CInstance* activated[1];
  changed[0] = Make(O_CHILD, 100003, false);
  changed[1] = Make(O_PARENT, 100004, false);
  activated[0] = Make(O_PARENT, 100005, false);
  InstanceIteratorSources sources = {};
  sources.objectChanges = [](int32_t* n) {
    *n = 2;
    return changed;
  };
  sources.activationChanges = [](int32_t* n) {
    *n = 1;
    return activated;
  };
  InstanceIterator_SetSources(&sources);
  ids.clear();
  for (InstanceIterator it(O_PARENT, nullptr, nullptr, false); CInstance* i = it.Current(); it.Next())
    ids.push_back(i->id);
  EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100002, 100004, 100005}));
  InstanceIterator_SetSources(nullptr);
  EXPECT_TRUE(ObjectByIndex(O_LEAF)->RemoveInstance(leaf));
  EXPECT_EQ(ObjectByIndex(O_GRAND)->descendantInstances.count, 1);
  EXPECT_EQ(ObjectByIndex(O_GRAND)->descendantInstances.head->instance, child);
  ObjectByIndex(O_LEAF)->AddInstance(leaf);  // the destructor leaves the lists again
}

TEST_F(Dispatch, AParentThatWouldMakeACycleIsRefused) {
  struct Case {
    int32_t object, parent;
    bool accepted;
  } cases[] = {
      {O_GRAND, O_GRAND, false},                         // itself
      {O_GRAND, O_LEAF, false},                          // its own descendant
      {O_PARENT, O_CHILD, false}, {O_GRAND, 99, false},  // no such object
      {O_WALL, O_X, true},        {O_CHILD, -1, true},   // none
      {O_CHILD, O_PARENT, true},
  };
  for (const Case& c : cases) {
    CObject* before = ObjectByIndex(c.object)->parent;
    EXPECT_EQ(Object_SetParent(c.object, c.parent), c.accepted) << c.object << " <- " << c.parent;
    if (!c.accepted) {
      EXPECT_EQ(ObjectByIndex(c.object)->parent, before);
    }
  }
  EXPECT_EQ(ObjectByIndex(O_WALL)->parent, ObjectByIndex(O_X));
  // Linking refuses a cycle that stored indices would make, so every lookup still ends.
  ObjectByIndex(O_GRAND)->parentIndex = O_CHILD;
  Object_LinkParents();
  int32_t steps = 0;
  for (CObject* o = ObjectByIndex(O_CHILD); o && steps < 10; o = o->parent) steps++;
  EXPECT_LT(steps, 10);
  EXPECT_EQ(FindEvent(O_CHILD, EV_DRAW, 0, nullptr), nullptr);
  ObjectLists_Build();  // walks every chain: must end
}

TEST(ObjectData, ACycleInTheDataIsRefusedWithAClearError) {
  std::string error;
  // oGrand's parent field (offset 24 of its entry) set to oChild closes oGrand -> oChild -> oParent.
  bool ok = LoadModifiedGame(
      [](std::vector<uint8_t>* b) {
        uint32_t size = uint32_t(b->size());
        for (uint32_t at = 8; at + 8 <= size;) {
          uint32_t length = Le_ReadU32(b->data() + at + 4);
          if (memcmp(b->data() + at, "OBJT", 4) == 0) {
            uint32_t entry = Le_ReadU32(b->data() + at + 8 + 4);
            Le_WriteU32(b->data() + entry + 24, O_CHILD);
            return;
          }
          at += 8 + length;
        }
      },
      &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("own ancestor"), std::string::npos) << error;
}

}  // namespace
