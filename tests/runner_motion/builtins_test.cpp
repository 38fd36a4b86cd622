// The motion, collision and instance built-ins as scripts call them: registration order and counts,
// argument conventions (-1 and -2, -4 answers), random placement, wrapping, the geometry tests,
// distances, finding and destroying, activation, rooms and sleep.
#include <cmath>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "world/builtins_collision.h"
#include "world/builtins_instance.h"
#include "world/builtins_motion.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "tests/runner_motion/motion_fixture.h"
#include "tests/runner_motion/room_fixture.h"
#include "tests/support/builtin_call.h"

namespace {

using Builtins = RoomTest;

// Offsets count from the table size before registration, so the check holds whatever was
// registered earlier. The sampled rows pin the order: one entry inserted or dropped ahead of a
// sampled name shifts that name away from its offset. A count of -1, as for instance_destroy,
// stands for no fixed number of arguments.
TEST(Registration, The95BuiltinsEnterInTheirFixedOrderWithTheirCounts) {
  int32_t base = Function_Count();
  RegisterInstanceFunctions();
  ASSERT_EQ(Function_Count(), base + 95);
  struct Expected {
    int32_t offset;
    const char* name;
    int32_t argc;
    bool pure;
  } expected[] = {
      {0, "move_random", 2, false},
      {1, "place_free", 2, false},
      {12, "move_bounce", 1, false},
      {13, "move_bounce_solid", 1, false},
      {18, "distance_to_point", 2, false},
      {23, "mp_linear_path", 5, true},
      {31, "mp_grid_create", 6, true},
      {42, "mp_grid_to_ds_grid", 2, true},
      {43, "collision_point", 5, false},
      {60, "instance_destroy", -1, false},
      {73, "instance_deactivate_region_special", 8, false},
      {82, "game_load", 1, false},
      {86, "transition_define", 2, true},
      {88, "sleep", 1, false},
      {89, "point_in_rectangle", 6, true},
      {94, "rectangle_in_circle", 7, true},
  };
  for (const Expected& e : expected) {
    // These are reset for each row, and the null check has to stop the test, because the next line
    // reads through the pointer.
    FunctionEntry* entry = nullptr;
    int32_t argc = 0;
    bool pure = false;
    Function_GetEntry(base + e.offset, &entry, nullptr, &argc, &pure);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_STREQ(entry->name, e.name);
    EXPECT_EQ(argc, e.argc) << e.name;
    EXPECT_EQ(pure, e.pure) << e.name;
  }
  // Both names must lead to the same function, so a change made for move_bounce also changes
  // move_bounce_solid. Outputs that are not wanted are passed as null.
  BuiltinFunction bounce = nullptr, bounceSolid = nullptr;
  Function_GetEntry(base + 12, nullptr, &bounce, nullptr, nullptr);
  Function_GetEntry(base + 13, nullptr, &bounceSolid, nullptr, nullptr);
  EXPECT_EQ(bounce, bounceSolid);
}

// The two built-ins that read more arguments than the count they were once entered with are entered
// with the count they read. A short call runs them (the gate does not compare counts) on that many
// slots, so an argument not given reads as unset through the readers (a type error naming it) and
// nothing is read past the call's own arguments; the optional lists may be left out.
TEST(Registration, ShortCallsOfTheBuiltinsThatReadMoreReadTheMissingArgumentsAsUnset) {
  // The handlers are plain function pointers, so their lambdas can capture nothing and need a
  // static list to write to. It outlives the test, hence the clear before use.
  static std::vector<std::string> reports;
  reports.clear();
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { reports.push_back(text); });
  // The end handler does nothing, so the test carries on after each reported error and can look at
  // the text.
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([]() {});
  int32_t index = -1;
  // Registers only when the name is missing, so the test works alone as well as after the
  // registration test, without entering the built-ins a second time.
  if (!Function_Find("instance_deactivate_region_special", &index)) {
    RegisterInstanceFunctions();
    ASSERT_TRUE(Function_Find("instance_deactivate_region_special", &index));
  }
  RValue args[6];
  RValue* pointers[6];
  for (int i = 0; i < 6; i++) {
    ValueMakeReal(&args[i], 0);
    pointers[i] = &args[i];
  }
  ValueMakeReal(&args[4], 1);  // inside an empty region: no instance is deactivated
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(nullptr, nullptr, &result, 6, index, pointers);  // without the two lists
  EXPECT_TRUE(reports.empty()) << reports[0];
  // With five slots the sixth argument is the first one missing. The message counts arguments from
  // 1, so it names argument 6.
  CallBuiltinByIndex(nullptr, nullptr, &result, 5, index, pointers);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("instance_deactivate_region_special argument 6 incorrect type (unknown)"),
            std::string::npos)
      << reports[0];
  ASSERT_TRUE(Function_Find("mp_grid_to_ds_grid", &index));
  CallBuiltinByIndex(nullptr, nullptr, &result, 1, index, pointers);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("mp_grid_to_ds_grid argument 2 incorrect type (unknown)"), std::string::npos)
      << reports[1];
  // mp_grid_path checks its path before anything else: a missing path is the only report, even
  // when the grid argument would not read.
  Event_SetErrorReporter([](const char* text, bool) { reports.push_back(text); });
  ASSERT_TRUE(Function_Find("mp_grid_path", &index));
  // The grid in the first slot is made unreadable on purpose while the path in the second names
  // none that exists. Reading the grid first would add a type error to the list compared below.
  args[0].kind = VALUE_UNSET;
  ValueMakeReal(&args[1], 9);
  CallBuiltinByIndex(nullptr, nullptr, &result, 2, index, pointers);
  Event_SetErrorReporter(nullptr);
  // The first two reports belong to the calls checked above, so the comparison starts at the third
  // and demands that it is the only new one.
  EXPECT_EQ(std::vector<std::string>(reports.begin() + 2, reports.end()),
            std::vector<std::string>{"Trying to assign to a non-existing path."});
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
}

