/*
 * Connects the graphics layer to the running game and brings up the window and the device.
 * Start-up installs the callbacks first, then copies the command-line and game options into the
 * graphics globals, and only then creates the window and the Direct3D device, so both start with
 * those settings in place. The frame clear looks at the current room afresh on each call.
 */
#include "runner/gfx_wiring.h"

#include "core/console.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/options.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/texture.h"
#include "input/io_events.h"
#include "platform/window/window.h"
#include "runner/builtins_instance.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/error_report.h"
#include "runner/room.h"
#include "runner/run_room.h"
#include "runner/startup.h"

namespace {

// Gives 60 while no room is current, or when the room's speed is zero or negative.
int RoomSpeed() { return CurrentRoom && CurrentRoom->speed > 0 ? CurrentRoom->speed : 60; }
void ReportError(const char* text) { Error_Report(text, false); }
bool Launched() { return LaunchedGame; }

}  // namespace

bool Runner_StartGraphics(std::string* error) {
  GR_RunnerHooks hooks;
  hooks.roomSpeed = RoomSpeed;
  hooks.reportError = ReportError;
  hooks.processMessages = ProcessMessages;
  GR_SetRunnerHooks(&hooks);
  GR_WindowInputHandlers input;
  input.gameEnd = F_GameEnd;
  input.launchedGame = Launched;
  input.devicesChanged = Joystick_Detect;
  GR_Window_SetInputHandlers(&input);

  g_D3D.softwareVertexProcessing = g_RunnerFlags.softwareVertexProcessing;
  g_D3D.forceManualClears = g_RunnerFlags.clearWorkaround;
  g_D3D.skipAdapterCheck = g_RunnerFlags.noAdapterWorkarounds;
  GR_D3D_SetVertexBufferMethod(g_RunnerFlags.noVertexBuffers ? GR_VB_SYSTEM
                               : g_RunnerFlags.vertexBufferMethod0 ? GR_VB_RING
                                                                   : GR_VB_POOL);
  GR_Texture_SetCreateOnDemand(g_GameData.iniSettings.createTexturesOnDemand);
  g_GameWindow.showCursorOption = (g_Options.flags & OPTION_SHOW_CURSOR) != 0;

  DebugConsole->Output("Create Window\n");
  // Each side falls back on its own: a header of 800 by 0 gives 800 by 480.
  int width = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : 640;
  int height = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : 480;
  uint32_t info = g_GameHeader.infoFlags;
  // Only this local copy loses the full-screen bit; window and device both receive it, so they
  // agree.
  if (g_RunnerFlags.windowed) info &= ~uint32_t(GR_INFO_FULLSCREEN);
  GR_Window_Create(width, height, info, g_GameHeader.displayName.c_str());

  DebugConsole->Output("Init Graphics\n");
  if (!GR_D3D_Init(nullptr, width, height, info)) {
    *error = "the graphics could not be started";
    return false;
  }
  return true;
}

void Runner_ClearFrame() {
  uint32_t colour = GR_Window_GetColourARGB();
  // The mask drops the room colour's top byte and the OR makes it opaque: 0x00123456 becomes
  // 0xFF123456.
  if (CurrentRoom && CurrentRoom->showColour) colour = 0xFF000000u | (CurrentRoom->colour & 0xFFFFFF);
  GR_D3D_Clear(colour, 1.0f, 0, 7);
}
