/*
 * Looks up an SDL scancode in two constant tables and returns the virtual-key code, scan code and
 * extended flag as one value. The larger table is searched first and covers keys with a single
 * fixed meaning; the keypad table is consulted only when that search finds nothing. Letter keys
 * then get a last adjustment from the keycode. Nothing is remembered between calls, so the result
 * depends on the three arguments alone and calls may come in any order.
 */
#include "platform/window/key_map.h"

#include <SDL_keyboard.h>

#include "platform/window/win_defs.h"

using namespace win;

namespace {

// One key whose virtual-key code does not depend on Num Lock. Rows are matched on scancode alone,
// so their order carries no meaning, but a scancode listed twice would only ever use its first
// row.
struct TKeyEntry {
  int scancode;
  // Must not be 0, because the lookup reads 0 as "not in this table". Sums in the rows must fit a
  // byte: VK_F1 + 23 is 0x70 + 23 = 0x87, which is VK_F24.
  uint8_t vk;
  // Not unique: Pause and Num Lock both carry 0x45. It may also be 0, as for Help, which still
  // counts as a found key.
  uint8_t scan;
  // Separates keys that share the other two values: both Enter keys give VK_RETURN and 0x1C, and
  // only this flag marks the keypad one.
  bool extended;
};

// Keypad keys come in a second table because their code depends on Num Lock.
const TKeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1 + 0, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F1 + 5, 0x40, false},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41, false},
    {SDL_SCANCODE_F8, VK_F1 + 7, 0x42, false},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43, false},
    {SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false},
    {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false},
    {SDL_SCANCODE_F13, VK_F1 + 12, 0x64, false},
    {SDL_SCANCODE_F14, VK_F1 + 13, 0x65, false},
    {SDL_SCANCODE_F15, VK_F1 + 14, 0x66, false},
    {SDL_SCANCODE_F16, VK_F1 + 15, 0x67, false},
    {SDL_SCANCODE_F17, VK_F1 + 16, 0x68, false},
    {SDL_SCANCODE_F18, VK_F1 + 17, 0x69, false},
    {SDL_SCANCODE_F19, VK_F1 + 18, 0x6A, false},
    {SDL_SCANCODE_F20, VK_F1 + 19, 0x6B, false},
    {SDL_SCANCODE_F21, VK_F1 + 20, 0x6C, false},
    {SDL_SCANCODE_F22, VK_F1 + 21, 0x6D, false},
    {SDL_SCANCODE_F23, VK_F1 + 22, 0x6E, false},
    {SDL_SCANCODE_F24, VK_F1 + 23, 0x76, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_HELP, VK_HELP, 0x00, false},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
};

// A keypad key with two meanings. It has no extended field because the lookup returns false for
// all of these rows.
struct TKeypadEntry {
  int scancode;
  uint8_t vkNumLock;  // Num Lock on
  uint8_t vkNav;      // Num Lock off
  // The same in both Num Lock states, since the physical key does not change.
  uint8_t scan;
};

// These scancodes must stay out of kKeys: that table is searched first, so a row there would hide
// the Num Lock choice made here.
const TKeypadEntry kKeypad[] = {
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR, 0x49},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT, 0x51},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, VK_INSERT, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
};

}  // namespace

TKeyCode KeyMap_FromSdl(int scancode, int keycode, bool numLock) {
  TKeyCode out = {0, 0, false};
  for (const TKeyEntry& e : kKeys) {
    if (e.scancode == scancode) {
      out = {e.vk, e.scan, e.extended};
      break;
    }
  }
  // Tests vk rather than scan, since a found key may have scan code 0.
  if (out.vk == 0) {
    for (const TKeypadEntry& e : kKeypad) {
      // With Num Lock off, keypad 7 gives VK_HOME, 0x47, false, while the separate Home key gives
      // VK_HOME, 0x47, true. With it on, keypad 7 gives 0x60 + 7 = 0x67.
      if (e.scancode == scancode) return {numLock ? e.vkNumLock : e.vkNav, e.scan, false};
    }
    // A scancode in neither table comes back as all zeros and false.
    return out;
  }
  // Letter keys report the letter the layout puts there (an AZERTY 'A' sits where QWERTY has
  // 'Q'); the scan code stays the physical one. Digits and punctuation stay positional.
  bool letterKey = out.vk >= 'A' && out.vk <= 'Z';
  // SDL gives Latin letters as lower-case ASCII, while virtual-key codes use upper case. On AZERTY
  // the key at SDL_SCANCODE_Q has keycode 'a': 97 - 97 + 65 = 65, so vk becomes 'A' and scan stays
  // 0x10. A keycode outside 'a' to 'z', such as a Cyrillic letter, leaves the table's letter in
  // place, so the key still has a code.
  if (letterKey && keycode >= 'a' && keycode <= 'z') out.vk = (uint8_t)(keycode - 'a' + 'A');
  return out;
}
