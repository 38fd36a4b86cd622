// Movement and instance actions, the if-tests, the relative flag and the registration order.
#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "tests/lib_actions/action_game.h"

namespace {

using Move = ActionTest;

// The nine characters are the cells of a 3 by 3 pad read from the bottom row up, left to right,
// like a numeric keypad. Index 0 is down-left (225), index 4 the centre, index 7 up (90) and index
// 8 up-right (45).
TEST_F(Move, MaskWithOneMarkGivesItsDirectionAndSpeed) {
  struct Case {
    const char* mask;
    float direction;
  } cases[] = {{"000000010", 90},  {"000100000", 180}, {"000001000", 0},   {"010000000", 270},
               {"100000000", 225}, {"001000000", 315}, {"000000100", 135}, {"000000001", 45}};
  for (const Case& c : cases) {
    CInstance* i = Make(A_GHOST, 0, 0);
    F_ActionMove(i, c.mask, 4);
    EXPECT_FLOAT_EQ(i->direction, c.direction) << c.mask;
    EXPECT_FLOAT_EQ(i->speed, 4) << c.mask;
  }
  EXPECT_TRUE(Reports().empty());
}

// A mark at index 4, the centre, means stop. The instance moves up at 6 beforehand, so the zeros
// below show a real reset, the direction of 90 included, and the given speed of 9 is not used.
TEST_F(Move, StopMaskStopsWhateverSpeedWasGiven) {
  CInstance* i = Make(A_GHOST, 0, 0);
  F_ActionMove(i, "000000010", 6);
  Call("action_move", {"000010000", 9}, i);
  EXPECT_EQ(i->speed, 0.0f);
  EXPECT_EQ(i->direction, 0.0f);
  EXPECT_EQ(i->hspeed, 0.0f);
  EXPECT_EQ(i->vspeed, 0.0f);
}

TEST_F(Move, RelativeFlagAddsTheSpeed) {
  CInstance* i = Make(A_GHOST, 0, 0);
  F_ActionMove(i, "000000010", 4);
  Action_SetRelative(1);
  // Speed 4 + 4 = 8 in direction 90. Since y grows downwards, moving up makes vspeed -8.
  F_ActionMove(i, "000000010", 4);
  EXPECT_FLOAT_EQ(i->speed, 8);
  EXPECT_FLOAT_EQ(i->vspeed, -8);
}

TEST_F(Move, BadMasksAreReportedAndChangeNothing) {
  CInstance* i = Make(A_GHOST, 0, 0);
  F_ActionMove(i, "000000010", 3);
  // The lengths are 8, 10 and 0; only a mask of exactly nine characters is accepted. Speed 3 and
  // direction 90 from the call above must survive each refusal.
  for (const char* mask : {"00000001", "0000000100", ""}) {
    Reports().clear();
    F_ActionMove(i, mask, 7);
    // ASSERT and not EXPECT, because the next line reads the first report and there must be one.
    ASSERT_EQ(Reports().size(), 1u) << mask;
    EXPECT_EQ(Reports()[0], "Wrong argument to action_move().");
    EXPECT_FLOAT_EQ(i->speed, 3) << mask;
    EXPECT_FLOAT_EQ(i->direction, 90) << mask;
  }
  Reports().clear();
  // A null mask takes the same path as one of the wrong length: one report and no crash.
  F_ActionMove(i, nullptr, 7);
  EXPECT_EQ(Reports().size(), 1u);
  // Nine characters without a mark: nothing happens and nothing is reported.
  Reports().clear();
  // The '2' in the centre is no mark, so it does not stop the instance; only '1' counts.
  Call("action_move", {"000020000", 7}, i);
  EXPECT_TRUE(Reports().empty());
  EXPECT_FLOAT_EQ(i->speed, 3);
}

// The marks stand at indices 0, 7 and 8, so only 225, 90 and 45 may turn up. If the three are
// equally likely, the chance that 200 draws miss one is about 3 * (2/3)^200, which is practically
// nil.
TEST_F(Move, SeveralMarksChooseOnlyMarkedDirections) {
  CInstance* i = Make(A_GHOST, 0, 0);
  std::set<float> seen;
  for (int n = 0; n < 200; n++) {
    F_ActionMove(i, "100000011", 2);
    seen.insert(i->direction);
  }
  EXPECT_EQ(seen, (std::set<float>{225, 90, 45}));
}

TEST_F(Move, SpeedAndComponentActionsFollowTheRelativeFlag) {
  CInstance* i = Make(A_GHOST, 0, 0);
  Call("action_set_hspeed", {3}, i);
  Call("action_set_vspeed", {-2}, i);
  // From here the values are added: hspeed 3 + 3 = 6 and vspeed -2 - 2 = -4. Reversing takes no
  // amount, so the flag makes no difference to it.
  Action_SetRelative(1);
  Call("action_set_hspeed", {3}, i);
  Call("action_set_vspeed", {-2}, i);
  EXPECT_FLOAT_EQ(i->hspeed, 6);
  EXPECT_FLOAT_EQ(i->vspeed, -4);
  Call("action_reverse_xdir", {}, i);
  EXPECT_FLOAT_EQ(i->hspeed, -6);
  Call("action_set_friction", {0.5}, i);
  Call("action_set_friction", {0.25}, i);
  EXPECT_FLOAT_EQ(i->friction, 0.75f);
  Action_SetRelative(0);
  // Without the flag the motion is replaced: direction 90 at speed 5 is the vector (0, -5), the
  // starting point of the addition below.
  Call("action_set_motion", {90, 5}, i);
  EXPECT_FLOAT_EQ(i->direction, 90);
  EXPECT_FLOAT_EQ(i->speed, 5);
  Action_SetRelative(1);
  Call("action_set_motion", {0, 5}, i);  // adds the vector: (5, -5)
  EXPECT_FLOAT_EQ(i->hspeed, 5);
  EXPECT_FLOAT_EQ(i->vspeed, -5);
  // Unlike the motion, relative gravity adds the strengths as plain numbers: 0.5 + 0.5 = 1. Adding
  // these two as vectors at right angles would give about 0.71.
  Call("action_set_gravity", {270, 0.5}, i);
  Call("action_set_gravity", {0, 0.5}, i);
  EXPECT_FLOAT_EQ(i->gravity, 1.0f);
}

TEST_F(Move, PositionActionsTakeRelativePositions) {
  CInstance* i = Make(A_GHOST, 10, 20);
  Call("action_move_to", {5, 6}, i);
  EXPECT_FLOAT_EQ(i->x, 5);
  Action_SetRelative(1);
  Call("action_move_to", {5, 6}, i);
  EXPECT_FLOAT_EQ(i->x, 10);
  EXPECT_FLOAT_EQ(i->y, 12);
  // This goes back to where the instance was made, (10, 20), whether or not the flag is set. x is
  // 10 already, so it is the y check, from 12 to 20, that shows the move.
  Call("action_move_start", {}, i);
  EXPECT_FLOAT_EQ(i->x, 10);
  EXPECT_FLOAT_EQ(i->y, 20);
}

// An offset of 0.0005 passes and one of 0.01 does not. 63.9995 must pass too: its remainder by 32
// is nearly 32 and not nearly 0, so both ends of the remainder have to be tested. A snap of 0
// switches its axis off, so x = 13 passes with h = 0, while y = 97 still fails with v = 32.
// Negative multiples count as aligned.
TEST_F(Move, AlignedUsesTheTolerance) {
  struct Case {
    float x, y;
    double h, v;
    double expected;
  } cases[] = {{64, 96, 32, 32, 1},       {64.0005f, 96, 32, 32, 1}, {64.01f, 96, 32, 32, 0},
               {63.9995f, 96, 32, 32, 1}, {13, 96, 0, 32, 1},        {13, 97, 0, 32, 0},
               {13, 97, 0, 0, 1},         {104, 52, 52, 52, 1},      {117, 52, 52, 52, 0},
               {26, 0, 52, 52, 0},        {-52, -104, 52, 52, 1}};
  for (const Case& c : cases) {
    CInstance* i = Make(A_GHOST, c.x, c.y);
    EXPECT_EQ(Call("action_if_aligned", {c.h, c.v}, i), c.expected)
        << c.x << "," << c.y << " " << c.h << "," << c.v;
  }
}

// Operation 0 tests for equal, 1 for less, 2 for greater and 4 for greater or equal; 3 also holds
// for equal values. An unknown code such as 7 still gives 1 for equal values. The first case
// differs by 1e-11 and counts as equal. Texts are compared in alphabetical order.
TEST_F(Move, IfVariableComparesWithTheEpsilon) {
  struct Case {
    Arg a, b;
    double op;
    double expected;
  } cases[] = {{3, 3.00000000001, 0, 1},
               {3, 4, 0, 0},
               {3, 4, 1, 1},
               {4, 3, 2, 1},
               {3, 3, 3, 1},
               {3, 3, 4, 1},
               {2, 3, 4, 0},
               {"a", "b", 1, 1},
               {"b", "a", 1, 0},
               {"a", "a", 7, 1}};
  for (const Case& c : cases) EXPECT_EQ(Call("action_if_variable", {c.a, c.b, c.op}), c.expected);
}

// The arguments are the object, the number and the operation, with the count on the left: for
// {A_PLAIN, 2, 1} the test is count < 2. After the kill one instance is left, so 1 < 2 and 1 > 0
// hold and 1 > 1 does not.
TEST_F(Move, IfNumberCountsLiveInstancesOnly) {
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 0, 0}), 1);
  CInstance* a = Make(A_PLAIN, 0, 0);
  Make(A_PLAIN, 0, 0);
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 2, 0}), 1);
  F_ActionKillObject(a);
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 1, 0}), 1);  // marked for removal: not counted
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 2, 1}), 1);
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 0, 2}), 1);
  EXPECT_EQ(Call("action_if_number", {A_PLAIN, 1, 2}), 0);
}