TEST_F(Builtins, MoveRandomSnapsAndKeepsTheBoxInTheRoom) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  CInstance* centred = Make(M_SAME, 100, 100);  // box from x - 8 to x + 7
  // The placement is random, so one draw could pass by luck. Fifty draws give a wrong limit a fair
  // chance to show.
  for (int n = 0; n < 50; n++) {
    Call(F_move_random, self, {32, 32});
    EXPECT_EQ(std::fmod(self->x, 32.0f), 0.0f);
    EXPECT_EQ(std::fmod(self->y, 32.0f), 0.0f);
    EXPECT_GE(self->bbox[0], 0);
    // The player's box runs from x to x + 31 in a room 640 wide, so with a snap of 32 the largest
    // x that fits is 608, and 608 + 31 = 639.
    EXPECT_LE(self->x + 31, 639.0f);
    EXPECT_LE(self->y + 31, 479.0f);
    // A snap of 0 leaves the position off any grid. This box begins left of its origin, so x must
    // stay within 8 to 632, and limits taken from the origin alone would let it stick out.
    Call(F_move_random, centred, {0, 0});
    EXPECT_GE(centred->x - 8, 0.0f);
    EXPECT_LE(centred->x + 7, 639.0f);
  }
}

TEST_F(Builtins, MoveRandomWithAnEmptyRangeTakesItsStart) {
  // A room exactly as wide and high as the box leaves nothing to draw from.
  CurrentRoom->width = 31;
  CurrentRoom->height = 31;
  // Starting at 5, 5 rather than 0, 0 makes the result show that the call really moved the
  // instance.
  CInstance* self = Make(M_PLAYER, 5, 5);
  Call(F_move_random, self, {0, 0});
  EXPECT_EQ(self->x, 0.0f);
  EXPECT_EQ(self->y, 0.0f);
}

// Crossing a margin shifts x by the room width plus both margins. With width 640 and margin 10
// that is 660: -11 becomes 649 and 660 becomes 0, while -5 has not passed the margin at -10 and
// stays.
TEST_F(Builtins, MoveWrapComesBackAtTheSameDistanceBeyondTheOppositeMargin) {
  struct Case {
    float x, margin, expected;
  } cases[] = {{-1, 0, 639}, {641, 0, 1}, {-11, 10, 649}, {-5, 10, -5}, {660, 10, -0}};
  for (const Case& c : cases) {
    CInstance* self = Make(M_PLAYER, c.x, 0);
    // Only the horizontal flag is set, so y takes no part in these cases.
    Call(F_move_wrap, self, {1, 0, c.margin});
    EXPECT_EQ(self->x, c.expected) << c.x << " margin " << c.margin;
  }
}

