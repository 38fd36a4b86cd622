// With-blocks: the visiting order of every kind of target, and instances made or destroyed inside
// the block.
#include "world/with_iterator.h"

#include <vector>

#include <gtest/gtest.h>

#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "tests/runner_rooms/rooms_test_game.h"

// Runs a with-block as compiled code does, calling body for each visit; the ids of self and other
// at each visit go to *visits.
template <typename Body>
static int32_t RunWith(CInstance** self, CInstance** other, int32_t target,
                       std::vector<std::pair<int32_t, int32_t>>* visits, Body body) {
  WithIterator it;
  int32_t n = WithIteratorBegin(&it, self, other, target);
  if (n > 0) do {
      visits->push_back({*self ? (*self)->id : -1, *other ? (*other)->id : -1});
      body(*self);
    } while (WithIteratorNext(&it, self));
  WithIteratorEnd(&it, self, other);
  return n;
}

static std::vector<int32_t> Selves(const std::vector<std::pair<int32_t, int32_t>>& visits) {
  std::vector<int32_t> ids;
  for (auto& v : visits) ids.push_back(v.first);
  return ids;
}

TEST(WithIterator, TargetsAndVisitingOrder) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* kid2 = room->CreateInstance(0, 0, O_KID);  // 100011, after the placed ones
  CInstance* a = InstanceById(100001);
  CInstance* b = InstanceById(100002);
  struct Row {
    int32_t target;
    int32_t result;
    std::vector<int32_t> selves;
  } rows[] = {
      {-3, 5, {100011, 100005, 100003, 100002, 100001}},  // last gathered first, back to the first
      {O_BASE, 3, {100011, 100002, 100001}},              // with its descendants
      {O_KID, 2, {100011, 100002}},
      {O_DEEP, 0, {}},
      {-1, 1, {100001}},
      {-6, 1, {100001}},
      {-2, 1, {100002}},
      {-4, -1, {}},
      {-5, -1, {}},
      {-7, -1, {}},
      {-9, 0, {}},
      {100003, 1, {100003}},
      {100004, 0, {}},  // placed nothing
      {99999, 0, {}},   // no such object
  };
  for (const Row& r : rows) {
    CInstance* self = a;
    CInstance* other = b;
    std::vector<std::pair<int32_t, int32_t>> visits;
    EXPECT_EQ(RunWith(&self, &other, r.target, &visits, [](CInstance*) {}), r.result) << r.target;
    EXPECT_EQ(Selves(visits), r.selves) << r.target;
    for (auto& v : visits) EXPECT_EQ(v.second, 100001) << r.target;  // other is the former self
    EXPECT_EQ(self, a) << r.target;
    EXPECT_EQ(other, b) << r.target;
  }
  (void)kid2;
}

TEST(WithIterator, OtherSwapsSelfAndOther) {
  LoadRoomsGame();
  bool made;
  RunRoom_Enter(0, &made);
  CInstance* self = InstanceById(100001);
  CInstance* other = InstanceById(100005);
  std::vector<std::pair<int32_t, int32_t>> visits;
  RunWith(&self, &other, -2, &visits, [](CInstance*) {});
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0], std::make_pair(100005, 100001));
}

TEST(WithIterator, InstancesCreatedOrDestroyedInsideTheBlock) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  InstanceById(100005)->markedForRemoval = true;  // destroyed before the block: skipped
  CInstance* self = InstanceById(100001);
  CInstance* other = nullptr;
  std::vector<std::pair<int32_t, int32_t>> visits;
  std::vector<int32_t> created;
  int32_t n = RunWith(&self, &other, -3, &visits, [&](CInstance* s) {
    // Each visit makes a new instance (not visited by this block) and the visit of 100003 destroys
    // 100001, which is still visited when its turn comes.
    created.push_back(room->CreateInstance(0, 0, O_OTHER)->id);
    if (s->id == 100003) InstanceById(100001)->markedForRemoval = true;
  });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Selves(visits), (std::vector<int32_t>{100003, 100002, 100001}));
  EXPECT_EQ(created, (std::vector<int32_t>{100011, 100012, 100013}));

  // A new block sees the made ones and no longer the destroyed ones.
  visits.clear();
  self = InstanceById(100002);
  RunWith(&self, &other, O_OTHER, &visits, [](CInstance*) {});
  EXPECT_EQ(Selves(visits), (std::vector<int32_t>{100013, 100012, 100011}));
  room->ProcessRemovals();
  visits.clear();
  RunWith(&self, &other, -3, &visits, [](CInstance*) {});
  EXPECT_EQ(Selves(visits), (std::vector<int32_t>{100013, 100012, 100011, 100003, 100002}));
}

TEST(WithIterator, PendingListsAndDeactivatedInstances) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* other5 = InstanceById(100005);
  other5->ChangeObject(O_DEEP);  // waits on the object-change list
  CInstance* kid = InstanceById(100002);
  kid->SetDeactivated(true);  // deactivated this phase: skipped at once
  Instance_ActivationChangeAdd(kid);
  CInstance* self = InstanceById(100001);
  CInstance* other = nullptr;
  std::vector<std::pair<int32_t, int32_t>> visits;
  EXPECT_EQ(RunWith(&self, &other, O_DEEP, &visits, [](CInstance*) {}), 1);
  EXPECT_EQ(Selves(visits), (std::vector<int32_t>{100005}));
  visits.clear();
  EXPECT_EQ(RunWith(&self, &other, O_KID, &visits, [](CInstance*) {}), 0);
  visits.clear();
  EXPECT_EQ(RunWith(&self, &other, 100002, &visits, [](CInstance*) {}), 0);

  // Deactivated and activated again within the phase: on its object's lists and twice on the
  // activation-change list, visited once.
  kid->SetDeactivated(false);
  Instance_ActivationChangeAdd(kid);
  visits.clear();
  EXPECT_EQ(RunWith(&self, &other, O_KID, &visits, [](CInstance*) {}), 1);
  room->ApplyActivation();
  Instance_ActivationChangesClear();
  Instance_ApplyObjectChanges();
}
