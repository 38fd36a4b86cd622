// The input state frame by frame: messages go through the window-side handlers, then one update
// per frame, as the runner does it.
#include "input/io_state.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "input/io_handlers.h"

namespace {

bool s_leftShift = false;
int16_t FakeKeyState(int vk) { return vk == win::VK_LSHIFT && s_leftShift ? int16_t(-128) : int16_t(0); }
bool FakeCursor(int32_t* x, int32_t* y) {
  *x = 1000;
  *y = 2000;
  return true;
}

class InputState : public ::testing::Test {
 protected:
  void SetUp() override {
    IO_Reset();
    s_leftShift = false;
    static const IOPlatform platform = {FakeKeyState, FakeCursor};
    IO_SetPlatform(&platform);
    Reset();
  }
  // Back to the start, past the first update (which carries the frame side over).
  static void Reset() {
    IO_Reset();
    IO_UpdateFromWindow();
  }
  void TearDown() override {
    IO_SetPlatform(nullptr);
    IO_Reset();
  }
  static void Message(uint32_t message, uintptr_t wParam, intptr_t lParam = 1) {
    intptr_t result = 0;
    IO_HandleWindowMessage(message, wParam, lParam, &result);
  }
  static void Down(uint32_t vk, uint32_t lParam = 1) { Message(win::WM_KEYDOWN, vk, lParam); }
  static void Up(uint32_t vk, uint32_t lParam = 1) {
    Message(win::WM_KEYUP, vk, lParam | win::KF_UP | win::KF_REPEAT);
  }
  static void Char(uint32_t c) { Message(win::WM_CHAR, c); }
  // down, pressed, released of one key in the frame just made.
  static std::string Key(uint32_t vk) {
    return std::to_string(IO_KeyDown(vk)) + std::to_string(IO_KeyPressed(vk)) +
           std::to_string(IO_KeyReleased(vk));
  }
  static std::string Button(int32_t b) {
    return std::to_string(IO_ButtonDown(b, 0)) + std::to_string(IO_ButtonPressed(b, 0)) +
           std::to_string(IO_ButtonReleased(b, 0));
  }
};

TEST_F(InputState, HeldKeyIsPressedOnlyInItsFirstFrameAndReleasedAfterTheKeyUp) {
  Down('D');
  IO_Update();
  EXPECT_EQ(Key('D'), "110");
  EXPECT_EQ(IO_GetCurrentKey(), 'D');
  EXPECT_EQ(IO_GetLastKey(), 'D');
  // Auto-repeated key-downs while held set down again but never pressed.
  for (int frame = 0; frame < 3; frame++) {
    Down('D', 1 | win::KF_REPEAT);
    IO_Update();
    EXPECT_EQ(Key('D'), "100") << frame;
  }
  Up('D');
  IO_Update();
  EXPECT_EQ(Key('D'), "001");
  EXPECT_EQ(IO_GetCurrentKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 'D');
  IO_Update();
  EXPECT_EQ(Key('D'), "000");
}

TEST_F(InputState, KeyPressedAndReleasedBetweenTwoFramesShowsBothWithDownClear) {
  Down('A');
  IO_Update();
  // B goes down and up while A is still held: A is the current key again.
  Down('B');
  Up('B');
  IO_Update();
  EXPECT_EQ(Key('B'), "011");
  EXPECT_EQ(Key('A'), "100");
  EXPECT_EQ(IO_GetCurrentKey(), 'A');
  EXPECT_EQ(IO_GetLastKey(), 'B');
  Up('A');
  Down('C');
  Up('C');
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 0);
}

TEST_F(InputState, AltAndControlReportTheirSide) {
  struct {
    uint32_t message, vk, lParam;
    uint32_t generic, side;
  } rows[] = {
      {win::WM_SYSKEYDOWN, win::VK_MENU, 1 | win::KF_EXTENDED, 18, 165},  // right Alt
      {win::WM_SYSKEYDOWN, win::VK_MENU, 1, 18, 164},                     // left Alt
      {win::WM_KEYDOWN, win::VK_CONTROL, 1, 17, 162},                     // left Control
      {win::WM_KEYDOWN, win::VK_CONTROL, 1 | win::KF_EXTENDED, 17, 163},  // right Control
  };
  for (const auto& row : rows) {
    Reset();
    Message(row.message, row.vk, row.lParam);
    IO_Update();
    EXPECT_EQ(Key(row.generic), "110") << row.vk << " " << row.lParam;
    EXPECT_EQ(Key(row.side), "110") << row.vk << " " << row.lParam;
    Message(row.message + 1, row.vk, row.lParam | win::KF_UP | win::KF_REPEAT);
    IO_Update();
    EXPECT_EQ(Key(row.generic), "001");
    EXPECT_EQ(Key(row.side), "001");
  }
  // Shift reports only itself: its sides are polled.
  Reset();
  Down(win::VK_SHIFT);
  IO_Update();
  EXPECT_EQ(Key(16), "110");
  EXPECT_EQ(Key(160), "000");
}