TEST_F(Builtins, MotionSetAndPathBuiltins) {
  CInstance* self = Make(M_PLAIN, 0, 0);
  Call(F_motion_set, self, {90, 4});
  // Direction 90 points up and y grows downwards, so the vertical speed is negative.
  EXPECT_EQ(self->vspeed, -4.0f);
  Call(F_motion_add, self, {0, 3});
  // Adding 3 to the right to 4 upwards gives the 3-4-5 triangle, so the speed is 5. The comparison
  // allows for rounding because the speed is computed from its components.
  EXPECT_FLOAT_EQ(self->speed, 5);
  Call(F_path_start, self, {2, 10, 0, 1});  // absolute: to the path's start
  EXPECT_EQ(self->path_index, 2);
  EXPECT_EQ(self->x, 10.0f);
  EXPECT_EQ(self->y, 20.0f);
  Call(F_path_end, self, {});
  EXPECT_EQ(self->path_index, -1);
}

// Both boxes are 32 wide: the player covers 0 to 31 and the wall 40 to 71. At x 10 the player
// would reach 41 and overlap, at x 0 it does not. The last argument of Call supplies the instance
// that -2 stands for.
TEST_F(Builtins, PlaceMeetingResolvesSelfAndOtherAndAnswersZeroForNoone) {
  CInstance* self = Make(M_PLAYER, 0, 0);
  CInstance* other = Make(M_WALL, 40, 0);
  EXPECT_EQ(Call(F_place_meeting, self, {10, 0, -4}, other), 0);
  EXPECT_EQ(Call(F_place_meeting, self, {10, 0, -1}, other), 0);  // never meets itself
  EXPECT_EQ(Call(F_place_meeting, self, {10, 0, -2}, other), 1);
  EXPECT_EQ(Call(F_place_meeting, self, {0, 0, -2}, other), 0);
  EXPECT_EQ(Call(F_place_free, self, {10, 0}), 0);
  EXPECT_EQ(Call(F_place_empty, self, {0, 100}), 1);
  EXPECT_EQ(Call(F_instance_place, self, {10, 0, -3}), other->id);
  // instance_place answers an id, so its "nothing found" is -4, where place_meeting answers 0.
  EXPECT_EQ(Call(F_instance_place, self, {0, 100, -3}), -4);
  EXPECT_TRUE(F_PlaceFree(self, 0, 100));
}

TEST_F(Builtins, CollisionBuiltinsAnswerIdsOrNoone) {
  CInstance* self = Make(M_PLAYER, 200, 200);
  CInstance* wall = Make(M_WALL, 0, 0);
  EXPECT_EQ(Call(F_collision_point, self, {5, 5, -3, 1, 0}), wall->id);
  // Here -1 and -2 find nothing, although the wall covers the point and is passed as other. This
  // differs from place_meeting, which resolves -2 to that instance.
  EXPECT_EQ(Call(F_collision_point, self, {5, 5, -1, 1, 0}, wall), -4);
  EXPECT_EQ(Call(F_collision_point, self, {5, 5, -2, 1, 0}, wall), -4);
  // The circle tests the ellipse of its square: radius 12 misses the box corner (31, 31), 14 meets it.
  EXPECT_EQ(Call(F_collision_circle, self, {40, 40, 12, M_WALL, 0, 0}), -4);
  // From the centre (40, 40) to the box corner (31, 31) is 9 on each axis, about 12.73, which lies
  // between the two radii tried.
  EXPECT_EQ(Call(F_collision_circle, self, {40, 40, 14, M_WALL, 0, 0}), wall->id);
  EXPECT_EQ(Call(F_collision_rectangle, self, {30, 30, 50, 50, -3, 0, 0}), wall->id);
  // The line has x + y = 30 all along, so it cuts through the wall's box although both its ends
  // lie outside.
  EXPECT_EQ(Call(F_collision_line, self, {-10, 40, 40, -10, -3, 0, 0}), wall->id);
  // The ellipse covers the caller's own box at 200, 200. The final 1 leaves the caller out, and
  // nothing else is there to find.
  EXPECT_EQ(Call(F_collision_ellipse, self, {195, 195, 300, 300, -3, 0, 1}), -4);  // not me
  EXPECT_EQ(Call(F_instance_position, self, {210, 210, -3}), self->id);
  EXPECT_EQ(Call(F_instance_nearest, self, {0, 0, -3}), wall->id);
  // The caller itself is a candidate in these searches: it is the furthest instance from the
  // origin.
  EXPECT_EQ(Call(F_instance_furthest, self, {0, 0, -3}), self->id);
  EXPECT_EQ(Call(F_position_empty, self, {100, 100}), 1);
  // CallValue keeps the whole value, so the kind can be checked: the answer is a bool, with its
  // number held in the real field.
  RValue meeting = CallValue(F_position_meeting, self, {5, 5, M_WALL});
  EXPECT_EQ(ValueKind(&meeting), VALUE_BOOL);
  EXPECT_EQ(meeting.real, 1.0);
  // The wall is the caller here and the point lies in its own box, so it does meet itself, unlike
  // in place_meeting with -1.
  EXPECT_TRUE(F_PositionMeeting(wall, self, 5, 5, -1));  // -1 is the caller's own id
}

