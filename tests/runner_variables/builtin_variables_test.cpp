// The built-in variables: the registry, the setters' conversions and side effects, the index rule,
// and the errors, through the table the compiled game binds to.
#include "world/builtin_variables.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_entry.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "world/builtin_variables_services.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "input/io_state.h"
#include "app/frame_step.h"
#include "app/startup.h"
#include "tests/runner_variables/variables_test_game.h"

namespace {

// Reads and writes variables by name through the registry entry's own getter and setter, then
// compares the result with the room, the instance or the process-wide state behind it. The small
// helpers turn C++ numbers and texts into RValues and back; a few tests go through
// VariableSetDirect instead, by registry index. The fixture loads the test game, makes a room with
// one player and resets the shared state before each test. Within a test the table rows run on the
// same state, so a row starts from what the one before left unless the loop resets it. The script
// argument tests add an argument array of their own on top of that fixture.
constexpr int32_t NO_INDEX = (int32_t)ARRAY_NO_INDEX;

// EXPECT_GE is used because a fatal ASSERT cannot stand in a function that returns a value. The
// code therefore goes on after an unknown name, and callers test the returned pointer before using
// it.
const BuiltinVariableEntry* Entry(const char* name) {
  int32_t i = BuiltinVariableFind(name);
  EXPECT_GE(i, 0) << name;
  return BuiltinVariableGet(i);
}

// The value a getter answers; undefined when it answers false.
RValue GetValue(CInstance* self, const char* name, int32_t index = NO_INDEX) {
  RValue r;
  // Set before the lookup so that r has a definite kind even when no entry is found and no getter
  // runs.
  ValueSetUndefined(&r);
  const BuiltinVariableEntry* e = Entry(name);
  // A getter that answers false may leave r as it was, so the kind is put back to undefined and a
  // refused read cannot pass for a value. The caller owns the result and releases it when it may
  // hold a string.
  if (e && !e->getter(self, index, &r)) ValueSetUndefined(&r);
  return r;
}
// Undefined becomes NaN, which equals nothing, itself included. A refused read therefore fails an
// EXPECT_EQ instead of matching an expected 0.
double Get(CInstance* self, const char* name, int32_t index = NO_INDEX) {
  RValue r = GetValue(self, name, index);
  double d = ValueKind(&r) == VALUE_UNDEFINED ? std::nan("") : ValueToReal(&r);
  ValueRelease(&r);
  return d;
}
// Answers false for a read-only entry without calling anything, and otherwise passes on the
// setter's own answer. This path skips VariableSetDirect.
bool SetValue(CInstance* self, const char* name, const RValue* v, int32_t index = NO_INDEX) {
  const BuiltinVariableEntry* e = Entry(name);
  return e && e->setter && e->setter(self, index, v);
}
bool Set(CInstance* self, const char* name, double d, int32_t index = NO_INDEX) {
  RValue v;
  ValueMakeReal(&v, d);
  return SetValue(self, name, &v, index);
}
bool SetText(CInstance* self, const char* name, const char* text, int32_t index = NO_INDEX) {
  RValue v;
  ValueMakeString(&v, text);
  bool ok = SetValue(self, name, &v, index);
  // Drops only this function's reference. A setter that keeps the text must hold one of its own,
  // as the caption test checks by the refcount.
  ValueRelease(&v);
  return ok;
}
std::string GetText(CInstance* self, const char* name) {
  RValue r = GetValue(self, name);
  const char* t = ValueGetString(&r);
  // Copied before the release, since t points into the record that r holds. The marker text tells
  // a value of another kind from a real string.
  std::string s = t ? t : "<not a string>";
  ValueRelease(&r);
  return s;
}

class BuiltinVariables : public ::testing::Test {
 protected:
  // The game is loaded before the room and the player are made from it. The counters of the lives
  // and health events are returned by reference, so they are zeroed by assignment here.
  void SetUp() override {
    VarsTestGame_Load();
    room = VarsTestGame_NewRoom();
    self = VarsTestGame_AddInstance(room, 10, 20, O_PLAYER);
    RunnerGlobals_Init();
    BuiltinSeam_Reset();
    BuiltinVariables_SetServices(nullptr);
    NoMoreLivesRuns() = 0;
    NoMoreHealthRuns() = 0;
  }
  // Clears the services again so that a table installed by one test does not reach the next.
  void TearDown() override { BuiltinVariables_SetServices(nullptr); }
  CRoom* room = nullptr;
  CInstance* self = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Registry

TEST_F(BuiltinVariables, RegistryHoldsTheInstanceThenTheGlobalVariablesInOrder) {
  // The boundary is the index of the first global variable: instance variables take 0 to 84, and
  // "argument_relative" at 85 opens the globals.
  EXPECT_EQ(BuiltinVariables_GlobalBoundary(), 85);
  // Gives 209 entries. The first 85 + 118 fill indices 0 to 202, so "font_texture_page_size" at
  // 202 is the last one before the services' six.
  EXPECT_EQ(BuiltinVariableCount(), 85 + 118 + 6);  // the last six are the platform services'
  struct {
    int32_t index;
    const char* name;
  } rows[] = {{0, "x"},
              {15, "alarm"},
              {19, "depth"},
              {51, "async_load"},
              {53, "phy_rotation"},
              {80, "phy_col_normal_y"},
              {81, "display_aa"},
              {84, "layer"},
              {85, "argument_relative"},
              {86, "argument"},
              {87, "argument0"},
              {102, "argument15"},
              {103, "argument_count"},
              {108, "room"},
              {115, "health"},
              {131, "background_color"},
              {133, "background_colour"},
              {150, "view_enabled"},
              {202, "font_texture_page_size"}};
  // The rows pin both ends of each run: argument0 to argument15 lie side by side, so argumentN is
  // at 87 + N (87 + 15 = 102). The two spellings of background_color have separate entries, 131
  // and 133.
  for (const auto& row : rows) EXPECT_STREQ(BuiltinVariableName(row.index), row.name) << row.index;
}

TEST_F(BuiltinVariables, ReadOnlyVariablesHaveNoSetterAndSharedNamesShareTheirFunctions) {
  const char* readOnly[] = {"object_index",
                            "id",
                            "bbox_left",
                            "bbox_bottom",
                            "image_number",
                            "sprite_width",
                            "path_index",
                            "async_load",
                            "phy_mass",
                            "delta_time",
                            "webgl_enabled",
                            "argument_relative",
                            "argument_count",
                            "instance_count",
                            "instance_id",
                            "game_id",
                            "working_directory",
                            "mouse_x",
                            "fps",
                            "current_time",
                            "event_type",
                            "secure_mode",
                            "application_surface",
                            "background_width",
                            "view_current"};
  for (const char* name : readOnly) {
    const BuiltinVariableEntry* e = Entry(name);
    // Fatal on purpose, because the next lines read through e.
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->setter, nullptr) << name;
    EXPECT_FALSE(e->canSet) << name;
  }
  // Both spellings must point to the same functions, so a value written under one name is read
  // back under the other.
  EXPECT_EQ(Entry("background_colour")->getter, Entry("background_color")->getter);
  EXPECT_EQ(Entry("background_colour")->setter, Entry("background_color")->setter);
  EXPECT_EQ(Entry("background_showcolour")->setter, Entry("background_showcolor")->setter);
}

TEST_F(BuiltinVariables, WritingAReadOnlyVariableChangesNothing) {
  int32_t idId = BuiltinVariableFind("id");
  RValue v;
  ValueMakeReal(&v, 5);
  // Goes by registry index, the way that also has to cope with an entry whose setter is null; the
  // Set helper would stop before reaching it.
  EXPECT_FALSE(VariableSetDirect(self, idId, NO_INDEX, &v));
  EXPECT_EQ(Get(self, "id"), self->id);
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(BuiltinConversions, NumberIntegerAndFlag) {
  // Integers round half to even: 0.5 gives 0, 1.5 and 2.5 both give 2. The flag agrees with
  // "rounded integer above zero": 0.6 rounds to 1 and is true, while -1 is false. The 1e12 row
  // shows that the flag follows the integer and not the number, since the overflow to INT32_MIN
  // makes it false.
  struct {
    double in;
    int32_t integer;
    bool flag;
  } rows[] = {{0.5, 0, false},  {0.6, 1, true},  {1.5, 2, true},  {2.5, 2, true},
              {-0.5, 0, false}, {-1, -1, false}, {3.49, 3, true}, {1e12, INT32_MIN, false}};
  for (const auto& row : rows) {
    RValue v;
    ValueMakeReal(&v, row.in);
    EXPECT_EQ(BuiltinInt(&v), row.integer) << row.in;
    EXPECT_EQ(BuiltinFlag(&v), row.flag) << row.in;
  }
  RValue nan;
  ValueMakeReal(&nan, std::nan(""));
  // NaN ends at the same INT32_MIN as a number out of range.
  EXPECT_EQ(BuiltinInt(&nan), INT32_MIN);
  RValue text;
  ValueMakeString(&text, "2.5");
  EXPECT_EQ(BuiltinNumber(&text), 2.5);
  // The text is first parsed to 2.5 and then rounded half to even like a real, giving 2.
  EXPECT_EQ(BuiltinInt(&text), 2);
  ValueRelease(&text);
  RValue i32;
  ValueMakeInt32(&i32, 7);
  EXPECT_EQ(BuiltinInt(&i32), 7);
}

// ---------------------------------------------------------------------------------------------
// Instance variables

TEST_F(BuiltinVariables, InstanceSettersConvertAsTheirRowsSay) {
  // The conversions differ from name to name, so they cannot be merged. "visible" and "solid" take
  // a negative number as true, unlike BuiltinFlag. "sprite_index" truncates 2.9 to 2 where
  // "mask_index" rounds it to 3. "path_position" is clamped to 0..1. "image_blend" reads back
  // unsigned, so -1 gives 4294967295. "xprevious" is kept as a 32-bit float, so 0.1 comes back as
  // 0.1f.
  struct {
    const char* name;
    double in;
    double out;
  } rows[] = {{"visible", -1, 1},
              {"visible", 0.5, 0},
              {"visible", 0.6, 1},
              {"solid", 0.4, 0},
              {"solid", -3, 1},
              {"persistent", 2, 1},
              {"sprite_index", 2.9, 2},
              {"mask_index", 2.9, 3},
              {"mask_index", 2.5, 2},
              {"path_position", 1.5, 1},
              {"path_position", -0.2, 0},
              {"path_positionprevious", 7, 1},
              {"image_blend", -1, 4294967295.0},
              {"path_endaction", 1.5, 2},
              {"timeline_index", 3.5, 4},
              {"timeline_running", 0.5, 0},
              {"timeline_running", 0.6, 1},
              {"timeline_loop", 2, 1},
              {"x", 3.25, 3.25},
              {"xprevious", 0.1, (double)0.1f},
              {"image_alpha", 0.5, 0.5},
              {"gravity_direction", 180, 180},
              {"image_xscale", 2, 2},
              {"image_angle", 45, 45}};
  for (const auto& row : rows) {
    EXPECT_TRUE(Set(self, row.name, row.in)) << row.name;
    EXPECT_EQ(Get(self, row.name), row.out) << row.name << " = " << row.in;
  }
}

// A value that is no number is reported by the conversion and the variable takes 0 (room_speed
// then refuses that 0 and keeps its speed).
TEST_F(BuiltinVariables, AnAssignedValueThatIsNoNumberIsReportedAndTakenAsZero) {
  RValue pointer, unset;
  ValueMakePtr(&pointer, reinterpret_cast<void*>(0x20));
  unset.kind = VALUE_UNSET;
  struct {
    const char* name;
    const RValue* value;
    std::vector<std::string> reports;
    double after;
  } rows[] = {
      {"x", &pointer, {"REAL argument incorrect type 3"}, 0},
      {"solid", &unset, {"REAL argument is unset"}, 0},
      {"image_alpha", &unset, {"REAL argument is unset"}, 0},
      {"score", &pointer, {"REAL argument incorrect type 3"}, 0},
      {"sprite_index", &unset, {"I32 argument is unset"}, 0},
      {"room_speed", &unset, {"REAL argument is unset", "Trying to set the room speed to a value <= 0."}, 1},
  };
  for (const auto& row : rows) {
    // Starting from a nonzero value makes the 0 afterwards proof that the assignment took effect,
    // and the 1 left in room_speed proof that it was refused.
    Set(self, row.name, 1);  // each row starts from 1
    // Created after the reset to 1 and anew for each row, so it holds the reports of the tested
    // assignment alone.
    CapturedReports reports;
    VariableSetDirect(self, BuiltinVariableFind(row.name), NO_INDEX, row.value);
    // Compares the whole list, so order and number count too: for room_speed the conversion
    // reports first and the refusal follows.
    EXPECT_EQ(reports.errors, row.reports) << row.name;
    EXPECT_EQ(Get(self, row.name), row.after) << row.name;
  }
}

TEST_F(BuiltinVariables, AlarmIndexOutsideTheTwelveMeansAlarmZero) {
  struct {
    int32_t index;
    double value;
    int32_t alarm;
  } rows[] = {{3, 7.6, 3}, {12, 5, 0}, {-1, 6, 0}, {NO_INDEX, 9, 0}, {11, 2.5, 11}};
  for (const auto& row : rows) {
    Set(self, "alarm", row.value, row.index);
    // Alarms round half to even: 7.6 is stored as 8 and 2.5 as 2. The three redirected rows use
    // different values (5, 6, 9), so a leftover in alarm 0 cannot make a later row pass.
    EXPECT_EQ(self->alarm[row.alarm], (int32_t)std::nearbyint(row.value)) << row.index;
    // The getter must redirect a bad index in the same way as the setter.
    EXPECT_EQ(Get(self, "alarm", row.index), self->alarm[row.alarm]) << row.index;
  }
}

TEST_F(BuiltinVariables, ImageSingle) {
  self->image_index = 2;
  self->image_speed = 0.5f;
  // With image_speed at 0.5 the animation is running, which reads as -1.
  EXPECT_EQ(Get(self, "image_single"), -1);
  // Assigning -1 restarts the animation at speed 1 and keeps the current frame.
  Set(self, "image_single", -1);
  EXPECT_EQ(self->image_speed, 1);
  EXPECT_EQ(self->image_index, 2);
  // Another value picks that frame and stops the animation; with the speed at 0 the getter then
  // answers the frame.
  Set(self, "image_single", 3);
  EXPECT_EQ(self->image_index, 3);
  EXPECT_EQ(self->image_speed, 0);
  EXPECT_EQ(Get(self, "image_single"), 3);
}

TEST_F(BuiltinVariables, DepthJoinsTheDepthChangeListOnlyWhenItChanges) {
  // The list is shared by the process, so entries left by earlier code would spoil the counts
  // below.
  Instance_DepthChangesClear();
  int32_t count = 0;
  self->depth = 10;
  Set(self, "depth", 10);
  Instance_DepthChanges(&count);
  EXPECT_EQ(count, 0);
  // Floats near 10 lie about 0.00000095 apart, so 10.0000001 narrows to exactly 10. The comparison
  // with the old depth has to come after the narrowing.
  Set(self, "depth", 10.0000001);  // the same 32-bit float
  Instance_DepthChanges(&count);
  EXPECT_EQ(count, 0);
  Set(self, "depth", -5);
  // A second change before the list is applied must not add the instance twice; the one entry
  // stands for the latest depth.
  Set(self, "depth", -6);
  CInstance** list = Instance_DepthChanges(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], self);
  EXPECT_EQ(Get(self, "depth"), -6);
  // Keeps a pointer to this test's instance from staying on the list.
  Instance_DepthChangesClear();
}

TEST_F(BuiltinVariables, BoundingBoxFollowsAPositionJustSet) {
  // Without sprites the box is the single pixel at the position.
  Set(self, "x", 100);
  Set(self, "y", 40);
  // Setting a position only marks the box as out of date. This has to be checked before the first
  // bbox read, which recomputes the box and clears the mark.
  EXPECT_TRUE(self->bboxDirty);
  EXPECT_EQ(Get(self, "bbox_left"), 100);
  EXPECT_EQ(Get(self, "bbox_right"), 100);
  EXPECT_EQ(Get(self, "bbox_top"), 40);
  EXPECT_FALSE(self->bboxDirty);
}

TEST_F(BuiltinVariables, MotionSettersKeepBothDescriptionsInStep) {
  Set(self, "hspeed", 3);
  Set(self, "vspeed", -3);
  // Room y grows downwards while angles turn counterclockwise, so (3, -3) points up and right at
  // 45 degrees. The speed is the square root of 18, kept as a 32-bit float.
  EXPECT_EQ(Get(self, "direction"), 45);
  EXPECT_EQ(Get(self, "speed"), (double)4.2426405f);
  Set(self, "direction", 90);
  Set(self, "speed", 4);
  // Must be exactly 0, although a plain cosine of 90 degrees leaves a tiny remainder.
  EXPECT_EQ(Get(self, "hspeed"), 0);
  EXPECT_EQ(Get(self, "vspeed"), -4);
}

TEST_F(BuiltinVariables, PhysicsWithoutABodyOrWorld) {
  CapturedReports reports;
  RValue r;
  ValueMakeReal(&r, 123);
  EXPECT_FALSE(Entry("phy_mass")->getter(self, NO_INDEX, &r));
  EXPECT_EQ(r.real, 123);  // left as it was
  EXPECT_FALSE(Entry("phy_collision_points")->getter(self, NO_INDEX, &r));

  // A position is a length and needs the world for its conversion, so the room without physics is
  // reported before the object without a body.
  Set(self, "phy_position_x", 5);
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_NE(
      reports.errors[0].find("Can not set any physics properties as physics has not been in this room."),
      std::string::npos);
  // With the room's flag on, the same assignment gets past the first check and fails on the
  // missing body.
  room->physics = true;
  Set(self, "phy_position_x", 5);
  ASSERT_EQ(reports.errors.size(), 2u);
  EXPECT_NE(
      reports.errors[1].find("Can not set the physics property for object \"oPlayer\", as physics have not "
                             "been enabled for this object."),
      std::string::npos);
  room->physics = false;
  // A value that converts no length needs no world: the body message comes first.
  Set(self, "phy_rotation", 5);
  EXPECT_NE(reports.errors.back().find("\"oPlayer\""), std::string::npos);
}

TEST_F(BuiltinVariables, LayerWithoutLayers) {
  EXPECT_EQ(Get(self, "layer"), -1);
  // 5.9 is truncated to 5 and stored although no such layer exists. onLayer stays false, and so
  // the getter goes on answering -1.
  Set(self, "layer", 5.9);
  EXPECT_EQ(self->layerId, 5);
  EXPECT_FALSE(self->onLayer);
  EXPECT_EQ(Get(self, "layer"), -1);
}

TEST_F(BuiltinVariables, ProcessWideValuesOfTheInstanceRegistration) {
  EXPECT_EQ(Get(self, "async_load"), -1);
  EXPECT_EQ(Get(self, "event_data"), -1);
  EXPECT_EQ(Get(self, "webgl_enabled"), 1);
  EXPECT_EQ(Get(self, "delta_time"), (double)FrameStep_DeltaTime());
}

// ---------------------------------------------------------------------------------------------
// Global variables

TEST_F(BuiltinVariables, IndexedRoomFamiliesTakeEntryZeroOutsideTheirRange) {
  const char* views[] = {"view_xview", "view_wport", "view_visible", "view_object", "view_angle"};
  for (const char* name : views) {
    // Views have entries 0 to 7, so 8 is the first index outside.
    for (int32_t index : {9, -1, NO_INDEX, 8}) {
      Set(self, name, 1, index);
      EXPECT_EQ(Get(self, name, 0), 1) << name << " " << index;
      // Entry 0 goes back to 0 so that the next index has to set it by itself.
      Set(self, name, 0, 0);
    }
    // The last valid index must reach its own entry and leave entry 0 alone.
    Set(self, name, 1, 7);
    EXPECT_EQ(Get(self, name, 7), 1) << name;
    EXPECT_EQ(Get(self, name, 0), 0) << name;
  }
  const char* backgrounds[] = {"background_x", "background_visible", "background_index", "background_alpha"};
  for (const char* name : backgrounds) {
    Set(self, name, 1, 9);
    // Written with one bad index and read with another: both must land on entry 0.
    EXPECT_EQ(Get(self, name, NO_INDEX), 1) << name;
    Set(self, name, 0, -1);
    EXPECT_EQ(Get(self, name, 0), 0) << name;
  }
  Set(self, "view_xview", 12.5, 3);
  EXPECT_EQ(room->views[3]->xview, 12.5f);
}

TEST_F(BuiltinVariables, RoomColoursAndFlags) {
  Set(self, "background_color", -1);
  EXPECT_EQ(Get(self, "background_color"), 4294967295.0);
  EXPECT_EQ(Get(self, "background_colour"), 4294967295.0);
  Set(self, "background_blend", -1, 2);
  // The blend reads back signed, unlike background_color above, which turns the same -1 into
  // 4294967295.
  EXPECT_EQ(Get(self, "background_blend", 2), -1);
  Set(self, "background_showcolour", 0.5);
  EXPECT_EQ(Get(self, "background_showcolor"), 0);
  Set(self, "room_persistent", 0.6);
  EXPECT_TRUE(room->persistent);
  Set(self, "room_width", 320.5);
  EXPECT_EQ(room->width, 320);
}

TEST_F(BuiltinVariables, RoomSpeed) {
  CapturedReports reports;
  room->speed = 30;
  EXPECT_TRUE(Set(self, "room_speed", 0));  // reported here: the variable access adds nothing
  EXPECT_EQ(room->speed, 30);
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_NE(reports.errors[0].find("Trying to set the room speed to a value <= 0."), std::string::npos);
  EXPECT_FALSE(reports.fatal[0]);
  Set(self, "room_speed", 0.5);  // rounds to 0
  EXPECT_EQ(room->speed, 30);
  // The check rounds but the stored speed is truncated, so 30.7 gives 30 and not 31.
  Set(self, "room_speed", 30.7);
  EXPECT_EQ(Get(self, "room_speed"), 30);
  // Between 0.5 and 1 the check passes; the speed must not truncate to 0.
  Set(self, "room_speed", 0.7);
  EXPECT_EQ(room->speed, 1);
}

TEST_F(BuiltinVariables, RoomCaption) {
  SetText(self, "room_caption", "Level 1");
  EXPECT_EQ(GetText(self, "room_caption"), "Level 1");
  // A number drops the stored caption altogether, whereas caption_score keeps its old text in that
  // case.
  Set(self, "room_caption", 5);
  EXPECT_EQ(room->caption, nullptr);
  EXPECT_EQ(GetText(self, "room_caption"), "");
}

TEST_F(BuiltinVariables, RoomIsARoomRequest) {
  CapturedReports reports;
  EXPECT_EQ(Get(self, "room"), CurrentRoomIndex);
  // Assigning the room files a request in NewRoom rather than switching at once.
  Set(self, "room", 7.4);  // no such room in this game: the request's fatal report
  EXPECT_EQ(NewRoom, -400);
  ASSERT_FALSE(reports.errors.empty());
  EXPECT_NE(reports.errors[0].find("Unexisting room number: "), std::string::npos);
  // Withdraws the request so that it does not outlive this test.
  NewRoom = -1;
}

TEST_F(BuiltinVariables, InstanceCountAndIds) {
  CInstance* second = VarsTestGame_AddInstance(room, 0, 0, O_WALL);
  // Global variables are read here with a null self, so their getters must not touch the instance.
  EXPECT_EQ(Get(nullptr, "instance_count"), 2);
  // The expected ids come from the active list itself, so the test does not depend on which end
  // new instances join.
  EXPECT_EQ(Get(nullptr, "instance_id", 0), room->active.head->id);
  EXPECT_EQ(Get(nullptr, "instance_id", 1), room->active.head->next->id);
  EXPECT_EQ(Get(nullptr, "instance_id", 2), -4);
  EXPECT_EQ(Get(nullptr, "instance_id", -1), -4);
  EXPECT_NE(second->id, self->id);
}

TEST_F(BuiltinVariables, TransitionsAlwaysReadZero) {
  CapturedReports reports;
  Set(nullptr, "transition_kind", 5);
  EXPECT_EQ(Get(nullptr, "transition_kind"), 0);
  EXPECT_TRUE(reports.Has("BUG: Room transitions don't function well - setting to 0"));
  Set(nullptr, "transition_steps", 9);
  EXPECT_EQ(Get(nullptr, "transition_steps"), 0);
}

// The event runs when the value goes from above zero to zero or below: 1 to 0 and 2 to -5 run it,
// 3 to 2 does not, and 0 to -1 does not because it was already down. Health also counts fractions,
// so 0.5 to 0 runs it.
TEST_F(BuiltinVariables, LivesAndHealthRunTheirEventsOnlyWhenCrossing) {
  struct {
    const char* name;
    double from, to;
    int32_t lives, health;
  } rows[] = {{"lives", 1, 0, 1, 0},     {"lives", 0, -1, 0, 0},   {"lives", 3, 2, 0, 0},
              {"lives", 2, -5, 1, 0},    {"health", 0.5, 0, 0, 1}, {"health", 0, -1, 0, 0},
              {"health", 100, 50, 0, 0}, {"health", 10, -3, 0, 1}};
  for (const auto& row : rows) {
    g_RunnerGlobals.lives = 5;
    g_RunnerGlobals.health = 100;
    Set(nullptr, row.name, row.from);
    // Zeroed only after the starting value is set, since that step can cross zero itself: lives
    // from 5 to 0 in the second row.
    NoMoreLivesRuns() = 0;
    NoMoreHealthRuns() = 0;
    Set(nullptr, row.name, row.to);
    EXPECT_EQ(NoMoreLivesRuns(), row.lives) << row.name << " " << row.from << " -> " << row.to;
    EXPECT_EQ(NoMoreHealthRuns(), row.health) << row.name << " " << row.from << " -> " << row.to;
    // The value is stored as given and not held at zero, so -5 reads back as -5.
    EXPECT_EQ(Get(nullptr, row.name), row.to);
  }
}

TEST_F(BuiltinVariables, ScoreAndDisplayFlags) {
  // Score rounds half to even, so 10.5 gives 10 and 11.5 gives 12. The show flags need more than
  // 0.5, while error_occurred is already true at 0.5.
  struct {
    const char* name;
    double in, out;
  } rows[] = {{"score", 10.5, 10},       {"score", 11.5, 12},        {"show_score", 0.5, 0},
              {"show_score", 0.6, 1},    {"show_lives", 2, 1},       {"show_health", 0.4, 0},
              {"cursor_sprite", 3.5, 4}, {"error_occurred", 0.5, 1}, {"error_occurred", 0.49, 0},
              {"mouse_button", 1.6, 2},  {"keyboard_key", 65, 65}};
  for (const auto& row : rows) {
    Set(nullptr, row.name, row.in);
    EXPECT_EQ(Get(nullptr, row.name), row.out) << row.name << " = " << row.in;
  }
  EXPECT_TRUE(g_RunnerGlobals.showCaption);
}

TEST_F(BuiltinVariables, CaptionsShareTheAssignedRecord) {
  EXPECT_EQ(GetText(nullptr, "caption_health"), "Health: ");
  EXPECT_EQ(GetText(nullptr, "caption_score"), "");  // none stored yet
  RValue v;
  ValueMakeString(&v, "Points: ");
  SetValue(nullptr, "caption_score", &v);
  EXPECT_EQ(g_RunnerGlobals.captionScore.str, v.str);
  // One reference is v's and one belongs to the stored caption: the setter shares the record
  // instead of copying the text.
  EXPECT_EQ(v.str->refcount, 2);
  RValue r = GetValue(nullptr, "caption_score");
  EXPECT_EQ(r.str, v.str);
  ValueRelease(&r);
  // From here the stored caption's own reference keeps the text alive, which the read further down
  // relies on.
  ValueRelease(&v);
  Set(nullptr, "caption_score", 5);  // not a string: kept
  EXPECT_EQ(GetText(nullptr, "caption_score"), "Points: ");
  SetText(nullptr, "error_last", "oops");
  EXPECT_EQ(GetText(nullptr, "error_last"), "oops");
}

TEST_F(BuiltinVariables, KeyboardTexts) {
  SetText(nullptr, "keyboard_lastchar", "ab");
  EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "a");
  Set(nullptr, "keyboard_lastchar", 66);
  EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "a");
  // Codes above 127 come back as UTF-8: 0xE9 splits into the bits 00011 and 101001, giving the
  // bytes C3 A9.
  g_IOFrame.lastChar = 0xE9;  // e acute
  EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "\xC3\xA9");
  SetText(nullptr, "keyboard_string", "hello");
  EXPECT_EQ(GetText(nullptr, "keyboard_string"), "hello");
  // A number clears keyboard_string, while keyboard_lastchar ignores one.
  Set(nullptr, "keyboard_string", 1);
  EXPECT_EQ(GetText(nullptr, "keyboard_string"), "");
}

