// Scripts (table, binding, global initialisation, Script_Execute's arguments), time lines (moments
// at the right steps, the event context of a moment, moment editing) and the preparation steps.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "core/ref_string.h"
#include "gamedata/game_data.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/timeline.h"
#include "tests/runner_objects/objects_test_game.h"

namespace {

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestGame();
    global.reset(new CInstance(0, 0, 0, -1, false));
    Script_SetGlobalObject(global.get());
  }
  void TearDown() override { Script_SetGlobalObject(nullptr); }
  std::unique_ptr<CInstance> global;
};

TEST_F(Scripts, TableFromTheChunk) {
  EXPECT_EQ(Script_Number(), 4);
  EXPECT_STREQ(Script_GetName(1), "scr_nested");
  EXPECT_STREQ(Script_GetName(-1), "<undefined>");
  EXPECT_STREQ(Script_GetName(4), "<undefined>");
  EXPECT_EQ(Script_Find("scr_args"), 3);  // the last of two with that name
  EXPECT_EQ(Script_Find("scr_none"), -1);
  EXPECT_EQ(Script_Data(9), nullptr);
}

TEST_F(Scripts, PrepareBindsEveryScriptAndRunsTheGlobalInitialisationOnce) {
  CapturedErrors errors;
  ASSERT_TRUE(PrepareGame());
  EXPECT_TRUE(errors.texts.empty());
  ASSERT_EQ(TraceNames(), (std::vector<std::string>{"kql_Script_scr_globals"}));
  EXPECT_EQ(TestTrace()[0].selfId, 0);  // the global object
}

TEST_F(Scripts, AScriptThatCannotBeBoundStopsThePreparation) {
  CapturedErrors errors;
  Script_Data(2)->codeIndex = 999;
  bool noDialogs = g_RunnerFlags.noDialogs;
  g_RunnerFlags.noDialogs = true;
  EXPECT_FALSE(PrepareGame());
  // The script's own text is shown as it stands (no event report around it) and ends the game; then
  // the preparation's message.
  std::string shown = ValueKind(&ErrorLast) == VALUE_STRING && ErrorLast.str ? ErrorLast.str->text : "";
  EXPECT_EQ(shown.rfind("COMPILATION ERROR in Script: scr_globals\n", 0), 0u) << shown;
  EXPECT_EQ(ErrorAbort, 1);
  ASSERT_EQ(errors.texts.size(), 1u);
  EXPECT_EQ(errors.texts[0], "Failed to compile the scripts.");
  EXPECT_TRUE(TestTrace().empty());  // the global initialisation did not run
  ErrorReport_Reset();
  NewRoom = -1;
  g_RunnerFlags.noDialogs = noDialogs;
}

// A step that other parts own and that fails stops the preparation with that step's message; the
// steps after it do not run.
namespace {
std::vector<std::string> g_stepsRun;
const char* g_failingStep = "";
bool RunStep(const char* name) {
  g_stepsRun.push_back(name);
  return std::strcmp(name, g_failingStep) != 0;
}
}  // namespace

TEST_F(Scripts, AFailingStepStopsThePreparationWithItsMessage) {
  struct Case {
    const char* failing;
    const char* message;
    std::vector<std::string> run;
  } cases[] = {
      {"extensions", "Failed to prepare extension packages.", {"extensions"}},
      {"constants", "Failed to define the constants.", {"extensions", "constants"}},
      {"sounds", "Failed to prepare the sounds.", {"extensions", "constants", "rooms", "sounds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    CapturedErrors errors;
    PrepareGameSteps steps = PrepareGame_Steps();
    steps.extensionPrepare = [] { return RunStep("extensions"); };
    steps.constantPrepare = [] { return RunStep("constants"); };
    steps.roomPrepare = [] { return RunStep("rooms"); };
    steps.soundPrepare = [] { return RunStep("sounds"); };
    steps.audioPrepare = [] { return RunStep("audio"); };
    PrepareGame_SetSteps(&steps);
    g_failingStep = c.failing;
    g_stepsRun.clear();
    EXPECT_FALSE(PrepareGame());
    EXPECT_EQ(errors.texts, std::vector<std::string>{c.message});
    EXPECT_EQ(PrepareGame_LastFailure(), c.message);
    EXPECT_EQ(g_stepsRun, c.run);
  }
}

TEST_F(Scripts, ExecuteConsumesItsArgumentsAndRestoresTheCallersArguments) {
  ASSERT_TRUE(PrepareGame());
  ArgumentLog().clear();
  RValue outer[1];
  ValueMakeReal(&outer[0], 42);
  ScriptArgumentCount = 1;
  ScriptArguments = outer;

  RValue row[2];
  ValueMakeReal(&row[0], 3);
  ValueMakeString(&row[1], "5");
  row[1].flags = 0;
  RefArrayRow args = {.length = 2, .items = row};
  RValue result;
  ValueSetUndefined(&result);
  EXPECT_TRUE(Script_Execute(1, global.get(), global.get(), 2, &result, &args));
  // The nested script saw its own argument; the outer one saw its two before and after.
  EXPECT_EQ(ArgumentLog(),
            (std::vector<std::string>{"scr_nested before:2:3,5", "scr_args:1:7", "scr_nested after:2:3,5"}));
  EXPECT_EQ(ValueKind(&row[0]), VALUE_UNDEFINED);
  EXPECT_EQ(ValueKind(&row[1]), VALUE_UNDEFINED);
  EXPECT_EQ(ScriptArgumentCount, 1);
  EXPECT_EQ(ScriptArguments, outer);

  // A result comes back; an index without a script changes nothing.
  ValueMakeReal(&row[0], 1);
  args.length = 1;
  EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 1, &result, &args));
  EXPECT_EQ(ValueToReal(&result), 1.0);
  ValueMakeReal(&row[0], 9);
  EXPECT_FALSE(Script_Execute(7, nullptr, nullptr, 1, &result, &args));
  EXPECT_FALSE(Script_Execute(-1, nullptr, nullptr, 1, &result, &args));
  EXPECT_EQ(ValueToReal(&row[0]), 9.0);
  EXPECT_EQ(ScriptArguments, outer);
  // A count beyond the row passes only what the row holds.
  ArgumentLog().clear();
  EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 5, &result, &args));
  EXPECT_EQ(ArgumentLog(), (std::vector<std::string>{"scr_args:1:9"}));
  ScriptArgumentCount = 0;
  ScriptArguments = nullptr;
}

