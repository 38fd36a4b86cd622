/*
 * Translates window messages into changes of g_IOWindow. IO_HandleWindowMessage unpacks the
 * message parameters and calls the handler for a key, character, button, wheel turn or move;
 * KeyMessage sits between for keys, because one message may report two codes. Held flags follow
 * the last message, while pressed, released and wheel flags stay set until the frame update takes
 * them, so short actions between two frames survive.
 */
#include "input/io_handlers.h"

#include "platform/window/win_defs.h"
#include "input/io_state.h"

uint32_t IO_OnKeyDown(const IOKeyRecord* key, uint32_t, uint8_t autoRepeat) {
  uint32_t k = IO_GetKeyMap(key->key);
  // The key map does not check its targets, so the mapped code may lie outside the arrays; such a
  // key changes nothing and its code is just returned.
  if (k >= uint32_t(IO_KEYS)) return k;
  IOWindowState& w = g_IOWindow;
  // Has to come before currentKey is overwritten, since IO_OnKeyUp falls back on this value.
  if (w.previousKey != w.currentKey) w.previousKey = w.currentKey;
  w.lastKey = w.currentKey = int32_t(k);
  // Needs both conditions: after a clear the key reads as up although it is physically held, and
  // its next repeat must set it down again without counting as a new press.
  if (w.keyDown[k] != 1 && !autoRepeat) w.keyPressed[k] = 1;
  w.keyDown[k] = 1;
  return k;
}

uint32_t IO_OnKeyUp(const IOKeyRecord* key, uint32_t) {
  uint32_t k = IO_GetKeyMap(key->key);
  if (k >= uint32_t(IO_KEYS)) return k;
  IOWindowState& w = g_IOWindow;
  if (w.currentKey == int32_t(k)) {
    // Only one earlier key is remembered: it becomes current again while still held.
    uint32_t prev = uint32_t(w.previousKey);
    // The cast turns a negative code into a huge one, which fails the range check. The released
    // key still has its keyDown flag here, so the next line must also rule out prev == k.
    bool prevHeld = prev < uint32_t(IO_KEYS) && w.keyDown[prev];
    w.currentKey = prevHeld && prev != k ? int32_t(prev) : 0;
  }
  w.keyDown[k] = 0;
  w.keyReleased[k] = 1;
  return k;
}

void IO_OnChar(const uint32_t* charWord) {
  IOWindowState& w = g_IOWindow;
  uint16_t c = uint16_t(*charWord & 0xFFFF);
  w.lastChar = c;
  int32_t& count = g_IOTextCount;
  if (count < 0) count = 0;
  // Typing alone brings the count to IO_TEXT_MAX - 1 at most, but IO_SetString can leave it at
  // IO_TEXT_MAX, hence >= and the bounded index below.
  if (count >= IO_TEXT_MAX - 1) {
    // A full text starts again from its last character.
    w.text[0] = w.text[count - 1 < IO_TEXT_MAX - 1 ? count - 1 : IO_TEXT_MAX - 1];
    w.text[1] = 0;
    count = 1;
  }
  // Backspace on an empty text falls through to the control-code branch, which only writes the
  // terminator again.
  if (c == 8 && w.text[0] != 0) {
    if (count > 0) count--;
    w.text[count] = 0;
    return;
  }
  if (c < 32) {
    w.text[count] = 0;
    return;
  }
  w.text[count++] = c;
  w.text[count] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > IO_BUTTONS) return;
  IOWindowState& w = g_IOWindow;
  w.lastButton = w.currentButton = button;
  if (!w.buttonDown[button - 1]) w.buttonPressed[button - 1] = 1;
  w.buttonDown[button - 1] = 1;
  // Only button 1 touches the pointer record. The position in mouseX and mouseY does not change on
  // a click, only through IO_SetWindowMouse.
  if (button == 1) w.pointer[0] = TouchPoint{0x80000003u, x, y};
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > IO_BUTTONS) return;
  IOWindowState& w = g_IOWindow;
  w.currentButton = 0;
  // The pressed flag stays: a click whose press and release both come between two frames shows
  // as pressed and released in the next one, as keys do, so quick clicks and taps are not lost.
  w.buttonDown[button - 1] = 0;
  w.buttonReleased[button - 1] = 1;
  if (button == 1) w.pointer[0] = TouchPoint{0, x, y};
}