TEST_F(BuiltinVariables, KeyboardLastCharTakesTheFirstByteOfAnyText) {
  struct {
    const char* text;  // null: assign the number instead
    double number;
    const char* expected;
  } rows[] = {
      {"ab", 0, "a"}, {nullptr, 66, "a"},  // not a string: unchanged
      {"", 0, ""},                         // the empty text clears the character
      {"Z", 0, "Z"},  {nullptr, 0, "Z"},
  };
  // Each row builds on the one before: the number rows expect the character the last text row
  // left, and even the number 0 must not clear it.
  for (const auto& row : rows) {
    if (row.text)
      SetText(nullptr, "keyboard_lastchar", row.text);
    else
      Set(nullptr, "keyboard_lastchar", row.number);
    EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), row.expected) << (row.text ? row.text : "number");
  }
}

TEST_F(BuiltinVariables, FontPageSizeIsReadWhateverBuiltinIsRunning) {
  // Event code run from inside a built-in (instance_destroy() runs the destroy event) assigns while
  // that built-in's argument count is current; the assigned value is not one of its arguments.
  struct {
    int32_t runningArgc;  // -1: no built-in running
    double assigned;
  } rows[] = {{-1, 2048}, {0, 512}, {1, 4096}, {3, 256}};
  CapturedReports reports;
  int32_t saved = FunctionArgCountCurrent;
  for (const auto& row : rows) {
    FunctionArgCountCurrent = row.runningArgc;
    Set(nullptr, "font_texture_page_size", row.assigned);
    // The setter must leave the running built-in's count untouched, as that built-in still needs
    // it after the event code returns.
    EXPECT_EQ(FunctionArgCountCurrent, row.runningArgc);
    // Restored before the read, so the getter runs under the normal count.
    FunctionArgCountCurrent = saved;
    EXPECT_EQ(Get(nullptr, "font_texture_page_size"), row.assigned) << row.runningArgc;
  }
  EXPECT_TRUE(reports.errors.empty());
  Set(nullptr, "font_texture_page_size", 1024);  // the start value, which later tests read
}

