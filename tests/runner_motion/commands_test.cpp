// Instance and room commands: lifetime with its events, object changes, room requests, the queries
// and the moves into contact, out of collision, bouncing, wrapping and snapping; the CRC-32.
#include "world/commands.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "app/startup.h"
#include "tests/runner_motion/motion_fixture.h"
#include "tests/runner_motion/room_fixture.h"

namespace {

using Commands = RoomTest;

// The expected list is exact, so an extra event, or create running ahead of pre-create, would fail
// as well. The id comes from the returned instance, which ties both events to it.
TEST_F(Commands, CreationRunsPreCreateThenCreateOnTheNewInstance) {
  CInstance* i = Command_InstanceCreate(M_PLAIN, 10, 20);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"pre-create:" + std::to_string(i->id),
                                                    "create:" + std::to_string(i->id)}));
  EXPECT_TRUE(i->created);
  EXPECT_EQ(i->x, 10.0f);
  CInstance* d = Command_InstanceCreateDepth(M_PLAIN, 0, 0, -5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->depth, -5.0f);
}

// A bad object index gives null, one non-fatal report and an untouched active list, so a caller
// has to check the result before using it.
TEST_F(Commands, CreatingAMissingObjectIsReportedAndMakesNothing) {
  EXPECT_EQ(Command_InstanceCreate(77, 0, 0), nullptr);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "Creating instance for non-existing object: 77");
  EXPECT_FALSE(ReportFatal()[0]);
  EXPECT_EQ(CurrentRoom->active.count, 0);
}

TEST_F(Commands, DestroyingTwiceRunsTheEventsOnce) {
  CInstance* i = Make(M_PLAIN, 0, 0);
  // Taken as a baseline, so the check below holds wherever the global counter stood when the test
  // began.
  int32_t before = RoomDestroyCount;
  Command_InstanceDestroy(i);
  Command_InstanceDestroy(i);
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"destroy:" + std::to_string(i->id),
                                                    "clean-up:" + std::to_string(i->id)}));
  // The instance can still be read after two destroys: the command marks it and leaves the object
  // itself in place. The mark is also what a second destroy can go by.
  EXPECT_TRUE(i->markedForRemoval);
  EXPECT_EQ(RoomDestroyCount, before + 1);
}

TEST_F(Commands, ChangingObjectRunsTheEventsOnlyWhenAskedAndOnlyForAnotherObject) {
  CInstance* i = Make(M_PLAIN, 0, 0);
  // The flag asks for events, yet none run, because the instance already has this object.
  Command_InstanceChange(i, M_PLAIN, true);
  EXPECT_TRUE(MotionTrace().empty());
  CInstance* j = Make(M_HEAP, 0, 0);
  Command_InstanceChange(j, M_PLAIN, false);
  EXPECT_TRUE(MotionTrace().empty());
  // The index changes at once, while the per-object lists wait for Instance_ApplyObjectChanges.
  // The count of 2 below is i from the lists and j from the pending changes.
  EXPECT_EQ(j->object_index, M_PLAIN);
  // Counted under its new object through the object-change list.
  EXPECT_EQ(Command_InstanceNumber(M_PLAIN), 2);
  EXPECT_EQ(Command_InstanceNumber(M_HEAP), 1);  // still on the heap's lists until the phase ends
  CInstance* k = Make(M_PLAIN, 0, 0);
  Command_InstanceChange(k, M_HEAP, true);
  std::string id = std::to_string(k->id);
  // The destroy side runs as the old object, the create side as the new one (which has no events).
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"destroy:" + id, "clean-up:" + id}));
  Command_InstanceChange(k, 77, true);
  EXPECT_EQ(Reports().back(), "Asking to change into non-existing object: 77");
  // Carries out the pending changes of j and k, which until now were still listed under their old
  // objects.
  Instance_ApplyObjectChanges();
}

TEST_F(Commands, InstanceNumberCountsOnlyLiveInstances) {
  CInstance* a = Make(M_WALL, 0, 0);
  CInstance* b = Make(M_WALL, 0, 0);
  Make(M_HEAP, 0, 0);
  b->deactivated = true;
  // -3 stands for all instances: a and the heap count, the deactivated wall b does not. The object
  // and id targets below leave b out in the same way.
  EXPECT_EQ(Command_InstanceNumber(-3), 2);
  EXPECT_EQ(Command_InstanceNumber(M_WALL), 1);
  EXPECT_EQ(Command_InstanceNumber(a->id), 1);
  EXPECT_EQ(Command_InstanceNumber(b->id), 0);
  EXPECT_EQ(Command_InstanceNumber(99), 0);
}

