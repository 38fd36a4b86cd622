// The collision pass over the pair list: what it tests, the order in which it puts instances back,
// runs both events and steps them again, and a scene in which a player walks into a wall and
// pushes a heap, checked frame by frame.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/path_motion.h"
#include "assets/resource_sprites.h"
#include "tests/runner_motion/motion_fixture.h"
#include "tests/support/builtin_call.h"

namespace {

// Run twice: with the geometry changes reported to the pass (its box cache in use) and without.
class CollisionPass : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    LoadMotionGame();
    EventNestingDepth = 0;
    InstanceServices services = Instance_GetServices();
    services.collisionMarkMoved = GetParam() ? Collision_MarkMoved : nullptr;
    Instance_SetServices(&services);
  }
  void TearDown() override {
    set.Clear();
    Spawned().Clear();
    InstanceServices services = Instance_GetServices();
    services.collisionMarkMoved = nullptr;
    Instance_SetServices(&services);
  }
  // One frame's share: previous positions, the motion phase, the collision pass.
  void Frame() {
    for (auto& i : set.items) {
      i->xprevious = i->x;
      i->yprevious = i->y;
      i->path_positionprevious = i->path_position;
    }
    for (auto& i : set.items) Motion_StepInstance(i.get());
    HandleCollision();
  }
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (const CollisionTrace& t : MotionTrace())
      names.push_back(t.event + ":" + std::to_string(t.self) + ">" + std::to_string(t.other));
    return names;
  }
  InstanceSet set;
};

TEST_P(CollisionPass, APlayerWalkingIntoASolidWallStopsAtItFrameByFrame) {
  CInstance* player = set.Make(M_PLAYER, 0, 0);
  CInstance* wall = set.Make(M_WALL, 64, 0);
  Motion_SetHSpeed(player, 8);
  const float expected[] = {8, 16, 24, 32, 32, 32, 32};
  const size_t eventsAfter[] = {0, 0, 0, 0, 1, 2, 3};
  for (size_t f = 0; f < sizeof expected / sizeof expected[0]; f++) {
    Frame();
    EXPECT_EQ(player->x, expected[f]) << "frame " << f + 1;
    EXPECT_EQ(MotionTrace().size(), eventsAfter[f]) << "frame " << f + 1;
  }
  EXPECT_EQ(wall->x, 64.0f);
  // The event ran with the player already put back: it sees the last free position.
  for (const CollisionTrace& t : MotionTrace()) {
    EXPECT_EQ(t.event, "player-wall");
    EXPECT_EQ(t.selfX, 32.0f);
  }
  EXPECT_EQ(player->hspeed, 8.0f);  // blocking changes the position only
}

TEST_P(CollisionPass, APlayerPushesANonSolidHeapAheadOfItself) {
  CInstance* player = set.Make(M_PLAYER, 0, 0);
  CInstance* heap = set.Make(M_HEAP, 40, 0);
  Motion_SetHSpeed(player, 4);
  const float playerX[] = {4, 8, 12, 16, 20};
  const float heapX[] = {40, 40, 44, 48, 52};
  for (size_t f = 0; f < 5; f++) {
    Frame();
    EXPECT_EQ(player->x, playerX[f]) << "frame " << f + 1;
    EXPECT_EQ(heap->x, heapX[f]) << "frame " << f + 1;
  }
  EXPECT_EQ(Events(), (std::vector<std::string>{"player-heap:100000>100001", "player-heap:100000>100001",
                                                "player-heap:100000>100001"}));
}