// A position is snapped when each coordinate is a multiple of its snap: 32 is 2 x 16 and 48 is 3 x
// 16, while 33 leaves 1. A snap of 0 skips its axis, so 33 passes once only y is checked.
TEST_F(Builtins, PlaceSnappedChecksEachAxisWithAPositiveSnap) {
  CInstance* self = Make(M_PLAIN, 32, 48);
  EXPECT_EQ(Call(F_place_snapped, self, {16, 16}), 1);
  self->SetPosition(33, 48);
  EXPECT_EQ(Call(F_place_snapped, self, {16, 16}), 0);
  EXPECT_EQ(Call(F_place_snapped, self, {0, 16}), 1);
  EXPECT_EQ(Call(F_place_snapped, self, {0, 0}), 1);
}

// The wall's box covers 0 to 31 on both axes. The point (34, 35) is 3 and 4 beyond it, which gives
// 5, and a point on the edge or inside gives 0.
TEST_F(Builtins, DistancesMeasureFromTheBoxes) {
  CInstance* self = Make(M_WALL, 0, 0);
  EXPECT_EQ(Call(F_distance_to_point, self, {31, 10}), 0);
  EXPECT_EQ(Call(F_distance_to_point, self, {34, 35}), 5);
  EXPECT_EQ(Call(F_distance_to_point, self, {-3, -4}), 5);
  // The caller is the only wall so far and does not count, so the answer is the value for "none
  // found", 1000000.
  EXPECT_EQ(Call(F_distance_to_object, self, {M_WALL}), 1000000);
  Make(M_WALL, 40, 0);
  // The gap runs from the first box's last column to the second's first: 40 - 31 = 9.
  EXPECT_EQ(Call(F_distance_to_object, self, {M_WALL}), 9);
  Make(M_HEAP, 20, 20);
  EXPECT_EQ(Call(F_distance_to_object, self, {-3}), 0);
}

// One row of the geometry table. The arguments stand in the order the built-in takes them, and the
// name is printed on failure, since all rows share one check.
struct GeometryCase {
  const char* name;
  BuiltinFunction f;
  std::vector<double> args;
  double expected;
};

