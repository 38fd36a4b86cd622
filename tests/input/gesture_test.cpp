// Touch gestures from synthetic mouse devices: fingers are set straight into the frame's input
// state, the pass runs on a clock the test moves, and every delivered event is noted with its map.
#include "input/gesture.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/function_table.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "input/io_state.h"
#include "tests/input/input_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

int64_t g_now = 0;
int64_t Clock() { return g_now; }

struct Seen {
  int32_t sub;
  std::map<std::string, double> data;
};
std::vector<Seen> g_seen;

void Observe(int32_t sub, int32_t index) {
  Seen s{sub, {}};
  DsMutexHold hold;
  if (CDS_Map* map = DsMapGet(index))
    for (DsMapNode* n = map->FirstNode(); n; n = map->NextNode(n))
      if (ValueKind(&n->data->key) == VALUE_STRING && ValueKind(&n->data->value) == VALUE_REAL)
        s.data[ValueGetString(&n->data->key)] = n->data->value.real;
  g_seen.push_back(s);
}

class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    IO_Reset();
    Gesture_Quit();
    Gesture_ResetSettings();
    Gesture_SetDpiSource(nullptr, nullptr);  // 96 both ways
    Gesture_SetClock(Clock);
    Gesture_SetObserver(Observe);
    layerMode_ = g_GameHeader.layerMode;
    g_GameHeader.layerMode = true;
    g_now = 1000000;
    g_seen.clear();
  }
  void TearDown() override {
    Gesture_Quit();
    Gesture_SetClock(nullptr);
    Gesture_SetObserver(nullptr);
    Gesture_ResetSettings();
    g_GameHeader.layerMode = layerMode_;
    IO_Reset();
  }
  static void Finger(int32_t device, bool down, int32_t x, int32_t y) {
    g_IOFrame.buttonDown[device][0] = down ? 1 : 0;
    g_IOFrame.rawMouseX[device] = x;
    g_IOFrame.rawMouseY[device] = y;
  }
  static void Lift(int32_t device) { g_IOFrame.buttonDown[device][0] = 0; }
  // One frame `ms` milliseconds after the last; the sub-kinds it raised.
  static std::vector<int32_t> Frame(int ms = 33) {
    g_now += int64_t(ms) * 1000;
    size_t before = g_seen.size();
    Gesture_Process();
    std::vector<int32_t> subs;
    for (size_t i = before; i < g_seen.size(); i++) subs.push_back(g_seen[i].sub);
    return subs;
  }
  static std::vector<int32_t> All() {
    std::vector<int32_t> subs;
    for (const Seen& s : g_seen) subs.push_back(s.sub);
    return subs;
  }
  static std::vector<int32_t> Only(std::vector<int32_t> wanted) {
    std::vector<int32_t> subs;
    for (const Seen& s : g_seen)
      for (int32_t w : wanted)
        if (s.sub == w) subs.push_back(s.sub);
    return subs;
  }
  static const Seen* Last(int32_t sub) {
    for (size_t i = g_seen.size(); i-- > 0;)
      if (g_seen[i].sub == sub) return &g_seen[i];
    return nullptr;
  }
  bool layerMode_ = false;
};

using Subs = std::vector<int32_t>;

