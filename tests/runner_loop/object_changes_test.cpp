// Objects changed by a running game: deleting an object while its instances live and an event pass
// walks its lists, and instances that outlive a change of their object's parent.
#include <algorithm>

#include <gtest/gtest.h>

#include "world/commands.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "app/event_passes.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "tests/runner_loop/loop_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

int Count(const std::string& entry) { return int(std::count(LoopTrace().begin(), LoopTrace().end(), entry)); }

int NodesHolding(const ObjectInstanceList& list, const CInstance* inst) {
  int n = 0;
  for (ObjectInstanceNode* node = list.head; node; node = node->next) n += node->instance == inst;
  return n;
}

// oTrace's begin step deletes oTrace while the pass walks its instances: the walk goes on (the other
// oTrace finds no event any more, oSpawn later in the list runs), the object is gone for scripts, and
// its instances are destroyed and freed afterwards without touching a freed record.
TEST(ObjectDelete, AnObjectDeletedByItsOwnEventLeavesThePassAndItsInstancesSound) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  CInstance* first = CurrentRoom->CreateInstance(0, 0, 0);
  CInstance* second = CurrentRoom->CreateInstance(0, 0, 0);
  ASSERT_TRUE(first && second);
  static double s_deleted;
  s_deleted = -1;
  TraceCall() = [](const char* function, CInstance*) {
    if (std::string(function) != "kql_Object_oTrace_BeginStep") return;
    TraceCall() = nullptr;
    s_deleted = Call("object_delete", {0});
  };
  LoopTrace().clear();
  HandleStep(1);
  EXPECT_EQ(s_deleted, 1);
  EXPECT_EQ(Count("kql_Object_oTrace_BeginStep:" + std::to_string(first->id)) +
                Count("kql_Object_oTrace_BeginStep:" + std::to_string(second->id)),
            1);
  EXPECT_EQ(Count("kql_Object_oSpawn_BeginStep:100004"), 1) << ::testing::PrintToString(LoopTrace());
  EXPECT_EQ(Call("object_exists", {0}), 0);
  EXPECT_EQ(Call("instance_number", {0}), 0);
  EXPECT_EQ(Call("object_delete", {0}), 0);  // "Trying to delete non-existing object."
  // A rebuild of the lists leaves the deleted index out.
  ObjectLists_Build();
  int32_t count = 0;
  const int32_t* listed = ObjectLists_Get(EV_STEP, 1, &count);
  EXPECT_EQ(std::count(listed, listed + count, 0), 0);
  Command_InstanceDestroy(first);
  Command_InstanceDestroy(second);
  CurrentRoom->ProcessRemovals();
  LoopTrace().clear();
  RunFrame();
  EXPECT_EQ(Count("kql_Object_oSpawn_BeginStep:100004"), 1);
}

// An instance made while oFail was oTrace's child is on oTrace's descendants list. Once the parent
// changed (or the parent was deleted), freeing the instance must still take it off that list: a node
// left there would hand the freed instance to every later walk of oTrace's instances.
TEST(ObjectParent, AFreedInstanceLeavesTheListsOfTheAncestorsItJoinedUnder) {
  struct Case {
    const char* name;
    double newParent;  // oFail's parent after the instance was made
  } cases[] = {{"no parent", -1}, {"another parent", 3}, {"its ancestor a child of another", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopPass pass;
    ASSERT_TRUE(pass.Start(3)) << pass.error;
    ASSERT_EQ(Call("object_set_parent", {1, 0}), 0);
    CInstance* inst = CurrentRoom->CreateInstance(0, 0, 1);
    ASSERT_NE(inst, nullptr);
    CObject* trace = ObjectByIndex(0);
    ASSERT_EQ(NodesHolding(trace->descendantInstances, inst), 1);
    if (c.newParent == -2)
      Call("object_set_parent", {0, 3});  // oTrace under oEdge: oFail's chain grows above oTrace
    else
      Call("object_set_parent", {1, c.newParent});
    Command_InstanceDestroy(inst);
    CurrentRoom->ProcessRemovals();
    for (int32_t o = 0; o < Object_Count(); o++) {
      SCOPED_TRACE(o);
      if (CObject* object = ObjectByIndex(o)) {
        EXPECT_EQ(NodesHolding(object->descendantInstances, inst), 0);
        EXPECT_EQ(NodesHolding(object->instances, inst), 0);
      }
    }
    EXPECT_EQ(Call("instance_number", {0}), 0);
  }
}

}  // namespace