// The rectangle tests answer 1 when the first shape lies wholly in the second, 2 for a partial
// overlap and 0 when apart. The order matters: a rectangle around the second one gives 2, and one
// around a triangle gives 0. Swapped corners are accepted by rectangle_in_rectangle but not by
// point_in_rectangle. Of a triangle's edges, the one between the first two points counts as inside
// and the one between the second and third does not.
TEST_F(Builtins, PureGeometryTests) {
  const GeometryCase cases[] = {
      {"point in rectangle on its edge", F_point_in_rectangle, {10, 5, 0, 0, 10, 10}, 1},
      {"point in a rectangle with reversed corners", F_point_in_rectangle, {5, 5, 10, 10, 0, 0}, 0},
      {"point at the first vertex", F_point_in_triangle, {0, 0, 0, 0, 10, 0, 0, 10}, 1},
      {"point on the edge between the first two", F_point_in_triangle, {5, 0, 0, 0, 10, 0, 0, 10}, 1},
      {"point on the edge between the second and third", F_point_in_triangle, {5, 5, 0, 0, 10, 0, 0, 10}, 0},
      {"point in a flat triangle", F_point_in_triangle, {1, 1, 0, 0, 2, 2, 4, 4}, 0},
      {"point on the circle", F_point_in_circle, {3, 4, 0, 0, 5}, 1},
      {"point outside the circle", F_point_in_circle, {3, 4.01, 0, 0, 5}, 0},
      {"equal rectangles", F_rectangle_in_rectangle, {0, 0, 10, 10, 0, 0, 10, 10}, 1},
      {"equal rectangles, corners swapped", F_rectangle_in_rectangle, {10, 10, 0, 0, 0, 10, 10, 0}, 1},
      {"a cross", F_rectangle_in_rectangle, {0, 4, 10, 6, 4, 0, 6, 10}, 2},
      {"one corner inside", F_rectangle_in_rectangle, {5, 5, 15, 15, 0, 0, 10, 10}, 2},
      {"second inside the first", F_rectangle_in_rectangle, {0, 0, 10, 10, 2, 2, 4, 4}, 2},
      {"separate", F_rectangle_in_rectangle, {0, 0, 1, 1, 5, 5, 6, 6}, 0},
      {"rectangle inside the triangle", F_rectangle_in_triangle, {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
      {"triangle inside the rectangle", F_rectangle_in_triangle, {0, 0, 100, 100, 10, 10, 20, 10, 10, 20}, 0},
      {"rectangle half over the triangle", F_rectangle_in_triangle, {1, 1, 20, 2, 0, 0, 10, 0, 0, 10}, 2},
      {"rectangle inside the circle", F_rectangle_in_circle, {-1, -1, 1, 1, 0, 0, 5}, 1},
      {"rectangle touching the circle at one point", F_rectangle_in_circle, {10, -5, 20, 5, 0, 0, 10}, 2},
      {"rectangle away from the circle", F_rectangle_in_circle, {11, -5, 20, 5, 0, 0, 10}, 0},
  };
  // No instance is passed, as these built-ins work from their arguments alone.
  for (const GeometryCase& c : cases) EXPECT_EQ(Call(c.f, nullptr, c.args), c.expected) << c.name;
  EXPECT_TRUE(PointInTriangle(0, 0, 0, 0, 10, 0, 0, 10));
}

TEST_F(Builtins, InstanceFindCountsLiveInstancesFromZero) {
  CInstance* a = Make(M_WALL, 0, 0);
  CInstance* b = Make(M_WALL, 0, 0);
  CInstance* c = Make(M_WALL, 0, 0);
  // A deactivated instance takes no index, so index 0 falls to the second wall and the count is 2.
  // An index below zero or past the last one answers -4.
  a->deactivated = true;
  EXPECT_EQ(Call(F_instance_find, nullptr, {M_WALL, 0}), b->id);
  EXPECT_EQ(Call(F_instance_find, nullptr, {M_WALL, 1}), c->id);
  EXPECT_EQ(Call(F_instance_find, nullptr, {M_WALL, 2}), -4);
  EXPECT_EQ(Call(F_instance_find, nullptr, {M_WALL, -1}), -4);
  EXPECT_EQ(Call(F_instance_number, nullptr, {M_WALL}), 2);
  EXPECT_EQ(Call(F_instance_exists, nullptr, {M_WALL}), 1);
  EXPECT_EQ(Call(F_instance_exists, nullptr, {M_HEAP}), 0);
}

TEST_F(Builtins, InstanceDestroyWithoutArgumentsDestroysSelfWithBothEvents) {
  CInstance* self = Make(M_PLAIN, 0, 0);
  EXPECT_EQ(Call(F_instance_number, self, {-1}), 1);
  // Without arguments the caller is destroyed, with the destroy event ahead of the clean-up event.
  // It stops being counted at once, but the instance is still there to read, as the next line does
  // with its id.
  Call(F_instance_destroy, self, {});
  std::string id = std::to_string(self->id);
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"destroy:" + id, "clean-up:" + id}));
  EXPECT_EQ(Call(F_instance_number, self, {-1}), 0);
  MotionTrace().clear();
  CInstance* a = Make(M_PLAIN, 0, 0);
  CInstance* b = Make(M_PLAIN, 0, 0);
  // An object index destroys each of its instances, in creation order here. The second argument 0
  // leaves out the destroy event, but clean-up still runs.
  Call(F_instance_destroy, nullptr, {M_PLAIN, 0});
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"clean-up:" + std::to_string(a->id),
                                                    "clean-up:" + std::to_string(b->id)}));
  EXPECT_TRUE(a->markedForRemoval);
  EXPECT_TRUE(b->markedForRemoval);
}

