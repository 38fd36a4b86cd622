#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/system.h"
#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/call_frame.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/crc32.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/text_helpers.h"
#include "core/thread.h"
#include "core/timing.h"
#include "core/variable_names.h"
#include "ds/ds_builtins.h"
#include "ds/ds_grid.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/core_services.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/gamedata_log.h"
#include "gamedata/options.h"
#include "gfx/game_window.h"
#include "gfx/transform.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/builtins_instance.h"
#include "world/collision.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/room_table.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/actions.h"
#include "lib/buffer_table.h"
#include "lib/builtins.h"
#include "lib/file_register.h"
#include "lib/highscore.h"
#include "assets/asset_install.h"
#include "assets/path.h"
#include "assets/sprite_services.h"
#include "assets/vector_draw.h"
#include "draw/primitives.h"
#include "draw/skeleton/skeleton.h"
#include "input/io_builtins.h"
#include "input/io_handlers.h"
#include "app/builtin_globals.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/gfx_wiring.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/splash.h"
#include "app/startup_hooks.h"
#include "app/subsystem_seams.h"

bool LaunchedGame = false;

void Runner_SeedCRandom() {
  std::srand(kCRuntimeRandomSeed);
  CRuntimeRandom_Seed(kCRuntimeRandomSeed);
}

void RunnerGlobals_Init() {
  RunnerGlobals& g = g_RunnerGlobals;
  ValueSetUndefined(&g.captionScore);
  ValueSetUndefined(&g.captionLives);
  ValueMakeString(&g.captionHealth, "Health: ");
  RunnerRunning = 0;
  QuitRequested = 0;
  g.debuggerPaused = 0;
  g.transitionKind = 0;
  g.score = 0;
  g.showScore = true;
  g.showCaption = false;
  g.lives = -1;
  g.showLives = false;
  g.health = 100.0;
  g.showHealth = false;
  g.fileModuleFlag = false;
  g.cursorSprite = -1;
  g.drawEventsEnabled = true;
  g.gameId = 0;
}

void RunnerGlobals_Free() {
  RunnerGlobals& g = g_RunnerGlobals;
  ValueFree(&g.captionScore);
  ValueFree(&g.captionLives);
  ValueFree(&g.captionHealth);
  ValueSetUndefined(&g.captionScore);
  ValueSetUndefined(&g.captionLives);
  ValueSetUndefined(&g.captionHealth);
  g.gameId = 0;
  g_GameHeader.held[0] = g_GameHeader.held[1] = 0;
  WorkingDirectory_Reset();
  GlobalObject_Free();
}

void InitSubsystems() {
  Startup_InstallHooks();
  GR_RegisterBuiltinImages();
  Timing_Init();
  Crc32_InitTable();
  TempFolder_Init();
  GR_Draw_Init();
  Code_Constant_Init(!g_RunnerFlags.restrictedMode);
  Window_InitMouseRecords();
  Particle_Reset();
  RunnerGlobals_Init();
  Sound_LegacyInit();
  BuiltinVariables_Init();
  Path_Init();
  HighScore_Init();
  Instance_DepthChangesClear();
  RegisterCameraFunctions();
  ProcessMessages();
}

static void RegisterObjectRuntimeFunctions() {
  if (Runner_ObjectRuntimeHooks().registerBuiltins) Runner_ObjectRuntimeHooks().registerBuiltins();
}

struct RegistrationStep {
  const char* line;  // null: no line
  void (*call)();
};

void RegisterAllBuiltins() {
  // The header's restricted flag, or a game launched by another, switches external calls off as -steam
  // does: their built-ins are not registered.
  if (g_GameHeader.restricted || LaunchedGame) g_RunnerFlags.restrictedMode = true;
  static const RegistrationStep kSteps[] = {
      {"HighScore..", HighScore_LoadDefault},
      {"Game..", RegisterInstanceFunctions},
      {"Math..", RegisterMathFunctions},
      {"Graphic..", RegisterGraphicsFunctions},
      {nullptr, Vector_RegisterShapeFunctions},
      {"Action..", RegisterActionFunctions},
      {"File..", RegisterFileFunctions},
      {"Resource..", InitResourceFunctions},
      {"Interaction..", RegisterInteractionFunctions},
      {nullptr, RegisterInputFunctions},
      {"3D..", RegisterD3DFunctions},
      {"Particle..", RegisterParticleFunctions},
      {"Misc..", RegisterMiscFunctions},
      {"DS..", RegisterDataStructureFunctions},
      {"Sound..", RegisterSoundFunctions},
      {"Physics..", RegisterPhysicsFunctions},
      {"Gamepad..", InitGamepadFunctions},
      {"Buffers..", RegisterBufferFunctions},
      {nullptr, RegisterVertexBufferFunctions},
      {"Networking..", RegisterNetworkFunctions},
      {"Shaders..", RegisterShaderFunctions},
      {nullptr, RegisterVertexFormatFunctions},
      {nullptr, RegisterSteamFunctions},
      {nullptr, InitPushFunctions},
      {"Tesk..", RegisterServicesFunctions},
      {nullptr, InitWin8Functions},
      {nullptr, RegisterLayerFunctions},
      {nullptr, RegisterObjectRuntimeFunctions},
  };
  for (const RegistrationStep& s : kSteps) {
    if (s.line) DebugConsole->Output("%s", s.line);
    if (s.call) s.call();
  }
  DebugConsole->Output("Fini\n");
}

