/*
 * Puts a current room on top of the motion game, so tests can create instances in it and call
 * built-ins as a game does. SetUp loads the game first, then makes the room and resets the room
 * and event globals; TearDown undoes this and deletes the room. Error reports go into two shared
 * lists, text and fatal flag, where equal indices belong to the same report.
 */
#include "tests/runner_motion/room_fixture.h"

#include <cmath>

#include "core/function_table.h"
#include "world/builtins_instance.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "tests/runner_motion/motion_fixture.h"
#include "tests/support/builtin_call.h"

// Static because the reporter is a lambda without captures and cannot reach the fixture object.
std::vector<std::string>& RoomTest::Reports() {
  static std::vector<std::string> reports;
  return reports;
}
std::vector<bool>& RoomTest::ReportFatal() {
  static std::vector<bool> fatal;
  return fatal;
}

void RoomTest::SetUp() {
  LoadMotionGame();
  // The built-ins are called through the table and the gate, as a game calls them.
  int32_t index = -1;
  // The function table can outlive a test, so one known name is looked up to avoid registering the
  // group twice.
  if (!Function_Find("move_random", &index)) RegisterInstanceFunctions();
  CurrentRoom = new CRoom();
  CurrentRoom->width = 640;
  CurrentRoom->height = 480;
  CurrentRoomIndex = -1;
  NewRoom = -1;
  EventNestingDepth = 0;
  Reports().clear();
  ReportFatal().clear();
  Event_SetErrorReporter([](const char* text, bool fatal) {
    Reports().push_back(text);
    ReportFatal().push_back(fatal);
  });
}

void RoomTest::TearDown() {
  Event_SetErrorReporter(nullptr);
  // Queued activation and depth changes are dropped before the room goes, so none reach the next
  // test.
  Instance_ActivationChangesClear();
  Instance_DepthChangesClear();
  delete CurrentRoom;
  CurrentRoom = nullptr;
  NewRoom = -1;
}

CInstance* RoomTest::Make(int32_t object, float x, float y) {
  return CurrentRoom->CreateInstance(x, y, object);
}

RValue RoomTest::CallValue(BuiltinFunction f, CInstance* self, std::vector<double> args, CInstance* other) {
  std::vector<RValue> values;
  for (double d : args) values.push_back(Num(d));
  // The leading :: selects the support helper; without it the member of the same name would hide
  // it.
  return ::CallValue(f, std::move(values), self, other);
}

double RoomTest::Call(BuiltinFunction f, CInstance* self, std::vector<double> args, CInstance* other) {
  RValue r = CallValue(f, self, args, other);
  // Check for this result with isnan, as NaN equals nothing. Other kinds are read as a real
  // without conversion.
  if (ValueKind(&r) == VALUE_UNDEFINED) return NAN;
  return r.real;
}

std::vector<std::string> RoomTest::EventNames() {
  std::vector<std::string> names;
  for (const CollisionTrace& t : MotionTrace()) names.push_back(t.event + ":" + std::to_string(t.self));
  return names;
}
