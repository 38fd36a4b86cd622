// Physical keys of the window system to Windows virtual-key codes, with the PC scan code and the
// extended-key flag that key messages carry in lParam. A pure table: no display needed.
#pragma once
#include <cstdint>

struct TKeyCode {
  uint8_t vk;     // 0: the key has no virtual-key code and produces no key message
  uint8_t scan;   // set-1 scan code, without the E0 prefix
  bool extended;  // the E0-prefixed keys: right Alt and Control, the navigation block, ...
};

// scancode and keycode are SDL_Scancode and SDL_Keycode values; numLock tells whether the keypad
// gives digits (on) or navigation keys (off), as it does on Windows.
// Letters follow the keyboard layout (the keycode), everything else the physical position.
TKeyCode KeyMap_FromSdl(int scancode, int keycode, bool numLock);