void IO_OnMouseWheelUp(uint32_t, int32_t, int32_t, int32_t* handled) {
  // A flag, not a count: several notches between two frames show as one.
  g_IOWindow.wheelUp = 1;
  if (handled) *handled = 1;
}

void IO_OnMouseWheelDown(uint32_t, int32_t, int32_t, int32_t* handled) {
  g_IOWindow.wheelDown = 1;
  if (handled) *handled = 1;
}

void IO_SetWindowMouse(int32_t x, int32_t y) {
  g_IOWindow.mouseX = x;
  g_IOWindow.mouseY = y;
}

// Alt and Control also report their left or right code; Shift only itself.
static void KeyMessage(bool down, uint32_t vk, intptr_t lParam, uint32_t modifiers) {
  bool extended = (uint32_t(lParam) & win::KF_EXTENDED) != 0;
  uint8_t repeat = (uint32_t(lParam) & win::KF_REPEAT) != 0;
  // 0 means there is no second code.
  uint32_t second = 0;
  if (vk == win::VK_MENU) second = extended ? win::VK_RMENU : win::VK_LMENU;
  if (vk == win::VK_CONTROL) second = extended ? win::VK_RCONTROL : win::VK_LCONTROL;
  IOKeyRecord first{vk}, other{second};
  if (down) {
    IO_OnKeyDown(&first, modifiers, repeat);
    if (second) IO_OnKeyDown(&other, modifiers, repeat);
  } else {
    // The general code goes first both ways. With the default key map, left Control down makes 162
    // current and 17 previous; on release, 17 is cleared without touching the current key, then
    // 162 finds 17 no longer held and the current key becomes 0.
    IO_OnKeyUp(&first, modifiers);
    if (second) IO_OnKeyUp(&other, modifiers);
  }
}

// The 16-bit cast keeps the sign, so a position left of or above the client area stays negative:
// 0xFFFB reads as -5, not 65531.
static int32_t LowSigned(intptr_t v) { return int16_t(uint32_t(v) & 0xFFFF); }
static int32_t HighSigned(intptr_t v) { return int16_t((uint32_t(v) >> 16) & 0xFFFF); }

bool IO_HandleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  *result = 0;
  uint32_t mods = 0;
  switch (message) {
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP:
      KeyMessage(message == win::WM_KEYDOWN || message == win::WM_SYSKEYDOWN, uint32_t(wParam), lParam, mods);
      // The system keys still go on to the default procedure (Alt+F4, the key menu).
      return message == win::WM_KEYDOWN || message == win::WM_KEYUP;
    case win::WM_CHAR: {
      uint32_t c = uint32_t(wParam);
      IO_OnChar(&c);
      return true;
    }
    case win::WM_MOUSEMOVE: IO_SetWindowMouse(LowSigned(lParam), HighSigned(lParam)); return true;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_MBUTTONDOWN: {
      int32_t b = message == win::WM_LBUTTONDOWN ? 1 : message == win::WM_RBUTTONDOWN ? 2 : 3;
      IO_OnMouseDown(b, LowSigned(lParam), HighSigned(lParam));
      return true;
    }
    case win::WM_LBUTTONUP:
    case win::WM_RBUTTONUP:
    case win::WM_MBUTTONUP: {
      int32_t b = message == win::WM_LBUTTONUP ? 1 : message == win::WM_RBUTTONUP ? 2 : 3;
      IO_OnMouseUp(b, LowSigned(lParam), HighSigned(lParam));
      return true;
    }
    case win::WM_MOUSEWHEEL: {
      // A high half of 0x0078 is 120 and turns up, 0xFF88 is -120 and turns down; 0 sets neither
      // flag.
      int32_t delta = HighSigned(intptr_t(wParam));
      int32_t handled = 0;
      if (delta > 0) IO_OnMouseWheelUp(mods, LowSigned(lParam), HighSigned(lParam), &handled);
      if (delta < 0) IO_OnMouseWheelDown(mods, LowSigned(lParam), HighSigned(lParam), &handled);
      return true;
    }
    // Sent both on gaining and on losing activation. Key and button releases made while another
    // application is active do not arrive here, so without the clear they would stay held.
    case win::WM_ACTIVATEAPP: IO_Clear(); return false;
    default: return false;
  }
}