class TimeLines : public Scripts {};

TEST_F(TimeLines, MomentsFireAtTheirSteps) {
  ASSERT_TRUE(PrepareGame());
  ASSERT_EQ(TimeLine_Number(), 1);
  EXPECT_STREQ(TimeLine_GetName(0), "tl_steps");
  EXPECT_EQ(TimeLine_Find("tl_steps"), 0);
  struct Case {
    float speed;
    bool loop;
    int steps;
    std::vector<std::pair<int, std::string>> fired;  // step (from 0) and the moment's function
  } cases[] = {
      {1,
       false,
       8,
       {{0, "kql_Timeline_tl_steps_0"}, {2, "kql_Timeline_tl_steps_2"}, {5, "kql_Timeline_tl_steps_5"}}},
      {2,
       false,
       4,
       {{0, "kql_Timeline_tl_steps_0"}, {1, "kql_Timeline_tl_steps_2"}, {2, "kql_Timeline_tl_steps_5"}}},
      {0.5f, false, 6, {{0, "kql_Timeline_tl_steps_0"}, {4, "kql_Timeline_tl_steps_2"}}},
      // Looping: past the last moment the position goes back to 0.
      {1,
       true,
       8,
       {{0, "kql_Timeline_tl_steps_0"},
        {2, "kql_Timeline_tl_steps_2"},
        {5, "kql_Timeline_tl_steps_5"},
        {6, "kql_Timeline_tl_steps_0"}}},
  };
  for (const Case& c : cases) {
    CurrentEventKind = -1;
    CInstance inst(0, 0, 100001, -1, false);
    inst.timeline_index = 0;
    inst.timeline_running = true;
    inst.timeline_speed = c.speed;
    inst.timeline_loop = c.loop;
    std::vector<std::pair<int, std::string>> fired;
    for (int step = 0; step < c.steps; step++) {
      TestTrace().clear();
      TimeLine_StepInstance(&inst);
      for (const TraceEntry& e : TestTrace()) {
        fired.push_back({step, e.name});
        // While a moment runs, the event context names the time line, kind 100000 and its time.
        EXPECT_EQ(e.eventObject, 0);
        EXPECT_EQ(e.eventKind, EV_TIMELINE_KIND);
        EXPECT_EQ(e.eventSub, std::stoi(e.name.substr(e.name.rfind('_') + 1)));
      }
    }
    EXPECT_EQ(fired, c.fired) << "speed " << c.speed << " loop " << c.loop;
    EXPECT_EQ(CurrentEventKind, -1);
  }
  // A stopped time line runs nothing and keeps its position.
  CInstance stopped(0, 0, 100002, -1, false);
  stopped.timeline_index = 0;
  TestTrace().clear();
  TimeLine_StepInstance(&stopped);
  EXPECT_TRUE(TestTrace().empty());
  EXPECT_EQ(stopped.timeline_position, 0.0f);
}

TEST_F(TimeLines, MomentsRunNothingWhileARoomChangeIsPending) {
  EventDispatchHooks hooks = {};
  hooks.roomChangePending = [] { return true; };
  Event_SetDispatchHooks(&hooks);
  CInstance inst(0, 0, 100001, -1, false);
  TimeLine_ExecuteMoment(&inst, &inst, 0, 0);
  Event_SetDispatchHooks(nullptr);
  EXPECT_TRUE(TestTrace().empty());
  TimeLine_ExecuteMoment(&inst, &inst, 0, 0);
  EXPECT_EQ(TraceNames(), (std::vector<std::string>{"kql_Timeline_tl_steps_0"}));
}

