// The event passes: alarms count down and fire at 0, instances made during a pass wait for the next
// one, leaving the room and crossing its boundary, and the delivery of asynchronous results.
#include "app/event_passes.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "ds/ds_map.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "input/gesture.h"
#include "input/io_events.h"
#include "input/io_state.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "tests/runner_loop/loop_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

int Count(const std::string& entry) { return int(std::count(LoopTrace().begin(), LoopTrace().end(), entry)); }

int64_t g_gestureNow = 0;
int64_t GestureClock() { return g_gestureNow; }
std::vector<int32_t> g_gestures;
void ObserveGesture(int32_t sub, int32_t) { g_gestures.push_back(sub); }

TEST(EventPasses, AlarmsCountDownAndFireAtZero) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  CInstance* inst = InstanceById(100001);
  ASSERT_NE(inst, nullptr);
  struct Case {
    int32_t alarm;
    int32_t after;  // the alarm after one pass
    bool fires;
  } cases[] = {
      {1, 0, true},    // set to 1: fires in the next pass
      {0, -1, false},  // set to 0: never fires
      {-1, -1, false},
      {5, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarm);
    inst->SetAlarm(0, c.alarm);
    LoopTrace().clear();
    HandleAlarm();
    EXPECT_EQ(inst->GetAlarm(0), c.after);
    EXPECT_EQ(Count("kql_Object_oTrace_Alarm_0:100001"), c.fires ? 1 : 0);
  }
}

TEST(EventPasses, AnInstanceMadeInABeginStepWaitsForTheNextPass) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  LoopTrace().clear();
  RunFrame();
  std::vector<std::string> trace = LoopTrace();
  auto created = std::find_if(trace.begin(), trace.end(), [](const std::string& e) {
    return e.rfind("kql_Object_oTrace_Create_0:", 0) == 0;
  });
  ASSERT_NE(created, trace.end()) << ::testing::PrintToString(trace);
  std::string id = created->substr(created->find(':') + 1);
  // Not stepped in the begin step that made it, but in the normal and end steps of the same frame.
  EXPECT_EQ(Count("kql_Object_oTrace_BeginStep:" + id), 0);
  EXPECT_EQ(Count("kql_Object_oTrace_Step_0:" + id), 1);
  EXPECT_EQ(Count("kql_Object_oTrace_EndStep:" + id), 1);
  LoopTrace().clear();
  RunFrame();
  EXPECT_EQ(Count("kql_Object_oTrace_BeginStep:" + id), 1);
}

// An event that changes a parent rebuilds the per-event lists under the pass walking them: every
// object that has the event before and after is walked once, whether the change put an object into
// the list before it (oFail gains oTrace's begin step) or took one out (oFail, moved under oEdge,
// loses it again).
TEST(EventPasses, AParentChangedDuringAPassLeavesNoObjectOutAndNoneWalkedTwice) {
  struct Case {
    const char* name;
    bool parentedBefore;   // oFail is oTrace's child as the pass begins
    double parentInEvent;  // oFail's parent set by oTrace's begin step
  } cases[] = {{"gains", false, 0}, {"loses", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopPass pass;
    ASSERT_TRUE(pass.Start(3)) << pass.error;
    CurrentRoom->CreateInstance(0, 0, 0);  // an oTrace beside oSpawn 100004
    if (c.parentedBefore) {
      EXPECT_EQ(Call("object_set_parent", {1, 0}), 0);
    }
    static double s_parent;
    s_parent = c.parentInEvent;
    TraceCall() = [](const char* function, CInstance*) {
      if (std::string(function) != "kql_Object_oTrace_BeginStep") return;
      TraceCall() = nullptr;
      Call("object_set_parent", {1, s_parent});
    };
    LoopTrace().clear();
    HandleStep(1);
    EXPECT_EQ(Count("kql_Object_oSpawn_BeginStep:100004"), 1) << ::testing::PrintToString(LoopTrace());
    TraceCall() = nullptr;
  }
}

// A view's edges are its rectangle taken to the nearest integers (a half to the even one); a view a
// script set past the integers keeps its edges at the ends of the range instead of wrapping, so an
// instance at the origin still lies inside a view from -3e9 to 3e9.
TEST(EventPasses, ViewEdgesRoundHalvesToEvenAndStayInTheIntegerRange) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  struct Case {
    float x, w;
    int32_t left, right;
  } cases[] = {
      {10.5f, 100.0f, 10, 110},
      {11.5f, 100.0f, 12, 112},
      {-3e9f, 6e9f, INT32_MIN, INT32_MAX},
      {3e9f, 640.0f, INT32_MAX, INT32_MAX},
  };
  CurrentRoom->viewsEnabled = true;
  CView* view = CurrentRoom->views[0];
  view->visible = true;
  view->angle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    view->xview = c.x;
    view->wview = c.w;
    view->yview = c.x;
    view->hview = c.w;
    int32_t r[4] = {};
    ASSERT_TRUE(HandleOther_ViewRect(0, r));
    EXPECT_EQ(r[0], c.left);
    EXPECT_EQ(r[1], c.left);
    EXPECT_EQ(r[2], c.right);
    EXPECT_EQ(r[3], c.right);
  }
}

