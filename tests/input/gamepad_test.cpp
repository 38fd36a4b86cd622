// Gamepads: the record's thresholds and dead zone, the gp_* translation, the mapping database, and
// the built-ins over a fake pad back end (connection notices, presses across frames, vibration).
#include "input/gamepad.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pad/pad.h"
#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "world/async_requests.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_joystick.h"
#include "input/gamepad_mapping.h"
#include "input/io_handlers.h"
#include "input/io_record.h"
#include "input/io_state.h"
#include "tests/input/input_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

// The gp_* values sit just above 32768, the number these tests also add to an axis index to ask
// for its inverse. A raw index such as 0 or 7 is below that range, so the translators can tell the
// two apart.
constexpr int32_t gp_face1 = 32769, gp_face2 = 32770, gp_shoulderlb = 32775, gp_padu = 32781, gp_padr = 32784,
                  gp_axislh = 32785, gp_axislv = 32786, gp_axisrv = 32788;

struct Case {
  float deadZone;
  float value;
  float expected;
};

TEST(GamepadRecordValues, DeadZoneStretchesTheRestOfTheRange) {
  const Case cases[] = {
      {0.0f, 0.3f, 0.3f}, {0.0f, -0.7f, -0.7f}, {0.2f, 0.1f, 0.0f},
      {0.2f, 0.6f, 0.5f}, {0.2f, -0.6f, -0.5f}, {0.2f, 0.2f, 0.0f},
      {1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, -1.0f}, {1.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    // A fresh record for each row keeps the values of one row from reaching the next.
    GamepadRecord r(2, 2);
    r.deadZone = c.deadZone;
    float axes[2] = {c.value, 0};
    // The button array may be null even though the record has two buttons, since only the axes
    // matter here.
    r.SetValues(nullptr, axes);
    EXPECT_NEAR(r.AxisValue(0), c.expected, 1e-5) << c.deadZone << " " << c.value;
    // Adding 32768 to the axis index asks for the same axis with its sign turned round.
    EXPECT_NEAR(r.AxisValue(0 + 32768), -c.expected, 1e-5) << "inverted";
  }
}

// Pressed and released are edges between two successive SetValues calls, while down is the level
// of the latest one. With the threshold at 0.4, going from 0.5 to 0.9 stays down without a new
// press, and falling to 0.3 is the release.
TEST(GamepadRecordValues, ThresholdPressAndReleaseAcrossFrames) {
  GamepadRecord r(2, 1);
  r.threshold = 0.4f;
  const float frames[][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.9f, 0.0f}, {0.3f, 0.0f}};
  const bool down[] = {false, true, true, false}, pressed[] = {false, true, false, false},
             released[] = {false, false, false, true};
  for (int i = 0; i < 4; i++) {
    float axes[1] = {0};
    r.SetValues(frames[i], axes);
    EXPECT_EQ(r.ButtonDown(0), down[i]) << i;
    EXPECT_EQ(r.ButtonPressed(0), pressed[i]) << i;
    EXPECT_EQ(r.ButtonReleased(0), released[i]) << i;
  }
  // The record has two buttons, so -1 and 2 lie just outside either end and read 0 rather than
  // touching memory beyond the store.
  EXPECT_EQ(r.ButtonValue(-1), 0.0f);
  EXPECT_EQ(r.ButtonValue(2), 0.0f);
}

TEST(GamepadRecordValues, AxisHalvesReadAsButtonsAndButtonsAsAxes) {
  GamepadRecord r(2, 2);
  r.deadZone = 0.1f;
  float buttons[2] = {0, 0.75f};
  float axes[2] = {-0.8f, 0.05f};
  r.SetValues(buttons, axes);
  EXPECT_TRUE(r.ButtonDown(4096 + 8192 + 0));   // axis 0, negative half
  EXPECT_FALSE(r.ButtonDown(4096 + 0));         // axis 0, positive half
  EXPECT_FALSE(r.ButtonDown(4096 + 8192 + 1));  // within the dead zone
  EXPECT_FALSE(r.ButtonDown(4096 + 7));         // no such axis
  // A new record counts as having had everything at rest, so input present in its first SetValues
  // is already a press.
  EXPECT_TRUE(r.ButtonPressed(4096 + 8192 + 0));
  EXPECT_FLOAT_EQ(r.AxisValue(4096 + 1), 0.75f);
  EXPECT_EQ(r.AxisValue(-3), 0.0f);
}