TEST_F(Builtins, CreationAnswersIdsAndFailureValues) {
  double id = Call(F_instance_create, nullptr, {5, 6, M_PLAIN});
  CInstance* made = InstanceById((int32_t)id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->y, 6.0f);
  // A missing object answers -1, whereas a missing layer answers -4 below, so a script cannot test
  // both failures with one value.
  EXPECT_EQ(Call(F_instance_create, nullptr, {5, 6, 77}), -1);
  EXPECT_EQ(Call(F_instance_create_depth, nullptr, {0, 0, 3, M_PLAIN}) > 100000, true);
  {
    CaptureConsole release;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &release;
    EXPECT_EQ(Call(F_instance_create_layer, nullptr, {0, 0, 5, M_PLAIN}), -4);
    // The global console pointer has to be put back before the block ends, because the capturing
    // console is a local and is gone after it.
    ReleaseConsole = saved;
    EXPECT_EQ(release.writes, std::vector<std::string>{"Specified layer does not exist"});
  }
  EXPECT_EQ(Reports().size(), 1u);  // the missing object; the missing layer goes to the release console
  EXPECT_EQ(InstanceCreateAt(1, 2, M_PLAIN) > 100000, true);
  EXPECT_EQ(InstanceCreateAt(1, 2, 77), -1);
  // A layer named that does not exist is a run-time error naming it.
  static std::vector<std::string> errors;
  errors.clear();
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { errors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([]() {});
  // The layer is given by name this time, which takes the run-time error route instead of the
  // release console message seen for layer number 5.
  RValue r = kqtest::CallValue(F_instance_create_layer, {Num(0), Num(0), Text("Ghosts"), Num(M_PLAIN)});
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  EXPECT_EQ(r.real, -4);
  EXPECT_EQ(errors,
            std::vector<std::string>{"instance_create_layer :: specified layer \"Ghosts\" does not exist"});
  // A sprite that does not exist: a non-fatal report, the sprite unchanged.
  CInstance* inst = InstanceById((int32_t)id);
  int32_t sprite = inst->sprite_index;
  Call(F_instance_sprite, inst, {999});
  EXPECT_EQ(inst->sprite_index, sprite);
  EXPECT_EQ(Reports().back(), "Setting instance to non-existing sprite: 999");
  // The flag recorded with the report is false, so a bad sprite index does not end the game.
  EXPECT_FALSE(ReportFatal().back());
}

TEST_F(Builtins, InstanceCopyTakesTheStateAndANewIdWithEventsOnlyWhenAsked) {
  CInstance* self = Make(M_PLAIN, 7, 8);
  // The scale and speed are set away from their starting values, so a copy that was merely created
  // afresh would be told apart from one that took the state.
  self->image_xscale = 3;
  Motion_SetHSpeed(self, 2);
  double id = Call(F_instance_copy, self, {0});
  CInstance* copy = InstanceById((int32_t)id);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, self);
  EXPECT_NE(copy->id, self->id);
  EXPECT_EQ(copy->image_xscale, 3.0f);
  EXPECT_EQ(copy->hspeed, 2.0f);
  EXPECT_TRUE(MotionTrace().empty());
  int32_t count = 0;
  // The copy is queued among the depth changes even when no events are asked for, so it must not
  // be left out of that list on the quiet route.
  CInstance** depth = Instance_DepthChanges(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(depth[0], copy);
  double id2 = Call(F_instance_copy, self, {1});
  std::string s = std::to_string((int32_t)id2);
  // With 1 the events run on the copy, not on the original: both carry the new id, pre-create
  // first.
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"pre-create:" + s, "create:" + s}));
}

// Copies the pending activation changes into a vector, so that a test can compare order and size
// in one step and keep the result after the list is cleared.
static std::vector<CInstance*> Changes() {
  int32_t count = 0;
  CInstance** items = Instance_ActivationChanges(&count);
  return std::vector<CInstance*>(items, items + count);
}

