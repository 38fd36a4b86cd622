// The keyboard and mouse-button state as the window procedure sees it: updated when a message is
// dispatched, not when the event arrives, so that a key-state query made while handling a
// message answers for that moment (as the Windows key-state query does).
#pragma once
#include <cstdint>

#include "platform/window/win_defs.h"

struct TKeyState {
  uint8_t keys[256];  // per virtual-key code: 0x80 down, 0x01 toggled (flips on every press)
};

void KeyState_Reset(TKeyState* s);

// Takes in key and mouse-button messages, and WM_ACTIVATEAPP 0 (the program lost the focus:
// nothing counts as held any more); ignores every other message. Shift, Control and Alt
// are recorded as their left or right code (the scan code and the extended bit tell which).
void KeyState_OnMessage(TKeyState* s, const win::TMsg& msg);

// Bit 15 (the value is negative) when the key is down, bit 0 when it is toggled. The generic
// Shift, Control and Alt codes are down when either side is.
int16_t KeyState_Get(const TKeyState* s, int vk);