TEST_F(Gestures, TapsAndDoubleTaps) {
  struct Case {
    bool counting;
    int taps;
    Subs expected;
  };
  const Case cases[] = {
      {true, 1, {GESTURE_TAP}},
      {true, 2, {GESTURE_TAP, GESTURE_TAP, GESTURE_DOUBLE_TAP}},
      {true, 3, {GESTURE_TAP, GESTURE_TAP, GESTURE_DOUBLE_TAP, GESTURE_TAP}},
      {false, 2, {GESTURE_DOUBLE_TAP}},
      {false, 1, {GESTURE_TAP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counting " << c.counting << ", taps " << c.taps);
    Gesture_Quit();
    g_seen.clear();
    Gesture_Settings().tapCount = c.counting;
    std::vector<double> counts;
    for (int t = 0; t < c.taps; t++) {
      Finger(0, true, 100 + t, 100);  // a pixel apart: within the double-tap distance
      Frame();
      Lift(0);
      Frame();
    }
    for (int i = 0; i < 10; i++) Frame();  // the double-tap time runs out
    EXPECT_EQ(All(), c.expected);
    for (const Seen& s : g_seen)
      if (s.sub == GESTURE_TAP) counts.push_back(s.data.at("tapcount"));
    for (size_t i = 0; i < counts.size(); i++) EXPECT_EQ(counts[i], c.counting ? double(i + 1) : 1.0);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
  }
  // The map of the last single tap: where, which device, where it started.
  const Seen* tap = Last(GESTURE_TAP);
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->data.size(), 21u);
  EXPECT_EQ(tap->data.at("touch"), 0);
  EXPECT_EQ(tap->data.at("rawposX"), 100);
  EXPECT_EQ(tap->data.at("posX"), 100);  // no views: the room is the window
  EXPECT_EQ(tap->data.at("guiposY"), 100);
  EXPECT_EQ(tap->data.at("rawstartposX"), 100);
}

TEST_F(Gestures, TapsTooFarApartOrTooLateAreNotDoubleTaps) {
  // Far apart: two single taps.
  Finger(0, true, 100, 100);
  Frame();
  Lift(0);
  Frame();
  Finger(0, true, 140, 100);
  Frame();
  Lift(0);
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(All(), (Subs{GESTURE_TAP, GESTURE_TAP}));
  EXPECT_EQ(g_seen[1].data.at("tapcount"), 1);
  // Late: the first tap's time is over before the second press.
  g_seen.clear();
  Finger(0, true, 100, 100);
  Frame();
  Lift(0);
  Frame();
  Frame(150);
  Finger(0, true, 100, 100);
  Frame();
  Lift(0);
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(All(), (Subs{GESTURE_TAP, GESTURE_TAP}));
}

TEST_F(Gestures, DragsAndFlicks) {
  struct Case {
    const char* name;
    bool hold;     // start by holding still past the drag time (else by moving)
    int lastStep;  // pixels moved in the last frame before the release (0: a still frame first)
    Subs expected;
  };
  const Subs slow = {GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAGGING, GESTURE_DRAG_END};
  const Subs fast = {GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK};
  const Case cases[] = {
      {"held, slow release", true, 0, slow},
      {"held, fast release", true, 30, fast},
      {"moved, slow release", false, 0, slow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gesture_Quit();
    g_seen.clear();
    Finger(0, true, 100, 100);
    Frame();
    if (c.hold) {
      for (int i = 0; i < 6; i++) Frame();  // 0.2 s still
      EXPECT_EQ(All(), (Subs{GESTURE_DRAG_START}));
    } else {
      Finger(0, true, 100, 120);  // 0.21 inch in one frame
      EXPECT_EQ(Frame(), (Subs{GESTURE_DRAG_START}));
    }
    Finger(0, true, 110, 120);
    Frame();
    if (c.lastStep) {
      Finger(0, true, 110 + c.lastStep, 120);
    } else {
      Finger(0, true, 115, 120);
      Frame();
      Frame();  // still
    }
    Frame();
    Lift(0);
    Frame();
    EXPECT_EQ(All(), c.expected);
    const Seen* start = &g_seen[0];
    EXPECT_EQ(start->data.at("rawposX"), 100);
    EXPECT_EQ(start->data.at("rawposY"), 100);
    const Seen* dragging = &g_seen[1];
    EXPECT_EQ(dragging->data.at("rawdiffX"), 10);
    const Seen* end = Last(GESTURE_DRAG_END);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->data.at("isflick"), c.lastStep ? 1 : 0);
    EXPECT_EQ(end->data.at("rawstartposX"), 100);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
  }
}

// Two fingers 100 pixels apart on a line, each moved `step` pixels a frame along it (positive:
// apart) or, with `same`, both the same way.
TEST_F(Gestures, Pinches) {
  struct Case {
    const char* name;
    int step;
    bool same;
    Subs expected;
  };
  const Case cases[] = {
      {"apart", 10, false, {GESTURE_PINCH_START, GESTURE_PINCH_OUT, GESTURE_PINCH_OUT, GESTURE_PINCH_END}},
      {"together", -10, false, {GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_IN, GESTURE_PINCH_END}},
      {"same direction", 10, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gesture_Quit();
    g_seen.clear();
    int a = 100, b = 200;
    Finger(0, true, a, 100);
    Finger(1, true, b, 100);
    Frame();
    for (int i = 0; i < 4; i++) {
      a -= c.same ? -c.step : c.step;
      b += c.step;
      Finger(0, true, a, 100);
      Finger(1, true, b, 100);
      Frame();
    }
    Lift(1);
    Frame();
    Lift(0);
    Frame();
    Frame();
    EXPECT_EQ(Only({GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_END}),
              c.expected);
    if (c.same) continue;
    const Seen* start = Last(GESTURE_PINCH_START);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->data.size(), 23u);
    EXPECT_EQ(start->data.at("relativescale"), 1);
    EXPECT_EQ(start->data.at("touch1"), 0);
    EXPECT_EQ(start->data.at("touch2"), 1);
    EXPECT_EQ(start->data.at("rawmidpointX"), 150);
    // Started at 120 pixels apart (after the first step); the last move took them to 100 + 8 steps.
    const Seen* last = Last(c.step > 0 ? GESTURE_PINCH_OUT : GESTURE_PINCH_IN);
    ASSERT_NE(last, nullptr);
    double d = 100 + 8 * c.step, before = d - 2 * c.step, first = 100 + 4 * c.step;
    EXPECT_NEAR(last->data.at("relativescale"), d / before, 1e-6);
    EXPECT_NEAR(last->data.at("absolutescale"), d / first, 1e-6);
    EXPECT_EQ(last->data.at("rawposX2"), 100 + 4 * c.step + 100);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
  }
}

// Fingers that pass through one spot just as the pinch starts have no start distance: the scales
// stay finite, measured from the first distance seen.
TEST_F(Gestures, PinchStartingOnOneSpotKeepsFiniteScales) {
  const int a[] = {100, 110, 120, 130, 140}, b[] = {140, 130, 120, 110, 100};
  for (int i = 0; i < 5; i++) {
    Finger(0, true, a[i], 100);
    Finger(1, true, b[i], 100);
    Frame();
  }
  Subs pinch = Only({GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT});
  EXPECT_EQ(pinch, (Subs{GESTURE_PINCH_START, GESTURE_PINCH_OUT}));
  const Seen* out = Last(GESTURE_PINCH_OUT);
  ASSERT_NE(out, nullptr);
  EXPECT_DOUBLE_EQ(out->data.at("relativescale"), 2.0);
  EXPECT_DOUBLE_EQ(out->data.at("absolutescale"), 2.0);
}

// Two fingers 100 pixels apart turned about their midpoint, `degrees` a frame, 20 ms frames.
TEST_F(Gestures, Rotations) {
  struct Case {
    const char* name;
    double startDegrees;  // direction of the line from finger 1 to finger 2 (0: straight down)
    double degrees;
    int frames;
    bool starts;
  };
  const Case cases[] = {
      {"turning", 90, 2, 14, true},
      {"turning back", 90, -2, 14, true},
      {"across the zero direction", -10, 2, 14, true},
      {"too short a time", 90, 3, 6, false},
      {"too small a turn", 90, 0.25, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gesture_Quit();
    g_seen.clear();
    auto place = [](double degrees) {
      // The angle the gestures measure: acos(dy / length), counted on past pi when dx is negative.
      double r = degrees * 3.14159265358979323846 / 180;
      double dx = 50 * std::sin(r), dy = 50 * std::cos(r);
      Finger(0, true, int(std::lround(500 - dx)), int(std::lround(500 - dy)));
      Finger(1, true, int(std::lround(500 + dx)), int(std::lround(500 + dy)));
    };
    double angle = c.startDegrees;
    place(angle);
    Frame(20);
    for (int i = 0; i < c.frames; i++) {
      angle += c.degrees;
      place(angle);
      Frame(20);
    }
    Lift(0);
    Frame(20);
    Frame(20);
    Subs rotation = Only({GESTURE_ROTATE_START, GESTURE_ROTATING, GESTURE_ROTATE_END});
    if (!c.starts) {
      EXPECT_EQ(rotation, Subs{});
      continue;
    }
    ASSERT_GE(rotation.size(), 3u);
    EXPECT_EQ(rotation.front(), GESTURE_ROTATE_START);
    EXPECT_EQ(rotation.back(), GESTURE_ROTATE_END);
    double sum = 0;
    int turns = 0;
    for (const Seen& s : g_seen) {
      if (s.sub != GESTURE_ROTATING) continue;
      // Whole pixels make each step a little off the exact turn, never a full circle off.
      EXPECT_NEAR(s.data.at("relativeangle"), c.degrees, 1.0);
      sum += s.data.at("relativeangle");
      EXPECT_NEAR(s.data.at("absoluteangle"), sum, 1e-3);
      turns++;
    }
    EXPECT_GE(turns, 1);
    const Seen* start = Last(GESTURE_ROTATE_START);
    EXPECT_EQ(start->data.size(), 23u);
    EXPECT_EQ(start->data.at("absoluteangle"), 0);
    EXPECT_NEAR(start->data.at("rawpivotX"), 500, 1);
  }
}

// Window positions at the ends of their range: the move between them is the whole range (a drag),
// not what a 32-bit difference would wrap to (one pixel back, a tap).
TEST_F(Gestures, AMoveAcrossTheWholePositionRangeDrags) {
  Finger(0, true, INT32_MIN, 100);
  Frame();
  Finger(0, true, INT32_MAX, 100);
  EXPECT_EQ(Frame(), (Subs{GESTURE_DRAG_START}));
  Lift(0);
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(Only({GESTURE_TAP}), Subs{});
  EXPECT_EQ(Gesture_ActiveCount(), 0);
}

TEST_F(Gestures, NothingWithoutLayerMode) {
  g_GameHeader.layerMode = false;
  Finger(0, true, 100, 100);
  Frame();
  Lift(0);
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(All(), Subs{});
  EXPECT_EQ(Gesture_TouchCount(), 0);
}

TEST_F(Gestures, SettingBuiltinsRoundTrip) {
  static bool registered = false;
  if (!registered) InitGestureFunctions();
  registered = true;
  struct Case {
    const char* setter;
    const char* getter;
    double value, expected;
  };
  const Case cases[] = {
      {"gesture_drag_time", "gesture_get_drag_time", 0.25, 0.25},
      {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.5, 0.5},
      {"gesture_rotate_time", "gesture_get_rotate_time", 1.5, 1.5},
      {"gesture_drag_distance", "gesture_get_drag_distance", 0.5, 0.5},
      {"gesture_flick_speed", "gesture_get_flick_speed", 3, 3},
      {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.25, 0.25},
      {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.5, 0.5},
      {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30, 30},
      {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60, 60},
      {"gesture_rotate_angle", "gesture_get_rotate_angle", 10, 10},
      {"gesture_tap_count", "gesture_get_tap_count", 0, 0},
      {"gesture_tap_count", "gesture_get_tap_count", 2, 1},
      // Times beyond what the clock holds stay within it rather than wrapping.
      {"gesture_drag_time", "gesture_get_drag_time", 1e300, 4.611686018427388e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    // A setter returns nothing: its result stays undefined.
    RValue r = CallValue(c.setter, {Num(c.value)});
    EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
    ValueRelease(&r);
    EXPECT_DOUBLE_EQ(Call(c.getter, {}), c.expected);
  }
  EXPECT_EQ(Gesture_Settings().doubleTapTime, 500000);
}

// In a running game: local events reach only the instances under the finger whose objects have
// the event, while the global form reaches every instance of the objects that have it.
TEST(GestureGame, LocalAndGlobalDelivery) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  bool layers = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;
  g_now = 5000000;
  Gesture_SetClock(Clock);
  InputTrace().clear();
  auto frame = [&pass] {
    g_now += 33000;
    pass.Frames(1);
  };
  auto pos = [](int x, int y) { return intptr_t((uint32_t(y) << 16) | uint32_t(x)); };
  frame();  // the first frame's update takes no window input
  Window_PostMessage(win::WM_MOUSEMOVE, 0, pos(155, 155));
  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, pos(155, 155));
  frame();
  Window_PostMessage(win::WM_LBUTTONUP, 0, pos(155, 155));
  frame();
  std::vector<std::string> gestures;
  for (const std::string& e : InputTrace())
    if (e.rfind("13:", 0) == 0 || e.rfind("data:", 0) == 0) gestures.push_back(e);
  ASSERT_EQ(gestures.size(), 6u);
  EXPECT_EQ(gestures[0], "13:0:100003");
  EXPECT_EQ(gestures[1].substr(gestures[1].rfind(':')), ":1");  // tapcount 1
  EXPECT_EQ(gestures[2], "13:64:100003");
  EXPECT_EQ(gestures[4], "13:64:100004");
  g_GameHeader.layerMode = layers;
  Gesture_SetClock(nullptr);
  pass.End();
  EXPECT_EQ(Gesture_ActiveCount(), 0);  // the game's end took them
}

// A global gesture event that changes a parent rebuilds the event lists under the walk: with oKeys
// under oTouch, oKeys's global tap puts oMouse under oTouch too, and every instance of the three
// objects then gets the global tap, oTouch's own among them.
TEST(GestureGame, AParentChangedByAGlobalGestureLeavesNoObjectOut) {
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  bool layers = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;
  g_now = 5000000;
  Gesture_SetClock(Clock);
  EXPECT_EQ(Call("object_set_parent", {0, 2}), 0);
  InputEventCall() = [](CInstance* self) {
    if (CurrentEventKind != 13 || CurrentEventSubKind != 64 || self->id != 100001) return;
    InputEventCall() = nullptr;
    Call("object_set_parent", {1, 2});
  };
  auto frame = [&pass] {
    g_now += 33000;
    pass.Frames(1);
  };
  auto pos = [](int x, int y) { return intptr_t((uint32_t(y) << 16) | uint32_t(x)); };
  frame();
  Window_PostMessage(win::WM_MOUSEMOVE, 0, pos(155, 155));
  Window_PostMessage(win::WM_LBUTTONDOWN, win::MK_LBUTTON, pos(155, 155));
  frame();
  InputTrace().clear();
  Window_PostMessage(win::WM_LBUTTONUP, 0, pos(155, 155));
  frame();
  std::vector<std::string> global;
  for (const std::string& e : InputTrace())
    if (e.rfind("13:64:", 0) == 0) global.push_back(e.substr(6));
  EXPECT_EQ(global, (std::vector<std::string>{"100001", "100002", "100003", "100004"}));
  g_GameHeader.layerMode = layers;
  Gesture_SetClock(nullptr);
}

}  // namespace