TEST_F(Commands, RoomRequestsOnlySetTheNewRoomCode) {
  Room_Init();
  int32_t r0 = Room_Add(), r1 = Room_Add();
  const int32_t order[] = {r0, r1};
  Room_SetOrder(order, 2);
  CurrentRoomIndex = r0;
  // Any nonzero kind would do; it shows that a room request resets the transition.
  g_RunnerGlobals.transitionKind = 5;
  Command_RoomGotoNext();
  EXPECT_EQ(NewRoom, r1);
  EXPECT_EQ(g_RunnerGlobals.transitionKind, 0);
  // Restart asks for r0 and not the r1 requested just before, because a request leaves
  // CurrentRoomIndex alone.
  Command_RoomRestart();
  EXPECT_EQ(NewRoom, r0);
  EXPECT_TRUE(Reports().empty());
  Command_RoomGotoPrevious();
  // A request that fails does not keep the earlier r0: the new room code becomes -400, along with
  // a fatal report.
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(Reports().back(), "Moving to previous room before the first room.");
  EXPECT_TRUE(ReportFatal().back());
  // Set by hand, since none of the requests above moved to another room.
  CurrentRoomIndex = r1;
  Command_RoomGotoNext();  // no wrap to the first room
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(Reports().back(), "Moving to next room after the last room.");
  Command_RoomGoto(42);
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(Reports().back(), "Unexisting room number: 42");
  Command_GameEnd();
  EXPECT_EQ(NewRoom, -100);
  Command_GameRestart();
  EXPECT_EQ(NewRoom, -200);
  Room_Init();
}

TEST_F(Commands, QueriesFindTheFirstLiveInstanceOfTheTarget) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  CInstance* wall = Make(M_WALL, 20, 0);
  CInstance* heap = Make(M_HEAP, 100, 100);
  // The point (25, 5) lies in both self and the wall. Self was made first and wins, unless the
  // last argument leaves the caller out, as in the next line.
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, -3, true, false), self);
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, -3, true, true), wall);
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, M_WALL, true, false), wall);
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, wall->id, true, false), wall);
  EXPECT_EQ(Command_CollisionPoint(self, 5, 5, self->id, true, true), nullptr);
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, -1, true, false), nullptr);  // -1 names no object
  // The rectangle ends at 95, short of the heap at 100; the next one reaches 101 and meets it.
  EXPECT_EQ(Command_CollisionRectangle(self, 90, 90, 95, 95, -3, false, false), nullptr);
  EXPECT_EQ(Command_CollisionRectangle(self, 90, 90, 101, 101, -3, false, false), heap);
  EXPECT_EQ(Command_CollisionLine(self, 60, 60, 200, 200, M_HEAP, false, false), heap);
  // The ellipse has its centre at 119 and radius 21. The heap's corner (100, 100) is outside it,
  // as 2 * (19/21)^2 is about 1.64, but (110, 110) in the heap's box is inside, at about 0.37.
  EXPECT_EQ(Command_CollisionEllipse(self, 98, 98, 140, 140, -3, false, false), heap);
  wall->deactivated = true;
  EXPECT_EQ(Command_CollisionPoint(self, 25, 5, M_WALL, true, false), nullptr);
  EXPECT_EQ(Command_InstancePosition(110, 110, -3), heap);
  EXPECT_TRUE(Command_PositionMeeting(110, 110, M_HEAP));
  EXPECT_FALSE(Command_PositionMeeting(300, 300, -3));
}

TEST_F(Commands, NearestAndFurthestKeepTheFirstOfEqualDistances) {
  CInstance* a = Make(M_HEAP, 10, 0);
  CInstance* b = Make(M_HEAP, -10, 0);
  CInstance* c = Make(M_WALL, 0, 30);
  // a and b are both 10 away, and a was made first. The furthest heap below is a again, so a later
  // instance must be strictly better to replace the one found, in either search.
  EXPECT_EQ(Command_InstanceNearest(0, 0, M_HEAP), a);
  EXPECT_EQ(Command_InstanceNearest(0, 0, -3), a);
  EXPECT_EQ(Command_InstanceFurthest(0, 0, -3), c);
  EXPECT_EQ(Command_InstanceFurthest(0, 0, M_HEAP), a);
  EXPECT_EQ(Command_InstanceNearest(0, 0, a->id), nullptr);  // an id answers nothing
  EXPECT_EQ(Command_InstanceNearest(0, 0, M_PLAIN), nullptr);
  (void)b;
}

