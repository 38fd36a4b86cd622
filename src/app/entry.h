// The program's entry: the restart loop (each pass parses the command line, starts the runner, runs
// the main loop, ends the game and shuts down; a game change runs another pass), the message pump
// that the main loop and every wait call, and the crash handlers of headless runs.
#pragma once
#include <cstdint>

#include "gamedata/compiled_game.h"
#include "world/program_state.h"

// Cleared at the start of every pass; set when a game change asks for another.
extern uint8_t RestartPending;

// How a run ended, as the process reports it: 0 a clean end (the game ended, the window closed,
// an interrupt or termination request, a headless run reached its first room creation code),
// 1 start-up failed or the process was ended at once (a run-time error, a headless run's caught
// fault signal), 2 the game was aborted (a fatal error, or Abort in the error dialog).
enum RunnerExitCode : int {
  RUNNER_EXIT_OK = 0,
  RUNNER_EXIT_START_FAILED = 1,
  RUNNER_EXIT_ABORTED = 2,
};

// The whole program: argv as given, the compiled game linked in (null for none). Returns the
// process's exit code.
int RunnerMain(int argc, char** argv, CompiledGameDescribeFn describe);

// Ends a pass as the program does: the game's end events, the services, the quit message, the
// shut-down, a pending game change taken up for the next pass, the runner globals freed. Tests and
// benchmarks that run frames themselves end with it too. Returns whether the game was aborted.
bool Runner_EndPass();
// The program leaves its process as soon as RunnerMain returns, without freeing anything (main):
// its last pass (no game change or exit game to run next) then ends only what is seen outside the
// process (see ShutdownRunner) and leaves its memory, its device and its window to the system. Off
// unless set: tests and benchmarks run passes in their own process.
void Runner_SetProcessEndsWithRun(bool ends);
// How long an interrupt or termination request may wait for the main loop to take it before the
// process ends without it (1000 ms; 0 puts that back); returns the grace it replaces. Tests that run
// the runner in place, where start-up alone may take longer on a busy machine, lengthen it.
int64_t Runner_SetStopGrace(int64_t milliseconds);
// Start-up calls it as the game's own code is about to run: from here a request not taken within
// the grace ends the process.
void Runner_GameCodeStarts();
// Records the calling thread as the one whose pump works.
void Entry_SetMainThread();
// The program's hooks (installed by Startup_InstallHooks): before every message pump, a stop request
// waiting for the main loop is posted and gamepads are looked for; a launched game ends on a run-time
// error without ending the program; a headless run ends right after the first room creation code.
void Entry_BeforePump();
void Entry_EndLaunchedGameOnly();
void Entry_ExitAfterCreationCode();
