// What the game window's procedure calls when keyboard and mouse messages arrive. The handlers
// change only the window-side input state; the next frame's update (IO_Update) brings it into the
// state scripts read. Main thread only, inside the message pump.
//
// A window procedure can either call the handlers one by one as the table below says, or hand
// every message to IO_HandleWindowMessage, which does exactly that:
//   WM_KEYDOWN, WM_SYSKEYDOWN   IO_OnKeyDown; repeat = lParam bit 30. Alt (18) also reports 165
//                               (extended bit 24 set) or 164; Control (17) 163 or 162; Shift (16)
//                               only itself (left and right Shift are polled by the update).
//   WM_KEYUP, WM_SYSKEYUP       IO_OnKeyUp with the same splitting
//   WM_CHAR                     IO_OnChar
//   WM_MOUSEMOVE                IO_SetWindowMouse with the signed 16-bit halves of lParam
//   WM_[LRM]BUTTONDOWN / UP     IO_OnMouseDown / IO_OnMouseUp with button 1, 2, 3
//   WM_MOUSEWHEEL               signed high half of wParam: > 0 up, < 0 down; handled (result 0)
//   WM_ACTIVATEAPP              IO_Clear
#pragma once
#include <cstdint>

// The first 32-bit field is the virtual-key code.
struct IOKeyRecord {
  uint32_t key;
};

// Modifier bits as the procedure read them (bit 0 Shift, bit 1 Alt, bit 2 Control); unused.
enum : uint32_t { IO_MOD_SHIFT = 1, IO_MOD_ALT = 2, IO_MOD_CONTROL = 4 };

// A key went down (autoRepeat: it was already down). Returns the mapped key.
uint32_t IO_OnKeyDown(const IOKeyRecord* key, uint32_t modifiers, uint8_t autoRepeat);
// A key went up. Returns the mapped key.
uint32_t IO_OnKeyUp(const IOKeyRecord* key, uint32_t modifiers);
// A character was typed (the low 16 bits of *charWord; 8 is backspace, other codes below 32 are
// not added to the text).
void IO_OnChar(const uint32_t* charWord);
// Mouse buttons of device 0: 1 left, 2 right, 3 middle; x, y in window client coordinates.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
// The wheel turned away from (up) or towards (down) the user; sets *handled to 1.
void IO_OnMouseWheelUp(uint32_t modifiers, int32_t x, int32_t y, int32_t* handled);
void IO_OnMouseWheelDown(uint32_t modifiers, int32_t x, int32_t y, int32_t* handled);
// The mouse moved: window client coordinates.
void IO_SetWindowMouse(int32_t x, int32_t y);

// The input part of a window procedure: takes the messages above and returns true when it took
// the message, with *result the value to answer (0). Other messages (and WM_ACTIVATEAPP, which is
// taken but left for the procedure's own work too) return false.
bool IO_HandleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