TEST_F(BuiltinVariables, FoldersAndGame) {
  // Init keeps the first folder it is given, so a folder set by earlier code has to be dropped
  // first.
  WorkingDirectory_Reset();
  WorkingDirectory_Init("/games/box/data.win");
  EXPECT_EQ(GetText(nullptr, "working_directory"), "/games/box/");
  WorkingDirectory_Init("/elsewhere/data.win");  // already set: kept
  EXPECT_EQ(GetText(nullptr, "working_directory"), "/games/box/");
  WorkingDirectory_Reset();
  WorkingDirectory_Init("data.win");
  EXPECT_EQ(GetText(nullptr, "working_directory"), "");
  std::string program = GetText(nullptr, "program_directory");
  ASSERT_FALSE(program.empty());
  // The program folder comes without a closing slash, while the working and temporary folders end
  // in one.
  EXPECT_NE(program.back(), '/');
  std::string temp = GetText(nullptr, "temp_directory");
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  EXPECT_EQ(Get(nullptr, "game_id"), kTestGameId);
  EXPECT_EQ(GetText(nullptr, "game_display_name"), "Variables Test");
  EXPECT_EQ(GetText(nullptr, "game_project_name"), "variables");
  EXPECT_EQ(GetText(nullptr, "game_guid"), "");
  EXPECT_EQ(Get(nullptr, "debug_mode"), 0);  // the builder's debug flag is 1
}