TEST_F(InputState, LeftShiftIsPolledWithoutAnyMessage) {
  const char* expected[] = {"110", "100", "100", "001", "000"};
  for (int frame = 0; frame < 5; frame++) {
    s_leftShift = frame < 3;
    IO_Update();
    EXPECT_EQ(Key(160), expected[frame]) << frame;
  }
}

TEST_F(InputState, TypedTextKeepsItsLastCharacterWhenFull) {
  for (int i = 0; i < 1023; i++) Char('a' + i % 26);
  IO_Update();
  EXPECT_EQ(std::string(IO_GetString()).size(), 1023u);
  EXPECT_EQ(g_IOTextCount, 1023);
  Char('!');
  IO_Update();
  // The former last character (1022 % 26 = 8: 'i') and the new one.
  EXPECT_STREQ(IO_GetString(), "i!");
  EXPECT_EQ(IO_GetLastChar(), '!');
}

TEST_F(InputState, BackspaceAndControlCharacters) {
  struct {
    const char* typed;  // \b backspace, \t a control character
    const char* text;
  } rows[] = {
      {"\b", ""}, {"ab\b", "a"}, {"a\tb", "ab"}, {"a\b\b\bc", "c"}, {"\r\n", ""},
  };
  for (const auto& row : rows) {
    IO_Clear();
    for (const char* p = row.typed; *p; p++) Char((unsigned char)*p);
    IO_Update();
    EXPECT_STREQ(IO_GetString(), row.text) << row.typed;
  }
}

