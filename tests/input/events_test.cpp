// The input events and built-ins in a running game: messages posted to the game window go through
// its procedure and the frame's update to the objects' events, in the dispatch order.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "input/io_builtins.h"
#include "input/io_record.h"
#include "input/io_state.h"
#include "app/entry.h"
#include "tests/input/input_test_game.h"
#include "tests/support/builtin_call.h"
#include "tools/input_scenario/input_scenario.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// The events one instance ran in one frame, as "kind:sub".
std::vector<std::string> FrameEvents(InputGamePass& pass, int32_t id) {
  InputTrace().clear();
  pass.Frames(1);
  std::vector<std::string> events;
  std::string suffix = ":" + std::to_string(id);
  for (const std::string& e : InputTrace())
    if (e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
      events.push_back(e.substr(0, e.size() - suffix.size()));
  return events;
}

using Events = std::vector<std::string>;

void Key(uint32_t message, uint32_t vk) {
  Window_PostMessage(message, vk, message == win::WM_KEYUP ? intptr_t(1u | win::KF_UP | win::KF_REPEAT) : 1);
}
intptr_t Pos(int x, int y) { return intptr_t((uint32_t(y) << 16) | uint32_t(x)); }

TEST(InputEvents, KeyboardEventsInDispatchOrder) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"5:0", "9:0", "10:0"}));
  Key(win::WM_KEYDOWN, 'D');
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"5:68", "9:68", "5:1", "9:1", "10:0"}));
  Key(win::WM_KEYDOWN, 'D');  // a repeat
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"5:68", "5:1", "9:0", "10:0"}));
  Key(win::WM_KEYUP, 'D');
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"10:68", "5:0", "9:0", "10:1"}));
  // Pressed and released between two frames: the keyboard event still runs for it.
  Key(win::WM_KEYDOWN, 'D');
  Key(win::WM_KEYUP, 'D');
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"5:68", "9:68", "10:68", "5:1", "9:1", "10:1"}));
  CInstance* keys = InstanceById(100001);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->x, 100 + 3 * 4);
}

TEST(InputEvents, MouseEventsInDispatchOrder) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  EXPECT_EQ(FrameEvents(pass, 100002), Events{});  // the mouse is not over the instance
  Window_PostMessage(win::WM_MOUSEMOVE, 0, Pos(55, 60));
  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, Pos(55, 60));
  EXPECT_EQ(FrameEvents(pass, 100002), (Events{"6:0", "6:50", "6:4", "6:12", "6:53", "6:10"}));
  EXPECT_EQ(FrameEvents(pass, 100002), (Events{"6:0", "6:50"}));
  Window_PostMessage(win::WM_LBUTTONUP, 0, Pos(55, 60));
  EXPECT_EQ(FrameEvents(pass, 100002), (Events{"6:3", "6:7", "6:13", "6:56"}));
  // Left and right pressed in one frame: the global press runs twice.
  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, Pos(55, 60));
  Window_PostMessage(win::WM_RBUTTONDOWN, win::MK_LBUTTON | win::MK_RBUTTON, Pos(55, 60));
  EXPECT_EQ(FrameEvents(pass, 100002), (Events{"6:0", "6:50", "6:1", "6:4", "6:12", "6:53", "6:12"}));
  Window_PostMessage(win::WM_LBUTTONUP, 0, Pos(55, 60));
  Window_PostMessage(win::WM_RBUTTONUP, 0, Pos(55, 60));
  Window_PostMessage(win::WM_MOUSEMOVE, 0, Pos(200, 60));
  Window_PostMessage(win::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, Pos(200, 60));
  Window_PostMessage(win::WM_MOUSEWHEEL, uintptr_t(120) << 16, Pos(200, 60));
  EXPECT_EQ(FrameEvents(pass, 100002), (Events{"6:13", "6:56", "6:13", "6:11", "6:60", "6:61"}));
}

// A keyboard event that gives another object a parent rebuilds the event lists under the dispatch
// walking them: the object that gained the event (oTouch, under oKeys) runs it in the same pass.
TEST(InputEvents, AnObjectGivenAParentByAKeyboardEventRunsItInTheSamePass) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  EXPECT_EQ(FrameEvents(pass, 100003), Events{});
  InputEventCall() = [](CInstance*) {
    if (CurrentEventKind != 5 || CurrentEventSubKind != 0) return;
    InputEventCall() = nullptr;
    Call("object_set_parent", {2, 0});
  };
  EXPECT_EQ(FrameEvents(pass, 100003), (Events{"5:0", "9:0", "10:0"}));
  EXPECT_EQ(FrameEvents(pass, 100001), (Events{"5:0", "9:0", "10:0"}));
}