TEST_F(BuiltinVariables, FixedValuesAndKinds) {
  RValue r = GetValue(nullptr, "pointer_null");
  EXPECT_EQ(ValueKind(&r), VALUE_PTR);
  EXPECT_EQ(r.ptr, nullptr);
  // r is overwritten without a release here because the kinds read in this test hold no counted
  // record.
  r = GetValue(nullptr, "pointer_invalid");
  EXPECT_EQ(ValueKind(&r), VALUE_PTR);
  // Only the low 32 bits are set, so with 64-bit pointers this is not the all-ones address.
  EXPECT_EQ((uintptr_t)r.ptr, 0xFFFFFFFFu);
  r = GetValue(nullptr, "undefined");
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  r = GetValue(nullptr, "font_texture_page_size");
  EXPECT_EQ(ValueKind(&r), VALUE_INT64);
  EXPECT_EQ(r.v64, 1024);
  Set(nullptr, "font_texture_page_size", 2048);
  EXPECT_EQ(Get(nullptr, "font_texture_page_size"), 2048);
  // The constant passes through a signed 32-bit integer, so it reads as -17899859 and not as a
  // large positive number.
  EXPECT_EQ(Get(nullptr, "application_surface"), (double)(int32_t)0xFEEEDEADu);
  EXPECT_EQ(Get(nullptr, "secure_mode"), 0);
  // The date comes from the clock, so only its limits can be checked.
  double year = Get(nullptr, "current_year");
  EXPECT_GE(year, 2020);
  double month = Get(nullptr, "current_month");
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
}