// As in the game, the pusher is solid: it goes back, pushes the heap in its event, steps again
// and, the heap having moved out of its way, keeps the new position; the heap moves one step ahead.
TEST_P(CollisionPass, ASolidPlayerPushesTheHeapWithoutStopping) {
  CInstance* player = set.Make(M_PLAYER, 0, 0);
  CInstance* heap = set.Make(M_HEAP, 40, 0);
  player->solid = true;
  Motion_SetHSpeed(player, 4);
  const float playerX[] = {4, 8, 12, 16, 20, 24};
  const float heapX[] = {40, 40, 44, 48, 52, 56};
  const float seenAt[] = {8, 12, 16, 20};  // the player's position while its event runs: put back
  for (size_t f = 0; f < 6; f++) {
    Frame();
    EXPECT_EQ(player->x, playerX[f]) << "frame " << f + 1;
    EXPECT_EQ(heap->x, heapX[f]) << "frame " << f + 1;
  }
  ASSERT_EQ(MotionTrace().size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(MotionTrace()[i].selfX, seenAt[i]) << i;
}

TEST_P(CollisionPass, BothInstancesGoBackBeforeTheEventsWhenOneIsSolid) {
  CInstance* player = set.Make(M_PLAYER, 40, 0);
  CInstance* wall = set.Make(M_WALL, 60, 0);
  player->xprevious = 0;
  wall->xprevious = 100;
  HandleCollision();
  ASSERT_EQ(MotionTrace().size(), 1u);
  EXPECT_EQ(MotionTrace()[0].selfX, 0.0f);
  EXPECT_EQ(MotionTrace()[0].otherX, 100.0f);
  // After the events both stepped again by their (zero) speeds and no longer overlap.
  EXPECT_EQ(player->x, 0.0f);
  EXPECT_EQ(wall->x, 100.0f);
}

TEST_P(CollisionPass, StillOverlappingAfterTheSecondStepPutsBothBackAgain) {
  CInstance* player = set.Make(M_PLAYER, 40, 0);
  CInstance* wall = set.Make(M_WALL, 60, 0);
  player->xprevious = 30;  // put back to 30 still overlaps the wall at 60 (box 30..61)
  Motion_SetHSpeed(player, 5);
  HandleCollision();
  // Put back to 30, event, stepped to 35, still overlapping: back to 30.
  EXPECT_EQ(player->x, 30.0f);
  EXPECT_EQ(wall->x, 60.0f);
}

TEST_P(CollisionPass, TheSecondStepFollowsThePathAndPutsThePathPositionBack) {
  CInstance* player = set.Make(M_PLAYER, 0, 0);
  set.Make(M_WALL, 20, 0);
  PathMotion_Start(player, 0, 10, 1, 0, true, PATH_END_STOP);
  player->path_positionprevious = 0;
  PathMotion_Advance(player);  // to x 10, path position 0.1: overlaps the wall at 20
  player->xprevious = 0;
  HandleCollision();
  EXPECT_EQ(player->x, 0.0f);
  EXPECT_EQ(player->path_position, 0.0f);
}

TEST_P(CollisionPass, WithoutASolidInstanceNothingIsPutBack) {
  CInstance* player = set.Make(M_PLAYER, 20, 0);
  CInstance* heap = set.Make(M_HEAP, 30, 0);
  player->xprevious = 0;
  HandleCollision();
  EXPECT_EQ(player->x, 20.0f);
  EXPECT_EQ(heap->x, 30.0f);  // the push adds the player's hspeed, 0 here
  EXPECT_EQ(MotionTrace().size(), 1u);
}

TEST_P(CollisionPass, RemovedDeactivatedAndDistantInstancesAreNotHandled) {
  CInstance* a = set.Make(M_PLAYER, 0, 0);
  CInstance* b = set.Make(M_WALL, 10, 0);
  CInstance* c = set.Make(M_WALL, 20, 0);
  set.Make(M_WALL, 200, 0);
  b->markedForRemoval = true;
  c->deactivated = true;
  HandleCollision();
  EXPECT_TRUE(MotionTrace().empty());
  c->deactivated = false;
  HandleCollision();
  EXPECT_EQ(Events(), (std::vector<std::string>{"player-wall:100000>100002"}));
  EXPECT_GE(Collision_TestCount(), 1);
  EXPECT_EQ(Collision_HitCount(), 1);
  (void)a;
}

TEST_P(CollisionPass, AnInstanceCreatedDuringThePassWaitsForTheNext) {
  set.Make(M_SPAWNER, 0, 0);
  set.Make(M_WALL, 10, 0);
  HandleCollision();
  EXPECT_EQ(MotionTrace().size(), 1u);
  EXPECT_EQ(Spawned().items.size(), 1u);
  MotionTrace().clear();
  HandleCollision();
  EXPECT_EQ(MotionTrace().size(), 2u);  // the original and the one made last pass
}

TEST_P(CollisionPass, EachPairOfTheSameObjectIsHandledInBothOrders) {
  // The pair list holds (oSame, oSame) once; walking both of its instance lists meets every pair
  // twice, and each handling runs both events, so each instance's event runs twice per pass.
  set.Make(M_SAME, 0, 0);
  set.Make(M_SAME, 4, 0);
  HandleCollision();
  EXPECT_EQ(Events(), (std::vector<std::string>{"same-same:100000>100001", "same-same:100001>100000",
                                                "same-same:100001>100000", "same-same:100000>100001"}));
}

TEST_P(CollisionPass, EachPairTakesAPassNumberOnlyWhenItsFirstObjectHasInstances) {
  int64_t before = EventPassCounter;
  HandleCollision();
  EXPECT_EQ(EventPassCounter, before);
  set.Make(M_PLAYER, 0, 0);
  HandleCollision();
  int32_t pairs = 0;
  CollisionPairs_Get(&pairs);
  EXPECT_GT(EventPassCounter, before);
}

TEST_P(CollisionPass, AnInstanceMovedByAnEventMeetsLaterInstancesInTheSamePass) {
  CInstance* first = set.Make(M_PLAYER, 0, 0);
  CInstance* heap = set.Make(M_HEAP, 20, 0);
  CInstance* second = set.Make(M_PLAYER, 130, 0);
  first->hspeed = 100;  // the push moves the heap by the pusher's hspeed: to 120, onto the second player
  HandleCollision();
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "player-heap:" + std::to_string(first->id) + ">" + std::to_string(heap->id),
                          "player-heap:" + std::to_string(second->id) + ">" + std::to_string(heap->id)}));
  EXPECT_EQ(heap->x, 120.0f);
}