TEST_F(Commands, PlaceTestsMoveSelfForTheTestAndPutItBack) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  CInstance* wall = Make(M_WALL, 40, 0);
  CInstance* heap = Make(M_HEAP, 0, 40);
  EXPECT_TRUE(Command_PlaceFree(self, 0, 0));
  // At x = 10 the player's box spans 10..41 and reaches the wall at 40.
  EXPECT_FALSE(Command_PlaceFree(self, 10, 0));
  EXPECT_TRUE(Command_PlaceFree(self, 0, 10));  // the heap is not solid
  // Unlike place_free, this counts instances that are not solid, so the same spot is free but not
  // empty.
  EXPECT_FALSE(Command_PlaceEmpty(self, 0, 10));
  EXPECT_EQ(Command_InstancePlace(self, 0, 10, -3), heap);
  EXPECT_EQ(Command_InstancePlace(self, 10, 0, M_WALL), wall);
  // The target comes before the coordinates here, while Command_InstancePlace takes it after them.
  EXPECT_TRUE(Command_PlaceMeeting(self, wall->id, 10, 0));
  EXPECT_FALSE(Command_PlaceMeeting(self, self->id, 0, 0));
  EXPECT_EQ(self->x, 0.0f);
  EXPECT_EQ(self->y, 0.0f);
}

// One move from (0, 0): x and y are the place where it must end, and name labels a failure.
struct ContactCase {
  const char* name;
  float direction, maximum;
  float x, y;
};

// Halves round to the even number, so 2.5 gives 2 but 3.5 gives 4. A maximum of 0 or less means
// 1000 steps, not none.
TEST_F(Commands, MoveContactTakesAtMostTheRoundedBudgetOfUnitSteps) {
  const ContactCase cases[] = {
      {"maximum 0 means 1000 steps", 90, 0, 0, -1000},
      {"negative maximum means 1000 steps", 0, -3, 1000, 0},
      {"2.5 rounds to 2", 0, 2.5f, 2, 0},
      {"3.5 rounds to 4", 0, 3.5f, 4, 0},
      {"direction 90 moves up", 90, 5, 0, -5},
  };
  for (const ContactCase& c : cases) {
    CInstance* self = Make(M_PLAYER, 0, 0);
    Command_MoveContact(self, c.direction, c.maximum, false);
    // The place is the sum of up to 1000 float steps along a sine and cosine, so it is compared
    // with a tolerance.
    EXPECT_NEAR(self->x, c.x, 1e-3) << c.name;
    EXPECT_NEAR(self->y, c.y, 1e-3) << c.name;
    // Retires this case's player; the next case makes its own at (0, 0).
    self->markedForRemoval = true;
  }
  EXPECT_EQ(Command_MoveSteps(0), 1000);
  EXPECT_EQ(Command_MoveSteps(2.5f), 2);
}

TEST_F(Commands, MoveContactStopsAgainstASolidAndMoveOutsideLeavesIt) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  Make(M_WALL, 40, 0);
  Command_MoveContact(self, 0, 100, false);
  EXPECT_EQ(self->x, 8.0f);  // box 8..39 touches the wall at 40 without meeting it
  self->SetPosition(20, 0);
  Command_MoveContact(self, 0, 100, false);  // already inside: no move
  EXPECT_EQ(self->x, 20.0f);
  // Leftwards from 20, the box still covers 40 at x = 9 (9..40) and is first clear at x = 8
  // (8..39), after 12 of the 100 steps.
  Command_MoveOutside(self, 180, 100, false);
  EXPECT_EQ(self->x, 8.0f);
  Command_MoveOutside(self, 180, 100, false);  // already free: no move
  EXPECT_EQ(self->x, 8.0f);
}

TEST_F(Commands, BounceAgainstAWallNegatesOnlyTheBlockedComponent) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  CInstance* wall = Make(M_WALL, 34, 0);
  Motion_SetHSpeed(self, 4);
  Motion_SetVSpeed(self, 4);
  // A step of 4 to the right puts the box at 4..35, into the wall at 34. A step down leaves it at
  // 0..31, clear of the wall, so vspeed keeps its sign.
  Command_MoveBounce(self, false, false);
  EXPECT_EQ(self->hspeed, -4.0f);
  EXPECT_EQ(self->vspeed, 4.0f);
  // An outer corner: both straight places free, the diagonal blocked.
  wall->SetPosition(34, 34);
  // The first bounce left hspeed at -4, so it is set again; vspeed is still 4. Moving on one axis
  // leaves the other side ending at 31, short of 34, but moving on both reaches 35 and meets the
  // corner.
  Motion_SetHSpeed(self, 4);
  Command_MoveBounce(self, false, false);
  EXPECT_EQ(self->hspeed, -4.0f);
  EXPECT_EQ(self->vspeed, -4.0f);
}

