// The runner's own window procedure while no other one is installed: the input messages go to
// the handlers, a device change re-detects the joysticks, and everything goes on to the default
// procedure. A game window procedure that replaces it calls IO_HandleWindowMessage itself.
#pragma once
#include <cstdint>

intptr_t IO_WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Clears the window-side pointer records (start-up).
void Window_InitMouseRecords();
// Mouse positions in the room go through the game window's view mapping (IO_Init).
void IO_InstallRoomMapping();
// The virtual buttons of the options file beside the game, when there is one (IO_Init).
void IO_LoadOptionsVirtualKeys();
