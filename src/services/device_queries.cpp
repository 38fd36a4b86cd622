// OS, device and display queries, the application surface and the runner built-ins of the services.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/ref_array.h"
#include "core/timing.h"
#include "core/value.h"
#include "ds/ds_builtins.h"
#include "ds/ds_grid.h"
#include "ds/ds_map.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gfx/game_window.h"
#include "gfx/vertex_buffer.h"
#include "world/command_line.h"
#include "world/program_state.h"
#include "lib/save_area.h"
#include "draw/room_draw.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"
#include "services/platform_layer.h"
#include "services/services_internal.h"

namespace {

bool DeviceInRange(int32_t device) { return uint32_t(device) <= 9; }

// A device's raw window point through the window-to-GUI matrix, as the largest whole number not
// above its single-precision value.
void MouseToGui(RValue* result, RValue* args, bool wantX) {
  int32_t device = ArgInt32(args, 0);
  if (!DeviceInRange(device)) return;
  int32_t x = 0, y = 0;
  IO_DeviceMouseWindow(device, &x, &y);
  double gx = 0, gy = 0;
  IO_WindowToGui(double(float(x)), double(float(y)), &gx, &gy);
  ValueMakeReal(result, std::floor(float(wantX ? gx : gy)));
}

}  // namespace

namespace svc {

SVC_BUILTIN(get_timer) { ValueMakeReal(result, double(Timing_Time())); }
SVC_BUILTIN(os_get_config) { ValueSetString(result, g_GameHeader.configName.c_str()); }

SVC_BUILTIN(os_get_info) {
  int32_t map = Platform_GetVideoAdapters();
  std::string id = Platform_GetMachineId();
  if (id != "NOT YET SUPPORTED") {
    if (id.size() > 2047) id.resize(2047);
    if (CDS_Map* m = DsMapGet(map)) m->AddKeyValue("udid", 0, id.c_str());
  }
  ValueMakeReal(result, map);
}

SVC_BUILTIN(os_get_language) { ValueSetString(result, Platform_GetLanguage()); }
SVC_BUILTIN(os_get_region) { ValueSetString(result, Platform_GetRegion().c_str()); }
SVC_BUILTIN(code_is_compiled) { ValueMakeReal(result, 1); }
SVC_BUILTIN(display_get_dpi_x) { ValueMakeReal(result, Display_GetDpiX()); }
SVC_BUILTIN(display_get_dpi_y) { ValueMakeReal(result, Display_GetDpiY()); }
SVC_BUILTIN(Tesk_GetDevice) { ValueMakeReal(result, Platform_GetDeviceType()); }

SVC_BUILTIN(device_mouse_raw_x) {
  int32_t x = 0, y = 0;
  IO_DeviceMouseWindow(ArgInt32(args, 0), &x, &y);
  ValueMakeReal(result, x);
}
SVC_BUILTIN(device_mouse_raw_y) {
  int32_t x = 0, y = 0;
  IO_DeviceMouseWindow(ArgInt32(args, 0), &x, &y);
  ValueMakeReal(result, y);
}
SVC_BUILTIN(device_mouse_x_to_gui) { MouseToGui(result, args, true); }
SVC_BUILTIN(device_mouse_y_to_gui) { MouseToGui(result, args, false); }
// No tilt sensor and no keypad on this platform.
SVC_BUILTIN(device_is_keypad_open) { ValueMakeReal(result, 0); }

SVC_BUILTIN(window_has_focus) { ValueMakeReal(result, Window_HasFocus() ? 1 : 0); }
SVC_BUILTIN(os_is_network_connected) { ValueMakeReal(result, Platform_IsNetworkConnected() ? 1 : 0); }
// Power saving has no switch here.
SVC_BUILTIN(os_powersave_enable) { ArgBool(args, 0); }
// Orientation locks have nothing to lock on a desktop; the argument is still read.
SVC_BUILTIN(os_lock_orientation) {
  ValueMakeReal(result, 0);
  ArgInt32(args, 0);
}

// The validating (release mode off) or plain built-in variants of the grid accessors, and the vertex
// buffers' checks.
static void SetReleaseMode(bool validate) {
  g_ValidationMode = validate;
  DsGridSelectAccessors(validate);
  VertexBuffer_SetReleaseMode(validate);
}

SVC_BUILTIN(kql_release_mode) { SetReleaseMode(ArgReal(args, 0) < 0.5); }

SVC_BUILTIN(application_surface_draw_enable) { g_AppSurface.drawAutomatically = ArgReal(args, 0) > 0.5; }
SVC_BUILTIN(application_surface_enable) {
  // Switched on again, the surface comes back at the size it had when it was switched off.
  if (g_AppSurface.enabled) {
    g_AppSurface.restoreWidth = g_AppSurface.width;
    g_AppSurface.restoreHeight = g_AppSurface.height;
  }
  g_AppSurface.enabled = ArgReal(args, 0) > 0.5;
}
SVC_BUILTIN(application_surface_is_enabled) { ValueMakeReal(result, g_AppSurface.enabled ? 1 : 0); }
SVC_BUILTIN(application_get_position) {
  int l = 0, t = 0, r = 0, b = 0;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  ValueRelease(result);
  result->kind = VALUE_ARRAY;
  result->flags = 0;
  result->arr = RefArrayNew(result);
  const double corners[4] = {double(l), double(t), double(r), double(b)};
  for (int i = 3; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, corners[i]);
    ArraySetValue(result, &v, i);
  }
}

SVC_BUILTIN(zvg_player_launch_args) { ValueSetString(result, g_RunnerFlags.launchAddress.c_str()); }
SVC_BUILTIN(zvg_player_restarted) { ValueMakeReal(result, FirstPass ? 0 : 1); }

// The launch is carried as values (the game, the game to return to, the save folder), never as a
// command line to parse again, so quotes or option-like words in the names stay part of the names.
SVC_BUILTIN(zvg_player_run) {
  CArgString game = ArgString(args, 0), folder = ArgString(args, 1);
  const char* name = game.c_str() ? game.c_str() : "";
  std::string path = LoadSave_SaveFileExists(name)     ? LoadSave_SavePath(name)
                     : LoadSave_BundleFileExists(name) ? LoadSave_BundlePath(name)
                                                       : LoadSave_SavePath(name);
  // A name the save-area rules refuse starts nothing.
  if (path.empty()) return;
  std::string saveFolder = LoadSave_SavePath(folder.c_str() ? folder.c_str() : "");
  CGameChange change;
  change.game = path;
  change.hasExitGame = true;
  change.exitGame = g_GameData.firstGameName;
  GameChange_Request(change, saveFolder);
  if (ReleaseConsole) ReleaseConsole->Output("Launching game from zvg_player_run..\n");
}

}  // namespace svc
