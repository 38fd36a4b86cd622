#include "app/startup_hooks.h"

#include <string>

#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "ds/ds_table.h"
#include "ds/json_convert.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/core_services.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/collision.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/frame_clock.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/file_register.h"
#include "assets/asset_install.h"
#include "assets/background.h"
#include "assets/sprite_services.h"
#include "assets/tpe_draw.h"
#include "draw/builtins.h"
#include "draw/camera.h"
#include "draw/layers/layer_draw.h"
#include "draw/primitives.h"
#include "draw/skeleton/skeleton.h"
#include "input/gesture.h"
#include "input/io_handlers.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"
#include "devtools/debug_link.h"
#include "devtools/debug_overlay.h"
#include "devtools/profiler.h"
#include "services/platform_layer.h"
#include "app/audio_overlay.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/gfx_wiring.h"
#include "app/room_switch.h"
#include "app/startup.h"
#include "app/subsystem_seams.h"

namespace {

// ---- what the program itself answers through the hooks -------------------------------------------

// The loader's, the preparation's and the constants' messages: a message box with the game's
// caption, or the error console when no dialog may be shown.
void ShowGameMessage(const char* text) {
  if (g_RunnerFlags.noDialogs) {
    ErrorConsole->Output("%s\n", text);
    return;
  }
  const std::string caption = Window_GetTitle();
  Window_MessageBox(text, caption.c_str());
}

const PrepareGameSteps kPrepareSteps = {VM_PrepareGame, Extension_Prepare, Code_Constant_Prepare,
                                        Room_Prepare,   Sound_PrepareStep, Audio_PrepareStep,
                                        ShowGameMessage};

double GameSpeedFps() { return g_GameSpeedTimer.GetFPS(); }
void GameSpeedSetFps(double fps) { g_GameSpeedTimer.SetFPS(fps); }

// The collector's roots beyond the instances (which it marks itself): the standard objects, the
// exception under way and open for-in loops; every value of the code under way; the data
// structures (the maps of pending asynchronous events among them); the debugger's array handles;
// the runner's own values.
void MarkValueForCollector(const RValue* value) { GC_MarkValue(value, nullptr, 0); }
void MarkRoots(uint32_t*, int32_t) {
  JS_MarkRoots();
  VM_MarkRoots();
  DsMarkValues(MarkValueForCollector);
  Debug_MarkHeld(MarkValueForCollector);
  for (const RValue* v : {&ErrorLast, &g_RunnerGlobals.captionScore, &g_RunnerGlobals.captionLives,
                          &g_RunnerGlobals.captionHealth})
    GC_MarkValue(v, nullptr, 0);
}

// The size of a background asset: what a room's stretched background is scaled to its room by, and
// what background_width and background_height answer.
bool BackgroundSize(int32_t background, int32_t* width, int32_t* height) {
  if (!Background_Exists(background)) return false;
  const CBackground* b = Background_Data(background);
  *width = b->GetWidth();
  *height = b->GetHeight();
  return true;
}

// What the built-in variables reach through the runner: the save folder, the step counter of a
// loaded game, the game-speed timer and the background assets' sizes.
void InstallBuiltinVariableServices() {
  BuiltinVariableServices services = {};
  if (const BuiltinVariableServices* current = BuiltinVariables_Services()) services = *current;
  services.saveFolderPrefix = SaveFolderPrefix;
  services.stepCounterSet = FrameStep_SetStepCounter;
  services.frameTimerGetFps = GameSpeedFps;
  services.frameTimerSetFps = GameSpeedSetFps;
  services.backgroundSize = BackgroundSize;
  BuiltinVariables_SetServices(&services);
}

// The global object, and the slot count that every instance is built with: the compiled game's
// own instance variables (left at 0, instances had no slots and compiled code's writes were lost).
void CreateGlobalObject(int32_t slots) {
  GlobalObject_Create(slots);
  Instance_SetVariableCount(g_GameData.instanceCount);
  // The header's early pass has read the flag by now; a game without it keeps the plain rules even
  // after a pass that ran one with it.
  const bool objectRuntime = g_GameHeader.objectRuntime;
  ScriptObject_SetObjectRuntime(objectRuntime);
  // Objects print through their "toString" and function objects are "method" only in such a game.
  Value_SetObjectHooks(objectRuntime ? JS_ValueObjectHooks() : nullptr);
  // json_encode and the other data-structure JSON writers write objects as JSON.stringify does.
  Json_SetObjectWriter(objectRuntime ? JS_JsonObjectWriter() : nullptr);
  Variable_SetObjectRuntime(objectRuntime);
}

// The standard objects are made once every chunk is read: a byte-code game's variable chunk starts the
// variable name tables afresh, and names given to properties before it would no longer be found.
void AfterChunks() {
  if (!g_GameHeader.objectRuntime) return;
  if (Runner_ObjectRuntimeHooks().createGlobals) Runner_ObjectRuntimeHooks().createGlobals();
  if (Runner_ObjectRuntimeHooks().afterChunks) Runner_ObjectRuntimeHooks().afterChunks();
}

const GameDataHooks kGameDataHooks = {RegisterAllBuiltins, CreateGlobalObject, AfterChunks, ShowGameMessage};

// A connected debugger gets an error's text with its next paused state and holds the game; not for one
// met while it evaluates a watch (errors suppressed): a watch never holds the game.
bool ErrorToDebugger(const char* text) {
  if (!Debug_IsConnected() || ErrorsSuppressed) return false;
  Debug_SetPendingMessage(text);
  Debug_PauseLoop();
  Debug_SetPendingMessage(nullptr);
  return true;
}
bool ErrorCodePlaceOfVM(ErrorCodePlace* p) {
  return VM_CurrentPlace(&p->codeName, &p->hasLines, &p->fileName, &p->line, &p->lineText);
}
const ErrorReportHooks kErrorReportHooks = {ErrorToDebugger, IO_Clear, ErrorCodePlaceOfVM};

const TextTimingHooks kTextBars = {DebugOverlay_TimingBegin, DebugOverlay_TimingEnd};

}  // namespace