// Resizing the table is logged on the error console, whatever the size, once when the slots are set
// up and once more when shut-down empties them; a new record names its axis store on the debug console.
TEST(GamepadTable, CountChangesAndNewRecordsAreLogged) {
  CaptureConsole errors, debug;
  tagIConsole* savedErrors = ErrorConsole;
  tagIConsole* savedDebug = DebugConsole;
  ErrorConsole = &errors;
  DebugConsole = &debug;
  Gamepad_SetCount(3);
  Gamepad_SetCount(3);
  GamepadRecord record(16, 4);
  int32_t counted = Gamepad_Count();
  // Taken before Gamepad_Setup, because the records made there write to the debug console too and
  // would hide how many lines the single record above produced.
  size_t recordLines = debug.writes.size();
  // The argument counts the slots wanted beyond the four pad slots: 0 gives 4 here, and the 8 used
  // by the GamepadBuiltins fixture gives 12.
  Gamepad_Setup(0);
  int32_t setUp = Gamepad_Count();
  Gamepad_End();
  // The consoles go back before the first check: an ASSERT leaves the test at once and would
  // otherwise leave the global pointers aimed at destroyed locals.
  ErrorConsole = savedErrors;
  DebugConsole = savedDebug;
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(setUp, 4);
  EXPECT_EQ(Gamepad_Count(), 0);
  EXPECT_EQ(errors.writes,
            (std::vector<std::string>{
                "Attempting to set gamepadcount to 3\n", "Attempting to set gamepadcount to 3\n",
                "Attempting to set gamepadcount to 4\n", "Attempting to set gamepadcount to 0\n"}));
  ASSERT_EQ(recordLines, 1u);
  // Searching with rfind from position 0 is a test for a prefix. The address that follows differs
  // from run to run, so it can't be compared.
  EXPECT_EQ(debug.writes[0].rfind("GAMEPAD: 4 axis values (last) at 0x", 0), 0u) << debug.writes[0];
  EXPECT_EQ(debug.writes.size(), 1u + 4u);  // one line for each of the four pad records
}

// Slot 0 is a pad slot and slot 5 a joystick slot, and they translate differently. A pad slot maps
// a constant to the pad's own bit or axis and an unknown large value to 0. A joystick slot
// subtracts the first constant of the group, as in 32784 - 32769 = 15 for gp_padr, and hands back
// what it doesn't know unchanged.
TEST(GamepadTranslate, GpConstantsPerKindOfSlot) {
  // Each row is put through both translators, so button and axis are the two results expected for
  // the same input, including the case where a button constant is asked for as an axis.
  struct T {
    int32_t slot, in, button, axis;
  };
  const T cases[] = {
      {0, gp_face1, 12, 0},         {0, gp_shoulderlb, 10, 0}, {0, gp_padu, 0, 0},
      {0, gp_padr, 3, 0},           {0, gp_axislh, 0, 0},      {0, gp_axislv, 0, 1 + 32768},
      {0, gp_axisrv, 0, 3 + 32768}, {0, 40000, 0, 0},          {0, 7, 7, 7},
      {5, gp_face1, 0, 32769},      {5, gp_padr, 15, 32784},   {5, gp_axislv, 32786, 1},
      {5, 40000, 40000, 40000},
  };
  for (const T& c : cases) {
    EXPECT_EQ(Gamepad_TranslateButton(c.slot, c.in), c.button) << c.slot << " " << c.in;
    EXPECT_EQ(Gamepad_TranslateAxis(c.slot, c.in), c.axis) << c.slot << " " << c.in;
  }
}

// The mapping table is shared by the whole process, so it is emptied on both sides of each test to
// keep lines from leaking between them.
class Mappings : public ::testing::Test {
 protected:
  void SetUp() override { Mapping_Clear(); }
  void TearDown() override { Mapping_Clear(); }
};

// A line is an id, a name and then key:value pairs. A key that is not known (zz) is passed over,
// and an empty value (guide) leaves its element at MAP_NONE; neither makes the line fail.
TEST_F(Mappings, LinesParseIntoElements) {
  ASSERT_TRUE(Mapping_ParseLine(
      "0300000000000000504944564944,Pad One,platform:Linux,a:b1,dpdown:h0.4,leftx:a3,guide:,zz:b9,"));
  const MappingRecord* r = Mapping_Find("0300000000000000504944564944", 6);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "Pad One");
  EXPECT_EQ(r->elements[0].kind, MAP_BUTTON);
  EXPECT_EQ(r->elements[0].index, 1);
  EXPECT_EQ(r->elements[13].kind, MAP_HAT);  // dpdown
  EXPECT_EQ(r->elements[13].index, 0);
  // The hat value h0.4 carries two numbers: hat 0, and the direction bit 4 within it.
  EXPECT_EQ(r->elements[13].hatMask, 4);
  EXPECT_EQ(r->elements[16].kind, MAP_AXIS);  // leftx
  EXPECT_EQ(r->elements[16].index, 3);
  EXPECT_EQ(r->elements[8].kind, MAP_NONE);  // empty value
  // A lookup needs both the id and the platform to match, so the Linux line stays hidden from
  // platform 0.
  EXPECT_EQ(Mapping_Find("0300000000000000504944564944", 0), nullptr);
}