// The last argument of action_if_empty chooses what blocks the place: 0 for solid instances only,
// 1 for all of them. action_if_collision gives the opposite answer for the same arguments.
TEST_F(Move, IfEmptyAndIfObjectLookAtThePlace) {
  CInstance* self = Make(A_GHOST, 0, 0);
  Make(A_GHOST, 104, 0);                                     // not solid
  Make(A_WALL, 208, 0);                                      // solid
  EXPECT_EQ(Call("action_if_empty", {104, 0, 0}, self), 1);  // only solid ones count
  EXPECT_EQ(Call("action_if_empty", {104, 0, 1}, self), 0);
  EXPECT_EQ(Call("action_if_collision", {104, 0, 1}, self), 1);
  EXPECT_EQ(Call("action_if_empty", {208, 0, 0}, self), 0);
  EXPECT_EQ(Call("action_if_object", {A_WALL, 208, 0}, self), 1);
  EXPECT_EQ(Call("action_if_object", {A_WALL, 104, 0}, self), 0);
  Action_SetRelative(1);
  EXPECT_EQ(Call("action_if_object", {A_WALL, 208, 0}, self), 1);
  // Relative positions now start at x = 52, so the wall at 208 is reached with 156. The boxes are
  // 52 wide: at 52 the instance ends where the ghost at 104 begins, and a shared edge is no
  // meeting.
  self->SetPosition(52, 0);
  EXPECT_EQ(Call("action_if_object", {A_WALL, 156, 0}, self), 1);
  EXPECT_EQ(Call("action_if_empty", {0, 0, 1}, self), 1);  // at (52, 0): just beside the ghost
  EXPECT_EQ(Call("action_if_empty", {8, 0, 1}, self), 0);  // at (60, 0): meets it
  EXPECT_FLOAT_EQ(self->x, 52);                            // put back after each test
}

