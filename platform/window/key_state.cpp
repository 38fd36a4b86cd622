/*
 * Keeps a table of 256 key bytes up to date from key, mouse button and activation messages, and
 * answers queries from it. In each byte 0x80 means held and 0x01 is a toggle that flips on each
 * new press. Shift, Control and Alt are held per side, and their generic codes are worked out from
 * both sides when asked.
 */
#include "platform/window/key_state.h"

#include <cstring>

using namespace win;

namespace {

const uint8_t RIGHT_SHIFT_SCAN = 0x36;

uint8_t SidedKey(uint8_t vk, uint32_t lParam) {
  bool extended = (lParam & KF_EXTENDED) != 0;
  switch (vk) {
    // Shift is told apart by scan code, not by the extended bit: lParam 0x00360001 gives 0x36, the
    // right Shift.
    case VK_SHIFT: return ((lParam >> 16) & 0xFF) == RIGHT_SHIFT_SCAN ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return vk;
  }
}

void SetDown(TKeyState* s, uint8_t vk, bool down) {
  if (down) {
    // Flips only when the key was up, so repeats leave the toggle alone. Two presses with releases
    // take a byte through 0x81, 0x01, 0x80 and 0x00.
    if (!(s->keys[vk] & 0x80)) s->keys[vk] ^= 0x01;
    s->keys[vk] |= 0x80;
  } else {
    s->keys[vk] &= (uint8_t)~0x80;
  }
}

}  // namespace

void KeyState_Reset(TKeyState* s) { std::memset(s, 0, sizeof(*s)); }

void KeyState_OnMessage(TKeyState* s, const TMsg& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      uint8_t vk = (uint8_t)(msg.wParam & 0xFF);
      uint8_t sided = SidedKey(vk, (uint32_t)msg.lParam);
      if (sided != vk) {
        // The generic code's toggle bit flips with either side's press.
        if (down && !(s->keys[sided] & 0x80)) s->keys[vk] ^= 0x01;
        // Must follow the toggle check above, which needs this side's held bit from before the
        // press.
        SetDown(s, sided, down);
      } else {
        SetDown(s, vk, down);
      }
      break;
    }
    case WM_ACTIVATEAPP:
      // Leaving for another program: what is held now is released there, unseen. Toggles stay.
      if (msg.wParam == 0) {
        for (uint8_t& k : s->keys) k &= 0x01;
      }
      break;
    case WM_LBUTTONDOWN: SetDown(s, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetDown(s, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetDown(s, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetDown(s, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetDown(s, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetDown(s, VK_MBUTTON, false); break;
    default: break;
  }
}

int16_t KeyState_Get(const TKeyState* s, int vk) {
  if (vk < 0 || vk > 255) return 0;
  uint8_t v = s->keys[vk];
  bool down = (v & 0x80) != 0;
  switch (vk) {
    // With both sides held, releasing one still reports the key as down.
    case VK_SHIFT: down = ((s->keys[VK_LSHIFT] | s->keys[VK_RSHIFT]) & 0x80) != 0; break;
    case VK_CONTROL: down = ((s->keys[VK_LCONTROL] | s->keys[VK_RCONTROL]) & 0x80) != 0; break;
    case VK_MENU: down = ((s->keys[VK_LMENU] | s->keys[VK_RMENU]) & 0x80) != 0; break;
    default: break;
  }
  return (int16_t)((down ? 0x8000 : 0) | (v & 0x01));
}
