// Events run by hand, alarms, game speed, and the platform built-ins of the miscellaneous module.
#include <gtest/gtest.h>

#include "world/command_line.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "lib/library.h"
#include "app/main_loop.h"
#include "tests/lib/lib_call.h"
#include "tests/lib/lib_test_game.h"

namespace {

using Log = std::vector<std::string>;

// Each case runs one built-in on an instance and compares the lines that the objects' events add
// to EventLog, in order. An empty expected list means that no event ran, and such a call must pass
// quietly.
TEST(EventBuiltins, PerformUserAndInherited) {
  CRoom* room = LibTestGame_NewRoom();
  CInstance* base = LibTestGame_AddInstance(room, O_BASE);
  CInstance* child = LibTestGame_AddInstance(room, O_CHILD);
  CInstance* lone = LibTestGame_AddInstance(room, O_LONE);
  // The table below keeps pointers to these values, so they have to outlive the loop that makes
  // the calls.
  Val zero = Real(0), three = Real(3), fifteen = Real(15), seven = Real(7), ninety = Real(90),
      largest = Real(2147483647);

  struct {
    CInstance* self;
    const char* name;
    std::vector<const RValue*> args;
    Log expected;
  } cases[] = {
      {base, "event_user", {&zero}, {"base:user0"}},
      {child, "event_user", {&zero}, {"base:user0"}},  // through the parent
      {child, "event_user", {&fifteen}, {"child:user15"}},
      {base, "event_user", {&fifteen}, {}},
      {child, "event_user", {&largest}, {}},  // its sub-kind would be past the int range
      {base, "event_perform", {&three, &zero}, {"base:step"}},
      {child, "event_perform", {&three, &zero}, {"child:step", "base:step"}},  // event_inherited
      {lone, "event_perform", {&three, &zero}, {"lone:step"}},  // no parent: inherited does nothing
      {base, "event_perform", {&seven, &ninety}, {}},
      {lone, "event_perform_object", {&zero, &three, &zero}, {"base:step"}},
  };
  for (auto& c : cases) {
    // The log is shared by all cases; without clearing it, a case would also see the lines of
    // those before it.
    EventLog().clear();
    LibRegisterOnce();
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index));
    std::vector<RValue*> p;
    for (const RValue* v : c.args) p.push_back(const_cast<RValue*>(v));
    Val result;
    CallBuiltinByIndex(c.self, c.self, &result.v, (int32_t)p.size(), index, p.data());
    EXPECT_EQ(EventLog(), c.expected) << c.name << " on object " << c.self->object_index;
  }
  // Every event entered, including the parent's step reached through event_inherited, must have
  // been left again, and calls that found no event must not leave the depth raised.
  EXPECT_EQ(EventNestingDepth, 0);
}

TEST(EventBuiltins, Alarms) {
  CRoom* room = LibTestGame_NewRoom();
  CInstance* inst = LibTestGame_AddInstance(room, O_BASE);
  Val three = Real(3), thirty = Real(30), twelve = Real(12), minus = Real(-1);
  Call("alarm_set", {&three, &thirty}, inst);
  EXPECT_EQ(inst->GetAlarm(3), 30);
  EXPECT_EQ(Num(Call("alarm_get", {&three}, inst)), 30);
  // Indices 12 and -1 lie outside the alarms. Reading them gives -1, which is also what an unset
  // alarm holds, so this check alone does not show where the write went.
  for (const RValue* bad : {&twelve, &minus}) {
    Call("alarm_set", {bad, &thirty}, inst);
    EXPECT_EQ(Num(Call("alarm_get", {bad}, inst)), -1);
  }
  // A write with a bad index must not land in another slot: only alarm 3 was set, and the others
  // still hold -1.
  for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; i++) {
    if (i != 3) {
      EXPECT_EQ(inst->GetAlarm(i), -1) << i;
    }
  }
}