TEST_F(Move, CreateRunsTheCreationEventsAtTheRelativePosition) {
  CInstance* self = Make(A_GHOST, 30, 40);
  Action_SetRelative(1);
  Call("action_create_object", {A_PLAIN, 0, 0}, self);
  ASSERT_EQ(ActionTrace().size(), 2u);
  // The id of the new instance is not known beforehand, so only the start of each entry is
  // compared; rfind with position 0 is a starts-with test.
  EXPECT_EQ(ActionTrace()[0].rfind("pre-create:", 0), 0u);
  EXPECT_EQ(ActionTrace()[1].rfind("create:", 0), 0u);
  // New instances are added at the end of the active list, so the tail is the one just made.
  CInstance* made = CurrentRoom->active.tail;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->object_index, A_PLAIN);
  EXPECT_FLOAT_EQ(made->x, 30);
  EXPECT_FLOAT_EQ(made->y, 40);
  EXPECT_TRUE(made->created);
  // The create event saw the flag cleared, and what it left set did not leak out of it.
  EXPECT_EQ(RelativeSeenByCreate(), (std::vector<int32_t>{0}));
  EXPECT_EQ(Action_GetRelative(), 1);
}

TEST_F(Move, CreateOfAMissingObjectIsReported) {
  // The creator may be null here, since the position is not relative.
  F_ActionCreateObject(nullptr, 99, 0, 0);
  Call("action_create_object_motion", {-1, 0, 0, 3, 90});
  EXPECT_EQ(Reports(), (std::vector<std::string>{"Creating instance for non-existing object: 99",
                                                 "Creating instance for non-existing object: -1"}));
  EXPECT_EQ(CurrentRoom->active.count, 0);
  // None of the four exists: nothing, not even a report.
  Reports().clear();
  Call("action_create_object_random", {-1, 50, 60, 70, 0, 0});
  EXPECT_TRUE(Reports().empty());
}