// Platform names are compared without regard to case, and a name that is not known falls back to
// 0, the same number as Windows.
TEST_F(Mappings, PlatformKeys) {
  const struct {
    const char* value;
    int32_t platform;
  } cases[] = {{"Windows", 0}, {"Mac OS X", 1}, {"LINUX", 6}, {"Other", 0}};
  for (const auto& c : cases) {
    // Needed because two rows share platform 0: the record left by "Windows" would otherwise
    // satisfy the lookup for "Other".
    Mapping_Clear();
    ASSERT_TRUE(Mapping_ParseLine((std::string("id,n,platform:") + c.value + ",a:b0,").c_str()));
    // The line spelled the id in lower case, so this also checks that ids match whatever their
    // case.
    EXPECT_NE(Mapping_Find("ID", c.platform), nullptr) << c.value;
  }
}

// The text mixes the line endings \r\n, \n and a lone \r, all of which end a line. Comments and
// blank lines are skipped without a message, while a line with fewer than two commas is logged.
TEST_F(Mappings, LaterLineOverridesAndMalformedLinesAreSkipped) {
  const char text[] =
      "# comment\r\n"
      "abc,First,platform:Windows,a:b0,\n"
      "no commas here\n"
      "one,comma\n"
      "\n"
      "ABC,Second,platform:Windows,a:b5,b:q7,\r"
      "def,Cut,platform:Windows,x:b2,nocolon,y:b3,\n";
  CaptureConsole log;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &log;
  // The length leaves out the terminating zero. The 3 counts the lines taken in: the second abc
  // line counts although it overrides the first, and so do the lines with a bad value or a pair
  // cut short.
  EXPECT_EQ(Mapping_ParseText(text, sizeof text - 1), 3);
  ErrorConsole = saved;
  EXPECT_EQ(log.writes, (std::vector<std::string>{"Unable to parse mapping string - no commas here\n",
                                                  "Unable to parse mapping string - one,comma\n",
                                                  "Unable to parse gamepad mapping value - q7"}));
  const MappingRecord* r = Mapping_Find("abc", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "Second");
  // Both abc lines stay in the table, as the description below shows with the newest first; the
  // lookup returns the later one.
  EXPECT_EQ(r->elements[0].index, 5);
  EXPECT_EQ(r->elements[1].kind, MAP_NONE);  // "q7" is not a value
  const MappingRecord* cut = Mapping_Find("def", 0);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->elements[2].kind, MAP_BUTTON);
  EXPECT_EQ(cut->elements[3].kind, MAP_NONE);  // after the pair without a colon
  EXPECT_EQ(Mapping_Describe(),
            "def,Cut,platform:Windows,x:b2,\n"
            "ABC,Second,platform:Windows,a:b5,\n"
            "abc,First,platform:Windows,a:b0,\n");
}

// The described text has to be valid input again, with the same number of lines and the same
// content. The table is cleared in between so that the second description can't contain anything
// left from the first parse.
TEST_F(Mappings, BuiltInLinesRoundTrip) {
  const char* text = Mapping_BuiltIn();
  int32_t parsed = Mapping_ParseText(text, std::strlen(text));
  EXPECT_GT(parsed, 0);
  std::string described = Mapping_Describe();
  Mapping_Clear();
  EXPECT_EQ(Mapping_ParseText(described.data(), described.size()), parsed);
  EXPECT_EQ(Mapping_Describe(), described);
}