// ---------------------------------------------------------------------------------------------
// Script arguments

class Arguments : public BuiltinVariables {
 protected:
  void SetUp() override {
    BuiltinVariables::SetUp();
    // The array is longer than the count of 2 set below. A write past the provided arguments thus
    // lands in memory the test owns and shows up as a changed -99.
    for (RValue& v : storage) ValueMakeReal(&v, -99);  // sentinels past the provided arguments
    ValueMakeReal(&storage[0], 10);
    ValueMakeReal(&storage[1], 20);
    savedCount = ScriptArgumentCount;
    savedArgs = ScriptArguments;
    ScriptArgumentCount = 2;
    ScriptArguments = storage;
  }
  void TearDown() override {
    // The globals are pointed back before the values are released, so they do not refer to
    // released arguments.
    ScriptArgumentCount = savedCount;
    ScriptArguments = savedArgs;
    // Needed because a test may have turned an argument into an array, which holds memory of its
    // own.
    for (RValue& v : storage) ValueRelease(&v);
    BuiltinVariables::TearDown();
  }
  RValue storage[4];
  int32_t savedCount = 0;
  RValue* savedArgs = nullptr;
};

TEST_F(Arguments, ReadingBeyondTheProvidedArguments) {
  CapturedReports reports;
  EXPECT_EQ(Get(nullptr, "argument_count"), 2);
  EXPECT_EQ(Get(nullptr, "argument1"), 20);
  // The numbered name reads past the count silently, while the indexed form below reports a fatal
  // error for the same argument. GetValue gives undefined in both cases, so the reports are what
  // tells them apart.
  RValue r = GetValue(nullptr, "argument3");
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  EXPECT_TRUE(reports.errors.empty());
  EXPECT_EQ(Get(nullptr, "argument", 1), 20);
  r = GetValue(nullptr, "argument", 3);
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_NE(reports.errors[0].find("illegal access of argument, argument is not provided to script"),
            std::string::npos);
  EXPECT_TRUE(reports.fatal[0]);
  GetValue(nullptr, "argument", -1);
  EXPECT_EQ(reports.errors.size(), 2u);
}