TEST_F(Move, CreateWithMotionAndRandomCreation) {
  Call("action_create_object_motion", {A_GHOST, 5, 6, 3, 90});
  CInstance* made = CurrentRoom->active.tail;
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->speed, 3);
  EXPECT_FLOAT_EQ(made->vspeed, -3);
  // Only A_GHOST exists among the four candidates. Twenty calls must make twenty ghosts, so the
  // missing ones are dropped before the draw; drawing first would lose about three calls in four.
  // With the one made above that is 21.
  for (int n = 0; n < 20; n++) Call("action_create_object_random", {-1, A_GHOST, 99, -5, 1, 2});
  int32_t ghosts = 0;
  for (CInstance* i = CurrentRoom->active.head; i; i = i->next) ghosts += i->object_index == A_GHOST;
  EXPECT_EQ(ghosts, 21);
  EXPECT_TRUE(Reports().empty());
}

// Killing runs the destroy and clean-up events at once but only marks the instance, so it can
// still be read below. The mark is what makes the second call do nothing.
TEST_F(Move, KillingTwiceRunsTheDestroyEventOnce) {
  CInstance* i = Make(A_PLAIN, 0, 0);
  F_ActionKillObject(i);
  Call("action_kill_object", {}, i);
  EXPECT_EQ(ActionTrace(), (std::vector<std::string>{"destroy:" + std::to_string(i->id),
                                                     "clean-up:" + std::to_string(i->id)}));
  EXPECT_TRUE(i->markedForRemoval);
}

// The child's own create event is logged first, and the parent's follows as the child's event
// passes control on. All three entries carry the id of the one new instance.
TEST_F(Move, InheritedRunsTheParentsEvent) {
  Call("action_create_object", {A_CHILD, 0, 0});
  CInstance* made = CurrentRoom->active.tail;
  ASSERT_NE(made, nullptr);
  std::string id = std::to_string(made->id);
  EXPECT_EQ(ActionTrace(),
            (std::vector<std::string>{"pre-create:" + id, "child-create:" + id, "create:" + id}));
}

TEST_F(Move, MoveRandomStaysInsideTheRoomOnTheSnap) {
  // The room is 260 by 208, so a box 52 wide may stand at x = 0, 52, 104, 156 or 208. A remainder
  // of 0 by 52 proves that the place is on the grid.
  CurrentRoom->width = 52 * 5;
  CurrentRoom->height = 52 * 4;
  CInstance* i = Make(A_GHOST, 0, 0);
  for (int n = 0; n < 30; n++) {
    Call("action_move_random", {52, 52}, i);
    EXPECT_GE(i->x, 0);
    EXPECT_LE(i->x + 52, CurrentRoom->width);
    EXPECT_EQ(std::fmod(i->x, 52.0f), 0.0f);
    EXPECT_EQ(std::fmod(i->y, 52.0f), 0.0f);
  }
  // A box exactly as wide and high as the room has one place only (no draw from an empty range).
  CurrentRoom->width = 52;
  CurrentRoom->height = 52;
  Call("action_move_random", {0, 0}, i);
  EXPECT_FLOAT_EQ(i->x, 0);
  EXPECT_FLOAT_EQ(i->y, 0);
}