TEST_F(Commands, AdvancedBounceWhileStuckGoesBackAndReverses) {
  CInstance* self = Make(M_PLAYER, 40, 0);
  Make(M_WALL, 60, 0);
  // The previous place must be free for the way back: the box is 0..31 there, but 40..71 at the
  // start, over the wall at 60.
  self->xprevious = 0;
  self->yprevious = 0;
  Motion_SetDirection(self, 0);
  Motion_SetSpeed(self, 4);
  Command_MoveBounce(self, true, false);
  EXPECT_EQ(self->x, 0.0f);
  EXPECT_FLOAT_EQ(self->direction, 180);
}

TEST_F(Commands, WrapSnapAndMoveTowards) {
  CInstance* self = Make(M_PLAYER, -5, 500);
  Motion_SetHSpeed(self, -1);
  Motion_SetVSpeed(self, 1);
  Command_MoveWrap(self, true, true);
  EXPECT_EQ(self->x, 640 - 5 + 32.0f);  // the sprite's width is the margin
  // Leaving at the bottom brings the instance in above the top edge, at y = -12.
  EXPECT_EQ(self->y, 500 - 480 - 32.0f);
  self->SetPosition(37, 50);
  // 37 / 16 is about 2.3, which rounds to 2 and gives 32. A step of 0 leaves that axis as it is.
  Command_MoveSnap(self, 16, 0);
  EXPECT_EQ(self->x, 32.0f);
  EXPECT_EQ(self->y, 50.0f);
  self->SetPosition(40, 50);
  Command_MoveSnap(self, 16, 20);  // 2.5 halves to 2, 2.5 halves to 2
  EXPECT_EQ(self->x, 32.0f);
  EXPECT_EQ(self->y, 40.0f);
  // The target is straight above (32, 40). y grows downwards, so direction 90 gives a negative
  // vspeed.
  Command_MoveTowardsPoint(self, 32, 0, 5);
  EXPECT_FLOAT_EQ(self->direction, 90);
  EXPECT_EQ(self->vspeed, -5.0f);
}

TEST_F(Commands, PositionDestroyAndChangeActOnEveryInstanceAtThePoint) {
  CInstance* a = Make(M_WALL, 0, 0);
  CInstance* b = Make(M_HEAP, 10, 10);
  CInstance* c = Make(M_HEAP, 100, 100);
  Command_PositionChange(15, 15, M_PLAYER, false);
  EXPECT_EQ(a->object_index, M_PLAYER);
  EXPECT_EQ(b->object_index, M_PLAYER);
  EXPECT_EQ(c->object_index, M_HEAP);
  // Brings the object lists up to date with the new indexes before the next command looks for
  // instances.
  Instance_ApplyObjectChanges();
  Command_PositionDestroy(15, 15);
  EXPECT_TRUE(a->markedForRemoval);
  EXPECT_TRUE(b->markedForRemoval);
  EXPECT_FALSE(c->markedForRemoval);
}

TEST_F(Commands, Crc32IsTheReflectedCrcWithoutFinalInversion) {
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits. It includes a final
  // inversion, so the raw register is its complement.
  EXPECT_EQ(Crc32_Buffer("123456789", 9), ~0xCBF43926u);
  // With no bytes the register keeps its start value 0xFFFFFFFF, which is -1 as int32_t; null
  // counts as empty text.
  EXPECT_EQ(Crc32_String(""), -1);
  EXPECT_EQ(Crc32_String(nullptr), -1);
  EXPECT_EQ(Crc32_String("123456789"), (int32_t)~0xCBF43926u);
  // A result can be passed straight in as the next start value because no final inversion has to
  // be undone between the pieces.
  EXPECT_EQ(Crc32_Update("6789", 4, Crc32_Update("12345", 5, 0xFFFFFFFFu)), ~0xCBF43926u);
}

TEST_F(Commands, ScreenSaveRefusesAnEmptyName) {
  EXPECT_FALSE(Command_ScreenSave(""));
  EXPECT_EQ(Reports().back(), "Trying to save screen to empty image file name.");
  // The refusal is reported as not fatal, unlike a move past the last room.
  EXPECT_FALSE(ReportFatal().back());
}

}  // namespace
