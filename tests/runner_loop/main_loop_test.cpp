// The main loop on a small game: the order of events over several frames and a room change, the
// new-room codes, the pacing of frames (with a clock the test moves) and the game change.
#include "app/main_loop.h"

#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/timing.h"
#include "gamedata/game_header.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/frame_clock.h"
#include "world/room.h"
#include "world/run_room.h"
#include "devtools/profiler.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/startup.h"
#include "tests/runner_loop/loop_test_game.h"

namespace {

std::vector<std::string> Expand(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

TEST(MainLoop, GoldenTraceOfThreeFramesWithARoomChange) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  RoomRequestStep() = 1;  // the second frame's step asks for room rB
  RoomRequest() = 1;
  for (int i = 0; i < 3 && RunnerRunning == 1; i++) RunFrame();
  pass.End();
  const std::vector<std::string> expected = Expand({
      // the first room starts: its placed instance, then game start, the room's code, room start
      "kql_Object_oTrace_PreCreate_0:100001",
      "kql_Object_oTrace_Create_0:100001",
      "kql_Room_rA_Create:100001",
      "kql_Object_oTrace_GameStart:100001",
      "kql_RoomCC_rA:0",
      "kql_Object_oTrace_RoomStart:100001",
      // frame 1: alarm 0 goes from 2 to 1
      "kql_Object_oTrace_BeginStep:100001",
      "kql_Object_oTrace_Step_0:100001",
      "kql_Object_oTrace_EndStep:100001",
      "kql_Object_oTrace_Draw_0:100001",
      // frame 2: the alarm fires; the step asks for rB, so the step returns after that phase and
      // the room changes within the same frame
      "kql_Object_oTrace_BeginStep:100001",
      "kql_Object_oTrace_Alarm_0:100001",
      "kql_Object_oTrace_Step_0:100001",
      "kql_Object_oTrace_RoomEnd:100001",
      "kql_Object_oTrace_PreCreate_0:100002",
      "kql_Object_oTrace_Create_0:100002",
      "kql_Object_oTrace_RoomStart:100002",
      // frame 3 in rB
      "kql_Object_oTrace_BeginStep:100002",
      "kql_Object_oTrace_Step_0:100002",
      "kql_Object_oTrace_EndStep:100002",
      "kql_Object_oTrace_Draw_0:100002",
      // the end of the game
      "kql_Object_oTrace_RoomEnd:100002",
      "kql_Object_oTrace_GameEnd:100002",
  });
  EXPECT_EQ(LoopTrace(), expected);
}

TEST(MainLoop, NewRoomCodes) {
  struct Case {
    int32_t code;
    bool running;                    // RunnerRunning after the frame
    int32_t room;                    // CurrentRoomIndex after the frame
    std::vector<std::string> after;  // the trace after the first frame's step
  } cases[] = {
      {-1, true, 0, Expand({"kql_Object_oTrace_EndStep:100001", "kql_Object_oTrace_Draw_0:100001"})},
      {-100, false, 0, {}},
      {-400, false, 0, {}},
      {-300, true, 0, {}},
      {-5, true, 0, {}},  // no such request: dropped, the game goes on
      {1, true, 1,
       Expand({"kql_Object_oTrace_RoomEnd:100001", "kql_Object_oTrace_PreCreate_0:100002",
               "kql_Object_oTrace_Create_0:100002", "kql_Object_oTrace_RoomStart:100002"})},
      // restart: the game ends and starts again in its first room within the same frame
      {-200, true, 0,
       Expand({"kql_Object_oTrace_RoomEnd:100001", "kql_Object_oTrace_GameEnd:100001",
               "kql_Object_oTrace_PreCreate_0:100001", "kql_Object_oTrace_Create_0:100001",
               "kql_Room_rA_Create:100001", "kql_Object_oTrace_GameStart:100001", "kql_RoomCC_rA:0",
               "kql_Object_oTrace_RoomStart:100001"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LoopPass pass;
    ASSERT_TRUE(pass.Start()) << pass.error;
    RoomRequestStep() = 0;
    RoomRequest() = c.code;
    LoopTrace().clear();
    RunFrame();
    EXPECT_EQ(RunnerRunning == 1, c.running);
    EXPECT_EQ(CurrentRoomIndex, c.room);
    if (c.running) {
      EXPECT_EQ(NewRoom, -1);
    }
    std::vector<std::string> trace = LoopTrace();
    auto step = std::find(trace.begin(), trace.end(), "kql_Object_oTrace_Step_0:100001");
    ASSERT_NE(step, trace.end());
    EXPECT_EQ(std::vector<std::string>(step + 1, trace.end()), c.after);
    if (c.code == -200) {
      EXPECT_EQ(FrameStep_StepCounter(), 0);
    }
  }
}

// A clock that only the test moves; the frame's wait moves it by what it waits.
int64_t g_now = 0;
std::vector<int64_t> g_waits;
int64_t FakeClock() { return g_now; }
void FakeSleep(int64_t ms) { g_now += ms * 1000; }
void RecordWait(int64_t us) {
  g_waits.push_back(us);
  if (us > 0) g_now += us;
}

TEST(MainLoop, GoingToARoomThatDoesNotExistEndsTheGameWithAnError) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  RoomRequestStep() = 0;
  RoomRequest() = 99;
  RunFrame();
  EXPECT_EQ(ErrorAbort, 1);
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(CurrentRoom, nullptr);
  ProcessMessages();  // the error report posted the quit message
  EXPECT_EQ(RunnerRunning, 0);
}

TEST(MainLoop, PacingWaitsForTheRestOfTheFramePeriod) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  Timing_SetSource(FakeClock, FakeSleep);
  MainLoop_SetWait(RecordWait);
  g_now = 5000000;
  g_waits.clear();
  MainLoop_ResetPacing(Timing_Time());
  struct Case {
    int64_t busy;  // time spent between the end of the last wait and this frame
    int32_t speed;
    int64_t wait;
    bool manualVsync = false;  // the window's present does not wait for the display: still paced
    double layerSpeed = 0;     // above 0: a layer-mode game, paced by its game-speed timer at this rate
    int32_t displayRate = 0;   // the display's target rate afterwards, when not 0
  } cases[] = {
      {10000, 30, 23333},  // 1,000,000 / 30 - 10,000
      {50000, 30, 0},      // late: go on at once
      {0, 60, 16666},
      {10000, 30, 23333, true},
      {0, 60, 16666, true},
      {0, 30, 16666, false, 60, 60},
      {0, 30, 1000000, false, 0.5, 0},      // under one frame a second: the longest wait
      {0, 30, 0, false, 1e300, INT32_MAX},  // beyond any whole rate: the highest one
      {0, 0, 1000000},                      // speed 0 becomes 1: one second, the longest wait
      {2000000, 1, 0},
  };
  const bool layerMode = g_GameHeader.layerMode;
  const FrameTimer gameSpeed = g_GameSpeedTimer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.layerSpeed);
    g_RunnerFlags.manualVsync = c.manualVsync;
    CurrentRoom->speed = c.speed;
    g_GameHeader.layerMode = c.layerSpeed > 0;
    g_GameSpeedTimer.SetFPS(c.layerSpeed);
    g_now += c.busy;
    g_waits.clear();
    RunFrame();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], c.wait);
    if (c.displayRate || c.layerSpeed > 0) {
      EXPECT_EQ(MainLoop_DisplayTargetRate(), c.displayRate);
    }
  }
  g_GameHeader.layerMode = layerMode;
  g_GameSpeedTimer = gameSpeed;
  EXPECT_EQ(CurrentRoom->speed, 1);
  g_RunnerFlags.manualVsync = false;
  Timing_SetSource(nullptr, nullptr);
}