// The room actions hand their room to the room requests; this game has no rooms, so each request
// names the room it was asked for in its report.
TEST_F(Move, RoomActionsAskForTheirRoom) {
  CurrentRoomIndex = 7;
  Call("action_current_room", {});
  Call("action_another_room", {5});
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0], "Unexisting room number: 7");
  EXPECT_EQ(Reports()[1], "Unexisting room number: 5");
  EXPECT_EQ(Call("action_if_previous_room", {}), 1);
  EXPECT_EQ(Call("action_if_next_room", {}), 1);
}

// The fixture game: an instance walks one 52-pixel cell at each of the game's speeds and stops
// on the grid, frame by frame.
TEST_F(Move, MoverStopsAlignedOnTheGrid) {
  for (float speed : {13.0f, 4.0f, 2.0f}) {
    CInstance* mover = Make(A_MOVER, 52, 104);
    MoverSpeed() = speed;
    MoverWantsMove() = true;
    // 52 pixels take 4, 13 or 26 frames at these speeds. At 13 the positions are 65, 78, 91 and
    // 104; the three extra frames show that the mover then stays at 104 and does not slide on.
    int32_t frames = (int32_t)(52 / speed);
    std::vector<float> xs;
    for (int32_t f = 0; f < frames + 3; f++) {
      Frame();
      xs.push_back(mover->x);
    }
    for (int32_t f = 0; f < frames; f++)
      EXPECT_FLOAT_EQ(xs[f], 52 + speed * (f + 1)) << speed << " frame " << f;
    for (int32_t f = frames; f < frames + 3; f++) EXPECT_FLOAT_EQ(xs[f], 104) << speed << " frame " << f;
    EXPECT_EQ(mover->speed, 0.0f);
    EXPECT_FLOAT_EQ(mover->y, 104);
    EXPECT_EQ(Call("action_if_aligned", {52, 52}, mover), 1);
    F_ActionKillObject(mover);
    // Killing only marks the mover. Removing it here keeps it out of the next round, which places
    // a new one on the same path with another speed.
    CurrentRoom->ProcessRemovals();
  }
}

// The macro turns each row of the registration list into a name and an argument count, so the
// expected table follows the list by itself. Only the total of 136 has to be changed by hand when
// an action is added.
TEST_F(Move, RegistrationOrderAndCounts) {
  struct Entry {
    const char* name;
    int32_t argc;
  } const expected[] = {
#define KQ_EXPECT(name, fn, argc) {#name, argc},
      LIB_ACTION_BUILTINS(KQ_EXPECT)
#undef KQ_EXPECT
  };
  ASSERT_EQ(sizeof expected / sizeof expected[0], 136u);
  // Other built-ins may be registered before these, so positions are counted from the first action
  // and not from 0.
  int32_t first = -1;
  ASSERT_TRUE(Function_Find("action_set_relative", &first));
  auto entry = [&](int32_t k) {
    FunctionEntry* e = nullptr;
    BuiltinFunction f = nullptr;
    int32_t argc = -2;
    bool pure = true;
    Function_GetEntry(first + k, &e, &f, &argc, &pure);
    return e;
  };
  // Because the expected rows come from the list, an error within the list itself would not show
  // in this loop; the fixed positions checked after it are there for that.
  for (int32_t k = 0; k < 136; k++) {
    const FunctionEntry* e = entry(k);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, expected[k].name) << k;
    EXPECT_EQ(e->argc, expected[k].argc) << expected[k].name;
  }
  // Spot checks that do not go through the list itself.
  EXPECT_STREQ(entry(135)->name, "action_effect");
  EXPECT_STREQ(entry(34)->name, "action_if_next_room");
  EXPECT_STREQ(entry(35)->name, "action_set_sprite");
}

}  // namespace