// The tail of start-up: the chunks, the preparation and the start of the game.
static bool StartRunner_Finish(std::string* error) {
  Runner_SeedCRandom();
  if (!LoadGameData(error)) {
    ReleaseConsole->Output("Failed to load the game\n");
    return false;
  }
  // The game data may replace the particle shapes with pictures of its own.
  Particle_FindShapeImages();
  GlobalSlotFlagsInit();
  // A layer-mode game runs at the speed its header gives.
  if (g_GameHeader.layerMode && g_GameHeader.gameSpeed > 0) g_GameSpeedTimer.SetFPS(g_GameHeader.gameSpeed);
  // Error reports walk the compiled game's own call-frame chain.
  if (g_GameData.currentFrame) CallFrame_SetHeadAddress(g_GameData.currentFrame);
  if (g_Options.sleepMarginSet) Timing_SetSleepMargin(g_Options.sleepMargin);
  // The options record's window colour and show-cursor option are the window's from now on.
  if (g_Options.windowColourSet) GR_Window_SetColour(g_Options.windowColour);
  GR_Window_SetShowCursorOption((g_Options.flags & OPTION_SHOW_CURSOR) != 0);
  // The options may start drawing in another colour (alpha included, the alpha byte untouched).
  if (g_Options.drawColourSet) GR_Draw_SetColourWord(g_Options.drawColour);
  if (g_GameData.iniSettings.manualVsync) g_RunnerFlags.manualVsync = true;
  // The options' game constants are defined as the game is prepared (a name that is not valid stops it).
  static std::vector<const char*> s_constantNames;
  s_constantNames.clear();
  for (const std::string& name : g_Options.constantNames) s_constantNames.push_back(name.c_str());
  Code_Constant_SetGameNames(s_constantNames.data(), int32_t(s_constantNames.size()));
  // The game's code may run from here on: the global initialisation and, with the object runtime, the
  // scripts' top levels run while the game is prepared.
  Runner_GameCodeStarts();
  DebugConsole->Output("PrepareGame()\n");
  if (!PrepareGame()) {
    *error = "the game could not be prepared: " + PrepareGame_LastFailure();
    return false;
  }
  DebugConsole->Output("Run_Start\n");
  Run_Start();
  return true;
}

// options.ini's [Windows] keys (each skipped when the command line gave its switch) into the
// runner's switches: sleep margin, alternate sync, vertex-buffer method.
static void ReadOptionsIniWindows() {
  if (!g_GameData.haveOptionsIni) return;
  IniSettings& s = g_GameData.iniSettings;
  s.vertexBufferMethod = -1;  // stays so when the key is absent or out of range: nothing changes
  Options_ReadIniWindows(&g_GameData.optionsIni, &s);
  if (s.vertexBufferMethod >= 0) {
    g_RunnerFlags.vertexBufferMethod0 = s.vertexBufferMethod != 1;
    g_RunnerFlags.noVertexBuffers = s.vertexBufferMethod == 2;
  } else {
    s.vertexBufferMethod = g_RunnerFlags.noVertexBuffers ? 2 : g_RunnerFlags.vertexBufferMethod0 ? 0 : 1;
  }
}