// A pad back end the test drives.
class FakePads final : public pad::PadBackend {
 public:
  bool Load() override { return true; }
  void Rescan() override {}
  // A false result means the pad isn't there, and the caller's state is then left unwritten. The
  // values in state survive a detach, so a test can hold a button on a pad that has gone.
  bool GetState(int32_t p, pad::PadState* s) override {
    if (p < 0 || p >= 4 || !attached[p]) return false;
    *s = state[p];
    return true;
  }
  int32_t SubType(int32_t p) override { return subType[p]; }
  void SetVibration(int32_t p, uint16_t l, uint16_t r) override {
    vibration[p][0] = l;
    vibration[p][1] = r;
  }
  void Joysticks(std::vector<pad::JoystickInfo>* out) override { *out = joysticks; }
  // The position in joysticks is also the position in sticks. An instance that is not listed
  // answers false, which is how a test makes a device stop responding.
  bool GetJoystick(int32_t instance, pad::JoystickState* s) override {
    for (size_t i = 0; i < joysticks.size(); i++)
      if (joysticks[i].instance == instance) {
        *s = sticks[i];
        return true;
      }
    return false;
  }
  bool attached[4] = {};
  pad::PadState state[4];
  int32_t subType[4] = {1, 1, 1, 1};
  uint16_t vibration[4][2] = {};
  // Kept in step with sticks: entry i of both describes the same device, so Plug and Unplug must
  // change the two together.
  std::vector<pad::JoystickInfo> joysticks;
  std::vector<pad::JoystickState> sticks;
  // A joystick of 3 buttons, 3 axes and a hat.
  void Plug(int32_t instance, const char* guid, const char* name) {
    joysticks.push_back({instance, guid, name, 3, 3, 1});
    pad::JoystickState st;
    st.buttons = {0, 0, 0};
    st.axes = {0, 0, 0};
    st.hats = {0};
    sticks.push_back(st);
  }
  void Unplug(int32_t instance) {
    for (size_t i = 0; i < joysticks.size(); i++)
      if (joysticks[i].instance == instance) {
        // Later entries move down by one, so after an unplug the index of a stick changes while
        // its instance number does not.
        joysticks.erase(joysticks.begin() + long(i));
        sticks.erase(sticks.begin() + long(i));
        return;
      }
  }
};

// Record is a plain function with no fixture to write to, so the notices collect in a global that
// SetUp empties for each test.
std::vector<std::pair<std::string, int32_t>> g_notices;
void Record(const char* type, int32_t slot) { g_notices.emplace_back(type, slot); }

class GamepadBuiltins : public ::testing::Test {
 protected:
  // The back end and the notice handler are in place before the library is loaded and the slots
  // are made, so that those steps already work against the fake pads.
  void SetUp() override {
    g_notices.clear();
    pad::Pad_SetBackend(&pads);
    Gamepad_SetNotice(Record);
    GamepadXInput_Reset();
    // Built-ins are registered for the whole process, so this happens for the first test of the
    // fixture and is skipped for the rest.
    static bool registered = false;
    if (!registered) InitGamepadFunctions();
    registered = true;
    GamepadXInput_Load();
    Gamepad_Setup(8);
  }
  // The slots are dropped while the fake back end is still set, and the pointer to it is cleared
  // last, before the pads member it refers to is destroyed.
  void TearDown() override {
    Gamepad_End();
    GamepadXInput_Reset();
    Gamepad_SetNotice(nullptr);
    pad::Pad_SetBackend(nullptr);
  }
  FakePads pads;
};

// Follows one pad through its whole life. GamepadXInput_Poll looks for pads that have appeared,
// while each GamepadXInput_Update stands for a frame: it reads the state, moves the press and
// release edges on, and notices a pad that has gone.
TEST_F(GamepadBuiltins, PlugInPressAndUnplug) {
  EXPECT_EQ(Call("gamepad_get_device_count", {}), 12);
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
  EXPECT_EQ(Call("gamepad_button_count", {0}), 0);
  pads.attached[0] = true;
  GamepadXInput_Poll();
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], std::make_pair(std::string("gamepad discovered"), 0));
  EXPECT_STREQ(Gamepad_Get(0)->Description(), "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
  EXPECT_EQ(Call("gamepad_button_count", {0}), 16);
  EXPECT_EQ(Call("gamepad_axis_count", {0}), 4);

  pads.state[0].buttons = 1u << 12;  // A
  pads.state[0].leftY = 32767;       // pushed up
  pads.state[0].leftTrigger = 255;
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_button_check_pressed", {0, gp_face1}), 1);
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 1);
  // The pad reports up as positive and the game expects it negative, so the translated vertical
  // axis is inverted: 32767 reads close to -1.
  EXPECT_LT(Call("gamepad_axis_value", {0, gp_axislv}), -0.99);
  // Triggers are divided by 256, so a full pull of 255 gives 0.99609375 and never quite 1.
  EXPECT_NEAR(Call("gamepad_button_value", {0, gp_shoulderlb}), 255.0 / 256.0, 1e-6);
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_button_check_pressed", {0, gp_face1}), 0);
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 1);
  pads.state[0].buttons = 0;
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_button_check_released", {0, gp_face1}), 1);

  // Strengths are limited to 1 and scaled to 65535 with the fraction dropped: 0.5 gives 32767.5,
  // stored as 32767, and 2.0 gives 65535.
  Call("gamepad_set_vibration", {0, 0.5, 2.0});
  GamepadXInput_Update();
  EXPECT_EQ(pads.vibration[0][0], 32767);
  EXPECT_EQ(pads.vibration[0][1], 65535);

  pads.attached[0] = false;
  // The button is held at the moment the pad disappears, to show that a lost pad's slot reads as
  // released and empty rather than keeping or taking in old state.
  pads.state[0].buttons = 1u << 12;
  GamepadXInput_Update();
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[1], std::make_pair(std::string("gamepad lost"), 0));
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 0);
  EXPECT_EQ(Call("gamepad_button_count", {0}), 0);
  EXPECT_STREQ(Gamepad_Get(0)->Description(), "");
}

