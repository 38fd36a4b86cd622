// Turns window-system events (SDL's) into the messages the window procedure expects, packed as the
// Windows window system packs them. Pure: it reads only the event and its own remembered state, so
// tests feed it hand-made events without any display.
#pragma once
#include <cstdint>

#include "platform/window/win_defs.h"

union SDL_Event;

// What the translator remembers between events: which physical keys and mouse buttons are down
// (for the repeat bit, the system-key rule and the key-state bits of mouse messages), where the
// mouse and the window are, and the focus and size state.
struct TEventTranslator {
  bool keyDown[512];      // by SDL scancode
  uint32_t mouseButtons;  // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON
  int mouseX, mouseY;     // client coordinates of the last mouse event
  int windowX, windowY;   // screen position of the client area
  int clientWidth, clientHeight;
  bool hasFocus;
  bool maximized;
};

// Most messages one event can give: a text event of 32 bytes gives at most 32 characters.
const int EVENT_TRANSLATE_MAX = 40;

void EventTranslator_Init(TEventTranslator* t, int clientWidth, int clientHeight);

// Appends the messages for one event to out (room for EVENT_TRANSLATE_MAX) and returns how many.
//  - keys: WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held without Control
//    (and for F10), wParam the virtual-key code (Shift, Control and Alt as the generic 16, 17, 18;
//    lParam's extended bit tells right Control and right Alt), lParam repeat count 1, scan code,
//    extended bit, Alt bit, bit 30 when the key was already down, bit 31 on release;
//    Backspace, Tab, Enter and Escape also give their WM_CHAR, as the keyboard translation does,
//    and Alt+Enter gives WM_SYSCHAR 13;
//  - text: one WM_CHAR per UTF-16 code unit (none while left Alt is held without Control);
//  - mouse: WM_MOUSEMOVE and the button messages with the MK_ key-state bits in wParam and the
//    client position in lParam (buttons: left, right, middle; others give nothing); WM_MOUSEWHEEL
//    with the delta (120 a notch) in wParam's high word and, as on Windows, the screen position;
//  - window: WM_SIZE (restored, maximised, minimised), focus gained (WM_ACTIVATEAPP 1,
//    WM_ACTIVATE WA_ACTIVE, WM_SETFOCUS) and lost (WM_ACTIVATE WA_INACTIVE with no other window
//    of ours, WM_ACTIVATEAPP 0, WM_KILLFOCUS), close and quit requests as WM_CLOSE;
//  - controllers plugged in or out: WM_DEVICECHANGE.
int EventTranslate(TEventTranslator* t, const SDL_Event& ev, win::TMsg* out);