// A collision event may change an object's parent, which rebuilds the pair list under the pass (and
// frees the one it walks). The pass goes on over the pairs it began with, each once; the new pairs
// count from the next pass.
TEST_P(CollisionPass, APairListRebuiltByACollisionEventCountsFromTheNextPass) {
  int32_t index = -1;
  if (!Function_Find("object_set_parent", &index)) Resource_RegisterObjectFunctions(false);
  CInstance* player = set.Make(M_PLAYER, 0, 0);
  CInstance* wall = set.Make(M_WALL, 0, 0);
  CInstance* spawner = set.Make(M_SPAWNER, 0, 0);
  CInstance* same = set.Make(M_SAME, 8, 8);
  PlayerWallCall() = [](CInstance*, CInstance*) {
    PlayerWallCall() = nullptr;
    // The wall takes oSame's collision with oSame: the list gains pairs and outgrows its block.
    EXPECT_EQ(Call("object_set_parent", {double(M_WALL), double(M_SAME)}), 0);
  };
  int32_t before = 0;
  CollisionPairs_Get(&before);
  HandleCollision();
  int32_t after = 0;
  CollisionPairs_Get(&after);
  EXPECT_GT(after, before);
  auto id = [](CInstance* i) { return std::to_string(i->id); };
  EXPECT_EQ(Events(), (std::vector<std::string>{"player-wall:" + id(player) + ">" + id(wall),
                                                "spawner-wall:" + id(spawner) + ">" + id(wall)}));
  (void)same;
}

// A crowded scene run with and without the box cache: the same events in the same order and the
// same positions, frame by frame.
TEST(CollisionPassCache, ACrowdedSceneGivesTheSameEventsAndPositionsWithAndWithoutTheCache) {
  std::vector<std::string> traces[2];
  std::vector<float> positions[2];
  for (int mode = 0; mode < 2; mode++) {
    LoadMotionGame();
    InstanceServices services = Instance_GetServices();
    services.collisionMarkMoved = mode ? Collision_MarkMoved : nullptr;
    Instance_SetServices(&services);
    InstanceSet set;
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    const int32_t kinds[] = {M_WALL, M_PLAYER, M_HEAP, M_SAME, M_PLAYER};
    for (int i = 0; i < 150; i++) {
      CInstance* inst = set.Make(kinds[i % 5], (float)next(400), (float)next(400));
      if (inst->object_index != M_WALL) {
        Motion_SetDirection(inst, (float)next(360));
        Motion_SetSpeed(inst, (float)(1 + next(4)));
      }
    }
    for (int frame = 0; frame < 30; frame++) {
      for (auto& i : set.items) {
        i->xprevious = i->x;
        i->yprevious = i->y;
      }
      for (auto& i : set.items) Motion_StepInstance(i.get());
      HandleCollision();
      for (const CollisionTrace& t : MotionTrace())
        traces[mode].push_back(t.event + ":" + std::to_string(t.self) + ">" + std::to_string(t.other) + "@" +
                               std::to_string(t.selfX) + "," + std::to_string(t.otherX));
      MotionTrace().clear();
      for (auto& i : set.items) {
        positions[mode].push_back(i->x);
        positions[mode].push_back(i->y);
      }
    }
    set.Clear();
    services.collisionMarkMoved = nullptr;
    Instance_SetServices(&services);
  }
  EXPECT_GT(traces[0].size(), 100u);  // the scene does collide a lot
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(positions[0], positions[1]);
}

INSTANTIATE_TEST_SUITE_P(BoxCache, CollisionPass, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Cached" : "Plain";
                         });

}  // namespace