TEST(MainLoop, PacingLeavesOutTheProfilersOwnTimeOfTheLastFrame) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  Timing_SetSource(FakeClock, FakeSleep);
  MainLoop_SetWait(RecordWait);
  g_now = 7000000;
  MainLoop_ResetPacing(Timing_Time());
  CurrentRoom->speed = 30;
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  RunFrame();
  struct Case {
    bool profiling;
    uint64_t overhead;  // the profiler's own time in the frame before
    int64_t wait;
  } cases[] = {
      {true, 4000, 27333},   // 1,000,000 / 30 - (10,000 - 4,000)
      {true, 25000, 33333},  // more than the frame took: a whole period, never more
      {false, 4000, 23333},  // not profiling: the frame's time as measured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overhead);
    g_Profiler.SetEnabled(c.profiling);
    g_Profiler.overhead = c.overhead;
    g_now += 10000;
    g_waits.clear();
    RunFrame();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], c.wait);
  }
  g_Profiler.Free();
  Timing_SetSource(nullptr, nullptr);
}

TEST(MainLoop, FpsCountsTheFramesOfThePreviousWholeSecond) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  Timing_SetSource(FakeClock, FakeSleep);
  MainLoop_SetWait(RecordWait);
  g_now = 10000000;
  // The runner's time counts from the clock's reading at its start, and the seconds are whole ones of
  // that time: started on the fake clock, they fall where this test puts them, not where the real
  // clock happened to be when the process began.
  Timing_Init();
  MainLoop_ResetPacing(Timing_Time());
  CurrentRoom->speed = 30;
  for (int i = 0; i < 100; i++) RunFrame();  // 3.3 s of frames at 30 a second
  EXPECT_EQ(MainLoop_MeasuredFps(), 30);
  EXPECT_EQ(MainLoop_DisplayTargetRate(), 30);
  Timing_SetSource(nullptr, nullptr);
}