// The input passes walk the same lists: a key, a global mouse press or a global tap whose event
// changes a parent (through the call gate) leaves no later object out and walks none twice.
TEST(EventPasses, AParentChangedByAnInputEventLeavesNoObjectOutAndNoneWalkedTwice) {
  enum Input { kKey, kPress, kTap };
  struct Case {
    const char* name;
    Input input;
    bool parentedBefore;   // oFail is oTrace's child as the pass begins
    double parentInEvent;  // oFail's parent set by oTrace's input event
  } cases[] = {{"key, gains", kKey, false, 0},     {"key, loses", kKey, true, 3},
               {"press, gains", kPress, false, 0}, {"press, loses", kPress, true, 3},
               {"tap, gains", kTap, false, 0},     {"tap, loses", kTap, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopPass pass;
    ASSERT_TRUE(pass.Start(3)) << pass.error;
    const bool layerMode = g_GameHeader.layerMode;
    g_GameHeader.layerMode = true;  // gestures are recognised in the layer mode only
    Gesture_SetClock(GestureClock);
    g_gestureNow = 1000000;
    CurrentRoom->CreateInstance(0, 0, 0);  // an oTrace beside oSpawn 100004
    if (c.parentedBefore) {
      EXPECT_EQ(Call("object_set_parent", {1, 0}), 0);
    }
    static double s_parent;
    s_parent = c.parentInEvent;
    TraceCall() = [](const char* function, CInstance*) {
      if (std::string(function) != "kql_Object_oTrace_Input") return;
      TraceCall() = nullptr;
      Call("object_set_parent", {1, s_parent});
    };
    LoopTrace().clear();
    IO_Reset();
    switch (c.input) {
      case kKey:
        g_IOFrame.keyDown['A'] = 1;
        IO_HandleKeyboardEvents();
        break;
      case kPress:
        g_IOFrame.buttonPressed[0][0] = 1;
        HandleMouse();
        break;
      case kTap:
        // Down and up at one point, then frames until the tap is told (after the double-tap time).
        g_IOFrame.buttonDown[0][0] = 1;
        for (int i = 0; i < 30 && Count("kql_Object_oSpawn_Input:100004") == 0; i++) {
          g_gestureNow += 33000;
          HandleMouse();
          g_IOFrame.buttonDown[0][0] = 0;
        }
        break;
    }
    EXPECT_EQ(Count("kql_Object_oSpawn_Input:100004"), 1) << ::testing::PrintToString(LoopTrace());
    TraceCall() = nullptr;
    Gesture_SetClock(nullptr);
    g_GameHeader.layerMode = layerMode;
    IO_Reset();
  }
}

TEST(EventPasses, OutsideRoomOnceAndBoundaryEveryStep) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  CInstance* edge = InstanceById(100005);
  ASSERT_NE(edge, nullptr);
  LoopTrace().clear();
  RunFrame();
  // On the edge (x = W) counts as inside.
  EXPECT_EQ(Count("kql_Object_oEdge_Outside:100005"), 0);
  EXPECT_EQ(Count("kql_Object_oEdge_Boundary:100005"), 0);
  edge->SetPosition(320.5f, edge->y);
  LoopTrace().clear();
  RunFrame();
  RunFrame();
  RunFrame();
  EXPECT_EQ(Count("kql_Object_oEdge_Outside:100005"), 1);
  EXPECT_EQ(Count("kql_Object_oEdge_Boundary:100005"), 3);
  // Back inside and out again: the outside event runs again.
  edge->SetPosition(100, edge->y);
  RunFrame();
  edge->SetPosition(-1, edge->y);
  RunFrame();
  EXPECT_EQ(Count("kql_Object_oEdge_Outside:100005"), 2);
}