TEST_F(Arguments, WritingStaysInsideTheProvidedArguments) {
  Set(nullptr, "argument", 7, 20);  // outside 0..15: argument 0
  EXPECT_EQ(storage[0].real, 7);
  Set(nullptr, "argument1", 8);
  EXPECT_EQ(storage[1].real, 8);
  // Beyond argument_count nothing is written: the caller's array ends there.
  EXPECT_FALSE(Set(nullptr, "argument2", 1));
  // Index 3 lies within 0..15, so it is not redirected to argument 0; it is refused for lying past
  // the count of 2.
  EXPECT_FALSE(Set(nullptr, "argument", 1, 3));
  EXPECT_FALSE(Set(nullptr, "argument15", 1));
  EXPECT_EQ(storage[2].real, -99);
  EXPECT_EQ(storage[3].real, -99);
}

TEST_F(Arguments, ElementsOfAnArrayArgument) {
  // For a numbered name the index selects an element inside that argument, whereas for "argument"
  // it selects the argument itself.
  Set(nullptr, "argument0", 5, 2);  // argument0[2] = 5 makes it an array
  // The change shows in storage because ScriptArguments points straight at it; the setter works on
  // the caller's values and not on copies.
  EXPECT_EQ(ValueKind(&storage[0]), VALUE_ARRAY);
  EXPECT_EQ(Get(nullptr, "argument0", 2), 5);
}

}  // namespace
