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
#include "world/program_state.h"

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

void Runner_ExitServices();
// Whether another pass follows: a pending game change or an exit game. Sets RestartPending and
// the command-line values of the next pass.
void CheckGameChange();
// The game the next pass runs, when a game change or an exit game chose one (taken once); false:
// the next pass parses the program's own command line.
bool GameChange_TakeNextPass(CGameChange* change);
// Seeds the C library's random generator as the runner always does before a game starts.
void Runner_SeedCRandom();

// Cleared by the game-change check at the end of a pass; the launched-game flag.
extern bool LaunchedGame;