TEST(EventPasses, TimeLineRunsOneMomentPerStepAndLoops) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  CInstance* inst = InstanceById(100001);
  ASSERT_NE(inst, nullptr);
  inst->timeline_index = 0;
  inst->timeline_position = 0;
  inst->timeline_speed = 1;
  inst->timeline_running = true;
  inst->timeline_loop = true;
  std::vector<std::string> moments;
  for (int i = 0; i < 5; i++) {
    LoopTrace().clear();
    RunFrame();
    for (const std::string& e : LoopTrace())
      if (e.rfind("kql_Timeline_", 0) == 0) moments.push_back(e);
  }
  // Position 0 to 1 runs moment 0, then 1, then 2; past the last moment the position goes back to 0.
  EXPECT_EQ(moments, (std::vector<std::string>{"kql_Timeline_tl_0:100001", "kql_Timeline_tl_1:100001",
                                               "kql_Timeline_tl_2:100001", "kql_Timeline_tl_0:100001",
                                               "kql_Timeline_tl_1:100001"}));
}

TEST(FrameStep, ImageAnimationWrapsOneCycleWithAnimationEnd) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  InstanceServices saved = Instance_GetServices();
  InstanceServices services = saved;
  services.spriteFrameCount = [](int32_t sprite) -> int32_t { return sprite == 0 ? 4 : -1; };
  Instance_SetServices(&services);
  CInstance* inst = InstanceById(100005);
  ASSERT_NE(inst, nullptr);
  struct Case {
    int32_t sprite;
    float start, speed, after;
    bool animationEnd;
  } cases[] = {
      {0, 2, 1, 3, false},       {0, 3, 1, 0, true},   // 4 wraps to 0
      {0, 0, -1, 3, true},                             // -1 wraps to 3
      {0, 1.5f, 0.5f, 2, false}, {-1, 7, 1, 8, true},  // no sprite: no frames, so animation end every step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    inst->sprite_index = c.sprite;
    inst->image_index = c.start;
    inst->image_speed = c.speed;
    LoopTrace().clear();
    AdvanceImage(inst);
    EXPECT_FLOAT_EQ(inst->image_index, c.after);
    EXPECT_EQ(Count("kql_Object_oEdge_AnimationEnd:100005"), c.animationEnd ? 1 : 0);
  }
  inst->sprite_index = -1;
  Instance_SetServices(&saved);
}

TEST(FrameStep, DepthChangesAreSortedAfterThePhase) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  CInstance* spawn = InstanceById(100004);
  ASSERT_NE(spawn, nullptr);
  ASSERT_EQ(CurrentRoom->active.head, spawn);
  spawn->depth = spawn->sortDepth = 5;
  Instance_DepthChangeAdd(spawn);
  Instance_DepthChangeAdd(spawn);  // twice in one phase: still once in the list
  UpdateActiveLists();
  EXPECT_EQ(CurrentRoom->active.tail, spawn);
  EXPECT_EQ(CurrentRoom->active.head->id, 100005);
  EXPECT_EQ(CurrentRoom->active.count, 2);
  int32_t count = -1;
  Instance_DepthChanges(&count);
  EXPECT_EQ(count, 0);
}

int32_t g_map = -1;
int32_t CompleteWithMap(AsyncRequest*, void*, int32_t* map) {
  *map = g_map = DsMapCreate();
  return 62;
}
int32_t CompleteBelow60(AsyncRequest*, void*, int32_t*) { return 59; }
int g_cleanedUp = 0;
void CleanUp(AsyncRequest*) { g_cleanedUp++; }

TEST(EventPasses, FinishedRequestsAreDeliveredOnceAndTheirMapFreed) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  g_cleanedUp = 0;
  AsyncRequest* done = new AsyncRequest;
  done->state = ASYNC_FINISHED;
  done->complete = CompleteWithMap;
  done->cleanUp = CleanUp;
  AsyncRequest* quiet = new AsyncRequest;
  quiet->state = ASYNC_FINISHED;
  quiet->complete = CompleteBelow60;
  quiet->cleanUp = CleanUp;
  AsyncRequest_Add(done);
  AsyncRequest_Add(quiet);
  LoopTrace().clear();
  ProcessAsyncQueue();
  EXPECT_EQ(LoopTrace(), (std::vector<std::string>{"kql_Object_oEdge_Http:100005", "map"}));
  EXPECT_EQ(DsMapGet(g_map), nullptr);
  EXPECT_EQ(g_BuiltinSeam.asyncLoad, -1);
  EXPECT_EQ(g_cleanedUp, 2);
  LoopTrace().clear();
  ProcessAsyncQueue();
  EXPECT_TRUE(LoopTrace().empty());

  // A request in progress reports its progress every pass and stays queued.
  AsyncRequest* loading = new AsyncRequest;
  loading->complete = CompleteWithMap;
  loading->url = "http://localhost/x";
  loading->received = 10;
  AsyncRequest_Add(loading);
  ProcessAsyncQueue();
  ProcessAsyncQueue();
  EXPECT_EQ(Count("kql_Object_oEdge_Http:100005"), 2);
  AsyncRequest_FreeAll();
}