TEST(InputEvents, ScenarioPlaybackDrivesTheGame) {
  std::vector<uint8_t> frames;
  std::string error;
  ASSERT_TRUE(InputScenario_Build("hold D 8; wait 20; tap Return", &frames, &error)) << error;
  const std::string path = TempPath("scenario.rec");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
  RunnerFlags flags;
  flags.inputPlayback = true;
  flags.inputFile = path;
  InputGamePass pass;
  ASSERT_TRUE(pass.Start(flags)) << pass.error;
  InputTrace().clear();
  // Real keys are not looked at during playback.
  Key(win::WM_KEYDOWN, 'D');
  pass.Frames(40);
  CInstance* keys = InstanceById(100001);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->x, 100 + 8 * 4);
  int returns = 0;
  for (const std::string& e : InputTrace()) returns += e == "9:13:100001";
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(IO_PlaybackExhausted());
}

TEST(InputEvents, RecordedRunPlaysBackTheSameEvents) {
  const std::string path = TempPath("game.rec");
  auto script = [](int frame) {
    if (frame == 2) Key(win::WM_KEYDOWN, 'D');
    if (frame == 6) Key(win::WM_KEYUP, 'D');
    if (frame == 8) Window_PostMessage(win::WM_MOUSEMOVE, 0, Pos(52, 52));
    if (frame == 9) Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, Pos(52, 52));
    if (frame == 11) Window_PostMessage(win::WM_LBUTTONUP, 0, Pos(52, 52));
  };
  std::vector<std::string> recorded, replayed;
  {
    RunnerFlags flags;
    flags.inputRecord = true;
    flags.inputFile = path;
    InputGamePass pass;
    ASSERT_TRUE(pass.Start(flags)) << pass.error;
    InputTrace().clear();
    for (int frame = 0; frame < 14; frame++) {
      script(frame);
      pass.Frames(1);
    }
    recorded = InputTrace();
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(size_t(in.tellg()), 14 * IO_RECORD_FRAME_SIZE);
  {
    RunnerFlags flags;
    flags.inputPlayback = true;
    flags.inputFile = path;
    InputGamePass pass;
    ASSERT_TRUE(pass.Start(flags)) << pass.error;
    InputTrace().clear();
    pass.Frames(14);
    replayed = InputTrace();
  }
  EXPECT_EQ(replayed, recorded);
  // The recorded clicks landed on the instance.
  bool pressedOnIt = false;
  for (const std::string& e : replayed) pressedOnIt = pressedOnIt || e == "6:4:100002";
  EXPECT_TRUE(pressedOnIt);
}

TEST(InputBuiltins, KeyboardAndMouseQueries) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  pass.Frames(1);
  struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } idle[] = {{"keyboard_check", {0}, 1},
              {"keyboard_check", {1}, 0},
              {"keyboard_check", {256}, 0},
              {"keyboard_check", {-5}, 0},
              {"mouse_check_button", {0}, 1},
              {"mouse_check_button", {-1}, 0},
              {"mouse_check_button", {4}, 0},
              {"joystick_exists", {1}, 0},
              {"joystick_direction", {1}, 101},
              {"joystick_pov", {2}, -1},
              {"joystick_check_button", {1, 33}, 0},
              {"mouse_wheel_up", {}, 0}};
  for (const auto& row : idle) EXPECT_EQ(Call(row.name, row.args), row.expected) << row.name;

  // A synthesised key reaches the game through its own message queue.
  Call("keyboard_key_press", {'W'});
  pass.Frames(1);
  struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } held[] = {{"keyboard_check", {'W'}, 1},
              {"keyboard_check", {1}, 1},
              {"keyboard_check", {0}, 0},
              {"keyboard_check_pressed", {'W'}, 1},
              {"keyboard_check_direct", {'W'}, 1}};
  for (const auto& row : held)
    EXPECT_EQ(Call(row.name, row.args), row.expected) << row.name << " " << row.args[0];
  EXPECT_TRUE(F_KeyboardCheck('W'));
  pass.Frames(1);
  EXPECT_EQ(Call("keyboard_check_pressed", {'W'}), 0);
  Call("keyboard_clear", {'W'});
  EXPECT_EQ(Call("keyboard_check", {'W'}), 0);
  pass.Frames(1);
  EXPECT_EQ(Call("keyboard_check", {'W'}), 0);  // until it is pressed again
  Call("keyboard_key_release", {'W'});
  pass.Frames(1);

  Call("keyboard_set_map", {'A', 37});
  EXPECT_EQ(Call("keyboard_get_map", {'A'}), 37);
  Call("keyboard_unset_map", {});
  EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'A');

  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, 0);
  Window_PostMessage(win::WM_MBUTTONDOWN, win::MK_LBUTTON | win::MK_MBUTTON, 0);
  pass.Frames(1);
  EXPECT_EQ(Call("mouse_check_button_pressed", {3}), 1);
  Call("mouse_clear", {-1});
  EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
  EXPECT_EQ(Call("mouse_check_button", {0}), 1);
}

