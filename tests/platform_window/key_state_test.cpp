/*
 * Feeds hand-built window messages into a TKeyState and checks what KeyState_Get then answers for
 * each virtual key. Each test starts from KeyState_Reset, and message order matters because the
 * answers build on earlier presses and releases. A result carries two facts: the sign bit means
 * held, the lowest bit is the toggle.
 */
#include "platform/window/key_state.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

TMsg Key(uint32_t message, uint8_t vk, uint8_t scan, bool extended = false) {
  // The repeat count of 1 sits in the low bits and the scan code starts at bit 16, so 0x36 becomes
  // 0x00360001 for a key-down.
  uint32_t l = 1u | ((uint32_t)scan << 16) | (extended ? KF_EXTENDED : 0);
  // A release reports the key as previously down and now going up, so both flags are set together.
  if (message == WM_KEYUP || message == WM_SYSKEYUP) l |= KF_REPEAT | KF_UP;
  return {message, vk, (intptr_t)l};
}

// The result is a signed 16-bit value, so a set top bit makes it negative; a toggle alone gives 1
// and counts as up.
bool Down(const TKeyState& s, int vk) { return KeyState_Get(&s, vk) < 0; }

}  // namespace

TEST(KeyState, SidesOfShiftControlAndAlt) {
  TKeyState s;
  KeyState_Reset(&s);
  // The message names only VK_SHIFT; the scan code tells the side, while control and alt are told
  // apart by the extended flag.
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_SHIFT, 0x36));           // right shift
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_CONTROL, 0x1D, true));   // right control
  KeyState_OnMessage(&s, Key(WM_SYSKEYDOWN, VK_MENU, 0x38, false));  // left alt
  struct {
    int vk;
    bool down;
  } table[] = {
      {VK_SHIFT, true},    {VK_LSHIFT, false}, {VK_RSHIFT, true}, {VK_CONTROL, true}, {VK_LCONTROL, false},
      {VK_RCONTROL, true}, {VK_MENU, true},    {VK_LMENU, true},  {VK_RMENU, false},  {'A', false},
  };
  for (auto& row : table) EXPECT_EQ(Down(s, row.vk), row.down) << row.vk;

  KeyState_OnMessage(&s, Key(WM_KEYUP, VK_SHIFT, 0x36));
  KeyState_OnMessage(&s, Key(WM_SYSKEYUP, VK_MENU, 0x38, false));
  EXPECT_FALSE(Down(s, VK_SHIFT));
  EXPECT_FALSE(Down(s, VK_MENU));
  EXPECT_TRUE(Down(s, VK_CONTROL));
}

TEST(KeyState, ToggleFlipsOncePerPressNotPerRepeat) {
  TKeyState s;
  KeyState_Reset(&s);
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_CAPITAL, 0x3A));
  // Neither key-down carries KF_REPEAT, so the second counts as a repeat only because the key is
  // already held.
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_CAPITAL, 0x3A));  // held: a repeat
  EXPECT_EQ(KeyState_Get(&s, VK_CAPITAL), (int16_t)0x8001);
  KeyState_OnMessage(&s, Key(WM_KEYUP, VK_CAPITAL, 0x3A));
  EXPECT_EQ(KeyState_Get(&s, VK_CAPITAL), 1);
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_CAPITAL, 0x3A));
  KeyState_OnMessage(&s, Key(WM_KEYUP, VK_CAPITAL, 0x3A));
  EXPECT_EQ(KeyState_Get(&s, VK_CAPITAL), 0);
}

TEST(KeyState, MouseButtonsAndOutOfRangeCodes) {
  TKeyState s;
  KeyState_Reset(&s);
  KeyState_OnMessage(&s, {WM_RBUTTONDOWN, MK_RBUTTON, 0});
  EXPECT_TRUE(Down(s, VK_RBUTTON));
  EXPECT_FALSE(Down(s, VK_LBUTTON));
  KeyState_OnMessage(&s, {WM_RBUTTONUP, 0, 0});
  EXPECT_FALSE(Down(s, VK_RBUTTON));
  // -1 and 256 lie just outside the 0 to 255 range of key codes and must read as neither held nor
  // toggled.
  EXPECT_EQ(KeyState_Get(&s, -1), 0);
  EXPECT_EQ(KeyState_Get(&s, 256), 0);
}

TEST(KeyState, LosingTheFocusReleasesEverythingButKeepsToggles) {
  TKeyState s;
  KeyState_Reset(&s);
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, VK_CAPITAL, 0x3A));
  KeyState_OnMessage(&s, Key(WM_KEYDOWN, 'W', 0x11));
  KeyState_OnMessage(&s, {WM_LBUTTONDOWN, MK_LBUTTON, 0});
  KeyState_OnMessage(&s, {WM_ACTIVATEAPP, 1, 0});  // gaining the focus changes nothing
  EXPECT_TRUE(Down(s, 'W'));
  KeyState_OnMessage(&s, {WM_ACTIVATEAPP, 0, 0});
  EXPECT_FALSE(Down(s, 'W'));
  EXPECT_FALSE(Down(s, VK_LBUTTON));
  EXPECT_EQ(KeyState_Get(&s, VK_CAPITAL), 1);  // every key toggles; Caps Lock shows why it matters
}