TEST_F(InputState, TextAcrossTheUtf8Boundary) {
  IO_SetString(std::string(2000, 'x').c_str());
  EXPECT_EQ(std::string(IO_GetString()), std::string(1024, 'x'));
  IO_SetString("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // e acute, euro, an emoji (two units)
  EXPECT_STREQ(IO_GetString(), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(g_IOTextCount, 5);
  IO_SetString(nullptr);
  EXPECT_STREQ(IO_GetString(), "");
  // The typed text goes on from a text scripts set.
  IO_SetString("ab");
  Char('c');
  IO_Update();
  EXPECT_STREQ(IO_GetString(), "abc");
  // The last character is the text's first character, not a byte widened with its sign.
  IO_SetLastCharacter("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(IO_GetLastChar(), 0xE9);
  IO_SetLastCharacter("");
  EXPECT_EQ(IO_GetLastChar(), 0);
}

TEST_F(InputState, KeyCodesOutsideTheArrays) {
  IO_SetKeyMap('Q', 300);
  Down('Q');
  IO_Update();
  EXPECT_EQ(Key('Q'), "000");
  EXPECT_EQ(IO_GetCurrentKey(), 0);
  IO_SetKeyMap('W', 'E');
  Down('W');
  IO_Update();
  EXPECT_EQ(Key('E'), "110");
  EXPECT_EQ(Key('W'), "000");
  EXPECT_EQ(IO_GetKeyMap('W'), uint32_t('E'));
  EXPECT_EQ(IO_GetKeyMap(400), 400u);
  IO_SetKeyMap(400, 5);
  EXPECT_EQ(IO_GetKeyMap(400), 400u);
  IO_ResetKeyMap();
  EXPECT_EQ(IO_GetKeyMap('W'), uint32_t('W'));
  EXPECT_EQ(IO_KeyDown(256), 0);
  EXPECT_EQ(IO_KeyDown(uint32_t(-5)), 0);
  IO_SetCurrentKey(300);
  EXPECT_EQ(IO_GetCurrentKey(), 'E');
  IO_SetLastKey(1000);
  EXPECT_EQ(IO_GetLastKey(), 1000);
}

TEST_F(InputState, SettingTheLastKeyEndsTheCurrentKeyFromTheNextFrame) {
  Down('D');
  IO_Update();
  IO_SetLastKey(5);
  EXPECT_EQ(IO_GetCurrentKey(), 'D');
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 5);
}

TEST_F(InputState, MouseButtonsFrameByFrame) {
  Message(win::WM_MOUSEMOVE, 0, (20 << 16) | 10);
  Message(win::WM_LBUTTONDOWN, win::MK_LBUTTON, (20 << 16) | 10);
  IO_Update();
  EXPECT_EQ(Button(1), "110");
  EXPECT_EQ(IO_GetButton(0), 1);
  EXPECT_EQ(IO_MouseCheckButton(-1, 0), 1);
  EXPECT_EQ(IO_MouseCheckButton(0, 0), 0);
  EXPECT_EQ(g_IOWindow.pointer[0].flags, 0x80000003u);
  IO_Update();
  EXPECT_EQ(Button(1), "100");
  Message(win::WM_LBUTTONUP, 0, (20 << 16) | 10);
  IO_Update();
  EXPECT_EQ(Button(1), "001");
  EXPECT_EQ(IO_GetButton(0), 0);
  EXPECT_EQ(IO_GetLastButton(0), 1);
  // No button held: mb_none holds even in the frame a button was released.
  EXPECT_EQ(IO_MouseCheckButton(0, 0), 1);
  EXPECT_EQ(IO_MouseCheckButton(4, 0), 0);
  EXPECT_EQ(IO_MouseCheckButtonReleased(-1, 0), 1);
  EXPECT_EQ(g_IOFrame.mouseX, 10);
  EXPECT_EQ(g_IOFrame.rawMouseY[0], 20);
  EXPECT_EQ(g_IOFrame.cursorPos[0], 1000);
}

// A click whose press and release both arrive between two frames keeps its press, as a key
// does, so a quick click or a touchpad tap still counts as pressed.
TEST_F(InputState, ClickBetweenTwoFramesShowsPressedAndReleased) {
  Message(win::WM_RBUTTONDOWN, win::MK_RBUTTON, 0);
  Message(win::WM_RBUTTONUP, 0, 0);
  IO_Update();
  EXPECT_EQ(Button(2), "011");
  EXPECT_EQ(IO_MouseCheckButtonPressed(2, 0), 1);
  EXPECT_EQ(IO_MouseCheckButtonReleased(2, 0), 1);
}

TEST_F(InputState, WheelMessagesBetweenTwoFramesCountOnce) {
  Message(win::WM_MOUSEWHEEL, uintptr_t(120) << 16, 0);
  Message(win::WM_MOUSEWHEEL, uintptr_t(240) << 16, 0);
  Message(win::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0);
  IO_Update();
  EXPECT_EQ(IO_WheelUp(0), 1);
  EXPECT_EQ(IO_WheelDown(0), 1);
  IO_Update();
  EXPECT_EQ(IO_WheelUp(0), 0);
  EXPECT_EQ(IO_WheelDown(0), 0);
}

TEST_F(InputState, ClearLeavesTheOtherDevicesAlone) {
  g_IOFrame.buttonDown[3][0] = 1;
  g_IOFrame.currentButton[3] = 1;
  Down('D');
  Char('x');
  Message(win::WM_LBUTTONDOWN, win::MK_LBUTTON, 0);
  IO_Update();
  IO_Clear();
  EXPECT_EQ(Key('D'), "000");
  EXPECT_EQ(IO_ButtonDown(1, 0), 0);
  EXPECT_STREQ(IO_GetString(), "");
  EXPECT_EQ(IO_GetButton(3), 1);
  EXPECT_EQ(IO_ButtonDown(1, 3), 1);
  IO_Update();
  EXPECT_EQ(Key('D'), "000");
  // Focus changes clear the state too.
  Down('D');
  Message(win::WM_ACTIVATEAPP, 0, 0);
  IO_Update();
  EXPECT_EQ(Key('D'), "000");
}

TEST_F(InputState, SettersAndTheFirstUpdate) {
  IO_Reset();
  // Before the first frame what scripts set is carried into the window side.
  IO_SetString("hi");
  IO_SetCurrentKey(40);
  g_IOFrame.keyDown[40] = 1;
  IO_Update();
  EXPECT_STREQ(IO_GetString(), "hi");
  EXPECT_EQ(IO_GetCurrentKey(), 40);
  EXPECT_EQ(Key(40), "100");
  // Button setters: frame copy only, buttons 1..3 only.
  IO_SetButton(0, 0);
  EXPECT_EQ(IO_GetButton(0), 0);
  IO_SetButton(2, 0);
  EXPECT_EQ(IO_GetButton(0), 2);
  IO_SetButton(0, 0);
  EXPECT_EQ(IO_GetButton(0), 2);  // 0 is refused
  IO_SetButton(2, 10);
  EXPECT_EQ(IO_GetButton(10), 0);
}

}  // namespace