TEST_F(TimeLines, AddedTimeLinesAndScriptMoments) {
  int32_t tl = TimeLine_Add();
  EXPECT_EQ(tl, 1);
  EXPECT_STREQ(TimeLine_GetName(tl), "__newtimeline1");
  CTimeLine* t = TimeLine_Data(tl);
  t->AddMomentScript(10, 2);
  t->AddMomentScript(5, 1);
  t->AddMomentScript(20, 0);
  t->AddMomentScript(5, 3);   // adding at an existing moment's time changes nothing
  t->SetMomentScript(10, 0);  // setting it makes that moment run the new script
  t->SetMomentScript(15, 2);  // and adds a moment where there was none
  ASSERT_EQ(t->GetCount(), 4);
  EXPECT_EQ((std::vector<int32_t>{t->GetTime(0), t->GetTime(1), t->GetTime(2), t->GetTime(3)}),
            (std::vector<int32_t>{5, 10, 15, 20}));
  EXPECT_EQ(t->GetEvent(0), TimeLineMoment(1 * 2 + 1));
  EXPECT_EQ(t->GetEvent(1), TimeLineMoment(0 * 2 + 1));
  EXPECT_EQ(t->GetEvent(2), TimeLineMoment(2 * 2 + 1));
  t->DeleteMoment(15);
  EXPECT_EQ(t->GetEvent(7), TimeLineMoment(0));
  struct Search {
    double t;
    int32_t firstAtOrAfter, lastAtOrBefore;
  } searches[] = {{4.5, 0, -1}, {5, 0, 0}, {7, 1, 0}, {20, 2, 2}, {21, 3, 2}};
  for (const Search& s : searches) {
    EXPECT_EQ(t->FindFirstAtOrAfter(s.t), s.firstAtOrAfter) << s.t;
    EXPECT_EQ(t->FindLastAtOrBefore(s.t), s.lastAtOrBefore) << s.t;
  }
  // A script moment runs the script with no arguments, in the moment's context.
  ASSERT_TRUE(PrepareGame());
  ArgumentLog().clear();
  CInstance inst(0, 0, 100001, -1, false);
  TimeLine_ExecuteMoment(&inst, &inst, tl, 1);
  EXPECT_EQ(ArgumentLog(), (std::vector<std::string>{"scr_args:0:"}));
  t->DeleteMoment(7);  // no moment at 7
  t->DeleteMoment(10);
  EXPECT_EQ(t->GetCount(), 2);
  EXPECT_EQ(t->GetTime(1), 20);
  EXPECT_TRUE(TimeLine_Delete(0));
  EXPECT_FALSE(TimeLine_Delete(0 + 5));
  EXPECT_STREQ(TimeLine_GetName(0), "__newtimeline1");  // moved down
  EXPECT_EQ(TimeLine_Data(1), nullptr);
}

TEST(GrowableArray, AddFirstFreeAndSetAt) {
  cARRAY_GROWABLE a(10);
  int items[5];
  a.setLength(4);
  for (int i = 0; i < 4; i++) a.SetAt(i, &items[i]);
  EXPECT_EQ(a.AddFirstFree(&items[4]), 4);
  EXPECT_EQ(a.capacity, 14);
  EXPECT_EQ(a.count, 5);
  a.SetAt(1, nullptr);
  EXPECT_EQ(a.AddFirstFree(&items[0]), 1);
  EXPECT_EQ(a.GetAt(1), &items[0]);
  EXPECT_EQ(a.GetAt(14), nullptr);
  a.SetAt(30, &items[2]);  // beyond the capacity: grows rather than writing past it
  EXPECT_EQ(a.GetAt(30), &items[2]);
  EXPECT_EQ(a.count, 31);
  a.setLength(0);
  EXPECT_EQ(a.count, 0);
}

}  // namespace

namespace {

TEST(GlobalInitialisation, RunsWithTheGlobalObjectTheLoaderMade) {
  GameDataHooks hooks = {};
  hooks.createGlobalObject = GlobalObject_Create;
  GameData_SetHooks(&hooks);
  LoadTestGame();
  GameData_SetHooks(nullptr);
  ASSERT_NE(GlobalObject_Get(), nullptr);
  EXPECT_EQ(Script_GlobalObject(), GlobalObject_Get());
  ASSERT_TRUE(PrepareGame());
  ASSERT_EQ(TraceNames(), (std::vector<std::string>{"kql_Script_scr_globals"}));
  EXPECT_EQ(TestTrace()[0].selfId, 0);
  GlobalObject_Free();
}

}  // namespace