// With these two the input update sees no key and no cursor, so the recording doesn't depend on
// the machine running the test.
int16_t NoKeys(int) { return 0; }
bool NoCursor(int32_t*, int32_t*) { return false; }

TEST_F(GamepadBuiltins, PlaybackReadsNoLivePad) {
  // Static because IO_SetPlatform is handed its address and later updates go through it.
  static const IOPlatform platform = {NoKeys, NoCursor};
  IO_Reset();
  IO_SetPlatform(&platform);
  pads.attached[0] = true;
  GamepadXInput_Poll();
  const char* dir = std::getenv("TEST_TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/pads.rec";
  // The first flag opens the file for recording and the second for playback; the same file is
  // written here and then read back below.
  IO_OpenRecordFileAs(path.c_str(), true, false);
  for (int frame = 0; frame < 3; frame++) IO_Update();
  IO_CloseRecordFile();
  IO_OpenRecordFileAs(path.c_str(), false, true);
  ASSERT_TRUE(IO_PlaybackActive());
  // A pad pressed while a recording plays: the frames come from the file alone.
  pads.state[0].buttons = 1u << 12;
  IO_Update();
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 0);
  IO_CloseRecordFile();
  // The button has been held since playback, but it is seen only now, in the first update after
  // the file is closed.
  IO_Update();  // live again
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 1);
  IO_SetPlatform(nullptr);
  IO_Reset();
}

TEST_F(GamepadBuiltins, RestartRaisesDiscoveredForConnectedPads) {
  pads.attached[2] = true;
  GamepadXInput_Poll();
  // Drops the notice raised by the poll itself, so what remains comes from Gamepad_PostDiscovered,
  // which reports connected slots and passes over the empty ones.
  g_notices.clear();
  Gamepad_PostDiscovered();
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].second, 2);
}

// A setting outside 0 to 1 is refused with an error and the previous value stays: the dead zone
// keeps 0.25 and the threshold its initial 0.5.
TEST_F(GamepadBuiltins, SettingsKeepTheirRangeAndBadSlotsAnswerZero) {
  ErrorReport_Reset();
  Call("gamepad_set_axis_deadzone", {1, 0.25});
  EXPECT_EQ(LastError(), "");
  Call("gamepad_set_axis_deadzone", {1, 1.5});
  EXPECT_EQ(LastError(), Error_BuildReport("Axis dead zone is outside the accepted range", false));
  EXPECT_EQ(Call("gamepad_get_axis_deadzone", {1}), 0.25);
  ErrorReport_Reset();
  Call("gamepad_set_button_threshold", {1, -0.1});
  EXPECT_EQ(LastError(), Error_BuildReport("Button threshold is outside the accepted range", false));
  EXPECT_EQ(Call("gamepad_get_button_threshold", {1}), 0.5);
  ErrorReport_Reset();
  // The fixture has 12 slots, so 12 is the first one past the end. The slot is judged before the
  // value, which is why the 1.5 below raises no range error.
  for (double slot : {-1.0, 12.0, 1e9}) {
    EXPECT_EQ(Call("gamepad_is_connected", {slot}), 0);
    EXPECT_EQ(Call("gamepad_button_check", {slot, gp_face1}), 0);
    EXPECT_EQ(Call("gamepad_axis_value", {slot, 0}), 0);
    EXPECT_EQ(Call("gamepad_get_button_threshold", {slot}), 0);
    Call("gamepad_set_axis_deadzone", {slot, 1.5});  // a bad slot: nothing said
  }
  EXPECT_EQ(LastError(), "");
}

// Without the pad library the pad built-ins still answer (0), after naming the missing library once
// on the release console; the colour built-in only says what it would set.
TEST_F(GamepadBuiltins, WithoutThePadLibraryItIsNamedOnce) {
  // Undoes the load done by SetUp, which puts the module in the state of having no library.
  GamepadXInput_Reset();
  CaptureConsole log;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &log;
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 0);
  EXPECT_EQ(Call("gamepad_axis_value", {0, 0}), 0);
  // Script colours hold red in the low byte, and the message shows it moved to the high one with
  // an extra bit above: 0x0000FF becomes 0xFF0000, then 0x1FF0000.
  Call("gamepad_set_colour", {0, 0x0000FF});  // script red
  ReleaseConsole = saved;
  EXPECT_EQ(log.writes, (std::vector<std::string>{"!!!!! xinput1_3.dll not found. Gamepad support disabled",
                                                  "setting pad color to 0x1ff0000\n"}));
}

