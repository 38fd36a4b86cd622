#include "devtools/runner_hooks.h"

#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "world/command_line.h"
#include "devtools/debug_overlay.h"

void DevTools_MainLoopStart() {
  // The Debug key of the options shows the frame rate and the bars as -debug does.
  if (g_GameData.iniSettings.debugOverlay)
    DebugOverlay_Flags() = uint32_t(g_GameData.iniSettings.debugOverlay);
  // Header byte 0 set: the game was built with the debugger (and so the profiler) switched off.
  if (g_GameHeader.debugFlag != 0) return;
  if (g_RunnerFlags.hasProfileDump && !g_RunnerFlags.profileDumpFile.empty())
    g_Profiler.Init(g_RunnerFlags.profileDumpFile.c_str(), g_RunnerFlags.profileFrames);
  else
    g_Profiler.Init(nullptr, 0);
}

void DevTools_DumpAtExit() { g_Profiler.DumpAtExit(); }

void CProfiler_Free() { g_Profiler.Free(); }