TEST_F(Builtins, DeactivateAllKeepsTheCallerOnlyWhenAsked) {
  CInstance* self = Make(M_PLAIN, 0, 0);
  CInstance* a = Make(M_WALL, 0, 0);
  Call(F_instance_deactivate_all, self, {1});
  EXPECT_FALSE(self->deactivated);
  EXPECT_TRUE(a->deactivated);
  // Deactivated instances drop out of the count even for -3, which leaves only the caller.
  EXPECT_EQ(Call(F_instance_number, nullptr, {-3}), 1);
  Call(F_instance_activate_all, self, {});
  EXPECT_FALSE(a->deactivated);
  // Without this the changes made by the first two calls would still be listed, and the size
  // checked below would not be that of the last call alone.
  Instance_ActivationChangesClear();
  Call(F_instance_deactivate_all, self, {0});
  EXPECT_TRUE(self->deactivated);
  EXPECT_TRUE(a->deactivated);
  EXPECT_EQ(Changes().size(), 2u);
}

TEST_F(Builtins, DeactivateRegionIncludesEdgesForInsideAndWholeOutsideForOutside) {
  CInstance* edge = Make(M_WALL, 100, 50);  // box 100..131: touches the region's right edge
  CInstance* inside = Make(M_WALL, 10, 10);
  CInstance* away = Make(M_WALL, 300, 300);
  // The arguments are left, top, width and height, then the inside flag and the flag that spares
  // the caller. Width 100 puts the right edge at 100, just where the first wall's box begins, and
  // touching is enough.
  Call(F_instance_deactivate_region, nullptr, {0, 0, 100, 100, 1, 0});
  EXPECT_TRUE(edge->deactivated);
  EXPECT_TRUE(inside->deactivated);
  EXPECT_FALSE(away->deactivated);
  Call(F_instance_activate_all, nullptr, {});
  // With the inside flag 0 only boxes wholly outside go, so the wall on the edge stays. The two
  // settings split the instances between them: each one goes in exactly one of the calls.
  Call(F_instance_deactivate_region, nullptr, {0, 0, 100, 100, 0, 0});
  EXPECT_FALSE(edge->deactivated);
  EXPECT_FALSE(inside->deactivated);
  EXPECT_TRUE(away->deactivated);
}

TEST_F(Builtins, ActivateRegionFindsAnInstanceWithoutSpriteByItsPosition) {
  CInstance* plain = Make(M_PLAIN, 50, 50);
  CInstance* far = Make(M_PLAIN, 500, 50);
  Call(F_instance_deactivate_object, nullptr, {M_PLAIN});
  EXPECT_TRUE(plain->deactivated);
  // The changes are listed in the order the instances were made.
  EXPECT_EQ(Changes(), (std::vector<CInstance*>{plain, far}));
  Call(F_instance_activate_region, nullptr, {0, 0, 100, 100, 1});
  EXPECT_FALSE(plain->deactivated);
  EXPECT_TRUE(far->deactivated);
  // An instance id is accepted in place of an object index, so one instance can be brought back
  // alone.
  Call(F_instance_activate_object, nullptr, {(double)far->id});
  EXPECT_FALSE(far->deactivated);
}

TEST_F(Builtins, DeactivateRegionSpecialHonoursTheForceAndKeepLists) {
  CInstance* keep = Make(M_WALL, 300, 300);
  CInstance* force = Make(M_HEAP, 10, 10);
  CInstance* plain = Make(M_PLAIN, 400, 400);
  // inside false: instances wholly outside the region go, unless kept (walls by object); the forced
  // one (by id) goes anyway.
  RValue r = ::CallValue("instance_deactivate_region_special",
                         {Num(0), Num(0), Num(100), Num(100), Num(0), Num(0), Array({double(M_WALL)}),
                          Array({double(force->id)})});
  ValueRelease(&r);
  // At 300, 300 the wall lies outside the region and would go, but the first list names its
  // object. The heap at 10, 10 is inside and would stay, but the second list names its id.
  EXPECT_FALSE(keep->deactivated);
  EXPECT_TRUE(force->deactivated);
  EXPECT_TRUE(plain->deactivated);

  // Numbers that fit no int name no object or instance, whichever list holds them, and the lists go on
  // past them (the sanitizer build stops on a plain conversion of such a number).
  Call(F_instance_activate_all, nullptr, {});
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Cut down to 32 bits, 4294967296 + M_WALL would turn into M_WALL itself, so it must be rejected
  // by range. The usable entry stands last in each list, which proves that the entries before it
  // did not end the walk.
  r = ::CallValue("instance_deactivate_region_special",
                  {Num(0), Num(0), Num(100), Num(100), Num(0), Num(0),
                   Array({nan, inf, -inf, 1e300, -1e300, 4294967296.0 + double(M_WALL), double(M_WALL)}),
                   Array({nan, 1e300, -1e300, double(force->id)})});
  ValueRelease(&r);
  EXPECT_FALSE(keep->deactivated);
  EXPECT_TRUE(force->deactivated);
  EXPECT_TRUE(plain->deactivated);
}