// The forms with nothing to do on this platform answer nothing: the result stays as the call gate set it.
TEST(InputBuiltins, InertFormsLeaveTheirResultUnset) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  const struct {
    const char* name;
    int argc;
  } inert[] = {{"device_mouse_dbclick_enable", 0},
               {"browser_input_capture", 1},
               {"gpio_set", 2},
               {"gpio_set_mode", 2},
               {"F_GPIO_Set_Function", 2},
               {"gpio_clear", 1},
               {"gpio_get", 1}};
  for (const auto& c : inert) {
    std::vector<RValue> args;
    for (int i = 0; i < c.argc; i++) args.push_back(Num(1));
    RValue r = CallValue(c.name, args);
    EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED) << c.name;
    ValueRelease(&r);
  }
}

// No joystick of the older interface exists here, but its queries still read their arguments: one that
// is no number is the reader's error, and the query answers "absent" all the same.
TEST(InputBuiltins, JoystickQueriesReportArgumentsThatAreNoNumber) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  struct {
    const char* name;
    int32_t bad;  // the position given undefined
    double answer;
  } cases[] = {{"joystick_exists", 0, 0},      {"joystick_axes", 0, 0}, {"joystick_xpos", 0, 0},
               {"joystick_direction", 0, 101}, {"joystick_pov", 0, -1}, {"joystick_check_button", 1, 0},
               {"joystick_name", 0, 0}};
  for (const auto& c : cases) {
    ErrorReport_Reset();
    RValue undefined;
    ValueSetUndefined(&undefined);
    std::vector<RValue> args = {Num(1)};
    if (std::string(c.name) == "joystick_check_button") args.push_back(Num(3));
    args[size_t(c.bad)] = undefined;
    RValue r = CallValue(c.name, args);
    if (ValueKind(&r) == VALUE_STRING)
      EXPECT_STREQ(ValueGetString(&r), "") << c.name;
    else
      EXPECT_EQ(ValueToReal(&r), c.answer) << c.name;
    ValueRelease(&r);
    EXPECT_EQ(LastError(), Error_BuildReport((std::string(c.name) + " argument " + std::to_string(c.bad + 1) +
                                              " incorrect type (undefined) expecting a Number (ZVGI32)")
                                                 .c_str(),
                                             true))
        << c.name;
  }
}

// keyboard_set_map reads its two keys in order: with both of a wrong kind, the first is the error
// the game is told of.
TEST(InputBuiltins, KeyMapNamesTheFirstArgumentThatIsNoNumber) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  static std::vector<std::string> s_errors;
  s_errors.clear();
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { s_errors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  RValue undefined;
  ValueSetUndefined(&undefined);
  RValue r = CallValue("keyboard_set_map", {undefined, undefined});
  ValueRelease(&r);
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  ASSERT_FALSE(s_errors.empty());
  EXPECT_NE(s_errors[0].find("keyboard_set_map argument 1 incorrect type (undefined)"), std::string::npos)
      << s_errors[0];
  Call("keyboard_unset_map", {});
  ErrorReport_Reset();
}

TEST(InputBuiltins, VirtualKeysFromScripts) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  double handle = Call("virtual_key_add", {10, 10, 20, 20, 'V'});
  EXPECT_EQ(handle, 1);
  Call("virtual_key_show", {handle});
  Window_PostMessage(win::WM_MOUSEMOVE, 0, Pos(12, 12));
  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, Pos(12, 12));
  pass.Frames(1);
  EXPECT_EQ(Call("keyboard_check_pressed", {'V'}), 1);
  pass.Frames(1);
  EXPECT_EQ(Call("keyboard_check", {'V'}), 1);
  Call("virtual_key_delete", {handle});
  // A handle that names no record is reported, not fatal, and changes nothing.
  for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"}) {
    ErrorReport_Reset();
    Call(name, {500});
    EXPECT_EQ(LastError(), Error_BuildReport("Illegal virtual key handle", false)) << name;
  }
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 'X'}), 1);
}

}  // namespace

namespace {

// The waits take the key or button that arrives; once the game is ending they give up instead of
// waiting for ever.
TEST(InputBuiltins, WaitsReturnTheInputOrGiveUpWhenTheGameEnds) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  pass.Frames(1);
  Key(win::WM_KEYDOWN, 'K');
  EXPECT_EQ(Call("keyboard_wait", {}), 'K');
  Window_PostMessage(win::WM_RBUTTONDOWN, win::MK_RBUTTON, 0);
  EXPECT_EQ(Call("mouse_wait", {}), 2);
  uint8_t running = RunnerRunning;
  RunnerRunning = 0;
  EXPECT_EQ(Call("keyboard_wait", {}), 0);
  EXPECT_EQ(Call("mouse_wait", {}), 0);
  RunnerRunning = running;
}

}  // namespace