// The mapping built-ins: a line that does not parse is named on the error console and adds nothing; a
// file is read from the save area, or beside the program, and gives the number of lines it added (its
// bad lines named); a file in neither place gives 0 and says nothing.
TEST_F(GamepadBuiltins, MappingBuiltinsNameWhatTheyCannotParse) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string save = std::string(tmp ? tmp : "/tmp") + "/pad_mapping_save/";
  const std::string bundle = std::string(tmp ? tmp : "/tmp") + "/pad_mapping_bundle/";
  ASSERT_EQ(std::system(("mkdir -p " + save + " " + bundle).c_str()), 0);
  // The file is written to the bundle folder alone, so reading it goes through the fallback after
  // the save area has come up empty.
  std::ofstream(bundle + "pads.txt") << "# extra pads\r\n"
                                        "cccc,File Pad,platform:Linux,a:b1,\r\n"
                                        "broken line\r\n"
                                        "dddd,Other Pad,platform:Linux,b:b2,dpup:z9,\n";
  LoadSave_SetFoldersForTest(save.c_str(), bundle.c_str());
  // Removes the built-in lines, so the listing checked at the end holds just what this test adds.
  Mapping_Clear();
  CaptureConsole log;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &log;
  for (const char* line : {"no commas at all", "eeee,String Pad,platform:Linux,x:b3,"}) {
    RValue r = CallValue("gamepad_add_hardware_mapping_from_string", {Text(line)});
    EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED) << line;  // no result, parsed or not
    ValueRelease(&r);
  }
  auto fromFile = [](const char* name) {
    RValue r = CallValue("gamepad_add_hardware_mapping_from_file", {Text(name)});
    double n = ValueToReal(&r);
    ValueRelease(&r);
    return n;
  };
  const double added = fromFile("pads.txt"), missing = fromFile("none.txt");
  ErrorConsole = saved;
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  // The two good lines count, including the one whose dpup value is bad, since that costs it one
  // element and not the line. The comment and the broken line don't count.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(log.writes, (std::vector<std::string>{"Unable to parse mapping string - no commas at all\n",
                                                  "Unable to parse mapping string - broken line\n",
                                                  "Unable to parse gamepad mapping value - z9"}));
  RValue all = CallValue("gamepad_get_hardware_mappings", {});
  // The listing runs from the newest line to the oldest, and the platform is written in lower case
  // however the source line spelled it.
  EXPECT_STREQ(ValueGetString(&all),
               "dddd,Other Pad,platform:linux,b:b2,\n"
               "cccc,File Pad,platform:linux,a:b1,\n"
               "eeee,String Pad,platform:linux,x:b3,\n");
  ValueRelease(&all);
  Mapping_Clear();
  // Puts the built-in lines back, because the table outlives this test.
  Mapping_ParseText(Mapping_BuiltIn(), std::strlen(Mapping_BuiltIn()));
}

TEST_F(GamepadBuiltins, SubTypesNameThePad) {
  const std::pair<int32_t, const char*> cases[] = {
      {2, "Xbox 360 Controller (XInput WHEEL)"},
      {3, "Xbox 360 Controller (XInput ARCADE STICK)"},
      {4, "Xbox 360 Controller (XInput FLIGHT STICK)"},
      {5, "Xbox 360 Controller (XInput DANCE PAD)"},
      {6, "Xbox 360 Controller (XInput GUITAR)"},
      {8, "Xbox 360 Controller (XInput DRUM KIT)"},
      {7, ""},  // unknown: left as it was
  };
  for (const auto& [kind, text] : cases) {
    pads.subType[1] = kind;
    pads.attached[1] = true;
    GamepadXInput_Poll();
    EXPECT_STREQ(Gamepad_Get(1)->Description(), text) << kind;
    // Losing the pad empties its description. Without this step the unknown kind 7 would still
    // show the text of the kind before it, since it sets none of its own.
    pads.attached[1] = false;
    GamepadXInput_Poll();
  }
}

