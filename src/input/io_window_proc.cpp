/*
 * Connects the input state to the window's messages, the options file and the running room. A
 * message is offered to the input handlers first and reaches the default procedure only when they
 * leave it unanswered. The other functions are set-up steps that clear pointer records, load
 * virtual buttons and install the window-to-room mapping.
 */
#include "input/io_window_proc.h"

#include <cstring>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "gamedata/game_data.h"
#include "gamedata/options.h"
#include "gfx/game_window.h"
#include "world/room.h"
#include "world/run_room.h"
#include "input/io_events.h"
#include "input/io_handlers.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"

intptr_t IO_WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  // A true return means result already holds the answer, so the default procedure must not run as
  // well.
  if (IO_HandleWindowMessage(message, wParam, lParam, &result)) return result;
  if (message == win::WM_DEVICECHANGE) Joystick_Detect();
  return Window_DefProc(message, wParam, lParam);
}

void Window_InitMouseRecords() { std::memset(g_IOWindow.pointer, 0, sizeof g_IOWindow.pointer); }

void IO_LoadOptionsVirtualKeys() {
  if (!g_GameData.haveOptionsIni) return;
  IO_LoadVirtualKeysIni(
      [](void* ini, const char* section, const char* key) {
        return IniText_Get(static_cast<const IniText*>(ini), section, key);
      },
      &g_GameData.optionsIni);
}

// Device positions in the room: through the views of the running room, or scaled to it; without a
// room the window position itself.
static void PointToRoom(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  if (!CurrentRoom) {
    *rx = wx;
    *ry = wy;
    return;
  }
  // Seeded with the window position, which stays the answer if the call below writes nothing.
  int x = wx, y = wy;
  GR_Window_PointToRoom(wx, wy, CurrentRoom->width, CurrentRoom->height, &x, &y);
  *rx = x;
  *ry = y;
}

void IO_InstallRoomMapping() { IO_SetRoomMapping(PointToRoom); }