int32_t g_answer = 0;
int32_t CompleteWithAnswer(AsyncRequest*, void*, int32_t*) { return g_answer; }

// A finished request raises the event its callback answers only for the numbers of results: 65
// and 66 name none, and 68 (networking) is raised by the socket poll alone.
TEST(EventPasses, OnlyResultNumbersAreRaisedFromTheQueue) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(3)) << pass.error;
  struct Case {
    int32_t number;
    bool raised;
  } cases[] = {{60, true},  {64, true}, {65, false}, {66, false}, {67, true},
               {68, false}, {69, true}, {71, true},  {76, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    g_answer = c.number;
    AsyncRequest* done = new AsyncRequest;
    done->state = ASYNC_FINISHED;
    done->complete = CompleteWithAnswer;
    AsyncRequest_Add(done);
    LoopTrace().clear();
    ProcessAsyncQueue();
    std::vector<std::string> expected;
    if (c.raised) expected.push_back("kql_Object_oEdge_Async " + std::to_string(c.number) + ":100005");
    EXPECT_EQ(LoopTrace(), expected);
  }
  // The socket poll's own raise reaches the networking event.
  LoopTrace().clear();
  HandleNetworkingEvent();
  EXPECT_EQ(LoopTrace(), (std::vector<std::string>{"kql_Object_oEdge_Async 68:100005"}));
  AsyncRequest_FreeAll();
}

// The gesture pass that start-up wires converts pixels to inches with the display's dots per inch,
// read as the pass runs (none from the display: 96). The drag distance (0.1 inch) and flick speed
// (2 inches per second) are measured against 15 pixels in one 33 ms frame: 0.156 inch and 4.7
// inches per second at 96, 0.039 inch and 1.2 inches per second at 384.
TEST(EventPasses, GestureThresholdsFollowTheDisplaysDotsPerInch) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  const bool layerMode = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;  // the pass runs in the layer mode only
  Gesture_SetClock(GestureClock);
  Gesture_SetObserver(ObserveGesture);
  struct Case {
    float dpiX, dpiY;  // what the display answers (0: nothing)
    int32_t dx, dy;
    bool drags, flicks;
  } cases[] = {
      {0, 0, 15, 0, true, true},      {384, 384, 15, 0, false, false},
      {384, 96, 0, 15, true, true},  // each axis by its own figure
      {96, 384, 0, 15, false, false}, {96, 384, 15, 0, true, true},
  };
  auto frame = [] {
    g_gestureNow += 33000;
    HandleMouse();
  };
  auto finger = [](bool down, int32_t x, int32_t y) {
    g_IOFrame.buttonDown[0][0] = down ? 1 : 0;
    g_IOFrame.rawMouseX[0] = x;
    g_IOFrame.rawMouseY[0] = y;
  };
  auto has = [](int32_t sub) { return std::count(g_gestures.begin(), g_gestures.end(), sub) > 0; };
  g_gestureNow = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpiX << " x " << c.dpiY << " dpi, moved " << c.dx << ", " << c.dy);
    Window_SetMemoryDisplayDpi(c.dpiX, c.dpiY);
    // Moved within the drag time: a drag when farther than the drag distance, else a tap.
    g_gestures.clear();
    finger(true, 100, 100);
    frame();
    finger(true, 100 + c.dx, 100 + c.dy);
    frame();
    finger(false, 100 + c.dx, 100 + c.dy);
    for (int i = 0; i < 10; i++) frame();
    EXPECT_EQ(has(GESTURE_DRAG_START), c.drags) << ::testing::PrintToString(g_gestures);
    EXPECT_EQ(has(GESTURE_TAP), !c.drags);
    // Held into a drag, then moved and released: a flick when faster than the flick speed.
    g_gestures.clear();
    finger(true, 100, 100);
    for (int i = 0; i < 7; i++) frame();
    finger(true, 100 + c.dx, 100 + c.dy);
    frame();
    finger(false, 100 + c.dx, 100 + c.dy);
    frame();
    EXPECT_TRUE(has(GESTURE_DRAG_END)) << ::testing::PrintToString(g_gestures);
    EXPECT_EQ(has(GESTURE_FLICK), c.flicks);
    for (int i = 0; i < 10; i++) frame();
  }
  Window_SetMemoryDisplayDpi(0, 0);
  Gesture_SetObserver(nullptr);
  Gesture_SetClock(nullptr);
  g_GameHeader.layerMode = layerMode;
  IO_Reset();
}

}  // namespace