// Bit 4 of the header's feature mask decides whether devices are looked for at all. While it is
// clear, neither a pad nor a joystick takes a slot or raises a notice; once it is back, the same
// devices are found by the next poll and enumeration.
TEST_F(GamepadBuiltins, PadsOnlyWhenTheGameReadsThem) {
  uint64_t mask = g_GameHeader.featureMask;
  g_GameHeader.featureMask = mask & ~uint64_t(4);
  pads.attached[0] = true;
  pads.Plug(7, "03000000aaaa00000100000000000000", "Stick");
  GamepadXInput_Poll();
  GamepadJoystick_Enumerate();
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
  EXPECT_EQ(Call("gamepad_is_connected", {4}), 0);
  EXPECT_TRUE(g_notices.empty());
  g_GameHeader.featureMask = mask;
  GamepadXInput_Poll();
  GamepadJoystick_Enumerate();
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 1);
  EXPECT_EQ(Call("gamepad_is_connected", {4}), 1);
}

// Joysticks use the slots after the four pads, so the first one lands in slot 4. Each keeps its
// slot for as long as it stays plugged in, whatever happens to its neighbours.
TEST_F(GamepadBuiltins, RawJoysticksTakeAndGiveBackSlots) {
  pads.Plug(10, "03000000aaaa00000100000000000000", "First Stick");
  pads.Plug(11, "03000000aaaa00000200000000000000", "Second Stick");
  GamepadJoystick_Enumerate();
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0], std::make_pair(std::string("gamepad discovered"), 4));
  EXPECT_EQ(g_notices[1], std::make_pair(std::string("gamepad discovered"), 5));
  EXPECT_STREQ(Gamepad_Get(4)->Description(), "First Stick");

  // Unmapped: the raw buttons, then up, right, down and left of the hat; the raw axes.
  pads.sticks[0].buttons = {0, 1, 0};
  pads.sticks[0].hats = {1 | 2};
  pads.sticks[0].axes = {-32768, 16384, 0};
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_button_count", {4}), 3 + 4);
  EXPECT_EQ(Call("gamepad_axis_count", {4}), 3);
  // The hat value 1 | 2 means up and right together, which are buttons 3 and 4 after the three raw
  // ones.
  const double down[] = {0, 1, 0, 1, 1, 0, 0};
  for (int b = 0; b < 7; b++) EXPECT_EQ(Call("gamepad_button_check", {4, double(b)}), down[b]) << b;
  // Raw axes are divided by 32768, so -32768 gives exactly -1 and 16384 gives 0.5.
  EXPECT_EQ(Call("gamepad_axis_value", {4, 0}), -1);
  EXPECT_EQ(Call("gamepad_axis_value", {4, 1}), 0.5);
  EXPECT_EQ(Call("gamepad_button_check", {5, 1}), 0);
  // Values at or above 32768 that are no axis constant name no axis of such a pad (the top bit
  // inverts only the XInput pads' translated axes); the axis constants still reach the raw axes.
  for (double other : {32768.0, double(gp_face1), double(gp_face2), 32800.0})
    EXPECT_EQ(Call("gamepad_axis_value", {4, other}), 0) << other;
  // Unlike on a pad slot, the vertical axis is not inverted here: raw axis 1 comes back with its
  // own sign.
  EXPECT_EQ(Call("gamepad_axis_value", {4, gp_axislv}), 0.5);

  // The first goes: its slot is lost and handed to the next newcomer; the second keeps its own.
  g_notices.clear();
  // The removal and the arrival fall into one enumeration. Lost devices are handled first, which
  // is what frees slot 4 in time for the newcomer.
  pads.Unplug(10);
  pads.Plug(12, "03000000aaaa00000300000000000000", "Third Stick");
  GamepadJoystick_Enumerate();
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0], std::make_pair(std::string("gamepad lost"), 4));
  EXPECT_EQ(g_notices[1], std::make_pair(std::string("gamepad discovered"), 4));
  EXPECT_STREQ(Gamepad_Get(4)->Description(), "Third Stick");
  EXPECT_STREQ(Gamepad_Get(5)->Description(), "Second Stick");

  // A device that stops answering reads as lost until it answers again.
  g_notices.clear();
  pads.joysticks[0].instance = 99;  // the second stick no longer answers to its own
  // The per-frame update notices the silence and later the return without a new enumeration, and
  // the stick comes back in the same slot 5.
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_is_connected", {5}), 0);
  pads.joysticks[0].instance = 11;
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_is_connected", {5}), 1);
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0].first, "gamepad lost");
}