bool StartRunner(const RunnerStartOptions& options, std::string* error) {
  DebugConsole->Output("Create Error Form\n");
  ErrorReport_Reset();
  MemEnablePools();
  DebugConsole->Output(
      "\n***************************************\n*     Tesk Games Runner v%d.%d(%d)[r%d]    *\n"
      "***************************************\t \n",
      1, 0, 999, 32908);
  if (MainThreadMarkerSlot < 0) MainThreadMarkerSlot = Thread::TlsAlloc();
  Thread::SetTlsValue(MainThreadMarkerSlot, reinterpret_cast<void*>(1));

  // The hooks and the chunk loaders were installed by InitSubsystems (Startup_InstallHooks).
  // The clock's sleep margin: the command line's (10 without -sleepmargin), then options.ini's below
  // and the game's own option as the game data loads.
  Timing_SetSleepMargin(g_RunnerFlags.sleepMargin);
  GameDataRequest request;
  if (g_RunnerFlags.hasDataFilePath) {
    request.gameName = g_RunnerFlags.DataFilePath;
    request.gameNameGiven = true;
  }
  request.inAWindow = g_RunnerFlags.windowed;
  request.headless = g_RunnerFlags.headless;
  request.describe = options.describe;
  request.iniSettings.sleepMarginFromCommandLine = g_RunnerFlags.sleepMarginGiven;
  request.iniSettings.sleepMargin = g_RunnerFlags.sleepMargin;
  request.iniSettings.manualVsyncFromCommandLine = g_RunnerFlags.manualVsync;
  request.iniSettings.manualVsync = g_RunnerFlags.manualVsync;
  request.iniSettings.vertexBufferFromCommandLine = g_RunnerFlags.vertexBufferMethodGiven;
  request.fileChosen = WorkingDirectory_Init;
  if (!RunnerLoadGame(request, error)) return false;
  ReadOptionsIniWindows();
  // [DEFAULT] Trace does what -trace does (Debug's overlay word is taken when the main loop starts).
  if (g_GameData.iniSettings.trace) g_RunnerFlags.scriptTrace = true;
  Timing_SetSleepMargin(g_GameData.iniSettings.sleepMargin);

  DebugConsole->Output("Get Resolution\n");
  LoadGameHeader(g_GameData.data, g_GameData.size);
  // From here on the header's layer mode holds: the consoles turn CR LF pairs into line feeds, '#' in
  // texts stays itself, and 2D drawing takes the layers' depths.
  Console_SetLayerMode(g_GameHeader.layerMode);
  HashToNewline_SetLayerMode(g_GameHeader.layerMode);
  GR_SetLayerMode(g_GameHeader.layerMode);

  if (!Runner_StartGraphics(error)) return false;
  DebugOverlay_Init();
  DebugConsole->Output("IO Init\n");
  IO_Init();
  DebugConsole->Output("Process Messages\n");
  ProcessMessages();
  DebugConsole->Output("Splash!\n");
  Splash_Run();
  DebugConsole->Output("Start Frame\n");
  Start_Frame();
  DebugConsole->Output("Part Create Textures\n");
  Particle_CreateShapeTextures();
  DebugConsole->Output("Debug Init Remote Interface\n");
  Debug_InitHook();
  DebugConsole->Output("VM Init\n");
  VM_Init();
  DebugConsole->Output("Create Score Form\n");
  DebugConsole->Output("Create Load Form\n");
  DebugConsole->Output("Do The Work\n");
  return StartRunner_Finish(error);
}

void Runner_ExitServices() {
  IO_End();
  Sound_HardwareQuit();
}

static bool s_haveNextPass = false;
static CGameChange s_nextPass;

bool GameChange_TakeNextPass(CGameChange* change) {
  if (!s_haveNextPass) return false;
  *change = s_nextPass;
  s_haveNextPass = false;
  s_nextPass = CGameChange();
  return true;
}

void CheckGameChange() {
  PendingGameChange gameChange = GameChange_Take();
  if (gameChange.pending) {
    s_nextPass = gameChange.change;
    s_haveNextPass = true;
    if (gameChange.change.hasExitGame) {
      std::printf("-game \"%s\" -exit \"%s\"\n", gameChange.change.game.c_str(),
                  gameChange.change.exitGame.c_str());
      LaunchedGame = true;
    }
    RestartPending = 1;
    SavePrefix = gameChange.savePrefix;
  } else if (g_RunnerFlags.hasExitGame) {
    ErrorAbort = 0;
    s_nextPass = CGameChange();
    s_nextPass.game = g_RunnerFlags.exitGame;
    s_haveNextPass = true;
    LaunchedGame = false;
    RestartPending = 1;
    g_RunnerFlags.hasExitGame = false;
    g_RunnerFlags.exitGame.clear();
    SavePrefix.clear();
    g_GameHeader.gameName.clear();
  }
}