// Type 0 counts frames per second and type 1 microseconds per frame, so 30 reads back as 1000000 /
// 30, about 33333.3, and setting 20000 microseconds gives 1000000 / 20000 = 50 frames.
TEST(GameSpeedBuiltins, SetAndGet) {
  LibErrors errors;
  // The timer is global, so its rate is put back at the end for the tests that follow.
  double saved = g_GameSpeedTimer.targetRate;
  Val thirty = Real(30), zero = Real(0), one = Real(1), two = Real(2), micro = Real(20000), minus = Real(-1);
  Call("game_set_speed", {&thirty, &zero});
  EXPECT_EQ(Num(Call("game_get_speed", {&zero})), 30);
  EXPECT_DOUBLE_EQ(Num(Call("game_get_speed", {&one})), 1000000.0 / 30);
  Call("game_set_speed", {&micro, &one});
  EXPECT_EQ(Num(Call("game_get_speed", {&zero})), 50);
  Call("game_set_speed", {&micro, &two});
  EXPECT_EQ(Num(Call("game_get_speed", {&zero})), 50) << "an unknown type changes nothing";
  // Shown as the bare text, not as a run-time error report naming an object and event.
  const bool noDialogs = g_RunnerFlags.noDialogs;
  g_RunnerFlags.noDialogs = true;
  // Emptied first, so that the text read from ErrorLast can only come from the call below.
  ErrorReport_Reset();
  Call("game_set_speed", {&minus, &zero});
  EXPECT_EQ(errors.NonFatal(), "");
  EXPECT_STREQ(ValueGetString(&ErrorLast), "game_set_speed() - game time can't run backwards");
  EXPECT_EQ(ErrorAbort, 0);
  ErrorReport_Reset();
  g_RunnerFlags.noDialogs = noDialogs;
  EXPECT_EQ(Num(Call("game_get_speed", {&zero})), 50);
  // Zero microseconds per frame gives a speed of 0 instead of the result of dividing by zero.
  Call("game_set_speed", {&zero, &one});
  EXPECT_EQ(Num(Call("game_get_speed", {&zero})), 0);
  g_GameSpeedTimer.SetFPS(saved);
}

TEST(PlatformBuiltins, ExternalCallsAreRefusedWithTheirMessages) {
  LibErrors errors;
  Val dll = Str("x.dll"), fn = Str("f"), zero = Real(0), one = Real(1), five = Real(5), seventeen = Real(17);
  // The fifth argument states how many argument types follow. Here it says one and none follows.
  EXPECT_EQ(Num(Call("external_define", {&dll, &fn, &zero, &zero, &one})), -1);
  EXPECT_EQ(errors.NonFatal(), "Wrong number of arguments to external_define()");
  // Five types follow as stated, so the count passes; the third is 1, a string, which is refused
  // once there are more than four.
  EXPECT_EQ(Num(Call("external_define", {&dll, &fn, &zero, &zero, &five, &zero, &zero, &one, &zero, &zero})),
            -1);
  EXPECT_EQ(errors.NonFatal(), "DLL functions with more than 4 arguments cannot have string arguments");
  // Seventeen types really follow, 22 arguments in all, so the limit of 16 is what refuses the
  // call and not a mismatched count.
  std::vector<Val> many(17, Real(0));
  std::vector<RValue*> p = {&dll.v, &fn.v, &zero.v, &zero.v, &seventeen.v};
  for (auto& m : many) p.push_back(&m.v);
  int32_t index = -1;
  Function_Find("external_define", &index);
  Val r;
  CallBuiltinByIndex(nullptr, nullptr, &r.v, (int32_t)p.size(), index, p.data());
  EXPECT_EQ(errors.NonFatal(), "DLL functions can have at most 16 arguments");
  // With no argument types to object to, the call gets as far as the define itself, which fails
  // with its own message.
  EXPECT_EQ(Num(Call("external_define", {&dll, &fn, &zero, &zero, &zero})), -1);
  EXPECT_EQ(errors.NonFatal(), "Error defining an external function.");
  Val minus = Real(-1);
  EXPECT_EQ(Num(Call("external_call", {&minus})), -1);
  EXPECT_EQ(Num(Call("external_call2", {&minus, &one, &one})), 0);
  EXPECT_EQ(Num(Call("external_call", {&zero, &one})), 0);
  EXPECT_EQ(Call("window_device", {}).v.kind, VALUE_PTR);
}

}  // namespace