TEST(MainLoop, FrameTimer) {
  FrameTimer fresh;
  EXPECT_EQ(fresh.GetFPS(), 30.0);
  FrameTimer timer;
  timer.SetFPS(60);
  uint64_t start = timer.lastTick;
  timer.Tick();
  timer.Tick();
  EXPECT_EQ(timer.lastTick - start, 2u * 16666u);
  EXPECT_EQ(timer.accumulated, 2u * 16666u);
  EXPECT_EQ(timer.GetFPS(), 60.0);
  // Speeds a script may set far out of range: one frame lasts the longest time the clock holds, and a
  // layer-mode game's frames a second are the highest whole number.
  FrameTimer slow;
  slow.SetFPS(1e-300);
  slow.Tick();
  EXPECT_EQ(slow.lastDelta, INT64_MAX);
  const bool layerMode = g_GameHeader.layerMode;
  const FrameTimer gameSpeed = g_GameSpeedTimer;
  g_GameHeader.layerMode = true;
  struct {
    double rate;
    int32_t speed;
  } speeds[] = {{60, 60}, {0.5, 0}, {1e300, INT32_MAX}};
  for (const auto& c : speeds) {
    g_GameSpeedTimer.SetFPS(c.rate);
    EXPECT_EQ(FrameClock_GameSpeed(), c.speed) << c.rate;
  }
  g_GameHeader.layerMode = layerMode;
  g_GameSpeedTimer = gameSpeed;
}

int g_BeforePumps = 0;
void CountBeforePump() { g_BeforePumps++; }

TEST(MainLoop, QuitMessageEndsTheLoopWithoutAFrame) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  PostQuit();
  // Another thread's pump does nothing at all: the quit stays queued for the main thread.
  void (*saved)() = ProcessMessages_BeforePump();
  ProcessMessages_SetBeforePump(CountBeforePump);
  g_BeforePumps = 0;
  std::thread([] { ProcessMessages(); }).join();
  EXPECT_EQ(g_BeforePumps, 0);
  EXPECT_EQ(RunnerRunning, 1);
  EXPECT_EQ(QuitRequested, 0);
  ProcessMessages_SetBeforePump(saved);
  ProcessMessages();
  EXPECT_EQ(RunnerRunning, 0);
  EXPECT_EQ(QuitRequested, 1);
  LoopTrace().clear();
  RunFrame();
  EXPECT_TRUE(LoopTrace().empty());
}

TEST(MainLoop, GameChangeEndsThePassAndHandsTheNextGameAsValues) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  CGameChange change;
  change.game = "odd \"name\" -output x.win";
  change.hasExitGame = true;
  change.exitGame = "back.win";
  GameChange_Request(change, "prefix/");
  RunFrame();
  EXPECT_EQ(RunnerRunning, 0);
  EXPECT_EQ(NewRoom, -400);
  RestartPending = 0;
  pass.End();  // takes the pending change up for the next pass, as the program does
  EXPECT_EQ(RestartPending, 1);
  EXPECT_EQ(SavePrefix, "prefix/");
  CGameChange next;
  ASSERT_TRUE(GameChange_TakeNextPass(&next));
  EXPECT_FALSE(GameChange_TakeNextPass(&next));
  RunnerFlags flags;
  CParameterList params;
  CommandLine_ApplyGameChange(next, &flags, &params);
  EXPECT_EQ(flags.DataFilePath, "odd \"name\" -output x.win");
  EXPECT_FALSE(flags.logOutput);
  EXPECT_EQ(flags.exitGame, "back.win");

  // The game launched with an exit game returns to it when it ends.
  g_RunnerFlags = flags;
  RestartPending = 0;
  CheckGameChange();
  EXPECT_EQ(RestartPending, 1);
  ASSERT_TRUE(GameChange_TakeNextPass(&next));
  EXPECT_EQ(next.game, "back.win");
  EXPECT_FALSE(next.hasExitGame);
  EXPECT_FALSE(g_RunnerFlags.hasExitGame);
  EXPECT_EQ(SavePrefix, "");
  RestartPending = 0;
  CheckGameChange();
  EXPECT_EQ(RestartPending, 0);
  g_RunnerFlags = RunnerFlags();
}

TEST(MainLoop, SaveFolderPrefixComesFromTheSaveAreaAndTheGameName) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", "/tmp/kq_saves", 1);
  SavePrefix.clear();
  // The prefix is announced on the debug console once, as it is set.
  TErrStreamConsole debug;
  tagIConsole* oldDebug = DebugConsole;
  DebugConsole = &debug;
  EXPECT_STREQ(SaveFolderPrefix(), "/tmp/kq_saves/loop/");
  setenv("XDG_DATA_HOME", "/elsewhere", 1);
  EXPECT_STREQ(SaveFolderPrefix(), "/tmp/kq_saves/loop/");  // set once
  DebugConsole = oldDebug;
  EXPECT_STREQ(debug.Text(), "SavePrePend = /tmp/kq_saves/loop/\n");
  if (old.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old.c_str(), 1);
  SavePrefix.clear();
}

}  // namespace