// With a mapping, the slot shows the standard buttons and axes first, and the raw inputs the
// mapping doesn't use follow after them. The id matches although the device reports it in upper
// case, and the mapping's name replaces the device's own.
TEST_F(GamepadBuiltins, MappedJoystickShowsTheStandardLayout) {
  ASSERT_TRUE(
      Mapping_ParseLine("03000000bbbb00000100000000000000,Mapped Pad,a:b2,b:b0,dpup:h0.1,lefttrigger:a2,"
                        "leftx:a1,platform:Linux,"));
  pads.Plug(20, "03000000BBBB00000100000000000000", "Raw Name");
  GamepadJoystick_Enumerate();
  EXPECT_STREQ(Gamepad_Get(4)->Description(), "Mapped Pad");
  pads.sticks[0].buttons = {0, 1, 1};  // raw 2 is a, raw 1 is used by nothing
  pads.sticks[0].hats = {1};
  pads.sticks[0].axes = {8192, -32768, 0};
  GamepadXInput_Update();
  // 17 standard buttons and raw button 1; 4 standard axes and raw axes 0 and 2 (a trigger read
  // from an axis does not use it up).
  EXPECT_EQ(Call("gamepad_button_count", {4}), 17 + 1);
  EXPECT_EQ(Call("gamepad_axis_count", {4}), 4 + 2);
  EXPECT_EQ(Call("gamepad_button_check", {4, gp_face1}), 1);
  EXPECT_EQ(Call("gamepad_button_check", {4, gp_face2}), 0);
  EXPECT_EQ(Call("gamepad_button_check", {4, gp_padu}), 1);
  // A trigger mapped to an axis turns the range -1 to 1 into 0 to 1, so the resting raw axis 2
  // reads (0 + 1) / 2 = 0.5.
  EXPECT_EQ(Call("gamepad_button_value", {4, gp_shoulderlb}), 0.5);
  // Index 17 is the first place after the standard buttons and holds raw button 1, the one left
  // over.
  EXPECT_EQ(Call("gamepad_button_check", {4, 17}), 1);
  EXPECT_EQ(Call("gamepad_axis_value", {4, gp_axislh}), -1);
  // Index 4 follows the four standard axes and holds raw axis 0: 8192 / 32768 = 0.25.
  EXPECT_EQ(Call("gamepad_axis_value", {4, 4}), 0.25);
}

TEST_F(GamepadBuiltins, NoRawJoysticksWhenSwitchedOff) {
  bool off = g_RunnerFlags.noDirectInput;
  g_RunnerFlags.noDirectInput = true;
  // The slots are made again because SetUp had already made 12 of them with the switch off. Only
  // the four pad slots are left, so the stick has nowhere to go.
  Gamepad_Setup(0);
  pads.Plug(30, "03000000aaaa00000100000000000000", "Stick");
  GamepadJoystick_Enumerate();
  GamepadXInput_Update();
  EXPECT_EQ(Call("gamepad_get_device_count", {}), 4);
  EXPECT_TRUE(g_notices.empty());
  g_RunnerFlags.noDirectInput = off;
}

// In a running game: a pad plugged in reaches the game as "gamepad discovered" after the window's
// device-change message, and pulling it out as "gamepad lost" in the next frame.
TEST(GamepadGame, ConnectionNoticesReachTheGame) {
  // Declared before the game pass, so it is destroyed after it and outlasts any use the running
  // game makes of the back end.
  FakePads pads;
  pad::Pad_SetBackend(&pads);
  GamepadXInput_Reset();
  InputGamePass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  // Empties the trace after reading it, so each call shows just the notices since the previous
  // one.
  auto notices = [] {
    std::vector<std::string> out;
    for (const std::string& e : InputTrace())
      if (e.rfind("async:", 0) == 0) out.push_back(e);
    InputTrace().clear();
    return out;
  };
  pass.Frames(2);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  // Each notice is a request of the asynchronous list like any other: it takes the next request id
  // (so an HTTP request made after it gets a later one).
  const int32_t firstId = AsyncRequest_PeekNextId();
  pads.attached[1] = true;
  pass.Frames(1);
  EXPECT_EQ(notices(), std::vector<std::string>{});  // nothing looks before the device change
  Window_PostMessage(win::WM_DEVICECHANGE, 7, 0);
  pass.Frames(1);
  EXPECT_EQ(notices(), std::vector<std::string>{"async:gamepad discovered:1"});
  EXPECT_EQ(AsyncRequest_PeekNextId(), firstId + 1);
  pads.attached[1] = false;
  // No window message is posted this time: the frame's own update finds that the pad no longer
  // answers.
  pass.Frames(1);
  EXPECT_EQ(notices(), std::vector<std::string>{"async:gamepad lost:1"});
  EXPECT_EQ(AsyncRequest_PeekNextId(), firstId + 2);
  // The game is shut down explicitly while the fake back end is still set; clearing the pointer
  // first would have the shutdown run without it.
  pass.End();
  GamepadXInput_Reset();
  pad::Pad_SetBackend(nullptr);
}

}  // namespace
