// Start-up of one pass of the restart loop: the process-level initialisation (InitSubsystems), the
// runner start-up that loads, prepares and starts the game (StartRunner), the registration of every
// module's built-ins, the runner globals, the services stopped right after the main loop, and the
// decision whether another pass follows (CheckGameChange).
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"
#include "gamedata/compiled_game.h"
#include "world/command_line.h"

// The runner globals that the built-in variables read and write.
struct RunnerGlobals {
  RValue captionScore;   // undefined until assigned
  RValue captionLives;
  RValue captionHealth;  // "Health: "
  uint8_t debuggerPaused;
  int32_t transitionKind;
  double score;
  bool showScore;
  bool showCaption;
  double lives;
  bool showLives;
  double health;
  bool showHealth;
  int32_t viewCurrent;
  bool fileModuleFlag;
  int32_t cursorSprite;
  bool drawEventsEnabled;
  int32_t gameId;
  int32_t applicationSurface;
  int32_t applicationSurfaceWidth, applicationSurfaceHeight;
  bool applicationSurfaceDrawEnabled;
  int32_t pendingResizeWidth, pendingResizeHeight;
  bool pendingResize;
  int32_t viewBeingDrawn;
};
extern RunnerGlobals g_RunnerGlobals;
void RunnerGlobals_Init();
void RunnerGlobals_Free();

// What a pass is started with.
struct RunnerStartOptions {
  CompiledGameDescribeFn describe = nullptr;  // the compiled game linked in
};

void InitSubsystems();
// Loads, prepares and starts the game; false with the reason in *error when start-up failed.
bool StartRunner(const RunnerStartOptions& options, std::string* error);
void RegisterAllBuiltins();

// The object runtime lives above the runner, so it hands its start-up steps in here (the program
// installs them before the first pass). registerBuiltins runs with every game's built-ins; createGlobals
// runs once the global object exists, only for a game whose object-runtime flag is set, and
// afterChunks for such a game once every chunk is read.
struct ObjectRuntimeHooks {
  void (*registerBuiltins)() = nullptr;
  void (*createGlobals)() = nullptr;
  void (*afterChunks)() = nullptr;
};
void Runner_SetObjectRuntimeHooks(const ObjectRuntimeHooks* hooks);  // null: none
void Runner_ExitServices();
// Whether another pass follows: a pending game change or an exit game. Sets RestartPending and
// the command-line values of the next pass.
void CheckGameChange();
// The game the next pass runs, when a game change or an exit game chose one (taken once); false:
// the next pass parses the program's own command line.
bool GameChange_TakeNextPass(CGameChange* change);
// Seeds the C library's random generator as the runner always does before a game starts.
void Runner_SeedCRandom();

// A game change asked for by a script (zvg_player_run): applied at the end of the frame, after which
// the next pass starts the named game. The names stay values; nothing is re-parsed.
struct PendingGameChange {
  bool pending = false;
  CGameChange change;
  std::string savePrefix;
};
void GameChange_Request(const CGameChange& change, const std::string& savePrefix);
bool GameChange_Pending();
// Cleared by the game-change check at the end of a pass; the launched-game flag.
extern bool LaunchedGame;
extern std::string SavePrefix;
// The save-folder prefix: set once from the save area and the game's name (the folder ends in '/'),
// empty while the game has no name or the folder cannot be found (the next call tries again).
const char* SaveFolderPrefix();
// kql_release_mode: the validating (true) or plain built-in variants of the grid accessors.
void SetReleaseMode(bool validate);