void Startup_InstallHooks() {
  GC_SetRootMarker(MarkRoots);
  // The process: the message pump and what runs before it, the out-of-memory box, the headless
  // exit after the first room creation code, a launched game's error end (only changed when the
  // launched-game flag changes, so an end handler a test put in place stays).
  ProcessMessages_SetBeforePump(Entry_BeforePump);
  Timing_SetMessagePump(ProcessMessages);
  Timing_SetIdleWait(Window_WaitForMessages);
  MemSetOutOfMemoryBox(g_RunnerFlags.noDialogs ? nullptr : Window_MessageBox);
  VM_SetStackOverflowBox(g_RunnerFlags.headless ? nullptr : Window_MessageBox);
  RoomSwitch_SetCreationCodeHook(g_RunnerFlags.exitAtRoomCreation ? Entry_ExitAfterCreationCode : nullptr);
  static bool launchedEndInstalled = false;
  if (LaunchedGame != launchedEndInstalled) {
    RuntimeError_SetEndHandler(LaunchedGame ? Entry_EndLaunchedGameOnly : nullptr);
    launchedEndInstalled = LaunchedGame;
  }

  // Core: the platform constants, the invalid-constant message; the object runtime's start-up
  // (Runner_SetObjectRuntimeHooks, by the object runtime itself).
  Code_Constant_SetPlatformHook(Services_DefineConstants);
  Code_Constant_SetMessageHandler(ShowGameMessage);
  JS_InstallRunnerHooks();

  // The world: run-time error reports (RuntimeError_SetReportHandler, Code_SetErrorReporter,
  // DsSetReportHandler, Event_SetErrorReporter) and the debugger hold and input reset around them.
  ErrorReport_Install();
  ErrorReport_SetHooks(&kErrorReportHooks);
  PrepareGame_SetSteps(&kPrepareSteps);

  // The game data: the compiled-game binding and the log (GameData_UseCoreServices), the
  // built-in registration, global object and chunk-walk end; then every library's chunk loaders,
  // registered with the hooks each installs.
  GameData_UseCoreServices();
  GameData_SetHooks(&kGameDataHooks);
  GameData_ResetRegistrations();
  RunnerObjects_RegisterLoaders();
  VM_RegisterLoaders();
  Extension_Install();    // extension packages: Function_SetNameHooks for their functions
  RunnerRooms_Install();  // rooms: Event_SetDispatchHooks, Variable_SetBuiltinHooks, instance services
  Collision_Install();    // Room_SetCollisionHooks
  Room_SetBackgroundSizeQuery(BackgroundSize);  // a stretched room background's scales, as rooms load
  SpriteAssets_Install();  // Texture_SetCreator, Geometry_SetServices, sprite measures, asset finders
  GameAssets_Install();    // Font_SetSpriteSource, Path_SetSource and the other assets' loaders
  Audio_RegisterLoaders();
  Shader_Install();    // GR_SetMatrixListener, GR_SetClearShaderHooks, Vector_SetShaderQuery, asset finder
  Layers_Install();    // Room_SetLayerHooks, Commands_SetServices, layer variables
  Skeleton_Install();  // Sprite_SetSkeletonHooks, SpriteDraw_SetHooks, Geometry_SetSkeletonServices
  Motion_Install();    // MotionPlanning_SetServices
  Physics_Install();   // Room_SetPhysicsHooks, the physics variables
  // The snapshot action saves the screen as screen_save does.
  CommandServices commands = Commands_Services();
  commands.saveScreen = Draw_SaveScreen;
  Commands_SetServices(&commands);

  // The instances' boxes and collision tree; the built-in variables' runner services.
  InstanceServices services = Instance_GetServices();
  services.collisionMarkMoved = Collision_MarkMoved;
  services.collisionRemove = Collision_RemoveInstance;
  services.computeBoundingBox = Geometry_RefreshBox;
  Instance_SetServices(&services);
  InstallBuiltinVariableServices();

  // The general library: the save area's path rules (DsSetSecurePathResolver, GameSave_SetPathResolver,
  // Unzip_SetWriter).
  FileLayer_InstallResolvers();

  // The assets reach drawing: paths, sprite fonts, surfaces for the resource and buffer built-ins
  // (Draw_InstallAssetHooks); the draw alpha and, in the layer mode, whether the active camera is not
  // a plain 2D one (a sprite outside the view is then still drawn).
  Draw_InstallAssetHooks();
  TPE_SetDrawAlphaSource(GR_Draw_GetAlpha);
  TPE_SetCameraNot2DSource(Camera_ActiveNot2D);

  // The layer pass switches its layers' shaders and fills missing backgrounds under a user shader.
  LayerDrawHooks layers = RoomDraw_GetLayerHooks();
  layers.shaderSet = Shader_Select;
  layers.shaderReset = Shader_Reset;
  layers.userShader = Shader_UserShaderState;
  RoomDraw_SetLayerHooks(&layers);

  // The renderer: the runner's services (GR_SetRunnerHooks), the window's input handlers, the
  // texture table's device, the GUI matrix and virtual keys for input; the overlay's bars round text.
  Runner_InstallRendererHooks();
  GR_Window_SetInputMessageHandler(IO_HandleWindowMessage);
  IO_InstallRoomMapping();
  Runner_InstallTextureDevice();
  Runner_InstallGuiInput();
  // The gesture pass reads the display's dots per inch as it runs: the display is only known once
  // the window is up, and may change while the game runs.
  Gesture_SetDpiSource(Display_GetDpiX, Display_GetDpiY);
  GR_Text_SetTimingHooks(&kTextBars);
  // The debug overlay draws the audio engine's two views (audio_debug, audio_sync_group_debug).
  DebugOverlay_SetAudioViews(Audio_DrawSourceDebug, Audio_DrawDebug);
  // The profiler opens the sections every library marks (Profile_SetSink).
  Profiler_Install();

  // Installed inside a step of start-up (tests run most of those steps on their own), so they stay
  // there:
  //   InitSubsystems: Particle_Reset -> Particle_InstallHooks (RoomDraw_SetParticleHooks, the layer
  //     pass's particle systems, the particle actions' Actions_SetServices members); BuiltinVariables_Init ->
  //     GameSaveLoad_InstallBuiltins (GameSave_SetServices).
  //   The built-ins' registration (the header's pass): RegisterActionFunctions ->
  //     Actions_InstallEngineServices (Actions_SetServices) and Event_SetRelativeHooks;
  //     RegisterInteractionFunctions (Actions_SetServices); RegisterMiscFunctions ->
  //     Date_InstallVariableService; RegisterBufferFunctions (DsSetSecureBufferHooks);
  //     RegisterVertexBufferFunctions (Buffer_SetVertexFinder); RegisterVertexFormatFunctions
  //     (GR_SetVertexFormatLookup).
  //   The graphics: GR_Window_Create (Window_SetProc), GR_D3D_CreateDevice (the device's present sink).
  //   The interpreter: VM_Init (Code_SetByteCodeBinder, Code_SetByteCodeRunner, VM_SetBranchPump
  //     with ProcessMessages), its program reset
  //     (Function_SetNameHooks); a game in the object runtime as it loads: InstallVMHooks (JS_SetVMHooks,
  //     VM_SetExceptionDelivery, JS_SetScriptRunner, the interpreter's object operations).
  //   The remote debugger's start-up step: g_DebugTag, kept for the whole run.
  //   Connecting a remote debugger: VM_SetBranchPump, VM_SetBreakHandler, Console_SetDebuggerOutput,
  //     DebugOverlay_SetPausedQuery, Debug_SetArraySentHook, StartGame_SetFirstRoomHold, g_DebugTag and
  //     g_ModalDialog (taken away again when it leaves, but for g_DebugTag).
  //   The game's global object (CreateGlobalObject, for every game): Value_SetObjectHooks, the object
  //     runtime's when the game has its flag, none otherwise.
  // The seams only tests replace keep their defaults.
}