TEST_F(Builtins, RoomNeighboursAnswerMinusOneAtTheEndsAndForMissingRooms) {
  Room_Init();
  int32_t r0 = Room_Add(), r1 = Room_Add();
  const int32_t order[] = {r0, r1};
  Room_SetOrder(order, 2);
  // Neighbours come from the order set above, not from the room numbers. The ends of the order and
  // a number outside it, such as 9, answer -1.
  EXPECT_EQ(Call(F_room_next, nullptr, {(double)r0}), r1);
  EXPECT_EQ(Call(F_room_next, nullptr, {(double)r1}), -1);
  EXPECT_EQ(Call(F_room_previous, nullptr, {(double)r0}), -1);
  EXPECT_EQ(Call(F_room_previous, nullptr, {(double)r1}), r0);
  EXPECT_EQ(Call(F_room_next, nullptr, {9}), -1);
  Call(F_room_goto, nullptr, {(double)r1});
  // The built-in only records the wanted room, and the test checks that record.
  EXPECT_EQ(NewRoom, r1);
  EXPECT_EQ(Call(F_transition_define, nullptr, {1, 2}), -1);
  EXPECT_EQ(Call(F_transition_exists, nullptr, {3}), -1);
  Room_Init();
}

// The fake clock counts microseconds and the sleep function is given milliseconds, hence the
// factor 1000 below. Both variables are static because the clock functions cannot capture.
static int64_t g_FakeNow;
static int64_t g_Slept;

TEST_F(Builtins, SleepWaitsAtMostThreeSeconds) {
  // Each reading of the clock moves it on a little, so the spinning end of a wait finishes.
  Timing_SetSource([]() -> int64_t { return g_FakeNow += 50; },
                   [](int64_t ms) {
                     g_Slept += ms;
                     g_FakeNow += ms * 1000;
                   });
  // Zero and negative times must not reach the sleep function at all.
  for (double ms : {0.0, -5.0}) {
    g_Slept = 0;
    Call(F_sleep, nullptr, {ms});
    EXPECT_EQ(g_Slept, 0) << ms;
  }
  int64_t start = g_FakeNow;
  Call(F_sleep, nullptr, {10000});
  // Ten seconds are cut to three, 3000000 microseconds. The upper bound leaves a tenth of a second
  // for the 50 microseconds that each clock reading adds.
  EXPECT_GE(g_FakeNow - start, 3000000);
  EXPECT_LT(g_FakeNow - start, 3100000);
  // The fake clock must not stay in place, or later tests would be timed by it.
  Timing_SetSource(nullptr, nullptr);
}

TEST_F(Builtins, MotionPlanningWithoutItsEngine) {
  CInstance* self = Make(M_PLAIN, 0, 0);
  // The answer for a missing path is NaN, which equals nothing, not even itself, so it needs isnan
  // rather than a comparison.
  EXPECT_TRUE(std::isnan(Call(F_mp_linear_path, self, {9, 10, 10, 1, 0})));
  EXPECT_EQ(Reports().back(), "Trying to assign to a non-existing path.");
  // With a path that exists the planner answers 0, no path found, and the grid built-ins answer
  // -1. Scripts get these failure values rather than an error.
  EXPECT_EQ(Call(F_mp_linear_path, self, {0, 10, 10, 1, 0}), 0);
  EXPECT_EQ(Call(F_mp_grid_get_cell, self, {3, 0, 0}), -1);
  EXPECT_EQ(Call(F_mp_grid_create, self, {0, 0, 4, 4, 16, 16}), -1);
}

}  // namespace
